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

// Open mode of a handle: recorded, not interpreted (the disc is read-only).
enum HKFileOpenMode
{
    HKFileOpenMode_Read = 0,
    HKFileOpenMode_Write = 1,
};

// Completion callback of an asynchronous read: bytes delivered, disc slot.
typedef void (*HKFileReadCallback)(long bytes, unsigned long slot);

// Handle states, also the result of HKFile_BC::GetProgress.
enum HKFileHandleState
{
    HKFileHandleState_Free = 0,
    HKFileHandleState_Reserved = 1,  // name and mode recorded, open not yet requested
    HKFileHandleState_Opening = 3,
    HKFileHandleState_Open = 4,
    HKFileHandleState_NotFound = 5,
    HKFileHandleState_Reading = 6,
    HKFileHandleState_ReadComplete = 7,
    HKFileHandleState_EndOfFile = 8,  // never set on this platform
};

struct HKFileHandleRecord
{
    uint32_t state;  // HKFileHandleState
    HKFileOpenMode mode;
    char name[256];
    void* destination;
    uint32_t requested;
    uint32_t bytesRead;
};
static_assert(sizeof(HKFileHandleRecord) == 276, "handle record layout");

class HKFileMgr_BC
{
public:
    enum
    {
        kNumHandles = 10
    };

    HKFileMgr_BC();
    virtual unsigned long GetHandleProgress(unsigned long handle);
    virtual void SpecificUpdate() {}
    virtual void SpecificUpdateFile(unsigned long /*handle*/) {}
    virtual bool SpecificRequestFileOpen(unsigned long /*handle*/) { return false; }
    virtual void SpecificRequestFileClose(unsigned long /*handle*/) {}
    virtual bool SpecificIsFileFound(unsigned long /*handle*/) { return false; }
    virtual bool SpecificIsFileNotFound(unsigned long /*handle*/) { return false; }
    virtual unsigned long SpecificGetFileSize(unsigned long /*handle*/) { return 0; }
    virtual bool SpecificFileRead(unsigned long /*handle*/, void* /*destination*/, unsigned long /*size*/,
                                  void* /*callback*/)
    {
        return false;
    }
    virtual void SpecificFileWrite(unsigned long /*handle*/) {}
    virtual bool SpecificFileReadLoop(unsigned long /*handle*/, void* /*destination*/, unsigned long /*size*/,
                                      void* /*callback*/)
    {
        return false;
    }
    virtual bool SpecificHasFileHitEOF(unsigned long /*handle*/) { return false; }
    virtual ~HKFileMgr_BC();

    // A free handle reserved with name and mode, or -1 when all ten are in use (or the name does not fit).
    long GetFreeFileHandle(const char* name, HKFileOpenMode mode);
    unsigned long GetHandleState(unsigned long handle) const;
    // Only a reserved handle; false when the open failed at once (the handle is then not found).
    bool RequestFileOpen(unsigned long handle);
    void CloseHandle(unsigned long handle);
    // Size of the open file, 0 in states without a size (read complete included).
    unsigned long GetFileSize(unsigned long handle);
    // Only from open or read complete. True once started, even when the disc layer refused the read.
    bool RequestFileRead(unsigned long handle, void* destination, unsigned long size, void* callback);
    // Advances every handle and pumps the disc layer. Call several times per frame.
    void Update();

protected:
    HKFileHandleRecord mHandles[kNumHandles];
};

class HKFileMgr_SP : public HKFileMgr_BC
{
public:
    HKFileMgr_SP();
    unsigned long GetHandleProgress(unsigned long handle) override;
    void SpecificUpdate() override;
    void SpecificUpdateFile(unsigned long handle) override;
    bool SpecificRequestFileOpen(unsigned long handle) override;
    void SpecificRequestFileClose(unsigned long handle) override;
    bool SpecificIsFileFound(unsigned long handle) override;
    bool SpecificIsFileNotFound(unsigned long handle) override;
    unsigned long SpecificGetFileSize(unsigned long handle) override;
    bool SpecificFileRead(unsigned long handle, void* destination, unsigned long size,
                          void* callback) override;
    void SpecificFileWrite(unsigned long handle) override;
    bool SpecificFileReadLoop(unsigned long handle, void* destination, unsigned long size,
                              void* callback) override;
    bool SpecificHasFileHitEOF(unsigned long handle) override;
    ~HKFileMgr_SP() override;

    // origin 0: from the start, 1: from the current position.
    void Seek(unsigned long handle, unsigned long offset, unsigned long origin);
    // Disc slot behind a handle, -1 for none.
    int32_t GetSlot(unsigned long handle) const { return handle < kNumHandles ? miSlot[handle] : -1; }

protected:
    int32_t miSlot[kNumHandles];
};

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
    long ReadAsync(void* destination, unsigned long size, void (*callback)(long bytes, unsigned long slot));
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
