/*
 * Moves file requests through a table of handle records and passes blocking reads straight to the
 * disc layer. An HKFile_BC reserves a record in goHKFileMgr, requests an open and then polls the
 * record's state, which the manager and the platform's Specific hooks advance as Update is pumped.
 * The order is reserve, open, any number of reads, close; an open or read requested in the wrong
 * state is refused and leaves the record as it was. The HKF functions bypass the table and work on
 * goAsyncIOMgr's slots.
 */
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"

#include <cstring>

#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"

HKFileMgr goHKFileMgr;
// The search starts one past this index, so -1 makes handle 0 the first candidate.
long HKFile_BC::gNextHandleToCheck = -1;

// ---------------------------------------------------------------------------------------------------------

HKFileMgr_BC::HKFileMgr_BC()
{
    for (HKFileHandleRecord& r : mHandles)
    {
        r.state = HKFileHandleState_Free;
        r.mode = HKFileOpenMode_Read;
        r.name[0] = 0;
        r.destination = nullptr;
        r.requested = 0;
        r.bytesRead = 0;
    }
}

HKFileMgr_BC::~HKFileMgr_BC() {}

// A handle of -1 cast to unsigned long is far above the limit, so the one comparison covers
// negative values too.
unsigned long HKFileMgr_BC::GetHandleProgress(unsigned long handle)
{
    return handle < kNumHandles ? mHandles[handle].bytesRead : 0;
}

long HKFileMgr_BC::GetFreeFileHandle(const char* name, HKFileOpenMode mode)
{
    if (name == nullptr || std::strlen(name) >= sizeof(mHandles[0].name))
    {
        return -1;
    }
    for (long i = 1; i <= kNumHandles; ++i)
    {
        // Round robin from the handle given out last: after 9 the first candidate is (9 + 1) % 10
        // = 0, and 9 itself is tried last, at i = 10. Adding kNumHandles before the second modulo
        // keeps the index from going negative.
        const long h = ((HKFile_BC::gNextHandleToCheck + i) % kNumHandles + kNumHandles) % kNumHandles;
        HKFileHandleRecord& r = mHandles[h];
        if (r.state != HKFileHandleState_Free)
        {
            continue;
        }
        r.state = HKFileHandleState_Reserved;
        r.mode = mode;
        std::strcpy(r.name, name);
        r.destination = nullptr;
        r.requested = 0;
        r.bytesRead = 0;
        HKFile_BC::gNextHandleToCheck = h;
        return h;
    }
    return -1;
}

unsigned long HKFileMgr_BC::GetHandleState(unsigned long handle) const
{
    return handle < kNumHandles ? mHandles[handle].state : static_cast<uint32_t>(HKFileHandleState_Free);
}

bool HKFileMgr_BC::RequestFileOpen(unsigned long handle)
{
    if (handle >= kNumHandles || mHandles[handle].state != HKFileHandleState_Reserved)
    {
        return false;
    }
    // The state is set before the platform call so that an immediate failure can overwrite it with
    // NotFound. The result is read back from the state; the hook's own return value is not used.
    mHandles[handle].state = HKFileHandleState_Opening;
    SpecificRequestFileOpen(handle);
    return mHandles[handle].state != HKFileHandleState_NotFound;
}

void HKFileMgr_BC::CloseHandle(unsigned long handle)
{
    if (handle >= kNumHandles || mHandles[handle].state == HKFileHandleState_Free)
    {
        return;
    }
    // The platform close comes first, while the record still holds its state and name; once the
    // state is Free the next search may hand the record out.
    SpecificRequestFileClose(handle);
    HKFileHandleRecord& r = mHandles[handle];
    r.state = HKFileHandleState_Free;
    r.name[0] = 0;
    r.destination = nullptr;
    r.requested = 0;
    r.bytesRead = 0;
}

unsigned long HKFileMgr_BC::GetFileSize(unsigned long handle)
{
    if (handle >= kNumHandles)
    {
        return 0;
    }
    const uint32_t state = mHandles[handle].state;
    if (state == HKFileHandleState_Open || state == HKFileHandleState_Reading ||
        state == HKFileHandleState_EndOfFile)
    {
        return SpecificGetFileSize(handle);
    }
    return 0;
}

bool HKFileMgr_BC::RequestFileRead(unsigned long handle, void* destination, unsigned long size,
                                   HKAsyncReadCallback callback)
{
    if (handle >= kNumHandles)
    {
        return false;
    }
    HKFileHandleRecord& r = mHandles[handle];
    if (r.state != HKFileHandleState_Open && r.state != HKFileHandleState_ReadComplete)
    {
        return false;
    }
    // Kept for a refused start, which puts back only the state; destination, requested and
    // bytesRead keep the values of the refused read.
    const uint32_t previous = r.state;
    r.bytesRead = 0;
    r.destination = destination;
    r.requested = static_cast<uint32_t>(size);
    r.state = HKFileHandleState_Reading;
    if (!SpecificFileRead(handle, destination, size, callback))
    {
        // A read that never started must not look like one in progress (or done).
        r.state = previous;
        return false;
    }
    return true;
}

void HKFileMgr_BC::Update()
{
    for (unsigned long h = 0; h < kNumHandles; ++h)
    {
        HKFileHandleRecord& r = mHandles[h];
        if (r.state == HKFileHandleState_Free)
        {
            continue;
        }
        // The platform step runs before the state is judged, so what it changes counts in this
        // same pass.
        SpecificUpdateFile(h);
        if (r.state == HKFileHandleState_Opening)
        {
            if (SpecificIsFileFound(h))
            {
                r.state = HKFileHandleState_Open;
            }
            else if (SpecificIsFileNotFound(h))
            {
                r.state = HKFileHandleState_NotFound;
            }
        }
        else if (r.state == HKFileHandleState_Reading)
        {
            if (SpecificHasFileHitEOF(h))
            {
                r.state = HKFileHandleState_EndOfFile;
            }
            else if (r.bytesRead == r.requested)
            {
                r.state = HKFileHandleState_ReadComplete;
            }
        }
    }
    // Runs once, after all handles; the checks above see its effects at the next Update.
    SpecificUpdate();
}

