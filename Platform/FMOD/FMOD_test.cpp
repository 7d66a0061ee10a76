// The mixer against references computed here in double precision: an ADPCM decoder written from the
// format, and a scene of voices mixed frame by frame (decode, resample, gain, sum).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/FMOD/FMODSampleImage.h"
#include "Platform/OS/OS.h"
#include "Testing/TempFolder.h"

namespace
{
using platform::fmod::kOutputRate;

// Updates come at 60 per second of the manual clock; the mixer is due floor(t * rate) frames at time t.
constexpr OSTime kTicksPerUpdate = OS_TIMER_CLOCK / 60;
// Update k hands the mixer the frames from DueFrames(k - 1) up to, but not including,
// DueFrames(k), so neighbouring updates meet with no gap or overlap.
uint64_t DueFrames(int update)
{
    // The division comes last so that the fraction of a frame is dropped once, from the running
    // total, and not at each update. At 32000 Hz an update is worth 533.33 frames: update 1 brings
    // the total to 533 and update 2 to 1066, where rounding per update would drift away from the
    // clock.
    return static_cast<uint64_t>(update) * kTicksPerUpdate * kOutputRate / OS_TIMER_CLOCK;
}

// The samples in pcm are interleaved, so its size divided by the channel count is the number of
// frames; the size should be a multiple of channels, as the division drops a partial frame.
std::vector<uint8_t> MakeImage(uint32_t format, uint32_t channels, uint32_t rate, const std::vector<int16_t>& pcm)
{
    return platform::fmod::BuildSampleImage(pcm.data(), channels, static_cast<uint32_t>(pcm.size() / channels), rate,
                                            format);
}

// Written from the format alone: per sample, find its block and nibble, and run the predictor from the
// start of the channel.
std::vector<double> ReferenceAdpcm(const uint8_t* data, uint32_t channels, uint32_t channel, uint32_t frames,
                                   const int16_t* coefs)
{
    std::vector<double> out;
    long h1 = 0, h2 = 0;
    for (uint32_t f = 0; f < frames; ++f)
    {
        // A block is 8 bytes for one channel: a header byte, then 7 bytes holding 14 samples, with
        // the channels' blocks taking turns. Frame 20 of channel 1 in a stereo sound lies in block
        // (1 * 2 + 1) = 3, at byte 24; its nibble index is 6, which is the high half of byte 4 of
        // that block.
        const uint8_t* block = data + ((f / 14) * channels + channel) * 8;
        const int header = block[0];
        const int nibbleIndex = static_cast<int>(f % 14);
        int nib = (block[1 + nibbleIndex / 2] >> (nibbleIndex % 2 == 0 ? 4 : 0)) & 15;
        // The nibble is a signed 4-bit number: 8 to 15 stand for -8 to -1.
        if (nib > 7)
        {
            nib -= 16;
        }
        const long c1 = coefs[(header >> 4 & 7) * 2], c2 = coefs[(header >> 4 & 7) * 2 + 1];
        // The sum is kept in units of 1/2048, the scale of the coefficients. The step is applied
        // by multiplying, not by shifting nib, because nib may be negative.
        const long scaled = static_cast<long>(nib) * (1L << (header & 15)) * 2048L;
        // Adding 1024 and taking the floor rounds to the nearest step, for negative sums too. A
        // sum of -1500 is -0.73 of a step: (-1500 + 1024) / 2048 has the floor -1, while an
        // integer division would cut it to 0 and part from the decoder under test.
        long v = static_cast<long>(std::floor((scaled + c1 * h1 + c2 * h2 + 1024) / 2048.0));
        v = v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
        out.push_back(static_cast<double>(v));
        // The history takes the clamped value, so the clamp must come first; h2 must take the old
        // h1 before h1 is overwritten. An error in either would spread to the samples that follow.
        h2 = h1;
        h1 = v;
    }
    return out;
}

// Channel c carries (c + 1) times freq, so swapped or mixed-up channels give different samples and
// fail the comparisons; a quieter 37 Hz tone is common to them. The seed is a phase in radians.
// The result is interleaved.
std::vector<int16_t> Tone(uint32_t frames, uint32_t channels, double freq, double rate, double amp, uint32_t seed)
{
    std::vector<int16_t> pcm(frames * channels);
    for (uint32_t f = 0; f < frames; ++f)
    {
        for (uint32_t c = 0; c < channels; ++c)
        {
            const double v = amp * std::sin(2.0 * M_PI * freq * (c + 1) * f / rate + seed) +
                             0.1 * amp * std::sin(2.0 * M_PI * 37.0 * f / rate);
            pcm[f * channels + c] = static_cast<int16_t>(std::lrint(v));
        }
    }
    return pcm;
}

// Two checks on the same decoded samples: they must equal ReferenceAdpcm's exactly, which tests
// the decoder, and lie close to the PCM that was encoded, which tests the encoder behind
// BuildSampleImage. The first alone would pass for an image holding the wrong sound.
TEST(FmodAdpcm, DecoderMatchesADecoderWrittenFromTheFormatAndFollowsTheSource)
{
    struct Case
    {
        uint32_t channels;
        uint32_t frames;
        double freq;
        double amp;
    };
    // The lengths cover whole blocks, a last block filled in part (467 frames are 33 blocks and 5
    // frames) and a sound shorter than one block; the six-channel case covers the widest
    // interleaving.
    const Case cases[] = {{1, 14 * 50, 440.0, 12000.0}, {2, 14 * 33 + 5, 97.0, 30000.0}, {1, 3, 1000.0, 500.0},
                          {6, 14 * 20, 2000.0, 32767.0}};
    for (const Case& k : cases)
    {
        const std::vector<int16_t> pcm = Tone(k.frames, k.channels, k.freq, 32000.0, k.amp, 1);
        const std::vector<uint8_t> image = MakeImage(FMOD_SOUND_FORMAT_GCADPCM, k.channels, 32000, pcm);
        // The samples start 96 bytes into an image with one sub-sound. The later tests and the
        // bench read their reference data at the same offset, so a change of the image's layout
        // has to be carried to them as well.
        const uint8_t* data = image.data() + 96;
        for (uint32_t c = 0; c < k.channels; ++c)
        {
            const std::vector<double> ref =
                ReferenceAdpcm(data, k.channels, c, k.frames, platform::fmod::kDefaultAdpcmCoefs);
            // The decoder's history passes from block to block through these two, so they live
            // outside the block loop and start again at zero for each channel.
            int16_t h1 = 0, h2 = 0;
            // Both are sums of squares, so the factor of 100 below is a ratio of powers: 10 *
            // log10(100) = 20 dB.
            double error = 0.0, energy = 0.0;
            for (uint32_t b = 0; b * 14 < k.frames; ++b)
            {
                int16_t out[14];
                platform::fmod::DecodeAdpcmBlock(data + (b * k.channels + c) * 8, platform::fmod::kDefaultAdpcmCoefs,
                                                 &h1, &h2, out);
                // DecodeAdpcmBlock fills 14 samples even for the last block, so the second
                // condition leaves out the padding past the sound's end: with 467 frames, block 33
                // starts at frame 462 and 5 of its samples are compared.
                for (uint32_t i = 0; i < 14 && b * 14 + i < k.frames; ++i)
                {
                    ASSERT_EQ(out[i], ref[b * 14 + i]) << "channel " << c << " frame " << b * 14 + i;
                    const double d = out[i] - pcm[(b * 14 + i) * k.channels + c];
                    error += d * d;
                    energy += double(pcm[(b * 14 + i) * k.channels + c]) * pcm[(b * 14 + i) * k.channels + c];
                }
            }
            // A 4-bit coder of a clean tone stays well above 20 dB signal to noise.
            EXPECT_LT(error, energy / 100.0) << k.channels << " channels, " << k.freq << " Hz";
        }
    }
}

// Each case changes one 32-bit field in a fresh copy of an image that was just read with success,
// so a refusal can come from that field alone. A new check in ReadSubSound needs a row here.
TEST(FmodSampleImage, DamagedImagesAreRefusedWithAReason)
{
    const std::vector<uint8_t> good = MakeImage(FMOD_SOUND_FORMAT_PCM16, 1, 22050, Tone(100, 1, 300, 22050, 1000, 0));
    struct Case
    {
        const char* what;
        size_t at;
        uint32_t value;
        // The size the reader is told, or 0 for the whole image. Just the truncated case sets it:
        // 100 mono 16-bit frames need 200 bytes, so they cannot fit in an image of 150 bytes.
        size_t size;
    };
    const Case cases[] = {
        {"magic", 0, 0x12345678, 0},       {"version", 4, 2, 0},           {"no sub-sound", 8, 0, 0},
        {"header past the end", 12, 100000, 0}, {"format", 16, 3, 0},      {"channels 0", 20, 0, 0},
        {"channels 7", 20, 7, 0},          {"frequency 0", 24, 0, 0},      {"frames past the data", 28, 101, 0},
        {"data past the end", 40, 100000, 0},  {"data before the records", 36, 8, 0}, {"truncated", 0, 0x4D494253, 150},
    };
    platform::fmod::SubSoundRecord rec;
    const char* reason = nullptr;
    ASSERT_TRUE(platform::fmod::ReadSubSound(good.data(), good.size(), 0, &rec, nullptr, &reason));
    for (const Case& k : cases)
    {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + k.at, &k.value, 4);
        // Cleared for each case; otherwise a reason left by the case before would satisfy the
        // check on the pointer.
        reason = nullptr;
        EXPECT_FALSE(platform::fmod::ReadSubSound(bad.data(), k.size != 0 ? k.size : bad.size(), 0, &rec, nullptr,
                                                  &reason))
            << k.what;
        EXPECT_NE(reason, nullptr) << k.what;
    }
}

