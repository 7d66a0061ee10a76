// Unloading states: the reverse of loading, ending with an empty slot.
#include <utility>

#include "Engine/Libraries/H/Audio/HAMemorySlot.h"
#include "Engine/framework/Database/GameObjectDefinitionProxy.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/Libraries/H/Audio/HARefCounter.h"
#include "Engine/framework/Database/GameObjectAnimationServices.h"
#include "Engine/framework/Database/LoadUnitStreamerStates.h"
#include "Engine/framework/Database/LogicCodeSteps.h"
#include "Engine/framework/Database/LogicLibrary.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/Database/TypeRegistry.h"

namespace database
{
namespace
{
// The load unit's sound reference counter (its item 0 of that type), when it was constructed.
HALibrary::HARefCounter* SoundRefCounter(const LoadUnitStreamingContext& ctx)
{
    const lip::LoadUnit& lu = *ctx.mpGeneral;
    if (lu.GetItemCount(UIDTYPE_SOUND_REF_COUNTER) == 0 || !HasItemFactory(UIDTYPE_SOUND_REF_COUNTER))
    {
        return nullptr;
    }
    const uint32_t uid = lip::MakeUid(UIDTYPE_SOUND_REF_COUNTER, lu.GetIndex(), 0);
    return static_cast<HALibrary::HARefCounter*>(lu.InternalQueryByUid(uid));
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
    ctx.mpGeneral = slot.GetLoadUnit();
    ctx.SetNameFromHeader();
    ctx.mpGeneral->SetFlags(ctx.mpGeneral->GetFlags() | lip::kLoadUnitFlagUnloading);
    // The HUD holds no references into load units in this build; nothing to drop.
    return MoveToState(ctx, DBSTATE_KILLING_GAME_OBJECTS, done, next);
}

int32_t KillingGameObjects_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                              LoadUnitStreamingStateBase** next)
{
    if (!ctx.mbGameObjectsReleased)
    {
        // Every live object made through the unit's proxies, placed or made at run time, has its logic
        // destroyed; so has every live object placed in the unit through another unit's proxy, which
        // would otherwise outlive its bytes. Then the world destroys them all.
        const lip::LoadUnit& lu = *ctx.mpGeneral;
        ForEachConstructedItem<GameObjectDefinitionProxy>(lu, UIDTYPE_GAME_OBJECT_DEFINITION_PROXY,
                                                          [](GameObjectDefinitionProxy& proxy)
                                                          {
                                                              while (GameObjectInstance::Link* link = proxy.InstanceListHead())
                                                              {
                                                                  if (link->mpOwner->IsKilled())
                                                                  {
                                                                      link->Unlink();
                                                                      continue;
                                                                  }
                                                                  link->mpOwner->FinalRelease();
                                                              }
                                                          });
        ForEachConstructedItem<GameObjectInstance>(lu, UIDTYPE_GAME_OBJECT_INSTANCE,
                                                   [](GameObjectInstance& object) { object.FinalRelease(); });
        if (GameObjectWorldInterface* world = GameObjectInstance::GetWorld())
        {
            world->CollectGarbage();
        }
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
        // A reset or quit does not wait out the sounds' releases (a damaged one may last hours).
        counter->StopLUSounds(services::IsEngineResettingOrQuitting());
    }
    return MoveToState(ctx, DBSTATE_WAITING_FOR_AUDIO_TERMINATION, done, next);
}

int32_t WaitingForAudioTermination_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                      LoadUnitStreamingStateBase** next)
{
    const HALibrary::HARefCounter* counter = ctx.mpSoundRefCounter;
    if (counter != nullptr && counter->GetCount() != 0)
    {
        *done = false;
        return kResultOk;
    }
    // The libraries are destroyed from the table's end back to its start: the cursor starts at the end,
    // its limit is the start.
    SpanTable(ctx, UIDTYPE_LOGIC_LIBRARY);
    std::swap(ctx.mpEntry, ctx.mpEntryEnd);
    return MoveToState(ctx, DBSTATE_DESTROYING_LOGIC_LIBRARIES, done, next);
}

int32_t DestroyingLogicLibraries_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                    LoadUnitStreamingStateBase** next)
{
    if (!ctx.mbLogicLibsDestroyed)
    {
        // Last constructed first; a resumed slice goes on with the entry before the last one destroyed.
        while (ctx.mpEntry != ctx.mpEntryEnd)
        {
            const lip::LoadUnitDataEntry& entry = *--ctx.mpEntry;
            if (lip::IsConstructibleEntry(entry))
            {
                logiccode::DestroyLibrary(*static_cast<LogicLibrary*>(entry.GetItem()));
                if (ctx.BudgetExceeded())
                {
                    *done = false;
                    return kResultOk;
                }
            }
        }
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

// The load unit's animation extensions leave every loaded definition and its live objects.
int32_t ReleasingAnimationExtensions_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                                        LoadUnitStreamingStateBase** next)
{
    if (const GameObjectAnimationServices* animation = GameObjectAnimationServices::Get())
    {
        ForEachConstructedItem<LoadInPlaceBase>(*ctx.mpGeneral, UIDTYPE_ANIMATION_EXTENSION,
                                                [animation](LoadInPlaceBase& item)
                                                { animation->FinalReleaseExtension(&item); });
    }
    return MoveToState(ctx, DBSTATE_RELEASING_GOD_PROXIES, done, next);
}

int32_t ReleasingGodProxies_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                               LoadUnitStreamingStateBase** next)
{
    ForEachConstructedItem<GameObjectDefinitionProxy>(*ctx.mpGeneral, UIDTYPE_GAME_OBJECT_DEFINITION_PROXY,
                                                      [](GameObjectDefinitionProxy& proxy) { proxy.FinalRelease(); });
    return MoveToState(ctx, DBSTATE_DELETING_DATA_ITEMS, done, next);
}

int32_t DeletingDataItems_LuStmState::Update(LoadUnitStreamingContext& ctx, bool* done,
                                             LoadUnitStreamingStateBase** next)
{
    while (SkipToConstructedTable(ctx) != 0)
    {
        DestroyItemTable(*ctx.mpGeneral, ctx.muiItemType);
        ++ctx.muiItemType;
        mfFraction = float(ctx.muiItemType) / float(lip::kLoadUnitTableCount);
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
