/*
 * Runs the save-data manager end to end: a test queues action words or a remote record, runs
 * updates until the queue is empty, then compares the recorded callbacks with the files left in a
 * host folder. The callbacks collect in Record().calls, which loops that count them clear on each
 * pass. Faults come from the emulated internal and remote memories or from the manager's own
 * forced result, and checksums are compared with zlib as an independent implementation. The queue
 * itself, the CRC and the engine-data buffers are also tested directly. The error-screen function,
 * button callbacks and engine-data block are shared by the whole program, so a test that sets them
 * puts them back.
 */
#include "Engine/framework/LoadSave/EFLoadSaveMgr.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "Engine/Libraries/H/Input/HIInputMgr.h"
#include "Engine/framework/LoadSave/EFLoadSaveMgr_testutil.h"
#include "Platform/OS/OSReset.h"

using lsmtest::Record;

namespace
{
// A file that cannot be opened gives an empty vector, the same as an empty file, so tests that
// care whether a file exists ask std::filesystem instead.
std::vector<uint8_t> ReadHost(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The stream closes on return, so the bytes are on disk before the
// manager next opens the file.
void WriteHost(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The same size and seed give the same bytes on each call, so a test can build the expected
// content again, as with Pattern(16, 2) for "old.dat", instead of keeping a copy.
std::vector<uint8_t> Pattern(uint32_t size, uint32_t seed)
{
    std::vector<uint8_t> v(size);
    std::mt19937 rng(seed);
    for (uint8_t& b : v)
    {
        b = static_cast<uint8_t>(rng());
    }
    return v;
}

// gtest builds a new fixture object for each TEST_F, but the cases looped inside one test share a
// manager and a folder, so what one pass leaves behind is there for the next.
class LoadSaveTest : public ::testing::Test, public lsmtest::SaveFixture
{
};
}  // namespace

TEST(LoadSaveCrc, MatchesZlibOnSeededBuffers)
{
    EFLoadSaveBuff buff;
    // The CRC-32 of no bytes is 0, because the starting value and the final inversion cancel out.
    EXPECT_EQ(EFLoadSaveBuff::ComputeCrc("x", 0), 0u);
    std::mt19937 rng(7);
    for (uint32_t length : {1u, 2u, 3u, 255u, 256u, 4095u, 16384u, 100000u})
    {
        // The outer generator has a fixed seed and supplies a new seed for each length, so the
        // buffers differ from one another yet a failure repeats exactly.
        std::vector<uint8_t> data = Pattern(length, rng());
        const unsigned long ours =
            EFLoadSaveBuff::ComputeCrc(reinterpret_cast<const char*>(data.data()), length);
        const unsigned long theirs = crc32(0, data.data(), length);
        EXPECT_EQ(ours, theirs) << length << " bytes";
    }
    // The check value of the standard CRC-32.
    EXPECT_EQ(EFLoadSaveBuff::ComputeCrc("123456789", 9), 0xCBF43926u);
}

TEST(LoadSaveQueue, RegisterFetchAndUnregister)
{
    EFLoadSaveMgr m;
    // After Initialize the queue is centred: an action appended before the first update still has room
    // in front of it for its steps.
    ASSERT_EQ(m.Initialize(), 1u);
    // The action word plus seven argument words take eight places. Starting from 64, appending
    // (second argument 1) moves the tail to 72, and placing in front (second argument 0) moves the
    // head back to 56 and leaves the tail alone.
    const uint32_t seven[8] = {LSMActionWord(kLSMWrite, 7)};
    EXPECT_EQ(m.RegisterAction(seven, 1), 1u);
    EXPECT_EQ(m.GetTail(), 72u);
    EXPECT_EQ(m.GetHead(), 64u);
    EXPECT_EQ(m.RegisterAction(seven, 0), 1u);
    EXPECT_EQ(m.GetHead(), 56u);
    // The stored word also carries the argument count 7, so equality with the bare code shows that
    // GetAction removes the count.
    EXPECT_EQ(m.GetAction(), static_cast<uint32_t>(kLSMWrite));
    EXPECT_EQ(m.UnRegisterAction(), 1u);
    // Emptied: centred at 64.
    EXPECT_EQ(m.GetAction(), static_cast<uint32_t>(kLSMWrite));
    EXPECT_EQ(m.UnRegisterAction(), 1u);
    EXPECT_EQ(m.IsAction(), 0u);
    EXPECT_EQ(m.GetHead(), 64u);
    EXPECT_EQ(m.UnRegisterAction(), 0u);

    // Appending n + 1 words when the tail stands at 128 - n does not fit and changes nothing.
    const uint32_t one[2] = {LSMActionWord(kLSMRead, 1), 0};
    uint32_t appended = 0;
    while (m.RegisterAction(one, 1) == 1)
    {
        ++appended;
    }
    // Each action takes two words, so (128 - 64) / 2 = 32 fit behind the centre. The same sum
    // holds for the 64 words in front of it, which leaves the queue full with 64 actions before
    // the draining loop.
    EXPECT_EQ(appended, 32u);
    EXPECT_EQ(m.GetTail(), 128u);
    EXPECT_EQ(m.RegisterAction(seven, 1), 0u);
    EXPECT_EQ(m.GetTail(), 128u);
    // In front: 64 words at most.
    uint32_t pushed = 0;
    while (m.RegisterAction(one, 0) == 1)
    {
        ++pushed;
    }
    EXPECT_EQ(pushed, 32u);
    EXPECT_EQ(m.GetHead(), 0u);

    // A done action is skipped; consuming the last action (ending at 127) leaves the queue empty, never
    // wrapped to 0.
    while (m.IsAction() == 1)
    {
        ASSERT_NE(m.GetAction(), 0u);
        m.UnRegisterAction();
    }
    EXPECT_EQ(m.GetHead(), 64u);
    EXPECT_EQ(m.GetTail(), 64u);
}

TEST_F(LoadSaveTest, WriteThenReadBackCallsCompletionOnceAfterBoth)
{
    const std::vector<uint8_t> data = Pattern(100, 1);
    // Mode 515 creates the file and fails with NAND_RESULT_EXISTS if it is already there; tests
    // that write over an existing file pass 0 in that place.
    ASSERT_EQ(Queue(kLSMWrite, {W("save.dat"), W(data.data()), 100, 0, 515, 0, 0}), 1u);
    // RunQueue gives the number of updates it needed, and 0 if the queue never emptied, so this
    // check also catches an action that hangs.
    ASSERT_GT(RunQueue(), 0);
    ASSERT_EQ(Record().calls.size(), 1u);
    EXPECT_EQ(Record().calls[0].kind, 'c');
    EXPECT_EQ(Record().calls[0].error, 0);
    // The read-back's data were released before the callback; the status is the write's success.
    EXPECT_TRUE(Record().calls[0].readBuffer.empty());
    EXPECT_EQ(mManager.GetStatus(), EFLoadSaveMgr_BC::kStatusSucceeded);
    EXPECT_EQ(mManager.GetReadBuffer(), nullptr);
    // One block of 16,384 bytes, the data first and zeros after.
    std::vector<uint8_t> stored = ReadHost(HostFile("save.dat"));
    ASSERT_EQ(stored.size(), 16384u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), stored.begin()));
    EXPECT_EQ(std::count(stored.begin() + 100, stored.end(), 0), 16384 - 100);
    // The banner check ran after the write: a banner of no icons.
    EXPECT_EQ(ReadHost(HostFile("banner.bin")).size(), EFLoadSaveMgr_SP::kBannerHeadSize);
}

