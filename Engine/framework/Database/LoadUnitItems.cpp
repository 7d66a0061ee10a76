/*
 * Lets the database work on load-unit images as plain bytes, by viewing them as lip::LoadUnit and
 * passing item work to the factory registered for the type. An image goes through CheckImage, then
 * CheckItemExtents, then RelocateImage, before its items are built in batches. The checks return
 * null or a reason, and the functions keep no state of their own: what they change lies in the
 * image or in the context handed to them.
 */
#include "Engine/framework/Database/LoadUnitItems.h"

#include <algorithm>

#include "Engine/framework/Database/MemorySlotRelocationContext.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"

namespace database
{
namespace items
{
namespace
{
// Two overloads keep constness, so a const image cannot be changed through its view. Nothing is
// copied: the view is the image's own bytes.
const lip::LoadUnit* View(const uint8_t* image)
{
    return reinterpret_cast<const lip::LoadUnit*>(image);
}

lip::LoadUnit* View(uint8_t* image)
{
    return reinterpret_cast<lip::LoadUnit*>(image);
}
}  // namespace

// Has to pass before CheckItemExtents, which reads the tables and their entries without bounding
// them again.
const char* CheckImage(const uint8_t* image, uint32_t size)
{
    const lip::LoadUnitCheck_e result = lip::LoadUnit::Check(image, size);
    return result == lip::kLoadUnitOk ? nullptr : lip::GetLoadUnitCheckMessage(result);
}

// Works in two passes: the first gathers the tables in order of their start, the second holds the
// items against the image's end, its directory and those tables, then asks the factory about their
// content.
const char* CheckItemExtents(const uint8_t* image, uint32_t size)
{
    const lip::LoadUnit* lu = View(image);
    const lip::LipObjectFactory& registry = lip::LipObjectFactory::GetInstance();
    // The tables (data and hash entries) sorted by start: a constructor writing over one would change
    // the addresses that later queries and constructions use.
    struct Range
    {
        uint32_t mStart;
        uint32_t mEnd;
    };
    Range tables[lip::kLoadUnitTableCount];
    uint32_t tableCount = 0;
    for (uint32_t type = lip::kFirstItemType; type <= lip::kLastItemType; ++type)
    {
        const lip::LoadUnitTableEntry& table = lu->GetTableEntry(type);
        if (table.mCount == 0)
        {
            continue;
        }
        Range r = {table.mTable, table.mTable + table.mCount * 16u};  // inside the image: CheckImage ran
        // Insertion sort: tables that start later move up one place until the new one fits. Tables
        // met at 2000 and then 944 end up as 944, 2000.
        uint32_t at = tableCount++;
        for (; at > 0 && tables[at - 1].mStart > r.mStart; --at)
        {
            tables[at] = tables[at - 1];
        }
        tables[at] = r;
    }
    // Each end becomes the furthest end of the tables up to it, so one look answers for all of them.
    for (uint32_t i = 1; i < tableCount; ++i)
    {
        // With tables 1000 to 1400 and 1100 to 1200, the second end becomes 1400. An item at 1300
        // is then caught, although the last table to start before it ends at 1200.
        if (tables[i].mEnd < tables[i - 1].mEnd)
        {
            tables[i].mEnd = tables[i - 1].mEnd;
        }
    }
    for (uint32_t type = lip::kFirstItemType; type <= lip::kLastItemType; ++type)
    {
        const lip::LoadUnitTableEntry& table = lu->GetTableEntry(type);
        const lip::LipItemFactory<>* factory = registry.GetItemFactory(type);
        // Without a factory the item size is unknown and CreateItemBatch builds nothing, so such
        // items are passed over; their table was still gathered above.
        if (table.mCount == 0 || factory == nullptr)
        {
            continue;
        }
        const uint64_t itemSize = factory->GetItemSize();
        const lip::LoadUnitDataEntry* entries =
            reinterpret_cast<const lip::LoadUnitDataEntry*>(image + table.mTable);
        for (uint32_t i = 0; i < table.mCount; ++i)
        {
            const uint32_t word = entries[i].mItem;
            // Copy words are checked in their partner image; null words hold no item.
            if (word == lip::kEntryCopyLanguage || word == lip::kEntryCopyLogicCode ||
                lip::IsNullOffset(word))
            {
                continue;
            }
            // Summed in 64 bits: a word of 0xFFFFFFF0 with an item of 144 bytes would otherwise
            // wrap to 128 and seem to fit.
            const uint64_t end = uint64_t(word) + itemSize;
            if (end > size)
            {
                return "load-unit image has an item that reaches beyond its end";
            }
            if (word < lip::kLoadUnitDirectoryEnd)
            {
                return "load-unit image has an item over its header or table directory";
            }
            // Among the tables starting below the item's end, one reaching past its start overlaps it.
            const uint32_t low = static_cast<uint32_t>(std::lower_bound(tables, tables + tableCount, end,
                                                                        [](const Range& t, uint64_t v)
                                                                        { return t.mStart < v; }) -
                                                       tables);
            // low counts the tables that start before the item's end. With tables 944 to 1104 and
            // 2000 to 2032, a 144-byte item at 1104 ends at 1248, low is 1, and 1104 is not above
            // 1104, so it passes. One at 1900 ends at 2044, low is 2, and 2032 is above 1900, so
            // it is refused.
            if (low > 0 && tables[low - 1].mEnd > word)
            {
                return "load-unit image has an item over one of its tables";
            }
            // Comes last, once the item is known to fit, so the type's own check has at least
            // itemSize bytes to read.
            if (const char* damaged = factory->CheckItem(image + word, size - word))
            {
                return damaged;
            }
        }
    }
    return nullptr;
}

bool RelocateImage(uint8_t* image, MemorySlotRelocationContext& ctx, const uint8_t* language,
                   const uint8_t* logic)
{
    // An absent partner is passed on as null, and a present one through a const view.
    return View(image)->Relocate(ctx, language != nullptr ? View(language) : nullptr,
                                 logic != nullptr ? View(logic) : nullptr);
}

bool HasItemFactory(uint32_t type)
{
    return lip::LipObjectFactory::GetInstance().GetItemFactory(type) != nullptr;
}

// The bounds are data entries handed over as bytes, as TableEntries returns them: a table of 5
// spans 40 bytes. A type without a factory is passed over without a report.
void CreateItemBatch(uint32_t type, uint8_t* first, uint8_t* end, MemorySlotRelocationContext& ctx)
{
    lip::LipItemFactory<>* factory = lip::LipObjectFactory::GetInstance().GetItemFactory(type);
    if (factory != nullptr)
    {
        factory->CreateLipItemBatch(reinterpret_cast<const lip::LoadUnitDataEntry*>(first),
                                    reinterpret_cast<const lip::LoadUnitDataEntry*>(end), ctx);
    }
}

void DestroyItemBatch(uint32_t type, uint8_t* first, uint8_t* end)
{
    lip::LipItemFactory<>* factory = lip::LipObjectFactory::GetInstance().GetItemFactory(type);
    // The same test as in CreateItemBatch, so a type whose items were never built is not destroyed
    // either.
    if (factory != nullptr)
    {
        factory->DestroyLipItemBatch(reinterpret_cast<const lip::LoadUnitDataEntry*>(first),
                                     reinterpret_cast<const lip::LoadUnitDataEntry*>(end));
    }
}

// A null image counts as having no entries, here and in TableCount. The entries come back writable
// even from a const image, so a caller can change the image through them.
uint8_t* TableEntries(const uint8_t* image, uint32_t type)
{
    return image != nullptr ? reinterpret_cast<uint8_t*>(View(image)->GetDataEntries(type)) : nullptr;
}

uint32_t TableCount(const uint8_t* image, uint32_t type)
{
    return image != nullptr ? static_cast<uint32_t>(View(image)->GetItemCount(type)) : 0;
}

// The image must not be null from here on: unlike the two functions above, these go straight to
// the view.
void* QueryByUid(const uint8_t* image, uint32_t uid)
{
    return View(image)->InternalQueryByUid(uid);
}

void* QueryByHash(const uint8_t* image, uint32_t hash)
{
    return View(image)->InternalQueryByHash(hash);
}

uint32_t GetUidFromHash(const uint8_t* image, uint32_t hash)
{
    return static_cast<uint32_t>(View(image)->GetUidFromHash(hash));
}

bool ValidateUid(const uint8_t* image, uint32_t uid)
{
    return View(image)->ValidateUid(uid);
}

void ClearDataItem(uint8_t* image, uint32_t uid)
{
    // The non-const image selects the writable view, where the queries above get the const one.
    View(image)->ClearDataItem(uid);
}
}  // namespace items
}  // namespace database
