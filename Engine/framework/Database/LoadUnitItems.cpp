#include "Engine/framework/Database/LoadUnitItems.h"

#include <cstring>

#include "Engine/framework/Database/LoadUnitImage.h"
#include "Engine/framework/Database/MemorySlotRelocationContext.h"

namespace database
{
namespace items
{
namespace
{
uint32_t Addr(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

uint8_t* Ptr(uint32_t a)
{
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a));
}

uint32_t TypeOrZero(uint32_t type)
{
    return (type >= 16 && type < image::kTypeCount) ? type : 0;
}
}  // namespace

void RelocateImage(uint8_t* img, MemorySlotRelocationContext& ctx, const uint8_t* language, const uint8_t* logic)
{
    const uint32_t base = Addr(ctx.mpBase);
    for (uint32_t t = 0; t < image::kTypeCount; ++t)
    {
        const uint32_t count = image::GetTableCount(img, t);
        if (count == 0)
        {
            continue;
        }
        const uint32_t table = base + image::GetTableWord(img, t);
        image::WriteU32(img, image::kDirectoryOffset + t * 8 + 4, table);
        uint8_t* entries = Ptr(table);
        for (uint32_t i = 0; i < count; ++i)
        {
            uint8_t* entry = entries + i * 8;
            const uint32_t w = image::ReadU32(entry, 4);
            if (w == 0)
            {
                std::memcpy(entry, TableEntries(language, t), (count - i) * 8);
                break;
            }
            if (w == 0xFFFFFFF1u)
            {
                std::memcpy(entry, TableEntries(logic, t), TableCount(logic, t) * 8);
                break;
            }
            if ((t == 34 || t == 79) && (w == 0xFFFFFFFDu || w == 0xFFFFFFF9u))
            {
                continue;
            }
            image::WriteU32(entry, 4, (w & 0x80000001u) == 0x80000001u ? 0 : w + base);
        }
    }
}

bool HasItemFactory(uint32_t type)
{
    (void)type;
    return false;
}

void CreateItemBatch(uint32_t type, uint8_t* first, uint8_t* end, MemorySlotRelocationContext& ctx)
{
    (void)type;
    (void)first;
    (void)end;
    (void)ctx;
}

void DestroyItemBatch(uint32_t type, uint8_t* first, uint8_t* end)
{
    (void)type;
    (void)first;
    (void)end;
}

uint8_t* TableEntries(const uint8_t* img, uint32_t type)
{
    if (img == nullptr || image::GetTableCount(img, type) == 0)
    {
        return nullptr;
    }
    return Ptr(image::GetTableWord(img, type));
}

uint32_t TableCount(const uint8_t* img, uint32_t type)
{
    return img != nullptr ? image::GetTableCount(img, type) : 0;
}

void* QueryByUid(const uint8_t* img, uint32_t uid)
{
    const uint32_t t = TypeOrZero(image::UidType(uid));
    const uint8_t* entries = Ptr(image::GetTableWord(img, t));
    if (image::GetTableCount(img, t) == 0)
    {
        return nullptr;
    }
    return Ptr(image::ReadU32(entries, image::UidItemIndex(uid) * 8 + 4));
}

uint32_t GetUidFromHash(const uint8_t* img, uint32_t hash)
{
    const uint32_t t = image::UidType(hash);
    if (t < 16 || t >= image::kTypeCount)
    {
        return 0;
    }
    const uint32_t count = image::GetTableCount(img, t);
    if (count == 0)
    {
        return 0;
    }
    const uint8_t* hashes = Ptr(image::GetTableWord(img, t)) + count * 8;
    uint32_t lo = 0;
    uint32_t hi = count;
    while (lo < hi)
    {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t key = image::ReadU32(hashes, mid * 8);
        if (key == hash)
        {
            return image::ReadU32(hashes, mid * 8 + 4);
        }
        if (key < hash)
        {
            lo = mid + 1;
        }
        else
        {
            hi = mid;
        }
    }
    return 0;
}

void* QueryByHash(const uint8_t* img, uint32_t hash)
{
    const uint32_t uid = GetUidFromHash(img, hash);
    return uid != 0 ? QueryByUid(img, uid) : nullptr;
}

bool ValidateUid(const uint8_t* img, uint32_t uid)
{
    const uint32_t t = image::UidType(uid);
    if (t < 16 || t >= image::kTypeCount)
    {
        return false;
    }
    return image::GetTableWord(img, t) != 0 && image::UidItemIndex(uid) < image::GetTableCount(img, t);
}

void ClearDataItem(uint8_t* img, uint32_t uid)
{
    const uint32_t t = TypeOrZero(image::UidType(uid));
    if (image::GetTableCount(img, t) == 0)
    {
        return;
    }
    image::WriteU32(Ptr(image::GetTableWord(img, t)), image::UidItemIndex(uid) * 8 + 4, 0);
}
}  // namespace items
}  // namespace database