// A system over the manual clock whose output is recorded.
class FmodMixer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::os::UseManualClock(0);
        platform::fmod::SetOutput("none");
        platform::fmod::RecordOutput(true);
        ASSERT_EQ(FMOD_System_Create(&mSystem), FMOD_OK);
        ASSERT_EQ(mSystem->init(16, FMOD_INIT_3D_RIGHTHANDED, nullptr), FMOD_OK);
        // This update comes at time zero, where no frames are due, and is not counted in mUpdate.
        // The first Step is therefore update 1 and covers the frames from 0 to DueFrames(1).
        mSystem->update();
    }
    // Finish leaves mSystem null, and so the system is not released twice. The recording, the
    // output and the clock are set through free functions and outlast the system, so they are put
    // back here for the tests that follow.
    void TearDown() override
    {
        if (mSystem != nullptr)
        {
            mSystem->release();
        }
        platform::fmod::RecordOutput(false);
        platform::fmod::SetOutput(nullptr);
        platform::os::SetTestClock(nullptr);
    }
    // The clock moves before the update, which works out the frames due from it. A failed
    // ASSERT_EQ leaves this method but not the test that called it, and mUpdate is then not
    // raised.
    void Step()
    {
        platform::os::AdvanceManualTime(kTicksPerUpdate);
        ASSERT_EQ(mSystem->update(), FMOD_OK);
        ++mUpdate;
    }
    // The system is released before the recording is read, and the frames are copied before
    // TearDown switches the recording off. The count n is in stereo frames, hence n * 2 samples.
    // No Step may follow, as mSystem is null from here on.
    std::vector<int16_t> Finish()
    {
        mSystem->release();
        mSystem = nullptr;
        uint32_t n = 0;
        const int16_t* f = platform::fmod::RecordedFrames(&n);
        return std::vector<int16_t>(f, f + n * 2);
    }
    // FMOD_OPENMEMORY_POINT makes the sound use the image's bytes where they lie, without a copy,
    // so the caller must keep the vector alive and unchanged for as long as the sound is played.
    FMOD::Sound* SubSound(std::vector<uint8_t>& image, FMOD_MODE mode)
    {
        FMOD_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        info.length = static_cast<uint32_t>(image.size());
        FMOD::Sound* parent = nullptr;
        EXPECT_EQ(mSystem->createSound(reinterpret_cast<const char*>(image.data()),
                                       mode | FMOD_OPENMEMORY_POINT | FMOD_CREATESAMPLE, &info, &parent),
                  FMOD_OK);
        FMOD::Sound* sub = nullptr;
        EXPECT_EQ(parent->getSubSound(0, &sub), FMOD_OK);
        return sub;
    }

    FMOD::System* mSystem = nullptr;
    // The number of Steps done; the next Step is update mUpdate + 1.
    int mUpdate = 0;
};

