// Which memory the processor or a device wrote since a digest read it. Whole pages of the two memory banks
// that a digest was taken from are made read-only; the first write to one (from any thread) faults, and the
// handler marks the page written and makes it writable again, so the write goes ahead. A digest of a range
// whose pages were all left alone since it was taken is the same digest: it is not read again. Devices that
// write through the kernel (whose writes to a read-only page fail instead of faulting) announce their writes
// (platform::os::DeviceWriteBegins), and the stand-in's own copies theirs (WillWrite).
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Platform/GX/GXInternal.h"
#include "Platform/OS/OSArena.h"
#include "Platform/OS/OSKernelThread.h"

// What the fault handler runs: it may run on a bare kernel thread, so it touches neither the C library nor
// thread-local storage (errno included) and is not instrumented.
#define GX_FAULT_CODE __attribute__((no_sanitize("address", "undefined")))

namespace platform
{
namespace gx
{
namespace
{
const uint32_t kPageShift = 12;
const uint32_t kPageSize = 1u << kPageShift;

// A bank's whole pages: for each, the generation in which a write to it was last seen (0: none), whether it
// is read-only now, and how many device writes into it are under way (it is not made read-only then).
struct Bank
{
    uint32_t mapping = 0;  // the bank's mapping the pages belong to
    uint8_t* base = nullptr;
    uint32_t pages = 0;
    uint32_t* written = nullptr;
    uint8_t* guarded = nullptr;
    uint8_t* busy = nullptr;
};
Bank gBanks[2];
uint32_t gMappings = 0xFFFFFFFFu;
// Stamps below the floor belong to banks since mapped anew.
uint32_t gGeneration = 1;
uint32_t gFloor = 1;
std::atomic<uint32_t> gFaults{0};
// The handler and the watch's calls take it: the handler may run on any thread.
std::atomic_flag gLock = ATOMIC_FLAG_INIT;
bool gInstalled = false;
bool gUnavailable = false;
struct sigaction gPrevious;

class Locked
{
public:
    GX_FAULT_CODE Locked()
    {
        while (gLock.test_and_set(std::memory_order_acquire))
        {
        }
    }
    GX_FAULT_CODE ~Locked() { gLock.clear(std::memory_order_release); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Through the kernel directly: the handler may run on a thread the C library does not know.
GX_FAULT_CODE bool Protect(uint8_t* at, uint32_t pages, bool writable)
{
    return platform::os::KernelCall(SYS_mprotect, long(at), long((size_t)pages << kPageShift),
                                    PROT_READ | (writable ? PROT_WRITE : 0)) == 0;
}

// The bank and first page of [p, p + size) when the range lies within one bank's whole pages.
GX_FAULT_CODE bool Pages(const void* p, uint32_t size, Bank** bank, uint32_t* first, uint32_t* last)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (Bank& k : gBanks)
    {
        if (k.pages != 0 && size != 0 && b >= k.base && (uintptr_t)(b - k.base) + size <= (uintptr_t)k.pages << kPageShift)
        {
            *bank = &k;
            *first = (uint32_t)(b - k.base) >> kPageShift;
            *last = (uint32_t)(b - k.base + size - 1) >> kPageShift;
            return true;
        }
    }
    return false;
}

// Makes writable the read-only pages among [first, last] and marks them written now. Under the lock.
void Release(Bank& k, uint32_t first, uint32_t last)
{
    for (uint32_t page = first; page <= last;)
    {
        if (!k.guarded[page])
        {
            k.written[page] = gGeneration;
            ++page;
            continue;
        }
        uint32_t end = page;
        while (end <= last && k.guarded[end])
        {
            k.guarded[end] = 0;
            k.written[end] = gGeneration;
            ++end;
        }
        if (!Protect(k.base + ((size_t)page << kPageShift), end - page, true))
        {
            std::abort();  // a page left read-only would fail every later write to it
        }
        page = end;
    }
}

// A write to a read-only page of ours: it becomes writable and written, and the write is tried again.
GX_FAULT_CODE bool TakeFault(void* address)
{
    Locked locked;
    Bank* k;
    uint32_t page, last;
    if (!Pages(address, 1, &k, &page, &last))
    {
        return false;
    }
    if (k->guarded[page])
    {
        k->guarded[page] = 0;
        k->written[page] = gGeneration;
        gFaults.fetch_add(1, std::memory_order_relaxed);
        return Protect(k->base + ((size_t)page << kPageShift), 1, true);
    }
    // Another thread released it between the fault and now (making it writable again costs nothing then):
    // the write goes ahead when tried again.
    return Protect(k->base + ((size_t)page << kPageShift), 1, true);
}

GX_FAULT_CODE void OnFault(int signal, siginfo_t* info, void* context)
{
    const bool ours = info != nullptr && info->si_code == SEGV_ACCERR && TakeFault(info->si_addr);
    if (ours)
    {
        return;
    }
    // Not a write the watch caused: whoever handled these faults before (a sanitizer's report), else the
    // default action when the faulting instruction runs again.
    if (gPrevious.sa_flags & SA_SIGINFO)
    {
        gPrevious.sa_sigaction(signal, info, context);
        return;
    }
    if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN)
    {
        gPrevious.sa_handler(signal);
        return;
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGSEGV, &fallback, nullptr);
}

void OnDeviceWrite(void* p, uint32_t size, bool begins);

// Valgrind resumes a write after its fault handler correctly only with precise registers at memory accesses
// (--px-default and --px-file-backed allregs-at-mem-access); otherwise writes were lost. A run under valgrind
// says it has them with PLATFORM_VALGRIND_PRECISE=1, else the watch stays off.
bool UnderImpreciseValgrind()
{
    const char* preload = std::getenv("LD_PRELOAD");
    const char* precise = std::getenv("PLATFORM_VALGRIND_PRECISE");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr &&
           (precise == nullptr || std::strcmp(precise, "1") != 0);
}

bool Install()
{
    if (gInstalled || gUnavailable)
    {
        return gInstalled;
    }
    if (sysconf(_SC_PAGESIZE) != (long)kPageSize || UnderImpreciseValgrind())
    {
        gUnavailable = true;
        return false;
    }
    struct sigaction action = {};
    action.sa_sigaction = &OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSEGV, &action, &gPrevious) != 0)
    {
        gUnavailable = true;
        return false;
    }
    platform::os::SetDeviceWriteWatcher(&OnDeviceWrite);
    gInstalled = true;
    return true;
}

void FreeBank(Bank& k)
{
    std::free(k.written);
    std::free(k.guarded);
    std::free(k.busy);
    k = Bank();  // mapping 0 until the caller sets it
}

// The banks as mapped now; after a new mapping nothing is read-only and every earlier stamp is stale.
// Under the lock.
void Follow()
{
    const uint32_t mappings = platform::os::ArenaMappings();
    if (mappings == gMappings)
    {
        return;
    }
    for (uint32_t i = 0; i < 2; ++i)
    {
        Bank& k = gBanks[i];
        uint8_t* base = nullptr;
        uint32_t size = 0, mapping = 0;
        if (!platform::os::ArenaBank(i + 1, &base, &size, &mapping))
        {
            base = nullptr, mapping = 0;
        }
        if (mapping == k.mapping)
        {
            continue;  // still mapped as it was (the other bank changed): its pages keep their state
        }
        FreeBank(k);  // its old mapping went with the pages made read-only in it
        k.mapping = mapping;
        if (base != nullptr && size >= kPageSize)
        {
            k.base = base;
            k.pages = size >> kPageShift;
            k.written = static_cast<uint32_t*>(std::calloc(k.pages, 4));
            k.guarded = static_cast<uint8_t*>(std::calloc(k.pages, 1));
            k.busy = static_cast<uint8_t*>(std::calloc(k.pages, 1));
            if (k.written == nullptr || k.guarded == nullptr || k.busy == nullptr)
            {
                std::abort();
            }
        }
    }
    gMappings = mappings;
    gFloor = ++gGeneration;
}

void OnDeviceWrite(void* p, uint32_t size, bool begins)
{
    Locked locked;
    Follow();
    Bank* k;
    uint32_t first, last;
    // A range may run over both banks' pages or past them: each page of ours in it counts.
    for (Bank& bank : gBanks)
    {
        if (bank.pages == 0)
        {
            continue;
        }
        const uint8_t* b = static_cast<const uint8_t*>(p);
        const uint8_t* end = b + size;
        const uint8_t* lo = b > bank.base ? b : bank.base;
        const uint8_t* bankEnd = bank.base + ((size_t)bank.pages << kPageShift);
        const uint8_t* hi = end < bankEnd ? end : bankEnd;
        if (lo >= hi || !Pages(lo, (uint32_t)(hi - lo), &k, &first, &last))
        {
            continue;
        }
        Release(*k, first, last);
        for (uint32_t page = first; page <= last; ++page)
        {
            if (begins)
            {
                ++k->busy[page];
            }
            else if (k->busy[page] != 0)
            {
                --k->busy[page];
            }
        }
    }
}
}  // namespace

