#include "Platform/GX/GX.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Platform/DVD/DVDTransfer.h"
#include "Platform/GX/GXInternal.h"
#include "Platform/OS/OSArena.h"
#include "Platform/OS/OSKernelThread.h"
#include "Platform/VI/VI.h"
#include "Testing/TempFolder.h"

namespace
{
using platform::gx::DigestOfRange;
using platform::gx::HashBytes;

// Bank memory of these tests' own, well past what the other tests of the folder use.
// A write from one of the stand-ins' bare kernel threads (the mixer's, the disc worker's).
struct BareWrite
{
    uint8_t* at;
    int32_t done;
};

__attribute__((noinline, no_sanitize("address", "undefined"))) int WriteOnBareThread(void* arg)
{
    BareWrite& w = *static_cast<BareWrite*>(arg);
    *w.at ^= 2;
    __atomic_store_n(&w.done, 1, __ATOMIC_SEQ_CST);
    return 0;
}

void WriteFromBareThread(uint8_t* at)
{
    BareWrite w = {at, 0};
    ASSERT_TRUE(platform::os::StartKernelThread(WriteOnBareThread, &w, 16 * 1024));
    while (__atomic_load_n(&w.done, __ATOMIC_SEQ_CST) == 0)
    {
        std::this_thread::yield();
    }
}

uint8_t* BankBytes(uint32_t offset)
{
    return static_cast<uint8_t*>(OSGetMEM2ArenaLo()) + 8u * 1024 * 1024 + offset;
}

void Pattern(uint8_t* p, uint32_t size, uint32_t seed)
{
    for (uint32_t i = 0; i < size; ++i)
    {
        p[i] = (uint8_t)(i * 37 + seed);
    }
}

// Positions only, a texture coordinate made from them, and one stage that shows texture map 0.
void OneTexturedStage()
{
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_POS, GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
}

void Triangle()
{
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    GXPosition3f32(0.0f, 0.0f, 0.0f);
    GXPosition3f32(1.0f, 0.0f, 0.0f);
    GXPosition3f32(0.0f, 1.0f, 0.0f);
    GXEnd();
}

// A GX on a FIFO of the test's own, everything reset afterwards.
class GXDigestWatchFrames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::vi::Reset();
        platform::gx::Reset();
        fifo.assign(64 * 1024 + 32, 0);
        GXInit(reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(fifo.data()) + 31) & ~uintptr_t(31)),
               64 * 1024);
    }
    void TearDown() override
    {
        platform::gx::Reset();
        platform::vi::Reset();
    }
    std::vector<uint8_t> fifo;
};

// Sizes through the block boundaries, with a frame-sized grab among them: the digest of that many zeros.
TEST(GXDigest, HashZerosIsTheDigestOfZeroBytes)
{
    const uint32_t sizes[] = {0, 1, 15, 16, 17, 48, 63, 64, 65, 80, 255, 256, 257, 4096, 4111, 640 * 456 * 4 + 17};
    std::vector<uint8_t> zeros(640 * 456 * 4 + 64 + 16, 0);
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(zeros.data()) + 15) & ~uintptr_t(15));
    for (uint64_t seed : {0xcbf29ce484222325ull, 0ull})
    {
        for (uint32_t size : sizes)
        {
            EXPECT_EQ(platform::gx::HashZeros(size, seed), HashBytes(aligned, size, seed)) << size;
        }
    }
}

