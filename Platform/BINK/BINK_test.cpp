// The video library's stand-in on Theora videos the builder codes: each decoded frame against the frame
// the coder was given (tolerance: a mean absolute difference of at most 3 per channel and no pixel off by
// more than 40, the coder's loss at its best quality on smooth pictures), a jump back and forth giving
// the same pictures as the frames played in order, the frame count and rate, damaged files refused, and
// the sound tracks against the coder's source sound.
#include "Platform/BINK/BINK.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/BINK/BINKCoder.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/OS/OS.h"

namespace
{
const uint32_t kW = 64, kH = 48, kFrames = 12;

// Frame f: a horizontal red ramp, a vertical green ramp and a blue level that moves with f.
std::vector<uint8_t> Source(uint32_t f)
{
    std::vector<uint8_t> rgb(kW * kH * 3);
    for (uint32_t y = 0; y < kH; ++y)
    {
        for (uint32_t x = 0; x < kW; ++x)
        {
            uint8_t* p = &rgb[(y * kW + x) * 3];
            p[0] = static_cast<uint8_t>(40 + x * 2);
            p[1] = static_cast<uint8_t>(30 + y * 3);
            p[2] = static_cast<uint8_t>(20 + f * 15);
        }
    }
    return rgb;
}

std::vector<std::vector<uint8_t>> Sources()
{
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t f = 0; f < kFrames; ++f)
    {
        frames.push_back(Source(f));
    }
    return frames;
}

std::vector<uint8_t> Picture(HBINK b)
{
    std::vector<uint8_t> rgba(kW * kH * 4);
    BinkCopyToBufferRGBA(b, rgba.data(), kW * 4, kW, kH);
    return rgba;
}

void ExpectNear(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& rgb, uint32_t frame)
{
    double sum = 0.0;
    int worst = 0;
    for (uint32_t i = 0; i < kW * kH; ++i)
    {
        for (int c = 0; c < 3; ++c)
        {
            const int d = std::abs(int(rgba[i * 4 + c]) - int(rgb[i * 3 + c]));
            sum += d;
            worst = std::max(worst, d);
        }
        ASSERT_EQ(rgba[i * 4 + 3], 255);
    }
    EXPECT_LE(sum / (kW * kH * 3), 3.0) << "frame " << frame;
    EXPECT_LE(worst, 40) << "frame " << frame;
}

TEST(BinkStandInTest, DecodesTheCodersFramesInOrderAndAfterJumps)
{
    platform::dvd::TestDisc disc;
    const std::vector<uint8_t> video = platform::bink::CodeTheoraVideo(Sources(), kW, kH, 30, 1);
    disc.Write("MOVIES/TEST.OGV", std::string(video.begin(), video.end()));
    HBINK b = BinkOpen("MOVIES/TEST.OGV", 0x4400);
    ASSERT_NE(b, nullptr) << BinkGetError();
    EXPECT_EQ(b->Width, kW);
    EXPECT_EQ(b->Height, kH);
    EXPECT_EQ(b->Frames, kFrames);
    EXPECT_EQ(b->FrameNum, 1u);
    EXPECT_EQ(double(b->FrameRate) / b->FrameRateDiv, 30.0);
    std::vector<std::vector<uint8_t>> inOrder;
    for (uint32_t f = 0; f < kFrames; ++f)
    {
        ASSERT_EQ(BinkDoFrame(b), 0);
        inOrder.push_back(Picture(b));
        ExpectNear(inOrder.back(), Source(f), f);
        BinkNextFrame(b);
    }
    EXPECT_EQ(b->FrameNum, 1u) << "after the last frame, the first";
    for (uint32_t frame : {9u, 3u, 12u, 1u})
    {
        BinkGoto(b, frame, 1);
        ASSERT_EQ(BinkDoFrame(b), 0);
        EXPECT_EQ(Picture(b), inOrder[frame - 1]) << "frame " << frame;
    }
    BinkClose(b);
}

