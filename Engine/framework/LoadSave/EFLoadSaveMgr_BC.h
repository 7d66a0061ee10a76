// The save-data manager's platform-independent layers: the CRC-32 and engine-data restore, and the queue
// of save-data actions with its callbacks, status words, checksum and buffers.
//
// Logic appends actions (gApiLoadSave); Update runs them back to back until one waits for the platform;
// an emptied queue ends with the completion callback, a failure drops the rest of the queue and calls the
// error callback. The platform layer (EFLoadSaveMgr_SP.h) carries the actions out. Main thread only.
#pragma once

#include <cstdint>

#include "Engine/framework/LoadSave/EFLoadSaveTypes.h"

// Action word: bit 31 done, bit 30 remember as last action, bits 24-27 argument count, bits 0-23 code.
const uint32_t kLSMDone = 0x80000000u;
const uint32_t kLSMRemember = 0x40000000u;
const uint32_t kLSMCodeMask = 0x00FFFFFFu;
inline uint32_t LSMArgCount(uint32_t word)
{
    return (word >> 24) & 0xFu;
}
inline uint32_t LSMActionWord(uint32_t code, uint32_t args)
{
    return (args << 24) | (code & kLSMCodeMask);
}

// Action codes.
enum EFLoadSaveAction
{
    kLSMCreateDirectory = 1,
    kLSMChangeDirectory = 2,
    kLSMGetDirectory = 3,
    kLSMComputeCheckSum = 4,
    kLSMVerifyCheckSum = 5,
    kLSMWriteBanner = 6,
    kLSMDeleteFile = 7,
    kLSMDeleteDirectory = 8,
    kLSMDeleteAllFiles = 9,
    kLSMWrite = 10,
    kLSMRead = 11,
    kLSMIsMyFileFit = 12,
    kLSMCardStatus = 13,
    kLSMSelectCard = 14,
    kLSMFormatCard = 15,
    kLSMOpen = 17,
    kLSMClose = 18,
    kLSMWriteOpen = 19,
    kLSMReadOpen = 20,
    kLSMDeleteNamed = 21,
    kLSMReadSaveGame = 26,
    kLSMWriteSaveGame = 27,
    kLSMSaveRemote = 33,
    kLSMLoadRemote = 34,
    kLSMRemoteTitle = 35,
    kLSMRemoteTimeStamp = 36,
};

// Argument records: the words that follow an action word (pointers are one word in this 32-bit build).
struct LSM_CREATE_DIRECTORY
{
    uint32_t name, stage;
};
typedef LSM_CREATE_DIRECTORY LSM_CHANGE_DIRECTORY;
typedef LSM_CREATE_DIRECTORY LSM_DELETE_DIRECTORY;
typedef LSM_CREATE_DIRECTORY LSM_DELETE_FILE;
struct LSM_GET_DIRECTORY
{
    uint32_t name, result;
};
struct LSM_WRITE
{
    uint32_t name, data, size, unused0, openMode, unused1, stage;
};
struct LSM_READ
{
    uint32_t name, size, unused0, stage, unused1;
};
struct LSM_READ_SAVE_GAME
{
    uint32_t a, b, c, stage;
};
typedef LSM_READ_SAVE_GAME LSM_WRITE_SAVE_GAME;
struct LSM_EMPTY
{
    uint32_t stage;
};
struct LSM_IS_MY_FILE_FIT
{
    uint32_t blocks, fileNodes, stage;
};
struct LSM_WII_REMOTE_LOAD
{
    uint32_t channel, buffer, length, callback, stage, attempts, failed[4], result, crc, storedLength;
};
struct LSM_WII_REMOTE_SAVE
{
    uint32_t channel, data, size, title, callback, attempts, failed[4], result, stage;
};
struct LSM_WII_REMOTE_GET_TIMESTAMP
{
    uint32_t channel, output, stage;
};
typedef LSM_WII_REMOTE_GET_TIMESTAMP LSM_WII_REMOTE_GET_TITLE;
static_assert(sizeof(LSM_WRITE) == 7 * 4 && sizeof(LSM_READ) == 5 * 4, "write and read records");
static_assert(sizeof(LSM_WII_REMOTE_LOAD) == 13 * 4 && sizeof(LSM_WII_REMOTE_SAVE) == 12 * 4,
              "remote records");

// The CRC-32 of zlib and PNG, and the restore of an engine-data buffer.
class EFLoadSaveBuff
{
public:
    EFLoadSaveBuff();

    // Reflected polynomial 0xEDB88320, register from 0xFFFFFFFF, result complemented; 0 for 0 bytes.
    static unsigned long ComputeCrc(const char* data, unsigned long length);

    // Engine-data buffer: header of 140 bytes (record count at 60, covered length at 64, header CRC at 68,
    // data CRC at 72), then records {tag 'KCHC', kind, payload length, payload}. Returns 1 restored, 0 a
    // CRC does not match or the covered length does not fit the buffer, 5 a bad tag or a record that runs
    // past the covered length, 6 an unknown kind. Records before a bad one stay applied.
    long UpdateEngineData(char* buffer, unsigned long bufferSize);
    // Where kind-0 records go (the game-memory manager's engine data); none: such records are refused
    // with 6.
    static void SetEngineDataBlock(void* block, unsigned long size);

protected:
    static uint32_t ms_auiCrcTable[256];
    static bool ms_bCrcTableBuilt;
    static void* ms_pEngineData;
    static unsigned long ms_ulEngineDataSize;
};

