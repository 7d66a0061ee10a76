#include "Engine/framework/Database/TypeRegistry.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGPalette.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Collision/CollisionRuntimeTypes.h"
#include "Engine/framework/Database/GameObjectDefinition.h"
#include "Engine/framework/Database/GameObjectDefinitionProxy.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/HARefCounter.h"
#include "Engine/framework/Database/LightInstance.h"
#include "Engine/framework/Database/LogicCodeAssembly.h"
#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/Database/LogicLibrary.h"
#include "Engine/framework/Database/ModelResource.h"
#include "Engine/framework/Database/PrimitiveResource.h"
#include "Engine/framework/Database/QuadPalette.h"
#include "Engine/framework/Database/SceneTransfoArray.h"
#include "Libraries/Base/LoadInPlace/ItemHead.h"

namespace database
{

void RegisterRuntimeTypes()
{
    // Every item class and sub-object class of the database's list registers here once its subsystem
    // builds it (slots and ids are independent, so the order has no effect). Built so far:
    RegisterLipItemType<HALibrary::HARefCounter>(UIDTYPE_SOUND_REF_COUNTER);
    RegisterLipItemType<GameObjectDefinitionProxy>(UIDTYPE_GAME_OBJECT_DEFINITION_PROXY);
    RegisterLipItemType<GameObjectDefinition>(UIDTYPE_GAME_OBJECT_DEFINITION);
    // Unloading calls Destroy: a run-time twin reached through the same call goes back to its pool.
    RegisterLipItemType<GameObjectInstance, true>(UIDTYPE_GAME_OBJECT_INSTANCE);
    RegisterLipItemType<LightInstance>(UIDTYPE_LIGHT_INSTANCE);
    RegisterLipItemType<HGPalette>(UIDTYPE_PALETTE);
    RegisterLipItemType<HGTexture>(UIDTYPE_TEXTURE);
    RegisterLipItemType<LogicCodeAssembly>(UIDTYPE_LOGIC_CODE_ASSEMBLY);
    RegisterLipItemType<LogicCodeResource>(UIDTYPE_LOGIC_CODE_RESOURCE);
    RegisterLipItemType<LogicLibrary>(UIDTYPE_LOGIC_LIBRARY);
    RegisterLipItemType<QuadPalette>(UIDTYPE_QUAD_PALETTE);
    RegisterLipItemType<ModelResource>(UIDTYPE_MODEL_RESOURCE);
    RegisterLipItemType<SceneVectorArray>(UIDTYPE_SCENE_VECTOR_ARRAY);
    RegisterLipItemType<SceneMatrixArray>(UIDTYPE_SCENE_MATRIX_ARRAY);
    RegisterPrimitiveResourceTypes();
    RegisterCollisionRuntimeTypes();
}

bool HasItemFactory(unsigned long type)
{
    return lip::LipObjectFactory::GetInstance().GetItemFactory(type) != nullptr;
}

namespace
{
struct Range
{
    uint32_t mStart;
    uint32_t mEnd;
};

const uint32_t kMaxOwnedRanges = 4;
const uint32_t kItemIdAt = 12;  // in the item head
LIP_STATIC_ASSERT_OFFSET(lip::ItemHead, muiUid, kItemIdAt)

// tables: sorted by start, each end the furthest end of the tables up to it.
bool OverATable(const Range* tables, uint32_t count, uint32_t start, uint64_t end)
{
    // Among the tables starting below the range's end, one reaching past its start overlaps it.
    const uint32_t low =
        static_cast<uint32_t>(std::lower_bound(tables, tables + count, end,
                                               [](const Range& t, uint64_t v) { return t.mStart < v; }) -
                              tables);
    return low > 0 && tables[low - 1].mEnd > start;
}
}  // namespace

const char* CheckItemExtents(const lip::LoadUnit& lu, unsigned long size)
{
    const lip::LipObjectFactory& registry = lip::LipObjectFactory::GetInstance();
    // The tables (data and hash entries) sorted by start: a constructor writing over one would change
    // the addresses that later queries and constructions use.
    Range tables[lip::kLoadUnitTableCount];
    uint32_t tableCount = 0;
    for (uint32_t type = lip::kFirstItemType; type <= lip::kLastItemType; ++type)
    {
        const lip::LoadUnitTableEntry& table = lu.GetTableEntry(type);
        if (table.mCount == 0)
        {
            continue;
        }
        Range r = {table.mTable, table.mTable + table.mCount * 16u};  // inside the image: Check ran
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
        if (tables[i].mEnd < tables[i - 1].mEnd)
        {
            tables[i].mEnd = tables[i - 1].mEnd;
        }
    }
    const uint8_t* image = reinterpret_cast<const uint8_t*>(&lu);
    // The records that constructors will write over, to find two that share bytes.
    std::vector<Range> records;
    uint32_t room = kMaxOwnedRanges;
    std::unique_ptr<uint32_t[][2]> written(new uint32_t[room][2]);
    for (uint32_t type = lip::kFirstItemType; type <= lip::kLastItemType; ++type)
    {
        const lip::LoadUnitTableEntry& table = lu.GetTableEntry(type);
        const lip::LipItemFactory<>* factory = registry.GetItemFactory(type);
        if (table.mCount == 0 || factory == nullptr)
        {
            continue;
        }
        // A record is at least its dispatch word, whatever size the factory knows.
        const uint64_t itemSize = std::max<uint64_t>(factory->GetItemSize(), 4);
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
            const uint64_t end = uint64_t(word) + itemSize;
            if (end > size)
            {
                return "load-unit image has an item that reaches beyond its end";
            }
            if (word < lip::kLoadUnitDirectoryEnd)
            {
                return "load-unit image has an item over its header or table directory";
            }
            if (OverATable(tables, tableCount, word, end))
            {
                return "load-unit image has an item over one of its tables";
            }
            const unsigned long available = static_cast<unsigned long>(size - word);
            // The classes tell a run-time object from a load-unit item by its id, and free the former.
            if (itemSize >= kItemIdAt + 4 && (lip::StoredWordAt(image + word, kItemIdAt) & lip::kUidRuntimeFlag) != 0)
            {
                return "load-unit image has an item whose id is marked as made at run time";
            }
            if (const char* damaged = factory->CheckItem(image + word, available))
            {
                return damaged;
            }
            records.push_back(Range{word, static_cast<uint32_t>(end)});
            // What the item uses beyond its record is held to the same rules as its record.
            uint32_t n = factory->GetOwnedRanges(image + word, available, written.get(), room);
            if (n > room)
            {
                room = n;
                written.reset(new uint32_t[room][2]);
                n = factory->GetOwnedRanges(image + word, available, written.get(), room);
            }
            for (uint32_t r = 0; r < n && r < room; ++r)
            {
                if (written[r][0] >= written[r][1])
                {
                    continue;
                }
                if (written[r][1] > available)
                {
                    return "load-unit image has an item whose parts reach beyond the image's end";
                }
                if (written[r][0] < itemSize)
                {
                    return "load-unit image has an item whose parts lie over its own record";
                }
                const uint32_t begin = word + written[r][0];
                const uint32_t finish = word + written[r][1];
                if (begin < lip::kLoadUnitDirectoryEnd || OverATable(tables, tableCount, begin, finish))
                {
                    return "load-unit image has an item whose parts lie over its header, directory or tables";
                }
                records.push_back(Range{begin, finish});
            }
        }
    }
    // Two entries naming one item would build and destroy it twice; two records that overlap would each
    // be written over by the other's constructor, and so would an item's record and another's parts.
    std::sort(records.begin(), records.end(),
              [](const Range& a, const Range& b) { return a.mStart < b.mStart; });
    for (size_t i = 1; i < records.size(); ++i)
    {
        if (records[i].mStart < records[i - 1].mEnd)
        {
            return records[i].mStart == records[i - 1].mStart
                       ? "load-unit image names one item in two table entries, or two items share one part"
                       : "load-unit image has two items whose records or parts overlap";
        }
    }
    return nullptr;
}

