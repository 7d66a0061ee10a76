/*
 * Builds the hash under which an item name is looked up, and derives one file path from another by
 * swapping its ending.
 */
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"

#include <cstring>

#include "Libraries/Base/Collections/HashServer.h"

namespace lip
{

uint32_t MakeNameHash(uint32_t type, const char* name)
{
    char lower[256];
    size_t n = 0;
    for (; name[n] != '\0' && n + 1 < sizeof(lower); ++n)
    {
        const char c = name[n];
        lower[n] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    lower[n] = '\0';
    // The type fills the top byte, so a hash alone selects its table.
    return ((type & 0xFFu) << 24) | (HashServer::HashSz(lower) & 0x00FFFFFFu);
}

bool ReplacePathTail(char* out, size_t outSize, const char* path, size_t replaced, const char* tail)
{
    if (outSize == 0)
    {
        return false;
    }
    out[0] = '\0';
    const size_t length = std::strlen(path);
    if (length < replaced)
    {
        return false;
    }
    const size_t keep = length - replaced;
    const size_t tailLength = std::strlen(tail);
    // The 1 is for the terminator: "LU.WII" with 4 characters replaced by ".REL" needs 2 + 4 + 1 =
    // 7 bytes.
    if (keep + tailLength + 1 > outSize)
    {
        return false;
    }
    std::memcpy(out, path, keep);
    std::memcpy(out + keep, tail, tailLength + 1);
    return true;
}

}  // namespace lip