// Every way memory changes after its digest was taken, on ranges that start and end inside pages: the next
// digest is the digest of the bytes as they are now; a range nobody wrote keeps its digest.
TEST(GXDigestWatch, EveryWriterIsSeenByTheNextDigest)
{
    testutil::TempFolder folder("watch");
    const std::string file = folder.File("bytes");
    {
        std::vector<uint8_t> bytes(3 * 4096);
        Pattern(bytes.data(), (uint32_t)bytes.size(), 99);
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    const int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const uint32_t kSize = 2 * 4096 + 100;
    const struct
    {
        const char* name;
        void (*write)(uint8_t* p, uint32_t size, int fd);
    } kWriters[] = {
        {"the processor, first byte", [](uint8_t* p, uint32_t, int) { p[0] ^= 1; }},
        {"the processor, last byte", [](uint8_t* p, uint32_t size, int) { p[size - 1] ^= 0x80; }},
        {"another thread", [](uint8_t* p, uint32_t size, int) { std::thread([&] { p[size / 2] ^= 4; }).join(); }},
        {"a bare kernel thread", [](uint8_t* p, uint32_t size, int) { WriteFromBareThread(p + size / 3); }},
        {"a disc read", [](uint8_t* p, uint32_t size, int fd)
         { EXPECT_EQ(platform::dvd::ReadFully(fd, p + 10, size - 20, 0), size - 20); }},
        {"the stand-in's copy", [](uint8_t* p, uint32_t size, int) { platform::gx::FillZeros(p + 4000, size - 4000); }},
        {"the stand-in's announced write", [](uint8_t* p, uint32_t size, int)
         {
             platform::gx::WillWrite(p, size);
             std::memset(p + 5000, 7, 3);
         }},
    };
    uint32_t offset = 100;
    for (const auto& w : kWriters)
    {
        SCOPED_TRACE(w.name);
        uint8_t* p = BankBytes(offset);
        offset += 4 * 4096;
        Pattern(p, kSize, (uint32_t)offset);
        const uint64_t before = DigestOfRange(p, kSize);
        ASSERT_EQ(before, HashBytes(p, kSize));
        EXPECT_EQ(DigestOfRange(p, kSize), before);  // nothing wrote it
        const uint32_t stamp = platform::gx::WatchRange(p, kSize);
        ASSERT_NE(stamp, 0u) << "bank memory is watched";
        EXPECT_TRUE(platform::gx::UnwrittenSince(p, kSize, stamp));
        w.write(p, kSize, fd);
        EXPECT_FALSE(platform::gx::UnwrittenSince(p, kSize, stamp));
        const uint64_t after = DigestOfRange(p, kSize);
        EXPECT_EQ(after, HashBytes(p, kSize));
        EXPECT_NE(after, before);
    }
    close(fd);
    // Host memory is not watched: its digest is always read anew.
    std::vector<uint8_t> host(100, 1);
    EXPECT_EQ(platform::gx::WatchRange(host.data(), 100), 0u);
    const uint64_t hostBefore = DigestOfRange(host.data(), 100);
    host[50] = 2;
    EXPECT_NE(DigestOfRange(host.data(), 100), hostBefore);
}

// The pages a range shares with its neighbours: writes beside the range leave its digest, and a write into
// the range after them (to a page no longer read-only) is still seen. Ranges that start and end inside
// pages, lie inside one page, cross one page boundary by a few bytes, or end where a page ends.
TEST(GXDigestWatch, WritesBesideARangeInItsEndPagesAreToldFromWritesInIt)
{
    const struct
    {
        uint32_t at, size;
    } kRanges[] = {{1000, 3 * 4096}, {1000, 100}, {4096 - 8, 16}, {1000, 2 * 4096 - 1000}};
    uint32_t row = 0;
    for (const auto& range : kRanges)
    {
        uint8_t* page = BankBytes((200 + 8 * row++) * 4096);
        uint8_t* p = page + range.at;
        Pattern(page, 5 * 4096, 3 + row);
        const uint64_t before = DigestOfRange(p, range.size);
        EXPECT_EQ(before, HashBytes(p, range.size));
        for (uint32_t beside : {range.at - 1, range.at + range.size})
        {
            const uint32_t faults = platform::gx::WatchFaults();
            page[beside] ^= 0x55;
            EXPECT_EQ(DigestOfRange(p, range.size), before) << range.at << " " << range.size;
            EXPECT_LE(platform::gx::WatchFaults(), faults + 1);
        }
        for (uint32_t inside : {0u, range.size / 2, range.size - 1})
        {
            p[inside] ^= 1;
            EXPECT_EQ(DigestOfRange(p, range.size), HashBytes(p, range.size)) << inside;
            EXPECT_NE(DigestOfRange(p, range.size), before) << range.size << " " << inside;
            p[inside] ^= 1;
            EXPECT_EQ(DigestOfRange(p, range.size), before) << range.size << " " << inside;
        }
    }
}

// A bank mapped anew (a test's smaller arenas) forgets every stamp and read-only page of the old mapping.
TEST(GXDigestWatch, ANewMappingOfTheBanksForgetsTheOldStamps)
{
    uint8_t* p = static_cast<uint8_t*>(OSGetMEM2ArenaLo()) + 4096;
    Pattern(p, 4096, 1);
    const uint32_t stamp = platform::gx::WatchRange(p, 4096);
    ASSERT_NE(stamp, 0u);
    platform::os::SetArenaSizes(platform::os::kMEM1ArenaSize, platform::os::kMEM2ArenaSize);
    uint8_t* q = static_cast<uint8_t*>(OSGetMEM2ArenaLo()) + 4096;
    if (q == p)
    {
        EXPECT_FALSE(platform::gx::UnwrittenSince(q, 4096, stamp));
    }
    Pattern(q, 4096, 2);  // writable: the new mapping keeps nothing read-only
    EXPECT_EQ(DigestOfRange(q, 4096), HashBytes(q, 4096));
    q[7] ^= 1;
    EXPECT_EQ(DigestOfRange(q, 4096), HashBytes(q, 4096));
}

// Faults that are not writes to watched pages still reach the handler that was there before the watch
// (a sanitizer's report, the default crash). In a process of its own, whose watch starts with the test.
int gBeforeHandled = 0;
void HandlerBefore(int)
{
    _exit(gBeforeHandled == 0 ? 42 : 43);
}

TEST(GXDigestWatchDeathTest, OtherFaultsReachTheHandlerBefore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct sigaction action = {};
            action.sa_handler = &HandlerBefore;
            sigemptyset(&action.sa_mask);
            sigaction(SIGSEGV, &action, nullptr);
            uint8_t* p = BankBytes(0);
            if (platform::gx::WatchRange(p, 64) == 0)
            {
                _exit(1);
            }
            p[3] = 9;  // the watch's own fault: the write goes ahead
            if (p[3] != 9 || platform::gx::WatchFaults() == 0)
            {
                _exit(2);
            }
            void* none = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile uint8_t*>(none) = 1;
            _exit(3);
        },
        ::testing::ExitedWithCode(42), "");
}

