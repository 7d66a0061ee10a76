/*
 * Answers integer settings from a fixed table of overrides first, then from the DTIniFile store,
 * then with the caller's default.
 */
#include "Libraries/Base/Memory/MMSettings.h"

#include <strings.h>

#include <cstring>

#include "Libraries/Base/Stream/DTIniFile.h"

namespace memory
{
namespace
{
// Fixed storage: this runs inside the allocator, which must not allocate to answer.
struct Override
{
    char key[36];
    int32_t value;
};
constexpr int kMaxOverrides = 16;
Override gOverrides[kMaxOverrides];
int gOverrideCount = 0;
}  // namespace

int32_t GetIntSetting(const char* key, int32_t defaultValue)
{
    const size_t n = std::strlen(key);
    for (int i = 0; i < gOverrideCount; ++i)
    {
        // Only n characters count: a request for "memorytestkey" takes an override stored as
        // "MEMORYTESTKEYLONG", and the earliest one set wins.
        if (strncasecmp(gOverrides[i].key, key, n) == 0)
        {
            return gOverrides[i].value;
        }
    }
    const IniListNode* entry = DTIniFile::GetInstance().FindEntry(key);
    return entry != nullptr ? entry->GetIntValue() : defaultValue;
}

void SetIntSettingOverride(const char* key, int32_t value)
{
    for (int i = 0; i < gOverrideCount; ++i)
    {
        // Whole keys must match here, so a longer key gets its own entry.
        if (strcasecmp(gOverrides[i].key, key) == 0)
        {
            gOverrides[i].value = value;
            return;
        }
    }
    if (gOverrideCount < kMaxOverrides)
    {
        // A key of 35 or more characters is cut and left unterminated by strncpy, hence the
        // explicit zero.
        std::strncpy(gOverrides[gOverrideCount].key, key, sizeof(gOverrides[0].key) - 1);
        gOverrides[gOverrideCount].key[sizeof(gOverrides[0].key) - 1] = 0;
        gOverrides[gOverrideCount].value = value;
        ++gOverrideCount;
    }
}

void ClearIntSettingOverrides()
{
    // Entries past the count are never read, so their contents can stay.
    gOverrideCount = 0;
}
}  // namespace memory
