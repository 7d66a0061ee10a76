// The demo's cut-scene "flyover": its item in START, its animation data file and its sound track on the
// disc ("CUTS/FLYOVER.CSD", "CUTS/FLYOVER.STR").
#pragma once

#include <string>

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

void AddDemoCutScene(lub::LoadUnitBuilder& start);
// False with the reason when a file cannot be written.
bool WriteDemoCutSceneFiles(const std::string& disc, std::string* error);
