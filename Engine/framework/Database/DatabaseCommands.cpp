/*
 * Carries out slot pushes, disc loads, unloads and pops in slices, and tells the database client
 * how they went. Update does the work and leaves its outcome in the command; NotifyGameLogic reads
 * that outcome, so a completion has to be reported after the last Update. Loads and unloads drive
 * a LoadUnitStreamer that the command owns, and the combined commands put a push before that work
 * or a pop after it. The client is kept as an id and looked up again for each report, so it may
 * disappear between slices, and a null entry in its event table drops that event.
 */
#include "Engine/framework/Database/DatabaseCommands.h"

#include <cctype>
#include <cstring>

#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/DatabaseServices.h"
#include "Engine/framework/Database/LoadUnitStreamer.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace database
{
// Shared by all commands, so registering another client redirects the reports of commands that
// already exist.
unsigned long DatabaseCommandBase::msuiDbClientGameObjId = 0;

namespace
{
const size_t kLoadUnitPathSize = 260;

// 0xFFFF stands for no slot: a failed load may have had its slot popped, and an unload may not
// have picked its slot yet.
uint16_t SlotLoadUnitIndex(const MemorySlot* slot)
{
    return slot != nullptr ? slot->GetLoadUnitIndex() : 0xFFFF;
}

void UpperCaseName(char* name, size_t size)
{
    // Cut first, so that a name filling the whole field still ends inside it.
    name[size - 1] = '\0';
    for (size_t i = 0; i < size && name[i] != '\0'; ++i)
    {
        // toupper is undefined for negative values other than EOF, which a plain char above 127
        // could become without the cast.
        name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    }
}

// The registered database client, when there is one and it exposes its event table.
LogicInterface_t_* EventClient(unsigned long uid)
{
    LogicInterface_t_* client = uid != 0 ? services::FindDatabaseClientInterface(uid) : nullptr;
    return client != nullptr && client->mpTable != nullptr ? client : nullptr;
}

// Needs a client that came from EventClient, which has already ruled out a null client and a null
// table.
IDatabaseEvents_* EventsOf(LogicInterface_t_* client)
{
    return static_cast<IDatabaseEvents_*>(client->mpTable);
}
}  // namespace

void DatabaseCommandBase::NotifyGameLogic(DatabaseSchedulingStateId_e_ id) const
{
    LogicInterface_t_* client = EventClient(msuiDbClientGameObjId);
    if (client != nullptr)
    {
        NotifyGameLogic(EventsOf(client), client, id);
    }
}

// --- push a child slot ---

PushChildSlotDbCmd::PushChildSlotDbCmd(MemorySlot* parent, const MemorySlotParams_& params, bool notify)
    : mpParent(parent), mParams(params), mbNotify(notify), miResult(kResultFailure), mpNewSlot(nullptr)
{
}

int32_t PushChildSlotDbCmd::Update(bool* done)
{
    // Over in one slice whatever the result. mpNewSlot is null until this has run, so GetNewSlot
    // must not be relied on before.
    miResult = mpParent != nullptr ? mpParent->PushChildSlot(&mParams, &mpNewSlot) : kResultFailure;
    *done = true;
    return miResult;
}

int32_t PushChildSlotDbCmd::NotifyGameLogic(IDatabaseEvents_* events, LogicInterface_t_* client,
                                            DatabaseSchedulingStateId_e_ id) const
{
    if (id == DBSTATE_COMPLETED)
    {
        // mbNotify silences the completion alone; the other states are reported whatever it holds,
        // and they name the parent because the new slot may not exist yet.
        if (mbNotify && events->LoadCompleted != nullptr)
        {
            events->LoadCompleted(client, miResult, mpNewSlot, 0xFFFF, nullptr);
        }
    }
    else if (events->StateChanged != nullptr)
    {
        events->StateChanged(client, miResult, id, mpParent, 0xFFFF, nullptr);
    }
    return kResultOk;
}

// --- load from disc ---

LoadFromDiscDbCmd::LoadFromDiscDbCmd(const LoadUnitParams_& params, const DatabaseSchedulingParams_& sched)
    : mpSlot(nullptr), mParams(params), mSched(sched), miResult(kResultFailure), mpStreamer(nullptr)
{
    // The names are changed in the command's own copy, so the caller may pass "fixt" for the game
    // FIXT and keep its structure as it was.
    UpperCaseName(mParams.mszGameName, sizeof(mParams.mszGameName));
    UpperCaseName(mParams.mszLoadUnitName, sizeof(mParams.mszLoadUnitName));
}

LoadFromDiscDbCmd::~LoadFromDiscDbCmd()
{
    delete mpStreamer;
}

void LoadFromDiscDbCmd::FinalConstruct(MemorySlot* slot)
{
    mpSlot = slot;
    // Drops the streamer of an earlier binding, so a second call starts afresh instead of leaking
    // the first one.
    delete mpStreamer;
    mpStreamer = new LoadUnitStreamer();
    // A null slot leaves the streamer idle, and the next Update then ends the command with a
    // failure.
    if (slot != nullptr)
    {
        mpStreamer->StartLoadingFromDisc(*slot, mParams, mSched);
    }
}

int32_t LoadFromDiscDbCmd::Update(bool* done)
{
    // Reached when FinalConstruct was not called or got a null slot, and also after the
    // push-and-load command has popped its failed slot and cleared both pointers.
    if (mpStreamer == nullptr || mpSlot == nullptr)
    {
        *done = true;
        miResult = kResultFailure;
        return miResult;
    }
    MemorySlot* slot = nullptr;
    float progress = 0.0f;
    miResult = mpStreamer->Update(done, &slot, &progress);
    // A failed slice sends no progress, as the client is not even looked up; the failure reaches
    // it through miResult in the completion.
    LogicInterface_t_* client = miResult >= 0 ? EventClient(msuiDbClientGameObjId) : nullptr;
    if (client != nullptr && EventsOf(client)->LoadProgress != nullptr)
    {
        EventsOf(client)->LoadProgress(client, mpSlot, SlotLoadUnitIndex(mpSlot), progress);
    }
    return miResult;
}

bool LoadFromDiscDbCmd::Cancel(MemorySlot* slot, bool force)
{
    // A request for another slot is turned down without an event. With force the slot is not
    // compared, so whatever load this command runs is cancelled.
    if (slot != mpSlot && !force)
    {
        return false;
    }
    const bool cancelled = mpStreamer != nullptr && mpStreamer->Cancel(force);
    LogicInterface_t_* client = EventClient(msuiDbClientGameObjId);
    if (client != nullptr && EventsOf(client)->CancelAnswered != nullptr)
    {
        // The second argument says whether the cancel was refused: 0 when the load stops, 1 when
        // it goes on. Both answers are sent.
        EventsOf(client)->CancelAnswered(client, cancelled ? 0 : 1, mpSlot, &mParams);
    }
    return cancelled;
}

int32_t LoadFromDiscDbCmd::NotifyGameLogic(IDatabaseEvents_* events, LogicInterface_t_* client,
                                           DatabaseSchedulingStateId_e_ id) const
{
    if (id == DBSTATE_COMPLETED)
    {
        if (events->LoadCompleted != nullptr)
        {
            // After a failed push or a popped slot mpSlot is null, and the client gets a null slot
            // with index 0xFFFF next to the failure code.
            events->LoadCompleted(client, miResult, mpSlot, SlotLoadUnitIndex(mpSlot), &mParams);
        }
    }
    else if (events->StateChanged != nullptr)
    {
        events->StateChanged(client, miResult, id, mpSlot, SlotLoadUnitIndex(mpSlot), &mParams);
    }
    return kResultOk;
}

void ReportChildSlotRefused(const MemorySlot& parent, const char* game, const char* loadUnit,
                            const MemorySlotParams_& asked, const uint32_t listed[5])
{
    // GetLoadUnitPaths is not told the size of these buffers, so each path with its terminator has
    // to fit in kLoadUnitPathSize bytes.
    char general[kLoadUnitPathSize];
    char language[kLoadUnitPathSize];
    char logicCode[kLoadUnitPathSize];
    services::GetLoadUnitPaths(game, loadUnit, general, language, nullptr, nullptr, logicCode, nullptr, true);
    const char* slot = parent.GetParent() == nullptr ? "the root slot" : "its parent slot";
    // Unsigned subtraction: it relies on the used bytes not exceeding the size, or the remainder
    // would wrap to a huge number and the tests below would stay silent.
    const unsigned long mainLeft = parent.GetSize() - parent.GetUsed();
    const unsigned long logicLeft = parent.GetLogicSize() - parent.GetLogicUsed();
    // kMemorySlotSizeAll is a marker and not a byte count, so it is kept out of the comparison. An
    // exact fit is no shortage: 4096 asked with 4096 left prints nothing.
    if (asked.muiMainSize != kMemorySlotSizeAll && asked.muiMainSize > mainLeft)
    {
        DTPrintf(
            "Database: load unit %s\\%s does not fit: it asks for %u bytes of main memory (\"lusizes.tbl\" "
            "lists \"%s\" with %u and \"%s\" with %u) and %s has %lu left%s\n",
            DTPrintable(game).c_str(), DTPrintable(loadUnit).c_str(), unsigned(asked.muiMainSize),
            DTPrintable(general).c_str(), unsigned(listed[0]), DTPrintable(language).c_str(),
            unsigned(listed[1]), slot, mainLeft,
            parent.GetParent() == nullptr ? " (ENGINE.INI's \"LoadMemorySize\" sets it)" : "");
    }
    // Tested independently of main memory, so a unit that lacks both gets two reports. Audio
    // memory is not compared, and a refusal over it prints nothing here.
    if (asked.muiLogicSize != kMemorySlotSizeAll && asked.muiLogicSize > logicLeft)
    {
        DTPrintf(
            "Database: load unit %s\\%s does not fit: it asks for %u bytes of logic-code memory "
            "(\"lusizes.tbl\" lists \"%s\" with %u) and %s has %lu left\n",
            DTPrintable(game).c_str(), DTPrintable(loadUnit).c_str(), unsigned(asked.muiLogicSize),
            DTPrintable(logicCode).c_str(), unsigned(listed[4]), slot, logicLeft);
    }
}

// --- push a child slot and load into it ---

PushChildSlotAndLoadFromDiscDbCmd::PushChildSlotAndLoadFromDiscDbCmd(MemorySlot* parent,
                                                                     const MemorySlotParams_& slotParams,
                                                                     const LoadUnitParams_& params,
                                                                     const DatabaseSchedulingParams_& sched)
    : LoadFromDiscDbCmd(params, sched), mpParent(parent), mSlotParams(slotParams), muiPhase(0)
{
}

bool PushChildSlotAndLoadFromDiscDbCmd::ComputeMemSlotParams()
{
    // Filled through the member, so that Update can still quote the listed sizes when the parent
    // refuses the slot.
    uint32_t* sizes = muiListedSizes;
    const bool listed = services::GetLoadUnitSizes(mParams.mszGameName, mParams.mszLoadUnitName, sizes);
    // Main memory holds the general and the language image together: entries of 1000 and 200 bytes
    // ask for 1200.
    const uint32_t main = sizes[0] + sizes[1];
    const uint32_t audio = sizes[2] + sizes[3];
    const uint32_t logic = sizes[4];
    uint32_t* fields[3] = {&mSlotParams.muiMainSize, &mSlotParams.muiAudioSize, &mSlotParams.muiLogicSize};
    const uint32_t listedSizes[3] = {main, audio, logic};
    for (int i = 0; i < 3; ++i)
    {
        // A listed sum is taken as it stands, while a size given by the caller is rounded, 100
        // becoming 128. The marker for all that is left passes through untouched.
        if (*fields[i] == kMemorySlotSizeFromTable)
        {
            *fields[i] = listedSizes[i];
        }
        else if (*fields[i] != kMemorySlotSizeAll)
        {
            *fields[i] = MemorySlot::RoundSlotSize(*fields[i]);
        }
    }
    // Comes after the loop because it overrides whatever the caller asked for logic memory, the
    // marker for all that is left included.
    if (MemorySlot::msbEnableLogicCodeDlls)
    {
        mSlotParams.muiLogicSize = logic;
    }
    return listed;
}

int32_t PushChildSlotAndLoadFromDiscDbCmd::Update(bool* done)
{
    // The push happens once, in the same slice as the first step of the load. The phase moves on
    // after a successful push, so the later slices go straight to the streamer.
    if (muiPhase == 0)
    {
        ComputeMemSlotParams();
        MemorySlot* child = nullptr;
        const int32_t pushed =
            mpParent != nullptr ? mpParent->PushChildSlot(&mSlotParams, &child) : kResultFailure;
        if (pushed < 0 && mpParent != nullptr)
        {
            ReportChildSlotRefused(*mpParent, mParams.mszGameName, mParams.mszLoadUnitName, mSlotParams,
                                   muiListedSizes);
        }
        if (pushed < 0)
        {
            *done = true;
            // Kept for the completion event, since the base Update that normally sets miResult is
            // not reached on this path.
            miResult = pushed;
            return pushed;
        }
        FinalConstruct(child);
        muiPhase = 1;
    }
    const int32_t result = LoadFromDiscDbCmd::Update(done);
    // PopChildSlot takes no slot and removes the parent's first child, so the slot must still be
    // that child. A slot that the failure did not leave empty stays in place.
    if (result < 0 && mpSlot != nullptr && mpSlot->GetType() == MemorySlot::MEMSLOT_EMPTY &&
        mpParent->GetFirstChild() == mpSlot)
    {
        // The failed load left its slot empty: the slot this command pushed is popped again.
        delete mpStreamer;
        // The streamer was started on the slot, so it goes before the slot is popped.
        mpStreamer = nullptr;
        mpParent->PopChildSlot();
        // Cleared so that the completion does not hand the client a slot that has been popped.
        mpSlot = nullptr;
    }
    return result;
}

// Refuses even a forced cancel, and without a CancelAnswered event, unlike the plain load it
// derives from.
bool PushChildSlotAndLoadFromDiscDbCmd::Cancel(MemorySlot* slot, bool force)
{
    (void)slot;
    (void)force;
    return false;
}

// --- unload ---

UnloadDbCmd::UnloadDbCmd(MemorySlot* slot, const DatabaseSchedulingParams_& sched)
    : mpSlot(slot), mSched(sched), miResult(kResultFailure), mpStreamer(new LoadUnitStreamer())
{
    // Unloading starts at construction, not at the first Update. A derived command may pass null
    // here and start the streamer itself later.
    if (slot != nullptr)
    {
        mpStreamer->StartUnloading(*slot, sched);
    }
}

UnloadDbCmd::~UnloadDbCmd()
{
    delete mpStreamer;
}

int32_t UnloadDbCmd::Update(bool* done)
{
    if (mpSlot == nullptr)
    {
        *done = true;
        miResult = kResultFailure;
        return miResult;
    }
    MemorySlot* slot = nullptr;
    float progress = 0.0f;
    miResult = mpStreamer->Update(done, &slot, &progress);
    LogicInterface_t_* client = miResult >= 0 ? EventClient(msuiDbClientGameObjId) : nullptr;
    if (client != nullptr && EventsOf(client)->UnloadProgress != nullptr)
    {
        EventsOf(client)->UnloadProgress(client, mpSlot, progress);
    }
    return miResult;
}

int32_t UnloadDbCmd::NotifyGameLogic(IDatabaseEvents_* events, LogicInterface_t_* client,
                                     DatabaseSchedulingStateId_e_ id) const
{
    if (id == DBSTATE_COMPLETED)
    {
        if (events->UnloadCompleted != nullptr)
        {
            events->UnloadCompleted(client, miResult, mpSlot);
        }
    }
    else if (events->StateChanged != nullptr)
    {
        events->StateChanged(client, miResult, id, mpSlot, SlotLoadUnitIndex(mpSlot), nullptr);
    }
    return kResultOk;
}

namespace
{
// Once the id is 0, the one-argument NotifyGameLogic finds no client until a new one is
// registered; this holds for the completion of the very command that emptied the root too.
void RemoveClientWhenRootEmpty()
{
    MemorySlot* root = DatabaseManager::GetInstance()->GetRootSlot();
    if (root != nullptr && root->GetType() == MemorySlot::MEMSLOT_EMPTY)
    {
        DatabaseCommandBase::RegisterDatabaseClient(0);
    }
}
}  // namespace

// The base gets a null slot so that nothing is unloaded while the command still waits for its
// first Update.
UnloadAndPopChildSlotDbCmd::UnloadAndPopChildSlotDbCmd(MemorySlot* parent,
                                                       const DatabaseSchedulingParams_& sched)
    : UnloadDbCmd(nullptr, sched), mpParent(parent), mbStarted(false)
{
}

int32_t UnloadAndPopChildSlotDbCmd::Update(bool* done)
{
    if (!mbStarted)
    {
        // The first child when the command runs, so that queued unloads pop one child each.
        mbStarted = true;
        // A null parent or one without children leaves mpSlot null, and the base Update below then
        // ends the command with a failure.
        mpSlot = mpParent != nullptr ? mpParent->GetFirstChild() : nullptr;
        if (mpSlot != nullptr)
        {
            mpStreamer->StartUnloading(*mpSlot, mSched);
        }
    }
    const int32_t result = UnloadDbCmd::Update(done);
    if (result >= 0 && *done)
    {
        // mpParent cannot be null here: a successful result needs a slot, and the slot was taken
        // from this parent.
        mpParent->PopChildSlot();
        RemoveClientWhenRootEmpty();
    }
    return result;
}

int32_t UnloadAndPopChildSlotDbCmd::NotifyGameLogic(IDatabaseEvents_* events, LogicInterface_t_* client,
                                                    DatabaseSchedulingStateId_e_ id) const
{
    // The completion is passed over in silence. States reported before the first Update carry a
    // null slot and index 0xFFFF, as the child has not been chosen yet.
    if (id != DBSTATE_COMPLETED && events->StateChanged != nullptr)
    {
        events->StateChanged(client, kResultOk, id, mpSlot, SlotLoadUnitIndex(mpSlot), nullptr);
    }
    return kResultOk;
}

UnloadAndPopSlotDbCmd::UnloadAndPopSlotDbCmd(MemorySlot* slot, const DatabaseSchedulingParams_& sched)
    : UnloadDbCmd(slot, sched)
{
}

int32_t UnloadAndPopSlotDbCmd::Update(bool* done)
{
    const int32_t result = UnloadDbCmd::Update(done);
    if (result >= 0 && *done)
    {
        MemorySlot* parent = mpSlot->GetParent();
        // PopChildSlot would remove whichever child is first, so a slot further down the list is
        // unloaded but stays linked. The root has no parent and is just unloaded.
        if (parent != nullptr && parent->GetFirstChild() == mpSlot)
        {
            parent->PopChildSlot();
        }
        RemoveClientWhenRootEmpty();
    }
    return result;
}

// --- video slot ---

FreeVideoSlotDbCmd::FreeVideoSlotDbCmd(MemorySlot* slot, memory::Heap* heap) : mpSlot(slot), mpHeap(heap) {}

int32_t FreeVideoSlotDbCmd::Update(bool* done)
{
    // The heap is released even when there is no slot to mark as empty.
    if (mpSlot != nullptr)
    {
        mpSlot->SetType(MemorySlot::MEMSLOT_EMPTY);
    }
    services::ReleaseVideoHeap(mpHeap);
    *done = true;
    return kResultOk;
}

int32_t FreeVideoSlotDbCmd::NotifyGameLogic(IDatabaseEvents_* events, LogicInterface_t_* client,
                                            DatabaseSchedulingStateId_e_ id) const
{
    if (id == DBSTATE_COMPLETED)
    {
        if (events->UnloadCompleted != nullptr)
        {
            // Shares the event of the unloads; the result kResultVideoSlotFreed is what lets the
            // client tell the two apart.
            events->UnloadCompleted(client, kResultVideoSlotFreed, mpSlot);
        }
    }
    else if (events->StateChanged != nullptr)
    {
        events->StateChanged(client, kResultOk, id, mpSlot, 0xFFFF, nullptr);
    }
    return kResultOk;
}
}  // namespace database
