/*
 * Refuses an embedded-file item whose stored size, added to byte 64 in 64-bit arithmetic so it
 * cannot wrap, overruns its image.
 */
#include "Engine/framework/Database/EmbeddedFile.h"

#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"

namespace database
{
const char* EmbeddedFile::CheckLipItem(const uint8_t* item, unsigned long available)
{
    if (available < kDataAt || uint64_t(kDataAt) + lip::StoredWordAt(item, 48) > available)
    {
        return "an embedded file's bytes reach past its image";
    }
    return nullptr;
}
}  // namespace database
