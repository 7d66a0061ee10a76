// The demo's particle-emitter definitions: the fountain of the level and the burst of a killed drone.
#pragma once

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

void AddDemoParticles(lub::LoadUnitBuilder& lu);
