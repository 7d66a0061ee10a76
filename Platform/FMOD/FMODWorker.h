// The mixer's thread: a bare kernel thread (Platform/OS/OSKernelThread.h), so the process still
// counts as single-threaded for the C library and the engine keeps its lock-free paths. A job must not
// allocate, call into the C library or touch thread-local storage, and is kept out of the sanitizers'
// reach (FMOD_MIXER_CODE). One job runs at a time; the caller posts it and later waits for it.
#pragma once

#if defined(__clang__)
#define FMOD_MIXER_CODE __attribute__((noinline, no_sanitize("address", "undefined")))
#else
// GCC would turn clearing and copying loops into calls of the C library's memset and memcpy.
#define FMOD_MIXER_CODE \
    __attribute__((noinline, no_sanitize("address", "undefined"), optimize("no-tree-loop-distribute-patterns")))
#endif
// A helper forced into the mixer's code must be as unchecked as that code: GCC would otherwise bring along
// the marks of its locals' scopes, and with no checked frame to clear them at the mixer's return they are
// left on the stack, where a later frame of the thread that mixed trips over them.
#define FMOD_MIXER_INLINE inline __attribute__((always_inline, no_sanitize("address", "undefined")))

namespace platform
{
namespace fmod
{
typedef void (*MixJob)(void* arg);
// Runs job(arg) on the mixer's thread (started on first use); without one (a forked child, or no thread
// could be made) the job runs at once on the caller's thread. The previous job must have been waited for.
void PostMixJob(MixJob job, void* arg);
// Returns once the posted job, if any, has finished; a job the mixer's thread has not taken yet runs on the
// caller's thread.
void WaitMixJob();
}  // namespace fmod
}  // namespace platform
