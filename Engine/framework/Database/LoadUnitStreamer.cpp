#include "Engine/framework/Database/LoadUnitStreamer.h"

#include <cstdio>
#include <cstring>

#include "Engine/Libraries/H/Audio/HAMemorySlot.h"
#include "Engine/framework/Database/DatabaseCommands.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/LoadUnitStreamerStates.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Engine/framework/Database/UncompressStreamer.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace database
{
LoadUnitStreamingContext::LoadUnitStreamingContext(MemorySlot& slot, const DatabaseSchedulingParams_& sched,
                                                   bool cancellable)
    : mbCompressed(false),
      mbTriedCompressed(false),
      mpUncompress(nullptr),
      mpReadBuffer(nullptr),
      muiCompressedRead(0),
      muiDecompressed(0),
      muiCompressedSize(0),
      muiReadInFlight(0),
      muiHanded(0),
      mpSlot(&slot),
      mbCancellable(cancellable),
      muiGeneralSize(0),
      muiLanguageSize(0),
      muiLogicCodeSize(0),
      mRelocCtx(&slot),
      mpGeneral(nullptr),
      mpLanguage(nullptr),
      mpLogicCode(nullptr),
      muiRelFileSize(0),
      mSched(sched),
      mfFinishedWeight(0.0f),
      mbTimeSliced((sched.muiFlags & kDatabaseSchedConstructAllAtOnce) == 0),
      muiItemType(0),
      mpEntry(nullptr),
      mpEntryEnd(nullptr),
      muiSubItem(0),
      mbGameObjectsReleased(false),
      mbLogicLibsDestroyed(false),
      mbSlotPrepared(false),
      mpSoundRefCounter(nullptr),
      muiEmptyRestarts(0),
      mbStartFailed(false),
      mbOpenNotFound(false),
      mbLoadRun(false)
{
    mszGeneralPath[0] = mszLanguagePath[0] = mszSoundBankPath[0] = mszLangSoundBankPath[0] = '\0';
    mszLogicCodePath[0] = mszFolder[0] = mszLanguageRelPath[0] = '\0';
    std::memset(mRelHeader, 0, sizeof(mRelHeader));
    mRelocCtx.SetBaseAddress(slot.GetBase());
    mRelocCtx.SetSoundBankBase(slot.GetAudioSlot() != nullptr ? slot.GetAudioSlot()->muiBase : 0);
}

LoadUnitStreamingContext::~LoadUnitStreamingContext()
{
    mFile.Close();
    ReleaseCompressedRead();
}

void LoadUnitStreamingContext::ReleaseCompressedRead()
{
    delete mpUncompress;
    mpUncompress = nullptr;
    MMFree(mpReadBuffer);
    mpReadBuffer = nullptr;
    mbCompressed = false;
}

void LoadUnitStreamingContext::AbandonLoad()
{
    mFile.Close();
    ReleaseCompressedRead();
    if (mbSlotPrepared && mpSlot->GetType() == MemorySlot::MEMSLOT_LOADING)
    {
        mpSlot->UnloadRelocatableModule();
        mpSlot->Reset();
    }
}

void LoadUnitStreamingContext::SetNameFromHeader()
{
    const lip::LoadUnitHeader& header = mpSlot->GetLoadUnit()->GetHeader();
    std::snprintf(mszFolder, sizeof(mszFolder), "%.*s", int(sizeof(header.mName)), header.mName);
}

LoadUnitStreamingStateBase* CreateLuStmState(DatabaseSchedulingStateId_e_ id)
{
    switch (id)
    {
        case DBSTATE_PREPARING_LOAD:
            return new PreparingLoad_LuStmState();
        case DBSTATE_OPENING_GEN_LU:
            return new OpeningGenLu_LuStmState();
        case DBSTATE_READING_GEN_LU:
            return new ReadingGenLu_LuStmState();
        case DBSTATE_OPENING_LANG_LU:
            return new OpeningLangLu_LuStmState();
        case DBSTATE_READING_LANG_LU:
            return new ReadingLangLu_LuStmState();
        case DBSTATE_OPENING_LOGIC_CODE_LU:
            return new OpeningLogicCodeLu_LuStmState();
        case DBSTATE_READING_LOGIC_CODE_LU:
            return new ReadingLogicCodeLu_LuStmState();
        case DBSTATE_OPENING_GEN_SOUND_BANK:
            return new OpeningGenSoundBank_LuStmState();
        case DBSTATE_READING_GEN_SOUND_BANK:
            return new ReadingGenSoundBank_LuStmState();
        case DBSTATE_OPENING_LANG_SOUND_BANK:
            return new OpeningLangSoundBank_LuStmState();
        case DBSTATE_READING_LANG_SOUND_BANK:
            return new ReadingLangSoundBank_LuStmState();
        case DBSTATE_OPENING_LOGIC_REL:
            return new OpeningLogicRel_LuStmState();
        case DBSTATE_READING_LOGIC_REL:
            return new ReadingLogicRel_LuStmState();
        case DBSTATE_LOADING_LOGIC_REL:
            return new LoadingLogicRel_LuStmState();
        case DBSTATE_PREPARING_RELOCATION:
            return new PreparingRelocation_LuStmState();
        case DBSTATE_RELOCATING_LANG_TABLES:
            return new RelocatingLangTables_LuStmState();
        case DBSTATE_RELOCATING_LOGIC_CODE_TABLES:
            return new RelocatingLogicCodeTables_LuStmState();
        case DBSTATE_RELOCATING_GEN_TABLES:
            return new RelocatingGenTables_LuStmState();
        case DBSTATE_RELOCATING_DATA_ITEMS:
            return new RelocatingDataItems_LuStmState();
        case DBSTATE_CREATING_ENVIRONMENT_SURFACES:
            return new CreatingEnvironmentSurfaces_LuStmState();
        case DBSTATE_CREATING_MODEL_RESOURCE_SURFACES:
            return new CreatingModelResourceSurfaces_LuStmState();
        case DBSTATE_CREATING_DYNAMIC_GEOMETRY_SURFACES:
            return new CreatingDynamicGeometrySurfaces_LuStmState();
        case DBSTATE_BINDING_ANIMATION_EXTENSIONS:
            return new BindingAnimationExtensions_LuStmState();
        case DBSTATE_BINDING_GOD_PROXIES:
            return new BindingGodProxies_LuStmState();
        case DBSTATE_RELOCATING_LOGIC_CODE_ASSEMBLY_ITEM:
            return new RelocatingLogicCodeAssemblyItem_LuStmState();
        case DBSTATE_REGISTERING_LOGIC_LIBRARIES:
            return new RegisteringLogicLibraries_LuStmState();
        case DBSTATE_CONSTRUCTING_LOGIC_LIBRARIES:
            return new ConstructingLogicLibraries_LuStmState();
        case DBSTATE_CONSTRUCTING_GAME_OBJECT_INSTANCES:
            return new ConstructingGameObjectInstances_LuStmState();
        case DBSTATE_FINALIZING_LOAD:
            return new FinalizingLoad_LuStmState();
        case DBSTATE_PREPARING_UNLOAD:
            return new PreparingUnload_LuStmState();
        case DBSTATE_KILLING_GAME_OBJECTS:
            return new KillingGameObjects_LuStmState();
        case DBSTATE_WAITING_FOR_AUDIO_TERMINATION:
            return new WaitingForAudioTermination_LuStmState();
        case DBSTATE_DESTROYING_LOGIC_LIBRARIES:
            return new DestroyingLogicLibraries_LuStmState();
        case DBSTATE_UNLOADING_AUDIO_MEM_SLOT:
            return new UnloadingAudioMemSlot_LuStmState();
        case DBSTATE_RELEASING_ANIMATION_EXTENSIONS:
            return new ReleasingAnimationExtensions_LuStmState();
        case DBSTATE_RELEASING_GOD_PROXIES:
            return new ReleasingGodProxies_LuStmState();
        case DBSTATE_DELETING_DATA_ITEMS:
            return new DeletingDataItems_LuStmState();
        case DBSTATE_UNLOADING_LOGIC_REL:
            return new UnloadingLogicRel_LuStmState();
        case DBSTATE_FINALIZING_UNLOAD:
            return new FinalizingUnload_LuStmState();
        default:
            return nullptr;
    }
}

int32_t MoveToState(LoadUnitStreamingContext& ctx, DatabaseSchedulingStateId_e_ id, bool* done,
                    LoadUnitStreamingStateBase** next)
{
    const DatabaseCommandBase* head = DatabaseManager::GetInstance()->GetHeadCommand();
    if (head != nullptr)
    {
        head->NotifyGameLogic(id);
    }
    *next = CreateLuStmState(id);
    *done = true;
    return *next != nullptr ? (*next)->Init(ctx) : kResultFailure;
}

uint32_t SkipToConstructedTable(LoadUnitStreamingContext& ctx)
{
    for (; ctx.muiItemType < lip::kLoadUnitTableCount; ++ctx.muiItemType)
    {
        const uint32_t count = static_cast<uint32_t>(ctx.mpGeneral->GetItemCount(ctx.muiItemType));
        if (count != 0 && HasItemFactory(ctx.muiItemType))
        {
            return count;
        }
    }
    return 0;
}

LoadUnitStreamer::LoadUnitStreamer() : mpState(nullptr), mpContext(nullptr) {}

LoadUnitStreamer::~LoadUnitStreamer()
{
    delete mpState;
    delete mpContext;
}

void LoadUnitStreamer::NewContext(MemorySlot& slot, const DatabaseSchedulingParams_& sched, bool cancellable)
{
    delete mpState;
    mpState = nullptr;
    delete mpContext;
    mpContext = new LoadUnitStreamingContext(slot, sched, cancellable);
}

void LoadUnitStreamer::StartLoadingFromDisc(MemorySlot& slot, const LoadUnitParams_& params,
                                            const DatabaseSchedulingParams_& sched)
{
    NewContext(slot, sched, true);
    mpContext->mbLoadRun = true;
    char game[9];
    char loadUnit[9];
    std::snprintf(game, sizeof(game), "%s", params.mszGameName);
    std::snprintf(loadUnit, sizeof(loadUnit), "%s", params.mszLoadUnitName);
    services::GetLoadUnitPaths(game, loadUnit, mpContext->mszGeneralPath, mpContext->mszLanguagePath,
                               mpContext->mszSoundBankPath, mpContext->mszLangSoundBankPath,
                               mpContext->mszLogicCodePath, mpContext->mszFolder, false);
    services::GetLoadUnitPaths(game, loadUnit, nullptr, mpContext->mszLanguageRelPath, nullptr, nullptr,
                               nullptr, nullptr, true);
    mpState = new PreparingLoad_LuStmState();
}

void LoadUnitStreamer::StartLoadingFromMemory(MemorySlot& slot, const void* general,
                                              unsigned long generalSize, const void* language,
                                              unsigned long languageSize)
{
    const DatabaseSchedulingParams_ sched = {1000.0f, kDatabaseSchedConstructAllAtOnce};
    NewContext(slot, sched, false);
    mpContext->mbLoadRun = true;
    mpState = new PreparingRelocation_LuStmState();
    if (language == nullptr)
    {
        languageSize = 0;
    }
    // Images that do not fit would be copied past the slot: the run fails at its first slice instead.
    if (general == nullptr || generalSize > slot.GetSize() || languageSize > slot.GetSize() - generalSize ||
        slot.PrepareLoading() < 0)
    {
        mpContext->mbStartFailed = true;
        return;
    }
    mpContext->mbSlotPrepared = true;
    std::memcpy(slot.GetBase(), general, generalSize);
    if (languageSize != 0)
    {
        std::memcpy(slot.GetBase() + generalSize, language, languageSize);
    }
    mpContext->mpGeneral = slot.GetLoadUnit();
    mpContext->muiGeneralSize = static_cast<uint32_t>(generalSize);
    mpContext->mpLanguage =
        languageSize != 0 ? reinterpret_cast<lip::LoadUnit*>(slot.GetBase() + generalSize) : nullptr;
    mpContext->muiLanguageSize = static_cast<uint32_t>(languageSize);
    mpContext->muiLogicCodeSize = 0;
    if (generalSize >= sizeof(lip::LoadUnitHeader))
    {
        mpContext->SetNameFromHeader();
    }
}

void LoadUnitStreamer::StartUnloading(MemorySlot& slot, const DatabaseSchedulingParams_& sched)
{
    NewContext(slot, sched, false);
    mpState = new PreparingUnload_LuStmState();
}

int32_t LoadUnitStreamer::Update(bool* done, MemorySlot** slot, float* progress)
{
    if (mpContext == nullptr)
    {
        *done = true;
        return kResultFailure;
    }
    LoadUnitStreamingContext& ctx = *mpContext;
    if (slot != nullptr)
    {
        *slot = ctx.mpSlot;
    }
    ctx.mTimer.Reset();
    if (ctx.mbStartFailed)
    {
        delete mpState;
        mpState = nullptr;
        *done = true;
        return kResultFailure;
    }
    if (mpState == nullptr)
    {
        *done = true;
        return kResultOk;
    }
    while (true)
    {
        bool stateDone = false;
        LoadUnitStreamingStateBase* next = nullptr;
        const int32_t result = mpState->Update(ctx, &stateDone, &next);
        if (result < 0)
        {
            // The run is over: the slot of a load that had started is given back empty.
            delete next;
            delete mpState;
            mpState = nullptr;
            if (ctx.mbLoadRun)
            {
                ctx.AbandonLoad();
            }
            *done = true;
            return result;
        }
        const float p = mpState->mfFraction * mpState->GetProgressRatio() + ctx.mfFinishedWeight;
        if (progress != nullptr)
        {
            *progress = p;
        }
        ctx.mpSlot->SetProgress(p);
        const bool overBudget = ctx.BudgetExceeded();
        if (stateDone)
        {
            ctx.mfFinishedWeight += mpState->GetProgressRatio();
            delete mpState;
            mpState = next;
            if (mpState == nullptr)
            {
                *done = true;
                return kResultOk;
            }
            if (overBudget)
            {
                *done = false;
                return kResultOk;
            }
            continue;
        }
        if (overBudget)
        {
            *done = false;
            return kResultOk;
        }
        services::PumpAudioAndFiles();
    }
}

int32_t LoadUnitStreamer::Flush()
{
    bool done = false;
    while (!done)
    {
        services::PumpAudioAndFiles();
        const int32_t result = Update(&done, nullptr, nullptr);
        if (result < 0)
        {
            return result;
        }
    }
    return kResultOk;
}

bool LoadUnitStreamer::Cancel(bool force)
{
    if (mpContext == nullptr || (!mpContext->mbCancellable && !force))
    {
        return false;
    }
    if (mpContext->mbSlotPrepared)
    {
        mpContext->mFile.Close();
        if (mpContext->mpSlot->GetType() == MemorySlot::MEMSLOT_LOADING)
        {
            mpContext->mpSlot->UnloadRelocatableModule();
        }
        mpContext->mpSlot->Reset();
        mpContext->ReleaseCompressedRead();
    }
    delete mpState;
    mpState = nullptr;
    return true;
}
}  // namespace database
