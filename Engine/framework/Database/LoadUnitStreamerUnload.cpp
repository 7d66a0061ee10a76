// Unloading states: the reverse of loading, ending with an empty slot.
#include <cstdio>

#include "Engine/Libraries/H/Audio/HAMemorySlot.h"
#include "Engine/framework/Database/HARefCounter.h"
#include "Engine/framework/Database/LoadUnitImage.h"
#include "Engine/framework/Database/LoadUnitItems.h"
#include "Engine/framework/Database/LoadUnitStreamerStates.h"
#include "Engine/framework/Database/MemorySlot.h"

namespace database
{
namespace
{
const uint32_t kSoundRefCounterType = 19;

// The load unit's sound reference counter (item 0 of type 19), when it was constructed.
HALibrary::HARefCounter* SoundRefCounter(const LoadUnitStreamingContext& ctx)
{
    if (items::TableCount(ctx.mpGeneral, kSoundRefCounterType) == 0 ||
        !items::HasItemFactory(kSoundRefCounterType))
    {
        return nullptr;
    }
    const uint32_t uid = image::MakeUid(kSoundRefCounterType, image::GetIndex(ctx.mpGeneral), 0);
    return static_cast<HALibrary::HARefCounter*>(items::QueryByUid(ctx.mpGeneral, uid));
}
}  // namespace

int32_t PreparingUnload_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                           LoadUnitStreamingStateBase** next)
{
    MemorySlot& slot = *ctx.mpSlot;
    if (slot.GetType() != MemorySlot::MEMSLOT_LOAD_UNIT)
    {
        return EndRun(done, next, kResultFailure);
    }
    ctx.mbSlotPrepared = true;
    ctx.mpGeneral = slot.GetBase();
    std::snprintf(ctx.mszFolder, sizeof(ctx.mszFolder), "%.*s", int(image::kNameSize),
                  reinterpret_cast<const char*>(ctx.mpGeneral + image::kNameOffset));
    image::SetFlags(ctx.mpGeneral, image::GetFlags(ctx.mpGeneral) | image::kFlagUnloading);
    // The HUD holds no references into load units in this build; nothing to drop.
    return MoveToState(ctx, DBSTATE_KILLING_GAME_OBJECTS, done, next);
}

int32_t KillingGameObjects_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                              LoadUnitStreamingStateBase** next)
{
    if (!ctx.mbGameObjectsReleased)
    {
        // Game objects of load units are not constructed in this build, so none is alive to release.
        ctx.mbGameObjectsReleased = true;
        if (!services::IsEngineResettingOrQuitting())
        {
            // One pump of audio and file input/output before the sounds are stopped.
            *done = false;
            return kResultOk;
        }
    }
    HALibrary::HARefCounter* counter = SoundRefCounter(ctx);
    ctx.mpSoundRefCounter = counter;
    if (counter != nullptr)
    {
        counter->StopLUSounds();
    }
    return MoveToState(ctx, DBSTATE_WAITING_FOR_AUDIO_TERMINATION, done, next);
}

int32_t WaitingForAudioTermination_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                      LoadUnitStreamingStateBase** next)
{
    const HALibrary::HARefCounter* counter = static_cast<HALibrary::HARefCounter*>(ctx.mpSoundRefCounter);
    if (counter != nullptr && counter->GetCount() != 0)
    {
        *done = false;
        return kResultOk;
    }
    ctx.mpEntryEnd = items::TableEntries(ctx.mpGeneral, 43);
    ctx.mpEntry =
        ctx.mpEntryEnd != nullptr ? ctx.mpEntryEnd + items::TableCount(ctx.mpGeneral, 43) * 8 : nullptr;
    return MoveToState(ctx, DBSTATE_DESTROYING_LOGIC_LIBRARIES, done, next);
}

int32_t DestroyingLogicLibraries_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                    LoadUnitStreamingStateBase** next)
{
    if (!ctx.mbLogicLibsDestroyed)
    {
        // Logic libraries are not constructed in this build: there is no destructor to call.
        const int32_t prepared = ctx.mpSlot->PrepareDestruction();
        if (prepared < 0)
        {
            return EndRun(done, next, prepared);
        }
        ctx.mbLogicLibsDestroyed = true;
        *done = false;
        return kResultOk;
    }
    return MoveToState(ctx, DBSTATE_UNLOADING_AUDIO_MEM_SLOT, done, next);
}

int32_t UnloadingAudioMemSlot_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                 LoadUnitStreamingStateBase** next)
{
    HALibrary::HAMemorySlot* audio = ctx.mpSlot->GetAudioSlot();
    if (audio != nullptr && !audio->Unload())
    {
        return EndRun(done, next, kResultFailure);
    }
    ctx.muiItemType = 0;
    return MoveToState(ctx, DBSTATE_RELEASING_ANIMATION_EXTENSIONS, done, next);
}

int32_t ReleasingAnimationExtensions_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                        LoadUnitStreamingStateBase** next)
{
    // Animation extensions are not constructed in this build.
    return MoveToState(ctx, DBSTATE_RELEASING_GOD_PROXIES, done, next);
}

int32_t ReleasingGodProxies_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                               LoadUnitStreamingStateBase** next)
{
    // Definition proxies are not constructed in this build.
    return MoveToState(ctx, DBSTATE_DELETING_DATA_ITEMS, done, next);
}

int32_t DeletingDataItems_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                             LoadUnitStreamingStateBase** next)
{
    while (const uint32_t count = SkipToConstructedTable(ctx))
    {
        const uint32_t type = ctx.muiItemType;
        uint8_t* first = items::TableEntries(ctx.mpGeneral, type);
        items::DestroyItemBatch(type, first, first + count * image::kDataEntrySize);
        ++ctx.muiItemType;
        mfFraction = float(ctx.muiItemType) / float(image::kTypeCount);
        if (ctx.BudgetExceeded())
        {
            *done = false;
            return kResultOk;
        }
    }
    return MoveToState(ctx, DBSTATE_UNLOADING_LOGIC_REL, done, next);
}

int32_t UnloadingLogicRel_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                             LoadUnitStreamingStateBase** next)
{
    ctx.mpSlot->UnloadRelocatableModule();
    return MoveToState(ctx, DBSTATE_FINALIZING_UNLOAD, done, next);
}

int32_t FinalizingUnload_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                            LoadUnitStreamingStateBase** next)
{
    return EndRun(done, next, ctx.mpSlot->FinalizeUnloading());
}
}  // namespace database
