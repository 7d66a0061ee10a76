/*
 * Walks the table directory of a load-unit image and returns the first reason to refuse it, or
 * null. For a table with entries it bounds the table itself, then checks the item words, then the
 * ids of the hash entries; the later steps rely on the first to keep their reads inside the image.
 * Partner images are consulted for their table counts alone, where an item word says that the rest
 * of a table comes from them.
 */
#include "Engine/framework/Database/LoadUnitCheck.h"

#include "Engine/framework/Database/LoadUnitImage.h"

namespace database
{
namespace
{
const uint32_t kCopyFromLanguage = 0u;
const uint32_t kCopyFromLogic = 0xFFFFFFF1u;
const uint32_t kMaxItemsPerType = 4096;

bool IsNullWord(uint32_t w)
{
    // Both the top and the lowest bit must be set. The logic-code word 0xFFFFFFF1 passes this test
    // too, so the caller has to compare for it first.
    return (w & 0x80000001u) == 0x80000001u;
}

bool KeepsSpecialWord(uint32_t type, uint32_t w)
{
    return (type == 34 || type == 79) && (w == 0xFFFFFFFDu || w == 0xFFFFFFF9u);
}

// Count of the partner's table of type, 0 when it has none.
uint32_t PartnerCount(const ImageSpan* partner, uint32_t type)
{
    if (partner == nullptr || partner->mpData == nullptr)
    {
        return 0;
    }
    return image::GetTableCount(partner->mpData, type);
}
}  // namespace

const char* CheckLoadUnitImage(const ImageSpan& img, const ImageSpan* language, const ImageSpan* logic)
{
    if (img.mpData == nullptr || img.muiSize < image::kDirectoryEnd)
    {
        return "image shorter than its header and table directory";
    }
    const uint32_t format = image::ReadU32(img.mpData, 0);
    if (format == 0x14140403u)
    {
        return "console image (byte-swapped format word): rebuild it for this platform";
    }
    if (format != image::kFormatWord)
    {
        return "not a load-unit image (bad format word)";
    }
    for (uint32_t type = 0; type < image::kTypeCount; ++type)
    {
        const uint32_t count = image::GetTableCount(img.mpData, type);
        if (count == 0)
        {
            continue;
        }
        if (type < 16)
        {
            return "table of a reserved item type";
        }
        if (count > kMaxItemsPerType)
        {
            return "table with more items than an item index can name";
        }
        const uint32_t offset = image::GetTableWord(img.mpData, type);
        // An item takes 16 bytes, 8 in the data entries and 8 in the hash entries behind them: 3
        // items at 944 end at 992. The sum is made in 64 bits so that a large offset cannot wrap
        // round to a small end.
        const uint64_t end = static_cast<uint64_t>(offset) + uint64_t(count) * 16u;
        if (offset < image::kDirectoryEnd || (offset & 3u) != 0 || end > img.muiSize)
        {
            return "item table beyond the image";
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t w = image::ReadU32(img.mpData, offset + i * 8 + 4);
            // A copy word covers its own entry and those after it: in a table of 10, one at index
            // 6 leaves 4 to the partner, hence the breaks below.
            const uint32_t remaining = count - i;
            if (w == kCopyFromLanguage)
            {
                if (PartnerCount(language, type) < remaining)
                {
                    return "language table shorter than the entries copied from it";
                }
                break;
            }
            if (w == kCopyFromLogic)
            {
                // Here the counts must be equal, while a language table may hold more than is
                // copied.
                if (PartnerCount(logic, type) != remaining)
                {
                    return "logic-code table does not match the entries it replaces";
                }
                break;
            }
            if (KeepsSpecialWord(type, w) || IsNullWord(w))
            {
                continue;
            }
            if (w >= img.muiSize)
            {
                return "item offset beyond the image";
            }
        }
        // Hash entries name unique ids that queries look up without a range check.
        for (uint32_t i = 0; i < count; ++i)
        {
            // The id is the second word of a hash entry: for 3 items at 944 the first one is at
            // 944 + 24 + 4 = 972.
            const uint32_t uid = image::ReadU32(img.mpData, offset + count * 8 + i * 8 + 4);
            const uint32_t uidType = image::UidType(uid);
            if (uidType < 16 || uidType >= image::kTypeCount)
            {
                return "hash entry with an id of no item type";
            }
            // An id may name another type than the table it stands in, so its index is held
            // against that type's count.
            if (image::UidItemIndex(uid) >= image::GetTableCount(img.mpData, uidType))
            {
                return "hash entry with an id beyond its table";
            }
        }
    }
    return nullptr;
}
}  // namespace database
