// The command FIFO, the simulated GPU, the frame logs and the test hooks of the graphics stand-in.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <emmintrin.h>

#include "Platform/GX/GXRaster.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSArena.h"
#include "Platform/OS/OSThread.h"
#include "Platform/VI/VI.h"

namespace platform
{
namespace gx
{
namespace
{
struct CallInfo
{
    const char* name;
    const char* format;
};
const CallInfo kCalls[] = {
#define PLATFORM_GX_INFO(name, format) {#name, format},
    PLATFORM_GX_CALLS(PLATFORM_GX_INFO)
#undef PLATFORM_GX_INFO
};

struct Event
{
    uint64_t at;  // FIFO position of the packet
    EventKind kind;
    uint32_t value;
    void* pointer;
};

enum Report
{
    kReportNone,
    kReportSecond,
    kReportFrame,
    kReportLog,
};

void ForgetBanks();

// A copy of fewer than 32 bytes (a draw's head, a call of a display list, padding, a digest's tail) in
// pieces of known sizes, where one of any size is a call.
inline void CopyPieces(uint8_t* to, const uint8_t* from, uint32_t size)
{
    uint32_t at = 0;
    if (size & 16)
    {
        std::memcpy(to, from, 16);
        at = 16;
    }
    if (size & 8)
    {
        std::memcpy(to + at, from + at, 8);
        at += 8;
    }
    if (size & 4)
    {
        std::memcpy(to + at, from + at, 4);
        at += 4;
    }
    if (size & 2)
    {
        std::memcpy(to + at, from + at, 2);
        at += 2;
    }
    if (size & 1)
    {
        to[at] = from[at];
    }
}

inline void CopyBytes(uint8_t* to, const uint8_t* from, uint32_t size)
{
    if (size > 16)
    {
        std::memcpy(to, from, size);
        return;
    }
    CopyPieces(to, from, size);
}

const uint32_t kScratchFifoSize = 64 * 1024;  // used before GXInit
alignas(32) uint8_t gScratchFifo[kScratchFifoSize];

// A frame's records (call, value count, values), appended a record at a time: host memory that only grows.
class WordLog
{
public:
    WordLog() = default;
    WordLog(const WordLog&) = delete;
    WordLog& operator=(const WordLog&) = delete;
    ~WordLog() { std::free(mData); }
    // The words after the end, with room for at least n.
    uint32_t* Room(uint32_t n)
    {
        if (mSize + n > mCapacity)
        {
            Grow(mSize + n);
        }
        return mData + mSize;
    }
    // The words up to end (written through Room) belong to the log.
    void SetEnd(const uint32_t* end) { mSize = (size_t)(end - mData); }
    // Where the log would have to grow to give kRecordRoom more words.
    uint32_t* RoomEnd() { return mData + mCapacity - kRecordRoom; }
    const uint32_t* data() const { return mData; }
    size_t size() const { return mSize; }
    void clear() { mSize = 0; }
    void swap(WordLog& other)
    {
        std::swap(mData, other.mData);
        std::swap(mSize, other.mSize);
        std::swap(mCapacity, other.mCapacity);
    }

private:
    __attribute__((noinline)) void Grow(size_t need)
    {
        const size_t capacity = std::max(need, std::max<size_t>(mCapacity * 2, 4096));
        uint32_t* data = static_cast<uint32_t*>(std::realloc(mData, capacity * 4));
        if (data == nullptr)
        {
            std::abort();
        }
        mData = data;
        mCapacity = capacity;
    }
    uint32_t* mData = nullptr;
    size_t mSize = 0;
    size_t mCapacity = 0;
};

struct Core
{
    State state;
    std::deque<Event, HostAllocator<Event>> events;
    bool breakEnabled = false;
    bool breakFired = false;
    uint64_t breakAt = 0;
    GXBreakPtCallback breakCallback = nullptr;
    GXDrawSyncCallback drawSyncCallback = nullptr;
    GXDrawDoneCallback drawDoneCallback = nullptr;
    uint32_t drawDonesIssued = 0;
    uint32_t drawDonesDone = 0;
    // Display list being built.
    uint8_t* list = nullptr;
    uint32_t listSize = 0;
    uint32_t listUsed = 0;
    // Frames.
    bool tokenSinceClose = false;
    WordLog current;
    WordLog last;
    uint64_t digest = 0xcbf29ce484222325ull;
    uint32_t frameVertices = 0;
    std::deque<FrameSummary, HostAllocator<FrameSummary>> frames;  // the last kKeptFrames
    uint32_t frameCount = 0;
    uint32_t displayCopies = 0;
    uint32_t tornCopies = 0;
    void* lastCopyDest = nullptr;
    Report report = kReportNone;
    uint32_t reportStart = 0;  // retrace count: a second is the TV format's retraces, in every pacing
    uint32_t reportFrames = 0;
};
// Never destroyed (static destructors of the engine may still draw); host memory, not the engine's heaps.
Core* NewCore()
{
    void* p = std::malloc(sizeof(Core));
    if (p == nullptr)
    {
        std::abort();
    }
    Core* core = new (p) Core();
    gHot.cpu = &core->state;
    gHot.recordAt = core->current.Room(kRecordRoom);
    gHot.recordEnd = core->current.RoomEnd();
    gHot.commands = 0;
    gRing = Ring{gScratchFifo, kScratchFifoSize, 0, 0, 0, 0, 0, 0, gRing.deviceAdded};
    gHot.listOpen = false;
    ResetFastEnd();
    return core;
}
Core* gCore = NewCore();
// The current log's end is where the next record goes.
void SyncLog()
{
    gCore->current.SetEnd(gHot.recordAt);
}
// Records go at the current log's end again (after it was swapped, cleared or grown).
void SyncRecordAt()
{
    gHot.recordAt = gCore->current.Room(kRecordRoom);
    gHot.recordEnd = gCore->current.RoomEnd();
}

bool GpuDeliver();
bool GpuAdvance()
{
    return false;  // the GPU does all it can at once when it delivers
}
const platform::os::Device kGpu = {&GpuDeliver, &GpuAdvance};

uint8_t* RingAddress(uint64_t at)
{
    return gRing.base + (uint32_t)(at % gRing.size);
}

void RunEvent(const Event& e)
{
    switch (e.kind)
    {
        case kEventDrawSync:
            if (gCore->drawSyncCallback)
            {
                gCore->drawSyncCallback((uint16_t)e.value);
            }
            break;
        case kEventDrawDone:
            ++gCore->drawDonesDone;
            if (gCore->drawDoneCallback)
            {
                gCore->drawDoneCallback();
            }
            break;
        case kEventCopyDisp:
            ++gCore->displayCopies;
            gCore->lastCopyDest = e.pointer;
            if (e.pointer == VIGetCurrentFrameBuffer() && !platform::vi::IsBlack())
            {
                ++gCore->tornCopies;
            }
            break;
    }
}

// Consumes the FIFO up to its end or an enabled breakpoint, drawing what it reads and running the
// events it passes.
bool GpuDeliver()
{
    bool any = false;
    while (true)
    {
        uint64_t end = FifoWrittenBytes();
        if (gCore->breakEnabled && gCore->breakAt >= gRing.read && gCore->breakAt < end)
        {
            end = gCore->breakAt;
        }
        while (!gCore->events.empty() && gCore->events.front().at < end)
        {
            const uint64_t at = gCore->events.front().at;
            if (gRing.read < at)
            {
                gRing.read = GpuConsume(gRing.base, gRing.size, gRing.read, at);
                ResetFastEnd();
                any = true;
                if (gRing.read < at)
                {
                    return any;  // a draw still being written
                }
            }
            Event e = gCore->events.front();
            gCore->events.pop_front();
            RunEvent(e);
            any = true;
            if (gCore->breakEnabled && gCore->breakAt >= gRing.read && gCore->breakAt < end)
            {
                end = gCore->breakAt;  // a callback moved the breakpoint
            }
        }
        if (gRing.read < end)
        {
            const uint64_t read = GpuConsume(gRing.base, gRing.size, gRing.read, end);
            any = any || read != gRing.read;
            gRing.read = read;
            ResetFastEnd();
        }
        const bool atBreak = gCore->breakEnabled && gRing.read == gCore->breakAt && gRing.read < FifoWrittenBytes();
        if (!atBreak || gCore->breakFired)
        {
            return any;
        }
        gCore->breakFired = true;
        any = true;
        if (gCore->breakCallback)
        {
            gCore->breakCallback();
        }
    }
}

}  // namespace

// Draws at once what the FIFO holds before the first pending event (no callback runs): the engine may
// reuse a display list's or an array's memory as soon as the call returns, before any interrupt point.
void GpuCatchUp()
{
    uint64_t end = FifoWrittenBytes();
    if (!gCore->events.empty() && gCore->events.front().at < end)
    {
        end = gCore->events.front().at;
    }
    if (gCore->breakEnabled && gCore->breakAt >= gRing.read && gCore->breakAt < end)
    {
        end = gCore->breakAt;
    }
    if (gRing.read < end)
    {
        gRing.read = GpuConsume(gRing.base, gRing.size, gRing.read, end);
        ResetFastEnd();
    }
}

namespace
{
bool FifoHasRoom(void* size)
{
    return FifoWrittenBytes() + *static_cast<uint32_t*>(size) - gRing.read <= gRing.size;
}

bool DrawDoneCaughtUp(void*)
{
    return gCore->drawDonesDone == gCore->drawDonesIssued;
}

std::vector<Command> Decode(const WordLog& log)
{
    std::vector<Command> out;
    const uint32_t* records = log.data();
    for (size_t i = 0; i + 1 < log.size();)
    {
        Command c;
        c.name = CallName(records[i]);
        const uint32_t count = records[i + 1];
        c.args.assign(records + i + 2, records + i + 2 + count);
        i += 2 + count;
        out.push_back(c);
    }
    return out;
}

std::string Text(const WordLog& log)
{
    std::string text;
    char buf[64];
    const uint32_t* records = log.data();
    for (size_t i = 0; i + 1 < log.size();)
    {
        const uint32_t call = records[i];
        const uint32_t count = records[i + 1];
        const char* format = CallFormat(call);
        text += CallName(call);
        for (uint32_t k = 0; k < count; ++k)
        {
            const uint32_t v = records[i + 2 + k];
            const char kind = format[k];
            float f;
            std::memcpy(&f, &v, 4);
            if (kind == 'f')
            {
                std::snprintf(buf, sizeof(buf), " %.9g", (double)f);
            }
            else if (kind == 'i')
            {
                std::snprintf(buf, sizeof(buf), " %d", (int32_t)v);
            }
            else if (kind == 'x')
            {
                std::snprintf(buf, sizeof(buf), " 0x%08x", v);
            }
            else if (kind == 'p')
            {
                std::snprintf(buf, sizeof(buf), v == 0 ? " outside" : " mem%u+0x%x", v >> 28, v & 0x0FFFFFFFu);
            }
            else
            {
                std::snprintf(buf, sizeof(buf), " %u", v);
            }
            text += buf;
        }
        text += '\n';
        i += 2 + count;
    }
    return text;
}

void ReadReportSetting()
{
    const char* text = std::getenv("PLATFORM_GX_REPORT");
    if (text == nullptr || std::strcmp(text, "none") == 0)
    {
        gCore->report = kReportNone;
    }
    else if (std::strcmp(text, "second") == 0)
    {
        gCore->report = kReportSecond;
    }
    else if (std::strcmp(text, "frame") == 0)
    {
        gCore->report = kReportFrame;
    }
    else if (std::strcmp(text, "log") == 0)
    {
        gCore->report = kReportLog;
    }
    else
    {
        OSReport("PLATFORM_GX_REPORT=\"%s\" is refused: give none, second, frame or log\n", text);
        std::exit(1);
    }
    gCore->reportStart = VIGetRetraceCount();
    gCore->reportFrames = 0;
}

void ReportFrame(const FrameSummary& s)
{
    if (gCore->report == kReportFrame || gCore->report == kReportLog)
    {
        OSReport("GX frame %u: %u commands, %u FIFO bytes, %u vertices, digest %016" PRIx64 "\n", s.index,
                 s.commands, s.fifoBytes, s.vertices, s.digest);
        if (gCore->report == kReportLog)
        {
            // A line at a time: the report's buffer is shorter than a frame's log.
            const std::string text = Text(gCore->last);
            for (size_t at = 0; at < text.size();)
            {
                const size_t end = text.find('\n', at);
                const size_t next = end == std::string::npos ? text.size() : end + 1;
                OSReport("%s", text.substr(at, next - at).c_str());
                at = next;
            }
        }
        return;
    }
    if (gCore->report != kReportSecond)
    {
        return;
    }
    ++gCore->reportFrames;
    const uint32_t now = VIGetRetraceCount();
    const double seconds = double(now - gCore->reportStart) / platform::vi::RetraceRate();
    if (seconds >= 1.0)
    {
        OSReport("GX: frame %u, %.1f frames/s; last frame %u commands, %u FIFO bytes, digest %016" PRIx64 "\n",
                 s.index, gCore->reportFrames / seconds, s.commands, s.fifoBytes, s.digest);
        gCore->reportStart = now;
        gCore->reportFrames = 0;
    }
}

void CloseFrame()
{
    FrameSummary s;
    s.index = ++gCore->frameCount;
    s.commands = gHot.commands;
    s.fifoBytes = CurrentFrameFifoBytes();
    s.vertices = gCore->frameVertices;
    // What the video interface scans out belongs to the frame: the buffer it shows and its black setting.
    const uint32_t scanOut[2] = {LoggedPointer(VIGetCurrentFrameBuffer()), platform::vi::IsBlack() ? 1u : 0u};
    SyncLog();
    gCore->digest = HashBytes(gCore->current.data(), (uint32_t)gCore->current.size() * 4, gCore->digest);
    s.digest = HashBytes(scanOut, sizeof(scanOut), gCore->digest);
    gCore->frames.push_back(s);
    if (gCore->frames.size() > kKeptFrames)
    {
        gCore->frames.pop_front();
    }
    gCore->last.swap(gCore->current);
    gCore->current.clear();
    SyncRecordAt();
    gCore->digest = 0xcbf29ce484222325ull;
    TextureDigestsStale();
    ForgetBanks();
    gHot.commands = 0;
    gRing.frameCarry = 0;
    gRing.frameStart = FifoWrittenBytes();
    gCore->frameVertices = 0;
    gCore->tokenSinceClose = false;
    ReportFrame(s);
}
}  // namespace

bool ReportsEachFrame()
{
    return gCore->report == kReportFrame || gCore->report == kReportLog;
}

const char* CallName(uint32_t call)
{
    return call < kCallCount ? kCalls[call].name : "?";
}
const char* CallFormat(uint32_t call)
{
    return call < kCallCount ? kCalls[call].format : "";
}

Hot gHot = {nullptr, nullptr, false, false, false, false, nullptr, nullptr, 0};
Ring gRing = {nullptr, 0, 0, 0, 0, 0, 0, 0, false};
uint32_t gReplayRecord[2 + kMaxRecordValues];

void Refuse(const char* call, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    OSPanic(__FILE__, __LINE__, "%s: %s", call, text);
}

void RefuseAbove(const char* call, const char* what, uint32_t value, uint32_t max)
{
    Refuse(call, "%s %u is out of range (at most %u)", what, value, max);
}

void RefuseNotFinite(const char* call, const char* what)
{
    Refuse(call, "%s is not a finite number", what);
}

namespace
{
// The whole 64-byte blocks' steps. Aligned memory (texture maps, the log, most arrays) lets each step read
// its block as an operand of the xor: two instructions per 16 bytes, and no register to hold the load.
template <bool kAligned>
inline __m128i Load(const uint8_t* at)
{
    return kAligned ? _mm_load_si128(reinterpret_cast<const __m128i*>(at))
                    : _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

template <bool kAligned>
inline uint32_t HashBlocks(const uint8_t* p, uint32_t size, __m128i* s)
{
    const __m128i k = _mm_set1_epi16((short)0x9E37);
    __m128i s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
    const uint8_t* q = p;
    if (kAligned)
    {
        // Four blocks a turn, written out: the compiler, short of registers, copied the accumulators about.
        struct Turn
        {
            uint8_t bytes[256];
        };
        for (const uint8_t* const end4 = p + (size & ~255u); q != end4; q += 256)
        {
            asm("pxor (%[q]), %[s0]\n\tpmullw %[k], %[s0]\n\t"
                "pxor 16(%[q]), %[s1]\n\tpmullw %[k], %[s1]\n\t"
                "pxor 32(%[q]), %[s2]\n\tpmullw %[k], %[s2]\n\t"
                "pxor 48(%[q]), %[s3]\n\tpmullw %[k], %[s3]\n\t"
                "pxor 64(%[q]), %[s0]\n\tpmullw %[k], %[s0]\n\t"
                "pxor 80(%[q]), %[s1]\n\tpmullw %[k], %[s1]\n\t"
                "pxor 96(%[q]), %[s2]\n\tpmullw %[k], %[s2]\n\t"
                "pxor 112(%[q]), %[s3]\n\tpmullw %[k], %[s3]\n\t"
                "pxor 128(%[q]), %[s0]\n\tpmullw %[k], %[s0]\n\t"
                "pxor 144(%[q]), %[s1]\n\tpmullw %[k], %[s1]\n\t"
                "pxor 160(%[q]), %[s2]\n\tpmullw %[k], %[s2]\n\t"
                "pxor 176(%[q]), %[s3]\n\tpmullw %[k], %[s3]\n\t"
                "pxor 192(%[q]), %[s0]\n\tpmullw %[k], %[s0]\n\t"
                "pxor 208(%[q]), %[s1]\n\tpmullw %[k], %[s1]\n\t"
                "pxor 224(%[q]), %[s2]\n\tpmullw %[k], %[s2]\n\t"
                "pxor 240(%[q]), %[s3]\n\tpmullw %[k], %[s3]"
                : [s0] "+x"(s0), [s1] "+x"(s1), [s2] "+x"(s2), [s3] "+x"(s3)
                : [q] "r"(q), [k] "x"(k), "m"(*reinterpret_cast<const Turn*>(q)));
        }
    }
    const uint8_t* const end = p + (size & ~63u);
    for (; q != end; q += 64)
    {
        s0 = _mm_mullo_epi16(_mm_xor_si128(s0, Load<kAligned>(q)), k);
        s1 = _mm_mullo_epi16(_mm_xor_si128(s1, Load<kAligned>(q + 16)), k);
        s2 = _mm_mullo_epi16(_mm_xor_si128(s2, Load<kAligned>(q + 32)), k);
        s3 = _mm_mullo_epi16(_mm_xor_si128(s3, Load<kAligned>(q + 48)), k);
    }
    s[0] = s0, s[1] = s1, s[2] = s2, s[3] = s3;
    return size & ~63u;
}
}  // namespace

// The log's and the fetched data's digest: four accumulators of eight 16-bit lanes, each step of a lane
// (x ^ word) * odd constant, over 64-byte blocks (with SSE2 two instructions per 16 bytes of aligned memory,
// three otherwise, where 32-bit lanes took a dozen); the accumulators are folded lane by lane, the halves
// xored, and the two 32-bit words mixed by Feistel rounds. Each step and each fold is a bijection of its
// lane and the rounds of the 64 bits, so a change of any one 16-bit word always changes the digest. A tail
// shorter than 16 bytes is zero-padded into one block of the second accumulator; the size enters before the
// rounds.
namespace
{
inline __attribute__((always_inline)) void HashStart(uint64_t hash, __m128i* s)
{
    const uint32_t lo = (uint32_t)hash, hi = (uint32_t)(hash >> 32);
    s[0] = _mm_set_epi32((int)(hi ^ 0x85EBCA6Bu), (int)(lo ^ 0x9E3779B9u), (int)hi, (int)lo);
    s[1] = _mm_xor_si128(s[0], _mm_set1_epi32(0x27D4EB2F));
    s[2] = _mm_xor_si128(s[0], _mm_set1_epi32(0x165667B1));
    s[3] = _mm_xor_si128(s[0], _mm_set1_epi32((int)0xC2B2AE35u));
}

inline __attribute__((always_inline)) uint64_t HashEnd(__m128i s0, __m128i s1, __m128i s2, __m128i s3, uint32_t size)
{
    const __m128i k2 = _mm_set1_epi16((short)0x6A09);
    __m128i t = _mm_mullo_epi16(_mm_xor_si128(s0, s1), k2);
    t = _mm_mullo_epi16(_mm_xor_si128(t, s2), k2);
    t = _mm_mullo_epi16(_mm_xor_si128(t, s3), k2);
    t = _mm_xor_si128(t, _mm_srli_si128(t, 8));
    uint32_t a = (uint32_t)_mm_cvtsi128_si32(t) ^ size;
    uint32_t b = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(t, 4));
    a += (b ^ (b >> 15)) * 0x85EBCA6Bu;
    b += (a ^ (a >> 13)) * 0xC2B2AE35u;
    a += (b ^ (b >> 16)) * 0x27D4EB2Fu;
    return (uint64_t)b << 32 | a;
}
}  // namespace

uint64_t HashBytes(const void* bytes, uint32_t size, uint64_t hash)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    __m128i s[4];
    HashStart(hash, s);
    const __m128i k = _mm_set1_epi16((short)0x9E37);
    if (size < 16)
    {
        // Only the tail (a digest of a digest, a short array): none of the block steps.
        __m128i s1 = s[1];
        if (size != 0)
        {
            alignas(16) uint8_t tail[16] = {};
            CopyPieces(tail, p, size);
            s1 = _mm_mullo_epi16(_mm_xor_si128(s1, _mm_load_si128(reinterpret_cast<const __m128i*>(tail))), k);
        }
        return HashEnd(s[0], s1, s[2], s[3], size);
    }
    uint32_t i = ((uintptr_t)p & 15) == 0 ? HashBlocks<true>(p, size, s) : HashBlocks<false>(p, size, s);
    __m128i s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
    for (; i + 16 <= size; i += 16)
    {
        s0 = _mm_mullo_epi16(_mm_xor_si128(s0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))), k);
    }
    if (i < size)
    {
        alignas(16) uint8_t tail[16] = {};
        CopyPieces(tail, p + i, (size - i) & 15);
        s1 = _mm_mullo_epi16(_mm_xor_si128(s1, _mm_load_si128(reinterpret_cast<const __m128i*>(tail))), k);
    }
    return HashEnd(s0, s1, s2, s3, size);
}