// Reference model of one voice: source samples (double), parameters per update, mixed frame by frame.
struct RefVoice
{
    // Not interleaved: channels[c][f] is frame f of channel c. The channels must be equally long,
    // as MixReference takes the length from the first.
    std::vector<std::vector<double>> channels;
    double rate = 0.0;
    bool loop = false;
    int startUpdate = 0;  // the update that first commits it
    // In source frames with a fraction; it is carried from one MixReference call to the next, so a
    // voice must be given its updates in order and without leaving one out.
    double position = 0.0;
    bool ended = false;
    double Sample(uint32_t c, uint64_t f) const { return f < channels[c].size() ? channels[c][f] : 0.0; }
};

// The gains go from a source channel to the left and right output and start at zero, so a caller
// fills in just the paths it wants. The step is in source frames per output frame: 22050 Hz on a
// 32000 Hz mix gives 0.689.
struct RefParams
{
    double gainL[6] = {};
    double gainR[6] = {};
    double step = 0.0;
};

// Adds the voice to output frames from up to to, leaving what other voices put there, so out must
// start as zeros and hold at least to * 2 values. Parameters are constant over the range, as they
// are over one update of the mixer. A voice that has ended adds nothing.
void MixReference(RefVoice& v, const RefParams& p, uint64_t from, uint64_t to, std::vector<double>& out)
{
    const uint64_t total = v.channels[0].size();
    for (uint64_t f = from; f < to && !v.ended; ++f)
    {
        const uint64_t i = static_cast<uint64_t>(std::floor(v.position));
        const double t = v.position - std::floor(v.position);
        for (uint32_t c = 0; c < v.channels.size(); ++c)
        {
            const double s0 = v.Sample(c, i);
            // After the last frame the neighbour counts as silence, for a looping voice as well:
            // at position 2999.5 of 3000 the result is half the last sample, not a blend with
            // frame 0. The mixer is held to the same rule.
            const double s1 = i + 1 < total ? v.Sample(c, i + 1) : 0.0;
            const double s = s0 + (s1 - s0) * t;
            out[f * 2] += s * p.gainL[c];
            out[f * 2 + 1] += s * p.gainR[c];
        }
        v.position += p.step;
        if (v.position >= static_cast<double>(total))
        {
            if (v.loop)
            {
                // Takes off whole lengths and keeps the fraction, so a loop does not shift the
                // phase: 3000.25 in a sound of 3000 frames goes on at 0.25. The floor also covers
                // a step that passes more than one length.
                v.position -= static_cast<double>(total) * std::floor(v.position / total);
            }
            else
            {
                v.ended = true;
            }
        }
    }
}

// The largest difference, in 16-bit steps, between the mix and the reference rounded and clamped as the
// output is; where it is and the reference's energy.
int WorstStep(const std::vector<int16_t>& mixed, const std::vector<double>& ref, size_t* worstAt, double* energy)
{
    // The caller starts worstAt and energy at zero: the first is written when a difference is
    // found, the second is added to. On a tie the earliest place is kept. The reference may be
    // longer than the mix but not shorter.
    int worst = 0;
    for (size_t i = 0; i < mixed.size(); ++i)
    {
        // Rounds halves upwards, then clamps: 0.5 becomes 1 and -0.5 becomes 0. Clamping last
        // matters where loud voices add up past 16 bits.
        double r = std::floor(ref[i] + 0.5);
        r = r > 32767 ? 32767 : (r < -32768 ? -32768 : r);
        const int diff = std::abs(mixed[i] - static_cast<int>(r));
        if (diff > worst)
        {
            worst = diff;
            *worstAt = i;
        }
        *energy += r * r;
    }
    return worst;
}

// Panning lowers the far side and leaves the near side at full gain; it does not keep the total
// power constant. A pan of 0.75 gives left 0.25 and right 1, and a centred voice has 1 on both
// sides.
void Balance(double pan, double* l, double* r)
{
    *l = pan > 0.0 ? 1.0 - pan : 1.0;
    *r = pan < 0.0 ? 1.0 + pan : 1.0;
}

