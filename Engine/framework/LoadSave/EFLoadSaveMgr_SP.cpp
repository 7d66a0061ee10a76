/*
 * Carries out queued save actions through the platform's NAND and remote-memory calls.
 * SpecificUpdate polls the platform, then has Handle run the head action; a handler returns 0 when
 * finished and 1 when it must be run again, and keeps its progress in a stage word inside the
 * queue. Write, Read and DeleteFile do no file work themselves but push smaller open, transfer,
 * close, banner or delete actions in front of themselves. Completions store a result and clear a
 * flag, ms_bAsyncBusy or ms_bRemoteLock, which lets the waiting stage go on.
 */
#include "Engine/framework/LoadSave/EFLoadSaveMgr_SP.h"

#include <unistd.h>

#include <cstring>

#include "Engine/Libraries/H/Input/HIInputMgr.h"
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Engine/Libraries/H/Kernel/WII/HKErrorWII.h"
#include "Libraries/Base/Collections/HashServer.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Libraries/Base/Stream/DTIniSetting.h"
#include "Platform/NAND/NAND.h"
#include "Platform/OS/OSReset.h"
#include "Platform/VI/VI.h"
#include "Platform/WPADMEM/WPADMEM.h"

// These platform records are laid over plain byte arrays by casts, so a size or layout that does
// not fit has to be caught at compile time.
static_assert(sizeof(NANDFileInfo) <= 32, "the open-file record fits the manager's room");
static_assert(sizeof(NANDCommandBlock) <= 64, "the command block fits the manager's room");
static_assert(sizeof(NANDBanner) == EFLoadSaveMgr_SP::kBannerRecordSize, "banner record");
static_assert(offsetof(NANDBanner, iconSpeed) == 8 && offsetof(NANDBanner, bannerTexture) == 160 &&
                  offsetof(NANDBanner, iconTexture) == EFLoadSaveMgr_SP::kBannerHeadSize,
              "banner layout: icon speeds at 8, banner image at 160, icons from 24,736");

// Result of the last NAND operation, set by Callback and read by the waiting stage of the step
// that started it. There is one such word, so one asynchronous NAND operation may run at a time.
int32_t EFLoadSaveMgr_SP::ms_iLastResult = 0;
bool EFLoadSaveMgr_SP::ms_bAsyncBusy = false;
bool EFLoadSaveMgr_SP::ms_bRemoteLock = false;
// 1 stands for no answer yet. The remote steps put it back after taking a result, so that none is
// taken twice.
int32_t EFLoadSaveMgr_SP::ms_iLastRemoteResult = 1;
uint32_t EFLoadSaveMgr_SP::ms_uiFreeBytes = 0;
uint32_t EFLoadSaveMgr_SP::ms_uiFreeInodes = 0;
uint32_t EFLoadSaveMgr_SP::ms_uiCheckAnswer = 0;
EFLoadSaveMgr_SP::ErrorScreenFunc EFLoadSaveMgr_SP::ms_pfnErrorScreen = nullptr;

namespace
{
// A write with this open mode has OpenStep create the file before opening it.
const int32_t kOpenModeCreate = 515;
const int32_t kRefused = NAND_RESULT_INVALID;
const char kBannerName[] = "banner.bin";
const char kBannerTemporary[] = "/tmp/banner.bin";
// Lent to NANDSimpleSafeOpen, which WriteBannerFile uses for two files in turn. The first is
// closed on all paths before the second is opened, so they never share it.
alignas(32) uint8_t gSafeCopyBuffer[16384];

NANDFileInfo* File(uint8_t* room)
{
    return reinterpret_cast<NANDFileInfo*>(room);
}

void NandCompletion(int32_t result, NANDCommandBlock* block)
{
    EFLoadSaveMgr_SP::Callback(result, block);
}

void RemoteCompletion(int32_t channel, int32_t result)
{
    EFLoadSaveMgr_SP::WRSLCallback(channel, result);
}

template <typename T>
T* Ptr(uint32_t word)
{
    // Works where an address fits in 32 bits, as the argument records keep each pointer in one
    // word.
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}
template <typename T>
uint32_t Word(T* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// UTF-8 to UCS-2, at most units - 1 units and a terminator; a broken sequence becomes U+FFFD.
void Utf8ToUcs2(const char* text, uint16_t* out, uint32_t units)
{
    uint32_t n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*p != 0 && n + 1 < units)
    {
        uint32_t c = *p++;
        int follow = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && follow == 0)
        {
            c = 0xFFFD;
        }
        else if (follow != 0)
        {
            // The lead byte keeps 5, 4 or 3 payload bits for one, two or three following bytes.
            // 0xC3 0xA9 gives 0xC3 & 0x1F = 3, then 3 << 6 | 0x29 = 0xE9.
            c &= 0x3Fu >> follow;
            for (int i = 0; i < follow; ++i)
            {
                // The byte that breaks a sequence is not consumed and is decoded next on its own.
                // The terminating 0 breaks it as well, so a cut-off sequence does not read past
                // the end of the text.
                if ((*p & 0xC0) != 0x80)
                {
                    c = 0xFFFD;
                    break;
                }
                c = (c << 6) | (*p++ & 0x3F);
            }
        }
        // Four-byte sequences reach values beyond 0xFFFF, which one 16-bit unit cannot hold, so
        // these too become U+FFFD.
        out[n++] = static_cast<uint16_t>(c > 0xFFFF ? 0xFFFD : c);
    }
    out[n] = 0;
}