TEST(BinkStandInTest, MissingDamagedAndTruncatedFilesAreRefused)
{
    platform::dvd::TestDisc disc;
    const std::vector<uint8_t> video = platform::bink::CodeTheoraVideo(Sources(), kW, kH, 30, 1);
    std::vector<uint8_t> garbage(video.size(), 0x5A);
    disc.Write("JUNK.OGV", std::string(garbage.begin(), garbage.end()));
    disc.Write("HEAD.OGV", std::string(video.begin(), video.begin() + 60));
    EXPECT_EQ(BinkOpen("NONE.OGV", 0), nullptr);
    EXPECT_NE(std::string(BinkGetError()), "");
    EXPECT_EQ(BinkOpen("JUNK.OGV", 0), nullptr);
    EXPECT_EQ(BinkOpen("HEAD.OGV", 0), nullptr);
    // Cut inside its frames: the frames that are there play.
    disc.Write("CUT.OGV", std::string(video.begin(), video.begin() + video.size() * 2 / 3));
    HBINK cut = BinkOpen("CUT.OGV", 0);
    if (cut != nullptr)
    {
        EXPECT_LT(cut->Frames, kFrames);
        for (uint32_t f = 1; f <= cut->Frames; ++f)
        {
            BinkGoto(cut, f, 1);
            BinkDoFrame(cut);
        }
        BinkClose(cut);
    }
}

// Sound tracks of 1 s, mono at the mixer's rate: track 0 a 300 Hz tone, track 1 a chirp from 400 to 1600 Hz
// (so that where in the track a piece of sound comes from shows).
const uint32_t kRate = 32000;
const double kPi = 3.14159265358979323846;
double Tone(uint32_t i)
{
    return 0.3 * std::sin(2.0 * kPi * 300.0 * i / kRate);
}
double Chirp(uint32_t i)
{
    const double t = double(i) / kRate;
    return 0.4 * std::sin(2.0 * kPi * (400.0 * t + 600.0 * t * t));
}
platform::bink::SoundTrack Track(double (*f)(uint32_t))
{
    platform::bink::SoundTrack t = {1, kRate, {}};
    for (uint32_t i = 0; i < kRate; ++i)
    {
        t.pcm.push_back(static_cast<int16_t>(std::lround(f(i) * 32767.0)));
    }
    return t;
}

// The source offset in [from, to] where out[at, at + length) matches the chirp best, the gain of that
// match (least squares) and what is left of the output beside it, relative to the match.
struct Match
{
    long offset;
    double gain;
    double residual;
};
Match BestMatch(const std::vector<double>& out, size_t at, size_t length, long from, long to)
{
    Match best = {from, 0.0, 1e9};
    double bestScore = -1.0;
    for (long o = std::max(0l, from); o <= to && o + long(length) <= long(kRate); ++o)
    {
        double xy = 0.0, yy = 0.0;
        for (size_t i = 0; i < length; ++i)
        {
            const double y = Chirp(uint32_t(o + long(i)));
            xy += out[at + i] * y;
            yy += y * y;
        }
        const double score = xy / std::sqrt(yy);
        if (score > bestScore)
        {
            bestScore = score;
            best.offset = o;
            best.gain = xy / yy;
        }
    }
    double err = 0.0, ref = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double y = best.gain * Chirp(uint32_t(best.offset + long(i)));
        err += (out[at + i] - y) * (out[at + i] - y);
        ref += y * y;
    }
    best.residual = ref > 0.0 ? err / ref : 1e9;
    return best;
}

// The amplitude of the 300 Hz tone of track 0 in out[at, at + length).
double ToneAmplitude(const std::vector<double>& out, size_t at, size_t length)
{
    double s = 0.0, c = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        s += out[at + i] * std::sin(2.0 * kPi * 300.0 * double(at + i) / kRate);
        c += out[at + i] * std::cos(2.0 * kPi * 300.0 * double(at + i) / kRate);
    }
    return 2.0 * std::sqrt(s * s + c * c) / double(length);
}