TEST_F(FmodMixer, ScriptedSceneMatchesAnIndependentMixWithinTwoSteps)
{
    // PCM mono at 22050 Hz, left of centre, half volume, looping.
    std::vector<int16_t> a = Tone(22050 / 4, 1, 330.0, 22050.0, 9000.0, 0);
    // The 5512 frames last a quarter of a second, so the 60 updates pass the loop's end several
    // times, at positions with a fraction.
    std::vector<uint8_t> imageA = MakeImage(FMOD_SOUND_FORMAT_PCM16, 1, 22050, a);
    // ADPCM mono at 32000 Hz, right, played faster through setFrequency.
    std::vector<int16_t> b = Tone(9000, 1, 523.0, 32000.0, 8000.0, 2);
    std::vector<uint8_t> imageB = MakeImage(FMOD_SOUND_FORMAT_GCADPCM, 1, 32000, b);
    // PCM stereo at 16000 Hz.
    std::vector<int16_t> c = Tone(8000, 2, 200.0, 16000.0, 6000.0, 3);
    std::vector<uint8_t> imageC = MakeImage(FMOD_SOUND_FORMAT_PCM16, 2, 16000, c);
    // ADPCM mono at 24000 Hz, 3D, moving past the listener.
    std::vector<int16_t> d = Tone(24000, 1, 700.0, 24000.0, 10000.0, 4);
    std::vector<uint8_t> imageD = MakeImage(FMOD_SOUND_FORMAT_GCADPCM, 1, 24000, d);

    FMOD::Sound* sa = SubSound(imageA, FMOD_2D | FMOD_LOOP_NORMAL);
    FMOD::Sound* sb = SubSound(imageB, FMOD_2D | FMOD_LOOP_OFF);
    FMOD::Sound* sc = SubSound(imageC, FMOD_2D | FMOD_LOOP_OFF);
    FMOD::Sound* sd = SubSound(imageD, FMOD_3D | FMOD_3D_CUSTOMROLLOFF | FMOD_LOOP_OFF);
    // Looking along -z with y up puts +x on the right in the right-handed system the fixture asks
    // for. A mirrored result would swap the sides of the moving voice.
    FMOD_VECTOR lpos = {0, 0, 0}, lvel = {0, 0, 0}, fwd = {0, 0, -1}, up = {0, 1, 0};
    ASSERT_EQ(mSystem->set3DListenerAttributes(0, &lpos, &lvel, &fwd, &up), FMOD_OK);

    FMOD::Channel* ca = nullptr;
    FMOD::Channel* cb = nullptr;
    FMOD::Channel* cc = nullptr;
    FMOD::Channel* cd = nullptr;
    ASSERT_EQ(mSystem->playSound(FMOD_CHANNEL_FREE, sa, false, &ca), FMOD_OK);
    ca->setVolume(0.5f);
    ca->setPan(-0.5f);
    ASSERT_EQ(mSystem->playSound(FMOD_CHANNEL_FREE, sb, false, &cb), FMOD_OK);
    cb->setPan(0.75f);
    cb->setFrequency(41000.0f);
    FMOD_VECTOR rolloff[4] = {{0, 1, 0}, {5, 1, 0}, {30, 0.25f, 0}, {60, 0, 0}};
    const int kUpdates = 60;
    std::vector<double> ref((DueFrames(kUpdates) + 1) * 2, 0.0);
    RefVoice va{{{}}, 22050, true, 1};
    for (int16_t s : a) va.channels[0].push_back(s);
    RefVoice vb{{{}}, 32000, false, 1};
    // The reference plays the decoded image and not the tone it was made from: the coding loses
    // detail, and that loss would count as an error of the mixer. PCM voices can use their source
    // samples directly.
    vb.channels[0] = ReferenceAdpcm(imageB.data() + 96, 1, 0, 9000, platform::fmod::kDefaultAdpcmCoefs);
    RefVoice vc{{{}, {}}, 16000, false, 11};
    for (size_t i = 0; i < c.size(); ++i) vc.channels[i & 1].push_back(c[i]);
    RefVoice vd{{{}}, 24000, false, 21};
    vd.channels[0] = ReferenceAdpcm(imageD.data() + 96, 1, 0, 24000, platform::fmod::kDefaultAdpcmCoefs);
    double lastX = 0.0;
    for (int k = 1; k <= kUpdates; ++k)
    {
        // Script: the stereo voice starts before update 11, the 3D one before update 21 and moves along x
        // at z = -4 from x = -30 at 90 units per second; the ADPCM voice's volume drops at update 30.
        if (k == 11)
        {
            ASSERT_EQ(mSystem->playSound(FMOD_CHANNEL_FREE, sc, false, &cc), FMOD_OK);
            cc->setVolume(0.8f);
        }
        // The step of 1.5 units per update is 90 units per second. The source passes the listener
        // at k = 41, where x is 0, and ends at 28.5, so approach, passing and departure are
        // covered.
        double x = -30.0 + (k - 21) * 1.5;
        if (k == 21)
        {
            ASSERT_EQ(mSystem->playSound(FMOD_CHANNEL_FREE, sd, false, &cd), FMOD_OK);
            ASSERT_EQ(cd->set3DCustomRolloff(rolloff, 4), FMOD_OK);
            ASSERT_EQ(cd->set3DDopplerLevel(1.0f), FMOD_OK);
        }
        if (k >= 21)
        {
            FMOD_VECTOR p = {static_cast<float>(x), 0.0f, -4.0f};
            ASSERT_EQ(cd->set3DAttributes(&p, nullptr), FMOD_OK);
        }
        if (k == 30)
        {
            cb->setVolume(0.25f);
        }
        // The changes above are made before the update, so they hold for the whole of the frames
        // it mixes, and the reference below uses them from the frame at from.
        Step();
        // The reference for the frames this update hands the mixer.
        const uint64_t from = DueFrames(k - 1), to = DueFrames(k);
        RefParams pa, pb, pc, pd;
        // Pan and volume multiply: at -0.5 the sides are 1 and 0.5, and half volume makes them 0.5
        // and 0.25.
        Balance(-0.5, &pa.gainL[0], &pa.gainR[0]);
        pa.gainL[0] *= 0.5;
        pa.gainR[0] *= 0.5;
        pa.step = 22050.0 / kOutputRate;
        Balance(0.75, &pb.gainL[0], &pb.gainR[0]);
        const double vbVol = k >= 30 ? 0.25 : 1.0;
        pb.gainL[0] *= vbVol;
        pb.gainR[0] *= vbVol;
        pb.step = 41000.0 / kOutputRate;
        // Left feeds left and right feeds right; the crossed gains stay at their initial zero.
        pc.gainL[0] = 0.8;
        pc.gainR[1] = 0.8;
        pc.step = 16000.0 / kOutputRate;
        MixReference(va, pa, from, to, ref);
        MixReference(vb, pb, from, to, ref);
        if (k >= 11)
        {
            MixReference(vc, pc, from, to, ref);
        }
        if (k >= 21)
        {
            const double px = static_cast<float>(x), pz = -4.0;
            const double dist = std::sqrt(px * px + pz * pz);
            double g;
            // Straight lines between the points of rolloff, and silence past the last. Distance
            // 17.5 lies halfway from 5 to 30 and gives 1 - 0.75 * 12.5 / 25 = 0.625. A change to
            // that table has to be made here too.
            if (dist <= 5.0) g = 1.0;
            else if (dist <= 30.0) g = 1.0 + (0.25 - 1.0) * (dist - 5.0) / 25.0;
            else if (dist <= 60.0) g = 0.25 + (0.0 - 0.25) * (dist - 30.0) / 30.0;
            else g = 0.0;
            const double ux = px / dist, uz = pz / dist;
            // The source's speed along the line from the listener, from its last two positions.
            const double vx = k > 21 ? (px - lastX) * 60.0 : 0.0;
            const double radial = vx * ux + 0.0 * uz;
            // A negative radial speed means the source comes nearer and the pitch rises. At k =
            // 22, x is -28.5 and the radial speed about -89, so the ratio is 340 / 251 = 1.355 and
            // the voice moves 1.016 source frames per output frame.
            double ratio = 340.0 / (340.0 + radial);
            ratio = ratio < 0.25 ? 0.25 : (ratio > 4.0 ? 4.0 : ratio);
            Balance(ux, &pd.gainL[0], &pd.gainR[0]);  // right = forward x up = +x
            pd.gainL[0] *= g;
            pd.gainR[0] *= g;
            pd.step = 24000.0 * ratio / kOutputRate;
            MixReference(vd, pd, from, to, ref);
            lastX = px;
        }
    }
    const std::vector<int16_t> mixed = Finish();
    // The count must be exact: a frame lost or mixed twice would shift what follows, and the
    // comparison reads both sides by the same index.
    ASSERT_EQ(mixed.size(), DueFrames(kUpdates) * 2);
    size_t worstAt = 0;
    double energy = 0.0;
    const int worst = WorstStep(mixed, ref, &worstAt, &energy);
    // The mixer sums in single precision; two steps of 16 bits cover its rounding against the reference.
    EXPECT_LE(worst, 2) << "at frame " << worstAt / 2 << (worstAt % 2 ? " right" : " left");
    // Guards against a pass where mix and reference agree because both are silent; a mean square
    // of 1e6 is a level of 1000 steps.
    EXPECT_GT(energy / mixed.size(), 1e6);  // the scene is not silent
}