TEST_F(LoadSaveTest, WritesArePaddedToWholeBlocksAndOneMore)
{
    struct Case
    {
        uint32_t size;
        // The size on disk is (size / 16384 + 1) * 16384 with whole-number division. For 40000
        // that is (2 + 1) * 16384 = 49152, and an exact multiple still gains a block: 16384
        // becomes 32768.
        uint32_t written;
    } cases[] = {{0, 16384}, {100, 16384}, {16383, 16384}, {16384, 32768}, {40000, 49152}};
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> data = Pattern(c.size, c.size);
        Record().calls.clear();
        // The first case, of size 0, creates the file with mode 515. The later cases write over it
        // with mode 0, since 515 would then fail with NAND_RESULT_EXISTS, so the size-0 case has
        // to stay first.
        ASSERT_EQ(Queue(kLSMWrite, {W("pad.dat"), W(data.data()), c.size, 0, c.size == 0 ? 515u : 0u, 0, 0}),
                  1u);
        ASSERT_GT(RunQueue(), 0);
        ASSERT_EQ(Record().calls.size(), 1u);
        EXPECT_EQ(Record().calls[0].kind, 'c') << c.size;
        EXPECT_EQ(ReadHost(HostFile("pad.dat")).size(), c.written) << c.size;
    }
}

TEST_F(LoadSaveTest, ReadsGiveTheFileInTheCompletionCallbackOnly)
{
    const std::vector<uint8_t> file = Pattern(5000, 3);
    WriteHost(HostFile("r.dat"), file);
    struct Case
    {
        // Size 0 asks for the whole file. A size beyond the end is still granted in full: 6000
        // gives the 5000 bytes of the file and 1000 zeros.
        uint32_t size;
        uint32_t expected;
    } cases[] = {{0, 5000}, {10, 10}, {5000, 5000}, {6000, 6000}};
    for (const Case& c : cases)
    {
        Record().calls.clear();
        ASSERT_EQ(Queue(kLSMRead, {W("r.dat"), c.size, 0, 0, 0}), 1u);
        ASSERT_GT(RunQueue(), 0);
        ASSERT_EQ(Record().calls.size(), 1u);
        const lsmtest::Call& call = Record().calls[0];
        ASSERT_EQ(call.kind, 'c');
        // This must stop the test on a mismatch, because the comparisons below walk the buffer on
        // the strength of its size.
        ASSERT_EQ(call.readBuffer.size(), c.expected) << c.size;
        const uint32_t fromFile = std::min<uint32_t>(c.expected, 5000);
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + fromFile, call.readBuffer.begin()));
        // Asked past the end: the file, then zeros (nothing read from outside the file's bytes).
        EXPECT_EQ(std::count(call.readBuffer.begin() + fromFile, call.readBuffer.end(), 0),
                  static_cast<long>(c.expected - fromFile));
        // The recorded call still holds the bytes while the manager's pointer is already null, so
        // the record is a copy; a callback that wants the data has to take them before it returns.
        EXPECT_EQ(mManager.GetReadBuffer(), nullptr) << "released after the callback";
    }
}

