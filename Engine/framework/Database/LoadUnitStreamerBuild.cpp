// Loading states that relocate the images in place and construct their items.
#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/GameObjectDefinitionProxy.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/GameObjectAnimationServices.h"
#include "Engine/framework/Database/LoadUnitStreamerStates.h"
#include "Engine/framework/Database/LogicCodeAssembly.h"
#include "Engine/framework/Database/LogicCodeSteps.h"
#include "Engine/framework/Database/LogicLibrary.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/Database/ModelResource.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace database
{
namespace
{
// Item types whose later states belong to classes this build does not construct (animation extensions,
// and any type whose subsystem has not registered it): their items stay raw data, so their states have
// nothing to bind and pass over them.
void ReportUnbuiltTable(const LoadUnitStreamingContext& ctx, UidDataTypeId_e_ type, const char* what)
{
    const unsigned long count = ctx.mpGeneral != nullptr ? ctx.mpGeneral->GetItemCount(type) : 0;
    if (count != 0 && !HasItemFactory(type))
    {
        DTPrintf("LoadUnitStreamer: %u %s of \"%s\" left unconstructed (type %u has no factory)\n",
                 unsigned(count), what, DTPrintable(ctx.mszFolder).c_str(), unsigned(type));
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
        else if (slot->GetType() == MemorySlot::MEMSLOT_LOAD_UNIT && slot->GetLoadUnit()->GetIndex() == index)
        {
            return slot;
        }
    }
    return nullptr;
}

// Null when an image of size bytes, as read, can be relocated, queried and built in place; else the reason.
// A check begun while the image was read goes on from where it is.
const char* CheckImageAndItems(ItemExtentCheck& check, const uint8_t* image, uint32_t size)
{
    if (!check.IsFor(image, size))
    {
        check.Begin(image, size);
    }
    check.Continue(size);
    return check.GetResult();
}

int32_t Fail(LoadUnitStreamingContext& ctx, bool* done, LoadUnitStreamingStateBase** next, const char* why)
{
    DTPrintf("LoadUnitStreamer: load of \"%s\" refused: %s\n",
             ctx.mszFolder[0] ? DTPrintable(ctx.mszFolder).c_str() : "?", why);
    return EndRun(done, next, kResultFailure);
}

// The same for a fault of one image: the report names its file (a run from memory has none: then which
// image it is).
int32_t FailImage(LoadUnitStreamingContext& ctx, bool* done, LoadUnitStreamingStateBase** next,
                  const char* path, const char* which, const char* why)
{
    char reason[512];
    if (path[0] != '\0')
    {
        std::snprintf(reason, sizeof(reason), "\"%s\": %s", DTPrintable(path).c_str(), why);
    }
    else
    {
        std::snprintf(reason, sizeof(reason), "its %s image: %s", which, why);
    }
    return Fail(ctx, done, next, reason);
}


// One slice of a state that calls act on each logic library from the entry cursor, with the budget test
// after each; once all are done it spans the next state's table and moves to it. These calls are made
// without a logic-stack entry.
int32_t EachLibrary(LoadUnitStreamingContext& ctx, bool* done, LoadUnitStreamingStateBase** next,
                    void (*act)(LogicLibrary&), UidDataTypeId_e_ nextTable,
                    DatabaseSchedulingStateId_e_ nextState)
{
    while (ctx.mpEntry != ctx.mpEntryEnd)
    {
        const lip::LoadUnitDataEntry& entry = *ctx.mpEntry++;
        if (!lip::IsConstructibleEntry(entry))
        {
            continue;
        }
        act(*static_cast<LogicLibrary*>(entry.GetItem()));
        if (ctx.BudgetExceeded())
        {
            *done = false;
            return kResultOk;
        }
    }
    SpanTable(ctx, nextTable);
    return MoveToState(ctx, nextState, done, next);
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
    if (const char* damaged = CheckImageAndItems(ctx.mImageCheck, slot.GetBase(), ctx.muiGeneralSize))
    {
        return FailImage(ctx, done, next, ctx.mszGeneralPath, "general", damaged);
    }
    if (ctx.muiLanguageSize != 0)
    {
        // The language image lies directly behind the general one: its records would be misaligned.
        if (ctx.muiGeneralSize % 4 != 0)
        {
            char why[160];
            std::snprintf(why, sizeof(why),
                          "general image of %u bytes, not a multiple of 4: the language image behind it "
                          "would lie misaligned",
                          unsigned(ctx.muiGeneralSize));
            return FailImage(ctx, done, next, ctx.mszGeneralPath, "general", why);
        }
        if (const char* damaged =
                CheckImageAndItems(ctx.mImageCheck, slot.GetBase() + ctx.muiGeneralSize, ctx.muiLanguageSize))
        {
            return FailImage(ctx, done, next, ctx.mszLanguagePath, "language", damaged);
        }
    }
    if (ctx.muiLogicCodeSize != 0)
    {
        if (const char* damaged =
                CheckImageAndItems(ctx.mImageCheck, slot.GetLogicBase(), ctx.muiLogicCodeSize))
        {
            return FailImage(ctx, done, next, ctx.mszLogicCodePath, "logic-code", damaged);
        }
    }
    // Logic code that could not be bound is refused before any of it is constructed: without a linked
    // logic module a code resource would have to run an assembly's machine code.
    char why[256];
    if (!logiccode::CheckRunnableLogicCode(
            slot.GetBase(), ctx.muiLanguageSize != 0 ? slot.GetBase() + ctx.muiGeneralSize : nullptr,
            ctx.muiLogicCodeSize != 0 ? slot.GetLogicBase() : nullptr, ctx.mRelocCtx.GetSymbolResolver(), why,
            sizeof(why)))
    {
        return Fail(ctx, done, next, why);
    }
    const uint16_t parent = slot.GetLoadUnit()->GetParentIndex();
    if (parent < lip::kNoParentIndex &&
        FindLoadUnitSlot(DatabaseManager::GetInstance()->GetRootSlot(), parent) == nullptr)
    {
        // The parent has to be loaded first; without it the load fails instead of stopping the program.
        return Fail(ctx, done, next, "parent load unit is not loaded");
    }
    ctx.mpGeneral = slot.GetLoadUnit();
    return MoveToState(ctx, DBSTATE_RELOCATING_LANG_TABLES, done, next);
}

int32_t RelocatingLangTables_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                LoadUnitStreamingStateBase** next)
{
    if (ctx.muiLanguageSize != 0)
    {
        ctx.mpLanguage = reinterpret_cast<lip::LoadUnit*>(ctx.mpSlot->GetBase() + ctx.muiGeneralSize);
        ctx.mRelocCtx.SetBaseAddress(ctx.mpLanguage);
        if (!ctx.mpLanguage->Relocate(ctx.mRelocCtx, nullptr, nullptr))
        {
            return FailImage(ctx, done, next, ctx.mszLanguagePath, "language",
                             "it holds copy words (0 or 0xFFFFFFF1), which only a general image may hold");
        }
    }
    return MoveToState(ctx, DBSTATE_RELOCATING_LOGIC_CODE_TABLES, done, next);
}

int32_t RelocatingLogicCodeTables_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                     LoadUnitStreamingStateBase** next)
{
    if (ctx.muiLogicCodeSize != 0)
    {
        ctx.mpLogicCode = reinterpret_cast<lip::LoadUnit*>(ctx.mpSlot->GetLogicBase());
        ctx.mRelocCtx.SetBaseAddress(ctx.mpLogicCode);
        if (!ctx.mpLogicCode->Relocate(ctx.mRelocCtx, nullptr, nullptr))
        {
            return FailImage(ctx, done, next, ctx.mszLogicCodePath, "logic-code",
                             "it holds copy words (0 or 0xFFFFFFF1), which only a general image may hold");
        }
    }
    return MoveToState(ctx, DBSTATE_RELOCATING_GEN_TABLES, done, next);
}

