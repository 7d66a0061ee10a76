// The cut-scene data streamer against data files on a test disc: the prebuffering of four ring slots,
// their hand-out order, the end of a play reported once, and damaged files stopped cleanly.
#include "Engine/Libraries/H/CutScene/HSCutSceneStreamer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Tools/LoadUnitBuilder/CutSceneWriters.h"

namespace
{
// One ring slot; the fixture's memory holds four of them plus the 4 bytes of the table size word.
const uint32_t kBufferSize = 0x8000;

// Answers the streamer as the player does: ContinueCutscene on 2, a fetch on 0, CleanUp on 3.
class Observer : public DPObserver
{
public:
    explicit Observer(HSCutSceneStreamer_SP& s) : mStreamer(s) {}
    // Runs inside the streamer's own calls. ContinueCutscene notifies again before it returns, so
    // one STATUS_PREBUFFERED is followed by four nested STATUS_BUFFER_READY entries.
    void Notify(DPSubject*) override
    {
        const uint32_t status = mStreamer.GetStatus();
        // Recorded before reacting, because the reactions change the status or notify again, which
        // would upset the order of the list.
        mStatuses.push_back(status);
        if (status == HSCutSceneStreamerInterface::STATUS_PREBUFFERED)
        {
            mStreamer.ContinueCutscene();
        }
        else if (status == HSCutSceneStreamerInterface::STATUS_BUFFER_READY)
        {
            // Both lists grow once per notification, so mBytes[i] belongs to mBuffers[i].
            mBytes.push_back(mStreamer.GetHandedOutBufferBytes());
            mBuffers.push_back(mStreamer.GetDataBuffer());
        }
        else if (status == HSCutSceneStreamerInterface::STATUS_STOPPED)
        {
            mStreamer.CleanUp();
        }
    }
    size_t Count(uint32_t status) const
    {
        size_t n = 0;
        for (uint32_t s : mStatuses)
        {
            n += s == status ? 1 : 0;
        }
        return n;
    }
    HSCutSceneStreamer_SP& mStreamer;
    std::vector<uint32_t> mStatuses;
    std::vector<char*> mBuffers;
    std::vector<uint32_t> mBytes;
};

class CutSceneStreamerTest : public ::testing::Test
{
protected:
    // The manager is a global, so the flag is set for each test rather than inherited from an
    // earlier one.
    void SetUp() override { goAsyncIOMgr.mbDelayErrors = false; }
    void Pump(HSCutSceneStreamer_SP& s, int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            // The file manager goes first, so a request it completes in this frame can be seen by
            // the streamer's update in the same frame.
            goHKFileMgr.Update();
            s.Update(1.0f / 60.0f);
        }
    }
    // The key values depend on the buffer index, so a swapped or repeated slot fails the byte
    // comparison: buffer 2 has frames 60, 70 and 80 and positions 6, 7 and 8.
    std::vector<std::vector<uint8_t>> Buffers(uint32_t count)
    {
        std::vector<std::vector<uint8_t>> out;
        for (uint32_t b = 0; b < count; ++b)
        {
            std::vector<lub::CutSceneCameraKey> keys(3);
            for (uint32_t k = 0; k < 3; ++k)
            {
                keys[k].mFrame = static_cast<int16_t>(b * 30 + k * 10);
                keys[k].mPosition[0] = static_cast<float>(b * 3 + k);
            }
            out.push_back(lub::CutSceneBuffer(keys));
        }
        return out;
    }
    platform::dvd::TestDisc disc;
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x20000 + 4, 0);
};

TEST_F(CutSceneStreamerTest, PrebuffersFourSlotsHandsThemOutInOrderAndReportsTheEndOnce)
{
    // Two more than the ring holds, so a hand-out beyond the prebuffered four would show.
    const auto buffers = Buffers(6);
    const std::vector<uint8_t> file = lub::CutSceneDataFile(buffers);
    disc.Write("CUTS/INTRO.CSD", std::string(file.begin(), file.end()));
    HSCutSceneStreamer streamer;
    Observer observer(streamer);
    streamer.Attach(&observer);
    streamer.Init(kBufferSize, 0, 4096, 1, reinterpret_cast<signed char*>(memory.data()), memory.size(), nullptr);
    // No sound track: a silent play.
    ASSERT_EQ(streamer.Play("CUTS\\INTRO.CSD", "CUTS\\INTRO.STR", 1.0f, 0), 0);
    // Starts at a value other than 0 so that the write by GetProgressTime can be seen.
    float t = 1.0f;
    EXPECT_EQ(streamer.GetProgressTime(t), HSCutSceneStreamerInterface::kNotStarted);
    EXPECT_EQ(t, 0.0f);
    Pump(streamer, 40);
    ASSERT_EQ(observer.Count(HSCutSceneStreamerInterface::STATUS_PREBUFFERED), 1u);
    ASSERT_EQ(observer.mBuffers.size(), 4u) << "the silent sound track paces nothing beyond the prebuffered four";
    for (size_t i = 0; i < 4; ++i)
    {
        // The slots begin after the 4-byte table size, so slot 1 lies at offset 4 + 32768 = 32772.
        EXPECT_EQ(observer.mBuffers[i], reinterpret_cast<char*>(memory.data() + 4 + i * kBufferSize)) << i;
        EXPECT_EQ(observer.mBytes[i], buffers[i].size());
        EXPECT_EQ(std::memcmp(observer.mBuffers[i], buffers[i].data(), buffers[i].size()), 0) << "slot " << i;
    }
    EXPECT_TRUE(streamer.IsStarted());
    EXPECT_EQ(streamer.GetProgressTime(t), 0);
    EXPECT_EQ(observer.Count(HSCutSceneStreamerInterface::STATUS_STOPPED), 0u) << "a silent play does not end by itself";
    // Stop only sets a request; the end is reported by the updates that follow. With no voice to
    // wait for, the first of them is enough.
    streamer.Stop();
    Pump(streamer, 5);
    EXPECT_EQ(observer.Count(HSCutSceneStreamerInterface::STATUS_STOPPED), 1u);
    EXPECT_EQ(streamer.GetStatus(), HSCutSceneStreamerInterface::STATUS_IDLE);
    // The observer has already called CleanUp, which leaves the status idle, and an idle streamer
    // gives out no buffer.
    EXPECT_EQ(streamer.GetDataBuffer(), nullptr);
    EXPECT_FALSE(streamer.IsInitialised());
    Pump(streamer, 5);
    EXPECT_EQ(observer.Count(HSCutSceneStreamerInterface::STATUS_STOPPED), 1u) << "once per play";
}

