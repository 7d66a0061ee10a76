/*
 * Checks the polled and the blocking file calls against a simulated disc, mostly with files whose
 * bytes follow from their offset, so that a shifted or missing byte is noticed. The tests pump
 * goHKFileMgr.Update themselves, each call standing for a frame, and compare data, handle states
 * and the disc layer's slots. The managers and the simulated drive are global, so the fixture
 * cleans them up after each test. Later tests script drive faults, and the death tests let fatal
 * errors end a child process.
 */
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/OS/OSReset.h"

namespace
{
using platform::dvd::TestDisc;

// The piece size the expectations below are built on: 128 KiB, the read lengths being chosen
// around its multiples.
const uint32_t kChunk = 131072;
const uint8_t kMarker = 0xCD;

// Cleans up the global managers between tests. gNextHandleToCheck is not reset, so a test must not
// expect a particular handle index.
class FileApi : public ::testing::Test
{
protected:
    void SetUp() override { goAsyncIOMgr.mbDelayErrors = false; }
    void TearDown() override
    {
        // A test that reserves handles by name or leaves early on a failed ASSERT may still hold
        // some, and later tests would then run short of the ten. Closing a free handle does
        // nothing, so all are closed without asking. This comes before the drive and the disc
        // layer are reset, while an open file can still be closed the normal way.
        for (unsigned long h = 0; h < 10; ++h)
        {
            goHKFileMgr.CloseHandle(h);
        }
        platform::dvd::Reset();
        goAsyncIOMgr.Terminate();
        goAsyncIOMgr.mbDelayErrors = false;
        goAsyncIOMgr.mbNoDiscSeen = 0;
        goAsyncIOMgr.mbReadRetrySeen = 0;
    }

    // Buffer with marker bytes around the payload, which starts `misalign` bytes after a 32-byte boundary.
    struct Guarded
    {
        std::vector<uint8_t> bytes;
        size_t start;
        size_t size;
        // The 128 extra bytes leave room for alignment and misalignment: with misalign up to 31,
        // start is at most 32 + 31 + 31 = 94, so at least 32 guard bytes lie before the payload
        // and 34 after it.
        Guarded(size_t n, size_t misalign) : bytes(n + 128, kMarker), size(n)
        {
            const uintptr_t base = reinterpret_cast<uintptr_t>(bytes.data()) + 32;
            // With a base at 16 modulo 32 and misalign 5, start is 32 + 16 + 5 = 53, five bytes
            // past a boundary.
            start = 32 + ((32 - (base & 31)) & 31) + misalign;
        }
        uint8_t* data() { return bytes.data() + start; }
        bool GuardsIntact() const
        {
            for (size_t i = 0; i < bytes.size(); ++i)
            {
                // Looks only outside the payload, so it catches a read that rounds its length or
                // start to the disc's units and spills into the caller's memory.
                if ((i < start || i >= start + size) && bytes[i] != kMarker)
                {
                    return false;
                }
            }
            return true;
        }
    };

    // offset is the file position of data[0]. Stops at the first wrong byte, so that one shifted
    // read does not log a failure for every byte after it.
    static void ExpectPattern(const uint8_t* data, uint32_t offset, uint32_t size, uint32_t seed = 0)
    {
        for (uint32_t i = 0; i < size; ++i)
        {
            if (data[i] != TestDisc::PatternByte(offset + i, seed))
            {
                ADD_FAILURE() << "byte " << i << " of a read at " << offset;
                return;
            }
        }
    }

    // Polls once per frame until the state leaves `busy`; returns the frames it took.
    static int PollWhile(HKFile_BC& f, unsigned long busy, int maxFrames = 1000)
    {
        int frames = 0;
        // The frame limit turns a state that never changes into a failed check in the caller
        // instead of a hang. A file not in the busy state gives 0 frames.
        while (f.GetProgress(nullptr) == busy && frames < maxFrames)
        {
            goHKFileMgr.Update();
            ++frames;
        }
        return frames;
    }

    TestDisc disc;
};

// One read: position in the file, length, and the distance of the destination from a 32-byte
// boundary.
struct ReadCase
{
    uint32_t offset;
    uint32_t size;
    size_t misalign;
};

// Chosen around the chunk size and the alignment rules. For example {1, kChunk - 1} ends exactly
// on a chunk boundary, {kChunk - 1, 2} straddles one, and {kChunk - 3, kChunk + 7} runs from
// 131069 to 262148 and so crosses two. The last one ends on the final byte of a 1 MiB file.
const ReadCase kReadCases[] = {
    {3, 10, 0},
    {0, kChunk, 0},
    {1, kChunk - 1, 5},
    {5, kChunk + 1, 0},
    {kChunk - 1, 2, 3},
    {kChunk - 3, kChunk + 7, 1},
    {7, 3 * kChunk + 33, 0},
    {0, 3 * kChunk, 0},  // aligned: later chunks go straight to the destination
    {1048576 - 5, 5, 31},
};
}  // namespace