int32_t RelocatingGenTables_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                               LoadUnitStreamingStateBase** next)
{
    ctx.mRelocCtx.SetBaseAddress(ctx.mpGeneral);
    if (!ctx.mpGeneral->Relocate(ctx.mRelocCtx, ctx.mpLanguage, ctx.mpLogicCode))
    {
        // A copy word without its partner table, or a partner table shorter than the copy.
        return Fail(ctx, done, next, "general image does not match its language or logic-code image");
    }
    // Records that items reach through offsets of their own must lie in the general or language image,
    // past the header and directory (an item building a record there would rewrite the tables' counts and
    // addresses; the language image's header and tables too, though the load reads them no more: they
    // stay its view). In bytes: the view's own type would scale the sizes by the header's size.
    const uint8_t* general = reinterpret_cast<const uint8_t*>(ctx.mpGeneral);
    ctx.mRelocCtx.SetDataExtent(general + lip::kLoadUnitDirectoryEnd,
                                general + ctx.muiGeneralSize + ctx.muiLanguageSize);
    const uint8_t* language = general + ctx.muiGeneralSize;
    ctx.mRelocCtx.SetDataHole(language, ctx.mpLanguage != nullptr ? language + lip::kLoadUnitDirectoryEnd : language);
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
        lip::LoadUnitDataEntry* const table = ctx.mpGeneral->GetDataEntries(type);
        lip::LoadUnitDataEntry* const tableEnd = table + count;
        if (ctx.mpEntry == nullptr)
        {
            ctx.mpEntry = table;
        }
        lip::LoadUnitDataEntry* runEnd =
            ctx.mpEntry + std::min<ptrdiff_t>(kItemsPerRun, tableEnd - ctx.mpEntry);
        // The next run's items are fetched while this run is built: items lie far apart in the image.
        const lip::LoadUnitDataEntry* ahead = runEnd + std::min<ptrdiff_t>(kItemsPerRun, tableEnd - runEnd);
        for (const lip::LoadUnitDataEntry* e = runEnd; e < ahead; ++e)
        {
            if (e->mItem != 0)
            {
                // The first 64 bytes, on one or two cache lines: the head that constructors work on.
                const char* item = static_cast<const char*>(e->GetItem());
                __builtin_prefetch(item, 1);
                __builtin_prefetch(item + 63, 1);
            }
        }
        CreateItemRun(*ctx.mpGeneral, type, static_cast<unsigned long>(ctx.mpEntry - table),
                      static_cast<unsigned long>(runEnd - ctx.mpEntry), ctx.mRelocCtx);
        if (runEnd == tableEnd)
        {
            ctx.mpEntry = nullptr;
            ++ctx.muiItemType;
        }
        else
        {
            ctx.mpEntry = runEnd;
        }
        mfFraction = float(ctx.muiItemType) / float(lip::kLoadUnitTableCount);
        if (ctx.BudgetExceeded())
        {
            *done = false;
            return kResultOk;
        }
    }
    SpanTable(ctx, UIDTYPE_ENVIRONMENT);
    return MoveToState(ctx, DBSTATE_CREATING_ENVIRONMENT_SURFACES, done, next);
}

