// gApiLoadSave: adaptors over the save-data manager (goLoadSaveMgr), its banner and the platform's own
// save interface of the hardware-abstraction layer.
#include <cstring>

#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"
#include "Engine/framework/HardwareLayer/EFHardwareAbstractionLayer.h"
#include "Engine/framework/LoadSave/EFLoadSaveMgr.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Libraries/Base/Stream/DTIniFile.h"

namespace
{
// Gives logic its save and load calls by turning typed arguments into what three backends expect.
// File and card commands become a command code with a list of 32-bit words and go through Queue to
// goLoadSaveMgr; banner, buffer, status and remote calls use that manager's methods directly; and
// a last group goes to the hardware layer's own service through Service. W makes the words: a
// pointer is carried as a number, so its address has to fit in 32 bits. InitLoadSaveEntries fills
// the table and must run before logic calls through it.
template <typename T>
uint32_t W(T* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
// The bit pattern is kept for negative numbers: -1 travels as 0xFFFFFFFF.
uint32_t W(long v)
{
    return static_cast<uint32_t>(v);
}
uint32_t W(int v)
{
    return static_cast<uint32_t>(v);
}

// The words are told apart only by their position, so each caller's list must keep the order its
// command expects, including the zeros at the end. The list itself lives only for the length of
// this call, and pointers in it are passed on without copying what they point to.
long Queue(uint32_t code, std::initializer_list<uint32_t> args)
{
    return goLoadSaveMgr.Queue(code, args.begin(), static_cast<uint32_t>(args.size()));
}

// Asks the hardware layer each time and keeps no pointer. The result is used without a null check,
// so the layer and its service must exist before logic calls an entry built on this.
HKLoadSaveService* Service()
{
    return EFHardwareAbstractionLayer::GetHardwareLayer()->GetLoadSaveService();
}

// Null means the key is missing from the ini data. The text belongs to the ini entry and must not
// be freed by the caller.
const char* Setting(const char* key)
{
    const IniListNode* node = DTIniFile::GetInstance().FindEntry(key);
    return node != nullptr ? node->GetValue() : nullptr;
}

long CreateDirectory(char* name)
{
    return Queue(kLSMCreateDirectory, {W(name), 0});
}
long ChangeDirectory(char* name)
{
    return Queue(kLSMChangeDirectory, {W(name), 0});
}
long DeleteDirectory(char* name)
{
    return Queue(kLSMDeleteDirectory, {W(name), 0});
}
// Sends seven words. The fourth argument still has to be sent, whatever its name says, because
// openMode is found by its place after it.
long Write(const char* name, const void* data, int size, int unused, int openMode)
{
    return Queue(kLSMWrite, {W(name), W(data), W(size), W(unused), W(openMode), 0, 0});
}
long WriteSaveGame(char* a, char* b, char* c)
{
    return Queue(kLSMWriteSaveGame, {W(a), W(b), W(c), 0});
}
long Read(const char* name, int size, int unused)
{
    return Queue(kLSMRead, {W(name), W(size), W(unused), 0, 0});
}
// The command takes a word between the caller's two, and it must be a valid address. The array is
// static so that the address stays good after this function has returned.
long ReadSaveGame(char* a, char* b)
{
    static const char kEmpty[] = "";
    return Queue(kLSMReadSaveGame, {W(a), W(kEmpty), W(b), 0});
}
long Delete(const char* name)
{
    return Queue(kLSMDeleteFile, {W(name), 0});
}
long DeleteAllFiles()
{
    return Queue(kLSMDeleteAllFiles, {0});
}
long GetDirectory(char* name)
{
    return Queue(kLSMGetDirectory, {W(name), 0});
}
long IsMyFileFit(int blocks, int fileNodes)
{
    return Queue(kLSMIsMyFileFit, {W(blocks), W(fileNodes), 0});
}
void SetErrorCallBack(EFLoadSaveCallback callback)
{
    goLoadSaveMgr.SetErrorCallBack(callback);
}
void SetCompleteCallBack(EFLoadSaveCallback callback)
{
    goLoadSaveMgr.SetCompleteCallBack(callback);
}
// The mask keeps only the command code's bits, so the result can be compared with a code;
// GetLastAction returns its number unmasked.
unsigned long GetLastCommand()
{
    return goLoadSaveMgr.GetLastCommand() & kLSMCodeMask;
}
unsigned long GetLastAction()
{
    return goLoadSaveMgr.GetLastAction();
}
long GetError()
{
    return goLoadSaveMgr.GetError();
}
unsigned long GetStatus()
{
    return goLoadSaveMgr.GetStatus();
}
void* GetReadBuffer()
{
    return goLoadSaveMgr.GetReadBuffer();
}
void DestroyReadBuffer()
{
    goLoadSaveMgr.DestroyReadBuffer();
}
long SetWorkingMemoryCard(int a, int b)
{
    return Queue(kLSMSelectCard, {W(a), W(b), 0});
}
// The port is always 0 here, while the slot next to it is asked from the manager.
long GetPortActuel()
{
    return 0;
}
unsigned long GetSlotActuel()
{
    return goLoadSaveMgr.GetCurrentSlot();
}
// Does nothing, like CheckFileValidity after it; both exist so that the table has a function to
// call in their places.
void TransferIcons() {}
void CheckFileValidity(const char*) {}
long FormatCard()
{
    return Queue(kLSMFormatCard, {0});
}
long GetCardStatus()
{
    return Queue(kLSMCardStatus, {0});
}
// There is no card information to show, so this and the port 2 entry always return null, and both
// active-card entries return 0.
void* GetPort1CardInfoBuffer()
{
    return nullptr;
}
void* GetPort2CardInfoBuffer()
{
    return nullptr;
}
long GetPort1ActiveMemoryCard()
{
    return 0;
}
long GetPort2ActiveMemoryCard()
{
    return 0;
}
void* GetFileDescriptor()
{
    return goLoadSaveMgr.GetFileDescriptor();
}
// Returns text in one static buffer that each call fills again, so a caller that wants to keep it
// should copy it. The result is never null: a missing setting gives an empty string.
const char* GetProductCode()
{
    static char sCode[256];
    const char* code = Setting("ProductCode");
    // Copies at most 255 characters, so a longer setting is cut. strncpy adds no terminator when
    // it cuts, which is why the last byte is set by hand below.
    std::strncpy(sCode, code != nullptr ? code : "", sizeof(sCode) - 1);
    sCode[sizeof(sCode) - 1] = '\0';
    return sCode;
}
// Only raises a request flag on the async I/O manager and returns to the caller; the argument is
// ignored.
void GoToMemCardManager(unsigned long)
{
    goAsyncIOMgr.mbReturnToDataManagerRequested = true;
}
// Writes neither output, so the caller's variables keep their values; the same goes for the card
// name below.
void EnumSavedContent(_sSaveContent**, unsigned long*) {}
void GetWorkingMemoryCardName(char*, int) {}
// The buffer is the manager's and is given back through DestroyTempBuffer, not freed by the
// caller.
void* GetTempBuffer(int size)
{
    return goLoadSaveMgr.GetUserTempBuffer(size);
}
void DestroyTempBuffer()
{
    goLoadSaveMgr.DestroyUserTempBuffer();
}
unsigned long GetFreeMem()
{
    return goLoadSaveMgr.GetFreeMem();
}
long InitSaveBanner(const sWiiBannerInfo* info)
{
    return goLoadSaveMgr.InitBanner(info);
}
// A second way to set up the banner, from separate texts and flags where InitSaveBanner takes one
// record.
void InitBanner(const char* title, const char* subtitle, unsigned long flags)
{
    goLoadSaveMgr.InitializeBannerInformation(title, subtitle, flags);
}
void SetBannerTexture(const char* image)
{
    goLoadSaveMgr.SetBannerTexture(image);
}
void SetIconTexture(unsigned long icon, const char* image, _EFWiiIconAnimationSpeed_e speed)
{
    goLoadSaveMgr.SetIconTexture(icon, image, speed);
}
// The 0 is fixed and says nothing about how the write went; the argument is ignored.
long WriteBannerFile(unsigned long)
{
    goLoadSaveMgr.WriteBannerFile();
    return 0;
}
void EnablePowerOffReset(long enable)
{
    goAsyncIOMgr.mbPowerResetEnabled = enable != 0;
}
// The file name comes from the ini data. Without that setting nothing is loaded and the caller is
// not told.
void LoadBannerFromDisc()
{
    if (const char* file = Setting("WIIBannerName"))
    {
        goLoadSaveMgr.LoadBannerFromDisc(file);
    }
}
// One setting serves every icon number, so the number passed on is what tells the icons apart.
// Without the setting nothing happens.
void LoadIconFromDisc(unsigned long icon, _EFWiiIconAnimationSpeed_e speed)
{
    if (const char* file = Setting("WIIIconName"))
    {
        goLoadSaveMgr.LoadIconFromDisc(icon, file, speed);
    }
}
long LoadWiiRemoteData(long channel, void* buffer, long* length, EFLoadSaveCallback callback)
{
    // The record is zeroed first, so a field not set below reaches the manager as 0. It lives on
    // this stack frame and is gone after the return, while the buffer and length inside it are the
    // caller's own addresses.
    LSM_WII_REMOTE_LOAD r = {};
    r.channel = W(channel);
    r.buffer = W(buffer);
    r.length = W(length);
    r.callback = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(callback));
    return goLoadSaveMgr.LoadWiiRemoteData(&r);
}
long SaveWiiRemoteData(long channel, const void* data, long size, const char* title,
                       EFLoadSaveCallback callback)
{
    // Built as in LoadWiiRemoteData, but the size travels by value here, not through a pointer,
    // since nothing is written back to it.
    LSM_WII_REMOTE_SAVE r = {};
    r.channel = W(channel);
    r.data = W(data);
    r.size = W(size);
    r.title = W(title);
    r.callback = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(callback));
    return goLoadSaveMgr.SaveWiiRemoteData(&r);
}
long GetWiiRemoteDataTimeStamp(long channel, long long* stamp)
{
    // The values are matched to the record's fields by position, so a change in the field order
    // has to be repeated here and in GetWiiRemoteDataTitle.
    LSM_WII_REMOTE_GET_TIMESTAMP r = {W(channel), W(stamp), 0};
    return goLoadSaveMgr.GetWiiRemoteDataTimeStamp(&r);
}
long GetWiiRemoteDataTitle(long channel, char* title)
{
    LSM_WII_REMOTE_GET_TITLE r = {W(channel), W(title), 0};
    return goLoadSaveMgr.GetWiiRemoteDataTitle(&r);
}
void SetForcedResultCode(_WiiNandResultCode code)
{
    goLoadSaveMgr.SetForcedResult(static_cast<int32_t>(code));
}
// Turns the service's result round: its 0 becomes 1 for logic and any other number becomes 0.
// DoMultiCallLoadSave does the same.
long StartLoadSave(_LoadSaveType type)
{
    return Service()->StartSingleCallLoadSave(type) == 0 ? 1 : 0;
}
long DoMultiCallLoadSave(_MCLoadSaveType type, _MCLoadSaveState state, unsigned long third)
{
    return Service()->DoMultiCallLoadSave(type, state, third != 0) == 0 ? 1 : 0;
}
long IsMemoryStickPresent()
{
    return Service()->IsMemStickPresent();
}
// Not turned round like StartLoadSave: here a non-zero result from the service becomes 1. Copying
// one pattern over the other would swap success and failure.
long SetLoadSaveCallFinishedCallback(void (*callback)())
{
    return Service()->SetLoadSaveCallFinishedCallback(callback) != 0 ? 1 : 0;
}
// Passes the pointer and size on without copying the data. The icon, animation, background and
// sound entries work the same way, each with its own service method.
long SetSaveData(const void* data, unsigned long size)
{
    return Service()->SetSaveData(data, size);
}
long SetIcon(const void* data, unsigned long size)
{
    return Service()->SetIcon(data, size);
}
long SetIconAnimation(const void* data, unsigned long size)
{
    return Service()->SetIconAnimation(data, size);
}
long SetBackground(const void* data, unsigned long size)
{
    return Service()->SetBackground(data, size);
}
long SetSound(const void* data, unsigned long size)
{
    return Service()->SetSound(data, size);
}
long SetSaveTitles(const char* a, const char* b, const char* c)
{
    return Service()->SetSaveTitles(a, b, c);
}
long SetParentalLevel(unsigned long level)
{
    return Service()->SetParentalControlLevel(level);
}
long SetUserId(unsigned long id)
{
    return Service()->SetUserId(id);
}
void SetSaveSlotCount(unsigned long count)
{
    Service()->SetSaveSlotCount(count);
}
long GetProfileSlotIndex()
{
    return Service()->GetProfileSlotIndex();
}
long IsSaveLoadActive()
{
    return Service()->IsSaveLoadActive();
}
long GetLoadSaveResult()
{
    return Service()->GetLoadSaveResult();
}
long GetLastLoadSaveErrorCode()
{
    return Service()->GetLastLoadSaveErrorCode();
}
// The numbers come back through the four pointers, which go to the service unchecked; the return
// value is the service's own.
long GetLoadSaveFreeMemResult(unsigned long* a, unsigned long* b, unsigned long* c, unsigned long* d)
{
    return Service()->GetLoadSaveFreeMemResult(a, b, c, d);
}
long GetLoadSaveFileListResult(long* a, FILEDESCRIPTOR* b, long* c, FILEDESCRIPTOR* d, long* e,
                               FILEDESCRIPTOR* f)
{
    return Service()->GetLoadSaveFileListResult(a, b, c, d, e, f);
}
long GetLoadSaveUserIdListResult(long* count, char** ids)
{
    return Service()->GetLoadSaveUserIdListResult(count, ids);
}
}  // namespace

