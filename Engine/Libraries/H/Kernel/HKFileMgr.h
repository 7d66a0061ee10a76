// File API of the engine, over the disc layer (ASYNCIOMGR/HKAsyncIOMgr.h).
//
// Two ways to read:
//  - polled: an HKFile_BC holds one of the file manager's ten handles; its owner requests an open or a
//    read and polls GetProgress once per step; the manager advances the handles each time Update is
//    pumped (several times per frame). Nothing here blocks except HKFile_BC::GetFileSize(name).
//  - synchronous: HKFopen and its siblings block the caller until the data is there. They serve start-up
//    and one-off reads.
// Main thread only. Completion callbacks of ReadAsync run from the disc layer's completion context.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Kernel/WII/HKFileMgr_SP.h"

class HKFileMgr : public HKFileMgr_SP
{
public:
    HKFileMgr();
    ~HKFileMgr() override;
};

extern HKFileMgr goHKFileMgr;

// A file read by polling. Results of OpenAsync and ReadAsync.
class HKFile_BC
{
public:
    enum Result
    {
        kOk = 0,
        kWrongState = 1,  // already open, or not open
        kNoFreeHandle = 2,
        kRefused = 3,  // refused or failed
    };

    HKFile_BC();
    ~HKFile_BC();
    HKFile_BC(const HKFile_BC&) = delete;
    HKFile_BC& operator=(const HKFile_BC&) = delete;

    long OpenAsync(const char* name, HKFileOpenMode mode);
    // The handle's state (0 without a handle); bytes, when not null, receives the bytes read so far.
    unsigned long GetProgress(unsigned long* bytes);
    // destination must stay valid until the read completes (state 7) or the file is closed.
    long ReadAsync(void* destination, unsigned long size, HKAsyncReadCallback callback);
    unsigned long GetSize();
    void Seek(unsigned long offset, unsigned long origin);
    void Close();
    // Size of the named file or 0. Blocks until the open has been decided.
    unsigned long GetFileSize(const char* name);

    long GetHandle() const { return mHandle; }

    // Handle index examined last by the handle search.
    static long gNextHandleToCheck;

private:
    int32_t mHandle;
};

// Synchronous calls. A handle is a disc slot 1 to 3; -1 (all bits set) means none.
unsigned long HKFopen(const char* path, const char* mode);
// Bytes read (not elements); 0 when elementSize x count is 0 or at the end of the file; -1 when the read
// could not start.
long HKFread(void* destination, unsigned long elementSize, unsigned long count, unsigned long handle);
unsigned long HKFsize(unsigned long handle);
// origin 0: set the position to offset; 1: move it by offset. Drops the slot's read cache. Returns 0.
long HKFseek(unsigned long handle, long offset, long origin);
long HKFclose(unsigned long handle);
// Bytes the slot's current operation delivered so far (0 for an invalid handle); always true.
bool HKGetRequestSizeOfOperation(unsigned long handle, unsigned long* bytes);
// Folder prefixed to engine paths: empty on this platform.
const char* HKGetWorkingFolder();
