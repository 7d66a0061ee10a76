// Shared by the graphics stand-in's sources: the recorded state, the call list and the recorder.
#pragma once

#include "Platform/OS/OSHostAllocator.h"
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <new>

#include "Platform/GX/GX.h"

namespace platform
{
namespace gx
{
// Every call the log records, with the kinds of its values: u unsigned, i signed, f float, x hex word,
// p pointer. Defined once; the names and formats below come from here.
#define PLATFORM_GX_CALLS(X)                        \
    X(GXInit, "pu")                                 \
    X(GXFlush, "")                                  \
    X(GXSetDrawSync, "u")                           \
    X(GXSetDrawDone, "")                            \
    X(GXPixModeSync, "")                            \
    X(GXSetMisc, "uu")                              \
    X(GXSetViewport, "ffffff")                      \
    X(GXSetScissor, "uuuu")                         \
    X(GXSetScissorBoxOffset, "ii")                  \
    X(GXSetProjection, "ufffffff")                  \
    X(GXLoadPosMtxImm, "uffffffffffff")             \
    X(GXLoadNrmMtxImm, "ufffffffff")                \
    X(GXLoadTexMtxImm, "uuffffffffffff")            \
    X(GXSetCurrentMtx, "u")                         \
    X(GXSetClipMode, "u")                           \
    X(GXSetCullMode, "u")                           \
    X(GXClearVtxDesc, "")                           \
    X(GXSetVtxDesc, "uu")                           \
    X(GXSetVtxAttrFmt, "uuuuu")                     \
    X(GXSetArray, "upu")                            \
    X(GXInvalidateVtxCache, "")                     \
    X(GXDraw, "xuuuxx")                             \
    X(GXCallDisplayList, "puuxx")                   \
    X(GXSetNumChans, "u")                           \
    X(GXSetChanCtrl, "uuuuxuu")                     \
    X(GXSetChanAmbColor, "ux")                      \
    X(GXSetChanMatColor, "ux")                      \
    X(GXSetNumTexGens, "u")                         \
    X(GXSetTexCoordGen, "uuuu")                     \
    X(GXSetNumTevStages, "u")                       \
    X(GXSetTevOrder, "uuuu")                        \
    X(GXSetTevColorIn, "uuuuu")                     \
    X(GXSetTevAlphaIn, "uuuuu")                     \
    X(GXSetTevColorOp, "uuuuuu")                    \
    X(GXSetTevAlphaOp, "uuuuuu")                    \
    X(GXSetTevColor, "ux")                          \
    X(GXSetTevKColor, "ux")                         \
    X(GXSetTevKColorSel, "uu")                      \
    X(GXSetTevKAlphaSel, "uu")                      \
    X(GXSetTevSwapMode, "uuu")                      \
    X(GXSetTevSwapModeTable, "uuuuu")               \
    X(GXSetBlendMode, "uuuu")                       \
    X(GXSetZMode, "uuu")                            \
    X(GXSetZCompLoc, "u")                           \
    X(GXSetAlphaCompare, "uuuuu")                   \
    X(GXSetFog, "uffffx")                           \
    X(GXSetColorUpdate, "u")                        \
    X(GXSetAlphaUpdate, "u")                        \
    X(GXSetDstAlpha, "uu")                          \
    X(GXSetPixelFmt, "uu")                          \
    X(GXSetDither, "u")                             \
    X(GXSetCopyClear, "xx")                         \
    X(GXSetCopyFilter, "uuxxxxxxxx")                \
    X(GXSetCopyClamp, "u")                          \
    X(GXSetDispCopySrc, "uuuu")                     \
    X(GXSetDispCopyDst, "uu")                       \
    X(GXSetDispCopyYScale, "f")                     \
    X(GXSetDispCopyGamma, "u")                      \
    X(GXCopyDisp, "pu")                             \
    X(GXSetTexCopySrc, "uuuu")                      \
    X(GXSetTexCopyDst, "uuuu")                      \
    X(GXCopyTex, "pu")                              \
    X(GXLoadTexObj, "upuuuuuuuuuufffu")             \
    X(GXInvalidateTexAll, "")                       \
    X(GXLoadTlut, "upuu")                           \
    X(GXLoadLightObjImm, "uxffffffffffff")          \
    X(GXSetNumIndStages, "u")                       \
    X(GXSetIndTexOrder, "uuu")                      \
    X(GXSetIndTexCoordScale, "uuu")                 \
    X(GXSetIndTexMtx, "uffffffi")                   \
    X(GXSetTevIndirect, "uuuuuuuuuu")

enum Call : uint16_t
{
#define PLATFORM_GX_ENUM(name, format) k##name,
    PLATFORM_GX_CALLS(PLATFORM_GX_ENUM)
#undef PLATFORM_GX_ENUM
        kCallCount
};
const char* CallName(uint32_t call);
const char* CallFormat(uint32_t call);

using platform::HostAllocator;

// The most values a call records.
const uint32_t kMaxRecordValues = 24;
// Words a record may take at the log's end: the largest record and the 16-byte pieces its values are
// copied in.
const uint32_t kRecordRoom = 2 + kMaxRecordValues + 4;

// What every call looks at, where the callers can inline it: the calls' state and the GPU's, whether the
// GPU is applying a packet, whether a GXBegin or a display list is open, where the next record of the
// frame's log goes (past recordEnd the log grows, so kRecordRoom words are always there) and how many
// records the frame has.
struct Hot
{
    State* cpu;
    State* gpu;
    bool replaying;
    bool drawOpen;
    bool listOpen;
    bool spare;  // always false: the four flags are read as one word
    uint32_t* recordAt;
    uint32_t* recordEnd;
    uint32_t commands;
};
extern Hot gHot;

// The command FIFO as the calls fill it: a ring of size bytes at base. Bytes written since GXInit are
// wrapped + writeOffset (writeOffset below size, wrapped a multiple of it); read counts the bytes the GPU
// read since GXInit (written - read, the bytes it has still to read, never exceeds size). fastEnd is the
// offset a write may reach without the checks: short of the ring's end and of the bytes the GPU has still
// to read, 0 while a display list is built or before the GPU is polled (ResetFastEnd works it out again
// whenever one of those changes). The frame's bytes are frameCarry + (written - frameStart); deviceAdded,
// once the GPU is one of the devices the interrupt points poll.
struct Ring
{
    uint8_t* base;
    uint32_t size;
    uint32_t writeOffset;
    uint32_t fastEnd;
    uint64_t wrapped;
    uint64_t read;
    uint64_t frameStart;
    uint32_t frameCarry;
    bool deviceAdded;
};
extern Ring gRing;
inline uint64_t FifoWrittenBytes()
{
    return gRing.wrapped + gRing.writeOffset;
}
void ResetFastEnd();

// The state the calls change (read by the tests through GetState); the GPU's while it applies a packet.
inline State& MutableState()
{
    return gHot.replaying ? *gHot.gpu : *gHot.cpu;
}
inline bool Replaying()
{
    return gHot.replaying;
}

// Stops the program: the call was given what the hardware cannot take.
[[noreturn]] void Refuse(const char* call, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Refuses a value above max.
[[noreturn]] void RefuseAbove(const char* call, const char* what, uint32_t value, uint32_t max);
inline void CheckMax(const char* call, const char* what, uint32_t value, uint32_t max)
{
    if (value > max)
    {
        RefuseAbove(call, what, value, max);
    }
}
[[noreturn]] void RefuseNotFinite(const char* call, const char* what);
// Whether |value| is beyond 3.4e38 or not a number, on its bits: a float's magnitude orders as its bits do,
// and every NaN's bits lie above infinity's.
inline bool BeyondFinite(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return (bits & 0x7FFFFFFFu) > 0x7F7FC99Eu;  // 0x7F7FC99E: the bits of 3.4e38f
}
inline void CheckFinite(const char* call, const char* what, float value)
{
    if (BeyondFinite(value))
    {
        RefuseNotFinite(call, what);
    }
}

// The memory banks as the calls met them (GXCore.cpp): a bank's start and size once an address in it was
// found, else 0 and 0.
struct SeenBank
{
    uint32_t start;
    uint32_t size;
};
extern SeenBank gSeenBanks[2];
// LoggedPointer(p), without a call when p lies in a bank already met (the second, which holds most of what
// the engine draws, first).
inline uint32_t QuickLoggedPointer(uint32_t p)
{
    const uint32_t in2 = p - gSeenBanks[1].start;
    if (in2 < gSeenBanks[1].size)
    {
        return 2u << 28 | in2;
    }
    const uint32_t in1 = p - gSeenBanks[0].start;
    if (in1 < gSeenBanks[0].size)
    {
        return 1u << 28 | in1;
    }
    return LoggedPointer(reinterpret_cast<const void*>((uintptr_t)p));
}

// Records one call: its log entry and, for state calls, its FIFO packet. Values in the call's order,
// written once, straight into the frame's log; the packet carries them as given, the log the same but with
// pointers as LoggedPointer gives them.
extern uint32_t gReplayRecord[2 + kMaxRecordValues];
class Rec
{
public:
    explicit Rec(Call call, bool toFifo = true) : mCall(call), mToFifo(toFifo)
    {
        mRecord = gHot.recordAt;
        if (__builtin_expect(Gated(), 0))
        {
            mRecord = Gate(call, toFifo);
        }
    }
    // The usual case inline, where the value count is known: the record joins the log and its packet goes
    // straight into the ring. The GPU applying a packet records nothing: it was recorded when it was called.
    __attribute__((always_inline)) ~Rec()
    {
        uint32_t* const record = mRecord;
        if (record == gReplayRecord)
        {
            return;
        }
        const uint32_t count = mCount;
        record[0] = mCall;
        record[1] = count;
        if (mToFifo)
        {
            Ring& g = gRing;
            const uint32_t size = 5 + count * 4;
            const uint32_t rounded = 5 + ((count + 3) & ~3u) * 4;  // the values go in 16-byte pieces
            const uint32_t offset = g.writeOffset;
            if (offset + rounded > g.fastEnd)
            {
                FinishQueued(mCall, record, count, mPointers);
                return;
            }
            // The bookkeeping first, as the byte stores may alias it. The last piece may write past the
            // packet, into the ring's free space, which the next packets overwrite before the GPU reads it.
            uint8_t* out = g.base + offset;
            g.writeOffset = offset + size;
            // A register-load packet: opcode, header (value count, stand-in register), values.
            const uint32_t header = count << 16 | (0x8000u + mCall);
            out[0] = 0x10;
            std::memcpy(out + 1, &header, 4);
            for (uint32_t i = 0; i < count; i += 4)
            {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 5 + 4 * i),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 2 + i)));
            }
        }
        for (uint32_t left = mPointers; left != 0; left &= left - 1)
        {
            const uint32_t i = (uint32_t)__builtin_ctz(left);
            record[2 + i] = QuickLoggedPointer(record[2 + i]);
        }
        gHot.recordAt = record + 2 + count;
        ++gHot.commands;
        if (gHot.recordAt > gHot.recordEnd)
        {
            GrowLog();
        }
    }
    Rec& U(uint32_t v)
    {
        mRecord[2 + mCount++] = v;
        return *this;
    }
    Rec& I(int32_t v) { return U((uint32_t)v); }
    Rec& F(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U(bits);
    }
    Rec& P(const void* p)
    {
        mPointers |= 1u << mCount;
        return U((uint32_t)(uintptr_t)p);
    }
    Rec& C(GXColor c) { return U((uint32_t)c.r << 24 | (uint32_t)c.g << 16 | (uint32_t)c.b << 8 | c.a); }
    // n words at once (a matrix's elements, in their order).
    template <uint32_t n>
    Rec& Words(const void* words)
    {
        std::memcpy(mRecord + 2 + mCount, words, n * 4);
        mCount += n;
        return *this;
    }

