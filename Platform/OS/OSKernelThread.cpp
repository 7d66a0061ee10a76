#include "Platform/OS/OSKernelThread.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/syscall.h>

#include <initializer_list>

// Calls entry with the call number in eax and up to five arguments in ebx, ecx, edx, esi and edi, as it
// expects; it keeps every register but eax. Plain code with no stack frame of its own that sanitizers would
// mark.
__asm__(
    ".text\n"
    ".p2align 4\n"
    ".globl OSKernelEntryCall\n"
    ".hidden OSKernelEntryCall\n"
    ".type OSKernelEntryCall, @function\n"
    "OSKernelEntryCall:\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 20(%esp), %eax\n"
    "    movl 24(%esp), %ebx\n"
    "    movl 28(%esp), %ecx\n"
    "    movl 32(%esp), %edx\n"
    "    movl 36(%esp), %esi\n"
    "    movl 40(%esp), %edi\n"
    "    call *16(%esp)\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    ret\n"
    ".size OSKernelEntryCall, .-OSKernelEntryCall\n");

namespace platform
{
namespace os
{
void* gKernelEntry = nullptr;

void FindKernelEntry()
{
    if (__atomic_load_n(&gKernelEntry, __ATOMIC_RELAXED) == nullptr)
    {
        __atomic_store_n(&gKernelEntry, reinterpret_cast<void*>(::getauxval(AT_SYSINFO)), __ATOMIC_RELAXED);
    }
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void FutexWait(int32_t* word, int32_t seen)
{
    KernelCall(SYS_futex, long(word), FUTEX_WAIT_PRIVATE, seen);
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void FutexWaitFor(int32_t* word, int32_t seen,
                                                                                 uint64_t ns)
{
    const struct
    {
        long tv_sec;
        long tv_nsec;
    } timeout = {long(ns / 1000000000u), long(ns % 1000000000u)};  // the system call's own form
    KernelCall(SYS_futex, long(word), FUTEX_WAIT_PRIVATE, seen, long(&timeout));
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void FutexWake(int32_t* word)
{
    KernelCall(SYS_futex, long(word), FUTEX_WAKE_PRIVATE, 1);
}

bool StartKernelThread(int (*run)(void*), void* arg, uint32_t stackBytes)
{
    FindKernelEntry();
    void* stack =
        ::mmap(nullptr, stackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
    {
        return false;
    }
    // The thread starts with this mask and keeps it. Faults stay open: a blocked one kills the process at
    // once, where a handler (the GPU stand-in's watch of texture memory) may take it on any thread.
    sigset_t all, old;
    sigfillset(&all);
    for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
    {
        sigdelset(&all, fault);
    }
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const int tid = ::clone(run, static_cast<uint8_t*>(stack) + stackBytes,
                            CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM, arg);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (tid < 0)
    {
        ::munmap(stack, stackBytes);
        return false;
    }
    return true;
}
}  // namespace os
}  // namespace platform