// ---------------------------------------------------------------------------------------------------------

HKFileMgr::HKFileMgr() {}

HKFileMgr::~HKFileMgr() {}

// ---------------------------------------------------------------------------------------------------------

HKFile_BC::HKFile_BC() : mHandle(-1) {}

HKFile_BC::~HKFile_BC()
{
    Close();
}

long HKFile_BC::OpenAsync(const char* name, HKFileOpenMode mode)
{
    if (mHandle >= 0)
    {
        return kWrongState;
    }
    const long handle = goHKFileMgr.GetFreeFileHandle(name, mode);
    if (handle < 0)
    {
        // A null name or one of 256 characters or more also ends here, because the search answers
        // -1 for both.
        return kNoFreeHandle;
    }
    if (!goHKFileMgr.RequestFileOpen(static_cast<unsigned long>(handle)))
    {
        // mHandle is not set yet, so neither Close nor the destructor would give this handle back.
        goHKFileMgr.CloseHandle(static_cast<unsigned long>(handle));
        return kRefused;
    }
    mHandle = static_cast<int32_t>(handle);
    return kOk;
}

unsigned long HKFile_BC::GetProgress(unsigned long* bytes)
{
    if (mHandle < 0)
    {
        if (bytes != nullptr)
        {
            *bytes = 0;
        }
        return HKFileHandleState_Free;
    }
    if (bytes != nullptr)
    {
        *bytes = goHKFileMgr.GetHandleProgress(static_cast<unsigned long>(mHandle));
    }
    return goHKFileMgr.GetHandleState(static_cast<unsigned long>(mHandle));
}

long HKFile_BC::ReadAsync(void* destination, unsigned long size, HKAsyncReadCallback callback)
{
    if (mHandle < 0)
    {
        return kWrongState;
    }
    // Covers a handle in the wrong state too: a read requested while still opening or reading is
    // refused, not reported as kWrongState.
    return goHKFileMgr.RequestFileRead(static_cast<unsigned long>(mHandle), destination, size, callback)
               ? kOk
               : kRefused;
}

unsigned long HKFile_BC::GetSize()
{
    return mHandle < 0 ? 0 : goHKFileMgr.GetFileSize(static_cast<unsigned long>(mHandle));
}

void HKFile_BC::Seek(unsigned long offset, unsigned long origin)
{
    if (mHandle >= 0)
    {
        goHKFileMgr.Seek(static_cast<unsigned long>(mHandle), offset, origin);
    }
}

void HKFile_BC::Close()
{
    if (mHandle >= 0)
    {
        goHKFileMgr.CloseHandle(static_cast<unsigned long>(mHandle));
        mHandle = -1;
    }
}

unsigned long HKFile_BC::GetFileSize(const char* name)
{
    if (mHandle >= 0)
    {
        Close();
        return 0;
    }
    if (OpenAsync(name, HKFileOpenMode_Read) != kOk)
    {
        return 0;
    }
    unsigned long state = GetProgress(nullptr);
    // Nothing else pumps the manager while this loop runs, so it calls Update itself. Only Open
    // and NotFound end it, and an open that fails at once has already returned above.
    while (state != HKFileHandleState_Open && state != HKFileHandleState_NotFound)
    {
        goHKFileMgr.Update();
        state = GetProgress(nullptr);
    }
    const unsigned long size = state == HKFileHandleState_Open ? GetSize() : 0;
    Close();
    return size;
}

// ---------------------------------------------------------------------------------------------------------

unsigned long HKFopen(const char* path, const char* mode)
{
    const long slot = goAsyncIOMgr.OpenFile(path, mode);
    // The literal keeps the value for none at 32 set bits whether long has 32 or 64.
    return slot < 0 ? 0xFFFFFFFFul : static_cast<unsigned long>(slot);
}

long HKFread(void* destination, unsigned long elementSize, unsigned long count, unsigned long handle)
{
    // Multiplied in 64 bits: 0x10000 x 0x10000 is 0x100000000, which 32 bits would turn into 0 and
    // report as an empty read. The limit below keeps the byte count positive in a 32-bit long.
    const uint64_t bytes = static_cast<uint64_t>(elementSize) * count;
    if (bytes == 0)
    {
        return 0;
    }
    if (bytes > 0x7FFFFFFFu || destination == nullptr)
    {
        return -1;
    }
    return goAsyncIOMgr.ReadFile(handle, destination, static_cast<unsigned long>(bytes));
}

unsigned long HKFsize(unsigned long handle)
{
    return goAsyncIOMgr.GetFileLength(handle);
}

long HKFseek(unsigned long handle, long offset, long origin)
{
    goAsyncIOMgr.Seek(handle, offset, origin);
    return 0;
}

long HKFclose(unsigned long handle)
{
    goAsyncIOMgr.CloseFile(handle);
    return 0;
}

bool HKGetRequestSizeOfOperation(unsigned long handle, unsigned long* bytes)
{
    if (bytes != nullptr)
    {
        *bytes = goAsyncIOMgr.SizeReadProgress(handle);
    }
    return true;
}

const char* HKGetWorkingFolder()
{
    return "";
}