uint32_t WatchRange(const void* p, uint32_t size)
{
    if (!Install())
    {
        return 0;
    }
    Locked locked;
    Follow();
    Bank* k;
    uint32_t first, last;
    if (!Pages(p, size, &k, &first, &last))
    {
        return 0;
    }
    for (uint32_t page = first; page <= last; ++page)
    {
        if (k->busy[page])
        {
            return 0;
        }
    }
    const uint32_t stamp = ++gGeneration;
    for (uint32_t page = first; page <= last;)
    {
        if (k->guarded[page])
        {
            ++page;
            continue;
        }
        uint32_t end = page;
        while (end <= last && !k->guarded[end])
        {
            ++end;
        }
        if (!Protect(k->base + ((size_t)page << kPageShift), end - page, false))
        {
            return 0;  // those pages stay writable and unguarded
        }
        for (; page < end; ++page)
        {
            k->guarded[page] = 1;
        }
    }
    return stamp;
}

uint32_t WrittenSince(const void* p, uint32_t size, uint32_t stamp)
{
    const uint32_t kAll = kFirstPage | kLastPage | kInnerPages;
    if (stamp == 0 || !gInstalled)
    {
        return kAll;
    }
    Locked locked;
    Follow();
    Bank* k;
    uint32_t first, last;
    if (stamp < gFloor || !Pages(p, size, &k, &first, &last))
    {
        return kAll;
    }
    // A page released since the stamp was given carries a later generation.
    uint32_t inner = 0;
    for (uint32_t page = first + 1; page < last; ++page)
    {
        inner = k->written[page] > inner ? k->written[page] : inner;
    }
    return (k->written[first] >= stamp ? kFirstPage : 0u) |
           (last != first && k->written[last] >= stamp ? kLastPage : 0u) | (inner >= stamp ? kInnerPages : 0u);
}