TEST_F(LoadSaveTest, FailuresDropTheQueueAndReachTheErrorCallback)
{
    const std::vector<uint8_t> data = Pattern(64, 9);
    WriteHost(HostFile("old.dat"), Pattern(16, 2));
    struct Case
    {
        const char* what;
        uint32_t code;
        std::vector<uint32_t> args;
        // Actions that this console lacks fail with error 0, so here 0 does not mean success; only
        // the kind 'e' tells the two apart. The other cases hand on the NAND result.
        int32_t error;
    } cases[] = {
        {"create directory", kLSMCreateDirectory, {W("d"), 0}, 0},
        {"change directory", kLSMChangeDirectory, {W("d"), 0}, 0},
        {"delete directory", kLSMDeleteDirectory, {W("d"), 0}, 0},
        {"delete all", kLSMDeleteAllFiles, {0}, 0},
        {"read save game", kLSMReadSaveGame, {0, 0, 0, 0}, 0},
        {"write save game", kLSMWriteSaveGame, {0, 0, 0, 0}, 0},
        {"read of a missing file", kLSMRead, {W("none.dat"), 0, 0, 0, 0}, NAND_RESULT_NOEXISTS},
        {"create of a file that exists",
         kLSMWrite,
         {W("old.dat"), W(data.data()), 64, 0, 515, 0, 0},
         NAND_RESULT_EXISTS},
        {"name outside the save folder",
         kLSMWrite,
         {W("../x"), W(data.data()), 64, 0, 515, 0, 0},
         NAND_RESULT_INVALID},
        {"no name", kLSMWrite, {0, W(data.data()), 64, 0, 515, 0, 0}, NAND_RESULT_INVALID},
        {"no data", kLSMWrite, {W("n.dat"), 0, 64, 0, 515, 0, 0}, NAND_RESULT_INVALID},
        {"a negative size",
         kLSMWrite,
         {W("n.dat"), W(data.data()), 0xFFFFFFFFu, 0, 515, 0, 0},
         NAND_RESULT_INVALID},
        {"a read of a negative size", kLSMRead, {W("old.dat"), 0xFFFFFFF0u, 0, 0, 0}, NAND_RESULT_INVALID},
    };
    for (const Case& c : cases)
    {
        Record().calls.clear();
        // Queue is called on the manager directly because the number of arguments differs from
        // case to case. The sizes 0xFFFFFFFF and 0xFFFFFFF0 in the table are -1 and -16 when taken
        // as signed, and are refused.
        ASSERT_EQ(mManager.Queue(c.code, c.args.data(), static_cast<uint32_t>(c.args.size())), 1u);
        // A second action behind it is dropped.
        ASSERT_EQ(Queue(kLSMGetDirectory, {0, 0}), 1u);
        ASSERT_GT(RunQueue(), 0) << c.what;
        // Exactly one call shows that the action behind the failed one was dropped: had it run,
        // the queue would have ended in a completion callback as well.
        ASSERT_EQ(Record().calls.size(), 1u) << c.what;
        EXPECT_EQ(Record().calls[0].kind, 'e') << c.what;
        EXPECT_EQ(Record().calls[0].error, c.error) << c.what;
        EXPECT_EQ(mManager.GetStatus() & EFLoadSaveMgr_BC::kStatusFailed, 1u) << c.what;
    }
    // Nothing was lost or made.
    EXPECT_EQ(ReadHost(HostFile("old.dat")), Pattern(16, 2));
    // The refused writes to "n.dat" used the creating mode, so its absence shows that a null
    // pointer or a bad size is caught before the file is made.
    EXPECT_FALSE(std::filesystem::exists(HostFile("n.dat")));
    EXPECT_FALSE(std::filesystem::exists(mFolder.Path() + "/title/x"));
}

TEST_F(LoadSaveTest, ActionsWithoutWorkSucceedAndUnknownCodesAreSkipped)
{
    uint32_t* directory = nullptr;
    ASSERT_EQ(Queue(kLSMGetDirectory, {W("x"), 77}), 1u);
    ASSERT_EQ(Queue(kLSMCardStatus, {77}), 1u);
    ASSERT_EQ(Queue(kLSMSelectCard, {1, 2, 77}), 1u);
    ASSERT_EQ(Queue(kLSMFormatCard, {77}), 1u);
    ASSERT_EQ(Queue(16, {5}), 1u);
    ASSERT_EQ(Queue(40, {}), 1u);
    (void)directory;
    // All six actions finish within a single update, and the completion callback comes once for
    // the emptied queue, not once per action.
    ASSERT_EQ(RunQueue(), 1) << "no action waits for the platform";
    ASSERT_EQ(Record().calls.size(), 1u);
    EXPECT_EQ(Record().calls[0].kind, 'c');
}