// UCS-2 to UTF-8, at most bytes - 1 bytes (whole characters only) and a terminator.
void Ucs2ToUtf8(const uint16_t* text, uint32_t units, char* out, uint32_t bytes)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < units && text[i] != 0; ++i)
    {
        uint32_t c = text[i];
        char seq[3];
        uint32_t len = 0;
        if (c < 0x80)
        {
            seq[len++] = static_cast<char>(c);
        }
        else if (c < 0x800)
        {
            seq[len++] = static_cast<char>(0xC0 | (c >> 6));
            seq[len++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            seq[len++] = static_cast<char>(0xE0 | (c >> 12));
            seq[len++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            seq[len++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        // Checked for the whole character, so none is split. With 17 bytes, five three-byte
        // characters fill 15; a sixth would need 15 + 3 + 1 = 19 and is dropped along with what
        // follows it.
        if (n + len + 1 > bytes)
        {
            break;
        }
        std::memcpy(out + n, seq, len);
        n += len;
    }
    out[n] = '\0';
}

// The setting and the banner's 2-bit field run in opposite directions: 1 becomes 3, 2 stays 2 and
// 3 becomes 1. Any other setting gives 0.
uint16_t SpeedCode(uint32_t speed)
{
    return speed == 1 ? 3 : speed == 2 ? 2 : speed == 3 ? 1 : 0;
}

enum Pressed
{
    kNone,
    kPower,
    kReset
};
// Set by the button callbacks and polled by ShowErrorScreenAndWait, which clears it first so that
// an earlier press does not end the new wait.
Pressed gPressed = kNone;
void OnPower()
{
    gPressed = kPower;
}
void OnReset()
{
    gPressed = kReset;
}
}  // namespace

EFLoadSaveMgr_SP::EFLoadSaveMgr_SP()
    : miOpenMode(0),
      muiCurrentSlot(0),
      muiWriteBlockSize(kWriteBlockSize),
      mbFileOpen(0),
      maFile(),
      mpWriteBuffer(nullptr),
      mpStagingBuffer(nullptr),
      muiStagingSize(0),
      muiRequestedSize(0),
      muiPending(0),
      muiLastCommand(0),
      maBanner(),
      muiIconCount(0),
      maRemoteBlock(),
      miNandErrorState(kNoNandError),
      miForcedResult(1),
      maCommandBlock(),
      mbStopped(false)
{
    // Callback is handed just the command block, so the block has to lead back to the manager.
    reinterpret_cast<NANDCommandBlock*>(maCommandBlock)->userData = this;
    File(maFile)->slot = -1;
}

EFLoadSaveMgr_SP::~EFLoadSaveMgr_SP()
{
    ReleaseWriteBuffers();
}

// The release functions null their pointers, so the destructors that run later free nothing twice.
uint32_t EFLoadSaveMgr_SP::SpecificTerminate()
{
    ReleaseWriteBuffers();
    DestroyReadBuffer();
    DestroyUserTempBuffer();
    return 1;
}

// A transfer reads or fills these buffers until its completion, so a step lets go of them once a
// result has come or when the transfer did not start.
void EFLoadSaveMgr_SP::ReleaseWriteBuffers()
{
    delete[] mpWriteBuffer;
    mpWriteBuffer = nullptr;
    delete[] mpStagingBuffer;
    mpStagingBuffer = nullptr;
    muiStagingSize = 0;
}

EFLoadSaveMgr_SP::ErrorScreenFunc EFLoadSaveMgr_SP::SetErrorScreenFunc(ErrorScreenFunc func)
{
    ErrorScreenFunc old = ms_pfnErrorScreen;
    ms_pfnErrorScreen = func;
    return old;
}

// Ends the stop that the error screen leaves behind and takes back a forced result. The queue is
// not touched, so actions still in it run at the next update.
void EFLoadSaveMgr_SP::ResetPlatformState()
{
    mbStopped = false;
    miNandErrorState = kNoNandError;
    miForcedResult = 1;
    muiPending = 0;
    ms_bAsyncBusy = false;
    ms_bRemoteLock = false;
    ms_iLastRemoteResult = 1;
    if (mbFileOpen != 0)
    {
        NANDClose(File(maFile));
        mbFileOpen = 0;
    }
    ReleaseWriteBuffers();
}

void EFLoadSaveMgr_SP::Callback(long result, NANDCommandBlock* block)
{
    EFLoadSaveMgr_SP* self = block != nullptr ? static_cast<EFLoadSaveMgr_SP*>(block->userData) : nullptr;
    int32_t r = static_cast<int32_t>(result);
    if (self != nullptr)
    {
        // Asynchronous results go through NandResult as well, so that a grave one is noted for the
        // error screen.
        r = self->NandResult(r);
    }
    // Stored before the busy flag is cleared, since the flag is what lets SpecificUpdate run the
    // step that reads the result.
    ms_iLastResult = r;
    ms_bAsyncBusy = false;
}

void EFLoadSaveMgr_SP::WRSLCallback(long, long result)
{
    ms_iLastRemoteResult = static_cast<int32_t>(result);
    ms_bRemoteLock = false;
}

// Passes a NAND result through and notes the first grave one as the screen to show: 5 for corrupt,
// 7 for unknown, 6 for a failed allocation or busy. Other negatives, such as a missing file, leave
// the state alone and concern just the action. A state once noted stays until ResetPlatformState.
// A miForcedResult other than 1 takes the place of the platform's result.
int32_t EFLoadSaveMgr_SP::NandResult(int32_t result)
{
    if (miForcedResult != 1)
    {
        result = miForcedResult;
    }
    if (miNandErrorState == kNoNandError)
    {
        if (result == NAND_RESULT_CORRUPT)
        {
            miNandErrorState = 5;
        }
        else if (result == NAND_RESULT_UNKNOWN)
        {
            miNandErrorState = 7;
        }
        else if (result == NAND_RESULT_ALLOC_FAILED || result == NAND_RESULT_BUSY)
        {
            miNandErrorState = 6;
        }
    }
    return result;
}

// Callers raise ms_bAsyncBusy before starting an operation, so that they cannot overwrite the
// clearing done by an early completion. When the start is refused no completion will follow, so
// the flag and muiPending have to be dropped here or the queue would wait for ever.
bool EFLoadSaveMgr_SP::Started(int32_t result)
{
    if (FailOnNegative(NandResult(result)))
    {
        ms_bAsyncBusy = false;
        muiPending = 0;
        return false;
    }
    return true;
}

bool EFLoadSaveMgr_SP::FailOnNegative(int32_t result)
{
    if (result < 0)
    {
        Fail(result);
        return true;
    }
    return false;
}

// The error screen stays until POWER or RESET: the console would loop here forever, but its buttons
// must still turn it off.
void EFLoadSaveMgr_SP::ShowErrorScreenAndWait()
{
    if (ms_pfnErrorScreen != nullptr)
    {
        ms_pfnErrorScreen(miNandErrorState);
    }
    else
    {
        // Screens 5 to 7 are the console's messages Nand08, Nand11 and Nand12.
        const HKErrorWII::enError kind = static_cast<HKErrorWII::enError>(miNandErrorState);
        const bool drawn = HKErrorWII::DisplayMessageWithRomFont(kind);
        DTPrintf("Internal memory error (screen %d)%s: %s\n", static_cast<int>(miNandErrorState),
                 drawn ? "" : " (not drawn: no graphics)", HKErrorWII::GetLocalizedMessage(kind));
    }
    DTPrintf("Saving has stopped; press POWER or RESET\n");
    gPressed = kNone;
    OSPowerCallback power = OSSetPowerCallback(OnPower);
    OSResetCallback reset = OSSetResetCallback(OnReset);
    while (gPressed == kNone)
    {
        VIWaitForRetrace();  // the screen is shown (and the presses delivered) at retraces
        if (gPressed == kNone)
        {
            ::usleep(10000);
        }
    }
    OSSetPowerCallback(power);
    OSSetResetCallback(reset);
    // The engine hears the press it would have heard without the screen.
    if (gPressed == kPower && power != nullptr)
    {
        power();
    }
    else if (gPressed == kReset && reset != nullptr)
    {
        reset();
    }
    // From here on SpecificUpdate does nothing until ResetPlatformState. The queue is dropped
    // without a call to the error or completion callback.
    mbStopped = true;
    muiTail = muiHead = muiCurrent = kQueueMiddle;
    ReleaseWriteBuffers();
    DestroyReadBuffer();
}

// All steps go in or none, so the room is summed first. They are placed from last to first because
// each becomes the new head, which leaves the first step to run first. The steps of Write take 2 +
// 4 + 2 + 2 = 10 words and move the head from 64 to 54. Words already queued do not move, so a
// handler's record pointer stays good.
bool EFLoadSaveMgr_SP::PushInFront(const uint32_t* const* actions, uint32_t count)
{
    uint32_t words = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        words += LSMArgCount(actions[i][0]) + 1;
    }
    if (muiHead < words)
    {
        DTPrintf("Save data: no room in the action queue for the steps of action %u\n",
                 static_cast<unsigned>(maQueue[muiCurrent] & kLSMCodeMask));
        // The status alone marks this failure, as the error code is 0. The handler then returns 0
        // and SpecificUpdate calls ProcessError.
        Fail(0);
        return false;
    }
    for (uint32_t i = count; i-- > 0;)
    {
        RegisterAction(actions[i], 0);
    }
    return true;
}

uint32_t EFLoadSaveMgr_SP::SpecificUpdate()
{
    if (mbStopped)
    {
        return 0;
    }
    // Polling comes before the flags are looked at, so a completion delivered in it lets the
    // waiting step run in this same update. A grave result delivered there brings up the screen
    // before the waiting step sees it.
    platform::nand::Poll();
    platform::wpadmem::Poll();
    if (miNandErrorState != kNoNandError)
    {
        ShowErrorScreenAndWait();
        return 0;
    }
    if (!IsAction() || ms_bAsyncBusy)
    {
        return 0;
    }
    // muiPending holds the code of an action that has to be run again. That action is still the
    // head, so its argument words are taken directly, without GetAction. The handler sets
    // muiPending anew if it needs yet another update.
    if (muiPending != 0)
    {
        const uint32_t code = muiPending;
        muiPending = 0;
        muiLastCommand = code;
        muiStatus = 0;
        miErrorCode = 0;
        if (Handle(code, GetArgPtr()) == 1)
        {
            return 0;
        }
        // A failed action is not retired singly: ProcessError empties the queue, with the
        // remaining steps and all that was behind them. If a direct NAND call in the handler noted
        // a grave result, the screen follows at the next update.
        if ((muiStatus & kStatusFailed) != 0)
        {
            ProcessError();
            return 0;
        }
        UnRegisterAction();
        if (miNandErrorState != kNoNandError)
        {
            ShowErrorScreenAndWait();
            return 0;
        }
    }
    // Actions that finish at once run back to back in one update. One that pushed steps returns 1
    // with muiPending at 0, so the next update finds its first step through GetAction.
    while (IsAction())
    {
        muiStatus = 0;
        miErrorCode = 0;
        const uint32_t code = GetAction();
        // When just done actions are left, GetAction moves the head to the tail and returns 0, and
        // the completion below follows.
        if (code == 0)
        {
            break;
        }
        if (Handle(code, GetArgPtr()) == 1)
        {
            return 0;
        }
        if ((muiStatus & kStatusFailed) != 0)
        {
            ProcessError();
            return 0;
        }
        UnRegisterAction();
        if (miNandErrorState != kNoNandError)
        {
            ShowErrorScreenAndWait();
            return 0;
        }
    }
    if (!IsAction())
    {
        CommandsCompleted();
    }
    return 0;
}

// The action pointer leads into the queue, so a stage word changed by a handler is still there at
// the next update. The step functions get the action word itself, the other handlers the words
// behind it. An unknown code returns 0 and is dropped without a failure.
uint32_t EFLoadSaveMgr_SP::Handle(uint32_t code, uint32_t* action)
{
    uint32_t* args = action + 1;
    switch (code)
    {
        case kLSMCreateDirectory:
            return CreateDirectory(reinterpret_cast<LSM_CREATE_DIRECTORY*>(args));
        case kLSMChangeDirectory:
            return ChangeDirectory(reinterpret_cast<LSM_CHANGE_DIRECTORY*>(args));
        case kLSMGetDirectory:
            return GetDirectory(reinterpret_cast<LSM_GET_DIRECTORY*>(args));
        case kLSMComputeCheckSum:
            return ComputeCheckSum();
        case kLSMVerifyCheckSum:
            return VerifyCheckSum();
        case kLSMWriteBanner:
            // The queue stops here only if WriteBannerFile calls Fail, which it does when the NAND
            // has no room for the banner.
            WriteBannerFile();
            return 0;
        case kLSMDeleteFile:
            return DeleteFile(reinterpret_cast<LSM_DELETE_FILE*>(args));
        case kLSMDeleteDirectory:
            return DeleteDirectory(reinterpret_cast<LSM_DELETE_DIRECTORY*>(args));
        case kLSMDeleteAllFiles:
            return DeleteAllFiles(reinterpret_cast<LSM_EMPTY*>(args));
        case kLSMWrite:
            return Write(reinterpret_cast<LSM_WRITE*>(args));
        case kLSMRead:
            return Read(reinterpret_cast<LSM_READ*>(args));
        case kLSMIsMyFileFit:
            return IsMyFileFit(reinterpret_cast<LSM_IS_MY_FILE_FIT*>(args));
        case kLSMCardStatus:
        case kLSMFormatCard:
            args[0] = 0;
            Succeed();
            return 0;
        case kLSMSelectCard:
            // The answer goes into the third argument word, so the action has to be queued with at
            // least three; with fewer, the write would land in the next action.
            args[2] = 0;
            Succeed();
            return 0;
        case kLSMOpen:
            return OpenStep(action);
        case kLSMClose:
            return CloseStep(action);
        case kLSMWriteOpen:
            return WriteOpenStep(action);
        case kLSMReadOpen:
            return ReadOpenStep(action);
        case kLSMDeleteNamed:
            return DeleteStep(action);
        case kLSMReadSaveGame:
            return ReadSaveGame(reinterpret_cast<LSM_READ_SAVE_GAME*>(args));
        case kLSMWriteSaveGame:
            return WriteSaveGame(reinterpret_cast<LSM_WRITE_SAVE_GAME*>(args));
        case kLSMSaveRemote:
            return SaveRemote(reinterpret_cast<LSM_WII_REMOTE_SAVE*>(args));
        case kLSMLoadRemote:
            return LoadRemote(reinterpret_cast<LSM_WII_REMOTE_LOAD*>(args));
        case kLSMRemoteTitle:
            RemoteTitle(reinterpret_cast<LSM_WII_REMOTE_GET_TITLE*>(args));
            return 0;
        case kLSMRemoteTimeStamp:
            RemoteTimeStamp(reinterpret_cast<LSM_WII_REMOTE_GET_TIMESTAMP*>(args));
            return 0;
        default:
            return 0;
    }
}

uint32_t EFLoadSaveMgr_SP::GetDirectory(LSM_GET_DIRECTORY* record)
{
    record->result = 0;
    Succeed();
    return 0;
}

uint32_t EFLoadSaveMgr_SP::OpenStep(uint32_t* action)
{
    uint32_t& stage = action[1];
    // The stages run 0, 1 for an existing file and 3, 2, 0, 1 for one to be created. The mode is
    // cleared so that the return to stage 0 opens the file and does not create it again.
    if (stage == 0 && miOpenMode == kOpenModeCreate)
    {
        stage = 3;
        miOpenMode = 0;
    }
    NANDCommandBlock* block = reinterpret_cast<NANDCommandBlock*>(maCommandBlock);
    switch (stage)
    {
        case 0:
        {
            muiPending = kLSMOpen;
            // A step that fails has the rest of the queue dropped, its close step included, so a
            // file may still be open here. maFile describes one file and has to be free before the
            // next open.
            if (mbFileOpen != 0)
            {
                int32_t r = NandResult(NANDClose(File(maFile)));
                mbFileOpen = 0;
                // Nothing was started, so muiPending has to go too. Left set, it would make the
                // next update run this code on whatever is then at the head.
                if (FailOnNegative(r))
                {
                    muiPending = 0;
                    return 0;
                }
            }
            ms_bAsyncBusy = true;
            if (!Started(NANDOpenAsync(mpszFileName, File(maFile), NAND_ACCESS_RW, NandCompletion, block)))
            {
                return 0;
            }
            stage = 1;
            return 1;
        }
        case 1:
            stage = 0;
            if (ms_iLastResult != 0)
            {
                Fail(ms_iLastResult);
                return 0;
            }
            mbFileOpen = 1;
            Succeed();
            return 0;
        case 3:
        {
            muiPending = kLSMOpen;
            ms_bAsyncBusy = true;
            if (!Started(NANDCreateAsync(mpszFileName, 0x37, 0, NandCompletion, block)))
            {
                stage = 0;
                return 0;
            }
            stage = 2;
            return 1;
        }
        case 2:
            // Any nonzero result ends the action, so a create answered with NAND_RESULT_EXISTS
            // fails and does not open the old file.
            if (ms_iLastResult != 0)
            {
                stage = 0;
                Fail(ms_iLastResult);
                return 0;
            }
            muiPending = kLSMOpen;
            stage = 0;
            return 1;
        default:
            stage = 0;
            Fail(kRefused);
            return 0;
    }
}

uint32_t EFLoadSaveMgr_SP::CloseStep(uint32_t*)
{
    if (mbFileOpen != 0)
    {
        int32_t r = NandResult(NANDClose(File(maFile)));
        // The file counts as closed even if the close failed, so it is not closed a second time.
        // With no file open the step just succeeds.
        mbFileOpen = 0;
        if (FailOnNegative(r))
        {
            return 0;
        }
    }
    Succeed();
    return 0;
}

uint32_t EFLoadSaveMgr_SP::WriteOpenStep(uint32_t* action)
{
    // The stage is the third argument. The transfer works from muiWriteSize and mpWriteData, which
    // Write has set, and not from the two words before the stage.
    uint32_t& stage = action[3];
    if (stage == 0)
    {
        muiPending = kLSMWriteOpen;
        // A whole number of blocks and always one more: a multiple of the block size gets one extra.
        const uint32_t blocks = muiWriteSize / muiWriteBlockSize + 1;
        // If a block were 1,000 bytes, 2,500 bytes of data would give 3 blocks and 2,000 bytes
        // also 3. The buffer starts zeroed, so the file's padding is zeros.
        const uint32_t length = blocks * muiWriteBlockSize;
        delete[] mpWriteBuffer;
        mpWriteBuffer = new uint8_t[length]();
        if (muiWriteSize != 0)
        {
            std::memcpy(mpWriteBuffer, mpWriteData, muiWriteSize);
        }
        ms_bAsyncBusy = true;
        if (!Started(NANDWriteAsync(File(maFile), mpWriteBuffer, length, NandCompletion,
                                    reinterpret_cast<NANDCommandBlock*>(maCommandBlock))))
        {
            ReleaseWriteBuffers();
            return 0;
        }
        stage = 1;
        return 1;
    }
    stage = 0;
    delete[] mpWriteBuffer;
    mpWriteBuffer = nullptr;
    if (!FailOnNegative(ms_iLastResult))
    {
        Succeed();
    }
    return 0;
}

uint32_t EFLoadSaveMgr_SP::ReadOpenStep(uint32_t* action)
{
    uint32_t& stage = action[3];
    if (stage == 0)
    {
        muiPending = kLSMReadOpen;
        uint32_t length = 0;
        int32_t r = NandResult(NANDGetLength(File(maFile), &length));
        if (FailOnNegative(r))
        {
            muiPending = 0;
            return 0;
        }
        // Checked before the allocation, so the file's length cannot ask for a buffer of any size.
        if (length > kLargestTransfer)
        {
            DTPrintf("Save data: \"%s\" holds %u bytes, more than a save may hold; not read\n",
                     DTPrintable(mpszFileName).c_str(), length);
            muiPending = 0;
            Fail(kRefused);
            return 0;
        }
        // The whole file goes into a staging buffer of its own length, at least one byte for an
        // empty file. The read buffer is made once the bytes have arrived, in the size that was
        // asked for.
        delete[] mpStagingBuffer;
        mpStagingBuffer = new uint8_t[length != 0 ? length : 1];
        muiStagingSize = length;
        // A request of 0 asks for the whole file.
        if (muiRequestedSize == 0)
        {
            muiRequestedSize = length;
        }
        ms_bAsyncBusy = true;
        if (!Started(NANDReadAsync(File(maFile), mpStagingBuffer, length, NandCompletion,
                                   reinterpret_cast<NANDCommandBlock*>(maCommandBlock))))
        {
            ReleaseWriteBuffers();
            return 0;
        }
        stage = 1;
        return 1;
    }
    stage = 0;
    if (FailOnNegative(ms_iLastResult))
    {
        ReleaseWriteBuffers();
        return 0;
    }
    // A request past the end of the file gets the file's bytes and zeros after them.
    const uint32_t got = static_cast<uint32_t>(ms_iLastResult) < muiStagingSize
                             ? static_cast<uint32_t>(ms_iLastResult)
                             : muiStagingSize;
    uint8_t* buffer = NewReadBuffer(muiRequestedSize);
    // A request of 100 bytes from a 60-byte file gets 60 bytes and 40 zeros; from a 500-byte file
    // it gets the first 100. Succeed is left to the last stage of Read.
    std::memcpy(buffer, mpStagingBuffer, got < muiRequestedSize ? got : muiRequestedSize);
    ReleaseWriteBuffers();
    return 0;
}

uint32_t EFLoadSaveMgr_SP::DeleteStep(uint32_t* action)
{
    uint32_t& stage = action[1];
    if (stage == 0)
    {
        muiPending = kLSMDeleteNamed;
        ms_bAsyncBusy = true;
        if (!Started(NANDDeleteAsync(mpszFileName, NandCompletion,
                                     reinterpret_cast<NANDCommandBlock*>(maCommandBlock))))
        {
            return 0;
        }
        stage = 1;
        return 1;
    }
    stage = 0;
    // A missing file is a failure like any other, so deleting one drops the rest of the queue.
    if (!FailOnNegative(ms_iLastResult))
    {
        Succeed();
    }
    return 0;
}

uint32_t EFLoadSaveMgr_SP::Write(LSM_WRITE* record)
{
    // Stage 0 pushes open, write, close and banner; stage 1 pushes a read of the same file and
    // size; the last stage frees what was read and succeeds. The read-back has to complete, but
    // its bytes are not compared with the data here. Name and data are kept as pointers, so both
    // must live until the action ends.
    switch (record->stage)
    {
        case 0:
        {
            const char* name = Ptr<const char>(record->name);
            if (name == nullptr || (record->data == 0 && record->size != 0) ||
                record->size > kLargestTransfer)
            {
                DTPrintf(
                    "Save data: a write needs a name and at most %u bytes of data (size %u); nothing "
                    "written\n",
                    kLargestTransfer, record->size);
                Fail(kRefused);
                return 0;
            }
            mpszFileName = name;
            mpWriteData = Ptr<const void>(record->data);
            muiWriteSize = record->size;
            miOpenMode = static_cast<int32_t>(record->openMode);
            const uint32_t open[] = {LSMActionWord(kLSMOpen, 1), 0};
            const uint32_t write[] = {LSMActionWord(kLSMWriteOpen, 3), record->data, record->size, 0};
            const uint32_t close[] = {LSMActionWord(kLSMClose, 1), 0};
            const uint32_t banner[] = {LSMActionWord(kLSMWriteBanner, 1), 0};
            const uint32_t* steps[] = {open, write, close, banner};
            if (!PushInFront(steps, 4))
            {
                return 0;
            }
            record->stage = 1;
            return 1;
        }
        case 1:
        {
            miOpenMode = 1;
            // This read takes 6 words and then pushes 10 words of its own steps, so a write that
            // starts at word 64 brings the head down to 48 at the deepest.
            const uint32_t read[] = {LSMActionWord(kLSMRead, 5), record->name, record->size, 0, 0, 0};
            const uint32_t* steps[] = {read};
            if (!PushInFront(steps, 1))
            {
                record->stage = 0;
                return 0;
            }
            record->stage = 2;
            return 1;
        }
        default:
            DestroyReadBuffer();
            Succeed();
            record->stage = 0;
            return 0;
    }
}

uint32_t EFLoadSaveMgr_SP::Read(LSM_READ* record)
{
    // Any mode but kOpenModeCreate opens an existing file, so a mode left by an earlier write
    // cannot make a read create one.
    miOpenMode = 1;
    // Reached again once the pushed steps are through. The read buffer is left for the actions
    // behind this one and for the completion callback.
    if (record->stage != 0)
    {
        Succeed();
        record->stage = 0;
        return 0;
    }
    const char* name = Ptr<const char>(record->name);
    if (name == nullptr || record->size > kLargestTransfer)
    {
        DTPrintf("Save data: a read needs a name and at most %u bytes (size %u); nothing read\n",
                 kLargestTransfer, record->size);
        Fail(kRefused);
        return 0;
    }
    mpszFileName = name;
    muiRequestedSize = record->size;
    const uint32_t open[] = {LSMActionWord(kLSMOpen, 1), 0};
    const uint32_t read[] = {LSMActionWord(kLSMReadOpen, 3), 0, record->size, 0};
    const uint32_t close[] = {LSMActionWord(kLSMClose, 1), 0};
    const uint32_t banner[] = {LSMActionWord(kLSMWriteBanner, 1), 0};
    const uint32_t* steps[] = {open, read, close, banner};
    if (!PushInFront(steps, 4))
    {
        return 0;
    }
    record->stage = 1;
    return 1;
}

uint32_t EFLoadSaveMgr_SP::DeleteFile(LSM_DELETE_FILE* record)
{
    if (record->stage != 0)
    {
        Succeed();
        record->stage = 0;
        return 0;
    }
    const char* name = Ptr<const char>(record->name);
    if (name == nullptr)
    {
        DTPrintf("Save data: a delete needs a name\n");
        Fail(kRefused);
        return 0;
    }
    mpszFileName = name;
    // The file must not be open when it is deleted, so the close step goes first; it does no harm
    // when nothing is open.
    const uint32_t close[] = {LSMActionWord(kLSMClose, 1), 0};
    const uint32_t remove[] = {LSMActionWord(kLSMDeleteNamed, 1), 0};
    const uint32_t* steps[] = {close, remove};
    if (!PushInFront(steps, 2))
    {
        return 0;
    }
    record->stage = 1;
    return 1;
}

uint32_t EFLoadSaveMgr_SP::IsMyFileFit(LSM_IS_MY_FILE_FIT* record)
{
    NANDCommandBlock* block = reinterpret_cast<NANDCommandBlock*>(maCommandBlock);
    // Stage 0 asks for the free space, stage 1 looks at that result, stage 2 calls NANDCheck and
    // stage 3 judges its answer. Each of the first three leaves muiPending set and so hands over
    // to the next update.
    switch (record->stage)
    {
        case 0:
        {
            muiPending = kLSMIsMyFileFit;
            ms_bAsyncBusy = true;
            if (!Started(NANDFreeBlocksAsync(&ms_uiFreeBytes, &ms_uiFreeInodes, NandCompletion, block)))
            {
                return 0;
            }
            record->stage = 1;
            return 1;
        }
        case 1:
            if (ms_iLastResult != 0)
            {
                record->stage = 0;
                Fail(ms_iLastResult);
                return 0;
            }
            muiPending = kLSMIsMyFileFit;
            record->stage = 2;
            return 1;
        case 2:
        {
            uint32_t blocks = record->blocks;
            uint32_t nodes = record->fileNodes;
            // With both counts 0 the needs come from the ini file. If either is given, both are
            // used as they stand, a 0 included.
            if (blocks == 0 && nodes == 0)
            {
                const DTIniFile& ini = DTIniFile::GetInstance();
                blocks = static_cast<uint32_t>(DTIniInteger(ini, "WiiSaveConfigNbFs", 3, 1, 0x7FFFFFFF));
                nodes = static_cast<uint32_t>(DTIniInteger(ini, "WiiSaveConfigNbINode", 2, 1, 0x7FFFFFFF));
            }
            ms_uiCheckAnswer = 0;
            int32_t r = NandResult(NANDCheck(blocks, nodes, &ms_uiCheckAnswer));
            ms_iLastResult = r;
            // A check that could not run is a failure, not an answer of "fits".
            if (FailOnNegative(r))
            {
                record->stage = 0;
                return 0;
            }
            muiPending = kLSMIsMyFileFit;
            record->stage = 3;
            return 1;
        }
        default:
            record->stage = 0;
            if (ms_uiCheckAnswer != 0)
            {
                const uint32_t a = ms_uiCheckAnswer;
                // Lack of blocks is reported ahead of lack of file nodes: an answer with both
                // kinds of bits gives NAND_RESULT_MAXBLOCKS.
                Fail((a & (NAND_CHECK_HOME_NOSPACE | NAND_CHECK_SYS_NOSPACE)) != 0   ? NAND_RESULT_MAXBLOCKS
                     : (a & (NAND_CHECK_HOME_NOINODE | NAND_CHECK_SYS_NOINODE)) != 0 ? NAND_RESULT_MAXFILES
                                                                                     : NAND_RESULT_UNKNOWN);
                // Replaces the action code that SpecificUpdate put there with the number of free
                // bytes found in stage 0.
                muiLastCommand = ms_uiFreeBytes;
                return 0;
            }
            Succeed();
            return 0;
    }
}

// Replaces the stored banner if it is missing, too short, too long or different. The new one is
// written whole under /tmp and then moved to the home directory, so a half-written file does not
// stand under the banner's name. Apart from lack of room, failures return without calling Fail, so
// they do not fail the save, though NandResult may still note an error screen. The next read or
// write tries again, as each queues this step.
uint32_t EFLoadSaveMgr_SP::WriteBannerFile()
{
    const uint32_t expected = BannerSize();
    char home[64] = {};
    // The banner's name is relative, so the home directory is made current first. It is also the
    // target of the move at the end.
    if (NandResult(NANDGetHomeDir(home)) < 0 || NandResult(NANDChangeDir(home)) < 0)
    {
        return 0;
    }
    NANDFileInfo file;
    int32_t r = NandResult(
        NANDSimpleSafeOpen(kBannerName, &file, NAND_ACCESS_READ, gSafeCopyBuffer, sizeof(gSafeCopyBuffer)));
    if (r >= 0)
    {
        uint32_t length = 0;
        if (NandResult(NANDGetLength(&file, &length)) < 0)
        {
            NandResult(NANDSimpleSafeClose(&file));
            return 0;
        }
        if (length < expected)
        {
            NandResult(NANDSimpleSafeClose(&file));
            uint32_t answer = 0;
            // The shift counts whole blocks of 16,384 bytes and one is added for the rest: 24,736
            // bytes need 1 + 1 = 2. This is asked before the delete below, so lack of room leaves
            // the short banner in place.
            if (NandResult(NANDCheck((expected >> 14) + 1, 1, &answer)) < 0)
            {
                return 0;
            }
            if (answer != 0)
            {
                Fail((answer & (NAND_CHECK_HOME_NOSPACE | NAND_CHECK_SYS_NOSPACE)) != 0
                         ? NAND_RESULT_MAXBLOCKS
                     : (answer & (NAND_CHECK_HOME_NOINODE | NAND_CHECK_SYS_NOINODE)) != 0
                         ? NAND_RESULT_MAXFILES
                         : NAND_RESULT_UNKNOWN);
                return 0;
            }
        }
        else if (length > kBannerRecordSize)
        {
            // Larger than any banner: not read, replaced.
            NandResult(NANDSimpleSafeClose(&file));
        }
        else
        {
            uint8_t* stored = new uint8_t[length];
            const int32_t got = NandResult(NANDRead(&file, stored, length));
            NandResult(NANDSimpleSafeClose(&file));
            if (got != static_cast<int32_t>(length))
            {
                delete[] stored;
                return 0;
            }
            // The stored length is at least expected here, so the hash stays inside the buffer.
            // Equal hashes count as the same banner and spare the rewrite.
            const bool same =
                HashServer::HashRaw(stored, expected) == HashServer::HashRaw(maBanner, expected);
            delete[] stored;
            if (same)
            {
                return 0;
            }
        }
        NandResult(NANDDelete(kBannerName));
    }
    r = NandResult(NANDCreate(kBannerTemporary, 0x37, 0));
    // A file left in /tmp by an attempt that broke off is taken over and written anew.
    if (r < 0 && r != NAND_RESULT_EXISTS)
    {
        return 0;
    }
    if (NandResult(NANDSimpleSafeOpen(kBannerTemporary, &file, NAND_ACCESS_WRITE, gSafeCopyBuffer,
                                      sizeof(gSafeCopyBuffer))) < 0)
    {
        return 0;
    }
    const int32_t written = NandResult(NANDWrite(&file, maBanner, expected));
    // An incomplete write must not reach the move. Its remains stay in /tmp for the next attempt
    // to reuse.
    if (written != static_cast<int32_t>(expected))
    {
        NandResult(NANDSimpleSafeClose(&file));
        return 0;
    }
    if (NandResult(NANDSimpleSafeClose(&file)) < 0 || NandResult(NANDMove(kBannerTemporary, home)) < 0)
    {
        return 0;
    }
    Succeed();
    return 0;
}

void EFLoadSaveMgr_SP::InitializeBannerInformation(const char* title, const char* subtitle,
                                                   unsigned long flags)
{
    // Each text keeps at most 63 units and its terminator, and a null text becomes an empty one.
    // Bits 0 and 1 of flags choose the two banner flags; other bits are ignored.
    uint16_t t[64];
    uint16_t s[64];
    Utf8ToUcs2(title, t, 64);
    Utf8ToUcs2(subtitle, s, 64);
    const uint32_t platformFlags = ((flags & 1) != 0 ? NAND_BANNER_FLAG_NOCOPY : 0) |
                                   ((flags & 2) != 0 ? NAND_BANNER_FLAG_ANIM_BOUNCE : 0);
    NANDInitBanner(reinterpret_cast<NANDBanner*>(maBanner), platformFlags, t, s);
}

void EFLoadSaveMgr_SP::SetBannerTexture(const char* image)
{
    if (image != nullptr)
    {
        // The image must hold kBannerImageSize bytes, as no length comes with it.
        // LoadBannerFromDisc does its own copy because its file may be shorter.
        std::memcpy(maBanner + 160, image, kBannerImageSize);
    }
}

void EFLoadSaveMgr_SP::SetIconTexture(unsigned long icon, const char* image, _EFWiiIconAnimationSpeed_e speed)
{
    if (icon >= 8 || image == nullptr)
    {
        return;
    }
    std::memcpy(maBanner + kBannerHeadSize + kIconImageSize * icon, image, kIconImageSize);
    uint16_t word;
    std::memcpy(&word, maBanner + 8, 2);
    // Each icon has two bits, and those of the other icons are kept. Icon 2 at speed 1 clears 3 <<
    // 4 = 0x30 and sets the code 3 there; icon 7 uses bits 14 and 15, the last of the word.
    word = static_cast<uint16_t>((word & ~(3u << (2 * icon))) | (SpeedCode(speed) << (2 * icon)));
    std::memcpy(maBanner + 8, &word, 2);
}

// On true the caller owns the data and frees it with delete[]; on false the data is null and the
// size 0, with nothing to free.
bool EFLoadSaveMgr_SP::ReadDiscFile(const char* file, uint8_t** data, uint32_t* size)
{
    *data = nullptr;
    *size = 0;
    if (file == nullptr)
    {
        return false;
    }
    const unsigned long handle = HKFopen(file, "rb");
    // A handle of 4 or more means that the file did not open.
    if (handle >= 4)
    {
        return false;
    }
    const uint32_t length = static_cast<uint32_t>(HKFsize(handle));
    // The extra byte leaves a zero after the contents and gives an empty file a real allocation
    // too.
    uint8_t* bytes = new uint8_t[length + 1]();
    const long got = HKFread(bytes, 1, length, handle);
    HKFclose(handle);
    if (got != static_cast<long>(length))
    {
        delete[] bytes;
        return false;
    }
    *data = bytes;
    *size = length;
    return true;
}

void EFLoadSaveMgr_SP::LoadBannerFromDisc(const char* file)
{
    uint8_t* data;
    uint32_t size;
    if (ReadDiscFile(file, &data, &size))
    {
        // A short image leaves the rest of the banner image as it was.
        std::memcpy(maBanner + 160, data, size < kBannerImageSize ? size : kBannerImageSize);
        delete[] data;
    }
}

void EFLoadSaveMgr_SP::LoadIconFromDisc(unsigned long icon, const char* file,
                                        _EFWiiIconAnimationSpeed_e speed)
{
    uint8_t* data;
    uint32_t size;
    // The index is checked first, so a bad one does not cost a file read. An image that is too
    // short has to be refused because SetIconTexture copies kIconImageSize bytes without knowing
    // the size.
    if (icon < 8 && ReadDiscFile(file, &data, &size))
    {
        if (size >= kIconImageSize)
        {
            SetIconTexture(icon, reinterpret_cast<const char*>(data), speed);
        }
        else
        {
            DTPrintf("Save banner: icon %s holds %u bytes, less than an icon's %u; skipped\n",
                     DTPrintable(file).c_str(), size, kIconImageSize);
        }
        delete[] data;
    }
}

uint32_t EFLoadSaveMgr_SP::InitBanner(const sWiiBannerInfo* info)
{
    if (info == nullptr)
    {
        return 1;
    }
    InitializeBannerInformation(info->mpszTitle, info->mpszSubtitle, info->muiFlags);
    const DTIniFile& ini = DTIniFile::GetInstance();
    auto setting = [&ini](const char* key) -> const char*
    {
        const IniListNode* node = ini.FindEntry(key);
        return node != nullptr ? node->GetValue() : nullptr;
    };
    // A name missing from both the info and the ini file is null, which ReadDiscFile refuses, so
    // the image in the banner stays as it was.
    LoadBannerFromDisc(info->mpszBannerFile != nullptr ? info->mpszBannerFile : setting("WIIBannerName"));
    // The banner has eight icon places. The count stands even when an icon's file cannot be
    // loaded.
    muiIconCount = info->muiIconCount <= 8 ? info->muiIconCount : 8;
    for (uint32_t i = 0; i < muiIconCount; ++i)
    {
        const char* file =
            info->maIcons[i].mpszFile != nullptr ? info->maIcons[i].mpszFile : setting("WIIIconName");
        LoadIconFromDisc(i, file, static_cast<_EFWiiIconAnimationSpeed_e>(info->maIcons[i].muiSpeed));
    }
    return 1;
}

namespace
{
// Loading asks for a known device, saving for one that is connected as well. Channels of 4 and up
// are refused before the lookup.
bool RemoteExists(uint32_t channel, bool mustBeConnected)
{
    if (channel >= 4)
    {
        return false;
    }
    const HIInputDevice* device = goHIInputMgr.GetDevice(channel);
    return device != nullptr && (!mustBeConnected || device->IsConnected());
}

void ClearAttempts(uint32_t* failed, uint32_t* attempts)
{
    for (int i = 0; i < 4; ++i)
    {
        failed[i] = 0;
    }
    *attempts = 0;
}

// Stores an attempt's result in the next failed-result word.
void RecordFailure(uint32_t* failed, uint32_t* attempts, int32_t result)
{
    // A fifth attempt or later would overwrite the last word, which keeps the index inside the
    // four.
    failed[*attempts < 4 ? *attempts : 3] = static_cast<uint32_t>(result);
    ++*attempts;
}

// The result after failed attempts (without the length rule).
uint32_t EvaluateAttempts(const uint32_t* failed, uint32_t attempts)
{
    // Busy and absent need all four words to agree, and cleared words are 0, so fewer than four
    // failures give neither. Three busy answers and one of no remote also match neither rule, and
    // end as kWRSLFailure.
    bool busy = true;
    bool absent = true;
    for (int i = 0; i < 4; ++i)
    {
        const int32_t f = static_cast<int32_t>(failed[i]);
        busy = busy && (f == WPAD_ERR_BUSY || f == WPAD_ERR_TRANSFER);
        absent = absent && f == WPAD_ERR_NO_CONTROLLER;
    }
    if (busy)
    {
        return kWRSLBusy;
    }
    if (absent)
    {
        return kWRSLNoRemote;
    }
    if (attempts >= 4 && failed[3] != 0)
    {
        return kWRSLFailure;
    }
    return kWRSLSuccess;
}
}  // namespace

uint32_t EFLoadSaveMgr_SP::LoadRemote(LSM_WII_REMOTE_LOAD* r)
{
    // Fetches in three transfers what SaveRemote stores in one: a CRC at offset 0, a length at 4
    // and the data at 8. Each transfer has a starting stage, 2, 4 or 6, and a waiting stage one
    // higher. Failed attempts are counted over the whole load, so after one failure on the CRC
    // three more end it, whichever transfer they hit. The outcome goes to the callback and not to
    // Fail, so the queue carries on after a failed load.
    enum
    {
        kCheck = 1,
        kCrc = 2,
        kLength = 4,
        kData = 6,
        kVerify = 8,
        kEvaluate = 9,
        kEnd = 10
    };
    muiPending = kLSMLoadRemote;
    // A transfer is still running. Its completion clears the lock, and with muiPending set the
    // next update asks again.
    if (ms_bRemoteLock)
    {
        return 1;
    }
    // A remote's answer: 0 goes on to next; -5 and -6 end the load; any other is a failed attempt, tried
    // again from retry until four have failed.
    auto answer = [r](int32_t result, uint32_t next, uint32_t retry) -> uint32_t
    {
        if (result == 0)
        {
            r->stage = next;
        }
        else if (result == WPAD_ERR_NOPERM || result == WPAD_ERR_CORRUPTED)
        {
            r->result = result == WPAD_ERR_NOPERM ? kWRSLNoPermission : kWRSLCorrupt;
            r->stage = kEnd;
        }
        else
        {
            RecordFailure(r->failed, &r->attempts, result);
            r->stage = r->attempts >= 4 ? static_cast<uint32_t>(kEvaluate) : retry;
        }
        return 1;
    };
    switch (r->stage)
    {
        case 0:
            ClearAttempts(r->failed, &r->attempts);
            r->storedLength = 0;
            if (r->buffer == 0 || r->length == 0)
            {
                r->result = kWRSLFailure;
                r->stage = kEnd;
            }
            else
            {
                r->stage = kCheck;
            }
            return 1;
        case kCheck:
            r->stage = RemoteExists(r->channel, false) ? kCrc : kEnd;
            if (r->stage == kEnd)
            {
                r->result = kWRSLNoRemote;
            }
            return 1;
        case kCrc:
        case kLength:
        case kData:
        {
            // The CRC and the length are read straight into this action's words in the queue, so
            // the action has to stay in place until the completion. Returning 1 keeps it there.
            void* destination = r->stage == kCrc      ? static_cast<void*>(&r->crc)
                                : r->stage == kLength ? static_cast<void*>(&r->storedLength)
                                                      : Ptr<void>(r->buffer);
            // The stored length was held to kRemoteStoredMax before this stage, so the limit
            // covers the transfer. The caller gives no buffer size, so its buffer needs room for
            // that many bytes.
            const uint16_t length =
                r->stage == kData ? static_cast<uint16_t>(r->storedLength) : static_cast<uint16_t>(4);
            const uint32_t offset = r->stage == kCrc ? 0 : r->stage == kLength ? 4 : 8;
            ms_bRemoteLock = true;
            const int32_t call = WPADReadGameData(static_cast<int32_t>(r->channel), destination, length,
                                                  offset, RemoteCompletion);
            // The lock stays for a read that was accepted. A refused one has no completion to
            // clear it and would block the load for good.
            ms_bRemoteLock = call == 0;
            return answer(call, r->stage + 1, r->stage);
        }
        case kCrc + 1:
        case kLength + 1:
        case kData + 1:
        {
            const int32_t result = ms_iLastRemoteResult;
            ms_iLastRemoteResult = 1;
            // Judged before any data is fetched: a length of 0 ends the load as no data, one above
            // kRemoteStoredMax as corrupt. Neither uses up an attempt.
            if (result == 0 && r->stage == kLength + 1 &&
                (r->storedLength == 0 || r->storedLength > kRemoteStoredMax))
            {
                r->result = r->storedLength == 0 ? kWRSLNoData : kWRSLCorrupt;
                r->stage = kEnd;
                return 1;
            }
            // From waiting stage 3, for example, success leads on to 4 and a failure back to 2,
            // where the request is sent again.
            return answer(result, r->stage + 1, r->stage - 1);
        }
        case kVerify:
            r->stage = kEvaluate;
            // A wrong CRC ends the load without another try. The bytes are in the caller's buffer
            // by then, so its contents count only when the result is 0.
            if (ComputeCrc(Ptr<const char>(r->buffer), r->storedLength) != r->crc)
            {
                r->result = kWRSLCorrupt;
                r->stage = kEnd;
            }
            return 1;
        case kEvaluate:
        {
            const uint32_t e = EvaluateAttempts(r->failed, r->attempts);
            // Reached after the CRC has matched or after the fourth failed attempt. In the second
            // case the fourth word is not 0, so EvaluateAttempts cannot answer with success.
            r->result = e != kWRSLSuccess      ? e
                        : r->storedLength == 0 ? static_cast<uint32_t>(kWRSLNoData)
                                               : 0u;
            r->stage = kEnd;
            return 1;
        }
        default:
        {
            long* length = Ptr<long>(r->length);
            EFLoadSaveCallback callback =
                reinterpret_cast<EFLoadSaveCallback>(static_cast<uintptr_t>(r->callback));
            if (callback != nullptr)
            {
                // The length is written only if there is a callback: the stored length on success,
                // 0xFFFFFFFF otherwise.
                if (length != nullptr)
                {
                    *length =
                        r->result == 0 ? static_cast<long>(r->storedLength) : static_cast<long>(0xFFFFFFFF);
                }
                // The callback gets the address of the result word inside the queue, so it has to
                // copy the result and not keep the pointer.
                callback(&r->result);
            }
            ms_bRemoteLock = false;
            muiPending = 0;
            r->stage = 0;
            return 0;
        }
    }
}

uint32_t EFLoadSaveMgr_SP::SaveRemote(LSM_WII_REMOTE_SAVE* r)
{
    // Unlike the load, a save has no answer that ends it early: a refused permission is tried four
    // times like any other failure. The outcome goes to the callback alone here too.
    enum
    {
        kCheck = 1,
        kWrite = 2,
        kWait = 3,
        kEvaluate = 4,
        kEnd = 5
    };
    muiPending = kLSMSaveRemote;
    if (ms_bRemoteLock)
    {
        return 1;
    }
    switch (r->stage)
    {
        case 0:
            ClearAttempts(r->failed, &r->attempts);
            if (r->data == 0 || r->title == 0)
            {
                r->result = kWRSLFailure;
                r->stage = kEnd;
            }
            else if (r->size > kRemoteDataMax)
            {
                r->result = kWRSLTooLarge;
                r->stage = kEnd;
            }
            else
            {
                // A size of 0 passes. Just the 8-byte head is then written, and LoadRemote later
                // reports it as no data.
                r->stage = kCheck;
            }
            return 1;
        case kCheck:
            r->stage = RemoteExists(r->channel, true) ? kWrite : kEnd;
            if (r->stage == kEnd)
            {
                r->result = kWRSLNoRemote;
            }
            return 1;
        case kWrite:
        {
            ms_bRemoteLock = true;
            uint16_t title[16] = {};
            Utf8ToUcs2(Ptr<const char>(r->title), title, 16);
            WPADSetGameTitleUtf16(title);
            const uint32_t crc = static_cast<uint32_t>(ComputeCrc(Ptr<const char>(r->data), r->size));
            // Head and data are put together in maRemoteBlock, a member, because the transfer goes
            // on after this call has returned. The order is the one LoadRemote reads: CRC, length,
            // data.
            std::memcpy(maRemoteBlock, &crc, 4);
            std::memcpy(maRemoteBlock + 4, &r->size, 4);
            std::memcpy(maRemoteBlock + 8, Ptr<const void>(r->data), r->size);
            const int32_t call = WPADWriteGameData(static_cast<int32_t>(r->channel), maRemoteBlock,
                                                   static_cast<uint16_t>(r->size + 8), 0, RemoteCompletion);
            // Counts the attempt even when the call is accepted; its 0 is replaced by the real
            // result in the waiting stage if the transfer fails.
            RecordFailure(r->failed, &r->attempts, call);
            if (call == 0)
            {
                r->stage = kWait;
                return 1;
            }
            ms_bRemoteLock = false;
            // A refused call leaves the stage as it is, so the next update sends the write again
            // until the fourth attempt.
            if (r->attempts >= 4)
            {
                r->stage = kEvaluate;
            }
            return 1;
        }
        case kWait:
        {
            const int32_t result = ms_iLastRemoteResult;
            ms_iLastRemoteResult = 1;
            if (result == 0)
            {
                r->result = kWRSLSuccess;
                r->stage = kEnd;
                return 1;
            }
            // The write stage has counted this attempt, so the count is at least 1. On the second
            // attempt it is 2 and the result goes into word 1, over the 0 stored when the call was
            // accepted.
            r->failed[r->attempts - 1 < 4 ? r->attempts - 1 : 3] = static_cast<uint32_t>(result);
            r->stage = r->attempts >= 4 ? kEvaluate : kWrite;
            return 1;
        }
        case kEvaluate:
            r->result = EvaluateAttempts(r->failed, r->attempts);
            r->stage = kEnd;
            return 1;
        default:
        {
            EFLoadSaveCallback callback =
                reinterpret_cast<EFLoadSaveCallback>(static_cast<uintptr_t>(r->callback));
            // Without a callback the outcome is lost, as the queue goes on in the same way after
            // success and failure.
            if (callback != nullptr)
            {
                callback(&r->result);
            }
            ms_bRemoteLock = false;
            muiPending = 0;
            r->stage = 0;
            return 0;
        }
    }
}

void EFLoadSaveMgr_SP::RemoteTimeStamp(LSM_WII_REMOTE_GET_TIMESTAMP* r)
{
    // Done in one call without a stage. The output needs room for an int64_t; a null one turns the
    // action into nothing.
    int64_t* out = Ptr<int64_t>(r->output);
    if (out != nullptr)
    {
        WPADGetGameDataTimeStamp(static_cast<int32_t>(r->channel), out);
    }
}

void EFLoadSaveMgr_SP::RemoteTitle(LSM_WII_REMOTE_GET_TITLE* r)
{
    // The output needs room for 17 bytes. It is left as it was when the platform has no title, so
    // the caller has to set it beforehand to tell the two apart.
    char* out = Ptr<char>(r->output);
    if (out == nullptr)
    {
        return;
    }
    const uint16_t* title = WPADGetGameTitleUtf16(static_cast<int32_t>(r->channel));
    if (title != nullptr)
    {
        // At most 16 bytes of text and the terminator.
        Ucs2ToUtf8(title, WPAD_GAME_TITLE_UNITS, out, 17);
    }
}