bool UnwrittenSince(const void* p, uint32_t size, uint32_t stamp)
{
    return WrittenSince(p, size, stamp) == 0;
}

void WillWrite(void* p, uint32_t size)
{
    if (!gInstalled)
    {
        return;
    }
    Locked locked;
    Follow();
    Bank* k;
    uint32_t first, last;
    if (Pages(p, size, &k, &first, &last))
    {
        Release(*k, first, last);
    }
}

uint32_t WatchFaults()
{
    return gFaults.load(std::memory_order_relaxed);
}

namespace
{
// Digests of ranges as they were taken, with the stamp that tells whether the range was written since, and
// the range's bytes in its first and last page. A range seldom fills its end pages: what lies beside it (an
// allocator's headers, other objects) is written every frame. Such a write leaves the range's own bytes as
// they were, which a comparison of those few bytes shows. Those bytes are kept in host memory of their own
// size (headBytes, then tailBytes): a few bytes for most ranges, where a page for each end made megabytes.
struct RangeDigest
{
    const void* p;
    uint32_t size;
    uint32_t stamp;
    uint64_t digest;
    uint32_t headBytes, tailBytes;
    uint8_t* ends;
    const uint8_t* Head() const { return ends; }
    const uint8_t* Tail() const { return ends + headBytes; }
};
// Four ways in each of 64 sets, a set picked by the range: a frame digests a few textures and display
// lists of every draw again.
const uint32_t kRangeSets = 64, kRangeWays = 4;
RangeDigest gRangeDigests[kRangeSets][kRangeWays];
uint8_t gRangeReplaced[kRangeSets];

RangeDigest* RangeSet(const void* p, uint32_t size)
{
    return gRangeDigests[(((uint32_t)(uintptr_t)p >> 5 ^ size) * 0x9E3779B1u) >> 26];
}

// The entry of [p, p + size) with its end pages' bytes as they are now (zeros: as the stand-in is about to
// leave them), before the digest is taken: a write while it is taken then shows in the comparison.
RangeDigest& Keep(const void* p, uint32_t size, uint32_t stamp, uint64_t digest, bool zeros)
{
    RangeDigest* set = RangeSet(p, size);
    RangeDigest* kept = nullptr;
    for (uint32_t way = 0; way < kRangeWays && kept == nullptr; ++way)
    {
        kept = set[way].p == p && set[way].size == size ? &set[way] : nullptr;
    }
    if (kept == nullptr)
    {
        uint8_t& replaced = gRangeReplaced[(set - gRangeDigests[0]) / kRangeWays];
        kept = &set[replaced];
        replaced = (uint8_t)((replaced + 1) % kRangeWays);
    }
    const uint8_t* b = static_cast<const uint8_t*>(p);
    const uint32_t inFirst = kPageSize - (uint32_t)((uintptr_t)b & (kPageSize - 1));
    const uint32_t headBytes = size < inFirst ? size : inFirst;
    uint32_t tailBytes = 0;
    if (size > inFirst)
    {
        const uint32_t inLast = (uint32_t)((uintptr_t)(b + size) & (kPageSize - 1));
        tailBytes = inLast == 0 ? kPageSize : inLast;
    }
    if (kept->ends == nullptr || headBytes + tailBytes != kept->headBytes + kept->tailBytes)
    {
        uint8_t* ends = static_cast<uint8_t*>(std::realloc(kept->ends, headBytes + tailBytes));
        if (ends == nullptr)
        {
            std::abort();
        }
        kept->ends = ends;
    }
    kept->p = p, kept->size = size, kept->stamp = stamp, kept->digest = digest;
    kept->headBytes = headBytes, kept->tailBytes = tailBytes;
    if (zeros)
    {
        std::memset(kept->ends, 0, headBytes + tailBytes);
        return *kept;
    }
    std::memcpy(kept->ends, b, headBytes);
    std::memcpy(kept->ends + headBytes, b + size - tailBytes, tailBytes);
    return *kept;
}
}  // namespace

