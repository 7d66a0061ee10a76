// Loading states that relocate the images in place and construct their items.
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/LoadUnitImage.h"
#include "Engine/framework/Database/LoadUnitItems.h"
#include "Engine/framework/Database/LoadUnitStreamerStates.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace database
{
namespace
{
const uint32_t kItemsPerRun = 5;

// Item types whose later states belong to classes this build does not construct yet (environments, models,
// dynamic geometry, proxies, animation extensions, logic-code assemblies and libraries, game objects):
// their items stay raw data, so their states have nothing to bind and pass over them.
void ReportUnbuiltTable(const LoadUnitStreamingContext& ctx, uint32_t type, const char* what)
{
    if (ctx.mpGeneral != nullptr && items::TableCount(ctx.mpGeneral, type) != 0 &&
        !items::HasItemFactory(type))
    {
        DTPrintf("LoadUnitStreamer: %u %s of \"%s\" left unconstructed (type %u has no factory)\n",
                 items::TableCount(ctx.mpGeneral, type), what, ctx.mszFolder, type);
    }
}

MemorySlot* FindLoadUnitSlot(MemorySlot* slot, uint16_t index)
{
    for (; slot != nullptr; slot = slot->GetNextSibling())
    {
        if (slot->GetType() == MemorySlot::MEMSLOT_NODE)
        {
            MemorySlot* found = FindLoadUnitSlot(slot->GetFirstChild(), index);
            if (found != nullptr)
            {
                return found;
            }
        }
        else if (slot->GetType() == MemorySlot::MEMSLOT_LOAD_UNIT &&
                 image::GetIndex(slot->GetBase()) == index)
        {
            return slot;
        }
    }
    return nullptr;
}

const char* CheckImageAndItems(const uint8_t* image, uint32_t size)
{
    const char* damaged = items::CheckImage(image, size);
    return damaged != nullptr ? damaged : items::CheckItemExtents(image, size);
}

int32_t Fail(LoadUnitStreamingContext& ctx, bool* done, LoadUnitStreamingStateBase** next, const char* why)
{
    DTPrintf("LoadUnitStreamer: load of \"%s\" refused: %s\n", ctx.mszFolder[0] ? ctx.mszFolder : "?", why);
    return EndRun(done, next, kResultFailure);
}
}  // namespace

int32_t PreparingRelocation_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                               LoadUnitStreamingStateBase** next)
{
    MemorySlot& slot = *ctx.mpSlot;
    const int32_t prepared =
        slot.PrepareRelocation(ctx.muiGeneralSize + ctx.muiLanguageSize, ctx.muiLogicCodeSize);
    if (prepared < 0)
    {
        return EndRun(done, next, prepared);
    }
    // Every table, offset and copy is checked before anything is written in place.
    // Item classes write over their records when constructed: each must fit inside its own image.
    const char* damaged = CheckImageAndItems(slot.GetBase(), ctx.muiGeneralSize);
    if (damaged == nullptr && ctx.muiLanguageSize != 0)
    {
        damaged = CheckImageAndItems(slot.GetBase() + ctx.muiGeneralSize, ctx.muiLanguageSize);
    }
    if (damaged == nullptr && ctx.muiLogicCodeSize != 0)
    {
        damaged = CheckImageAndItems(slot.GetLogicBase(), ctx.muiLogicCodeSize);
    }
    if (damaged != nullptr)
    {
        return Fail(ctx, done, next, damaged);
    }
    const uint16_t parent = image::GetParentIndex(slot.GetBase());
    if (parent < image::kNoParent &&
        FindLoadUnitSlot(DatabaseManager::GetInstance()->GetRootSlot(), parent) == nullptr)
    {
        // The parent has to be loaded first; without it the load fails instead of stopping the program.
        return Fail(ctx, done, next, "parent load unit is not loaded");
    }
    ctx.mpGeneral = slot.GetBase();
    return MoveToState(ctx, DBSTATE_RELOCATING_LANG_TABLES, done, next);
}

int32_t RelocatingLangTables_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                LoadUnitStreamingStateBase** next)
{
    if (ctx.muiLanguageSize != 0)
    {
        ctx.mpLanguage = ctx.mpSlot->GetBase() + ctx.muiGeneralSize;
        ctx.mRelocCtx.SetBaseAddress(ctx.mpLanguage);
        if (!items::RelocateImage(ctx.mpLanguage, ctx.mRelocCtx, nullptr, nullptr))
        {
            return Fail(ctx, done, next, "language image cannot be relocated");
        }
    }
    return MoveToState(ctx, DBSTATE_RELOCATING_LOGIC_CODE_TABLES, done, next);
}

int32_t RelocatingLogicCodeTables_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                     LoadUnitStreamingStateBase** next)
{
    if (ctx.muiLogicCodeSize != 0)
    {
        ctx.mpLogicCode = ctx.mpSlot->GetLogicBase();
        ctx.mRelocCtx.SetBaseAddress(ctx.mpLogicCode);
        if (!items::RelocateImage(ctx.mpLogicCode, ctx.mRelocCtx, nullptr, nullptr))
        {
            return Fail(ctx, done, next, "logic-code image cannot be relocated");
        }
    }
    return MoveToState(ctx, DBSTATE_RELOCATING_GEN_TABLES, done, next);
}