TEST_F(LoadSaveTest, ChecksumOfTheDataAgainstTheReadBack)
{
    // Action 4 over the write's data, action 5 over what the read gave: a file changed between them
    // is a mismatch (error 1).
    const std::vector<uint8_t> data = Pattern(300, 4);
    for (bool damaged : {false, true})
    {
        Record().calls.clear();
        WriteHost(HostFile("c.dat"), data);
        ASSERT_EQ(Queue(kLSMWrite, {W("c.dat"), W(data.data()), 300, 0, 0, 0, 0}), 1u);
        ASSERT_GT(RunQueue(), 0);
        // This is only queued here and runs in the second RunQueue, by which time the damaged file
        // is already on disk. That the checksum still matches the original data shows it is taken
        // over the write's buffer in memory and not over the file.
        ASSERT_EQ(Queue(kLSMComputeCheckSum, {}), 1u);
        if (damaged)
        {
            std::vector<uint8_t> bad = data;
            bad[150] ^= 0x40;
            WriteHost(HostFile("c.dat"), bad);
        }
        // The write padded the file to 16,384 bytes, so the read must ask for exactly 300, or the
        // padding would enter the checksum and even the undamaged pass would fail.
        ASSERT_EQ(Queue(kLSMRead, {W("c.dat"), 300, 0, 0, 0}), 1u);
        ASSERT_EQ(Queue(kLSMVerifyCheckSum, {}), 1u);
        ASSERT_GT(RunQueue(), 0);
        // Holds in both passes: a failed verification leaves the stored checksum of the written
        // data as it was.
        EXPECT_EQ(mManager.GetCheckSum(), crc32(0, data.data(), 300));
        // One callback belongs to the write's queue and one to the compute, read and verify queue,
        // hence index 1 for the verdict.
        ASSERT_EQ(Record().calls.size(), 2u);
        EXPECT_EQ(Record().calls[1].kind, damaged ? 'e' : 'c');
        EXPECT_EQ(Record().calls[1].error, damaged ? 1 : 0);
    }
}

TEST_F(LoadSaveTest, SpaceCheckTakesDefaultsAndReportsTheFreeBytes)
{
    struct Case
    {
        // Blocks are 16,384 bytes and only whole ones count: 9 * 16384 + 5 free bytes do not
        // satisfy a request for 10 blocks, although the 100 free nodes are plenty.
        uint32_t blocks, nodes, freeBytes, freeNodes;
        char kind;
        int32_t error;
    } cases[] = {
        {0, 0, 3 * 16384, 2, 'c', 0},                          // the defaults: 3 blocks, 2 file nodes
        {0, 0, 3 * 16384 - 1, 2, 'e', NAND_RESULT_MAXBLOCKS},  // one byte short of 3 blocks
        {0, 0, 3 * 16384, 1, 'e', NAND_RESULT_MAXFILES},       // one file node short
        {10, 1, 9 * 16384 + 5, 100, 'e', NAND_RESULT_MAXBLOCKS},
        {10, 1, 10 * 16384, 100, 'c', 0},
    };
    for (const Case& c : cases)
    {
        Record().calls.clear();
        platform::nand::SetFreeSpace(c.freeBytes, c.freeNodes);
        ASSERT_EQ(Queue(kLSMIsMyFileFit, {c.blocks, c.nodes, 0}), 1u);
        ASSERT_GT(RunQueue(), 0);
        ASSERT_EQ(Record().calls.size(), 1u);
        EXPECT_EQ(Record().calls[0].kind, c.kind) << c.blocks << " " << c.freeBytes;
        EXPECT_EQ(Record().calls[0].error, c.error);
        if (c.kind == 'e')
        {
            // After a failed space check the callback's command is not an action code but the
            // number of free bytes, cut down by the code mask, so a caller must not look it up as
            // a command.
            EXPECT_EQ(Record().calls[0].command, c.freeBytes & kLSMCodeMask);
        }
    }
}

TEST_F(LoadSaveTest, DeleteRemovesTheFile)
{
    WriteHost(HostFile("gone.dat"), Pattern(10, 1));
    ASSERT_EQ(Queue(kLSMDeleteFile, {W("gone.dat"), 0}), 1u);
    ASSERT_GT(RunQueue(), 0);
    ASSERT_EQ(Record().calls.size(), 1u);
    EXPECT_EQ(Record().calls[0].kind, 'c');
    EXPECT_FALSE(std::filesystem::exists(HostFile("gone.dat")));
}

TEST_F(LoadSaveTest, BannerIsRewrittenOnlyWhenItDiffers)
{
    mManager.InitializeBannerInformation("Title", "Sub", 3);
    std::vector<uint8_t> image = Pattern(EFLoadSaveMgr_SP::kBannerImageSize, 5);
    mManager.SetBannerTexture(reinterpret_cast<const char*>(image.data()));
    mManager.WriteBannerFile();
    EXPECT_EQ(mManager.GetStatus() & EFLoadSaveMgr_BC::kStatusSucceeded, 2u);
    const std::string banner = HostFile("banner.bin");
    std::vector<uint8_t> first = ReadHost(banner);
    ASSERT_EQ(first.size(), EFLoadSaveMgr_SP::kBannerHeadSize);
    // The image follows the first 160 bytes of the record: 24736 bytes of head less 24576 bytes of
    // image.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), first.begin() + 160));
    // Unchanged: not rewritten (no status bit, the file's time stays).
    const auto time = std::filesystem::last_write_time(banner);
    mManager.DestroyReadBuffer();
    EFLoadSaveMgr_SP& sp = mManager;
    sp.ResetPlatformState();
    const uint32_t statusBefore = mManager.GetStatus();
    (void)statusBefore;
    ASSERT_EQ(Queue(kLSMWriteBanner, {0}), 1u);
    ASSERT_GT(RunQueue(), 0);
    // A banner that matches sets neither the succeeded bit (2) nor the failed bit (1), so a status
    // of 0 here means that nothing had to be written.
    EXPECT_EQ(mManager.GetStatus(), 0u);
    EXPECT_EQ(std::filesystem::last_write_time(banner), time);
    // An icon more: the stored banner is too short and is rewritten through /tmp.
    std::vector<uint8_t> icon = Pattern(EFLoadSaveMgr_SP::kIconImageSize, 6);
    sWiiBannerInfo info = {};
    info.mpszTitle = "Title";
    info.muiIconCount = 1;
    mManager.InitBanner(&info);
    mManager.SetIconTexture(0, reinterpret_cast<const char*>(icon.data()), kEFWiiIconSpeedFast);
    mManager.WriteBannerFile();
    std::vector<uint8_t> second = ReadHost(banner);
    // One icon makes 24736 + 4608 = 29344 bytes. The file from the first half of the test has only
    // 24736, which is why it counts as different before its content matters. Icon 0 starts right
    // behind the head.
    ASSERT_EQ(second.size(), EFLoadSaveMgr_SP::kBannerHeadSize + EFLoadSaveMgr_SP::kIconImageSize);
    EXPECT_TRUE(std::equal(icon.begin(), icon.end(), second.begin() + EFLoadSaveMgr_SP::kBannerHeadSize));
    EXPECT_EQ(second[8] & 3, 3) << "speed 1 is code 3";
    EXPECT_FALSE(std::filesystem::exists(mFolder.Path() + "/tmp/banner.bin"));
}