// The chosen track of a video plays through the sound stand-in from the time of the frame shown (from the
// start, after a jump), at its volume, silent while paused, and the frames follow its clock (12 a second
// here, not one per update). The reference is the coder's source sound, computed here in double precision;
// tolerance: what is left beside the matched chirp below 2% of its energy (the Vorbis coder's loss at its
// quality), the match within one update (1/60 s) after the expected place.
TEST(BinkStandInTest, TheChosenTrackPlaysFromTheShownFrameAndPacesIt)
{
    platform::dvd::TestDisc disc;
    platform::os::UseManualClock(0);
    platform::fmod::SetOutput("none");
    platform::fmod::RecordOutput(true);
    FMOD::System* system = nullptr;
    ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
    ASSERT_EQ(system->init(16, 0, nullptr), FMOD_OK);
    system->update();
    const std::vector<uint8_t> video =
        platform::bink::CodeTheoraVideo(Sources(), kW, kH, 12, 1, {Track(Tone), Track(Chirp)});
    disc.Write("SOUND.OGV", std::string(video.begin(), video.end()));
    const uint32_t tracks[] = {1};
    BinkSetSoundTrack(1, tracks);
    BinkSetSoundSystem(BinkOpenAX, reinterpret_cast<uintptr_t>(system));
    HBINK b = BinkOpen("SOUND.OGV", 0x4400);
    ASSERT_NE(b, nullptr) << BinkGetError();
    EXPECT_EQ(platform::bink::GetFileTrackCount(b), 2u);
    EXPECT_EQ(platform::bink::GetPlayingTrackCount(b), 1u);
    std::vector<uint32_t> shown;
    auto run = [&](int updates) {
        for (int u = 0; u < updates; ++u)
        {
            BinkDoFrame(b);
            shown.push_back(b->FrameNum);
            if (BinkWait(b) == 0 && b->FrameNum < b->Frames)
            {
                BinkNextFrame(b);
            }
            platform::os::AdvanceManualTime(OS_TIMER_CLOCK / 60);
            system->update();
        }
    };
    run(18);  // 0.3 s from the start
    BinkSetVolume(b, 1, 16384);
    run(6);  // 0.1 s at half volume
    BinkSetVolume(b, 1, 32768);
    run(6);
    BinkGoto(b, 10, 1);  // at 0.5 s, to the frame of 0.75 s
    run(6);
    BinkPause(b, 1);  // at 0.6 s
    run(6);
    BinkSetSoundTrack(0, nullptr);
    BinkSetSoundSystem(BinkOpenAX, 0);
    BinkClose(b);
    system->release();
    uint32_t n = 0;
    const int16_t* frames = platform::fmod::RecordedFrames(&n);
    std::vector<double> left;
    for (uint32_t i = 0; i < n; ++i)
    {
        left.push_back(frames[2 * i] / 32768.0);
    }
    platform::fmod::RecordOutput(false);
    platform::fmod::SetOutput(nullptr);
    platform::os::SetTestClock(nullptr);
    ASSERT_GE(left.size(), size_t(kRate * 42 / 60));

    const long oneUpdate = kRate / 60;
    // From the start: the output at 0.1-0.25 s is the track at 0.1-0.25 s, at full volume, centred.
    const Match start = BestMatch(left, 3200, 4800, 3200 - 2 * oneUpdate, 3200 + 2 * oneUpdate);
    EXPECT_GE(start.offset, 3200 - oneUpdate - 8);
    EXPECT_LE(start.offset, 3200 + 8);
    EXPECT_NEAR(start.gain, 1.0, 0.05);
    EXPECT_LT(start.residual, 0.02);
    EXPECT_LT(ToneAmplitude(left, 3200, 4800), 0.01) << "track 0 is not chosen";
    // At half volume (0.3-0.4 s): half the gain.
    const Match half = BestMatch(left, 10400, 1600, 10400 - 2 * oneUpdate, 10400 + 2 * oneUpdate);
    EXPECT_NEAR(half.gain, 0.5, 0.03);
    // After the jump (at 0.5 s of output) to the frame of 0.75 s: the output at 0.525-0.6 s is the track
    // at 0.775-0.85 s.
    const Match jump = BestMatch(left, 16800, 2400, 24800 - 2 * oneUpdate, 24800 + 2 * oneUpdate);
    EXPECT_GE(jump.offset, 24800 - oneUpdate - 8);
    EXPECT_LE(jump.offset, 24800 + 8);
    EXPECT_NEAR(jump.gain, 1.0, 0.05);
    EXPECT_LT(jump.residual, 0.02);
    // Paused (from 0.6 s, one update for the pause to reach the mixer): silence.
    double loudest = 0.0;
    for (size_t i = 19200 + oneUpdate; i < left.size(); ++i)
    {
        loudest = std::max(loudest, std::fabs(left[i]));
    }
    EXPECT_LT(loudest, 0.002);
    // The frames moved at 12 a second: at 0.5 s the sixth or seventh was shown, never one per update.
    EXPECT_GE(shown[29], 6u);
    EXPECT_LE(shown[29], 7u);
    EXPECT_EQ(shown[30], 10u) << "the jump";
    EXPECT_LE(shown[35], 11u);
}

