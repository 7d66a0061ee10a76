// memory::Heap: boundary tags, an unsorted list of recent frees, exact bins for small chunks, sorted
// logarithmic bins for large ones and a map of bins that may be non-empty.
#include "Libraries/Base/Memory/Heap.h"

#include <cstdio>
#include <cstring>

#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Memory/MMPoison.h"
#include "Libraries/Base/Memory/MicroMemoryManager.h"

namespace memory
{
namespace
{
constexpr uint32_t kPrevInUse = MemoryChunk::kPrevInUse;

MemoryChunk* At(void* base, uint32_t offset)
{
    return reinterpret_cast<MemoryChunk*>(static_cast<uint8_t*>(base) + offset);
}
MemoryChunk* Offset(MemoryChunk* c, uint32_t bytes)
{
    return reinterpret_cast<MemoryChunk*>(reinterpret_cast<uint8_t*>(c) + bytes);
}
// The chunk that ends where c starts, of the given size.
MemoryChunk* Before(MemoryChunk* c, uint32_t bytes)
{
    return reinterpret_cast<MemoryChunk*>(reinterpret_cast<uint8_t*>(c) - bytes);
}
// Keeps the low 32 bits. Differences between two addresses of one heap still come out right,
// because unsigned subtraction wraps and a heap's size fits in 32 bits.
uint32_t Addr(const void* p)
{
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// Poisoning (sanitizer build): every chunk header stays addressable, as the heap walks headers; a free
// chunk's bytes after its header and a chunk's bytes beyond its block are poisoned.
//
// A header written where free bytes were.
MemoryChunk* NewHeader(MemoryChunk* at)
{
    UnpoisonOwned(at, 32);
    return at;
}
// What a free gave back (the freed chunk, with its header unless it still heads the resulting free
// chunk) and the header of a chunk it swallowed.
void PoisonFreed(MemoryChunk* freed, uint32_t size, const MemoryChunk* result, MemoryChunk* swallowed)
{
    const uint32_t keep = freed == result ? 32 : 0;
    PoisonUnowned(Offset(freed, keep), size - keep);
    if (swallowed != nullptr)
    {
        PoisonUnowned(swallowed, 32);
    }
}

char gReportFolder[256] = "";
// Kind of request that a carve from the top serves, for the exhaustion message.
const char* gTopRequest = "front allocation";
// Set by InternalAllocate just before it carves, since CarveFromTop is given the chunk size and
// not the caller's byte count.
unsigned long gTopRequestBytes = 0;

// Report files go to the report folder; a file that cannot be opened is reported and skipped.
struct ReportFile
{
    std::FILE* file = nullptr;
    explicit ReportFile(const char* name)
    {
        char path[512];
        std::snprintf(path, sizeof(path), "%s%s", gReportFolder, name);
        file = std::fopen(path, "w");
        if (file == nullptr)
        {
            DTPrintf("memory: cannot write report %s\n", path);
        }
    }
    ~ReportFile()
    {
        if (file != nullptr)
        {
            std::fclose(file);
        }
    }
    void Write(const char* line)
    {
        if (file != nullptr)
        {
            std::fputs(line, file);
        }
    }
};

// Reads through the label pointer, so a label must stay readable as long as its block may be
// reported. The replacement is stored in the chunk, and later reports show it too.
void ReplaceUnloadedLabel(MemoryChunk* c)
{
    if (c->mszLabel != nullptr && (c->mszLabel[0] == 12 || c->mszLabel[0] == 13))
    {
        c->mszLabel = "<unloaded>";
    }
}
}  // namespace

// The folder is put straight in front of the file name, so it has to end with its own separator.
// Null gives an empty prefix.
void SetReportFolder(const char* folder)
{
    std::snprintf(gReportFolder, sizeof(gReportFolder), "%s", folder != nullptr ? folder : "");
}

// Maps a chunk size to its bin. Small bins hold one size each: 64 gives bin 1, 96 gives bin 2. Bin
// 0 is the unsorted list. A larger size never maps to a lower bin, and the search through the bin
// map depends on that.
uint32_t Heap::BinIndex(uint32_t s)
{
    if (s < kSmallLimit)
    {
        return s / 32 - 1;
    }
    const uint32_t d = s - 2336;
    const uint32_t x = d / 256;
    if (x >= 3584)
    {
        return 127;
    }
    // Four bins share each power of two of d. For s = 4096, d = 1760, x = 6 and m = 2, so the bin
    // is 80 + 8 + ((1760 >> 8) & 3) = 90. x must not be 0, as __builtin_clz(0) is undefined; sizes
    // that get here must therefore be at least 2592.
    const uint32_t m = 31u - uint32_t(__builtin_clz(x));
    return 80 + 4 * m + ((d >> (m + 6)) & 3);
}

// Lays out one free top chunk followed by a 32-byte end sentinel. The size is rounded down to a
// multiple of 32: 1048600 bytes become 1048576, with a top of 1048544.
void Heap::Initialize(void* memory, unsigned long size)
{
    mpBase = memory;
    muiSize = uint32_t(size) & ~31u;
    UnpoisonOwned(memory, muiSize);
    muiAllocated = 0;
    muiPeak = 0;
    mbFreedOnce = false;
    mpTop = At(memory, 0);
    mpTop->muiPrevSize = 0;
    mpTop->muiSize = muiSize - 32;
    // Nothing lies before the first chunk. Calling its predecessor in use keeps InternalFree from
    // stepping back below the base.
    mpTop->muiFlags = kPrevInUse;
    mpTop->mpBack = mpTop->mpForward = mpTop;
    mpEndSentinel = At(memory, muiSize - 32);
    mpEndSentinel->muiSize = 32;
    mpEndSentinel->muiPrevSize = mpTop->muiSize;
    // A clear kPrevInUse says that the chunk before, here the top, is free.
    mpEndSentinel->muiFlags = 0;
    mpEndSentinel->mpBack = mpEndSentinel->mpForward = mpEndSentinel;
    mpEndSentinel->mpHeap = this;
    PoisonUnowned(Offset(mpTop, 32), mpTop->muiSize - 32);
    for (uint32_t i = 0; i < kBinCount; ++i)
    {
        maBins[i].mpBack = maBins[i].mpForward = &maBins[i];
        maBins[i].muiSize = 0;
    }
    std::memset(maBinMap, 0, sizeof(maBinMap));
    mpLastRemainder = nullptr;
    mpMicroMemoryManager = nullptr;
}

// Forgets all blocks at once, so pointers into the heap become invalid. The micro memory manager
// is detached as well, because Initialize clears its pointer.
void Heap::Reset()
{
    Initialize(mpBase, muiSize);
}

// Leaves the bin's map bit alone even if the bin is now empty; InternalAllocate clears a stale bit
// when it next looks there. The chunk's own links keep their old values.
void Heap::Unlink(MemoryChunk* c)
{
    c->mpBack->mpForward = c->mpForward;
    c->mpForward->mpBack = c->mpBack;
}

// Adds at the forward end, while InternalAllocate takes from the back end, so the oldest free is
// looked at first.
void Heap::PushUnsorted(MemoryChunk* c)
{
    MemoryChunk* head = Bin(0);
    c->mpBack = head;
    c->mpForward = head->mpForward;
    head->mpForward->mpBack = c;
    head->mpForward = c;
}

// Small bins hold equal sizes and work as a queue, oldest at the back. Large bins run from the
// largest at the front to the smallest at the back, so a search from the back meets the tightest
// fit first. Among equal sizes the newcomer goes in front and the older one is reused first.
void Heap::FileIntoBin(MemoryChunk* c)
{
    const uint32_t s = c->muiSize;
    const uint32_t i = BinIndex(s);
    MemoryChunk* head = Bin(i);
    MemoryChunk* before = head->mpForward;  // c goes in front of this one
    if (s >= kSmallLimit)
    {
        while (before != head && before->muiSize > s)
        {
            before = before->mpForward;
        }
    }
    c->mpForward = before;
    c->mpBack = before->mpBack;
    before->mpBack->mpForward = c;
    before->mpBack = c;
    maBinMap[i >> 5] |= 1u << (i & 31);
}

// Turns a chunk into a live block of n bytes. The chunk size must already be final, as it goes
// into the allocated count and sets where the poisoned tail ends. The successor's kPrevInUse is
// not touched here; the callers see to it.
void Heap::Finish(MemoryChunk* c, unsigned long n)
{
    muiAllocated += c->muiSize;
    if (muiAllocated > muiPeak)
    {
        muiPeak = muiAllocated;
    }
    c->muiFlags &= kPrevInUse;  // unlabelled, not displaced, no line
    c->mszLabel = nullptr;
    c->mpHeap = this;
    c->muiRequestedSize = uint32_t(n);
    UnpoisonOwned(c->UserArea(), n);
    PoisonUnowned(static_cast<uint8_t*>(c->UserArea()) + n, c->muiSize - 32 - n);
}

bool Heap::IsEmpty() const
{
    return muiSize == mpTop->muiSize + mpEndSentinel->muiSize;
}

// The report is written first, because DBFatal ends the program.
void Heap::Exhausted(const char* what, unsigned long n, uint32_t nb)
{
    DumpAllocations("MemDump_HeapFull.txt");
    DBFatal(__FILE__, __LINE__,
            "memory: heap 0x%08X (%u bytes) exhausted: %s of %lu bytes (chunk %u) does not fit in the top "
            "(%u bytes free, %u allocated); report in MemDump_HeapFull.txt\n",
            Addr(mpBase), muiSize, what, n, nb, mpTop->muiSize, muiAllocated);
}

// Serves chunkSize bytes from the front of the unlinked free chunk c. A rest too small to stand alone
// stays with c; otherwise it goes to the unsorted list and is returned.
inline MemoryChunk* Heap::SplitOff(MemoryChunk* c, uint32_t chunkSize)
{
    // c must hold at least chunkSize bytes, or this unsigned subtraction wraps. A chunk of 512
    // serving 128 leaves a rest of 384.
    const uint32_t rest = c->muiSize - chunkSize;
    if (rest < kMinChunk)
    {
        // The whole chunk is handed out, so its successor must learn that it is now in use. When a
        // rest is split off, the successor keeps its clear flag, since the rest before it is free.
        c->Next()->muiFlags |= kPrevInUse;
        return nullptr;
    }
    c->muiSize = chunkSize;
    MemoryChunk* r = NewHeader(Offset(c, chunkSize));
    r->muiSize = rest;
    r->muiFlags = kPrevInUse;
    r->Next()->muiPrevSize = rest;
    PushUnsorted(r);
    return r;
}

// Makes c, of size bytes, the top chunk (its predecessor in use).
inline void Heap::MakeTop(MemoryChunk* c, uint32_t size)
{
    // The chunk after the top needs only its muiPrevSize renewed: its kPrevInUse must be clear
    // already, which holds where the top merely moves or grows.
    c->muiSize = size;
    c->muiFlags = kPrevInUse;
    c->mpBack = c->mpForward = c;
    c->Next()->muiPrevSize = size;
    mpTop = c;
}

// Cuts nb bytes from the low end of the top and moves the top up. At least kMinChunk bytes must
// remain, so the top never vanishes.
inline void Heap::CarveFromTop(unsigned long chunkSize, MemoryChunk*& result)
{
    const uint32_t nb = uint32_t(chunkSize);
    if (mpTop->muiSize < nb + kMinChunk)
    {
        Exhausted(gTopRequest, gTopRequestBytes, nb);
    }
    MemoryChunk* c = mpTop;
    const uint32_t topSize = c->muiSize - nb;
    MemoryChunk* top = NewHeader(Offset(c, nb));
    top->muiPrevSize = nb;
    MakeTop(top, topSize);
    c->muiSize = nb;
    c->muiFlags = kPrevInUse;
    result = c;
}

// The chunk comes back without Finish, so it is not yet in muiAllocated and its owner fields are
// not set.
void Heap::AllocateFromTop(unsigned long chunkSize, MemoryChunk*& result)
{
    CarveFromTop(chunkSize, result);
}

// Tries the cheapest source first: the exact small bin, then the unsorted list, then the request's
// own large bin, then higher bins through the map, and last the top. Until something has been
// freed the bins are empty, so the search is skipped. Each path must end in Finish and leave the
// successor's kPrevInUse right.
MemoryChunk* Heap::InternalAllocate(unsigned long n)
{
    const uint32_t nb = RequestToChunkSize(n);
    MemoryChunk* c = nullptr;
    if (mbFreedOnce)
    {
        const bool small = nb < kSmallLimit;
        if (small)
        {
            MemoryChunk* head = Bin(nb / 32 - 1);
            c = head->mpBack;
            if (c != head)
            {
                Unlink(c);
                c->Next()->muiFlags |= kPrevInUse;
                Finish(c, n);
                return c;
            }
        }
        const uint32_t idx = BinIndex(nb);
        MemoryChunk* unsorted = Bin(0);
        while ((c = unsorted->mpBack) != unsorted)
        {
            const uint32_t s = c->muiSize;
            // A run of small requests is cut from the same remainder while it is the sole unsorted
            // chunk, which keeps the blocks side by side. A remainder of 1024 serving two chunks
            // of 64 shrinks to 960 and then 896.
            if (small && c->mpBack == unsorted && c == mpLastRemainder && s > nb + kMinChunk)
            {
                MemoryChunk* rest = NewHeader(Offset(c, nb));
                rest->muiSize = s - nb;
                rest->muiFlags = kPrevInUse;
                rest->Next()->muiPrevSize = rest->muiSize;
                // c was alone in the list, so rest can take its place without an Unlink. The chunk
                // after rest keeps its clear kPrevInUse.
                rest->mpBack = rest->mpForward = unsorted;
                unsorted->mpBack = unsorted->mpForward = rest;
                mpLastRemainder = rest;
                c->muiSize = nb;
                Finish(c, n);
                return c;
            }
            // Every chunk looked at leaves the unsorted list, either as an exact fit or into its
            // bin, so the loop ends and later requests need not scan it again.
            Unlink(c);
            if (s == nb)
            {
                c->Next()->muiFlags |= kPrevInUse;
                Finish(c, n);
                return c;
            }
            FileIntoBin(c);
        }
        if (!small)
        {
            MemoryChunk* head = Bin(idx);
            // A large bin spans a range of sizes, so some of its chunks may be too small. Going
            // from the back, smallest first, the first that fits is the best fit in the bin.
            for (c = head->mpBack; c != head; c = c->mpBack)
            {
                if (c->muiSize >= nb)
                {
                    Unlink(c);
                    SplitOff(c, nb);
                    Finish(c, n);
                    return c;
                }
            }
        }
        // The first bin above idx whose bit is set, one map word at a time; a bin that turns out
        // empty loses its bit and the search goes on.
        uint32_t word = (idx + 1) >> 5;
        // Masks off idx and the bins below it. For idx = 90 the search starts at bin 91: word 2,
        // bits 27 to 31. For idx = 127 the word is 4 and nothing is left to search.
        uint32_t bits = word < 4 ? maBinMap[word] & (~0u << ((idx + 1) & 31)) : 0;
        if (bits == 0 &&
            ((word < 3 ? maBinMap[3] : 0) | (word < 2 ? maBinMap[2] : 0) | (word < 1 ? maBinMap[1] : 0)) == 0)
        {
            word = 4;  // no bit above idx: straight to the top
        }
        while (word < 4)
        {
            if (bits == 0)
            {
                if (++word < 4)
                {
                    bits = maBinMap[word];
                }
                continue;
            }
            const uint32_t bit = uint32_t(__builtin_ctz(bits));
            MemoryChunk* head = Bin((word << 5) + bit);
            // No size test is needed, as a chunk in a higher bin is larger than any in bin idx.
            // The back entry is the smallest one there.
            c = head->mpBack;
            if (c == head)
            {
                maBinMap[word] &= ~(1u << bit);
                bits &= bits - 1;
                continue;
            }
            Unlink(c);
            MemoryChunk* const r = SplitOff(c, nb);
            // The rest becomes the remainder that the next small requests are cut from.
            if (small && r != nullptr)
            {
                mpLastRemainder = r;
            }
            Finish(c, n);
            return c;
        }
    }
    gTopRequestBytes = n;
    CarveFromTop(nb, c);
    Finish(c, n);
    return c;
}

// Cuts from the high end of the top, so back blocks grow downwards from the sentinel while front
// blocks grow upwards. The bins are not searched.
MemoryChunk* Heap::InternalBackAllocate(unsigned long n)
{
    const uint32_t nb = RequestToChunkSize(n);
    if (mpTop->muiSize < nb + kMinChunk)
    {
        Exhausted("back allocation", n, nb);
    }
    // Next() is worked out from the chunk's size, so the old neighbour must be fetched before the
    // top shrinks. Afterwards the same call gives the new chunk's place.
    MemoryChunk* after = mpTop->Next();
    after->muiPrevSize = nb;
    after->muiFlags |= kPrevInUse;
    mpTop->muiSize -= nb;
    MemoryChunk* c = NewHeader(mpTop->Next());
    c->muiSize = nb;
    c->muiPrevSize = mpTop->muiSize;
    // The predecessor is the top, which is free, so kPrevInUse stays clear and muiPrevSize must
    // hold the top's size.
    c->muiFlags = 0;
    Finish(c, n);
    return c;
}

// Merges the chunk with free neighbours on both sides, so that two free chunks never touch. With a
// free 256 before it and a free 64 after it, a freed chunk of 128 becomes one of 448. A result
// that touches the top joins it; otherwise it goes to the unsorted list.
void Heap::InternalFree(MemoryChunk* c)
{
    // Whether a chunk is in use is recorded in its successor's header, so a clear flag there means
    // it is free already.
    if ((c->Next()->muiFlags & kPrevInUse) == 0 || c == mpTop)
    {
        DBFatal(__FILE__, __LINE__, "memory: free of block 0x%08X, which is not in use (freed twice?)\n",
                Addr(c->UserArea()));
    }
    mbFreedOnce = true;
    muiAllocated -= c->muiSize;
    MemoryChunk* const freed = c;
    const uint32_t freedSize = c->muiSize;
    uint32_t s = freedSize;
    MemoryChunk* next = c->Next();
    if ((c->muiFlags & kPrevInUse) == 0)
    {
        MemoryChunk* prev = Before(c, c->muiPrevSize);
        s += c->muiPrevSize;
        // The top is in no bin, so it must not be unlinked. It comes before c when c is the lowest
        // back block.
        if (prev != mpTop)
        {
            Unlink(prev);
        }
        c = prev;
    }
    if (c == mpTop)
    {
        // A free chunk beyond the freed one (left by an out-of-order back release) joins the top too,
        // so that releasing everything gives back one top.
        MemoryChunk* swallowed = nullptr;
        // The sentinel test comes first, because the sentinel has no successor whose flag could be
        // read.
        if (next != mpEndSentinel && (next->Next()->muiFlags & kPrevInUse) == 0)
        {
            Unlink(next);
            s += next->muiSize;
            swallowed = next;
            next = next->Next();
        }
        PoisonFreed(freed, freedSize, mpTop, swallowed);
        mpTop->muiSize = s;
        next->muiPrevSize = s;
        next->muiFlags &= ~kPrevInUse;
        return;
    }
    if (next == mpTop)
    {
        const uint32_t topSize = mpTop->muiSize;
        PoisonFreed(freed, freedSize, c, mpTop);
        MakeTop(c, s + topSize);
        return;
    }
    next->muiFlags &= ~kPrevInUse;
    // Next is the end sentinel only when an older back block is released before a younger one; the
    // chunk then waits in the bins like any other free chunk.
    MemoryChunk* swallowed = nullptr;
    if (next != mpEndSentinel && (next->Next()->muiFlags & kPrevInUse) == 0)
    {
        Unlink(next);
        s += next->muiSize;
        swallowed = next;
    }
    PoisonFreed(freed, freedSize, c, swallowed);
    c->muiSize = s;
    // The predecessor is in use, or it would have been merged above.
    c->muiFlags = kPrevInUse;
    c->Next()->muiPrevSize = s;
    PushUnsorted(c);
}

// Resizes in place where it can: into the top, or into a free chunk just behind. Otherwise the
// contents move to a new block, and the returned chunk differs from c. A shrinking block stays
// where it is and gives back its tail if that is large enough to stand alone.
MemoryChunk* Heap::InternalReAllocate(MemoryChunk* c, unsigned long n)
{
    const uint32_t nb = RequestToChunkSize(n);
    const uint32_t old = c->muiSize;
    MemoryChunk* next = c->Next();
    // Taken off here and added again by Finish with the new size. The moving path restores it
    // first, as InternalAllocate and InternalFree do their own counting.
    muiAllocated -= old;
    if (nb > old)
    {
        // Growing from 128 to 192 in front of a top of 4096 moves the top up by 64 and leaves it
        // 4032. The top must keep kMinChunk bytes here too.
        if (next == mpTop && old + mpTop->muiSize >= nb + kMinChunk)
        {
            const uint32_t topSize = mpTop->muiSize - (nb - old);
            MemoryChunk* top = NewHeader(Offset(c, nb));
            top->muiPrevSize = nb;
            MakeTop(top, topSize);
            c->muiSize = nb;
            Finish(c, n);
            return c;
        }
        if (next != mpTop && next != mpEndSentinel && (next->Next()->muiFlags & kPrevInUse) == 0 &&
            old + next->muiSize >= nb)
        {
            // Takes the whole neighbour at first; what exceeds nb is split off again below.
            Unlink(next);
            c->muiSize = old + next->muiSize;
            c->Next()->muiFlags |= kPrevInUse;
        }
        else
        {
            muiAllocated += old;
            gTopRequest = "resize";
            MemoryChunk* moved = InternalAllocate(n);
            gTopRequest = "front allocation";
            std::memcpy(moved->UserArea(), c->UserArea(), c->muiRequestedSize);  // the caller's bytes
            InternalFree(c);
            moved->muiRequestedSize = uint32_t(n);
            return moved;
        }
    }
    const uint32_t size = c->muiSize;
    if (size - nb >= kMinChunk)
    {
        // The tail is dressed up as a block in use and then freed, so InternalFree can merge it
        // with a free chunk or the top behind it. Shrinking 512 to 128 adds 384 to the count,
        // takes it off again, and Finish adds 128.
        MemoryChunk* tail = NewHeader(Offset(c, nb));
        tail->muiSize = size - nb;
        tail->muiRequestedSize = 0;
        tail->muiFlags = kPrevInUse;
        tail->mpHeap = this;
        tail->Next()->muiPrevSize = tail->muiSize;
        tail->Next()->muiFlags |= kPrevInUse;
        c->muiSize = nb;
        muiAllocated += tail->muiSize;  // InternalFree takes it off again
        InternalFree(tail);
    }
    else
    {
        c->Next()->muiFlags |= kPrevInUse;
    }
    // Finish also clears the label and line, so a resized block is unlabelled until it is labelled
    // again.
    Finish(c, n);
    return c;
}

void* Heap::InternalMicroReAllocate(void* p, unsigned long n)
{
    MicroMemoryManager* m = mpMicroManagedHeap->mpMicroMemoryManager;
    const unsigned long s = m->GetSizeOf(p);
    // The block stays put while more than half of it is used: for s = 64, n from 33 to 64 returns
    // p, while 32 or 65 moves the contents.
    if (s / 2 < n && n <= s)
    {
        return p;
    }
    Lock();
    void* q = MMMalloc(n);
    std::memcpy(q, p, n < s ? n : s);
    m->InternalFree(p);
    Unlock();
    return q;
}

// Visits the chunks in address order up to the end sentinel, which is not passed on; the top is
// passed as not in use. Each step relies on the current chunk's size, so fn must leave sizes
// alone.
template <typename Fn>
void Heap::ForEachChunk(Fn fn) const
{
    for (MemoryChunk* c = At(mpBase, 0); c != mpEndSentinel; c = c->Next())
    {
        fn(c, (c->Next()->muiFlags & kPrevInUse) != 0 && c != mpTop);
    }
}

void Heap::OutputAllocations()
{
    if (IsEmpty())
    {
        return;
    }
    DTPrintf("0x%08X %d %d %d\n", Addr(mpBase), int(muiAllocated), int(Addr(mpTop) - Addr(mpBase)),
             int(mpTop->muiSize));
    ForEachChunk(
        [this](MemoryChunk* c, bool inUse)
        {
            if (!inUse)
            {
                return;
            }
            ReplaceUnloadedLabel(c);
            const int offset = int(Addr(c) - Addr(mpBase));
            // A labelled block is listed with the size asked for and its line, kept in the upper
            // 16 bits of muiFlags. Without a label the whole chunk size is printed.
            if ((c->muiFlags & MemoryChunk::kLabelled) != 0 && c->mszLabel != nullptr)
            {
                DTPrintf("%d %d %s %d\n", offset, int(c->muiRequestedSize), c->mszLabel,
                         int(c->muiFlags >> 16));
            }
            else
            {
                DTPrintf("%d %d <unknown> 0\n", offset, int(c->muiSize));
            }
        });
    DTPrintf("0 0 _nil 0\n");
}

void Heap::DumpAllocations(const char* fileName)
{
    // An empty heap opens no file, so an earlier report of the same name stays as it was.
    if (IsEmpty())
    {
        return;
    }
    Lock();
    ReportFile out(fileName);
    char line[1024];
    std::snprintf(line, sizeof(line),
                  "Memory base address: 0x%08X\nAllocated memory: %u\nAllocated memory (up to top, includes "
                  "fragmentation): %u\nHeap size: %d\n",
                  Addr(mpBase), muiAllocated, Addr(mpTop) - Addr(mpBase), int(muiSize));
    out.Write(line);
    out.Write("            Alloc    Actual\n");
    out.Write("Address     Size     Size     Owner:FileLineNo\n");
    ForEachChunk(
        [&](MemoryChunk* c, bool inUse)
        {
            if (!inUse)
            {
                std::snprintf(line, sizeof(line), "0x%08X (%8u)          !!!!!free!!!!!\n", Addr(c),
                              c->muiSize);
            }
            else if ((c->muiFlags & MemoryChunk::kLabelled) != 0 && c->mszLabel != nullptr)
            {
                ReplaceUnloadedLabel(c);
                std::snprintf(line, sizeof(line), "0x%08X  %8u %8u %s:%u\n", Addr(c), c->muiRequestedSize,
                              c->muiSize, c->mszLabel, c->muiFlags >> 16);
            }
            else
            {
                std::snprintf(line, sizeof(line), "0x%08X  %8u          ??unknown??\n", Addr(c), c->muiSize);
            }
            out.Write(line);
        });
    Unlock();
}

// Assigning the micro manager's counts first also clears the array for the additions below. count
// must be at least 1, since the last entry collects the sizes beyond the range.
void Heap::CalcMemProfile(unsigned long* counts, unsigned long shift, unsigned long count)
{
    for (unsigned long i = 0; i < count; ++i)
    {
        counts[i] =
            mpMicroMemoryManager != nullptr ? mpMicroMemoryManager->GetAllocationsOfSize(i << shift) : 0;
    }
    ForEachChunk(
        [&](MemoryChunk* c, bool inUse)
        {
            if (inUse)
            {
                // The header is left out: with a shift of 5, a chunk of 128 counts under (128 -
                // 32) >> 5 = 3.
                unsigned long i = (c->muiSize - 32) >> shift;
                counts[i < count ? i : count - 1] += 1;
            }
        });
}

namespace
{
constexpr unsigned long kProfileCount = 2048;

template <typename Out>
void FormatProfile(Heap& heap, const char* sep, Out out)
{
    static unsigned long counts[kProfileCount];  // under the allocator mutex; kept off the stack
    heap.CalcMemProfile(counts, 5, kProfileCount);
    char line[128];
    std::snprintf(line, sizeof(line), "Size%sCount\n", sep);
    out(line);
    unsigned long total = 0;
    for (unsigned long i = 1; i <= 2046; ++i)
    {
        if (counts[i] != 0)
        {
            // Entry i stands for i * 32 bytes, which matches the shift of 5 passed above; entry 3
            // prints as 96.
            std::snprintf(line, sizeof(line), "%d%s%d\n", int(i * 32), sep, int(counts[i]));
            out(line);
            total += counts[i];
        }
    }
    total += counts[kProfileCount - 1];
    std::snprintf(line, sizeof(line), ">32K%s%d\nTotal%s%d\n", sep, int(counts[kProfileCount - 1]), sep,
                  int(total));
    out(line);
}
}  // namespace

void Heap::OutputMemProfile()
{
    if (IsEmpty())
    {
        return;
    }
    Lock();
    FormatProfile(*this, "\t", [](const char* line) { DTPrintf("%s", line); });
    Unlock();
}

void Heap::DumpMemProfile(const char* fileName)
{
    if (IsEmpty())
    {
        return;
    }
    Lock();
    ReportFile out(fileName);
    FormatProfile(*this, ";", [&](const char* line) { out.Write(line); });
    Unlock();
}

void Heap::VisitChunks(void (*fn)(const MemoryChunk*, bool, void*), void* context) const
{
    ForEachChunk([&](MemoryChunk* c, bool inUse) { fn(c, inUse, context); });
}

// Walks the chunks by address, then the bins, and compares the totals. It stops at the first
// broken rule, prints it and returns false.
bool Heap::CheckIntegrity() const
{
#define HEAP_CHECK(cond, ...)                                       \
    do                                                              \
    {                                                               \
        if (!(cond))                                                \
        {                                                           \
            DTPrintf("memory: heap 0x%08X broken: ", Addr(mpBase)); \
            DTPrintf(__VA_ARGS__);                                  \
            return false;                                           \
        }                                                           \
    } while (0)
    const uint8_t* end = static_cast<const uint8_t*>(mpBase) + muiSize;
    HEAP_CHECK(Addr(mpEndSentinel) == Addr(end) - 32 && mpEndSentinel->muiSize == 32, "end sentinel\n");
    uint32_t inUseBytes = 0;
    uint32_t freeChunks = 0;
    bool sawTop = false;
    bool prevFree = false;
    uint32_t prevSize = 0;
    for (MemoryChunk* c = At(mpBase, 0); c != mpEndSentinel; c = c->Next())
    {
        const uint32_t s = c->muiSize;
        HEAP_CHECK(s >= kMinChunk && (s & 31) == 0, "chunk 0x%08X has size %u\n", Addr(c), s);
        // Must pass before Next() is followed, or the walk could read outside the heap.
        HEAP_CHECK(reinterpret_cast<const uint8_t*>(c) + s <= reinterpret_cast<const uint8_t*>(mpEndSentinel),
                   "chunk 0x%08X runs past the end\n", Addr(c));
        HEAP_CHECK(((c->muiFlags & kPrevInUse) == 0) == prevFree,
                   "chunk 0x%08X: wrong previous-in-use flag\n", Addr(c));
        if (prevFree)
        {
            HEAP_CHECK(c->muiPrevSize == prevSize, "chunk 0x%08X: foot %u, previous chunk %u\n", Addr(c),
                       c->muiPrevSize, prevSize);
        }
        const bool inUse = (c->Next()->muiFlags & kPrevInUse) != 0;
        if (c == mpTop)
        {
            sawTop = true;
            HEAP_CHECK(!inUse, "the top is marked in use\n");
        }
        if (inUse)
        {
            HEAP_CHECK(c->mpHeap == this, "chunk 0x%08X names another heap\n", Addr(c));
            inUseBytes += s;
        }
        else
        {
            // The top counts as free here, so a free chunk directly before it is an error too.
            HEAP_CHECK(!prevFree, "two free chunks meet at 0x%08X\n", Addr(c));
            if (c != mpTop)
            {
                ++freeChunks;
            }
        }
        prevFree = !inUse;
        prevSize = s;
    }
    HEAP_CHECK(sawTop, "top 0x%08X is not a chunk of the heap\n", Addr(mpTop));
    HEAP_CHECK(inUseBytes == muiAllocated, "allocated %u, chunks in use %u\n", muiAllocated, inUseBytes);
    uint32_t binned = 0;
    for (uint32_t i = 0; i < kBinCount; ++i)
    {
        const MemoryChunk* head = &maBins[i];
        uint32_t last = 0xFFFFFFFF;
        for (const MemoryChunk* c = head->mpForward; c != head; c = c->mpForward)
        {
            HEAP_CHECK(c->mpForward->mpBack == c && c->mpBack->mpForward == c, "bin %u: broken links\n", i);
            HEAP_CHECK(Contains(c) && c != mpTop, "bin %u holds 0x%08X\n", i, Addr(c));
            HEAP_CHECK((c->Next()->muiFlags & kPrevInUse) == 0, "bin %u holds chunk 0x%08X in use\n", i,
                       Addr(c));
            if (i != 0)
            {
                HEAP_CHECK(BinIndex(c->muiSize) == i, "bin %u holds a chunk of %u bytes\n", i, c->muiSize);
                // Only this direction is checked: a filled bin needs its bit, while an empty one
                // may keep a stale bit.
                HEAP_CHECK((maBinMap[i >> 5] & (1u << (i & 31))) != 0, "bin %u is not in the map\n", i);
                if (i >= 80)
                {
                    HEAP_CHECK(c->muiSize <= last, "bin %u is not sorted\n", i);
                    last = c->muiSize;
                }
            }
            // Tested at each step, so a list that loops without returning to its head still ends.
            HEAP_CHECK(++binned <= freeChunks, "bins hold more chunks than are free\n");
        }
    }
    // Every free chunk except the top must be in a bin, or its memory could not be found again.
    HEAP_CHECK(binned == freeChunks, "%u free chunks, %u in bins\n", freeChunks, binned);
#undef HEAP_CHECK
    return true;
}
}  // namespace memory