namespace
{
// The hooks are plain function pointers without a context argument, so what they see has to go
// into globals. A screen of 0 means that none was shown.
int32_t gScreen = 0;
int gPowerHeard = 0;
int gResetHeard = 0;
bool gPressReset = false;
// Takes the place of drawing the screen and presses a button before returning. The manager waits
// for POWER or RESET straight after this function, so without a press the test would never come
// back.
void RecordScreen(int32_t screen)
{
    gScreen = screen;
    // The player turns the console off, or resets it.
    if (gPressReset)
    {
        platform::os::PressResetButton();
    }
    else
    {
        platform::os::PressPowerButton();
    }
}
// Stands for the engine's own handler. It is installed before the fault so that the test can tell
// whether the manager, while waiting, still passes the button on.
void HearPower()
{
    ++gPowerHeard;
}
void HearReset()
{
    ++gResetHeard;
}
}  // namespace

TEST_F(LoadSaveTest, MemoryFaultsShowTheirScreenAndWaitForPower)
{
    struct Case
    {
        int32_t fault;
        int32_t screen;  // 0: an ordinary failure
    } cases[] = {{NAND_RESULT_CORRUPT, 5},  {NAND_RESULT_ALLOC_FAILED, 6}, {NAND_RESULT_BUSY, 6},
                 {NAND_RESULT_UNKNOWN, 7},  {NAND_RESULT_ACCESS, 0},       {NAND_RESULT_MAXBLOCKS, 0},
                 {NAND_RESULT_ECC_CRIT, 0}, {NAND_RESULT_NOEXISTS, 0}};
    EFLoadSaveMgr_SP::ErrorScreenFunc old = EFLoadSaveMgr_SP::SetErrorScreenFunc(RecordScreen);
    platform::os::ResetButtons();
    OSPowerCallback previous = OSSetPowerCallback(HearPower);
    OSResetCallback previousReset = OSSetResetCallback(HearReset);
    const std::vector<uint8_t> data = Pattern(50, 1);
    WriteHost(HostFile("keep.dat"), Pattern(20, 8));
    // Every fault runs twice, once injected by the emulated memory and once through the manager's
    // own forced result. Both ways must lead to the same screen or error, and the flag also picks
    // which button ends the wait.
    for (bool forcedByLogic : {false, true})
    {
        for (const Case& c : cases)
        {
            // Clears the stop left by a case that showed a screen; without it the manager would do
            // no more work and the following cases would fail. The resets must come before the new
            // fault is set.
            mManager.ResetPlatformState();
            platform::nand::Reset();
            Record().calls.clear();
            gScreen = 0;
            gPowerHeard = 0;
            gResetHeard = 0;
            gPressReset = forcedByLogic;  // POWER in one pass, RESET in the other
            if (forcedByLogic)
            {
                mManager.SetForcedResult(c.fault);
            }
            else
            {
                platform::nand::SetForcedResult(c.fault);
            }
            ASSERT_EQ(Queue(kLSMWrite, {W("keep.dat"), W(data.data()), 50, 0, 0, 0, 0}), 1u);
            ASSERT_GT(RunQueue(), 0);
            // The screen comes at the next update, whatever the failed step told its callback.
            mManager.Update();
            EXPECT_EQ(gScreen, c.screen) << c.fault;
            EXPECT_EQ(mManager.IsStopped(), c.screen != 0);
            if (c.screen != 0)
            {
                const size_t calls = Record().calls.size();
                ASSERT_EQ(Queue(kLSMGetDirectory, {0, 0}), 1u);
                mManager.Update();
                // The action queued after the stop gets no callback of either kind, so callers
                // waiting for one must look at IsStopped instead.
                EXPECT_EQ(Record().calls.size(), calls) << "no save work after the screen";
                EXPECT_EQ(gPowerHeard, gPressReset ? 0 : 1) << "POWER ends the wait and still reaches the engine";
                EXPECT_EQ(gResetHeard, gPressReset ? 1 : 0) << "so does RESET";
                EXPECT_EQ(mManager.GetNandErrorState(), c.screen);
            }
            else
            {
                ASSERT_EQ(Record().calls.size(), 1u);
                EXPECT_EQ(Record().calls[0].kind, 'e');
                // An ordinary failure reaches the callback with the NAND result unchanged.
                EXPECT_EQ(Record().calls[0].error, c.fault);
            }
            EXPECT_EQ(ReadHost(HostFile("keep.dat")), Pattern(20, 8)) << "a fault never damages the old save";
        }
    }
    // These handlers belong to the whole program, so the earlier ones go back before later tests
    // run; otherwise a later fault would still call the functions of this test.
    OSSetPowerCallback(previous);
    OSSetResetCallback(previousReset);
    platform::os::ResetButtons();
    EFLoadSaveMgr_SP::SetErrorScreenFunc(old);
}

