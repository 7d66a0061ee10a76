/*
 * Runs the load or unload of a memory slot as a chain of states. A Start call makes a fresh
 * context and the first state; Update then runs that state, and the successors it hands over,
 * until the time budget is exceeded, a state fails or the chain ends. What must outlive a state,
 * such as paths, the file, image pointers, the table cursor and finished progress, is kept in the
 * context. States change through MoveToState, and the streamer owns the current one. File-wide
 * flags drive an optional check that charges heap blocks to the slot and reports those still held
 * after an unload.
 */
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
#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/MMBlockOwners.h"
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
    // The relocation base starts at the slot's own memory; later states point it at whichever
    // image or item they are working on, so none may rely on this value still being set.
    mRelocCtx.SetBaseAddress(slot.GetBase());
    mRelocCtx.SetSoundBankBase(slot.GetAudioSlot() != nullptr ? slot.GetAudioSlot()->muiBase : 0);
}

LoadUnitStreamingContext::~LoadUnitStreamingContext()
{
    mFile.Close();
    ReleaseCompressedRead();
}

// The pointers are nulled because the destructor comes through here again after AbandonLoad or
// Cancel, and would otherwise free the same memory twice.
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
    // A slot this run did not prepare is left alone, and so is one that is no longer in the
    // loading state.
    if (mbSlotPrepared && mpSlot->GetType() == MemorySlot::MEMSLOT_LOADING)
    {
        mpSlot->UnloadRelocatableModule();
        mpSlot->Reset();
    }
}

void LoadUnitStreamingContext::SetNameFromHeader()
{
    const lip::LoadUnitHeader& header = mpSlot->GetLoadUnit()->GetHeader();
    // The precision limits the read to the size of the name field, which need not end in a
    // terminator.
    std::snprintf(mszFolder, sizeof(mszFolder), "%.*s", int(sizeof(header.mName)), header.mName);
}

// The table is generated from the same state list as the switch in CreateLuStmState, so an entry
// added to that list reaches both. An id outside the list gives null.
const LuStmStateInfo* FindLuStmStateInfo(DatabaseSchedulingStateId_e_ id)
{
    static const LuStmStateInfo kStates[] = {
#define DATABASE_LU_STM_INFO(enumerator, id, cls, weight, kind) {enumerator, #cls, weight},
        DATABASE_LU_STM_STATES(DATABASE_LU_STM_INFO)
#undef DATABASE_LU_STM_INFO
    };
    for (const LuStmStateInfo& state : kStates)
    {
        if (state.meId == id)
        {
            return &state;
        }
    }
    return nullptr;
}

LoadUnitStreamingStateBase::LoadUnitStreamingStateBase(DatabaseSchedulingStateId_e_ id)
    : mfFraction(0.0f), mpInfo(FindLuStmStateInfo(id))
{
    if (mpInfo == nullptr)
    {
        DTFATAL("LoadUnitStreamer: state %d is not in the state list", int(id));
    }
}

// The caller owns the new state. An id outside the list gives null, which MoveToState turns into a
// failure.
LoadUnitStreamingStateBase* CreateLuStmState(DatabaseSchedulingStateId_e_ id)
{
    switch (id)
    {
#define DATABASE_LU_STM_NEW_UPDATE(enumerator, cls) \
    case enumerator:                                \
        return new cls##_LuStmState();
#define DATABASE_LU_STM_NEW_INIT_UPDATE DATABASE_LU_STM_NEW_UPDATE
// The kind column is pasted onto the macro name, so a new kind needs a macro of its own here
// before the switch compiles.
#define DATABASE_LU_STM_NEW(enumerator, id, cls, weight, kind) DATABASE_LU_STM_NEW_##kind(enumerator, cls)
        DATABASE_LU_STM_STATES(DATABASE_LU_STM_NEW)
#undef DATABASE_LU_STM_NEW
#undef DATABASE_LU_STM_NEW_INIT_UPDATE
#undef DATABASE_LU_STM_NEW_UPDATE
        default:
            return nullptr;
    }
}

