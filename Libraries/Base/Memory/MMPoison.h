// The engine allocator's memory as AddressSanitizer sees it. Everything MMMalloc serves lies in the
// engine's own arenas, which the sanitizer takes for one block in use; in the sanitizer build the
// allocator marks what no caller owns (free chunks, the end of a chunk beyond its block, free small
// blocks and pool slots) as poisoned, so that an overrun or a use after free there is reported as in
// malloc's memory. In any other build every call here is empty.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MM_SKIPS_POISON __attribute__((no_sanitize_address, noinline))
#else
#define MM_SKIPS_POISON
#endif

namespace memory
{
// No caller owns these bytes any more (or yet).
inline void PoisonUnowned(const void* p, size_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}

// The bytes are handed out (or become bookkeeping the allocator writes).
inline void UnpoisonOwned(const void* p, size_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}

// True when the sanitizer build marks these bytes unowned (always false otherwise); for tests.
inline bool IsPoisoned(const void* p)
{
#if defined(__SANITIZE_ADDRESS__)
    return __asan_address_is_poisoned(p) != 0;
#else
    (void)p;
    return false;
#endif
}

// A free list keeps its links inside the free (poisoned) blocks themselves: the allocator reads and
// writes them past the poisoning.
template <typename T>
MM_SKIPS_POISON inline T LoadFreeLink(const void* at)
{
    return *static_cast<const T*>(at);
}
template <typename T>
MM_SKIPS_POISON inline void StoreFreeLink(void* at, T value)
{
    *static_cast<T*>(at) = value;
}
}  // namespace memory