namespace
{
// 99 is not a result the manager gives, so a callback that never came cannot pass for success,
// which is 0.
uint32_t gRemoteResult = 99;
int gRemoteCalls = 0;
// Receives a pointer to the action's result word and copies the value at once. The count lets a
// test show that the callback came exactly once, even after several attempts.
long OnRemote(void* result)
{
    gRemoteResult = *static_cast<uint32_t*>(result);
    ++gRemoteCalls;
    return 0;
}
}  // namespace

namespace
{
// A remote on the channel for the test's time.
class ConnectedRemote
{
public:
    explicit ConnectedRemote(uint32_t channel)
        : mDevice((goHIInputMgr.Initialise(), goHIInputMgr.GetDevice(channel))), mWasConnected(mDevice->IsConnected())
    {
        mDevice->SetConnected(true);
    }
    // The input manager is a global, so the channel's earlier state is put back for the tests that
    // follow.
    ~ConnectedRemote() { mDevice->SetConnected(mWasConnected); }

private:
    // Must stay declared before mWasConnected: members are initialised in this order, and the
    // initialiser of mWasConnected already calls through this pointer. The comma expression makes
    // sure the input manager is initialised before the device is fetched from it.
    HIInputDevice* mDevice;
    bool mWasConnected;
};
}  // namespace

