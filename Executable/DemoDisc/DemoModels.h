// The demo's models, written with the load-unit builder: two textures, a textured crate, a lit
// vertex-coloured pyramid, a skinned ribbon with two texture layers and a translucent pane.
#pragma once

#include <cstdint>
#include <string>

#include "Tools/LoadUnitBuilder/GraphicsWriters.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

void AddDemoModels(lub::LoadUnitBuilder& lu);
// The crate's model (a cube of side 1.6 with the "crate" texture), for models that add to it.
lub::ModelDesc DemoCrateModel();
// A 16 x 16 texture of 4 x 4 squares of colours a and b (RGBA8, red in the top byte).
void AddDemoCheckerTexture(lub::LoadUnitBuilder& lu, const std::string& name, uint32_t a, uint32_t b);