// The voices of one ADPCM sound share its decoded samples, and a silenced voice moves on unheard: a voice
// that starts after another has read far ahead reads the sound from its start; a voice at volume 0 for
// longer than its sound comes back where it would have been (a loop passed while silent).
TEST_F(FmodMixer, VoicesSharingAnAdpcmSoundAndASilencedVoiceMatchTheReference)
{
    // None of the ADPCM lengths here (3000, 2500 and 2000 frames) is a multiple of 14, so these
    // loops wrap inside a block and not at its edge.
    std::vector<int16_t> m = Tone(3000, 1, 610.0, 16000.0, 9000.0, 5);
    std::vector<uint8_t> imageM = MakeImage(FMOD_SOUND_FORMAT_GCADPCM, 1, 16000, m);
    std::vector<int16_t> st = Tone(2500, 2, 250.0, 20000.0, 7000.0, 6);
    std::vector<uint8_t> imageS = MakeImage(FMOD_SOUND_FORMAT_GCADPCM, 2, 20000, st);
    // At the mix's rate a voice moves one frame per output frame (the mixer's whole-frame path): looping
    // through many wraps, and once through, ending inside an update.
    std::vector<int16_t> u = Tone(2000, 1, 700.0, 32000.0, 8000.0, 7);
    std::vector<uint8_t> imageU = MakeImage(FMOD_SOUND_FORMAT_GCADPCM, 1, 32000, u);
    FMOD::Sound* sm = SubSound(imageM, FMOD_2D | FMOD_LOOP_NORMAL);
    FMOD::Sound* ss = SubSound(imageS, FMOD_2D | FMOD_LOOP_NORMAL);
    FMOD::Sound* sul = SubSound(imageU, FMOD_2D | FMOD_LOOP_NORMAL);
    // The 2000 frames last 3.75 updates; begun before update 3, the voice ends three quarters of
    // the way through update 6.
    FMOD::Sound* suo = SubSound(imageU, FMOD_2D | FMOD_LOOP_OFF);
    struct Voice
    {
        FMOD::Sound* sound;
        int start;      // the update before which it is played
        int silentFrom;  // volume 0 from this update until silentTo
        // The first update at which the voice is heard again. With both bounds at 0 the range is
        // empty and the voice is not silenced.
        int silentTo;
        double rate;
        // A copy for each voice, so two voices of one sound keep positions of their own in the
        // reference although they share the sound in the mixer.
        RefVoice ref;
        FMOD::Channel* channel;
    };
    RefVoice mono{{ReferenceAdpcm(imageM.data() + 96, 1, 0, 3000, platform::fmod::kDefaultAdpcmCoefs)}, 16000,
                  true, 0};
    RefVoice stereo{{ReferenceAdpcm(imageS.data() + 96, 2, 0, 2500, platform::fmod::kDefaultAdpcmCoefs),
                     ReferenceAdpcm(imageS.data() + 96, 2, 1, 2500, platform::fmod::kDefaultAdpcmCoefs)},
                    20000, true, 0};
    RefVoice unitLoop{{ReferenceAdpcm(imageU.data() + 96, 1, 0, 2000, platform::fmod::kDefaultAdpcmCoefs)}, 32000,
                      true, 0};
    RefVoice unitOnce = unitLoop;
    unitOnce.loop = false;
    Voice voices[] = {
        {sul, 2, 0, 0, 32000, unitLoop, nullptr},
        {suo, 3, 0, 0, 32000, unitOnce, nullptr},
        {sm, 1, 8, 30, 16000, mono, nullptr},       // silent for 22 updates: 5,867 frames of a 3,000-frame loop
        {sm, 25, 0, 0, 16000, mono, nullptr},       // starts long after the first has decoded the whole sound
        {ss, 1, 0, 0, 20000, stereo, nullptr},
        {ss, 12, 15, 40, 20000, stereo, nullptr},  // stereo: starts late and is silenced
    };
    const int kUpdates = 50;
    std::vector<double> ref((DueFrames(kUpdates) + 1) * 2, 0.0);
    for (int k = 1; k <= kUpdates; ++k)
    {
        for (Voice& v : voices)
        {
            if (k == v.start)
            {
                ASSERT_EQ(mSystem->playSound(FMOD_CHANNEL_FREE, v.sound, false, &v.channel), FMOD_OK);
                v.channel->setVolume(0.3f);
            }
            if (k >= v.start)
            {
                // The result is not checked: the voice that plays once ends in update 6, and from
                // then on its handle is refused.
                v.channel->setVolume(k >= v.silentFrom && k < v.silentTo ? 0.0f : 0.3f);
            }
        }
        Step();
        for (Voice& v : voices)
        {
            if (k < v.start)
            {
                continue;
            }
            RefParams p;
            // A silenced voice still goes through MixReference, with zero gain, because its
            // position must move on. Skipping the call would bring it back where it fell silent.
            const double gain = k >= v.silentFrom && k < v.silentTo ? 0.0 : 0.3;
            if (v.ref.channels.size() == 1)
            {
                p.gainL[0] = p.gainR[0] = gain;
            }
            else
            {
                p.gainL[0] = p.gainR[1] = gain;
            }
            p.step = v.rate / kOutputRate;
            MixReference(v.ref, p, DueFrames(k - 1), DueFrames(k), ref);
        }
    }
    const std::vector<int16_t> mixed = Finish();
    ASSERT_EQ(mixed.size(), DueFrames(kUpdates) * 2);
    size_t worstAt = 0;
    double energy = 0.0;
    const int worst = WorstStep(mixed, ref, &worstAt, &energy);
    EXPECT_LE(worst, 2) << "at frame " << worstAt / 2 << (worstAt % 2 ? " right" : " left");
}

