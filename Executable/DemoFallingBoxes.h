// The demo's falling boxes. Until game objects get collision primitives from their models, the start-up
// makes a few game objects of no definition (outside the world's lists), gives each a physics object with
// one object-collision box on its own transform and its body through the bridge, lets them fall onto a
// fixed box, and prints their heights once a second. The number of boxes is the setting
// "DemoFallingBoxes" (0 or absent: none).
#pragma once

namespace demo
{
// Framework-ready callback of the controller: builds the scene (again after a reset).
void StartFallingBoxes();
// Takes the scene down: its bodies leave the world, its objects go. Also at the end of the game.
void StopFallingBoxes();
}  // namespace demo