TEST_F(FileApi, SynchronousReadsDeliverExactBytes)
{
    disc.Write("DATA/BIG.BIN", TestDisc::Pattern(1048576));
    const unsigned long h = HKFopen("DATA/BIG.BIN", "r");
    // Usable slots are 1 to 3, and the failure value 0xFFFFFFFF is not below 4 either, so this one
    // check covers a refused open.
    ASSERT_LT(h, 4u);
    EXPECT_EQ(HKFsize(h), 1048576u);
    for (const ReadCase& c : kReadCases)
    {
        Guarded buf(c.size, c.misalign);
        // Each case sets an absolute position, so the cases do not depend on one another's order.
        EXPECT_EQ(HKFseek(h, static_cast<long>(c.offset), 0), 0);
        EXPECT_EQ(HKFread(buf.data(), 1, c.size, h), static_cast<long>(c.size)) << c.offset << "+" << c.size;
        ExpectPattern(buf.data(), c.offset, c.size);
        EXPECT_TRUE(buf.GuardsIntact()) << c.offset << "+" << c.size;
    }
    EXPECT_EQ(HKFclose(h), 0);
    EXPECT_EQ(HKFsize(h), 0u);
}

TEST_F(FileApi, SequentialSmallReadsUseTheCache)
{
    disc.Write("big.bin", TestDisc::Pattern(1048576));
    const unsigned long h = HKFopen("big.bin", "r");
    ASSERT_LT(h, 4u);
    uint8_t buf[10];
    HKFseek(h, 3, 0);
    // Taken after the seek, so that the differences below count only what the reads cause.
    const uint32_t transfers = platform::dvd::TransferCount();
    const uint64_t bytes = platform::dvd::TransferredBytes();
    EXPECT_EQ(HKFread(buf, 1, 10, h), 10);
    ExpectPattern(buf, 3, 10);
    EXPECT_EQ(platform::dvd::TransferCount(), transfers + 1);
    // The ten bytes at offset 3 fetch a whole chunk: (131072 + 35) / 32 x 32 = 131104 bytes, one
    // chunk plus 32, because the odd start needs one more 32-byte unit.
    EXPECT_EQ(platform::dvd::TransferredBytes() - bytes, uint64_t((kChunk + 35) / 32 * 32));
    EXPECT_EQ(HKFread(buf, 1, 10, h), 10);
    ExpectPattern(buf, 13, 10);
    // Bytes 13 to 22 are already in the cache, so the count has not moved.
    EXPECT_EQ(platform::dvd::TransferCount(), transfers + 1);
    // Relative seek keeps counting from the position and drops the cache.
    HKFseek(h, 100, 1);
    EXPECT_EQ(HKFread(buf, 1, 10, h), 10);
    // The two reads left the position at 23, and 23 + 100 = 123. That byte was inside the cached
    // chunk, yet a new transfer is expected below because the seek dropped the cache.
    ExpectPattern(buf, 123, 10);
    EXPECT_EQ(platform::dvd::TransferCount(), transfers + 2);
    HKFclose(h);
}

TEST_F(FileApi, ElementCountsEndOfFileAndBadHandles)
{
    disc.Write("small.bin", TestDisc::Pattern(50));
    const unsigned long h = HKFopen("small.bin", "r");
    ASSERT_LT(h, 4u);
    uint8_t buf[64];
    // Ten elements of four bytes give 40: the result counts bytes, not elements.
    EXPECT_EQ(HKFread(buf, 4, 10, h), 40);
    EXPECT_EQ(HKFread(buf, 4, 0, h), 0);
    EXPECT_EQ(HKFread(buf, 4, 10, h), 10);  // only 10 bytes were left
    ExpectPattern(buf, 40, 10);
    EXPECT_EQ(HKFread(buf, 1, 1, h), 0);               // at the end
    EXPECT_EQ(HKFread(buf, 0x10000, 0x10000, h), -1);  // size overflows
    HKFseek(h, 1000, 0);                               // past the end: clamped
    EXPECT_EQ(HKFread(buf, 1, 1, h), 0);
    // From the clamped position 50 this would lead to -950; the read below shows that the position
    // stops at 0 instead.
    HKFseek(h, -1000, 1);
    EXPECT_EQ(HKFread(buf, 1, 2, h), 2);
    ExpectPattern(buf, 0, 2);
    HKFclose(h);
    EXPECT_EQ(HKFread(buf, 1, 1, h), -1);
    EXPECT_EQ(HKFread(buf, 1, 1, 7), -1);
    EXPECT_EQ(HKFsize(99), 0u);
    // Starts as 5 so that the 0 below proves the call wrote the value even for an invalid handle.
    unsigned long progress = 5;
    EXPECT_TRUE(HKGetRequestSizeOfOperation(99, &progress));
    EXPECT_EQ(progress, 0u);
    EXPECT_STREQ(HKGetWorkingFolder(), "");
}