// A step over zeros multiplies each lane by the constant: n steps by its n-th power (modulo 2^16).
uint64_t HashZeros(uint32_t size, uint64_t hash)
{
    auto power = [](uint32_t n)
    {
        uint32_t result = 1, base = 0x9E37;
        for (; n != 0; n >>= 1, base = base * base & 0xFFFF)
        {
            result = n & 1 ? result * base & 0xFFFF : result;
        }
        return _mm_set1_epi16((short)result);
    };
    __m128i s[4];
    HashStart(hash, s);
    const __m128i blocks = power(size / 64);
    const __m128i s0 = _mm_mullo_epi16(_mm_mullo_epi16(s[0], blocks), power(size % 64 / 16));
    const __m128i s1 = _mm_mullo_epi16(s[1], _mm_mullo_epi16(blocks, power(size % 16 != 0 ? 1 : 0)));
    return HashEnd(s0, s1, _mm_mullo_epi16(s[2], blocks), _mm_mullo_epi16(s[3], blocks), size);
}


uint32_t* Rec::Gate(Call call, bool toFifo)
{
    if (gHot.replaying)
    {
        return gReplayRecord;  // written and dropped
    }
    if (gHot.drawOpen)
    {
        Refuse(CallName(call), "inside GXBegin/GXEnd, where only vertex data may be sent");
    }
    if (toFifo)
    {
        RefuseListState(CallName(call));
    }
    return gHot.recordAt;
}