private:
    // Whether the GPU is applying a packet, a GXBegin or a display list is open: the three flags at once.
    static bool Gated()
    {
        static_assert(offsetof(Hot, drawOpen) == offsetof(Hot, replaying) + 1 &&
                          offsetof(Hot, listOpen) == offsetof(Hot, replaying) + 2 &&
                          offsetof(Hot, spare) == offsetof(Hot, replaying) + 3,
                      "the flags share a word");
        uint32_t flags;
        std::memcpy(&flags, &gHot.replaying, 4);
        return flags != 0;
    }
    // Static, so that no call hands the record's address on: the compiler then keeps its fields in
    // registers instead of storing them after every value.
    // Where a gated call's record goes: gReplayRecord for the GPU's (dropped), else the log's end, unless
    // the call is refused there.
    static uint32_t* Gate(Call call, bool toFifo);
    // The packet through WriteFifo: a display list being built, a full FIFO, its end.
    static void FinishQueued(Call call, uint32_t* record, uint32_t count, uint32_t pointers);
    static void LogPointers(uint32_t* record, uint32_t pointers);
    static void GrowLog();
    Call mCall;
    bool mToFifo;
    uint32_t mCount = 0;
    uint32_t mPointers = 0;  // which values are pointers
    uint32_t* mRecord;       // call, value count, values
};