TEST_F(FileApi, OpenRulesAndSlots)
{
    disc.Write("Game/Lu/Lu.WII", "abc");
    EXPECT_EQ(HKFopen("missing.bin", "r"), 0xFFFFFFFFul);
    // A path that climbs out of the disc's root is refused, as is the overlong name below.
    EXPECT_EQ(HKFopen("../outside", "r"), 0xFFFFFFFFul);
    EXPECT_EQ(HKFopen(std::string(300, 'a').c_str(), "r"), 0xFFFFFFFFul);
    // Backslashes read as slashes; names match without regard to case.
    const unsigned long a = HKFopen("GAME\\LU\\LU.WII", "r");
    const unsigned long b = HKFopen("/game/lu/lu.wii", "r");
    const unsigned long c = HKFopen("Game/Lu/Lu.WII", "r");
    // Slots are handed out from 1 upwards, and the same file may be open in several at once.
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(c, 3u);
    EXPECT_EQ(HKFopen("Game/Lu/Lu.WII", "r"), 0xFFFFFFFFul);  // three usable slots
    HKFclose(b);
    // The slot just closed is the one free, so it is given out again.
    EXPECT_EQ(HKFopen("Game/Lu/Lu.WII", "r"), 2u);
    // The slot keeps the name as the caller wrote it; slashes and case are matched without
    // changing the stored text.
    EXPECT_STREQ(goAsyncIOMgr.GetSlot(1).name, "GAME\\LU\\LU.WII");
}

TEST_F(FileApi, AsyncReadsPolledEachFrame)
{
    disc.Write("stream.bin", TestDisc::Pattern(3 * kChunk + 1000, 7));
    for (const ReadCase& c : kReadCases)
    {
        // The file has 3 x 131072 + 1000 = 394216 bytes. Only the last case, at 1048571, lies
        // beyond that, and it becomes 100 bytes at offset 1.
        const uint32_t size = c.offset + c.size <= 3 * kChunk + 1000 ? c.size : 100;
        const uint32_t offset = c.offset + c.size <= 3 * kChunk + 1000 ? c.offset : 1;
        HKFile_BC f;
        ASSERT_EQ(f.OpenAsync("stream.bin", HKFileOpenMode_Read), HKFile_BC::kOk);
        EXPECT_EQ(f.GetProgress(nullptr), unsigned(HKFileHandleState_Opening));
        EXPECT_EQ(f.GetSize(), 0u);  // no size before the open is decided
        // A single Update decides the open.
        EXPECT_EQ(PollWhile(f, HKFileHandleState_Opening), 1);
        ASSERT_EQ(f.GetProgress(nullptr), unsigned(HKFileHandleState_Open));
        EXPECT_EQ(f.GetSize(), 3 * kChunk + 1000);
        f.Seek(offset, 0);

        Guarded buf(size, c.misalign);
        const uint32_t lateBefore = platform::dvd::LateTakes();
        ASSERT_EQ(f.ReadAsync(buf.data(), size, nullptr), HKFile_BC::kOk);
        // Starts as 1 so that the 0 expected below must have been written by GetProgress.
        unsigned long bytes = 1;
        EXPECT_EQ(f.GetProgress(&bytes), unsigned(HKFileHandleState_Reading));
        EXPECT_EQ(bytes, 0u);  // nothing completes inside the call that started it
        const int frames = PollWhile(f, HKFileHandleState_Reading);
        EXPECT_EQ(f.GetProgress(&bytes), unsigned(HKFileHandleState_ReadComplete));
        EXPECT_EQ(bytes, size);
        // One chunk per poll at least, never more polls than chunks plus one, but for the polls that found the
        // disc's worker still moving a piece (a busy machine kept it from its processor): those leave the chunk
        // to a later poll.
        const int late = static_cast<int>(platform::dvd::LateTakes() - lateBefore);
        // For the case at offset 5 with kChunk + 1 bytes: 5 % 4 = 1, (131073 + 1 + 131071) /
        // 131072 = 2 chunks, so at most 3 polls plus the late ones.
        EXPECT_LE(frames, static_cast<int>((size + c.offset % 4 + kChunk - 1) / kChunk) + 1 + late);
        ExpectPattern(buf.data(), offset, size, 7);
        EXPECT_TRUE(buf.GuardsIntact());
        EXPECT_EQ(f.GetSize(), 0u);  // read complete has no size
    }
}