void Rec::LogPointers(uint32_t* record, uint32_t pointers)
{
    for (; pointers != 0; pointers &= pointers - 1)
    {
        const uint32_t i = (uint32_t)__builtin_ctz(pointers);
        record[2 + i] = QuickLoggedPointer(record[2 + i]);
    }
}

void Rec::GrowLog()
{
    SyncLog();
    SyncRecordAt();
}

void Rec::FinishQueued(Call call, uint32_t* record, uint32_t count, uint32_t pointers)
{
    // The record belongs to the log before the FIFO may wait for the GPU, whose callbacks may record calls.
    uint8_t packet[5 + kMaxRecordValues * 4];
    packet[0] = 0x10;
    const uint32_t header = count << 16 | (0x8000u + call);
    std::memcpy(packet + 1, &header, 4);
    std::memcpy(packet + 5, record + 2, (size_t)count * 4);
    LogPointers(record, pointers);
    gHot.recordAt = record + 2 + count;
    ++gHot.commands;
    if (gHot.recordAt > gHot.recordEnd)
    {
        GrowLog();
    }
    WriteFifo(packet, 5 + count * 4);
}

void BeginListBuffer(uint8_t* list, uint32_t size)
{
    gHot.listOpen = true;
    ResetFastEnd();
    gCore->list = list;
    gCore->listSize = size;
    gCore->listUsed = 0;
}

