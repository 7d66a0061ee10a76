// Internal to the load-unit streamer: the context of one run and the states of the load and unload runs.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Engine/Libraries/H/Kernel/HKModuleLoader_BC.h"
#include "Engine/framework/Database/DatabaseServices.h"
#include "Engine/framework/Database/DatabaseTypes.h"
#include "Engine/framework/Database/MemorySlotRelocationContext.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace HALibrary
{
class HARefCounter;
}

namespace database
{
// Items the relocation state builds between two looks at the clock: enough that the look costs little
// beside them, few enough that a slice overruns its budget by a few microseconds at most.
constexpr uint32_t kItemsPerRun = 32;

class MemorySlot;
class UncompressStreamer;

const uint32_t kStreamPieceSize = 0x20000;
const unsigned kPathSize = 260;
const float kSynchronousBudget = 1000.0f;

class LoadUnitStreamingContext
{
public:
    LoadUnitStreamingContext(MemorySlot& slot, const DatabaseSchedulingParams_& sched, bool cancellable);
    ~LoadUnitStreamingContext();

    // Drops the decompressor and the read buffer of a compressed read.
    void ReleaseCompressedRead();
    // Failure path of a load that is still cancellable: file closed, slot reset, buffers freed.
    void AbandonLoad();
    // Runs that start from memory or unload name the load unit by its header instead of a folder.
    void SetNameFromHeader();
    // A budget of 1000 s or more is the synchronous form (start-up, reset, built-in load units): it is never
    // used up, so the clock is not read for it.
    bool BudgetExceeded()
    {
        return mSched.mfBudget < kSynchronousBudget && mTimer.GetElapsed() > mSched.mfBudget;
    }

    bool mbCompressed;
    bool mbTriedCompressed;
    UncompressStreamer* mpUncompress;
    uint8_t* mpReadBuffer;
    uint32_t muiCompressedRead;
    uint32_t muiDecompressed;
    uint32_t muiCompressedSize;
    uint32_t muiReadInFlight;
    uint32_t muiHanded;
    MemorySlot* mpSlot;
    bool mbCancellable;
    char mszGeneralPath[kPathSize];
    char mszLanguagePath[kPathSize];
    char mszSoundBankPath[kPathSize];
    char mszLangSoundBankPath[kPathSize];
    char mszLogicCodePath[kPathSize];
    char mszFolder[kPathSize];
    char mszLanguageRelPath[kPathSize];
    uint32_t muiGeneralSize;
    uint32_t muiLanguageSize;
    uint32_t muiLogicCodeSize;
    MemorySlotRelocationContext mRelocCtx;
    lip::LoadUnit* mpGeneral;
    lip::LoadUnit* mpLanguage;   // null when no language image was read
    lip::LoadUnit* mpLogicCode;  // null when the logic-code image is empty
    // The check of each image; a plain general image's is made while it is read (its items are then in
    // the cache).
    ItemExtentCheck mImageCheck;
    uint8_t mRelHeader[HKModuleLoader_BC::kHeaderSize];
    uint32_t muiRelFileSize;
    services::SliceTimer mTimer;
    DatabaseSchedulingParams_ mSched;
    float mfFinishedWeight;
    bool mbTimeSliced;
    HKFile_BC mFile;
    uint32_t muiItemType;
    lip::LoadUnitDataEntry* mpEntry;
    lip::LoadUnitDataEntry* mpEntryEnd;
    uint32_t muiSubItem;
    bool mbGameObjectsReleased;
    bool mbLogicLibsDestroyed;
    bool mbSlotPrepared;
    HALibrary::HARefCounter* mpSoundRefCounter;
    // Restarts of a load whose general image was empty.
    uint32_t muiEmptyRestarts;
    // A load that could not start (images larger than the slot): the first slice fails.
    bool mbStartFailed;
    // The last open was refused because the file does not exist (reported by the open itself).
    bool mbOpenNotFound;
    // A load run (from disc or memory), whose failure gives the slot back empty.
    bool mbLoadRun;
};

// What the state list says of one state.
struct LuStmStateInfo
{
    DatabaseSchedulingStateId_e_ meId;
    const char* mszName;  // the class name without "_LuStmState"
    float mfWeight;       // share of the run's progress
};
// The list's entry of an id; null for an id without a state.
const LuStmStateInfo* FindLuStmStateInfo(DatabaseSchedulingStateId_e_ id);

class LoadUnitStreamingStateBase
{
public:
    // id must have an entry in the state list.
    explicit LoadUnitStreamingStateBase(DatabaseSchedulingStateId_e_ id);
    virtual ~LoadUnitStreamingStateBase() {}
    virtual int32_t Init(LoadUnitStreamingContext& ctx)
    {
        (void)ctx;
        return 0;
    }
    virtual int32_t Update(LoadUnitStreamingContext& ctx, bool* done, LoadUnitStreamingStateBase** next) = 0;
    // Name, weight and id as the state list gives them.
    virtual const char* GetDebugName() const { return mpInfo->mszName; }
    virtual float GetProgressRatio() const { return mpInfo->mfWeight; }
    virtual float GetStateId() const { return static_cast<float>(mpInfo->meId); }