TEST_F(FileApi, CallbackAndRepeatedReads)
{
    disc.Write("cb.bin", TestDisc::Pattern(kChunk * 2 + 17));
    // The callback is a plain function without a context argument, so its results go into statics.
    // They are set again below because statics outlive a repeated run of the test.
    static long sBytes;
    static unsigned long sSlot;
    static int sCalls;
    sBytes = -1;
    sCalls = 0;
    struct Cb
    {
        static void Done(long bytes, unsigned long slot)
        {
            sBytes = bytes;
            sSlot = slot;
            ++sCalls;
        }
    };
    HKFile_BC f;
    ASSERT_EQ(f.OpenAsync("cb.bin", HKFileOpenMode_Read), HKFile_BC::kOk);
    EXPECT_EQ(f.OpenAsync("cb.bin", HKFileOpenMode_Read), HKFile_BC::kWrongState);
    PollWhile(f, HKFileHandleState_Opening);
    std::vector<uint8_t> buf(kChunk * 3);
    ASSERT_EQ(f.ReadAsync(buf.data(), kChunk + 5, &Cb::Done), HKFile_BC::kOk);
    // The handle is in the Reading state, so the second request is turned away, and the checks
    // below show that the first read still finishes untouched.
    EXPECT_EQ(f.ReadAsync(buf.data(), 10, &Cb::Done), HKFile_BC::kRefused);  // busy
    EXPECT_EQ(sCalls, 0);
    PollWhile(f, HKFileHandleState_Reading);
    EXPECT_EQ(sCalls, 1);
    EXPECT_EQ(sBytes, long(kChunk + 5));
    // The callback receives the disc layer's slot number, not the manager's handle index.
    EXPECT_EQ(sSlot, static_cast<unsigned long>(goHKFileMgr.GetSlot(f.GetHandle())));
    unsigned long bytes = 0;
    EXPECT_EQ(f.GetProgress(&bytes), unsigned(HKFileHandleState_ReadComplete));
    EXPECT_EQ(bytes, kChunk + 5);
    ExpectPattern(buf.data(), 0, kChunk + 5);

    // A second read goes on from the position and is cut at the file's end.
    ASSERT_EQ(f.ReadAsync(buf.data(), kChunk * 3, &Cb::Done), HKFile_BC::kOk);
    PollWhile(f, HKFileHandleState_Reading);
    EXPECT_EQ(f.GetProgress(&bytes), unsigned(HKFileHandleState_ReadComplete));
    // The first read stopped at kChunk + 5 of 2 x kChunk + 17 bytes, which leaves kChunk + 12.
    EXPECT_EQ(bytes, kChunk + 12);
    EXPECT_EQ(sBytes, long(kChunk + 12));
    ExpectPattern(buf.data(), kChunk + 5, kChunk + 12);

    // At the end: an empty read, reported at the next poll.
    ASSERT_EQ(f.ReadAsync(buf.data(), 64, &Cb::Done), HKFile_BC::kOk);
    // Still 2: even a read with nothing to deliver does not call back from inside ReadAsync.
    EXPECT_EQ(sCalls, 2);
    goHKFileMgr.Update();
    EXPECT_EQ(sCalls, 3);
    EXPECT_EQ(sBytes, 0);
    EXPECT_EQ(f.GetProgress(&bytes), unsigned(HKFileHandleState_ReadComplete));
}

