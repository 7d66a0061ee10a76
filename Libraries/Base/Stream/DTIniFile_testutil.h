// Test helper shared by the tests that hand settings to the engine.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Libraries/Base/Stream/DTIniFile.h"

namespace testutil
{
// A settings store filled from key/value pairs as the reader fills it (case folded).
inline void FillSettings(DTIniFile& store, const std::vector<std::pair<std::string, std::string>>& entries)
{
    for (const auto& e : entries)
    {
        std::string key = e.first;
        std::string value = e.second;
        DTIniFile::UpperCaseString(&key[0]);
        DTIniFile::UpperCaseString(&value[0]);
        store.SetNode(&key[0], &value[0]);
    }
}
}  // namespace testutil
