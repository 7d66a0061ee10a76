// The demo's level scenery, written with the load-unit builder: an environment over the ground of the
// drones' field (a checkered floor of 64 tiles, low walls round it, each tile and wall segment a region of
// the octree) with posts and bushes along the walls as environment clones. The placed lamps of the
// starting load unit light it.
#pragma once

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

void AddDemoLevel(lub::LoadUnitBuilder& lu);
