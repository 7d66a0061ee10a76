// The demo's HUD content in START: a font rasterised from DejaVu Sans with its palette, and the subtitle
// text the director shows wrapped at the bottom of the screen.
#pragma once

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

// False with a message when the font file cannot be read (the demo then draws its HUD in the debug font).
bool AddDemoHud(lub::LoadUnitBuilder& start, std::string* error);
