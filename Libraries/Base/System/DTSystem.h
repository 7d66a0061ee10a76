// The base library's one view of the system it runs on: the debug report, the fatal stop, the arenas of
// the two memory banks, the platform heap and the recursive mutex. Only its implementation (WII/) talks
// to the platform; every other file of the base library goes through here, DTPrintf or DTFATAL.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

namespace dtsystem
{
// Writes formatted text to the system's debug report.
void VReport(const char* format, va_list args);
// Sends the debug report's lines to sink instead of the console; null sends them back. For tests and fuzz
// targets that read or check what the engine reports.
using ReportSink = void (*)(const char* text);
void SetReportSink(ReportSink sink);
// Writes the message, with file and line, to the debug report and halts the program.
[[noreturn]] void Halt(const char* file, int line, const char* message);

// Copies size bytes from `from` when the process can read all of them; false (out untouched) when it
// cannot. For addresses that come from outside the engine (a value logic points at).
bool CopyIfReadable(void* out, const void* from, uint32_t size);

// Arena of the first memory bank, [lo, hi). Moving lo up hands the memory below it out for good.
void* GetArenaLo();
void* GetArenaHi();
void SetArenaLo(void* lo);
// Arena of the second memory bank, [lo, hi).
void* GetMEM2ArenaLo();
void* GetMEM2ArenaHi();

// The platform's first-fit heap over a caller's range; its bookkeeping lives inside the range.
struct PlatformHeap;
// Null when the range cannot hold a heap.
PlatformHeap* CreatePlatformHeap(void* start, uint32_t size);
// The largest block, aligned to `alignment` bytes (at least 4), that the heap can give now.
uint32_t GetAllocatableSize(PlatformHeap* heap, int alignment);
// Null when no free region fits.
void* AllocFromPlatformHeap(PlatformHeap* heap, uint32_t size, int alignment);

// Recursive mutex over the platform's: the owning thread may lock it again and must unlock as often.
// While the process has a single thread the lock is only recorded (owner and depth); once other threads
// exist it is taken through the platform mutex, and a thread that gets the platform mutex first waits for
// a holder from the single-threaded time to release. Lock, Unlock and TryLock are inline for the
// allocator's hot path.
class Mutex
{
public:
    Mutex();
    // The platform has no call that destroys a mutex; its record keeps all of its state in place, so
    // nothing is left to release.
    ~Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();
    // True when the lock was taken.
    bool TryLock();

    // False while the process has a single thread: until then a critical section that starts no thread
    // needs no lock, as a holder can only be the calling thread itself.
    static bool IsShared();
    // For a critical section that starts no thread: while the process has a single thread nothing is
    // taken and the answer is false; otherwise it locks and answers true. Pair a true answer with Unlock.
    bool LockIfShared();

private:
    void LockPlatform();
    void UnlockPlatform();
    bool TryLockPlatform();

    alignas(4) unsigned char maPlatformMutex[32];  // the platform's mutex record, its state in place
    std::atomic<uintptr_t> muiOwner;               // token of the holding thread, 0 when free
    uint32_t muiDepth;                             // written by the holder only
    bool mbPlatformHeld;                           // the holder took the platform mutex
};
}  // namespace dtsystem

#include "Libraries/Base/System/WII/DTSystemInline.h"
