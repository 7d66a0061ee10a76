// File manager, platform-independent base: ten handles advanced by polling (see HKFileMgr.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr_BC.h"

// Open mode of a handle: recorded, not interpreted (the disc is read-only).
enum HKFileOpenMode
{
    HKFileOpenMode_Read = 0,
    HKFileOpenMode_Write = 1,
};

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
static_assert(offsetof(HKFileHandleRecord, mode) == 4 && offsetof(HKFileHandleRecord, name) == 8 &&
                  offsetof(HKFileHandleRecord, destination) == 264 &&
                  offsetof(HKFileHandleRecord, requested) == 268 &&
                  offsetof(HKFileHandleRecord, bytesRead) == 272,
              "handle record layout");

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
                                  HKAsyncReadCallback /*callback*/)
    {
        return false;
    }
    virtual void SpecificFileWrite(unsigned long /*handle*/) {}
    virtual bool SpecificFileReadLoop(unsigned long /*handle*/, void* /*destination*/, unsigned long /*size*/,
                                      HKAsyncReadCallback /*callback*/)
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
    bool RequestFileRead(unsigned long handle, void* destination, unsigned long size,
                         HKAsyncReadCallback callback);
    // Advances every handle and pumps the disc layer. Call several times per frame.
    void Update();

protected:
    HKFileHandleRecord mHandles[kNumHandles];
};
