// The demo's falling boxes. Until game objects carry physics, the start-up gives a few objects of its own
// (a transform, an object-collision box, a physics object each) their bodies through the bridge that game
// objects use, lets them fall onto a fixed box, and prints their heights once a second. The number of
// boxes is the setting "DemoFallingBoxes" (0 or absent: none).
#pragma once

namespace demo
{
// Framework-ready callback of the controller: builds the scene (again after a reset).
void StartFallingBoxes();
// Takes the scene down: its bodies leave the world, its objects go. Also at the end of the game.
void StopFallingBoxes();
}  // namespace demo