TEST(BinkStandInTest, UnknownTracksAndDamagedSoundAreRefusedAndASilentVideoPlaysWithoutSound)
{
    platform::dvd::TestDisc disc;
    BinkSetSoundSystem(BinkOpenAX, 0);
    const std::vector<uint8_t> withSound =
        platform::bink::CodeTheoraVideo(Sources(), kW, kH, 12, 1, {Track(Tone), Track(Chirp)});
    const std::vector<uint8_t> silent = platform::bink::CodeTheoraVideo(Sources(), kW, kH, 12, 1);
    // The sound track's headers damaged: its pages fail their checksums, the track has no headers.
    std::vector<uint8_t> damaged = withSound;
    const std::string vorbis = "\x05vorbis";
    auto at = std::search(damaged.begin(), damaged.end(), vorbis.begin(), vorbis.end());
    ASSERT_NE(at, damaged.end());
    for (int i = 8; i < 40; ++i)
    {
        at[i] = static_cast<uint8_t>(at[i] ^ 0x5A);
    }
    disc.Write("SOUND.OGV", std::string(withSound.begin(), withSound.end()));
    disc.Write("SILENT.OGV", std::string(silent.begin(), silent.end()));
    disc.Write("DAMAGED.OGV", std::string(damaged.begin(), damaged.end()));
    const struct
    {
        const char* file;
        uint32_t track;
        bool opens;
        const char* error;
    } cases[] = {
        {"SOUND.OGV", 3, false, "no sound track 3"},
        {"SOUND.OGV", 0, true, ""},
        {"SILENT.OGV", 3, true, ""},
        {"DAMAGED.OGV", 0, false, "sound track"},
    };
    for (const auto& c : cases)
    {
        BinkSetSoundTrack(1, &c.track);
        HBINK b = BinkOpen(c.file, 0x4400);
        EXPECT_EQ(b != nullptr, c.opens) << c.file << " track " << c.track;
        if (b != nullptr)
        {
            EXPECT_EQ(BinkDoFrame(b), 0);
            EXPECT_EQ(BinkWait(b), 0) << "without a sound system the video is not held";
            BinkClose(b);
        }
        else
        {
            EXPECT_NE(std::string(BinkGetError()).find(c.error), std::string::npos) << BinkGetError();
        }
    }
    BinkSetSoundTrack(0, nullptr);
}
}  // namespace