// A clock set back before the system's start (a test's clock started again) is no time passed: the mix then
// follows the clock from where it was set, with no burst of frames.
TEST_F(FmodMixer, AClockSetBackBeforeTheStartGoesOnFromThere)
{
    // The fixture's system started at time zero, and no clock can be set back before that here.
    // This one starts an hour in, so that the later jump to zero lies before its start.
    mSystem->release();
    platform::os::UseManualClock(OS_TIMER_CLOCK * 3600);
    ASSERT_EQ(FMOD_System_Create(&mSystem), FMOD_OK);
    ASSERT_EQ(mSystem->init(16, 0, nullptr), FMOD_OK);
    ASSERT_EQ(mSystem->update(), FMOD_OK);
    for (int k = 0; k < 30; ++k)
    {
        Step();
    }
    platform::os::UseManualClock(0);
    ASSERT_EQ(mSystem->update(), FMOD_OK);
    for (int k = 0; k < 30; ++k)
    {
        Step();
    }
    const std::vector<int16_t> mixed = Finish();
    // Two separate runs of 30 updates, each rounded down from its own start, hence the sum of two
    // counts and not DueFrames(60). The update made right after the clock is set back adds no
    // frames.
    EXPECT_EQ(mixed.size(), (DueFrames(30) + DueFrames(30)) * 2);
}

TEST_F(FmodMixer, ChannelsEndPauseAndStaleHandlesTouchNothing)
{
    std::vector<uint8_t> image = MakeImage(FMOD_SOUND_FORMAT_PCM16, 1, 32000, Tone(1000, 1, 440, 32000, 4000, 0));
    FMOD::Sound* s = SubSound(image, FMOD_2D | FMOD_LOOP_OFF);
    FMOD::Channel* first = nullptr;
    ASSERT_EQ(mSystem->playSound(FMOD_CHANNEL_FREE, s, true, &first), FMOD_OK);
    for (int i = 0; i < 5; ++i)
    {
        Step();
    }
    bool playing = false;
    first->isPlaying(&playing);
    EXPECT_TRUE(playing) << "paused channels keep their place";
    // Starts at a value other than the one expected, so that the check shows the call wrote it.
    unsigned int pos = 1;
    ASSERT_EQ(first->getPosition(&pos, FMOD_TIMEUNIT_PCMBYTES), FMOD_OK);
    EXPECT_EQ(pos, 0u);
    first->setPaused(false);
    for (int i = 0; i < 4; ++i)
    {
        Step();  // 1000 frames last 1.9 updates; the end is seen one update later
    }
    first->isPlaying(&playing);
    EXPECT_FALSE(playing);
    EXPECT_EQ(first->setVolume(0.5f), FMOD_ERR_INVALID_HANDLE);
    FMOD::Channel* second = nullptr;
    ASSERT_EQ(mSystem->playSound(FMOD_CHANNEL_FREE, s, false, &second), FMOD_OK);
    // Both plays may use the same channel underneath, so the handle has to tell them apart: the
    // old one is refused and the new play goes on.
    EXPECT_EQ(first->stop(), FMOD_ERR_INVALID_HANDLE);
    second->isPlaying(&playing);
    EXPECT_TRUE(playing) << "a stale handle stopped the channel's next play";
}

TEST_F(FmodMixer, ReverbLeavesATailOnlyWhileSwitchedOnAndSent)
{
    std::vector<int16_t> click(320, 0);
    for (int i = 0; i < 32; ++i)
    {
        click[i] = 20000;
    }
    std::vector<uint8_t> image = MakeImage(FMOD_SOUND_FORMAT_PCM16, 1, 32000, click);
    FMOD::Sound* s = SubSound(image, FMOD_2D | FMOD_LOOP_OFF);
    // The reverb is on before either click is played, so the two plays differ just in the send
    // that the second one gets.
    FMOD_REVERB_PROPERTIES hall = {};
    hall.Room = 0;
    hall.DecayTime = 1.5f;
    ASSERT_EQ(mSystem->setReverbProperties(&hall), FMOD_OK);
    FMOD::Channel* dry = nullptr;
    FMOD::Channel* wet = nullptr;
    ASSERT_EQ(mSystem->playSound(FMOD_CHANNEL_FREE, s, false, &dry), FMOD_OK);  // send stays off
    for (int i = 0; i < 20; ++i)
    {
        Step();
    }
    ASSERT_EQ(mSystem->playSound(FMOD_CHANNEL_FREE, s, false, &wet), FMOD_OK);
    FMOD_REVERB_CHANNELPROPERTIES send = {0, 0, 16, nullptr};
    ASSERT_EQ(wet->setReverbProperties(&send), FMOD_OK);
    for (int i = 0; i < 20; ++i)
    {
        Step();
    }
    const std::vector<int16_t> out = Finish();
    // Sums the left side over the frames from up to to; the clicks are mono and not panned, so one
    // side is enough.
    auto energy = [&](uint64_t from, uint64_t to) {
        double e = 0.0;
        for (uint64_t f = from; f < to; ++f)
        {
            e += double(out[f * 2]) * out[f * 2];
        }
        return e;
    };
    // The dry click ends after 320 frames: silence follows it exactly.
    EXPECT_GT(energy(0, 320), 0.0);
    EXPECT_EQ(energy(400, DueFrames(19)), 0.0);
    // The sent click rings on for the decay time.
    const uint64_t start = DueFrames(20);
    // The click's own 320 frames are long over in this window, so what is heard there comes from
    // the reverb. The 20 updates after the start give about 10,600 frames, enough to hold the
    // window.
    EXPECT_GT(energy(start + 2000, start + 6000), 1e5);
}

