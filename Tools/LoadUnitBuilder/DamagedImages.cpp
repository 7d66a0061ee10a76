// Damage done to written images, for the tests and fuzz seeds that show how the engine refuses them.
#include <cstring>

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{

namespace
{
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, &bytes[at], 4);
    return v;
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    std::memcpy(&bytes[at], &value, 4);
}

size_t CountAt(uint32_t type)
{
    return lip::kLoadUnitDirectoryOffset + type * 8;
}

// Offset of the item word of data entry `entry` in the table of `type`; 0 when there is no such entry.
size_t ItemWordAt(const std::vector<uint8_t>& image, uint32_t type, uint32_t entry)
{
    if (image.size() < lip::kLoadUnitDirectoryEnd || type >= lip::kLoadUnitTableCount ||
        Get32(image, CountAt(type)) <= entry)
    {
        return 0;
    }
    const size_t at = size_t(Get32(image, CountAt(type) + 4)) + entry * 8 + 4;
    return at + 4 <= image.size() ? at : 0;
}
}  // namespace

bool DamageImage(std::vector<uint8_t>& image, ImageDamage damage, uint32_t type)
{
    const size_t first = ItemWordAt(image, type, 0);
    const size_t second = ItemWordAt(image, type, 1);
    switch (damage)
    {
        case ImageDamage::kTablesOverlap:
        {
            // The table of the nearest lower type that holds two entries: its second entry becomes the
            // first of this table.
            for (uint32_t lower = type; first != 0 && lower-- > lip::kFirstItemType;)
            {
                if (ItemWordAt(image, lower, 1) != 0)
                {
                    Put32(image, CountAt(type) + 4, Get32(image, CountAt(lower) + 4) + 8);
                    return true;
                }
            }
            return false;
        }
        case ImageDamage::kItemMisaligned:
            if (first == 0)
            {
                return false;
            }
            Put32(image, first, Get32(image, first) + 2);
            return true;
        case ImageDamage::kItemNamedTwice:
        case ImageDamage::kItemsOverlap:
            if (second == 0)
            {
                return false;
            }
            Put32(image, second, Get32(image, first) + (damage == ImageDamage::kItemsOverlap ? 8 : 0));
            return true;
        case ImageDamage::kItemHeadCopied:
        case ImageDamage::kItemIdTopBit:
        {
            const uint32_t from = second != 0 ? Get32(image, first) : 0;
            const uint32_t to = second != 0 ? Get32(image, second) : 0;
            if (second == 0 || size_t(from) + 32 > image.size() || size_t(to) + 32 > image.size())
            {
                return false;
            }
            if (damage == ImageDamage::kItemHeadCopied)
            {
                std::memmove(&image[to], &image[from], 32);
            }
            else
            {
                Put32(image, to + 12, 0x80000000u);
            }
            return true;
        }
        case ImageDamage::kSizeNotWordMultiple:
            // The last two bytes of the padding (or of the last item) go.
            if (image.size() < lip::kLoadUnitDirectoryEnd + 2)
            {
                return false;
            }
            image.resize(image.size() - 2);
            return true;
    }
    return false;
}

}  // namespace lub