uint32_t ListBytes()
{
    return gCore->listUsed;
}

void EndListBuffer()
{
    gCore->list = nullptr;
    gHot.listOpen = false;
    ResetFastEnd();
}

void RefuseListState(const char* call)
{
    Refuse(call, "state is not recorded into display lists (only draws are)");
}


void ResetFastEnd()
{
    Ring& g = gRing;
    if (gHot.listOpen || !g.deviceAdded || g.size == 0)
    {
        g.fastEnd = 0;
        return;
    }
    // Short of the ring's last byte, so that a write there never wraps; and of the bytes still to be read.
    const uint32_t pending = (uint32_t)(FifoWrittenBytes() - g.read);
    const uint32_t byRead = g.writeOffset + (g.size - pending);
    g.fastEnd = byRead < g.size - 1 ? byRead : g.size - 1;
}

void WriteFifo(const void* bytes, uint32_t size)
{
    // The usual case first: no list being built, the GPU polled, room before the ring's end and before the
    // bytes the GPU has still to read.
    Ring& g = gRing;
    const uint32_t offset = g.writeOffset;
    if (offset + size <= g.fastEnd)
    {
        g.writeOffset = offset + size;
        CopyBytes(g.base + offset, static_cast<const uint8_t*>(bytes), size);
        return;
    }
    if (gCore->list != nullptr)
    {
        if (gCore->listUsed + size > gCore->listSize)
        {
            Refuse("GXBeginDisplayList", "the display list overflows its %u-byte buffer", gCore->listSize);
        }
        CopyBytes(gCore->list + gCore->listUsed, static_cast<const uint8_t*>(bytes), size);
        gCore->listUsed += size;
        return;
    }
    if (!gRing.deviceAdded)
    {
        platform::os::AddDevice(&kGpu);
        gRing.deviceAdded = true;
    }
    if (size > gRing.size)
    {
        Refuse("GX", "a %u-byte command does not fit the FIFO", size);
    }
    if (FifoWrittenBytes() + size - gRing.read > gRing.size)
    {
        platform::os::WaitForDevices(&FifoHasRoom, &size, "GX command FIFO full");
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    const uint32_t at = gRing.writeOffset;  // the wait's callbacks may have written
    if (at + size < gRing.size)
    {
        CopyBytes(gRing.base + at, p, size);
        gRing.writeOffset = at + size;
    }
    else
    {
        const uint32_t first = gRing.size - at;
        std::memcpy(gRing.base + at, p, first);
        std::memcpy(gRing.base, p + first, size - first);
        gRing.writeOffset = at + size - gRing.size;
        gRing.wrapped += gRing.size;
    }
    ResetFastEnd();
}

void AddEvent(EventKind kind, uint32_t value, void* pointer)
{
    gCore->events.push_back(Event{FifoWrittenBytes(), kind, value, pointer});
}

void CountVertices(uint32_t count)
{
    gCore->frameVertices += count;
}

// Hooks.
const State& GetState()
{
    return gCore->state;
}

void Reset()
{
    gCore->~Core();
    std::free(gCore);
    gCore = NewCore();
    TextureDigestsStale();
    ForgetBanks();
    GpuReset();
}

std::vector<Command> CurrentFrameCommands()
{
    SyncLog();
    return Decode(gCore->current);
}
std::vector<Command> LastFrameCommands()
{
    return Decode(gCore->last);
}
std::string LastFrameText()
{
    return Text(gCore->last);
}
std::vector<FrameSummary> RecentFrames()
{
    return std::vector<FrameSummary>(gCore->frames.begin(), gCore->frames.end());
}
uint32_t CompletedFrameCount()
{
    return gCore->frameCount;
}
uint32_t CurrentFrameFifoBytes()
{
    return gRing.frameCarry + (uint32_t)(FifoWrittenBytes() - gRing.frameStart);
}

// The memory banks as the calls have met them: the whole of a bank once an address in it was found (most
// pointers and arrays then need no search of the arenas). Forgotten when a frame closes and at GXInit and
// Reset, so that arenas set up anew (tests) are searched again.
SeenBank gSeenBanks[2];

namespace
{
void ForgetBanks()
{
    gSeenBanks[0] = gSeenBanks[1] = SeenBank{0, 0};
}

bool BankOffset(const void* p, uint32_t* bank, uint32_t* offset)
{
    const uint32_t at = (uint32_t)(uintptr_t)p;
    for (uint32_t i = 0; i < 2; ++i)
    {
        const SeenBank& seen = gSeenBanks[i];
        if (at - seen.start < seen.size)
        {
            *bank = i + 1;
            *offset = at - seen.start;
            return true;
        }
    }
    if (!platform::os::ArenaOffset(p, bank, offset))
    {
        return false;
    }
    uint8_t* base = nullptr;
    uint32_t size = 0, mapping = 0;
    if (platform::os::ArenaBank(*bank, &base, &size, &mapping) && (uint32_t)(uintptr_t)base == at - *offset)
    {
        gSeenBanks[(*bank - 1) & 1] = SeenBank{(uint32_t)(uintptr_t)base, size};
    }
    return true;
}
}  // namespace

bool ArrayInMemoryFound(const void* p, uint32_t size)
{
    uint32_t bank = 0, offset = 0, endBank = 0, endOffset = 0;
    // The last byte's address as a number: a range past the address space is refused, not formed.
    const uintptr_t last = (uintptr_t)p + size - 1;
    if (size != 0 && last >= (uintptr_t)p && BankOffset(p, &bank, &offset) &&
        BankOffset(reinterpret_cast<const void*>(last), &endBank, &endOffset))
    {
        return bank == endBank && endOffset == offset + size - 1;
    }
    return InOneBank(p, size);  // host memory, or a range that leaves its bank: the full check
}

uint32_t LoggedPointer(const void* p)
{
    uint32_t bank = 0, offset = 0;
    if (BankOffset(p, &bank, &offset))
    {
        return bank << 28 | offset;
    }
    return 0;
}

uint64_t FifoWritten()
{
    return FifoWrittenBytes();
}
uint64_t FifoRead()
{
    return gRing.read;
}
bool IsBreakPointEnabled()
{
    return gCore->breakEnabled;
}
bool IsGpuStoppedAtBreakPoint()
{
    return gCore->breakEnabled && gRing.read == gCore->breakAt && gRing.read < FifoWrittenBytes();
}
uint32_t DisplayCopies()
{
    return gCore->displayCopies;
}
uint32_t TornCopies()
{
    return gCore->tornCopies;
}
void* LastDisplayCopyDest()
{
    return gCore->lastCopyDest;
}
}  // namespace gx
}  // namespace platform

