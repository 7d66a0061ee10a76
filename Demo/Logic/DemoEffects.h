// The demo's screen effects: a procedural water patch under the camera beside the drones' field
// (gApiGraphics' water planes), and the glow that lights the pane's bright scales (gApiFBEffects).
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// Makes the water plane and, when `glow`, turns the glow on with the pane's threshold; prints what it made.
void DemoEffectsStart(const ApiCons_& cons, bool glow);
