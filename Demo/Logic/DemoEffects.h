// The demo's screen effects: a procedural water patch under the camera beside the drones' field
// (gApiGraphics' water planes), and the glow that lights the pane's bright scales (gApiFBEffects).
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// Makes the water plane and, when `glow`, turns the glow on with the pane's threshold; prints what it made.
void DemoEffectsStart(const ApiCons_& cons, bool glow);
// The glow, from the demo's third second on: the start-up frames (the video on its screen, the pane over the
// sky) show the scene as drawn, the later ones with the bright parts glowing.
const unsigned kDemoGlowFromSecond = 3;
void DemoEffectsGlowOn(const ApiCons_& cons);
// Called each second of the demo (seconds counts them from 1): turns the glow on at kDemoGlowFromSecond.
void DemoEffectsEverySecond(const ApiCons_& cons, unsigned seconds);
