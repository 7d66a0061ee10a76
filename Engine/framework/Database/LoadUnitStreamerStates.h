// Internal to the load-unit streamer: the context of one run and the states of the load and unload runs.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/DatabaseServices.h"
#include "Engine/framework/Database/DatabaseTypes.h"
#include "Engine/framework/Database/MemorySlotRelocationContext.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"

namespace HALibrary
{
class HARefCounter;
}

namespace database
{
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
    uint8_t mRelHeader[96];
    uint32_t muiRelFileSize;
    services::SliceTimer mTimer;
    DatabaseSchedulingParams_ mSched;
    float mfFinishedWeight;
    bool mbTimeSliced;
    services::StreamFile mFile;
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

class LoadUnitStreamingStateBase
{
public:
    LoadUnitStreamingStateBase() : mfFraction(0.0f) {}
    virtual ~LoadUnitStreamingStateBase() {}
    virtual int32_t Init(LoadUnitStreamingContext& ctx)
    {
        (void)ctx;
        return 0;
    }
    virtual int32_t Update(LoadUnitStreamingContext& ctx, bool* done, LoadUnitStreamingStateBase** next) = 0;
    virtual const char* GetDebugName() const = 0;
    virtual float GetProgressRatio() const = 0;
    virtual float GetStateId() const = 0;

    float mfFraction;
};

// Creates the state with that id; null for an id without a state.
LoadUnitStreamingStateBase* CreateLuStmState(DatabaseSchedulingStateId_e_ id);
// Moves to state id: notifies the client, creates the state, sets done, returns the new state's Init.
int32_t MoveToState(LoadUnitStreamingContext& ctx, DatabaseSchedulingStateId_e_ id, bool* done,
                    LoadUnitStreamingStateBase** next);
// Moves ctx.muiItemType on, from the current type, to the next type whose table holds items this build
// constructs, and returns that table's item count; 0 once no such type is left.
uint32_t SkipToConstructedTable(LoadUnitStreamingContext& ctx);
// Ends the run (done, no next) with result.
inline int32_t EndRun(bool* done, LoadUnitStreamingStateBase** next, int32_t result)
{
    *done = true;
    *next = nullptr;
    return result;
}

#define DATABASE_LU_STM_STATE(Name, Id, Weight, Extra)                       \
    class Name##_LuStmState : public LoadUnitStreamingStateBase              \
    {                                                                        \
    public:                                                                  \
        int32_t Update(LoadUnitStreamingContext& ctx, bool* done,            \
                       LoadUnitStreamingStateBase** next) override;          \
        const char* GetDebugName() const override { return #Name; }          \
        float GetProgressRatio() const override { return Weight; }           \
        float GetStateId() const override { return static_cast<float>(Id); } \
        Extra                                                                \
    };

DATABASE_LU_STM_STATE(PreparingLoad, 1, 0.0f, )
DATABASE_LU_STM_STATE(OpeningGenLu, 2, 0.0f, )
DATABASE_LU_STM_STATE(ReadingGenLu, 3, 0.75f, )
DATABASE_LU_STM_STATE(OpeningLangLu, 4, 0.0f, )
DATABASE_LU_STM_STATE(ReadingLangLu, 5, 0.05f, )
DATABASE_LU_STM_STATE(OpeningLogicCodeLu, 8, 0.0f, )
DATABASE_LU_STM_STATE(ReadingLogicCodeLu, 9, 0.0f, )
DATABASE_LU_STM_STATE(OpeningGenSoundBank, 10, 0.0f, )
DATABASE_LU_STM_STATE(ReadingGenSoundBank, 11, 0.05f, )
DATABASE_LU_STM_STATE(OpeningLangSoundBank, 12, 0.0f, )
DATABASE_LU_STM_STATE(ReadingLangSoundBank, 13, 0.05f, )
DATABASE_LU_STM_STATE(OpeningLogicRel, 15, 0.0f, int32_t Init(LoadUnitStreamingContext& ctx) override;)
DATABASE_LU_STM_STATE(ReadingLogicRel, 16, 0.0f, )
DATABASE_LU_STM_STATE(LoadingLogicRel, 17, 0.0f, )
DATABASE_LU_STM_STATE(PreparingRelocation, 19, 0.0f, )
DATABASE_LU_STM_STATE(RelocatingLangTables, 20, 0.0f, )
DATABASE_LU_STM_STATE(RelocatingLogicCodeTables, 22, 0.0f, )
DATABASE_LU_STM_STATE(RelocatingGenTables, 23, 0.0f, )
DATABASE_LU_STM_STATE(RelocatingDataItems, 24, 0.02f, )
DATABASE_LU_STM_STATE(CreatingEnvironmentSurfaces, 25, 0.0f, )
DATABASE_LU_STM_STATE(CreatingModelResourceSurfaces, 26, 0.0f, )
DATABASE_LU_STM_STATE(CreatingDynamicGeometrySurfaces, 27, 0.0f, )
DATABASE_LU_STM_STATE(BindingAnimationExtensions, 28, 0.0f, )
DATABASE_LU_STM_STATE(BindingGodProxies, 29, 0.0f, )
DATABASE_LU_STM_STATE(RelocatingLogicCodeAssemblyItem, 30, 0.02f, )
DATABASE_LU_STM_STATE(RegisteringLogicLibraries, 31, 0.02f, )
DATABASE_LU_STM_STATE(ConstructingLogicLibraries, 32, 0.02f, )
DATABASE_LU_STM_STATE(ConstructingGameObjectInstances, 33, 0.02f, )
DATABASE_LU_STM_STATE(FinalizingLoad, 34, 0.0f, )
DATABASE_LU_STM_STATE(PreparingUnload, 35, 0.0f, )
DATABASE_LU_STM_STATE(KillingGameObjects, 36, 0.1f, )
DATABASE_LU_STM_STATE(WaitingForAudioTermination, 37, 0.2f, )
DATABASE_LU_STM_STATE(DestroyingLogicLibraries, 38, 0.1f, )
DATABASE_LU_STM_STATE(UnloadingAudioMemSlot, 39, 0.1f, )
DATABASE_LU_STM_STATE(ReleasingAnimationExtensions, 40, 0.0f, )
DATABASE_LU_STM_STATE(ReleasingGodProxies, 41, 0.0f, )
DATABASE_LU_STM_STATE(DeletingDataItems, 43, 0.5f, )
DATABASE_LU_STM_STATE(UnloadingLogicRel, 45, 0.0f, )
DATABASE_LU_STM_STATE(FinalizingUnload, 47, 0.0f, )

#undef DATABASE_LU_STM_STATE
}  // namespace database
