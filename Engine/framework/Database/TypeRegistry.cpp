#include "Engine/framework/Database/TypeRegistry.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGPalette.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Collision/CollisionRuntimeTypes.h"
#include "Engine/framework/Database/AnimationManagerResource.h"
#include "Engine/framework/Database/EmbeddedFile.h"
#include "Engine/framework/Database/GameObjectDefinition.h"
#include "Engine/framework/Database/GameObjectDefinitionProxy.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/Libraries/H/Audio/HADSPMgr.h"
#include "Engine/Libraries/H/Audio/HARefCounter.h"
#include "Engine/Libraries/H/Audio/HASnd.h"
#include "Engine/Libraries/H/Audio/IMTheme.h"
#include "Engine/framework/Database/LightInstance.h"
#include "Engine/framework/Database/LogicCodeAssembly.h"
#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/Database/LogicLibrary.h"
#include "Engine/framework/Database/ModelResource.h"
#include "Engine/framework/Database/PrimitiveResource.h"
#include "Engine/framework/Database/QuadPalette.h"
#include "Engine/framework/Database/SceneTransfoArray.h"
#include "Engine/framework/Database/Text/Text.h"
#include "Engine/framework/ParticleEngine/ParticleEmitterDefinition.h"
#include "Engine/framework/Database/PlacedParticleEmitter.h"
#include "Libraries/Base/LoadInPlace/ItemHead.h"

