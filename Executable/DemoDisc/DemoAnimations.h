// The demo's joint animations, written with the load-unit builder: the ribbon's looping wave and the two
// animations of the drones' crate, a slow hover and a fast spin, between which the drones blend.
#pragma once

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

void AddDemoAnimations(lub::LoadUnitBuilder& lu);
