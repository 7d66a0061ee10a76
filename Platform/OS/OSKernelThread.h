// Bare kernel threads: threads made with clone() rather than by the thread library, for the stand-ins'
// workers (the disc's transfers, the mixer). The C library then still counts the process as
// single-threaded, and what relies on that (the engine allocator's lock-free paths) keeps working. Such a
// thread shares the caller's thread-local storage, so its code must never allocate, call into the C library
// or touch thread-local storage: it makes its system calls through KernelCall (no errno), runs with every
// signal but the faults blocked, reaches shared state through atomic builtins, and is kept out of the
// sanitizers' reach. A fault handler may run on it, and must then keep to the same rules.
#pragma once

#include <cstdint>

#if !defined(__i386__)
#error "bare kernel threads are written for i386"
#endif

// What a bare thread runs (and what runs its code on the caller's thread) is not instrumented: the
// sanitizers' run-time keeps its state in the caller's thread-local storage.
#define OS_KERNEL_THREAD_INLINE inline __attribute__((always_inline, no_sanitize("address", "undefined")))

extern "C" long OSKernelEntryCall(void* entry, long n, long a, long b, long c, long d, long e);

namespace platform
{
namespace os
{
// The kernel's system-call entry of the vDSO (what the C library calls), or null where there is none. A
// 64-bit kernel may serve "int $0x80" on a slow path: on a virtual machine here it cost some 5 us a call
// against 0.15 us through the entry.
extern void* gKernelEntry;

// Finds the entry; call it on a library thread (it asks the C library) before the calls it should speed up.
void FindKernelEntry();

// A system call with no errno: the result, or minus the error.
OS_KERNEL_THREAD_INLINE long KernelCall(long n, long a, long b = 0, long c = 0, long d = 0, long e = 0)
{
    void* const entry = __atomic_load_n(&gKernelEntry, __ATOMIC_RELAXED);
    if (entry != nullptr)
    {
        return OSKernelEntryCall(entry, n, a, b, c, d, e);
    }
    long r;
    __asm__ volatile("int $0x80" : "=a"(r) : "0"(n), "b"(a), "c"(b), "d"(c), "S"(d), "D"(e) : "memory");
    return r;
}

// Sleeps while *word still holds seen (or until a wake).
void FutexWait(int32_t* word, int32_t seen);
// FutexWait for at most ns nanoseconds.
void FutexWaitFor(int32_t* word, int32_t seen, uint64_t ns);
// Wakes one thread sleeping on word.
void FutexWake(int32_t* word);

// Starts run(arg) on a bare kernel thread with a stack of stackBytes (never freed: the thread may live as
// long as the process) and every signal but the faults blocked; also finds the kernel's entry. False when
// none could be made.
bool StartKernelThread(int (*run)(void*), void* arg, uint32_t stackBytes);
}  // namespace os
}  // namespace platform