void InitLoadSaveEntries()
{
    ApiLoadSave_& t = *reinterpret_cast<ApiLoadSave_*>(gApiLoadSave);
    // The list fills the fields by position, so it must follow the declaration order of
    // ApiLoadSave_. Swapping two entries with the same signature, such as SetIcon and SetSound,
    // still compiles but sends logic to the wrong one. The assignment replaces the whole record,
    // and a field beyond the end of the list would become null.
    t = ApiLoadSave_{CreateDirectory,
                     ChangeDirectory,
                     DeleteDirectory,
                     Write,
                     WriteSaveGame,
                     Read,
                     ReadSaveGame,
                     Delete,
                     DeleteAllFiles,
                     GetDirectory,
                     IsMyFileFit,
                     SetErrorCallBack,
                     SetCompleteCallBack,
                     GetLastCommand,
                     GetLastAction,
                     GetError,
                     GetStatus,
                     GetReadBuffer,
                     DestroyReadBuffer,
                     SetWorkingMemoryCard,
                     GetPortActuel,
                     GetSlotActuel,
                     TransferIcons,
                     CheckFileValidity,
                     FormatCard,
                     GetCardStatus,
                     GetPort1CardInfoBuffer,
                     GetPort2CardInfoBuffer,
                     GetPort1ActiveMemoryCard,
                     GetPort2ActiveMemoryCard,
                     GetFileDescriptor,
                     GetProductCode,
                     GoToMemCardManager,
                     EnumSavedContent,
                     GetWorkingMemoryCardName,
                     GetTempBuffer,
                     DestroyTempBuffer,
                     GetFreeMem,
                     InitSaveBanner,
                     InitBanner,
                     SetBannerTexture,
                     SetIconTexture,
                     WriteBannerFile,
                     EnablePowerOffReset,
                     LoadBannerFromDisc,
                     LoadIconFromDisc,
                     LoadWiiRemoteData,
                     SaveWiiRemoteData,
                     GetWiiRemoteDataTimeStamp,
                     GetWiiRemoteDataTitle,
                     SetForcedResultCode,
                     StartLoadSave,
                     DoMultiCallLoadSave,
                     IsMemoryStickPresent,
                     SetLoadSaveCallFinishedCallback,
                     SetSaveData,
                     SetIcon,
                     SetIconAnimation,
                     SetBackground,
                     SetSound,
                     SetSaveTitles,
                     SetParentalLevel,
                     SetUserId,
                     SetSaveSlotCount,
                     GetProfileSlotIndex,
                     IsSaveLoadActive,
                     GetLoadSaveResult,
                     GetLastLoadSaveErrorCode,
                     GetLoadSaveFreeMemResult,
                     GetLoadSaveFileListResult,
                     GetLoadSaveUserIdListResult};
}