unsigned long CreateItemRun(const lip::LoadUnit& lu, unsigned long type, unsigned long first,
                            unsigned long count, lip::RelocationContext& ctx)
{
    const unsigned long total = lu.GetItemCount(type);
    const lip::LipItemFactory<>* factory = lip::LipObjectFactory::GetInstance().GetItemFactory(type);
    if (total == 0 || factory == nullptr || first >= total)
    {
        return 0;
    }
    if (count > total - first)
    {
        count = total - first;
    }
    const lip::LoadUnitDataEntry* entries = lu.GetDataEntries(type);
    factory->CreateLipItemBatch(entries + first, entries + first + count, ctx);
    return count;
}

bool DestroyItemTable(const lip::LoadUnit& lu, unsigned long type)
{
    const unsigned long total = lu.GetItemCount(type);
    const lip::LipItemFactory<>* factory = lip::LipObjectFactory::GetInstance().GetItemFactory(type);
    if (total == 0 || factory == nullptr)
    {
        return false;
    }
    const lip::LoadUnitDataEntry* entries = lu.GetDataEntries(type);
    factory->DestroyLipItemBatch(entries, entries + total);
    return true;
}

void CreateAllItems(const lip::LoadUnit& lu, lip::RelocationContext& ctx)
{
    for (unsigned long type = 0; type < lip::kLoadUnitTableCount; ++type)
    {
        CreateItemRun(lu, type, 0, lu.GetItemCount(type), ctx);
    }
}

void DestroyAllItems(const lip::LoadUnit& lu)
{
    for (unsigned long type = 0; type < lip::kLoadUnitTableCount; ++type)
    {
        DestroyItemTable(lu, type);
    }
}

}  // namespace database