namespace
{
// Over the span of a table whose items finish their creation in steps (the type's creation step): one
// step per call, a budget test after each. False while the budget ran out first.
bool ContinueItemCreation(LoadUnitStreamingContext& ctx, UidDataTypeId_e_ type, const char* what)
{
    const ItemCreationStep step = GetItemCreationStep(type);
    if (step == nullptr)
    {
        ReportUnbuiltTable(ctx, type, what);
        return true;
    }
    while (ctx.mpEntry != ctx.mpEntryEnd)
    {
        if (!lip::IsConstructibleEntry(*ctx.mpEntry))
        {
            ++ctx.mpEntry;
            continue;
        }
        ctx.mRelocCtx.SetBaseAddress(ctx.mpEntry->GetItem());
        if (step(ctx.mpEntry->GetItem(), ctx.mRelocCtx))
        {
            ++ctx.mpEntry;
        }
        if (ctx.BudgetExceeded())
        {
            return false;
        }
    }
    return true;
}
}  // namespace

int32_t CreatingEnvironmentSurfaces_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                       LoadUnitStreamingStateBase** next)
{
    if (!ContinueItemCreation(ctx, UIDTYPE_ENVIRONMENT, "environments"))
    {
        *done = false;
        return kResultOk;
    }
    SpanTable(ctx, UIDTYPE_MODEL_RESOURCE);
    return MoveToState(ctx, DBSTATE_CREATING_MODEL_RESOURCE_SURFACES, done, next);
}

int32_t CreatingDynamicGeometrySurfaces_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                           LoadUnitStreamingStateBase** next)
{
    if (!ContinueItemCreation(ctx, UIDTYPE_DYNAMIC_GEOMETRY_MODEL, "dynamic geometry models"))
    {
        *done = false;
        return kResultOk;
    }
    return MoveToState(ctx, DBSTATE_BINDING_GOD_PROXIES, done, next);
}

int32_t CreatingModelResourceSurfaces_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                         LoadUnitStreamingStateBase** next)
{
    // Over the span of the models' table: one part's surface per call, a budget test after each; a model may
    // need several calls.
    while (ctx.mpEntry != ctx.mpEntryEnd)
    {
        if (!lip::IsConstructibleEntry(*ctx.mpEntry))
        {
            ++ctx.mpEntry;
            continue;
        }
        ctx.mRelocCtx.SetBaseAddress(ctx.mpEntry->GetItem());
        if (static_cast<ModelResource*>(ctx.mpEntry->GetItem())->ContinueCreation(ctx.mRelocCtx) != 0)
        {
            ++ctx.mpEntry;
        }
        if (ctx.BudgetExceeded())
        {
            *done = false;
            return kResultOk;
        }
    }
    SpanTable(ctx, UIDTYPE_DYNAMIC_GEOMETRY_MODEL);
    return MoveToState(ctx, DBSTATE_CREATING_DYNAMIC_GEOMETRY_SURFACES, done, next);
}