namespace database
{

void RegisterRuntimeTypes()
{
    // Every item class and sub-object class of the database's list registers here once its subsystem
    // builds it (slots and ids are independent, so the order has no effect). Built so far:
    RegisterLipItemType<HALibrary::HARefCounter>(UIDTYPE_SOUND_REF_COUNTER);
    RegisterLipItemType<HALibrary::Stream>(UIDTYPE_STREAM);
    RegisterLipItemType<HALibrary::HASnd>(UIDTYPE_SND);
    RegisterLipItemType<HALibrary::HASndBody>(UIDTYPE_SND_BODY);
    RegisterLipItemType<HALibrary::DSPFXReverb>(UIDTYPE_DSP_FX_REVERB);
    RegisterLipItemType<HALibrary::DSPProxy>(UIDTYPE_DSP_PROXY);
    RegisterLipItemType<HALibrary::IMThemeData>(UIDTYPE_IM_THEME_DATA);
    RegisterLipItemType<HALibrary::IMStateData>(UIDTYPE_IM_STATE_DATA);
    // The sound framework's items (sound events 23, DSP zones 98) are registered by the sound framework.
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
    RegisterLipItemType<particle_engine::ParticleEmitterDefinition>(UIDTYPE_PARTICLE_EMITTER_DEFINITION);
    RegisterLipItemType<database::PlacedParticleEmitter>(UIDTYPE_PARTICLE_EMITTER);
    RegisterLipItemType<SceneVectorArray>(UIDTYPE_SCENE_VECTOR_ARRAY);
    RegisterLipItemType<SceneMatrixArray>(UIDTYPE_SCENE_MATRIX_ARRAY);
    RegisterLipItemType<EmbeddedFile>(UIDTYPE_EMBEDDED_FILE);
    RegisterPrimitiveResourceTypes();
    RegisterCollisionRuntimeTypes();
    RegisterTextTypes();
    RegisterAnimationManagerRecordTypes();
}

bool HasItemFactory(unsigned long type)
{
    return lip::LipObjectFactory::GetInstance().GetItemFactory(type) != nullptr;
}

namespace
{
ItemCreationStep gaCreationSteps[lip::kLastItemType + 1] = {};
}  // namespace

void SetItemCreationStep(unsigned long type, ItemCreationStep step)
{
    if (type <= lip::kLastItemType)
    {
        gaCreationSteps[type] = step;
    }
}

ItemCreationStep GetItemCreationStep(unsigned long type)
{
    return type <= lip::kLastItemType ? gaCreationSteps[type] : nullptr;
}

namespace
{
const uint32_t kMaxOwnedRanges = 4;
const uint32_t kItemIdAt = 12;  // in the item head
LIP_STATIC_ASSERT_OFFSET(lip::ItemHead, muiUid, kItemIdAt)
// Items lie far apart: the head of the item this many entries on is fetched while one is checked.
const uint32_t kCheckAhead = 8;
}  // namespace

const char* CheckItemExtents(const lip::LoadUnit& lu, unsigned long size)
{
    ItemExtentCheck check;
    check.Begin(reinterpret_cast<const uint8_t*>(&lu), size, true);
    check.Continue(size);
    return check.GetResult();
}

void ItemExtentCheck::Begin(const uint8_t* image, unsigned long size, bool imageChecked)
{
    mpImage = image;
    muiSize = size;
    mbImageChecked = imageChecked;
    mbFinished = image == nullptr;
    mpResult = nullptr;
    muiType = lip::kFirstItemType;
    muiEntry = 0;
    muiTableCount = 0;
    muiTablesBelow = 0;
    mRecords.clear();
    mbKeepRecords = false;
    mOrder = RecordOrder();
    mpIdFault = nullptr;
    if (!mpParts)
    {
        muiPartRoom = kMaxOwnedRanges;
        mpParts.reset(new uint32_t[muiPartRoom][2]);
    }
    if (imageChecked && image != nullptr)
    {
        CollectTables();
    }
}

bool ItemExtentCheck::Finish(const char* result)
{
    mpResult = result;
    mbFinished = true;
    return true;
}

void ItemExtentCheck::CollectTables()
{
    const lip::LoadUnit& lu = *reinterpret_cast<const lip::LoadUnit*>(mpImage);
    for (uint32_t type = lip::kFirstItemType; type <= lip::kLastItemType; ++type)
    {
        const lip::LoadUnitTableEntry& table = lu.GetTableEntry(type);
        if (table.mCount == 0)
        {
            continue;
        }
        Range r = {table.mTable, table.mTable + table.mCount * 16u};  // inside the image: Check ran
        uint32_t at = muiTableCount++;
        for (; at > 0 && mTables[at - 1].mStart > r.mStart; --at)
        {
            mTables[at] = mTables[at - 1];
        }
        mTables[at] = r;
    }
    // Each end becomes the furthest end of the tables up to it, so one look answers for all of them.
    for (uint32_t i = 1; i < muiTableCount; ++i)
    {
        mTables[i].mEnd = std::max(mTables[i].mEnd, mTables[i - 1].mEnd);
    }
}

// Records out of order: the walk starts again and this time keeps every record, to sort them at the end.
// The items checked so far pass again.
void ItemExtentCheck::KeepRecordsAndRestart()
{
    const lip::LoadUnit& lu = *reinterpret_cast<const lip::LoadUnit*>(mpImage);
    const lip::LipObjectFactory& registry = lip::LipObjectFactory::GetInstance();
    size_t records = 0;
    for (uint32_t type = lip::kFirstItemType; type <= lip::kLastItemType; ++type)
    {
        records += registry.GetItemFactory(type) != nullptr ? lu.GetTableEntry(type).mCount : 0;
    }
    mRecords.clear();
    mRecords.reserve(records);
    mbKeepRecords = true;
    mOrder.mbRestart = false;
    muiType = lip::kFirstItemType;
    muiEntry = 0;
    muiTablesBelow = 0;
}

// True when [start, end) shares a byte with a table: a constructor writing over one would change the
// addresses that later queries and constructions use. Ranges come mostly in ascending order (the
// builder lays items out in table order), so each look starts where the last one ended.
inline bool ItemExtentCheck::IsOverATable(uint32_t start, uint64_t end)
{
    uint32_t& below = muiTablesBelow;
    // Past the furthest end of every table (where the builder lays the items out): every table starts
    // below the range, and none reaches it.
    if (muiTableCount != 0 && start >= mTables[muiTableCount - 1].mEnd)
    {
        below = muiTableCount;
        return false;
    }
    if (below > 0 && mTables[below - 1].mStart >= end)
    {
        below =
            static_cast<uint32_t>(std::lower_bound(mTables, mTables + muiTableCount, end,
                                                   [](const Range& t, uint64_t v) { return t.mStart < v; }) -
                                  mTables);
    }
    while (below < muiTableCount && mTables[below].mStart < end)
    {
        ++below;
    }
    return below > 0 && mTables[below - 1].mEnd > start;
}

// Two entries naming one item would build and destroy it twice; two records that overlap would each be
// written over by the other's constructor, and so would an item's record and another's parts. Records
// sorted by start overlap only where one overlaps the one before it. They come in that order as a rule:
// then each is held against the one before it, and only the first overlap is kept, to be told once
// every item has passed its own checks.
namespace
{
const char* OverlapReason(bool sameStart)
{
    return sameStart ? "load-unit image names one item in two table entries, or two items share one part"
                     : "load-unit image has two items whose records or parts overlap";
}

// The order of the records walked without keeping them: false when start comes before the last record's
// (the walk must start again and keep every record); else the first overlap is noted and [start, end)
// becomes the last record. No record starts at 0 (the header is there), so a last record of {0, 0} is none.
inline bool FollowRecord(uint32_t start, uint32_t end, uint32_t& lastStart, uint32_t& lastEnd,
                         const char*& overlap)
{
    if (start < lastStart)
    {
        return false;
    }
    if (overlap == nullptr && start < lastEnd)
    {
        overlap = OverlapReason(start == lastStart);
    }
    lastStart = start;
    lastEnd = end;
    return true;
}
}  // namespace

inline void ItemExtentCheck::AddRecord(RecordOrder& order, uint32_t start, uint32_t end)
{
    if (mbKeepRecords)
    {
        mRecords.push_back(Range{start, end});
        return;
    }
    if (!FollowRecord(start, end, order.mLast.mStart, order.mLast.mEnd, order.mpOverlap))
    {
        order.mbRestart = true;
    }
}

const char* ItemExtentCheck::FindOverlap()
{
    if (!mbKeepRecords)
    {
        return mOrder.mpOverlap;
    }
    std::sort(mRecords.begin(), mRecords.end(),
              [](const Range& a, const Range& b) { return a.mStart < b.mStart; });
    for (size_t i = 1; i < mRecords.size(); ++i)
    {
        if (mRecords[i].mStart < mRecords[i - 1].mEnd)
        {
            return OverlapReason(mRecords[i].mStart == mRecords[i - 1].mStart);
        }
    }
    return nullptr;
}

// The class's own checks of the item at word (its record inside the image, over no table), and the parts
// it uses beyond its record, which join the records.
const char* ItemExtentCheck::CheckItemParts(const lip::LipItemFactory<>& factory, uint32_t word,
                                            uint64_t itemSize)
{
    const uint8_t* item = mpImage + word;
    const unsigned long available = muiSize - word;
    if (const char* damaged = factory.CheckItem(item, available))
    {
        return damaged;
    }
    // What the item uses beyond its record is held to the same rules as its record.
    uint32_t n = factory.GetOwnedRanges(item, available, mpParts.get(), muiPartRoom);
    if (n > muiPartRoom)
    {
        muiPartRoom = n;
        mpParts.reset(new uint32_t[muiPartRoom][2]);
        n = factory.GetOwnedRanges(item, available, mpParts.get(), muiPartRoom);
    }
    for (uint32_t r = 0; r < n && r < muiPartRoom; ++r)
    {
        const uint32_t* part = mpParts[r];
        if (part[0] >= part[1])
        {
            continue;
        }
        if (part[1] > available)
        {
            return "load-unit image has an item whose parts reach beyond the image's end";
        }
        if (part[0] < itemSize)
        {
            return "load-unit image has an item whose parts lie over its own record";
        }
        const uint32_t begin = word + part[0];
        const uint32_t finish = word + part[1];
        if (begin < lip::kLoadUnitDirectoryEnd || IsOverATable(begin, finish))
        {
            return "load-unit image has an item whose parts lie over its header, directory or tables";
        }
        AddRecord(mOrder, begin, finish);
    }
    return nullptr;
}

// What a table's walk kept in its locals, written back where it waits, restarts or hands over to a
// class's checks.
void ItemExtentCheck::KeepWalk(uint32_t lastStart, uint32_t lastEnd, const char* overlap, const char* idFault)
{
    mOrder.mLast = Range{lastStart, lastEnd};
    mOrder.mpOverlap = overlap;
    mpIdFault = idFault;
}

bool ItemExtentCheck::Continue(unsigned long ready)
{
    if (mbFinished)
    {
        return true;
    }
    const unsigned long size = muiSize;
    ready = std::min(ready, size);
    const lip::LoadUnit& lu = *reinterpret_cast<const lip::LoadUnit*>(mpImage);
    if (!mbImageChecked)
    {
        // The image's own check reads its header, directory and tables: all of them must be in.
        if (ready < size)
        {
            if (ready < lip::kLoadUnitDirectoryEnd)
            {
                return false;
            }
            for (uint32_t t = 0; t < lip::kLoadUnitTableCount; ++t)
            {
                const lip::LoadUnitTableEntry& table = lu.GetDirectory()[t];
                if (table.mCount != 0 && uint64_t(table.mTable) + uint64_t(table.mCount) * 16u > ready)
                {
                    return false;
                }
            }
        }
        const lip::LoadUnitCheck_e checked = lip::LoadUnit::Check(mpImage, size);
        if (checked != lip::kLoadUnitOk)
        {
            return Finish(lip::GetLoadUnitCheckMessage(checked));
        }
        mbImageChecked = true;
        CollectTables();
    }
    const lip::LipObjectFactory& registry = lip::LipObjectFactory::GetInstance();
    for (; muiType <= lip::kLastItemType; ++muiType, muiEntry = 0)
    {
        const lip::LoadUnitTableEntry& table = lu.GetTableEntry(muiType);
        const lip::LipItemFactory<>* factory = registry.GetItemFactory(muiType);
        if (table.mCount == 0 || factory == nullptr)
        {
            continue;
        }
        // The class's checks may read anywhere in the image.
        const bool classChecks = factory->HasItemChecks();
        if (classChecks && ready < size)
        {
            return false;
        }
        // A record is at least its dispatch word, whatever size the factory knows (sizes are 32-bit words
        // here, and so is the end of a record inside the image).
        const uint32_t itemSize = std::max<uint32_t>(static_cast<uint32_t>(factory->GetItemSize()), 4);
        // The walk keeps its cursor, bounds and the order of the records in 32-bit locals: the image's
        // bytes could alias the members, and the order kept as a pair written whole and read back by its
        // halves stalled the walk at every item.
        const uint8_t* const image = mpImage;
        const uint32_t count = table.mCount;
        const lip::LoadUnitDataEntry* const entries =
            reinterpret_cast<const lip::LoadUnitDataEntry*>(image + table.mTable);
        const bool readsId = itemSize >= kItemIdAt + 4;
        // Items are fetched ahead only where the walk reads them (their id, or the class's checks).
        const bool readsItems = classChecks || readsId;
        // Items starting at or past this lie beyond every table (where the builder lays them out).
        const uint32_t tablesEnd = muiTableCount != 0 ? mTables[muiTableCount - 1].mEnd : 0;
        // The last words whose record ends inside the image and inside the bytes in. An item word is
        // never 0 (a copy word), so 0 stands for none.
        const uint32_t lastInImage = itemSize <= size ? static_cast<uint32_t>(size) - itemSize : 0;
        const uint32_t lastReady = itemSize <= ready ? static_cast<uint32_t>(ready) - itemSize : 0;
        const bool keepRecords = mbKeepRecords;
        // The last record and the first overlap; no record starts below the directory's end, so a last
        // record of {0, 0} is none.
        uint32_t lastStart = mOrder.mLast.mStart;
        uint32_t lastEnd = mOrder.mLast.mEnd;
        const char* overlap = mOrder.mpOverlap;
        const char* idFault = mpIdFault;
        for (uint32_t i = muiEntry; i < count; ++i)
        {
            if (readsItems && i + kCheckAhead < count && entries[i + kCheckAhead].mItem < ready)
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
            if (word > lastInImage)
            {
                return Finish("load-unit image has an item that reaches beyond its end");
            }
            if (word > lastReady)
            {
                muiEntry = i;
                KeepWalk(lastStart, lastEnd, overlap, idFault);
                return false;
            }
            const uint32_t end = word + itemSize;
            if (word < lip::kLoadUnitDirectoryEnd)
            {
                return Finish("load-unit image has an item over its header or table directory");
            }
            if (word < tablesEnd && IsOverATable(word, end))
            {
                return Finish("load-unit image has an item over one of its tables");
            }
            // The classes tell a run-time object from a load-unit item by its id, and free the former.
            if (readsId)
            {
                const uint32_t id = lip::StoredWordAt(image + word, kItemIdAt);
                if ((id & lip::kUidRuntimeFlag) != 0)
                {
                    return Finish("load-unit image has an item whose id is marked as made at run time");
                }
                // The item forgets its entry by its id when it is destroyed, and the world finds it by it.
                if (id != entries[i].mUid && idFault == nullptr)
                {
                    idFault = "load-unit image has an item whose id is not the one its table gives it";
                }
            }
            if (keepRecords)
            {
                mRecords.push_back(Range{word, end});
            }
            else if (!FollowRecord(word, end, lastStart, lastEnd, overlap))
            {
                // Out of order: the walk starts again and keeps every record.
                KeepWalk(lastStart, lastEnd, overlap, idFault);
                KeepRecordsAndRestart();
                return Continue(ready);
            }
            if (classChecks)
            {
                KeepWalk(lastStart, lastEnd, overlap, idFault);
                if (const char* damaged = CheckItemParts(*factory, word, itemSize))
                {
                    return Finish(damaged);
                }
                if (mOrder.mbRestart)
                {
                    KeepRecordsAndRestart();
                    return Continue(ready);
                }
                lastStart = mOrder.mLast.mStart;
                lastEnd = mOrder.mLast.mEnd;
                overlap = mOrder.mpOverlap;
            }
        }
        KeepWalk(lastStart, lastEnd, overlap, idFault);
    }
    const char* overlap = FindOverlap();
    return Finish(overlap != nullptr ? overlap : mpIdFault);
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