// Init of the new state runs at once, and its result becomes the result of the state being left.
// If Init fails, Update therefore ends the run and deletes both states.
int32_t MoveToState(LoadUnitStreamingContext& ctx, DatabaseSchedulingStateId_e_ id, bool* done,
                    LoadUnitStreamingStateBase** next)
{
    const DatabaseCommandBase* head = DatabaseManager::GetInstance()->GetHeadCommand();
    if (head != nullptr)
    {
        // Owner 0 keeps blocks that the client logic makes during the call off the load unit's
        // account.
        const memory::BlockOwnerScope logicsOwn(0);
        head->NotifyGameLogic(id);
    }
    *next = CreateLuStmState(id);
    *done = true;
    return *next != nullptr ? (*next)->Init(ctx) : kResultFailure;
}

// Stops on the table it finds without stepping past it, so a repeated call returns the same table
// until the caller raises muiItemType. With tables 0 to 2 empty and five entries in a
// constructible table 3, it returns 5 and leaves the type at 3. A result of 0 means no table is
// left.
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

void SpanTable(LoadUnitStreamingContext& ctx, UidDataTypeId_e_ type)
{
    const unsigned long count = ctx.mpGeneral->GetItemCount(type);
    // An empty table or one without a factory gives two null cursors, so loops that run until
    // mpEntry equals mpEntryEnd finish at once.
    ctx.mpEntry = count != 0 && HasItemFactory(type) ? ctx.mpGeneral->GetDataEntries(type) : nullptr;
    ctx.mpEntryEnd = ctx.mpEntry != nullptr ? ctx.mpEntry + count : nullptr;
    ctx.muiSubItem = 0;
}

namespace
{
bool gbHeldMemoryCheck = false;
uint32_t guiLeakingUnloads = 0;

// The slot's address is the key, so a load and the later unload share one account although each
// has its own context.
memory::BlockOwner OwnerOf(const MemorySlot& slot)
{
    return reinterpret_cast<memory::BlockOwner>(&slot);
}

// At the end of an unload: what the load unit's load and unload made and did not give back.
void ReportHeldAfterUnload(const LoadUnitStreamingContext& ctx)
{
    // Owner 0 here keeps the report's own allocations out of the figures it is about to read.
    const memory::BlockOwnerScope nobody(0);
    const memory::HeldMemory held = memory::HeldByBlockOwner(OwnerOf(*ctx.mpSlot));
    memory::ForgetBlockOwner(OwnerOf(*ctx.mpSlot));
    if (held.muiBlocks != 0)
    {
        ++guiLeakingUnloads;
        DTPrintf("Memory: the unload of load unit \"%s\" left %u blocks (%u bytes) of the engine's heaps that "
                 "its load and unload made still held\n",
                 ctx.mszFolder, held.muiBlocks, held.muiBytes);
    }
}
}  // namespace

// Any call restarts the count, even one that switches the check off, so read the count first.
void LoadUnitStreamer::SetHeldMemoryCheck(bool on)
{
    gbHeldMemoryCheck = on;
    guiLeakingUnloads = 0;
    memory::SetBlockOwnersRecorded(on);
}

