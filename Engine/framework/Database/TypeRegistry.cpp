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
// Items lie far apart: the head of the item this many entries on is fetched while one is checked.
const uint32_t kCheckAhead = 8;

// The tables of an image (data and hash entries): a constructor writing over one would change the
// addresses that later queries and constructions use.
class TableRanges
{
public:
    explicit TableRanges(const lip::LoadUnit& lu)
    {
        for (uint32_t type = lip::kFirstItemType; type <= lip::kLastItemType; ++type)
        {
            const lip::LoadUnitTableEntry& table = lu.GetTableEntry(type);
            if (table.mCount == 0)
            {
                continue;
            }
            Range r = {table.mTable, table.mTable + table.mCount * 16u};  // inside the image: Check ran
            uint32_t at = mCount++;
            for (; at > 0 && mTables[at - 1].mStart > r.mStart; --at)
            {
                mTables[at] = mTables[at - 1];
            }
            mTables[at] = r;
        }
        // Each end becomes the furthest end of the tables up to it, so one look answers for all of them.
        for (uint32_t i = 1; i < mCount; ++i)
        {
            mTables[i].mEnd = std::max(mTables[i].mEnd, mTables[i - 1].mEnd);
        }
    }

    // True when [start, end) shares a byte with a table. Ranges come mostly in ascending order (the
    // builder lays items out in table order), so each look starts where the last one ended.
    bool IsOver(uint32_t start, uint64_t end)
    {
        if (mBelow > 0 && mTables[mBelow - 1].mStart >= end)
        {
            mBelow = static_cast<uint32_t>(std::lower_bound(mTables, mTables + mCount, end,
                                                            [](const Range& t, uint64_t v)
                                                            { return t.mStart < v; }) -
                                           mTables);
        }
        while (mBelow < mCount && mTables[mBelow].mStart < end)
        {
            ++mBelow;
        }
        // mBelow tables start below the range's end; the furthest reaching of them decides.
        return mBelow > 0 && mTables[mBelow - 1].mEnd > start;
    }

private:
    Range mTables[lip::kLoadUnitTableCount];
    uint32_t mCount = 0;
    uint32_t mBelow = 0;
};

// The records that constructors will write over, to find two that share bytes. Sorted by start only when
// they did not come in that order.
class RecordRanges
{
public:
    void Reserve(size_t count) { mRanges.reserve(count); }
    void Add(uint32_t start, uint32_t end)
    {
        mAscending = mAscending && (mRanges.empty() || mRanges.back().mStart <= start);
        mRanges.push_back(Range{start, end});
    }
    // Two entries naming one item would build and destroy it twice; two records that overlap would each
    // be written over by the other's constructor, and so would an item's record and another's parts.
    const char* FindOverlap()
    {
        if (!mAscending)
        {
            std::sort(mRanges.begin(), mRanges.end(),
                      [](const Range& a, const Range& b) { return a.mStart < b.mStart; });
        }
        for (size_t i = 1; i < mRanges.size(); ++i)
        {
            if (mRanges[i].mStart < mRanges[i - 1].mEnd)
            {
                return mRanges[i].mStart == mRanges[i - 1].mStart
                           ? "load-unit image names one item in two table entries, or two items share one "
                             "part"
                           : "load-unit image has two items whose records or parts overlap";
            }
        }
        return nullptr;
    }

private:
    std::vector<Range> mRanges;
    bool mAscending = true;
};

// The class's own checks of one item at word (its record inside the image, over no table) and the parts
// it uses beyond its record, which are added to records.
const char* CheckItemParts(const lip::LipItemFactory<>& factory, const uint8_t* image, uint32_t word,
                           unsigned long available, uint64_t itemSize, TableRanges& tables,
                           RecordRanges& records, std::unique_ptr<uint32_t[][2]>& written, uint32_t& room)
{
    if (const char* damaged = factory.CheckItem(image + word, available))
    {
        return damaged;
    }
    // What the item uses beyond its record is held to the same rules as its record.
    uint32_t n = factory.GetOwnedRanges(image + word, available, written.get(), room);
    if (n > room)
    {
        room = n;
        written.reset(new uint32_t[room][2]);
        n = factory.GetOwnedRanges(image + word, available, written.get(), room);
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
        if (begin < lip::kLoadUnitDirectoryEnd || tables.IsOver(begin, finish))
        {
            return "load-unit image has an item whose parts lie over its header, directory or tables";
        }
        records.Add(begin, finish);
    }
    return nullptr;
}
}  // namespace

const char* CheckItemExtents(const lip::LoadUnit& lu, unsigned long size)
{
    const lip::LipObjectFactory& registry = lip::LipObjectFactory::GetInstance();
    TableRanges tables(lu);
    RecordRanges records;
    size_t itemCount = 0;
    for (uint32_t type = lip::kFirstItemType; type <= lip::kLastItemType; ++type)
    {
        itemCount += registry.GetItemFactory(type) != nullptr ? lu.GetTableEntry(type).mCount : 0;
    }
    records.Reserve(itemCount);
    const uint8_t* image = reinterpret_cast<const uint8_t*>(&lu);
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
        const bool classChecks = factory->HasItemChecks();
        const lip::LoadUnitDataEntry* entries =
            reinterpret_cast<const lip::LoadUnitDataEntry*>(image + table.mTable);
        for (uint32_t i = 0; i < table.mCount; ++i)
        {
            if (i + kCheckAhead < table.mCount && entries[i + kCheckAhead].mItem < size)
            {
                __builtin_prefetch(image + entries[i + kCheckAhead].mItem);
            }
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
            if (tables.IsOver(word, end))
            {
                return "load-unit image has an item over one of its tables";
            }
            // The classes tell a run-time object from a load-unit item by its id, and free the former.
            if (itemSize >= kItemIdAt + 4 &&
                (lip::StoredWordAt(image + word, kItemIdAt) & lip::kUidRuntimeFlag) != 0)
            {
                return "load-unit image has an item whose id is marked as made at run time";
            }
            records.Add(word, static_cast<uint32_t>(end));
            if (classChecks)
            {
                if (const char* damaged =
                        CheckItemParts(*factory, image, word, static_cast<unsigned long>(size - word),
                                       itemSize, tables, records, written, room))
                {
                    return damaged;
                }
            }
        }
    }
    return records.FindOverlap();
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