TEST_F(CutSceneStreamerTest, SpeedPauseAndResume)
{
    // Neither Init nor Play is called, so there is no voice and only the speed bookkeeping is
    // tested.
    HSCutSceneStreamer streamer;
    streamer.SetSpeed(0.5f, false);
    EXPECT_EQ(streamer.GetSpeed(), 0.5f);
    EXPECT_EQ(streamer.Pause(), 0);
    EXPECT_EQ(streamer.Pause(), 0);
    streamer.SetSpeed(2.0f, false);
    EXPECT_EQ(streamer.GetSpeed(), 0.5f) << "while paused only the speed to restore changes";
    EXPECT_EQ(streamer.Resume(), 0);
    EXPECT_FALSE(streamer.IsPaused()) << "two pauses, one resume";
    EXPECT_EQ(streamer.GetSpeed(), 2.0f);
}

// Damaged or short data files end the play with one status 3 (or are refused at Play); nothing is read
// outside the ring.
TEST_F(CutSceneStreamerTest, DamagedDataFilesStopCleanly)
{
    // Takes the file by value, so the good one stays intact for the next case. Offset 0 is the
    // table size and offset 8 the second table entry, that is the size of buffer 1.
    auto withWord = [](std::vector<uint8_t> f, size_t at, uint32_t w) {
        std::memcpy(f.data() + at, &w, 4);
        return f;
    };
    const std::vector<uint8_t> good = lub::CutSceneDataFile(Buffers(5));
    // 19 fails the multiple-of-4 test, while 98304 passes it and can only be refused by the upper
    // limit. A size of kBufferSize + 1 is one byte too many for a slot.
    const struct
    {
        const char* what;
        std::vector<uint8_t> file;
        long playResult;
    } cases[] = {
        {"empty file", {}, HSCutSceneStreamerInterface::kNoDataFile},
        {"shorter than its header block", std::vector<uint8_t>(good.begin(), good.begin() + 1000), 0},
        {"table size not a multiple of 4", withWord(good, 0, 19), 0},
        {"table larger than its header block", withWord(good, 0, 98304), 0},
        {"a buffer larger than a ring slot", withWord(good, 8, kBufferSize + 1), 0},
        {"truncated inside the third buffer", std::vector<uint8_t>(good.begin(), good.end() - 200), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The empty case writes no file and plays a name that was not written, so Play refuses it
        // at once.
        if (!c.file.empty())
        {
            disc.Write("BAD.CSD", std::string(c.file.begin(), c.file.end()));
        }
        HSCutSceneStreamer streamer;
        Observer observer(streamer);
        streamer.Attach(&observer);
        streamer.Init(kBufferSize, 0, 4096, 1, reinterpret_cast<signed char*>(memory.data()), memory.size(), nullptr);
        ASSERT_EQ(streamer.Play(c.file.empty() ? "NONE.CSD" : "BAD.CSD", "", 1.0f, 0), c.playResult);
        // A refused play never leaves the idle state, so there is no STATUS_STOPPED to wait for
        // and the test cleans up itself.
        if (c.playResult != 0)
        {
            streamer.CleanUp();
            continue;
        }
        Pump(streamer, 40);
        // The failures report their end without help; a play that merely runs out of data has no
        // sound to carry it to the end and needs the Stop.
        if (observer.Count(HSCutSceneStreamerInterface::STATUS_STOPPED) == 0)
        {
            streamer.Stop();  // the truncated file: its first buffers play
            Pump(streamer, 5);
        }
        EXPECT_EQ(observer.Count(HSCutSceneStreamerInterface::STATUS_STOPPED), 1u);
        // Holds for every case, since without a voice the pacing never goes beyond the first ring.
        EXPECT_LE(observer.mBuffers.size(), 4u);
        disc.Write("BAD.CSD", "");
    }
}
}  // namespace