TEST_F(FileApi, HandleLimitsAndMissingFiles)
{
    disc.Write("a.bin", "x");
    HKFile_BC missing;
    EXPECT_EQ(missing.OpenAsync("nothere.bin", HKFileOpenMode_Read), HKFile_BC::kRefused);
    EXPECT_EQ(missing.GetHandle(), -1);
    // The refused open must have given its handle back, or repeated misses would use up all ten.
    for (unsigned long h = 0; h < 10; ++h)
    {
        EXPECT_EQ(goHKFileMgr.GetHandleState(h), unsigned(HKFileHandleState_Free)) << h;
    }
    // Ten handles, but only three disc slots: reserve the rest by name.
    std::vector<long> reserved;
    HKFile_BC files[3];
    for (HKFile_BC& f : files)
    {
        ASSERT_EQ(f.OpenAsync("a.bin", HKFileOpenMode_Read), HKFile_BC::kOk);
    }
    for (int i = 0; i < 7; ++i)
    {
        // Reserving records only name and mode and requests no open, so it takes no disc slot.
        // Seven of these and the three files fill the ten handles.
        reserved.push_back(goHKFileMgr.GetFreeFileHandle("a.bin", HKFileOpenMode_Read));
        EXPECT_GE(reserved.back(), 0);
    }
    HKFile_BC eleventh;
    EXPECT_EQ(eleventh.OpenAsync("a.bin", HKFileOpenMode_Read), HKFile_BC::kNoFreeHandle);
    // A fourth open with all slots taken fails like a missing file.
    goHKFileMgr.CloseHandle(static_cast<unsigned long>(reserved.back()));
    HKFile_BC fourth;
    // The handle just freed is available again, so this open gets past the handle search and fails
    // for want of a slot.
    EXPECT_EQ(fourth.OpenAsync("a.bin", HKFileOpenMode_Read), HKFile_BC::kRefused);
    // The last entry was closed above already; closing it again has no effect.
    for (long h : reserved)
    {
        goHKFileMgr.CloseHandle(static_cast<unsigned long>(h));
    }
    EXPECT_EQ(goHKFileMgr.GetHandleState(42), 0u);
    EXPECT_EQ(goHKFileMgr.GetHandleProgress(42), 0u);
    EXPECT_FALSE(goHKFileMgr.RequestFileOpen(42));
    // 256 characters leave no room for the terminator in the record's 256-byte name.
    EXPECT_EQ(goHKFileMgr.GetFreeFileHandle(std::string(256, 'n').c_str(), HKFileOpenMode_Read), -1);
}

TEST_F(FileApi, GetFileSizeByName)
{
    disc.Write("sized.bin", TestDisc::Pattern(12345));
    HKFile_BC f;
    EXPECT_EQ(f.GetFileSize("sized.bin"), 12345u);
    // The same object serves both queries because GetFileSize closes its handle before it returns.
    EXPECT_EQ(f.GetFileSize("absent.bin"), 0u);
    EXPECT_EQ(f.GetHandle(), -1);
    ASSERT_EQ(f.OpenAsync("sized.bin", HKFileOpenMode_Read), HKFile_BC::kOk);
    EXPECT_EQ(f.GetFileSize("sized.bin"), 0u);  // the object had a file: it is closed instead
    EXPECT_EQ(f.GetHandle(), -1);
}

