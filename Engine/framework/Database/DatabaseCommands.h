// Commands of the database queue: each runs over several frames (one slice per ProcessCommandQueue) and
// reports to the database client, the game object whose logic listens to the database.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/DatabaseTypes.h"

namespace memory
{
class Heap;
}

namespace database
{
class MemorySlot;
class LoadUnitStreamer;

class DatabaseCommandBase
{
public:
    DatabaseCommandBase() : mpNext(nullptr) {}
    virtual ~DatabaseCommandBase() {}
    // One slice; done is set when the command is over. 0 or a negative failure.
    virtual int32_t Update(bool* done) = 0;
    // Only a load from disc can be cancelled.
    virtual bool Cancel(MemorySlot* slot, bool force)
    {
        (void)slot;
        (void)force;
        return false;
    }
    // Calls the client's event for this command's kind; id 0 is the completion.
    virtual int32_t NotifyGameLogic(IDatabaseEvents_* events, LogicInterface_t_* client,
                                    DatabaseSchedulingStateId_e_ id) const = 0;

    // Looks the client up and, when it listens, reports id through the virtual form.
    void NotifyGameLogic(DatabaseSchedulingStateId_e_ id) const;

    // The client's unique id, 0 for none.
    static void RegisterDatabaseClient(unsigned long uid) { msuiDbClientGameObjId = uid; }
    static unsigned long msuiDbClientGameObjId;

    DatabaseCommandBase* mpNext;
};

class PushChildSlotDbCmd : public DatabaseCommandBase
{
public:
    PushChildSlotDbCmd(MemorySlot* parent, const MemorySlotParams_& params, bool notify);
    int32_t Update(bool* done) override;
    int32_t NotifyGameLogic(IDatabaseEvents_* events, LogicInterface_t_* client,
                            DatabaseSchedulingStateId_e_ id) const override;
    using DatabaseCommandBase::NotifyGameLogic;
    MemorySlot* GetNewSlot() const { return mpNewSlot; }

private:
    MemorySlot* mpParent;
    MemorySlotParams_ mParams;
    bool mbNotify;
    int32_t miResult;
    MemorySlot* mpNewSlot;
};

class LoadFromDiscDbCmd : public DatabaseCommandBase
{
public:
    LoadFromDiscDbCmd(const LoadUnitParams_& params, const DatabaseSchedulingParams_& sched);
    ~LoadFromDiscDbCmd() override;
    // Binds the command to its slot and starts the streamer.
    void FinalConstruct(MemorySlot* slot);
    int32_t Update(bool* done) override;
    bool Cancel(MemorySlot* slot, bool force) override;
    int32_t NotifyGameLogic(IDatabaseEvents_* events, LogicInterface_t_* client,
                            DatabaseSchedulingStateId_e_ id) const override;
    using DatabaseCommandBase::NotifyGameLogic;
    MemorySlot* GetSlot() const { return mpSlot; }
    const LoadUnitParams_& GetParams() const { return mParams; }

protected:
    MemorySlot* mpSlot;
    LoadUnitParams_ mParams;
    DatabaseSchedulingParams_ mSched;
    int32_t miResult;
    LoadUnitStreamer* mpStreamer;
};

// Reports why parent refused a child slot of the asked sizes for load unit game\loadUnit: for the main
// and the logic-code memory it lacks, the "lusizes.tbl" entries that size them (listed: the five sizes
// as services::GetLoadUnitSizes gives them) and what the slot has left.
void ReportChildSlotRefused(const MemorySlot& parent, const char* game, const char* loadUnit,
                            const MemorySlotParams_& asked, const uint32_t listed[5]);

class PushChildSlotAndLoadFromDiscDbCmd : public LoadFromDiscDbCmd
{
public:
    PushChildSlotAndLoadFromDiscDbCmd(MemorySlot* parent, const MemorySlotParams_& slotParams,
                                      const LoadUnitParams_& params, const DatabaseSchedulingParams_& sched);
    int32_t Update(bool* done) override;
    bool Cancel(MemorySlot* slot, bool force) override;
    // Resolves the requested sizes: all that is left, the sizes "lusizes.tbl" lists, or rounded up to 32.
    bool ComputeMemSlotParams();

private:
    MemorySlot* mpParent;
    MemorySlotParams_ mSlotParams;
    uint32_t muiPhase;
    uint32_t muiListedSizes[5] = {0, 0, 0, 0, 0};  // as "lusizes.tbl" gives them, for the reports
};

class UnloadDbCmd : public DatabaseCommandBase
{
public:
    UnloadDbCmd(MemorySlot* slot, const DatabaseSchedulingParams_& sched);
    ~UnloadDbCmd() override;
    int32_t Update(bool* done) override;
    int32_t NotifyGameLogic(IDatabaseEvents_* events, LogicInterface_t_* client,
                            DatabaseSchedulingStateId_e_ id) const override;
    using DatabaseCommandBase::NotifyGameLogic;

protected:
    MemorySlot* mpSlot;
    DatabaseSchedulingParams_ mSched;
    int32_t miResult;
    LoadUnitStreamer* mpStreamer;
};

class UnloadAndPopChildSlotDbCmd : public UnloadDbCmd
{
public:
    UnloadAndPopChildSlotDbCmd(MemorySlot* parent, const DatabaseSchedulingParams_& sched);
    int32_t Update(bool* done) override;
    int32_t NotifyGameLogic(IDatabaseEvents_* events, LogicInterface_t_* client,
                            DatabaseSchedulingStateId_e_ id) const override;
    using DatabaseCommandBase::NotifyGameLogic;

private:
    MemorySlot* mpParent;
    bool mbStarted;
};

class UnloadAndPopSlotDbCmd : public UnloadDbCmd
{
public:
    UnloadAndPopSlotDbCmd(MemorySlot* slot, const DatabaseSchedulingParams_& sched);
    int32_t Update(bool* done) override;
};

class FreeVideoSlotDbCmd : public DatabaseCommandBase
{
public:
    FreeVideoSlotDbCmd(MemorySlot* slot, memory::Heap* heap);
    int32_t Update(bool* done) override;
    int32_t NotifyGameLogic(IDatabaseEvents_* events, LogicInterface_t_* client,
                            DatabaseSchedulingStateId_e_ id) const override;
    using DatabaseCommandBase::NotifyGameLogic;

private:
    MemorySlot* mpSlot;
    memory::Heap* mpHeap;
};
}  // namespace database