int32_t RelocatingLogicCodeAssemblyItem_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                           LoadUnitStreamingStateBase** next)
{
    // The sub-item cursor is the next relocation of the assembly at the entry cursor.
    for (; ctx.mpEntry != ctx.mpEntryEnd; ++ctx.mpEntry, ctx.muiSubItem = 0)
    {
        if (!lip::IsConstructibleEntry(*ctx.mpEntry))
        {
            continue;
        }
        LogicCodeAssembly& assembly = *static_cast<LogicCodeAssembly*>(ctx.mpEntry->GetItem());
        while (ctx.muiSubItem != assembly.GetAssembly().GetRelocationCount())
        {
            ctx.muiSubItem = logiccode::RelocateAssemblySlice(assembly, ctx.muiSubItem);
            if (ctx.BudgetExceeded())
            {
                *done = false;
                return kResultOk;
            }
        }
    }
    // From here on the load unit is found by unique id.
    const int32_t finalized = ctx.mpSlot->FinalizeRelocation();
    if (finalized < 0)
    {
        return EndRun(done, next, finalized);
    }
    SpanTable(ctx, UIDTYPE_LOGIC_LIBRARY);
    return MoveToState(ctx, DBSTATE_REGISTERING_LOGIC_LIBRARIES, done, next);
}

// Every library is registered before any is constructed.
int32_t RegisteringLogicLibraries_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                     LoadUnitStreamingStateBase** next)
{
    return EachLibrary(ctx, done, next, logiccode::RegisterLibrary, UIDTYPE_LOGIC_LIBRARY,
                       DBSTATE_CONSTRUCTING_LOGIC_LIBRARIES);
}

int32_t ConstructingLogicLibraries_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                      LoadUnitStreamingStateBase** next)
{
    return EachLibrary(ctx, done, next, logiccode::ConstructLibrary, UIDTYPE_GAME_OBJECT_INSTANCE,
                       DBSTATE_CONSTRUCTING_GAME_OBJECT_INSTANCES);
}

int32_t BindingGodProxies_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                             LoadUnitStreamingStateBase** next)
{
    ForEachConstructedItem<GameObjectDefinitionProxy>(*ctx.mpGeneral, UIDTYPE_GAME_OBJECT_DEFINITION_PROXY,
                                                      [](GameObjectDefinitionProxy& proxy)
                                                      { proxy.FinalConstruct(); });
    return MoveToState(ctx, DBSTATE_BINDING_ANIMATION_EXTENSIONS, done, next);
}

// The animation extensions of the load unit fill the slots of every loaded definition (animation's share).
int32_t BindingAnimationExtensions_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                      LoadUnitStreamingStateBase** next)
{
    if (const GameObjectAnimationServices* animation = GameObjectAnimationServices::Get())
    {
        ForEachConstructedItem<LoadInPlaceBase>(*ctx.mpGeneral, UIDTYPE_ANIMATION_EXTENSION,
                                                [animation](LoadInPlaceBase& item)
                                                { animation->FinalConstructExtension(&item); });
    }
    SpanTable(ctx, UIDTYPE_LOGIC_CODE_ASSEMBLY);
    return MoveToState(ctx, DBSTATE_RELOCATING_LOGIC_CODE_ASSEMBLY_ITEM, done, next);
}

int32_t ConstructingGameObjectInstances_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                           LoadUnitStreamingStateBase** next)
{
    const bool sliced = (ctx.mSched.muiFlags & kDatabaseSchedConstructAllAtOnce) == 0;
    while (ctx.mpEntry != ctx.mpEntryEnd)
    {
        const lip::LoadUnitDataEntry& entry = *ctx.mpEntry++;
        if (!lip::IsConstructibleEntry(entry))
        {
            continue;
        }
        static_cast<GameObjectInstance*>(entry.GetItem())->FinalConstruct();
        if (sliced && ctx.BudgetExceeded())
        {
            *done = false;
            return kResultOk;
        }
    }
    return MoveToState(ctx, DBSTATE_FINALIZING_LOAD, done, next);
}

int32_t FinalizingLoad_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                          LoadUnitStreamingStateBase** next)
{
    (void)ctx;
    return EndRun(done, next, kResultOk);
}
}  // namespace database