// In whole frames: a texture in bank memory, sampled after every invalidation. The digest of a frame shows a
// texel the processor rewrote, and frames that leave the texture alone keep their digest.
TEST_F(GXDigestWatchFrames, FramesSeeATexelRewrittenBetweenThem)
{
    // 16 KB: the texel rewritten lies on a page of the texture's own, read-only again after each new digest.
    uint8_t* texels = BankBytes(64 * 4096);
    Pattern(texels, 64 * 64 * 4, 5);
    GXTexObj tex;
    GXInitTexObj(&tex, texels, 64, 64, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
    auto frame = [&]
    {
        OneTexturedStage();
        GXLoadTexObj(&tex, GX_TEXMAP0);
        for (int draw = 0; draw < 2; ++draw)
        {
            GXInvalidateTexAll();
            Triangle();
        }
        GXSetDrawSync(1);
        GXFlush();
        return platform::gx::RecentFrames().back().digest;
    };
    frame();  // the first frame holds GXInit too
    const uint64_t first = frame();
    EXPECT_EQ(frame(), first);
    const uint32_t faults = platform::gx::WatchFaults();
    texels[8192] ^= 0x10;
    EXPECT_GT(platform::gx::WatchFaults(), faults) << "the texture's pages were watched";
    const uint64_t rewritten = frame();
    EXPECT_NE(rewritten, first);
    EXPECT_EQ(frame(), rewritten);
    texels[8192] ^= 0x10;
    EXPECT_EQ(frame(), first);
}
}  // namespace