    float mfFraction;

protected:
    DatabaseSchedulingStateId_e_ GetId() const { return mpInfo->meId; }

private:
    const LuStmStateInfo* mpInfo;
};

// Creates the state with that id; null for an id without a state.
LoadUnitStreamingStateBase* CreateLuStmState(DatabaseSchedulingStateId_e_ id);
// Moves to state id: notifies the client, creates the state, sets done, returns the new state's Init.
int32_t MoveToState(LoadUnitStreamingContext& ctx, DatabaseSchedulingStateId_e_ id, bool* done,
                    LoadUnitStreamingStateBase** next);
// Moves ctx.muiItemType on, from the current type, to the next type whose table holds items this build
// constructs, and returns that table's item count; 0 once no such type is left.
uint32_t SkipToConstructedTable(LoadUnitStreamingContext& ctx);
// Points the entry cursor at the first entry of the general image's table of type and its end behind the
// last, both null when the table is empty or its items are not constructed (they are raw bytes then);
// the sub-item cursor starts at 0. A state spans the table of the state it moves to.
void SpanTable(LoadUnitStreamingContext& ctx, UidDataTypeId_e_ type);
// Calls fn on every constructed item of the general image's table of type (none when the type has no
// factory: its items are raw bytes).
template <class T, class Fn>
void ForEachConstructedItem(const lip::LoadUnit& lu, UidDataTypeId_e_ type, Fn fn)
{
    const unsigned long count = lu.GetItemCount(type);
    if (count == 0 || lip::LipObjectFactory::GetInstance().GetItemFactory(type) == nullptr)
    {
        return;
    }
    const lip::LoadUnitDataEntry* entries = lu.GetDataEntries(type);
    for (unsigned long i = 0; i < count; ++i)
    {
        if (lip::IsConstructibleEntry(entries[i]))
        {
            fn(*static_cast<T*>(entries[i].GetItem()));
        }
    }
}
// Ends the run (done, no next) with result.
inline int32_t EndRun(bool* done, LoadUnitStreamingStateBase** next, int32_t result)
{
    *done = true;
    *next = nullptr;
    return result;
}

// The classes of the state list, as its kind column asks.
#define DATABASE_LU_STM_CLASS_UPDATE(enumerator, cls, extra)           \
    class cls##_LuStmState final : public LoadUnitStreamingStateBase   \
    {                                                                  \
    public:                                                            \
        cls##_LuStmState() : LoadUnitStreamingStateBase(enumerator) {} \
        int32_t Update(LoadUnitStreamingContext& ctx, bool* done,      \
                       LoadUnitStreamingStateBase** next) override;    \
        extra                                                          \
    };
#define DATABASE_LU_STM_CLASS_INIT_UPDATE(enumerator, cls, extra) \
    DATABASE_LU_STM_CLASS_UPDATE(enumerator, cls, int32_t Init(LoadUnitStreamingContext& ctx) override;)
#define DATABASE_LU_STM_CLASS(enumerator, id, cls, weight, kind) \
    DATABASE_LU_STM_CLASS_##kind(enumerator, cls, )
DATABASE_LU_STM_STATES(DATABASE_LU_STM_CLASS)
#undef DATABASE_LU_STM_CLASS
#undef DATABASE_LU_STM_CLASS_INIT_UPDATE
#undef DATABASE_LU_STM_CLASS_UPDATE

}  // namespace database
