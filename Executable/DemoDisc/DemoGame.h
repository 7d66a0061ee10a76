// The demo game: its starting load unit START, with the demo's logic, and the load unit LEVEL that the
// logic loads and unloads again.
#pragma once

#include <cstdint>
#include <vector>

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

// Adds START (index 1) and LEVEL (index 2) to a game named "DEMO"; logicModule is START's ".REL".
void AddDemoLoadUnits(lub::GameBuilder& game, const std::vector<uint8_t>& logicModule);
