// The demo's physics content, written with the load-unit builder: the level's ground as a collision
// environment (a static triangle mesh of the default physics world while the load unit is loaded), and
// the falling crates, game objects whose crate model carries a dynamic collision box in its primitive
// table, so that their physics comes from the model when logic gives them a physics object.
#pragma once

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

void AddDemoPhysics(lub::LoadUnitBuilder& lu);
