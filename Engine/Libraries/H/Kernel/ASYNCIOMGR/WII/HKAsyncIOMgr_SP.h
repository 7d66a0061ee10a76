// Disc layer: every file the engine reads comes through one of four slots, over the DVD library.
//
// Reads go in chunks of at most 128 KiB. The drive moves multiples of 32 bytes to 32-byte-aligned memory
// from 4-byte-aligned offsets, so a chunk that does not fit those rules goes through the slot's bounce
// buffer and is copied out; aligned follow-up chunks go straight to the caller's memory. A synchronous
// read keeps its last chunk as a cache, so small sequential reads cost one transfer per 128 KiB.
//
// Asynchronous reads finish in the DVD library's completion callbacks, which the library delivers when
// it is polled: every Update, and every round of a synchronous wait. Callers poll IsCompleted or the
// file manager's handle states. Main thread only.
//
// Disc faults never reach callers as errors: the drive watch (CheckErrors) keeps control while the
// drive reports a problem and stops the program on a fatal drive error. A read that the drive cancels
// ends unfinished (slot ready again, nothing reported as read). Closing a file while its read is in
// flight cancels the transfer: nothing lands in the destination after the close, nothing is reported,
// and the slot closes at a later Update.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr_BC.h"

// The DVD library's open-file record; only the disc layer's implementation knows its layout.
struct DVDFileInfo;

enum
{
    kHKAsyncChunkSize = 131072,
    kHKAsyncNumSlots = 4,
};

struct HKAsyncFileSlot
{
    enum State
    {
        kClosed = 0,
        kReady = 1,  // opened, or the last synchronous read was served from the cache
        kBusy = 2,   // a disc transfer is in flight
        kCompleted = 3,
    };

    uint32_t requested;  // bytes of the operation, cut to what is left in the file
    uint32_t toReport;   // byte count handed to the completion callback
    int32_t state;
    HKAsyncReadCallback callback;
    uint8_t* destination;
    alignas(4) uint8_t fileInfo[64];  // the DVDFileInfo; user data: the slot index
    int32_t entry;                    // -1 when closed
    uint32_t position;                // file offset of the next read
    int32_t priority;
    uint32_t closePending;
    uint32_t transferred;  // bytes delivered to the destination so far
    alignas(32) uint8_t bounce[kHKAsyncChunkSize + 32];
    uint8_t* dataPointer;  // where the current chunk goes
    uint32_t chunkStart;   // file offset of the chunk's first byte (aligned down to 4)
    uint32_t chunkLength;  // bytes of file data from chunkStart
    uint32_t asynchronous;
    bool open;
    bool bounceValid;  // the bounce buffer holds file bytes [chunkStart, chunkStart + chunkLength)
    char name[256];

    // Layer bookkeeping.
    bool chunkInBounce;     // the chunk in flight goes to the bounce buffer
    bool callbackPending;   // an empty asynchronous read reports at the next Update
    bool canceled;          // the last operation was cancelled by the drive
    bool loop;              // a read that wraps to the file's start
    uint32_t segmentStart;  // loop read: file offset of the piece being read
    uint32_t segmentLength;
    uint32_t segmentDone;
};
static_assert(offsetof(HKAsyncFileSlot, toReport) == 4 && offsetof(HKAsyncFileSlot, state) == 8 &&
                  offsetof(HKAsyncFileSlot, callback) == 12 && offsetof(HKAsyncFileSlot, destination) == 16 &&
                  offsetof(HKAsyncFileSlot, fileInfo) == 20,
              "file slot layout");
static_assert(offsetof(HKAsyncFileSlot, bounce) % 32 == 0 && sizeof(HKAsyncFileSlot::bounce) == 131072 + 32,
              "bounce buffer: 128 KiB + 32 bytes, 32-byte aligned");

class HKAsyncIOMgr_SP : public HKAsyncIOMgr_BC
{
public:
    HKAsyncIOMgr_SP();
    ~HKAsyncIOMgr_SP() override;

    // Console requests, drive watch, then slots whose close was deferred.
    virtual void Update();
    virtual void Terminate();
    virtual long OpenAsyncFile(const char* path, const char* mode);  // not supported: -1
    // Starts an asynchronous read at the slot's position. False when the slot is not valid or busy.
    virtual bool ReadAsyncFile(unsigned long slot, void* destination, unsigned long size,
                               HKAsyncReadCallback callback);
    virtual void CloseAsyncFile(unsigned long slot);
    // Slot 1 to 3, or -1 when the file is not on the disc or no slot is free.
    virtual long OpenFile(const char* path, const char* mode);
    // Blocks; bytes the position advanced, 0 at the end of the file, -1 when the read could not start.
    virtual long ReadFile(unsigned long slot, void* destination, unsigned long size);
    // While a transfer is in flight: cancels it and closes at a later Update.
    virtual void CloseFile(unsigned long slot);
    virtual void TouchDisc(bool wait, const char* path);
    virtual void WaitForDisc(const char* path);
    // Reads size bytes from the position, wrapping to the file's start at its end.
    virtual bool ReadAsyncFileLoop(unsigned long slot, void* destination, unsigned long size,
                                   HKAsyncReadCallback callback);