namespace
{
// The hash a display-list call records (its last two values).
uint64_t LastListHash()
{
    const std::vector<platform::gx::Command> commands = platform::gx::CurrentFrameCommands();
    for (size_t i = commands.size(); i-- > 0;)
    {
        if (commands[i].name == std::string("GXCallDisplayList"))
        {
            const std::vector<uint32_t>& a = commands[i].args;
            return (uint64_t)a[4] << 32 | a[3];
        }
    }
    return 0;
}

// A list called again reuses what walking it found only while its bytes and the vertex layout are the
// same: after its indices are rewritten in place, or under another descriptor, it records what a fresh copy
// of the same bytes (at an address never called) records.
TEST_F(GXDigestWatchFrames, ADisplayListCalledAgainAfterAChangeRecordsWhatAFreshCopyDoes)
{
    static float positions[1024 * 3];
    for (uint32_t i = 0; i < 1024 * 3; ++i)
    {
        positions[i] = (float)i;
    }
    GXSetArray(GX_VA_POS, positions, 12);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    auto describe = [](uint32_t form)
    {
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, (GXAttrType)form);
    };
    // Four vertices of 8-bit indices (their bytes read in pairs under INDEX16), zeros after them.
    uint8_t* list = BankBytes(300 * 4096 + 64);
    uint8_t* fresh = BankBytes(310 * 4096 + 96);
    std::memset(list, 0, 32);
    list[0] = GX_TRIANGLESTRIP | GX_VTXFMT0;
    list[1] = 4;
    const uint8_t first[4] = {0, 1, 2, 3}, second[4] = {7, 1, 2, 3};
    std::memcpy(list + 3, first, 4);
    auto freshHash = [&]
    {
        std::memcpy(fresh, list, 32);
        GXCallDisplayList(fresh, 32);
        fresh += 32;
        return LastListHash();
    };
    describe(GX_INDEX8);
    GXCallDisplayList(list, 32);
    const uint64_t before = LastListHash();
    GXCallDisplayList(list, 32);
    EXPECT_EQ(LastListHash(), before);
    EXPECT_EQ(freshHash(), before);
    std::memcpy(list + 3, second, 4);  // the highest index read is now 7
    GXCallDisplayList(list, 32);
    EXPECT_NE(LastListHash(), before);
    EXPECT_EQ(LastListHash(), freshHash());
    describe(GX_INDEX16);  // indices 0x0107, 0x0302, 0, 0: the draw reads a wider range
    GXCallDisplayList(list, 32);
    const uint64_t wide = LastListHash();
    EXPECT_EQ(wide, freshHash());
    describe(GX_INDEX8);
    GXCallDisplayList(list, 32);
    EXPECT_NE(LastListHash(), wide);
    EXPECT_EQ(LastListHash(), freshHash());
}
}  // namespace

// Within a frame the draws sample a map's texels as the GPU's texture cache holds them: texels rewritten
// without GXInvalidateTexAll leave each of three maps' draws as they were, and after it every draw sees them.
TEST_F(GXDigestWatchFrames, DrawsSeeTexelsAsTheTextureCacheHoldsThem)
{
    OneTexturedStage();
    const uint32_t kMaps = 3, kBytes = 8 * 8 * 4;
    uint8_t* texels[kMaps];
    GXTexObj tex[kMaps];
    for (uint32_t i = 0; i < kMaps; ++i)
    {
        texels[i] = BankBytes(96 * 4096 + i * kBytes);
        Pattern(texels[i], kBytes, 11 + i);
        GXInitTexObj(&tex[i], texels[i], 8, 8, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
    }
    auto drawHash = [&](uint32_t map)
    {
        GXLoadTexObj(&tex[map], GX_TEXMAP0);
        Triangle();
        const platform::gx::Command last = platform::gx::CurrentFrameCommands().back();
        EXPECT_EQ(last.name, "GXDraw");
        return (uint64_t)last.args[5] << 32 | last.args[4];
    };
    GXInvalidateTexAll();
    uint64_t first[kMaps];
    for (uint32_t i = 0; i < kMaps; ++i)
    {
        first[i] = drawHash(i);
        EXPECT_TRUE(i == 0 || first[i] != first[i - 1]);
        texels[i][kBytes / 2] ^= 0x40;
    }
    for (uint32_t i = 0; i < kMaps; ++i)
    {
        EXPECT_EQ(drawHash(i), first[i]) << "map " << i;
    }
    GXInvalidateTexAll();
    for (uint32_t i = 0; i < kMaps; ++i)
    {
        EXPECT_NE(drawHash(i), first[i]) << "map " << i;
    }
}