// Raw FIFO bytes (draws, display-list calls, padding): into the open display list when one is being
// built, else into the FIFO (waiting for the GPU when it is full).
void WriteFifo(const void* bytes, uint32_t size);
inline bool InDisplayList()
{
    return gHot.listOpen;
}
// The display list being built: WriteFifo fills it from here on.
void BeginListBuffer(uint8_t* list, uint32_t size);
uint32_t ListBytes();
void EndListBuffer();
// A GXBegin waits for its GXEnd.
inline bool DrawOpen()
{
    return gHot.drawOpen;
}
// Refuses a state call while a display list is built.
[[noreturn]] void RefuseListState(const char* call);
inline void RefuseInDisplayList(const char* call)
{
    if (gHot.listOpen)
    {
        RefuseListState(call);
    }
}

// GPU work placed at the current FIFO position.
enum EventKind
{
    kEventDrawSync,
    kEventDrawDone,
    kEventCopyDisp,
};
void AddEvent(EventKind kind, uint32_t value, void* pointer);
// The GPU consumes what it can without running an event.
void GpuCatchUp();
void CountVertices(uint32_t count);

// Tile of a texture format: width and height in texels (as shifts) and bytes; false for an unknown format.
bool TextureTile(uint32_t format, uint32_t* shiftX, uint32_t* shiftY, uint32_t* bytes);

