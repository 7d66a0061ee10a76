// Stand-in for the console's disc library: the disc is a folder on the host.
//
// The root folder is the working directory unless platform::dvd::SetRootFolder names another. Paths are
// relative to the root ('/' at the start optional, '\\' read as '/'), matched without regard to case
// like the console's disc file system; ".." components and absolute host paths are refused, so no path
// leads out of the root.
//
// Asynchronous commands (reads, seeks) are queued and never complete inside the call that issued them.
// They complete, in priority order (0 first, then issue order), when the engine next polls the library:
// DVDGetDriveStatus, DVDGetCommandBlockStatus, DVDGetFileInfoStatus or platform::dvd::Pump. A poll
// completes only commands queued before it began; callbacks run inside the poll (the console runs them
// in interrupt context). While the drive reports a problem (cover open, no disc, wrong disc, retry,
// fatal error, or busy with the disc not yet identified) nothing completes. As the console's drive does by
// DMA, the bytes of the read due next move in the background from the moment it is due, on a worker of
// the stand-in (a read under 1 MiB that does not follow the last one at once only when the worker is
// awake: waking it would cost more than the read); the poll that completes it waits for them, reading on
// its own thread what has not moved yet. A read not yet due, or due while the drive
// stalls, has a fault pending or its file is lost, moves no bytes; once DVDCancel, DVDCancelAll or Reset
// has returned, no byte of a cancelled read lands any more (some may have landed before).
//
// Every transfer is checked as the drive does: destination 32-byte aligned, length a positive multiple
// of 32, offset a multiple of 4; a violation stops the program with a message. Bytes past the file's end
// read as zero.
#pragma once

#include <cstdint>

extern "C"
{
    typedef int BOOL;

    struct DVDCommandBlock;
    struct DVDFileInfo;

    typedef void (*DVDCBCallback)(int32_t result, DVDCommandBlock* block);
    typedef void (*DVDCallback)(int32_t result, DVDFileInfo* fileInfo);

    struct DVDCommandBlock
    {
        DVDCommandBlock* next;
        DVDCommandBlock* prev;
        uint32_t command;
        int32_t state;  // DVD_STATE_*: 0 when no command is in flight
        uint32_t offset;
        uint32_t length;
        void* addr;
        uint32_t currTransferSize;
        uint32_t transferredSize;
        void* id;
        void* userData;  // free for the caller
        DVDCBCallback callback;
    };

    struct DVDFileInfo
    {
        DVDCommandBlock cb;
        uint32_t startAddr;  // the file's entry number on this host
        uint32_t length;     // file length in bytes
        DVDCallback callback;
        int32_t hostFile;  // host descriptor + 1; 0 when closed (a zeroed record is closed)
    };

    // Drive and command-block states.
    enum
    {
        DVD_STATE_FATAL_ERROR = -1,
        DVD_STATE_END = 0,
        DVD_STATE_BUSY = 1,
        DVD_STATE_WAITING = 2,
        DVD_STATE_COVER_CLOSED = 3,
        DVD_STATE_NO_DISK = 4,
        DVD_STATE_COVER_OPEN = 5,
        DVD_STATE_WRONG_DISK = 6,
        DVD_STATE_MOTOR_STOPPED = 7,
        DVD_STATE_PAUSING = 8,
        DVD_STATE_IGNORED = 9,
        DVD_STATE_CANCELED = 10,
        DVD_STATE_RETRY = 11,
    };

    // Results passed to callbacks (bytes read, or one of these).
    enum
    {
        DVD_RESULT_GOOD = 0,
        DVD_RESULT_FATAL_ERROR = -1,
        DVD_RESULT_IGNORED = -2,
        DVD_RESULT_CANCELED = -3,
    };

#define DVDGetLength(fileInfo) ((fileInfo)->length)

    void DVDInit(void);
    // Entry number (1 or more) of a file, -1 when there is none.
    int32_t DVDConvertPathToEntrynum(const char* path);
    BOOL DVDFastOpen(int32_t entrynum, DVDFileInfo* fileInfo);
    BOOL DVDOpen(const char* path, DVDFileInfo* fileInfo);
    // Refused (false) while a command of the file is in flight.
    BOOL DVDClose(DVDFileInfo* fileInfo);

    BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, int32_t length, int32_t offset,
                          DVDCallback callback, int32_t prio);
    // Blocks until the read is done (other queued commands may complete meanwhile); bytes read or a result.
    int32_t DVDReadPrio(DVDFileInfo* fileInfo, void* addr, int32_t length, int32_t offset, int32_t prio);
    BOOL DVDSeekAsyncPrio(DVDFileInfo* fileInfo, int32_t offset, DVDCallback callback, int32_t prio);

    int32_t DVDGetCommandBlockStatus(const DVDCommandBlock* block);
    int32_t DVDGetFileInfoStatus(const DVDFileInfo* fileInfo);
    int32_t DVDGetDriveStatus(void);
    BOOL DVDIsDiskIdentified(void);

    // Cancels a queued command; its callback receives DVD_RESULT_CANCELED at the next poll. Returns 0, or -1
    // when the block had no command in flight.
    int32_t DVDCancel(DVDCommandBlock* block);
    BOOL DVDCancelAsync(DVDCommandBlock* block, DVDCBCallback callback);
    int32_t DVDCancelAll(void);

    // The library shows its own fatal-error message (recorded only).
    BOOL DVDSetAutoFatalMessaging(BOOL enable);

}  // extern "C"

// Test hooks (host only).
namespace platform
{
namespace dvd
{
// Folder that plays the disc; null or "" means the working directory. Forgets known entries.
void SetRootFolder(const char* folder);
const char* GetRootFolder();

// Completes the queued commands that are due (see above). Returns how many completed.
int Pump();

// Back to a healthy drive: no script, no faults, no delay, identified disc, no lost files. Queued
// commands end at once with DVD_RESULT_CANCELED; known entries stay.
void Reset();

// Drive states to report, each for a number of polls; after the last one the drive is healthy again.
// Commands do not complete while the scripted state is other than idle (0) or busy (1).
struct DriveStep
{
    int32_t status;
    int polls;
};
void ScriptDriveStates(const DriveStep* steps, int count);
void SetDiskIdentified(bool identified);

// The next transfer fails and the drive reports DVD_STATE_RETRY for the next `retryPolls` polls; the
// retry then succeeds and the transfer completes with the right bytes.
void InjectReadRetry(int retryPolls);
// The next transfer fails for good: its callback receives DVD_RESULT_FATAL_ERROR and the drive reports
// DVD_STATE_FATAL_ERROR from then on (until Reset).
void InjectFatalError();
// A lost file cannot be found or opened; transfers of it when already open fail as a fatal error.
void LoseFile(const char* path);
void RestoreFile(const char* path);
// Every transfer waits this many polls before it may complete (0: the next poll).
void SetTransferDelay(int polls);

// Counters for tests.
uint32_t TransferCount();     // transfers completed since start (or Reset)
uint64_t TransferredBytes();  // bytes moved by those transfers
int PendingCommandCount();
bool AutoFatalMessaging();
}  // namespace dvd
}  // namespace platform