int32_t RelocatingGenTables_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                               LoadUnitStreamingStateBase** next)
{
    ctx.mRelocCtx.SetBaseAddress(ctx.mpGeneral);
    if (!items::RelocateImage(ctx.mpGeneral, ctx.mRelocCtx, ctx.mpLanguage, ctx.mpLogicCode))
    {
        // A copy word without its partner table, or a partner table shorter than the copy.
        return Fail(ctx, done, next, "general image does not match its language or logic-code image");
    }
    ctx.muiItemType = 0;
    ctx.mpEntry = nullptr;
    return MoveToState(ctx, DBSTATE_RELOCATING_DATA_ITEMS, done, next);
}

int32_t RelocatingDataItems_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                               LoadUnitStreamingStateBase** next)
{
    while (const uint32_t count = SkipToConstructedTable(ctx))
    {
        const uint32_t type = ctx.muiItemType;
        uint8_t* tableEnd = items::TableEntries(ctx.mpGeneral, type) + count * image::kDataEntrySize;
        if (ctx.mpEntry == nullptr)
        {
            ctx.mpEntry = items::TableEntries(ctx.mpGeneral, type);
        }
        uint8_t* runEnd = ctx.mpEntry + kItemsPerRun * image::kDataEntrySize;
        if (runEnd > tableEnd)
        {
            runEnd = tableEnd;
        }
        // The next run's items are fetched while this run is built: items lie far apart in the image.
        const uint8_t* ahead = runEnd + kItemsPerRun * image::kDataEntrySize;
        for (const uint8_t* e = runEnd; e < tableEnd && e < ahead; e += image::kDataEntrySize)
        {
            const uint32_t word = image::ReadU32(e, 4);
            if (word != 0)
            {
                __builtin_prefetch(reinterpret_cast<const void*>(static_cast<uintptr_t>(word)), 1);
            }
        }
        items::CreateItemBatch(type, ctx.mpEntry, runEnd, ctx.mRelocCtx);
        if (runEnd == tableEnd)
        {
            ctx.mpEntry = nullptr;
            ++ctx.muiItemType;
        }
        else
        {
            ctx.mpEntry = runEnd;
        }
        mfFraction = float(ctx.muiItemType) / float(image::kTypeCount);
        if (ctx.BudgetExceeded())
        {
            *done = false;
            return kResultOk;
        }
    }
    return MoveToState(ctx, DBSTATE_CREATING_ENVIRONMENT_SURFACES, done, next);
}

int32_t CreatingEnvironmentSurfaces_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                       LoadUnitStreamingStateBase** next)
{
    ReportUnbuiltTable(ctx, 24, "environments");
    return MoveToState(ctx, DBSTATE_CREATING_MODEL_RESOURCE_SURFACES, done, next);
}

int32_t CreatingModelResourceSurfaces_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                         LoadUnitStreamingStateBase** next)
{
    ReportUnbuiltTable(ctx, 91, "model resources");
    return MoveToState(ctx, DBSTATE_CREATING_DYNAMIC_GEOMETRY_SURFACES, done, next);
}

int32_t CreatingDynamicGeometrySurfaces_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                           LoadUnitStreamingStateBase** next)
{
    ReportUnbuiltTable(ctx, 100, "dynamic geometry models");
    return MoveToState(ctx, DBSTATE_BINDING_GOD_PROXIES, done, next);
}

int32_t BindingGodProxies_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                             LoadUnitStreamingStateBase** next)
{
    ReportUnbuiltTable(ctx, 40, "game-object definition proxies");
    return MoveToState(ctx, DBSTATE_BINDING_ANIMATION_EXTENSIONS, done, next);
}

int32_t BindingAnimationExtensions_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                      LoadUnitStreamingStateBase** next)
{
    ReportUnbuiltTable(ctx, 80, "animation extensions");
    ctx.muiSubItem = 0;
    return MoveToState(ctx, DBSTATE_RELOCATING_LOGIC_CODE_ASSEMBLY_ITEM, done, next);
}

int32_t RelocatingLogicCodeAssemblyItem_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                           LoadUnitStreamingStateBase** next)
{
    ReportUnbuiltTable(ctx, 38, "logic-code assemblies");
    // From here on the load unit is found by unique id.
    const int32_t finalized = ctx.mpSlot->FinalizeRelocation();
    if (finalized < 0)
    {
        return EndRun(done, next, finalized);
    }
    return MoveToState(ctx, DBSTATE_REGISTERING_LOGIC_LIBRARIES, done, next);
}

int32_t RegisteringLogicLibraries_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                     LoadUnitStreamingStateBase** next)
{
    ReportUnbuiltTable(ctx, 43, "logic libraries");
    return MoveToState(ctx, DBSTATE_CONSTRUCTING_LOGIC_LIBRARIES, done, next);
}

int32_t ConstructingLogicLibraries_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                      LoadUnitStreamingStateBase** next)
{
    return MoveToState(ctx, DBSTATE_CONSTRUCTING_GAME_OBJECT_INSTANCES, done, next);
}

int32_t ConstructingGameObjectInstances_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                           LoadUnitStreamingStateBase** next)
{
    ReportUnbuiltTable(ctx, 42, "game objects");
    return MoveToState(ctx, DBSTATE_FINALIZING_LOAD, done, next);
}

int32_t FinalizingLoad_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                          LoadUnitStreamingStateBase** next)
{
    (void)ctx;
    return EndRun(done, next, kResultOk);
}
}  // namespace database