TEST_F(FileApi, CloseDuringReadStopsTheTransfer)
{
    // The owner may release the destination once it has closed: nothing may land there afterwards.
    disc.Write("c.bin", TestDisc::Pattern(kChunk * 3));
    static int sCalls;
    sCalls = 0;
    struct Cb
    {
        static void Done(long, unsigned long) { ++sCalls; }
    };
    // The first round closes before any byte has arrived, the second in the middle of the file.
    for (int chunksFirst = 0; chunksFirst < 2; ++chunksFirst)
    {
        HKFile_BC f;
        ASSERT_EQ(f.OpenAsync("c.bin", HKFileOpenMode_Read), HKFile_BC::kOk);
        PollWhile(f, HKFileHandleState_Opening);
        // Fetched before the close, since the object's handle is -1 afterwards and could not be
        // mapped to a slot any more.
        const unsigned long slot = static_cast<unsigned long>(goHKFileMgr.GetSlot(f.GetHandle()));
        Guarded buf(kChunk * 3, 0);
        // Keeps the transfer in flight long enough for the close to meet it.
        platform::dvd::SetTransferDelay(3);
        ASSERT_EQ(f.ReadAsync(buf.data(), kChunk * 3, &Cb::Done), HKFile_BC::kOk);
        uint32_t landed = 0;
        if (chunksFirst != 0)
        {
            // Close after the first chunk has arrived, with the second in flight.
            for (int i = 0; i < 20 && goAsyncIOMgr.SizeReadProgress(slot) == 0; ++i)
            {
                goHKFileMgr.Update();
            }
            landed = static_cast<uint32_t>(goAsyncIOMgr.SizeReadProgress(slot));
            ASSERT_EQ(landed, kChunk);
        }
        f.Close();
        // The slot stays occupied until its transfer has ended, though it no longer counts as
        // valid. Were it free at once, a new file could get it while the old transfer is still
        // running.
        EXPECT_TRUE(goAsyncIOMgr.GetSlot(slot).open);
        EXPECT_FALSE(goAsyncIOMgr.IsValidSlot(slot));
        for (int i = 0; i < 20 && goAsyncIOMgr.GetSlot(slot).open; ++i)
        {
            // The disc layer is pumped directly, because the manager's handle is already free and
            // only the slot has work left.
            goAsyncIOMgr.Update();
        }
        EXPECT_FALSE(goAsyncIOMgr.GetSlot(slot).open);
        EXPECT_EQ(sCalls, 0);  // a closed file reports nothing
        EXPECT_EQ(platform::dvd::PendingCommandCount(), 0);
        // In the first round landed is 0, so this checks nothing and the loop below covers the
        // whole buffer.
        ExpectPattern(buf.data(), 0, landed);
        for (uint32_t i = landed; i < kChunk * 3; ++i)
        {
            ASSERT_EQ(buf.data()[i], kMarker) << "byte " << i << " written after the close";
        }
        EXPECT_TRUE(buf.GuardsIntact());
        platform::dvd::SetTransferDelay(0);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Disc faults

TEST_F(FileApi, ReadRetryIsWaitedOutAndRecorded)
{
    disc.Write("r.bin", TestDisc::Pattern(kChunk + 100, 3));
    const unsigned long h = HKFopen("r.bin", "r");
    ASSERT_LT(h, 4u);
    std::vector<uint8_t> buf(kChunk + 100);
    // The read is expected to block through the retry and return the full length, with only
    // mbReadRetrySeen left to tell of it.
    platform::dvd::InjectReadRetry(5);
    EXPECT_EQ(HKFread(buf.data(), 1, buf.size(), h), long(buf.size()));
    ExpectPattern(buf.data(), 0, kChunk + 100, 3);
    EXPECT_EQ(goAsyncIOMgr.mbReadRetrySeen, 1u);
    EXPECT_FALSE(goAsyncIOMgr.mbErrorMode);
    HKFclose(h);

    // Asynchronous: the handle stays reading during the retry, then completes with the right bytes.
    HKFile_BC f;
    ASSERT_EQ(f.OpenAsync("r.bin", HKFileOpenMode_Read), HKFile_BC::kOk);
    PollWhile(f, HKFileHandleState_Opening);
    goAsyncIOMgr.mbDelayErrors = true;  // the watch does not take control: frames go on
    // Cleared so that the bytes of the blocking read cannot pass for those of the second one.
    std::fill(buf.begin(), buf.end(), 0);
    platform::dvd::InjectReadRetry(6);
    ASSERT_EQ(f.ReadAsync(buf.data(), buf.size(), nullptr), HKFile_BC::kOk);
    const int frames = PollWhile(f, HKFileHandleState_Reading);
    EXPECT_GE(frames, 3);
    EXPECT_EQ(f.GetProgress(nullptr), unsigned(HKFileHandleState_ReadComplete));
    ExpectPattern(buf.data(), 0, kChunk + 100, 3);
}

TEST_F(FileApi, DriveStatesHoldReadsUntilTheDriveRecovers)
{
    disc.Write("d.bin", TestDisc::Pattern(5000, 9));
    // status is the drive state to script and identified the result of the disc check; noDisc and
    // retry say which of the two flags the state must leave set.
    struct StateCase
    {
        int32_t status;
        bool identified;
        bool noDisc;
        bool retry;
    };
    const StateCase cases[] = {
        {DVD_STATE_WAITING, true, false, false},    {DVD_STATE_COVER_CLOSED, true, false, false},
        {DVD_STATE_NO_DISK, true, true, false},     {DVD_STATE_COVER_OPEN, true, false, false},
        {DVD_STATE_WRONG_DISK, true, false, false}, {DVD_STATE_MOTOR_STOPPED, true, false, false},
        {DVD_STATE_PAUSING, true, false, false},    {DVD_STATE_IGNORED, true, false, false},
        {DVD_STATE_CANCELED, true, false, false},   {DVD_STATE_RETRY, true, false, true},
        {DVD_STATE_BUSY, false, false, false},
    };
    for (const StateCase& c : cases)
    {
        // Cleared in each round, otherwise a flag set by an earlier state would hide a missing or
        // wrong one.
        goAsyncIOMgr.mbNoDiscSeen = 0;
        goAsyncIOMgr.mbReadRetrySeen = 0;
        HKFile_BC f;
        ASSERT_EQ(f.OpenAsync("d.bin", HKFileOpenMode_Read), HKFile_BC::kOk);
        PollWhile(f, HKFileHandleState_Opening);
        std::vector<uint8_t> buf(5000);
        ASSERT_EQ(f.ReadAsync(buf.data(), 5000, nullptr), HKFile_BC::kOk);

        // With the watch delayed, frames go on and the read waits for the drive.
        goAsyncIOMgr.mbDelayErrors = true;
        // The state under test is followed by a closed cover, so the drive recovers by script.
        const platform::dvd::DriveStep steps[] = {{c.status, 4}, {DVD_STATE_COVER_CLOSED, 1}};
        platform::dvd::ScriptDriveStates(steps, 2);
        platform::dvd::SetDiskIdentified(c.identified);
        goHKFileMgr.Update();
        EXPECT_EQ(f.GetProgress(nullptr), unsigned(HKFileHandleState_Reading)) << c.status;

        // The watch keeps control inside Update until the drive is readable again.
        goAsyncIOMgr.mbDelayErrors = false;
        if (!c.identified)
        {
            // The script changes drive states only, so a disc that was not identified has to be
            // put right by hand before the watch takes control and waits for a readable drive.
            platform::dvd::SetDiskIdentified(true);
        }
        goHKFileMgr.Update();
        EXPECT_FALSE(goAsyncIOMgr.mbErrorMode);
        PollWhile(f, HKFileHandleState_Reading);
        EXPECT_EQ(f.GetProgress(nullptr), unsigned(HKFileHandleState_ReadComplete)) << c.status;
        ExpectPattern(buf.data(), 0, 5000, 9);
        EXPECT_EQ(goAsyncIOMgr.mbNoDiscSeen, c.noDisc ? 1u : 0u) << c.status;
        EXPECT_EQ(goAsyncIOMgr.mbReadRetrySeen, c.retry ? 1u : 0u) << c.status;
        // Removes what is left of the script before the next round. The file stays on the disc, as
        // the next open needs it.
        platform::dvd::Reset();
    }
}

TEST_F(FileApi, SynchronousReadWaitsOutAScriptedProblem)
{
    disc.Write("s.bin", TestDisc::Pattern(300));
    const unsigned long h = HKFopen("s.bin", "r");
    ASSERT_LT(h, 4u);
    // Three different problems in a row within one blocking read; the one without a disc must be
    // recorded although others surround it.
    const platform::dvd::DriveStep steps[] = {
        {DVD_STATE_COVER_OPEN, 3}, {DVD_STATE_NO_DISK, 3}, {DVD_STATE_BUSY, 2}};
    platform::dvd::ScriptDriveStates(steps, 3);
    uint8_t buf[300];
    EXPECT_EQ(HKFread(buf, 1, 300, h), 300);
    ExpectPattern(buf, 0, 300);
    EXPECT_EQ(goAsyncIOMgr.mbNoDiscSeen, 1u);
    HKFclose(h);
}

TEST_F(FileApi, LostFilesAreNotFound)
{
    disc.Write("lost.bin", "data");
    // The capitals are deliberate: the file was written in lower case and names match regardless
    // of case.
    platform::dvd::LoseFile("LOST.BIN");
    EXPECT_EQ(HKFopen("lost.bin", "r"), 0xFFFFFFFFul);
    HKFile_BC f;
    EXPECT_EQ(f.OpenAsync("lost.bin", HKFileOpenMode_Read), HKFile_BC::kRefused);
    platform::dvd::RestoreFile("lost.bin");
    // Opens again after the restore, so the two refusals above left nothing behind that blocks the
    // name.
    const unsigned long h = HKFopen("lost.bin", "r");
    EXPECT_LT(h, 4u);
    HKFclose(h);
}

TEST_F(FileApi, CancelledReadIsNotReportedAsDone)
{
    disc.Write("x.bin", TestDisc::Pattern(4000));
    HKFile_BC f;
    ASSERT_EQ(f.OpenAsync("x.bin", HKFileOpenMode_Read), HKFile_BC::kOk);
    PollWhile(f, HKFileHandleState_Opening);
    std::vector<uint8_t> buf(4000);
    ASSERT_EQ(f.ReadAsync(buf.data(), 4000, nullptr), HKFile_BC::kOk);
    // Cancels beneath the file manager, which still has the handle as reading.
    DVDCancelAll();
    // Ten frames are enough for a cancelled read to be noticed; a handle stuck in Reading fails
    // the next check.
    PollWhile(f, HKFileHandleState_Reading, 10);
    // Back to Open rather than ReadComplete, so an owner that polls does not take the buffer for
    // filled.
    EXPECT_EQ(f.GetProgress(nullptr), unsigned(HKFileHandleState_Open));
    // The file is usable again.
    ASSERT_EQ(f.ReadAsync(buf.data(), 4000, nullptr), HKFile_BC::kOk);
    PollWhile(f, HKFileHandleState_Reading);
    EXPECT_EQ(f.GetProgress(nullptr), unsigned(HKFileHandleState_ReadComplete));
    ExpectPattern(buf.data(), 0, 4000);
}

TEST_F(FileApi, TransferDelayStretchesAsyncButNotSyncResults)
{
    disc.Write("slow.bin", TestDisc::Pattern(2 * kChunk));
    platform::dvd::SetTransferDelay(4);
    const unsigned long h = HKFopen("slow.bin", "r");
    std::vector<uint8_t> buf(2 * kChunk);
    EXPECT_EQ(HKFread(buf.data(), 1, buf.size(), h), long(buf.size()));
    ExpectPattern(buf.data(), 0, 2 * kChunk);
    HKFclose(h);
    // Frames needed for the same read without a delay and with a delay of 10. The delay may only
    // cost polls; state and size of the result stay the same.
    int frames[2];
    for (int delay = 0; delay < 2; ++delay)
    {
        platform::dvd::SetTransferDelay(delay * 10);
        HKFile_BC f;
        ASSERT_EQ(f.OpenAsync("slow.bin", HKFileOpenMode_Read), HKFile_BC::kOk);
        PollWhile(f, HKFileHandleState_Opening);
        ASSERT_EQ(f.ReadAsync(buf.data(), buf.size(), nullptr), HKFile_BC::kOk);
        frames[delay] = PollWhile(f, HKFileHandleState_Reading);
        EXPECT_EQ(f.GetProgress(nullptr), unsigned(HKFileHandleState_ReadComplete));
    }
    EXPECT_GT(frames[1], frames[0]);
}

using FileApiDeathTest = FileApi;

// POWER pressed a little later, while the fatal error's screen waits (a press before the error would turn
// the console off at the error's first round instead).
void PressPowerSoon()
{
    // Has to be started inside each EXPECT_DEATH statement: that code runs in a child process, and
    // a thread of the parent would not exist there. It is detached because the process ends while
    // nobody is left to join it.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        platform::os::PressPowerButton();
    }).detach();
}