class EFLoadSaveMgr_BC : public EFLoadSaveBuff
{
public:
    static constexpr uint32_t kQueueWords = 128;
    static constexpr uint32_t kQueueMiddle = 64;

    EFLoadSaveMgr_BC();
    virtual ~EFLoadSaveMgr_BC();
    EFLoadSaveMgr_BC(const EFLoadSaveMgr_BC&) = delete;
    EFLoadSaveMgr_BC& operator=(const EFLoadSaveMgr_BC&) = delete;

    virtual uint32_t SpecificUpdate() = 0;
    virtual uint32_t SpecificInitialize() = 0;
    virtual uint32_t SpecificTerminate() = 0;
    // File operations: the handlers of their actions. The base does nothing and returns 0.
    virtual uint32_t CreateDirectory(LSM_CREATE_DIRECTORY*) { return 0; }
    virtual uint32_t ChangeDirectory(LSM_CHANGE_DIRECTORY*) { return 0; }
    virtual uint32_t DeleteDirectory(LSM_DELETE_DIRECTORY*) { return 0; }
    virtual uint32_t Write(LSM_WRITE*) { return 0; }
    virtual uint32_t Read(LSM_READ*) { return 0; }
    virtual uint32_t ReadSaveGame(LSM_READ_SAVE_GAME*) { return 0; }
    virtual uint32_t WriteSaveGame(LSM_WRITE_SAVE_GAME*) { return 0; }
    virtual uint32_t DeleteFile(LSM_DELETE_FILE*) { return 0; }
    virtual uint32_t DeleteAllFiles(LSM_EMPTY*) { return 0; }
    virtual uint32_t GetDirectory(LSM_GET_DIRECTORY*) { return 0; }
    virtual uint32_t IsMyFileFit(LSM_IS_MY_FILE_FIT*) { return 0; }
    virtual uint32_t GetFreeMem() { return 0; }
    virtual uint32_t VerifyCheckSum();
    virtual uint32_t GetLastCommand() { return 0; }

    // Stores an action (its word and argument words): appended at the tail (append 1) or placed in
    // front of the head. 1 stored, 0 no room on that side (nothing stored).
    uint32_t RegisterAction(const void* words, int append);
    // 1 while actions are queued; an empty queue is centred at 64.
    uint32_t IsAction();
    // Skips done actions; the code of the head action (0 when none is left).
    uint32_t GetAction();
    uint32_t* GetArgPtr() { return &maQueue[muiHead]; }
    uint32_t UnRegisterAction();

    // Clears the queue (centred at 64), flags and callbacks; 0 stops start-up.
    uint32_t Initialize();
    // At the framework's shut-down: what a queued or running action holds is given back.
    uint32_t Terminate() { return SpecificTerminate(); }
    void Update() { SpecificUpdate(); }
    void ProcessError();
    void CommandsCompleted();
    uint32_t ComputeCheckSum();

    void* GetUserTempBuffer(int size);
    void DestroyUserTempBuffer();
    void SetErrorCallBack(EFLoadSaveCallback callback) { mpfnErrorCallback = callback; }
    void SetCompleteCallBack(EFLoadSaveCallback callback) { mpfnCompleteCallback = callback; }
    void DestroyReadBuffer();

    uint32_t GetStatus() const { return muiStatus; }
    int32_t GetError() const { return miErrorCode; }
    uint32_t GetLastAction() const { return muiLastAction & kLSMCodeMask; }
    void* GetReadBuffer() const { return mpReadBuffer; }
    uint32_t GetReadBufferSize() const { return muiReadBufferSize; }
    void* GetFileDescriptor() { return maFileDescriptor; }
    uint32_t GetCheckSum() const { return muiCheckSum; }
    // Tests: the queue's indexes.
    uint32_t GetTail() const { return muiTail; }
    uint32_t GetHead() const { return muiHead; }

    static constexpr uint32_t kStatusFailed = 1;
    static constexpr uint32_t kStatusSucceeded = 2;

protected:
    // The owned read buffer, replaced by one of size bytes.
    uint8_t* NewReadBuffer(uint32_t size);
    void Fail(int32_t error)
    {
        muiStatus |= kStatusFailed;
        miErrorCode = error;
    }
    void Succeed() { muiStatus |= kStatusSucceeded; }

    const char* mpszFileName;
    const void* mpWriteData;
    uint32_t muiWriteSize;
    uint8_t* mpReadBuffer;
    uint32_t muiStatus;
    int32_t miErrorCode;
    uint8_t maFileDescriptor[64];
    uint32_t muiCheckSum;
    uint32_t maQueue[kQueueWords];
    uint32_t muiTail;
    uint32_t muiHead;
    uint32_t muiCurrent;
    uint32_t muiLastAction;
    void* mpUserTempBuffer;
    EFLoadSaveCallback mpfnErrorCallback;
    EFLoadSaveCallback mpfnCompleteCallback;
    uint32_t muiReadBufferSize;
};