using namespace platform::gx;

extern "C"
{
    GXFifoObj* GXInit(void* base, uint32_t size)
    {
        if (((uintptr_t)base & 31) != 0 || (size & 31) != 0 || size < 64 * 1024)
        {
            Refuse("GXInit", "the FIFO must be 32-byte aligned, a multiple of 32 bytes and at least 64 KiB "
                             "(%u bytes)",
                   size);
        }
        RefuseInDisplayList("GXInit");
        GpuDeliver();  // what the old FIFO still holds
        gCore->state = State();
        gCore->state.initialized = true;
        TextureDigestsStale();
        ForgetBanks();
        GpuReset();
        gRing.frameCarry = CurrentFrameFifoBytes();  // the frame's bytes go on counting
        gRing.base = static_cast<uint8_t*>(base);
        gRing.size = size;
        gRing.wrapped = gRing.read = gRing.frameStart = 0;
        gRing.writeOffset = 0;
        ResetFastEnd();
        gCore->events.clear();
        gCore->breakEnabled = false;
        gCore->drawDonesIssued = gCore->drawDonesDone = 0;
        ReadReportSetting();
        Rec(kGXInit).P(base).U(size);
        static GXFifoObj sFifo;
        return &sFifo;
    }

    GXFifoObj* GXGetCPUFifo(void)
    {
        static GXFifoObj sFifo;
        return &sFifo;
    }

    void GXGetFifoPtrs(GXFifoObj*, void** readPtr, void** writePtr)
    {
        *readPtr = RingAddress(gRing.read);
        *writePtr = RingAddress(FifoWrittenBytes());
    }

    void GXFlush(void)
    {
        Rec{kGXFlush};
        const uint32_t pad = (uint32_t)((32 - FifoWrittenBytes() % 32) % 32);
        static const uint8_t kNops[32] = {};
        WriteFifo(kNops, pad);
        if (gCore->tokenSinceClose)
        {
            CloseFrame();
        }
    }

    void GXEnableBreakPt(void* breakPtr)
    {
        const uint8_t* p = static_cast<const uint8_t*>(breakPtr);
        if (p < gRing.base || p >= gRing.base + gRing.size)
        {
            Refuse("GXEnableBreakPt", "the breakpoint lies outside the FIFO");
        }
        const uint32_t ring = (uint32_t)(p - gRing.base);
        const uint32_t readRing = (uint32_t)(gRing.read % gRing.size);
        gCore->breakAt = gRing.read + (ring + gRing.size - readRing) % gRing.size;
        gCore->breakEnabled = true;
        gCore->breakFired = false;
    }

    void GXDisableBreakPt(void)
    {
        gCore->breakEnabled = false;
    }

    GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback callback)
    {
        GXBreakPtCallback old = gCore->breakCallback;
        gCore->breakCallback = callback;
        return old;
    }

    void GXSetDrawSync(uint16_t token)
    {
        AddEvent(kEventDrawSync, token, nullptr);
        Rec(kGXSetDrawSync).U(token);
        gCore->tokenSinceClose = true;
    }

    GXDrawSyncCallback GXSetDrawSyncCallback(GXDrawSyncCallback callback)
    {
        GXDrawSyncCallback old = gCore->drawSyncCallback;
        gCore->drawSyncCallback = callback;
        return old;
    }

    void GXSetDrawDone(void)
    {
        AddEvent(kEventDrawDone, 0, nullptr);
        ++gCore->drawDonesIssued;
        Rec{kGXSetDrawDone};
    }

    void GXWaitDrawDone(void)
    {
        platform::os::WaitForDevices(&DrawDoneCaughtUp, nullptr, "GXWaitDrawDone");
    }

    void GXDrawDone(void)
    {
        GXSetDrawDone();
        GXWaitDrawDone();
    }

    GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback callback)
    {
        GXDrawDoneCallback old = gCore->drawDoneCallback;
        gCore->drawDoneCallback = callback;
        return old;
    }

    void GXPixModeSync(void)
    {
        Rec{kGXPixModeSync};
    }

    void GXSetMisc(GXMiscToken token, uint32_t value)
    {
        CheckMax("GXSetMisc", "token", token, GX_MT_ABORT_WAIT_COPYOUT);
        if (token == GX_MT_XF_FLUSH)
        {
            gCore->state.miscXfFlush = value;
        }
        Rec(kGXSetMisc).U(token).U(value);
    }
}