class FmodStream : public FmodMixer
{
protected:
    void SetUp() override
    {
        // The base comes first, because it makes the system whose buffer size is set next.
        FmodMixer::SetUp();
        mSystem->setStreamBufferSize(4096, 8);
    }
    platform::dvd::TestDisc mDisc;
};

TEST_F(FmodStream, StreamReadInPiecesPlaysItsDataAndALostFileStopsIt)
{
    // Four seconds of sound, while the test plays for at most 150 updates, or 2.5 seconds. If the
    // channel stops, the lost file is the cause and not the end of the data.
    std::vector<int16_t> pcm = Tone(32000 * 4, 2, 250.0, 32000.0, 7000.0, 5);
    std::vector<uint8_t> image = MakeImage(FMOD_SOUND_FORMAT_GCADPCM, 2, 32000, pcm);
    std::string file(64, '\0');  // the image lies at offset 64 of the file
    file.append(reinterpret_cast<const char*>(image.data()), image.size());
    mDisc.Write("MUSIC.STR", file);
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.fileoffset = 64;
    info.length = static_cast<uint32_t>(image.size());
    FMOD::Sound* stream = nullptr;
    ASSERT_EQ(mSystem->createSound("MUSIC.STR", FMOD_CREATESTREAM | FMOD_NONBLOCKING | FMOD_2D | FMOD_LOOP_OFF, &info,
                                   &stream),
              FMOD_OK);
    FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
    // The open goes on in the background while updates are made; the limit turns an open that does
    // not finish into a failure instead of an endless loop.
    for (int i = 0; i < 200 && state != FMOD_OPENSTATE_READY; ++i)
    {
        ASSERT_EQ(stream->getOpenState(&state, nullptr, nullptr), FMOD_OK);
        Step();
    }
    ASSERT_EQ(state, FMOD_OPENSTATE_READY);
    int subs = 0;
    ASSERT_EQ(stream->getNumSubSounds(&subs), FMOD_OK);
    ASSERT_EQ(subs, 1);
    FMOD::Sound* sub = nullptr;
    ASSERT_EQ(stream->getSubSound(0, &sub), FMOD_OK);
    FMOD::Channel* ch = nullptr;
    ASSERT_EQ(mSystem->playSound(FMOD_CHANNEL_FREE, sub, false, &ch), FMOD_OK);
    // The play is first mixed by the next update, so the stream's frame 0 falls on output frame
    // DueFrames(started - 1), after the updates spent on opening.
    const int started = mUpdate + 1;
    for (int i = 0; i < 30; ++i)
    {
        Step();
    }
    // Half a second in, the disc loses the file: the stream stops with a message at a later update.
    platform::dvd::LoseFile("MUSIC.STR");
    bool playing = true;
    // What was read before the loss may still be played, so the stop is allowed to take some
    // updates.
    for (int i = 0; i < 120 && playing; ++i)
    {
        Step();
        ch->isPlaying(&playing);
    }
    EXPECT_FALSE(playing);
    EXPECT_NE(stream->getOpenState(&state, nullptr, nullptr), FMOD_OK);
    EXPECT_EQ(state, FMOD_OPENSTATE_ERROR);
    platform::dvd::RestoreFile("MUSIC.STR");
    const std::vector<int16_t> out = Finish();
    // What played matches the data frame for frame (rate 32000 on a 32000 Hz mix: no interpolation).
    const std::vector<double> left = ReferenceAdpcm(image.data() + 96, 2, 0, 32000 * 4, platform::fmod::kDefaultAdpcmCoefs);
    const std::vector<double> right = ReferenceAdpcm(image.data() + 96, 2, 1, 32000 * 4, platform::fmod::kDefaultAdpcmCoefs);
    const uint64_t from = DueFrames(started - 1);
    // Covers the 30 updates before the file was lost, about 16,000 frames. What came after is not
    // compared, since the point where the stream stops is not fixed.
    const uint64_t frames = DueFrames(started + 29) - from;
    for (uint64_t f = 0; f < frames; ++f)
    {
        ASSERT_EQ(out[(from + f) * 2], left[f]) << f;
        ASSERT_EQ(out[(from + f) * 2 + 1], right[f]) << f;
    }
}

TEST_F(FmodStream, MissingFileFailsTheOpenInsteadOfWaiting)
{
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    FMOD::Sound* stream = nullptr;
    // A background open reports success even for a file that is not there; the error shows up
    // later, through getOpenState.
    ASSERT_EQ(mSystem->createSound("NOWHERE.STR", FMOD_CREATESTREAM | FMOD_NONBLOCKING | FMOD_2D, &info, &stream),
              FMOD_OK);
    Step();
    FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
    EXPECT_EQ(stream->getOpenState(&state, nullptr, nullptr), FMOD_ERR_FILE_NOTFOUND);
    EXPECT_EQ(state, FMOD_OPENSTATE_ERROR);
}