TEST_F(LoadSaveTest, RemoteMemorySavesAndLoadsWithItsResults)
{
    ConnectedRemote remote(1);
    const std::vector<uint8_t> data = Pattern(EFLoadSaveMgr_SP::kRemoteDataMax, 11);
    LSM_WII_REMOTE_SAVE save = {};
    save.channel = 1;
    save.data = W(data.data());
    save.size = static_cast<uint32_t>(data.size());
    // The accented letters take two bytes each in UTF-8, giving 8 characters in 10 bytes. The
    // title read back below must match byte for byte, so text outside ASCII has to survive both
    // directions.
    save.title = W("Demo \xC3\xA9t\xC3\xA9");
    save.callback = W(reinterpret_cast<void*>(OnRemote));
    ASSERT_EQ(mManager.SaveWiiRemoteData(&save), 1u);
    ASSERT_GT(RunQueue(), 0);
    EXPECT_EQ(gRemoteResult, 0u);
    // The block on the remote: CRC-32, length, data.
    std::vector<uint8_t> file = ReadHost(mFolder.Path() + "/wpad/remote1.bin");
    ASSERT_EQ(file.size(), platform::wpadmem::kFileSize);
    uint32_t crc, length;
    // In the host file the block starts at offset 64: the CRC-32 at 64, the length at 68 and the
    // data from 72.
    std::memcpy(&crc, file.data() + 64, 4);
    std::memcpy(&length, file.data() + 68, 4);
    EXPECT_EQ(crc, crc32(0, data.data(), static_cast<uInt>(data.size())));
    EXPECT_EQ(length, data.size());

    std::vector<uint8_t> buffer(EFLoadSaveMgr_SP::kRemoteStoredMax + 16, 0xEE);
    long got = 0;
    LSM_WII_REMOTE_LOAD load = {};
    load.channel = 1;
    load.buffer = W(buffer.data());
    load.length = W(&got);
    load.callback = W(reinterpret_cast<void*>(OnRemote));
    ASSERT_EQ(mManager.LoadWiiRemoteData(&load), 1u);
    ASSERT_GT(RunQueue(), 0);
    EXPECT_EQ(gRemoteResult, 0u);
    EXPECT_EQ(got, static_cast<long>(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    // The data fill bytes 0 to 3878, so byte 3879 is the first that a load must leave alone,
    // although the buffer has room for more.
    EXPECT_EQ(buffer[data.size()], 0xEE) << "nothing past the stored length";

    char title[32];
    // With no zero byte in the array beforehand, the string comparison below relies on the
    // terminator written by the action itself.
    std::memset(title, 0x55, sizeof(title));
    LSM_WII_REMOTE_GET_TITLE t = {1, W(title), 0};
    ASSERT_EQ(mManager.GetWiiRemoteDataTitle(&t), 1u);
    ASSERT_GT(RunQueue(), 0);
    EXPECT_STREQ(title, "Demo \xC3\xA9t\xC3\xA9");
    ASSERT_EQ(Record().calls.size(), 3u) << "remote actions end their queue like any other";
}

TEST_F(LoadSaveTest, RemoteFaultsReachTheResultWordNeverTheQueue)
{
    ConnectedRemote remote(2);
    const std::vector<uint8_t> data = Pattern(500, 12);
    struct Case
    {
        const char* what;
        // Taken one at a time by the start of a call and then by its completion, with success once
        // they run out. In {0, -3, 0, 0} the first call starts but completes as busy, and the
        // second starts and completes, so two calls are made. An answer of -1 means no remote, and
        // -2 and -3 both mean busy.
        std::vector<int32_t> answers;  // of the remote's calls and completions, in order
        uint32_t saveSize;
        // After four failed attempts the save gives up. The result is specific only when all four
        // agree in kind: four absences give kWRSLNoRemote and four busy answers kWRSLBusy, while
        // the mix -2, -1, -3, -2 gives kWRSLFailure. A block of 3,880 bytes is refused before any
        // call.
        uint32_t result;
        uint32_t calls;  // remote calls made
    } saves[] = {
        {"3,879 bytes", {}, 3879, 0, 1},
        {"3,880 bytes", {}, 3880, kWRSLTooLarge, 0},
        {"absent four times", {-1, -1, -1, -1}, 500, kWRSLNoRemote, 4},
        {"busy in any mix", {-2, -3, -3, -2}, 500, kWRSLBusy, 4},
        {"mixed failures", {-2, -1, -3, -2}, 500, kWRSLFailure, 4},
        {"busy, then done", {-2, -3, 0}, 500, 0, 3},
        {"completion fails, then done", {0, -3, 0, 0}, 500, 0, 2},
    };
    std::vector<uint8_t> big = Pattern(3880, 13);
    for (const auto& c : saves)
    {
        platform::wpadmem::Reset();
        gRemoteResult = 99;
        gRemoteCalls = 0;
        Record().calls.clear();
        for (int32_t a : c.answers)
        {
            platform::wpadmem::QueueResults(2, {a});
        }
        LSM_WII_REMOTE_SAVE save = {};
        save.channel = 2;
        save.data = W(big.data());
        save.size = c.saveSize;
        save.title = W("t");
        save.callback = W(reinterpret_cast<void*>(OnRemote));
        ASSERT_EQ(mManager.SaveWiiRemoteData(&save), 1u);
        ASSERT_GT(RunQueue(), 0) << c.what;
        EXPECT_EQ(gRemoteResult, c.result) << c.what;
        EXPECT_EQ(gRemoteCalls, 1) << c.what;
        EXPECT_EQ(platform::wpadmem::GetCallCount(), c.calls) << c.what;
        ASSERT_EQ(Record().calls.size(), 1u);
        EXPECT_EQ(Record().calls[0].kind, 'c') << c.what;
    }

    // Loads against damaged remote memories.
    struct Load
    {
        const char* what;
        std::vector<uint8_t> file;  // empty: write a good block first
        uint32_t result;
        long length;
    };
    // Builds the memory image of a remote with the two header words in place and zeros for data.
    // Below 72 bytes the words would not fit and are left out.
    auto block = [](uint32_t crc, uint32_t length, uint32_t fileSize)
    {
        std::vector<uint8_t> f(fileSize, 0);
        if (fileSize >= 72)
        {
            std::memcpy(f.data() + 64, &crc, 4);
            std::memcpy(f.data() + 68, &length, 4);
        }
        return f;
    };
    const uint32_t goodCrc = crc32(0, data.data(), 100);
    std::vector<uint8_t> good = block(goodCrc, 100, platform::wpadmem::kFileSize);
    std::memcpy(good.data() + 72, data.data(), 100);
    std::vector<uint8_t> flipped = good;
    flipped[72 + 50] ^= 1;
    Load loads[] = {
        {"a good block", good, 0, 100},
        {"a bad checksum", flipped, kWRSLCorrupt, -1},
        {"no data", block(0, 0, platform::wpadmem::kFileSize), kWRSLNoData, -1},
        {"a stored length too large", block(0, 3889, platform::wpadmem::kFileSize), kWRSLCorrupt, -1},
        {"a truncated file", block(goodCrc, 100, 200), kWRSLCorrupt, -1},
        {"a file too long", block(goodCrc, 100, platform::wpadmem::kFileSize + 1), kWRSLCorrupt, -1},
    };
    for (const Load& l : loads)
    {
        platform::wpadmem::Reset();
        WriteHost(mFolder.Path() + "/wpad/remote2.bin", l.file);
        std::vector<uint8_t> buffer(EFLoadSaveMgr_SP::kRemoteStoredMax, 0xEE);
        // A value that no case expects, so a load that forgets to write the length is noticed.
        long got = 12345;
        LSM_WII_REMOTE_LOAD load = {};
        load.channel = 2;
        load.buffer = W(buffer.data());
        load.length = W(&got);
        load.callback = W(reinterpret_cast<void*>(OnRemote));
        ASSERT_EQ(mManager.LoadWiiRemoteData(&load), 1u);
        ASSERT_GT(RunQueue(), 0) << l.what;
        EXPECT_EQ(gRemoteResult, l.result) << l.what;
        // The -1 in the table only marks a failure. Where long has 64 bits, the 0xFFFFFFFF that a
        // failed load stores is 4294967295 and not -1, so the marker is converted before
        // comparing.
        EXPECT_EQ(got, l.length == -1 ? static_cast<long>(0xFFFFFFFF) : l.length) << l.what;
        EXPECT_EQ(ReadHost(mFolder.Path() + "/wpad/remote2.bin"), l.file) << "a load changes nothing";
    }
    // A missing buffer, and a channel with no remote.
    long got = 0;
    LSM_WII_REMOTE_LOAD none = {};
    none.channel = 2;
    none.length = W(&got);
    none.callback = W(reinterpret_cast<void*>(OnRemote));
    ASSERT_EQ(mManager.LoadWiiRemoteData(&none), 1u);
    ASSERT_GT(RunQueue(), 0);
    EXPECT_EQ(gRemoteResult, static_cast<uint32_t>(kWRSLFailure));
    std::vector<uint8_t> buffer(4000);
    LSM_WII_REMOTE_LOAD far = none;
    far.channel = 7;
    far.buffer = W(buffer.data());
    ASSERT_EQ(mManager.LoadWiiRemoteData(&far), 1u);
    ASSERT_GT(RunQueue(), 0);
    EXPECT_EQ(gRemoteResult, static_cast<uint32_t>(kWRSLNoRemote));
}

namespace
{
// An engine-data buffer of records, both CRCs filled in as the format defines them.
std::vector<char> EngineData(const std::vector<std::vector<uint32_t>>& records)
{
    // The header takes 140 bytes: record count at 60, total length at 64, header CRC at 68 and CRC
    // of the whole at 72. Records follow directly, so one with a single data word ends the buffer
    // at 140 + 16 = 156.
    std::vector<char> b(140, 0);
    for (const auto& r : records)
    {
        const char* p = reinterpret_cast<const char*>(r.data());
        b.insert(b.end(), p, p + r.size() * 4);
    }
    const uint32_t count = static_cast<uint32_t>(records.size());
    const uint32_t total = static_cast<uint32_t>(b.size());
    std::memcpy(&b[60], &count, 4);
    std::memcpy(&b[64], &total, 4);
    // Both CRCs are taken while the words at 68 and 72 are still zero. Storing the first before
    // computing the second would change the bytes the second covers, and the buffer would be
    // refused.
    const uint32_t header = crc32(0, reinterpret_cast<const Bytef*>(b.data()), 140);
    const uint32_t data = crc32(0, reinterpret_cast<const Bytef*>(b.data()), total);
    std::memcpy(&b[68], &header, 4);
    std::memcpy(&b[72], &data, 4);
    return b;
}
}  // namespace

TEST(LoadSaveEngineData, RestoresGoodBuffersAndRefusesBadOnes)
{
    EFLoadSaveBuff buff;
    uint32_t block[4] = {};
    EFLoadSaveBuff::SetEngineDataBlock(block, sizeof(block));
    const uint32_t tag = 0x4B434843u;
    struct Case
    {
        const char* what;
        // A record is the tag, a kind, the data length in bytes and the data. Each one is copied
        // to the start of the engine block, which is why the 9 of the second record replaces the 7
        // of the first. Records applied before a bad one are not undone.
        std::vector<std::vector<uint32_t>> records;
        // Byte 3 lies in the header, so the header CRC fails. Byte 152 is 140 + 12, the first data
        // byte of the record: the header CRC still holds and only the CRC of the whole catches it.
        // Either way block[0] stays 0.
        int damage;  // byte flipped after the CRCs were made, -1 none
        long result;
        uint32_t first;  // block[0] afterwards
    } cases[] = {
        {"two records", {{tag, 0, 8, 7, 8}, {tag, 0, 4, 9}}, -1, 1, 9},
        {"a bad second tag after the first applied", {{tag, 0, 4, 7}, {1, 0, 4, 9}}, -1, 5, 7},
        {"an unknown kind", {{tag, 0, 4, 7}, {tag, 2, 4, 9}}, -1, 6, 7},
        {"a record longer than the buffer", {{tag, 0, 400, 7}}, -1, 5, 0},
        {"a record larger than the engine data", {{tag, 0, 20, 1, 2, 3, 4, 5}}, -1, 6, 0},
        {"a damaged header", {{tag, 0, 4, 7}}, 3, 0, 0},
        {"damaged data under a good header", {{tag, 0, 4, 7}}, 152, 0, 0},
    };
    for (const Case& c : cases)
    {
        block[0] = 0;
        std::vector<char> b = EngineData(c.records);
        if (c.damage >= 0)
        {
            b[c.damage] ^= 0x10;
        }
        const std::vector<char> before = b;
        EXPECT_EQ(buff.UpdateEngineData(b.data(), b.size()), c.result) << c.what;
        EXPECT_EQ(block[0], c.first) << c.what;
        EXPECT_EQ(b, before) << "both CRC words are restored";
    }
    // A covered length past the buffer's end is refused before anything is read there.
    std::vector<char> b = EngineData({{tag, 0, 4, 7}});
    // The total stored in the header is 156 but only 155 bytes are offered.
    EXPECT_EQ(buff.UpdateEngineData(b.data(), b.size() - 1), 0);
    // The registered pointer refers to a local array, so it has to be withdrawn before the test
    // returns.
    EFLoadSaveBuff::SetEngineDataBlock(nullptr, 0);
}

TEST_F(LoadSaveTest, AReadQueuedBeforeTheFirstUpdateRuns)
{
    // Logic made at start-up queues its load before the manager's first update.
    WriteHost(HostFile("boot.dat"), Pattern(16, 21));
    // No update runs between this call and the Queue below. An action's own steps are placed in
    // front of it, so the read depends on the centred head that Initialize leaves; from a head of
    // 0 there would be no room for them.
    ASSERT_EQ(mManager.Initialize(), 1u);
    mManager.SetCompleteCallBack(lsmtest::OnComplete);
    mManager.SetErrorCallBack(lsmtest::OnError);
    ASSERT_EQ(Queue(kLSMRead, {W("boot.dat"), 16, 0, 0, 0}), 1u);
    ASSERT_GT(RunQueue(), 0);
    ASSERT_EQ(Record().calls.size(), 1u);
    EXPECT_EQ(Record().calls[0].kind, 'c');
    EXPECT_EQ(Record().calls[0].readBuffer, Pattern(16, 21));
}
