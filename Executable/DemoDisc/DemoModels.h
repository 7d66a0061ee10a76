// The demo's models, written with the load-unit builder: two textures, a textured crate, a lit
// vertex-coloured pyramid, a skinned ribbon with two texture layers and a translucent pane.
#pragma once

#include "Tools/LoadUnitBuilder/GraphicsWriters.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

void AddDemoModels(lub::LoadUnitBuilder& lu);
// The crate's model (a cube of side 1.6 with the "crate" texture), for models that add to it.
lub::ModelDesc DemoCrateModel();