// An array index as a vertex carries it (8 or 16 bits); p moves past it.
inline uint32_t ReadIndex(const uint8_t*& p, uint8_t form)
{
    if (form == GX_INDEX16)
    {
        uint16_t i16;
        std::memcpy(&i16, p, 2);
        p += 2;
        return i16;
    }
    return *p++;
}

// Vertex layout: bytes one vertex of format fmt takes under the current descriptor.
uint32_t VertexSize(uint32_t fmt);
uint64_t HashBytes(const void* bytes, uint32_t size, uint64_t hash = 0xcbf29ce484222325ull);
// InOneBank's answer, from the banks as the calls met them where it can (gSeenBanks), else from InOneBank.
bool ArrayInMemoryFound(const void* p, uint32_t size);  // the banks found from the arenas
inline bool ArrayInMemory(const void* p, uint32_t size)
{
    // Inside a bank already met (the second first): the whole range below its end.
    const uint32_t at = (uint32_t)(uintptr_t)p;
    const uint32_t in2 = at - gSeenBanks[1].start, in1 = at - gSeenBanks[0].start;
    if (size != 0 && ((in2 < gSeenBanks[1].size && size <= gSeenBanks[1].size - in2) ||
                      (in1 < gSeenBanks[0].size && size <= gSeenBanks[0].size - in1)))
    {
        return true;
    }
    return ArrayInMemoryFound(p, size);
}

// HashBytes of size zero bytes, without the bytes.
uint64_t HashZeros(uint32_t size, uint64_t hash = 0xcbf29ce484222325ull);
// Writes to the memory banks since a digest read them (GXDigestWatch.cpp). WatchRange gives a stamp for
// [p, p + size) and makes its pages read-only, so that a later write to them shows (0 when the range cannot
// be watched: outside the banks, a device writing there); UnwrittenSince tells whether no write reached the
// range since. The stand-in calls WillWrite before it writes bank memory itself. WatchFaults counts the
// writes the watch saw fault.
uint32_t WatchRange(const void* p, uint32_t size);
bool UnwrittenSince(const void* p, uint32_t size, uint32_t stamp);
// Which of the range's pages were written since the stamp: its first, its last (when it has two or more),
// those between; all of them when the watch cannot tell.
enum : uint32_t
{
    kFirstPage = 1,
    kLastPage = 2,
    kInnerPages = 4,
};
uint32_t WrittenSince(const void* p, uint32_t size, uint32_t stamp);
void WillWrite(void* p, uint32_t size);
uint32_t WatchFaults();
// HashBytes(p, size), read again only where the range may have been written since it was last read.
uint64_t DigestOfRange(const void* p, uint32_t size);
// Zeros into [p, p + size) (a copy without pixels), their digest known from their size.
void FillZeros(void* p, uint32_t size);
}  // namespace gx
}  // namespace platform
