// The base library's system view over the platform: the operating system's report, panic, arenas and
// mutex, and the memory library's expanded heap.
#include "Libraries/Base/System/DTSystem.h"

#include <sched.h>
#include <sys/uio.h>
#include <unistd.h>

#include <new>

#include "Platform/MEM/MEM.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSArena.h"

namespace dtsystem
{
namespace
{
// The constructor builds an OSMutex inside the raw bytes; launder yields a valid pointer to that
// object.
OSMutex* PlatformMutex(unsigned char* record)
{
    return std::launder(reinterpret_cast<OSMutex*>(record));
}

// PlatformHeap is just an opaque name for the library's handle; this undoes the cast made in
// CreatePlatformHeap.
MEMHeapHandle Handle(PlatformHeap* heap)
{
    return reinterpret_cast<MEMHeapHandle>(heap);
}
}  // namespace

void VReport(const char* format, va_list args)
{
    OSVReport(format, args);
}

bool CopyIfReadable(void* out, const void* from, uint32_t size)
{
    // With nothing to copy, the address is not examined at all.
    if (size == 0)
    {
        return true;
    }
    // The kernel reads on our behalf and answers EFAULT for an address we may not read, where a plain
    // load would fault.
    iovec local = {out, size};
    iovec remote = {const_cast<void*>(from), size};
    // An error (-1) and a short count both differ from size, so a partly readable range also
    // answers false.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

void SetReportSink(ReportSink sink)
{
    platform::os::SetReportSink(sink);
}

void Halt(const char* file, int line, const char* message)
{
    // Passed as an argument, so a percent sign in the message is not taken as a format directive.
    OSPanic(file, line, "%s", message);
}

void* GetArenaLo()
{
    return OSGetArenaLo();
}
void* GetArenaHi()
{
    return OSGetArenaHi();
}
void SetArenaLo(void* lo)
{
    OSSetArenaLo(lo);
}
void* GetMEM2ArenaLo()
{
    return OSGetMEM2ArenaLo();
}
void* GetMEM2ArenaHi()
{
    return OSGetMEM2ArenaHi();
}

PlatformHeap* CreatePlatformHeap(void* start, uint32_t size)
{
    return reinterpret_cast<PlatformHeap*>(MEMCreateExpHeapEx(start, size, 0));
}
uint32_t GetAllocatableSize(PlatformHeap* heap, int alignment)
{
    return MEMGetAllocatableSizeForExpHeapEx(Handle(heap), alignment);
}
void* AllocFromPlatformHeap(PlatformHeap* heap, uint32_t size, int alignment)
{
    return MEMAllocFromExpHeapEx(Handle(heap), size, alignment);
}

Mutex::Mutex() : muiOwner(0), muiDepth(0), mbPlatformHeld(false)
{
    // The header reserves plain bytes without knowing the platform's type; this stops the build if
    // that type outgrows them.
    static_assert(sizeof(OSMutex) <= sizeof(maPlatformMutex) && alignof(OSMutex) <= 4,
                  "the mutex record holds the platform's mutex");
    OSInitMutex(new (maPlatformMutex) OSMutex);
}

void Mutex::LockPlatform()
{
    OSLockMutex(PlatformMutex(maPlatformMutex));
    // A holder from the single-threaded time owns only muiOwner, not the platform mutex, so
    // getting the latter is not enough. A thread that already owns the lock must not come here: it
    // would wait for itself.
    while (muiOwner.load(std::memory_order_acquire) != 0)
    {
        sched_yield();
    }
    muiOwner.store(CurrentThreadToken(), std::memory_order_relaxed);
    muiDepth = 1;
    mbPlatformHeld = true;
}

// The order matters: once the owner reads 0 another thread may claim the lock and write depth and
// flag, so they are reset first. The platform mutex goes last, so that the next locker does not
// find a stale owner.
void Mutex::UnlockPlatform()
{
    muiDepth = 0;
    mbPlatformHeld = false;
    muiOwner.store(0, std::memory_order_release);
    OSUnlockMutex(PlatformMutex(maPlatformMutex));
}

bool Mutex::TryLockPlatform()
{
    if (!OSTryLockMutex(PlatformMutex(maPlatformMutex)))
    {
        return false;
    }
    // Unlike LockPlatform this does not wait; it hands the platform mutex back, as keeping it
    // after a failed try would shut out every later locker.
    if (muiOwner.load(std::memory_order_acquire) != 0)
    {
        OSUnlockMutex(PlatformMutex(maPlatformMutex));  // held since the single-threaded time
        return false;
    }
    muiOwner.store(CurrentThreadToken(), std::memory_order_relaxed);
    muiDepth = 1;
    mbPlatformHeld = true;
    return true;
}
}  // namespace dtsystem