TEST(FmodOutput, WavFileHoldsTheMixAndTwoRunsWriteTheSameBytes)
{
    testutil::TempFolder folder("wav_");
    std::vector<int16_t> pcm = Tone(5000, 1, 440.0, 22050.0, 9000.0, 0);
    std::vector<uint8_t> image = MakeImage(FMOD_SOUND_FORMAT_GCADPCM, 1, 22050, pcm);
    std::string bytes[2];
    for (int run = 0; run < 2; ++run)
    {
        const std::string path = folder.Path() + "/mix" + std::to_string(run) + ".wav";
        platform::os::UseManualClock(0);
        platform::fmod::SetOutput(path.c_str());
        FMOD::System* system = nullptr;
        ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
        ASSERT_EQ(system->init(8, 0, nullptr), FMOD_OK);
        system->update();
        FMOD_CREATESOUNDEXINFO info = {};
        info.length = static_cast<uint32_t>(image.size());
        FMOD::Sound* parent = nullptr;
        FMOD::Sound* sub = nullptr;
        FMOD::Channel* ch = nullptr;
        ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(image.data()), FMOD_OPENMEMORY_POINT | FMOD_2D,
                                      &info, &parent),
                  FMOD_OK);
        ASSERT_EQ(parent->getSubSound(0, &sub), FMOD_OK);
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sub, false, &ch), FMOD_OK);
        for (int i = 0; i < 30; ++i)
        {
            platform::os::AdvanceManualTime(kTicksPerUpdate);
            system->update();
            // Set after the update, so it takes effect with the next one. The pan depends on i
            // alone, which both runs share, so their files can be compared byte for byte.
            ch->setPan(static_cast<float>(i % 7) / 7.0f - 0.5f);
        }
        system->release();
        platform::fmod::SetOutput(nullptr);
        platform::os::SetTestClock(nullptr);
        // Read after the release, when the file is complete and its header can give the size of
        // the whole run.
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        {
            bytes[run].append(buf, n);
        }
        std::fclose(f);
    }
    // A 44-byte header, then 4 bytes per frame (two sides of 16 bits). The sound lasts less than
    // 14 of the 30 updates, so the size also shows that silence is written once no voice plays.
    ASSERT_EQ(bytes[0].size(), 44 + DueFrames(30) * 4);
    EXPECT_EQ(bytes[0].compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(bytes[0].compare(8, 8, "WAVEfmt "), 0);
    uint32_t rate = 0, dataBytes = 0;
    // In this header the sample rate is at byte 24 and the size of the data at byte 40, both
    // little-endian.
    std::memcpy(&rate, bytes[0].data() + 24, 4);
    std::memcpy(&dataBytes, bytes[0].data() + 40, 4);
    EXPECT_EQ(rate, 32000u);
    EXPECT_EQ(dataBytes, DueFrames(30) * 4);
    EXPECT_TRUE(bytes[0] == bytes[1]);
    bool any = false;
    for (size_t i = 44; i < bytes[0].size() && !any; ++i)
    {
        any = bytes[0][i] != 0;
    }
    EXPECT_TRUE(any);
}
}  // namespace

namespace
{
// A looping tone whose pan changes at each 60 Hz update; between two of them, `between` more updates
// come (a load pumping the sound on every step), each asking for a few frames only.
std::vector<int16_t> MixWithUpdatesBetweenFrames(int between)
{
    platform::os::UseManualClock(0);
    platform::fmod::SetOutput("none");
    platform::fmod::RecordOutput(true);
    FMOD::System* system = nullptr;
    EXPECT_EQ(FMOD_System_Create(&system), FMOD_OK);
    EXPECT_EQ(system->init(8, 0, nullptr), FMOD_OK);
    system->update();
    std::vector<uint8_t> image = MakeImage(FMOD_SOUND_FORMAT_PCM16, 1, 32000, Tone(3000, 1, 440, 32000, 9000, 0));
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.length = static_cast<uint32_t>(image.size());
    FMOD::Sound* parent = nullptr;
    FMOD::Sound* sub = nullptr;
    FMOD::Channel* ch = nullptr;
    EXPECT_EQ(system->createSound(reinterpret_cast<const char*>(image.data()),
                                  FMOD_OPENMEMORY_POINT | FMOD_CREATESAMPLE | FMOD_2D | FMOD_LOOP_NORMAL, &info,
                                  &parent),
              FMOD_OK);
    EXPECT_EQ(parent->getSubSound(0, &sub), FMOD_OK);
    EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, sub, false, &ch), FMOD_OK);
    for (int frame = 0; frame < 12; ++frame)
    {
        // The division may leave a remainder, which the last advance below takes up, so a frame is
        // kTicksPerUpdate long whatever between is. Without that the runs would cover different
        // times and could not be compared.
        const OSTime step = kTicksPerUpdate / (between + 1);
        for (int k = 0; k < between; ++k)
        {
            platform::os::AdvanceManualTime(step);
            system->update();
        }
        platform::os::AdvanceManualTime(kTicksPerUpdate - step * between);
        system->update();
        // Changed after the frame's last update and not at the ones between, so the new pan starts
        // at the same output frame in every run.
        ch->setPan(static_cast<float>(frame % 5) / 5.0f - 0.4f);
    }
    system->release();
    uint32_t n = 0;
    const int16_t* f = platform::fmod::RecordedFrames(&n);
    std::vector<int16_t> out(f, f + n * 2);
    platform::fmod::RecordOutput(false);
    platform::fmod::SetOutput(nullptr);
    platform::os::SetTestClock(nullptr);
    return out;
}
}  // namespace

// Updates a few frames apart mix on the updating thread, frame-sized ones on the mixer's: the samples are
// the same and none is lost or doubled where the two kinds alternate.
TEST(FmodOutput, UpdatesBetweenFramesLeaveTheSamplesAsTheyAre)
{
    // The run without extra updates is the measure for the others. It must not be silent, or equal
    // samples would prove nothing.
    const std::vector<int16_t> frames = MixWithUpdatesBetweenFrames(0);
    ASSERT_EQ(frames.size(), DueFrames(12) * 2);
    bool any = false;
    for (int16_t v : frames)
    {
        any = any || v != 0;
    }
    EXPECT_TRUE(any);
    // An update then asks for about 266, 66 or 13 frames instead of 533.
    for (int between : {1, 7, 40})
    {
        EXPECT_TRUE(MixWithUpdatesBetweenFrames(between) == frames) << between << " updates between frames";
    }
}