uint64_t DigestOfRange(const void* p, uint32_t size)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    const RangeDigest* set = RangeSet(p, size);
    for (uint32_t way = 0; way < kRangeWays; ++way)
    {
        const RangeDigest& d = set[way];
        if (d.p != p || d.size != size || d.stamp == 0)
        {
            continue;
        }
        const uint32_t written = WrittenSince(p, size, d.stamp);
        if ((written & kInnerPages) == 0 && ((written & kFirstPage) == 0 || std::memcmp(b, d.Head(), d.headBytes) == 0) &&
            ((written & kLastPage) == 0 || std::memcmp(b + size - d.tailBytes, d.Tail(), d.tailBytes) == 0))
        {
            return d.digest;
        }
        break;
    }
    // Read-only before it is read: a write during the digest shows as well.
    const uint32_t stamp = WatchRange(p, size);
    if (stamp == 0)
    {
        return HashBytes(p, size);
    }
    RangeDigest& kept = Keep(p, size, stamp, 0, false);
    kept.digest = HashBytes(p, size);
    return kept.digest;
}

// On the engine's thread, inside a GX call: nothing else writes the copy's memory meanwhile.
void FillZeros(void* p, uint32_t size)
{
    WillWrite(p, size);
    std::memset(p, 0, size);
    const uint32_t stamp = WatchRange(p, size);
    if (stamp != 0)
    {
        Keep(p, size, stamp, HashZeros(size), true);
    }
}
}  // namespace gx
}  // namespace platform