uint32_t LoadUnitStreamer::GetLeakingUnloadCount()
{
    return guiLeakingUnloads;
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
    memory::ForgetBlockOwner(OwnerOf(slot));  // a load starts the slot's account afresh
    // Nine bytes hold eight characters and the terminator, so longer names are cut: "LEVEL_ALPHA"
    // becomes "LEVEL_AL".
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

// Nothing is returned, so a refused start is recorded in mbStartFailed and comes out of Update.
// The language size is compared with the room left after the general image, which avoids a sum
// that could wrap: in a slot of 100 bytes, a general image of 60 leaves 40, so a language image of
// 50 is refused.
void LoadUnitStreamer::StartLoadingFromMemory(MemorySlot& slot, const void* general,
                                              unsigned long generalSize, const void* language,
                                              unsigned long languageSize)
{
    const DatabaseSchedulingParams_ sched = {1000.0f, kDatabaseSchedConstructAllAtOnce};
    NewContext(slot, sched, false);
    mpContext->mbLoadRun = true;
    memory::ForgetBlockOwner(OwnerOf(slot));  // a load starts the slot's account afresh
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
    // From here a failure or a cancel has to give the slot back, which both decide by this flag.
    mpContext->mbSlotPrepared = true;
    std::memcpy(slot.GetBase(), general, generalSize);
    if (languageSize != 0)
    {
        // No padding is added between the images. PreparingRelocation refuses a general size that
        // is not a multiple of 4 when a language image follows: 4096 passes, 4098 does not.
        std::memcpy(slot.GetBase() + generalSize, language, languageSize);
    }
    mpContext->mpGeneral = slot.GetLoadUnit();
    mpContext->muiGeneralSize = static_cast<uint32_t>(generalSize);
    mpContext->mpLanguage =
        languageSize != 0 ? reinterpret_cast<lip::LoadUnit*>(slot.GetBase() + generalSize) : nullptr;
    mpContext->muiLanguageSize = static_cast<uint32_t>(languageSize);
    mpContext->muiLogicCodeSize = 0;
    // An image shorter than its header has no name to read; the folder stays empty and a refusal
    // is reported with "?" instead.
    if (generalSize >= sizeof(lip::LoadUnitHeader))
    {
        mpContext->SetNameFromHeader();
    }
}

// The slot's block account is not cleared here, unlike in the load starts, so that blocks left
// from the load are counted too. A failed unload does not go through AbandonLoad.
void LoadUnitStreamer::StartUnloading(MemorySlot& slot, const DatabaseSchedulingParams_& sched)
{
    NewContext(slot, sched, false);
    mpState = new PreparingUnload_LuStmState();
}

// Progress is left unwritten when the run fails or is already over. Calling again after a normal
// end reports done and kResultOk.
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
    const memory::BlockOwnerScope owner(gbHeldMemoryCheck ? OwnerOf(*ctx.mpSlot) : 0);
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
    // The budget is tested after a state has run, so even a very small budget moves the run
    // forward by one state update per call.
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
        // With 0.2 already finished, a state of ratio 0.1 that is half done gives 0.5 * 0.1 + 0.2
        // = 0.25.
        const float p = mpState->mfFraction * mpState->GetProgressRatio() + ctx.mfFinishedWeight;
        if (progress != nullptr)
        {
            *progress = p;
        }
        ctx.mpSlot->SetProgress(p);
        const bool overBudget = ctx.BudgetExceeded();
        if (stateDone)
        {
            // The full ratio is added whatever fraction the state last reported, so states that do
            // not set mfFraction still count.
            ctx.mfFinishedWeight += mpState->GetProgressRatio();
            delete mpState;
            mpState = next;
            // A finished state without a successor marks the successful end of the chain.
            if (mpState == nullptr)
            {
                if (gbHeldMemoryCheck && !ctx.mbLoadRun)
                {
                    ReportHeldAfterUnload(ctx);
                }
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
        // An unfinished state with time left is run again after the pump below, so pending file
        // work can advance between tries.
        if (overBudget)
        {
            *done = false;
            return kResultOk;
        }
        const memory::BlockOwnerScope systemsOwn(0);  // the sound and file systems' buffers are theirs
        services::PumpAudioAndFiles();
    }
}

// With no run started, Update fails and so does this call.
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
    // Before the slot is prepared there is nothing in it to give back; an open file is then closed
    // when the context is deleted.
    if (mpContext->mbSlotPrepared)
    {
        mpContext->mFile.Close();
        if (mpContext->mpSlot->GetType() == MemorySlot::MEMSLOT_LOADING)
        {
            mpContext->mpSlot->UnloadRelocatableModule();
        }
        // Reset is done whatever the slot's type, while the module is unloaded just for a slot
        // still loading, and before the reset.
        mpContext->mpSlot->Reset();
        mpContext->ReleaseCompressedRead();
    }
    delete mpState;
    mpState = nullptr;
    return true;
}
}  // namespace database
