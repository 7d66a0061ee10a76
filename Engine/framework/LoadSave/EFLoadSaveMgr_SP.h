// The save-data manager's platform layer: the queued actions carried out against the internal memory
// (files in the title's home directory and the save banner "banner.bin") and a remote's own memory (a
// block {CRC-32, length, data} of at most 3,879 data bytes).
//
// Internal-memory results that mean a damaged (-4), unreachable (-2, -3) or failing (-64) memory show the
// console's error screen 5, 6 or 7; the manager then does no more work and waits until POWER or RESET
// ends the program. Other failures fail the queue (error callback). Remote failures never fail the queue:
// they reach the action's result word and its own callback. Main thread only; the platform's completions
// only store a result for the next update.
#pragma once

#include <cstdint>

#include "Engine/framework/LoadSave/EFLoadSaveMgr_BC.h"

struct NANDCommandBlock;

class EFLoadSaveMgr_SP : public EFLoadSaveMgr_BC
{
public:
    static constexpr uint32_t kWriteBlockSize = 16384;
    static constexpr uint32_t kBannerImageSize = 24576;
    static constexpr uint32_t kIconImageSize = 4608;
    static constexpr uint32_t kBannerHeadSize = 24736;  // banner record up to the first icon
    static constexpr uint32_t kBannerRecordSize = 61600;
    static constexpr uint32_t kRemoteDataMax = 3879;        // largest block written to a remote
    static constexpr uint32_t kRemoteStoredMax = 3888;      // largest stored length a load accepts
    static constexpr uint32_t kLargestTransfer = 1u << 24;  // a save or read above 16 MiB is refused
    static constexpr int32_t kNoNandError = 9;

    EFLoadSaveMgr_SP();
    ~EFLoadSaveMgr_SP() override;

    uint32_t SpecificUpdate() override;
    uint32_t SpecificInitialize() override { return 1; }
    // Gives back the buffers of an action that the shut-down cut short.
    uint32_t SpecificTerminate() override;
    // Directory, delete-all and save-game actions do not exist on this console: they fail with error 0.
    uint32_t CreateDirectory(LSM_CREATE_DIRECTORY*) override { return Missing(); }
    uint32_t ChangeDirectory(LSM_CHANGE_DIRECTORY*) override { return Missing(); }
    uint32_t DeleteDirectory(LSM_DELETE_DIRECTORY*) override { return Missing(); }
    uint32_t Write(LSM_WRITE*) override;
    uint32_t Read(LSM_READ*) override;
    uint32_t ReadSaveGame(LSM_READ_SAVE_GAME*) override { return Missing(); }
    uint32_t WriteSaveGame(LSM_WRITE_SAVE_GAME*) override { return Missing(); }
    uint32_t DeleteFile(LSM_DELETE_FILE*) override;
    uint32_t DeleteAllFiles(LSM_EMPTY*) override { return Missing(); }
    uint32_t GetDirectory(LSM_GET_DIRECTORY*) override;
    uint32_t IsMyFileFit(LSM_IS_MY_FILE_FIT*) override;
    uint32_t GetLastCommand() override { return muiLastCommand & kLSMCodeMask; }

    // Banner operations (outside the queue).
    uint32_t InitBanner(const sWiiBannerInfo* info);
    void InitializeBannerInformation(const char* title, const char* subtitle, unsigned long flags);
    void SetBannerTexture(const char* image);
    void SetIconTexture(unsigned long icon, const char* image, _EFWiiIconAnimationSpeed_e speed);
    void LoadBannerFromDisc(const char* file);
    void LoadIconFromDisc(unsigned long icon, const char* file, _EFWiiIconAnimationSpeed_e speed);
    // Writes "banner.bin" when it differs from the banner record; synchronous.
    uint32_t WriteBannerFile();

    static void Callback(long result, NANDCommandBlock* block);
    static void WRSLCallback(long channel, long result);

    void SetForcedResult(int32_t result) { miForcedResult = result; }
    int32_t GetForcedResult() const { return miForcedResult; }
    int32_t GetNandErrorState() const { return miNandErrorState; }
    uint32_t GetCurrentSlot() const { return muiCurrentSlot; }
    const uint8_t* GetBannerRecord() const { return maBanner; }
    uint32_t GetIconCount() const { return muiIconCount; }
    // True once an error screen has been shown and ended by POWER or RESET: no more work is done.
    bool IsStopped() const { return mbStopped; }

    // Who shows the error screen of a number (5, 6, 7); by default the text is reported. Tests and the
    // error screens hook in here. The wait for POWER or RESET follows it.
    typedef void (*ErrorScreenFunc)(int32_t screen);
    static ErrorScreenFunc SetErrorScreenFunc(ErrorScreenFunc func);
    // Tests: forget the stop and the error state (as a new start of the program would).
    void ResetPlatformState();

protected:
    uint32_t Handle(uint32_t code, uint32_t* action);
    uint32_t OpenStep(uint32_t* action);
    uint32_t CloseStep(uint32_t* action);
    uint32_t WriteOpenStep(uint32_t* action);
    uint32_t ReadOpenStep(uint32_t* action);
    uint32_t DeleteStep(uint32_t* action);
    uint32_t LoadRemote(LSM_WII_REMOTE_LOAD* record);
    uint32_t SaveRemote(LSM_WII_REMOTE_SAVE* record);
    void RemoteTimeStamp(LSM_WII_REMOTE_GET_TIMESTAMP* record);
    void RemoteTitle(LSM_WII_REMOTE_GET_TITLE* record);
    // Applies the forced result and the error-state rules to a NAND result.
    int32_t NandResult(int32_t result);
    uint32_t Missing()
    {
        Fail(0);
        return 0;
    }
    // The start result of an asynchronous NAND call: false (the action failed) when it did not start.
    bool Started(int32_t result);
    // Fails on a negative result; true when it failed.
    bool FailOnNegative(int32_t result);
    // Places sub-actions in front of the running one (given in the order they run). False: no room.
    bool PushInFront(const uint32_t* const* actions, uint32_t count);
    void ShowErrorScreenAndWait();
    void ReleaseWriteBuffers();
    // Banner helpers.
    uint32_t BannerSize() const { return kBannerHeadSize + kIconImageSize * muiIconCount; }
    bool ReadDiscFile(const char* file, uint8_t** data, uint32_t* size);

    int32_t miOpenMode;
    uint32_t muiCurrentSlot;
    uint32_t muiWriteBlockSize;
    uint8_t mbFileOpen;
    alignas(4) uint8_t maFile[32];  // the NAND library's open-file record
    uint8_t* mpWriteBuffer;
    uint8_t* mpStagingBuffer;
    uint32_t muiStagingSize;
    uint32_t muiRequestedSize;
    uint32_t muiPending;
    uint32_t muiLastCommand;
    alignas(4) uint8_t maBanner[kBannerRecordSize];
    uint32_t muiIconCount;
    alignas(4) uint8_t maRemoteBlock[8 + kRemoteDataMax];
    int32_t miNandErrorState;
    int32_t miForcedResult;
    alignas(4) uint8_t maCommandBlock[64];
    bool mbStopped;

    // Shared with the completion functions.
    static int32_t ms_iLastResult;
    static bool ms_bAsyncBusy;
    static bool ms_bRemoteLock;
    static int32_t ms_iLastRemoteResult;
    static uint32_t ms_uiFreeBytes;
    static uint32_t ms_uiFreeInodes;
    static uint32_t ms_uiCheckAnswer;
    static ErrorScreenFunc ms_pfnErrorScreen;
};
