// The allocator's view of the engine settings ("ENGINE.INI" in the DTIniFile store): the integer view of
// a key, looked up as every reader does (first entry whose key matches over the requested key's length,
// case ignored), or the default when no entry matches.
#pragma once

#include <cstdint>

namespace memory
{
int32_t GetIntSetting(const char* key, int32_t defaultValue);

// Test hooks: a value set here wins over the settings store until it is cleared (the store itself
// cannot change once read).
void SetIntSettingOverride(const char* key, int32_t value);
void ClearIntSettingOverrides();
}  // namespace memory