    bool Read(unsigned long slot, void* destination, unsigned long size, HKAsyncReadCallback callback,
              bool checkFirst);
    bool IsCompleted(unsigned long slot) const;
    unsigned long SizeReadProgress(unsigned long slot) const;
    bool IsValidSlot(unsigned long slot) const;
    // Moves the position (origin 0: absolute, 1: relative) and drops the read cache.
    void Seek(unsigned long slot, long offset, long origin);
    unsigned long GetFileLength(unsigned long slot) const;
    const HKAsyncFileSlot& GetSlot(unsigned long slot) const { return mSlots[slot]; }

    // Drive watch: returns at once while mbDelayErrors is set; otherwise, while the drive reports a
    // problem (status above 3, fatal, or busy with the disc not identified), the game is frozen (the
    // hooks), the console's disc message is shown and the drive polled a retrace at a time; mbNoDiscSeen
    // (no disc) and mbReadRetrySeen (retry) are recorded. Once the drive reads again the Reading message
    // stays 2 s. A fatal error shows its screen until POWER or RESET, which stop the program.
    void CheckErrors(unsigned long depth);
    void StayOnFatalError();
    // Inside a disc error POWER and RESET act whether requests are enabled or not: the console turns off,
    // or (RESET) goes back to its system menu, after the clean-up.
    void CheckPowerResetDuringError();
    // The clean-up before the console leaves the program: a black screen, the game's part (hooks), the
    // controllers let go (ReleaseControllers), the drive's commands cancelled.
    void KYVShutdownCleanup(bool powerOff);
    // Power-off: when the remote library is set up, remotes 0-3 are disconnected and the clean-up waits
    // until none answers, 2 s at most. Otherwise the controller ports are recalibrated and the remotes
    // reconnected, the wait for that also 2 s at most. Either wait ends with a message when it runs out.
    static void ReleaseControllers(bool powerOff);
    // Console requests, carried out after the clean-up: while power and reset are enabled, power-off
    // turns the console off, reset restarts the program, a return to the menu goes there; a return to the
    // data manager goes there in any case. The program does not come back (a failed restart does).
    void CheckShutdown();
    // The console's buttons outside a disc error: they only record the request. RESET is heard from the
    // first pump on when nothing else hears it; POWER stays with the program's start-up, which ends the
    // frame loop and shuts the engine down cleanly (the HOME-button menu hands it here while it is open).
    static void PowerCallback();
    static void ResetCallback();

    static void DvdCallback(int32_t result, DVDFileInfo* fileInfo);
    static void DvdLoopCallback(int32_t result, DVDFileInfo* fileInfo);
    static void DvdSeekCallback(int32_t result, DVDFileInfo* fileInfo);
    static void DvdTouchDiscCallback(int32_t result, DVDFileInfo* fileInfo);

    int32_t miLastDriveStatus;
    bool mbErrorMode;
    bool mbPowerResetEnabled;
    bool mbResetRequested;
    bool mbPowerOffRequested;
    bool mbReturnToMenuRequested;
    bool mbReturnToDataManagerRequested;
    bool mbInShutdownCleanup;
    bool mbDelayErrors;
    uint32_t mbReadRetrySeen;
    uint32_t mbNoDiscSeen;

private:
    bool mbResetCallbackInstalled;
    friend void ReadNext(unsigned long slot);
    void ResetSlot(HKAsyncFileSlot& s);
    void IssueBounce(unsigned long slot, uint32_t offset, uint32_t dataLength,
                     void (*callback)(int32_t result, DVDFileInfo* fileInfo));
    void IssueLoopChunk(unsigned long slot);
    // The slot a looping-read callback continues; nullptr when there is none, or when the callback ended
    // the read instead (failed, or a close is pending).
    static HKAsyncFileSlot* LoopingSlot(int32_t result, DVDFileInfo* fileInfo, unsigned long* slot);
    void Finish(unsigned long slot);
    void EndUnfinished(unsigned long slot);

    HKAsyncFileSlot mSlots[kHKAsyncNumSlots];
};

// Issues the next chunk of the slot's read.
void ReadNext(unsigned long slot);
// Copies a path, turning every '\\' into '/'; destination holds at least 256 bytes, longer paths are cut.
void ConvertBackSlashToSlash(char* destination, const char* source);