// Each statement must end its process with the given message; one that runs to its end counts as a
// failure. The cases are a blocking read, a polled read of a file lost after the open, a polled
// read with the watch suspended, and a blocking read with the watch suspended.
TEST_F(FileApiDeathTest, FatalDriveErrorStops)
{
    disc.Write("f.bin", TestDisc::Pattern(100));
    EXPECT_DEATH(
        {
            PressPowerSoon();  // ends the wait on the fatal error's screen
            const unsigned long h = HKFopen("f.bin", "r");
            platform::dvd::InjectFatalError();
            uint8_t buf[100];
            HKFread(buf, 1, 100, h);
        },
        "fatal drive error");
    EXPECT_DEATH(
        {
            PressPowerSoon();  // ends the wait on the fatal error's screen
            HKFile_BC f;
            f.OpenAsync("f.bin", HKFileOpenMode_Read);
            goHKFileMgr.Update();
            uint8_t buf[100];
            f.ReadAsync(buf, 100, nullptr);
            platform::dvd::LoseFile("f.bin");  // unreadable after the open
            for (int i = 0; i < 10; ++i)
            {
                // Ten rounds are an upper limit; the process is expected to stop in one of them.
                goHKFileMgr.Update();
            }
        },
        "fatal drive error");
    // With the watch suspended a failed read is never done; the watch stops once it runs again.
    EXPECT_DEATH(
        {
            PressPowerSoon();  // ends the wait on the fatal error's screen
            HKFile_BC f;
            f.OpenAsync("f.bin", HKFileOpenMode_Read);
            goHKFileMgr.Update();
            goAsyncIOMgr.mbDelayErrors = true;
            platform::dvd::InjectFatalError();
            uint8_t buf[100];
            f.ReadAsync(buf, 100, nullptr);
            for (int i = 0; i < 20; ++i)
            {
                // With the watch suspended these rounds must neither stop the process nor end the
                // read.
                goHKFileMgr.Update();
            }
            if (f.GetProgress(nullptr) != HKFileHandleState_Reading)
            {
                return;  // no stop: the test fails
            }
            goAsyncIOMgr.mbDelayErrors = false;
            goHKFileMgr.Update();
        },
        "fatal drive error");
    // A blocking read has no frames to go on with, so suspending the watch does not keep it from
    // stopping on the fatal error.
    EXPECT_DEATH(
        {
            PressPowerSoon();  // ends the wait on the fatal error's screen
            goAsyncIOMgr.mbDelayErrors = true;
            const unsigned long h = HKFopen("f.bin", "r");
            platform::dvd::InjectFatalError();
            uint8_t buf[100];
            HKFread(buf, 1, 100, h);
        },
        "fatal drive error");
}
