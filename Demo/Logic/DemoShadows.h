// The drones' shadows: each drone drops a silhouette shadow onto the floor, down and a little aside, in the
// smallest shadow texture (64 x 64 texels: a drone covers a few dozen pixels of the frame). The shadow
// manager keeps at most 8 texture shadows a camera (the crates' three among them).
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// From a drone's constructor.
void DemoShadowDrone(EFApiSlot* cons);
