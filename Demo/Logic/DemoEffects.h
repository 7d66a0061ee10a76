// The demo's screen effects: the glow, set through the frame-buffer effects group of the logic API, so
// that the light squares of the pane and the crates bloom.
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

void DemoEffectsStart(const ApiCons_& cons);
