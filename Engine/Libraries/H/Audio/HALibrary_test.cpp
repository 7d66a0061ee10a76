// The audio library: pools, envelopes against a model written here, voices heard through the mixer,
// playback lists, bodies shared by name, the reverb count and the listeners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "Engine/Libraries/H/Audio/HADSPMgr.h"
#include "Engine/Libraries/H/Audio/HAMemorySlot.h"
#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Audio/HARefCounter.h"
#include "Engine/Libraries/H/Audio/HASnd.h"
#include "Engine/Libraries/H/Audio/IdlePlayback_testutil.h"
#include "Engine/Libraries/H/Audio/HAVoice.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/FMOD/FMODSampleImage.h"
#include "Platform/OS/OS.h"
#include "Libraries/Base/LoadInPlace/HashContext_testutil.h"

namespace
{
using HALibrary::ADSREnvelope;
using HALibrary::HAMgr;
using HALibrary::HAVoice;

// One sixtieth of a second in timer ticks, the same step that Frame passes to the manager in
// seconds.
constexpr OSTime kTicksPerFrame = OS_TIMER_CLOCK / 60;

TEST(HAPool, NextFitFromTheCursorAndGivingBackTwiceChangesNothing)
{
    HALibrary::HAPool<int> pool(12);
    int* taken[12];
    for (int i = 0; i < 12; ++i)
    {
        taken[i] = pool.GetFree();
        ASSERT_EQ(taken[i], pool.At(static_cast<uint32_t>(i)));
    }
    EXPECT_EQ(pool.GetFree(), nullptr) << "a full pool steals nothing";
    // Elements 3 and 10 free, the last one handed out was 4: the search starts at 5.
    pool.Release(taken[3]);
    pool.Release(taken[10]);
    pool.SetCursor(5);
    // From 5 the search meets the free element 10 first, then runs past the end and wraps round to
    // 3.
    EXPECT_EQ(pool.GetFree(), pool.At(10));
    EXPECT_EQ(pool.GetFree(), pool.At(3));
    EXPECT_TRUE(pool.Release(taken[7]));
    EXPECT_FALSE(pool.Release(taken[7]));
    // The pool was full again after the two takes, so one effective release leaves 11. The refused
    // second release does not lower it, and the peak keeps the 12.
    EXPECT_EQ(pool.GetUsed(), 11u);
    EXPECT_EQ(pool.GetPeak(), 12u);
}

// The envelope written from its description, in double precision.
struct EnvelopeModel
{
    // The states are numbered as the envelope's are, because the test compares them directly: 1
    // start, 2 attack, 3 hold, 4 decay, 5 sustain, 6 release, 7 done. The level runs from 0 to 1.
    double elapsed = 0, level = 0, releaseStart = 0, attackEnd = 0;
    int state = 1;
    double attack, hold, decay, sustain, fade, release;  // seconds
    void Update(double dt)
    {
        elapsed += dt;
        // A stage of zero length continues the loop, so several can pass in one update; a stage
        // that takes time returns and uses up the whole step.
        for (;;)
        {
            switch (state)
            {
                case 2:
                    // Rewritten on every attack update, so it ends up as the time at which the
                    // attack finished. The hold is measured from there.
                    attackEnd = elapsed;
                    if (attack == 0.0)
                    {
                        level = 1.0;
                        state = 3;
                        continue;
                    }
                    // A linear rise: an attack of 0.1 s at 60 updates a second adds about 0.167
                    // each time and takes about six updates.
                    level = std::min(1.0, level + dt / attack);
                    if (level >= 1.0) state = 3;
                    return;
                case 3:
                    if (hold == 0.0)
                    {
                        state = 4;
                        continue;
                    }
                    if (elapsed - attackEnd > hold) state = 4;
                    return;
                case 4:
                    if (decay == 0.0)
                    {
                        level = sustain;
                        state = 5;
                        continue;
                    }
                    // The slope covers the way from 1 to the sustain level in the decay time: with
                    // sustain 0.5 and 0.2 s each update takes off about 0.042. The clamp returns
                    // the sustain value itself, which makes the exact comparison on the next line
                    // work.
                    if (level > sustain) level = std::max(sustain, level - (1.0 - sustain) * dt / decay);
                    if (level == sustain) state = 5;
                    return;
                case 5:
                    // The fade would take the sustain level to zero in the fade time, but the
                    // state stays 5 even at zero. A fade of 0 means the level is kept.
                    if (fade != 0.0) level = std::max(0.0, level - sustain * dt / fade);
                    return;
                case 6:
                    // Without a release time the state is done at once and the level stays where
                    // it was.
                    if (release == 0.0)
                    {
                        state = 7;
                        return;
                    }
                    // The slope is scaled by the level at the stop, so the release lasts its full
                    // time however quiet the sound already was.
                    level = std::max(0.0, level - releaseStart * dt / release);
                    if (level <= 0.0) state = 7;
                    return;
                case 1:
                    state = 2;  // no delay: the attack starts in the same update
                    continue;
                default:
                    return;
            }
        }
    }
};

TEST(ADSREnvelope, FollowsTheModelThroughEveryStageAndItsRelease)
{
    struct Case
    {
        uint32_t attack, hold, decay;
        float sustain;
        uint32_t fade, release;
    };
    // The rows leave out different stages: all of them, attack and hold only, or all but attack
    // and release. The last row has a 2 s fade that is still running when the stop comes, so its
    // release starts from a partly faded level.
    const Case cases[] = {{100, 50, 200, 0.5f, 0, 300}, {0, 0, 0, 0.7f, 0, 0},     {0, 0, 400, 0.25f, 0, 100},
                          {33, 0, 0, 1.0f, 0, 50},      {250, 100, 100, 0.6f, 2000, 500}};
    for (const Case& k : cases)
    {
        ADSREnvelope e;
        e.muiAttack = k.attack;
        e.muiHold = k.hold;
        e.muiDecay = k.decay;
        e.mfSustainLevel = k.sustain;
        e.muiSustainFade = k.fade;
        e.muiRelease = k.release;
        e.Start();
        EnvelopeModel m;
        // The envelope takes whole milliseconds and the model seconds: 250 becomes 0.25.
        m.attack = k.attack / 1000.0;
        m.hold = k.hold / 1000.0;
        m.decay = k.decay / 1000.0;
        m.sustain = k.sustain;
        m.fade = k.fade / 1000.0;
        m.release = k.release / 1000.0;
        const float dt = 1.0f / 60.0f;
        // 120 updates are two seconds. The stop at 80 leaves 40 updates, more than the 30 that the
        // longest release of 500 ms needs, so each case also reaches the done state.
        for (int f = 0; f < 120; ++f)
        {
            if (f == 80)
            {
                e.Stop();
                m.state = 6;
                m.releaseStart = m.level;
            }
            e.Update(dt);
            m.Update(dt);
            // The level may drift by rounding, but the state must match exactly, so both have to
            // change stage in the same update.
            ASSERT_NEAR(e.mfLevel, m.level, 1e-4) << "attack " << k.attack << " frame " << f;
            ASSERT_EQ(static_cast<int>(e.muiState), m.state) << "attack " << k.attack << " frame " << f;
        }
    }
    // With no attack, hold or decay the level is the sustain level after the first update.
    ADSREnvelope flat;
    flat.mfSustainLevel = 0.4f;
    flat.Start();
    flat.Update(0.0f);
    flat.Update(0.001f);
    EXPECT_FLOAT_EQ(flat.mfLevel, 0.4f);
}

// A disc-less host for sounds: the manager with a bank slot, items built over bytes with a context that
// resolves name hashes, and the mix recorded on the manual clock.
class AudioLibrary : public ::testing::Test
{
protected:
    using Context = liptest::HashContext;

    void SetUp() override
    {
        // Clock, output and memory sizes are set before GetInstance, so that the manager starts
        // with them.
        platform::os::UseManualClock(0);
        platform::fmod::SetOutput("none");
        platform::fmod::RecordOutput(true);
        HALibrary::HAMgr_BC::SetAudioRamSize(256u << 10);
        HALibrary::HAMgr_BC::SetReservedAudioRamSize(0);
        mgr = HAMgr::GetInstance();
        ASSERT_NE(mgr->GetSystem(), nullptr);
        // The slots nest: 256 KB of audio memory holds the 128 KB root, and the root holds the 64
        // KB bank that the sample data goes into.
        root = mgr->PushMemorySlot(nullptr, 128u << 10);
        bank = mgr->PushMemorySlot(root, 64u << 10);
        ASSERT_NE(bank, nullptr);
        mgr->Update(0.0f);
        items.reserve(64);
    }
    void TearDown() override
    {
        // The items go first, while the manager and its slots still exist. The destructor is
        // called directly because the items were built inside byte buffers that the items vector
        // frees itself.
        for (lip::ItemHead* item : constructed)
        {
            item->~ItemHead();
        }
        // Slots come off in the reverse order of their pushing, the child before its parent.
        mgr->PopMemorySlot(bank);
        mgr->PopMemorySlot(root);
        HAMgr::DestroyInstance();
        HALibrary::HADSPMgr::DestroyInstance();
        // These settings are static and would otherwise carry over into the next test.
        HALibrary::HAMgr_BC::SetAudioRamSize(0);
        platform::fmod::RecordOutput(false);
        platform::fmod::SetOutput(nullptr);
        platform::os::SetTestClock(nullptr);
    }

    // Puts a sample image into the bank slot; returns its offset there.
    uint32_t AddToBank(const std::vector<int16_t>& pcm, uint32_t format, uint32_t rate)
    {
        const std::vector<uint8_t> image =
            platform::fmod::BuildSampleImage(pcm.data(), 1, static_cast<uint32_t>(pcm.size()), rate, format);
        // Rounds up to a multiple of 32: with 100 bytes used the image goes to (100 + 31) & ~31 =
        // 128. Nothing checks the slot's size here, so a test's images must fit into its 64 KB.
        const uint32_t at = (bank->muiUsed + 31) & ~31u;
        std::memcpy(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(bank->muiBase + at)), image.data(), image.size());
        bank->muiUsed = at + static_cast<uint32_t>((image.size() + 31) & ~size_t(31));
        // The unrounded size is kept for the caller, who passes it to Body as the data length.
        lastImageBytes = static_cast<uint32_t>(image.size());
        return at;
    }

    // Builds an item in place over its stored bytes, as loading does. It is entered under its hash
    // only after its constructor has run, so whatever it names by hash must be built before it:
    // the body and the counter before the sound.
    template <class T>
    T* Build(std::vector<uint8_t> bytes, uint32_t uid, uint32_t hash)
    {
        items.push_back(std::move(bytes));
        std::memcpy(items.back().data() + 12, &uid, 4);
        // A copy, so that each item gets its own base address while the table of hashes stays
        // common to all.
        Context ctx = context;
        ctx.SetBaseAddress(items.back().data());
        ctx.SetSoundBankBase(bank->muiBase);
        T* item = new (items.back().data()) T(ctx);
        context.mHashes[hash] = item;
        constructed.push_back(item);
        return item;
    }

    // The tests use sharing 0 for a body that stands alone, 1 for one that provides its data to
    // others of the same name, and 2 for a stub that borrows it.
    HALibrary::HASndBody* Body(const char* name, uint32_t offset, uint32_t length, uint32_t rate, uint32_t sharing,
                               uint32_t hash)
    {
        std::vector<uint8_t> b(128, 0);
        uint32_t loop = 0, channels = 1, stream = 0;
        std::memcpy(b.data() + 48, &loop, 4);
        std::memcpy(b.data() + 56, &rate, 4);
        // Copies at most 31 characters into the 32 bytes before the next field, so the zeroed
        // buffer always leaves a terminator.
        std::strncpy(reinterpret_cast<char*>(b.data() + 60), name, 31);
        std::memcpy(b.data() + 92, &offset, 4);
        std::memcpy(b.data() + 96, &length, 4);
        std::memcpy(b.data() + 100, &channels, 4);
        std::memcpy(b.data() + 104, &stream, 4);
        std::memcpy(b.data() + 108, &sharing, 4);
        return Build<HALibrary::HASndBody>(b, 0x5A000000u | hash, hash);
    }

    // Names its body by hash, so Body has to run first. The counter's hash is always written, but
    // it leads to an item only in tests that called Counter before.
    HALibrary::HASnd* Sound(uint32_t bodyHash, float volumeDb, int32_t pan, uint32_t hash)
    {
        std::vector<uint8_t> b(148, 0);
        std::memcpy(b.data() + 52, &volumeDb, 4);
        std::memcpy(b.data() + 56, &volumeDb, 4);
        std::memcpy(b.data() + 68, &pan, 4);
        std::memcpy(b.data() + 72, &pan, 4);
        const float one = 1.0f;
        std::memcpy(b.data() + 108, &one, 4);
        std::memcpy(b.data() + 112, &one, 4);
        std::memcpy(b.data() + 132, &hash, 4);
        std::memcpy(b.data() + 136, &bodyHash, 4);
        const uint32_t counter = 0x1300CAFEu;
        std::memcpy(b.data() + 140, &counter, 4);
        const uint32_t none = 0;
        std::memcpy(b.data() + 144, &none, 4);
        return Build<HALibrary::HASnd>(b, 0x59000000u | hash, hash);
    }

    // Uses the hash that Sound stores in its items; build it before the sound whose plays it is to
    // count.
    HALibrary::HARefCounter* Counter()
    {
        return Build<HALibrary::HARefCounter>(std::vector<uint8_t>(56, 0), 0x13000000u, 0x1300CAFEu);
    }

    // Moves the clock first, so that the manager's update already sees the new time.
    void Frame()
    {
        platform::os::AdvanceManualTime(kTicksPerFrame);
        mgr->Update(1.0f / 60.0f);
    }

    HAMgr* mgr = nullptr;
    HALibrary::HAMemorySlot* root = nullptr;
    HALibrary::HAMemorySlot* bank = nullptr;
    Context context;
    // Owns the memory in which the items are built, so a buffer must stay until its item has been
    // destroyed.
    std::vector<std::vector<uint8_t>> items;
    std::vector<lip::ItemHead*> constructed;
    uint32_t lastImageBytes = 0;
};

TEST_F(AudioLibrary, BankSampleHeardAtItsVolumeAndPanWhileItsPlaybackIsListed)
{
    std::vector<int16_t> pcm(3200);
    for (size_t i = 0; i < pcm.size(); ++i)
    {
        // The peak of 10000 is well inside 16 bits, so clipping cannot blur the comparison with
        // the recorded mix.
        pcm[i] = static_cast<int16_t>(10000.0 * std::sin(i * 0.05));
    }
    HALibrary::HARefCounter* counter = Counter();
    struct Case
    {
        int32_t pan;
        double left, right;
    };
    // Pan angles: 0 centre, 90 right, 270 left, 180 (sin pi) centre again.
    const Case cases[] = {{0, 1.0, 1.0}, {90, 0.0, 1.0}, {270, 1.0, 0.0}, {180, 1.0, 1.0}};
    uint32_t hash = 0x100;
    for (const Case& k : cases)
    {
        const uint32_t offset = AddToBank(pcm, FMOD_SOUND_FORMAT_PCM16, 32000);
        Body("tone", offset, lastImageBytes, 32000, 0, hash);
        // The volume is in decibels: 10^(-6.0206 / 20) is 0.5, the factor used for the expected
        // samples below.
        HALibrary::HASnd* sound = Sound(hash, -6.0206f, k.pan, hash + 1);  // -6.02 dB: half
        hash += 2;
        ASSERT_TRUE(sound->IsValid());
        void* h = sound->PreparePlay(nullptr, 0, nullptr, nullptr, false);
        ASSERT_NE(h, nullptr);
        // The play is counted from PreparePlay on, before it is started, and until Release.
        EXPECT_EQ(counter->GetCount(), 1u);
        EXPECT_TRUE(sound->IsReadyToPlay(h)) << "a bank sample is ready at once";
        ASSERT_TRUE(sound->Play(0, h));
        // The recording runs on over all four cases, so the frame count at the start of this play
        // is where its samples begin.
        const uint64_t start = platform::fmod::MixedFrames();
        // At 32000 Hz a frame mixes about 533 samples, so 3200 samples take six frames; eight
        // leave a margin.
        for (int f = 0; f < 8; ++f)
        {
            sound->Update(1.0f / 60.0f, h);
            Frame();
        }
        EXPECT_FALSE(sound->IsPlaying(h)) << "3200 frames end within 8 frames of 533";
        sound->Release(h);
        EXPECT_EQ(counter->GetCount(), 0u);
        Frame();
        uint32_t n = 0;
        const int16_t* out = platform::fmod::RecordedFrames(&n);
        for (uint32_t i = 0; i < 3200; ++i)
        {
            const double want = 0.5 * pcm[i];
            // The recording is interleaved, left at even and right at odd indices. The tolerance
            // allows one unit of rounding.
            ASSERT_NEAR(out[(start + i) * 2], want * k.left, 1.01) << "pan " << k.pan << " frame " << i;
            ASSERT_NEAR(out[(start + i) * 2 + 1], want * k.right, 1.01) << "pan " << k.pan << " frame " << i;
        }
    }
}

TEST_F(AudioLibrary, VoicesRunOutAsAPoolAndComeBack)
{
    const uint32_t offset = AddToBank(std::vector<int16_t>(1400, 100), FMOD_SOUND_FORMAT_GCADPCM, 16000);
    Body("short", offset, lastImageBytes, 16000, 0, 0x200);
    HALibrary::HASnd* sound = Sound(0x200, 0.0f, 0, 0x201);
    std::vector<void*> handles;
    // One play more than there are voices, so the last one has to fail.
    for (int i = 0; i < 41; ++i)
    {
        handles.push_back(sound->PreparePlay(nullptr, 0, nullptr, nullptr, false));
    }
    for (int i = 0; i < 40; ++i)
    {
        ASSERT_NE(handles[i], nullptr) << i;
    }
    EXPECT_EQ(handles[40], nullptr) << "the 41st play finds no voice; its handle went back";
    // Still 40 and not 41, because the failed play gave back the handle it had already taken.
    EXPECT_EQ(mgr->GetHandlePool().GetUsed(), 40u);
    sound->Release(handles[7]);
    void* again = sound->PreparePlay(nullptr, 0, nullptr, nullptr, false);
    ASSERT_NE(again, nullptr);
    // Voice 7 is the only free one, so the search must come round to it wherever the cursor
    // stands.
    EXPECT_EQ(static_cast<HALibrary::HARefCountNode*>(again)->mpObject, mgr->GetVoicePool().At(7));
    for (int i = 0; i < 40; ++i)
    {
        // Handle 7 was already released above; the play that took its voice is released in its
        // place.
        sound->Release(i == 7 ? again : handles[i]);
    }
    EXPECT_EQ(mgr->GetVoicePool().GetUsed(), 0u);
    EXPECT_EQ(mgr->GetHandlePool().GetUsed(), 0u);
    // With every playback handle taken a play finds none and takes no voice either.
    std::vector<HALibrary::HARefCountNode*> nodes;
    // Takes handles directly from the manager until none is left, to show the other way a play can
    // fail: voices are free but handles are not.
    while (HALibrary::HARefCountNode* node = mgr->AcquireRefCountNode())
    {
        nodes.push_back(node);
    }
    EXPECT_EQ(nodes.size(), 400u);
    EXPECT_EQ(sound->PreparePlay(nullptr, 0, nullptr, nullptr, false), nullptr);
    EXPECT_EQ(mgr->GetVoicePool().GetUsed(), 0u);
    mgr->ReleaseRefCountNode(nodes[0]);
    mgr->ReleaseRefCountNode(nodes[0]);
    EXPECT_EQ(mgr->GetHandlePool().GetUsed(), 399u) << "a handle given back twice counts once";
    // Starts at 1, since node 0 has already gone back.
    for (size_t i = 1; i < nodes.size(); ++i)
    {
        mgr->ReleaseRefCountNode(nodes[i]);
    }
    EXPECT_EQ(mgr->GetHandlePool().GetUsed(), 0u);
}

TEST_F(AudioLibrary, EnvelopeTimesAtTheEndsOfTheirRangeAreDrawnWithinTheirSpread)
{
    // Stored times are words of the load unit: damage can put them anywhere in the int range.
    const uint32_t offset = AddToBank(std::vector<int16_t>(1400, 100), FMOD_SOUND_FORMAT_GCADPCM, 16000);
    Body("env", offset, lastImageBytes, 16000, 0, 0x300);
    HALibrary::HASnd* sound = Sound(0x300, 0.0f, 0, 0x301);
    struct Case
    {
        int32_t minimum, maximum;
    };
    // The rows include a maximum below the minimum, negative times, equal ends and spreads too
    // wide for a signed 32-bit number. The last row is an ordinary range.
    const Case cases[] = {{0x7FFFFFD7, 0},
                          {0x7FFFFFD7, -0x40000000},
                          {INT32_MIN, INT32_MAX},
                          {INT32_MAX, INT32_MIN},
                          {INT32_MAX, INT32_MAX},
                          {100, 200}};
    for (const Case& k : cases)
    {
        // The times are drawn at random, so each range is tried several times.
        for (int draw = 0; draw < 8; ++draw)
        {
            sound->miDelayMin = sound->miReleaseMin = k.minimum;
            sound->miDelayMax = sound->miReleaseMax = k.maximum;
            void* h = sound->PreparePlay(nullptr, 0, nullptr, nullptr, false);
            ASSERT_NE(h, nullptr);
            const auto* voice = static_cast<HAVoice*>(static_cast<HALibrary::HARefCountNode*>(h)->mpObject);
            // Widened to 64 bits before subtracting: from INT32_MIN to INT32_MAX the spread is
            // 4294967295, which would overflow an int.
            const int64_t spread = std::llabs(int64_t{k.minimum} - k.maximum);
            for (uint32_t got : {voice->mEnvelopeParameters.muiDelay, voice->mEnvelopeParameters.muiRelease})
            {
                // The time drawn is the minimum plus up to the spread, in 32 bits.
                const int64_t above = static_cast<int64_t>((got - static_cast<uint32_t>(k.minimum)) & 0xFFFFFFFFu);
                // Between 2^31 and 2^32 neighbouring floats lie 256 apart, which sets the size of
                // the margin.
                EXPECT_LE(above, spread + 256) << k.minimum << " .. " << k.maximum;  // float rounding of the spread
            }
            sound->Release(h);
        }
    }
}

TEST_F(AudioLibrary, StoppingRunsTheReleaseAndAPausedVoiceEndsAtOnce)
{
    // One second of sound, so the sample cannot run out by itself within the half second that the
    // loop below may take.
    const uint32_t offset = AddToBank(std::vector<int16_t>(32000, 2000), FMOD_SOUND_FORMAT_PCM16, 32000);
    Body("long", offset, lastImageBytes, 32000, 0, 0x300);
    HALibrary::HASnd* sound = Sound(0x300, 0.0f, 0, 0x301);
    // Equal ends leave nothing to draw: the release is exactly 100 ms.
    sound->miReleaseMin = sound->miReleaseMax = 100;
    void* a = sound->PreparePlay(nullptr, 0, nullptr, nullptr, false);
    void* b = sound->PreparePlay(nullptr, 0, nullptr, nullptr, false);
    HAVoice* va = static_cast<HAVoice*>(static_cast<HALibrary::HARefCountNode*>(a)->mpObject);
    HAVoice* vb = static_cast<HAVoice*>(static_cast<HALibrary::HARefCountNode*>(b)->mpObject);
    ASSERT_TRUE(sound->Play(0, a));
    ASSERT_TRUE(sound->Play(0, b));
    Frame();
    // Only b is paused before the stop, so the same call has to release a but end the envelope of
    // b at once.
    sound->Pause(b);
    sound->Stop(a);
    sound->Stop(b);
    EXPECT_EQ(va->miState, HAVoice::STATE_STOPPING);
    EXPECT_EQ(va->mEnvelope.muiState, static_cast<uint32_t>(ADSREnvelope::RELEASE));
    EXPECT_EQ(vb->mEnvelope.muiState, static_cast<uint32_t>(ADSREnvelope::DONE));
    int frames = 0;
    // The limit of 30 frames lets a release that never ends fail the test instead of hanging it.
    while (sound->IsPlaying(a) && frames < 30)
    {
        sound->Update(1.0f / 60.0f, a);
        sound->Update(1.0f / 60.0f, b);
        Frame();
        ++frames;
    }
    EXPECT_GE(frames, 6) << "a release of 100 ms lasts six frames";
    EXPECT_LE(frames, 9);
    EXPECT_FALSE(sound->IsPlaying(b));
    // A voice stopped before it started is finished at once.
    void* c = sound->PreparePlay(nullptr, 0, nullptr, nullptr, false);
    sound->Stop(c);
    EXPECT_EQ(static_cast<HAVoice*>(static_cast<HALibrary::HARefCountNode*>(c)->mpObject)->miState,
              HAVoice::STATE_FINISHED);
    // Stopped now (the program ends), a release of hours ends with the next update, also mid-release.
    sound->miReleaseMin = sound->miReleaseMax = 0x04000000;
    void* d = sound->PreparePlay(nullptr, 0, nullptr, nullptr, false);
    void* e = sound->PreparePlay(nullptr, 0, nullptr, nullptr, false);
    ASSERT_TRUE(sound->Play(0, d));
    ASSERT_TRUE(sound->Play(0, e));
    Frame();
    // Puts e into its release first, while d is still playing normally, so StopNow is tried from
    // both states.
    sound->Stop(e);
    sound->Update(1.0f / 60.0f, e);
    ASSERT_TRUE(sound->IsPlaying(e)) << "an ordinary stop keeps its release";
    sound->StopNow(d);
    sound->StopNow(e);
    sound->Update(1.0f / 60.0f, d);
    sound->Update(1.0f / 60.0f, e);
    Frame();
    EXPECT_FALSE(sound->IsPlaying(d));
    EXPECT_FALSE(sound->IsPlaying(e));
    for (void* h : {a, b, c, d, e})
    {
        sound->Release(h);
    }
}

TEST_F(AudioLibrary, StubsBorrowTheLastProviderAndLoseItWhenItGoes)
{
    const uint32_t offset = AddToBank(std::vector<int16_t>(280, 5), FMOD_SOUND_FORMAT_GCADPCM, 22050);
    // Stores the offset 0xFFFFFFFF and no length. With no provider loaded yet the body ends up
    // with data offset 0, meaning it has nothing to play.
    HALibrary::HASndBody* stub = Body("shared", 0xFFFFFFFFu, 0, 0, 2, 0x400);
    EXPECT_EQ(stub->muiDataOffset, 0u);
    HALibrary::HASndBody* provider = Body("shared", offset, lastImageBytes, 22050, 1, 0x401);
    EXPECT_EQ(stub->muiDataOffset, provider->muiDataOffset) << "a provider loaded later fills the stub";
    EXPECT_EQ(stub->muiFrequency, 22050u);
    EXPECT_EQ(stub->muiUid, 0x5A000400u) << "the stub keeps its own head";
    HALibrary::HASndBody* late = Body("shared", 0xFFFFFFFFu, 0, 0, 2, 0x402);
    EXPECT_EQ(late->muiDataOffset, provider->muiDataOffset);
    provider->~HASndBody();
    // The provider was destroyed by hand, so it must leave the list or TearDown would destroy it a
    // second time.
    constructed.erase(std::find(constructed.begin(), constructed.end(), provider));
    EXPECT_EQ(stub->muiDataOffset, 0u);
    EXPECT_EQ(late->muiDataOffset, 0u);
    // Data that lies past what the banks filled is refused before any play.
    HALibrary::HASndBody* outside = Body("broken", bank->muiUsed, 64, 22050, 0, 0x403);
    EXPECT_EQ(outside->muiDataOffset, 0u);
    EXPECT_EQ(outside->muiSharing, 2u);
}

// The registry of sound bodies lives in the engine's heaps: once the last body goes it holds no storage,
// so that a run that unloads every sound leaves nothing of it behind (a quit during start-up once did).
TEST_F(AudioLibrary, TheLastBodyToGoTakesTheRegistrysStorageWithIt)
{
    // Bodies without data are registered too, so no bank sample is needed here.
    HALibrary::HASndBody* bodies[2] = {Body("one", 0xFFFFFFFFu, 0, 0, 0, 0x410), Body("two", 0xFFFFFFFFu, 0, 0, 0, 0x411)};
    uint32_t count = 0;
    ASSERT_NE(HALibrary::SoundBodies(&count), nullptr);
    EXPECT_EQ(count, 2u);
    for (HALibrary::HASndBody* body : bodies)
    {
        body->~HASndBody();
        constructed.erase(std::find(constructed.begin(), constructed.end(), body));
    }
    // A null pointer, and not just a count of 0, shows that the storage itself has gone.
    EXPECT_EQ(HALibrary::SoundBodies(&count), nullptr);
    EXPECT_EQ(count, 0u);
}

// Runs without the manager: the list needs only nodes and owners that record which handles they
// were told to stop.
TEST(HARefCounter, NewestFirstAndStopsReachEveryOwner)
{
    struct Stopper : audiotest::IdlePlayback<>
    {
        std::vector<void*> stopped;
        void Stop(void* h) override { stopped.push_back(h); }
        void StopNow(void* h) override { stoppedNow.push_back(h); }
        std::vector<void*> stoppedNow;
    } owner, other;
    // Aligned storage of the item's size, because the counter is built over its bytes; hence also
    // the destructor call at the end.
    alignas(HALibrary::HARefCounter) uint8_t bytes[56] = {};
    const uint32_t stored = 7;  // a count in the file does not make the list longer
    std::memcpy(bytes + 48, &stored, 4);
    lip::RelocationContext ctx;
    ctx.SetBaseAddress(bytes);
    auto* counter = new (bytes) HALibrary::HARefCounter(ctx);
    EXPECT_EQ(counter->GetCount(), 0u);
    counter->StopLUSounds();
    // The list links the nodes themselves and hands their addresses to the owners as play handles,
    // so they must stay alive while listed.
    HALibrary::HARefCountNode a = {nullptr, &owner, nullptr, nullptr};
    HALibrary::HARefCountNode b = {nullptr, &other, nullptr, nullptr};
    HALibrary::HARefCountNode c = {nullptr, &owner, nullptr, nullptr};
    counter->AddRefCountNode(&a);
    counter->AddRefCountNode(&b);
    counter->AddRefCountNode(&c);
    counter->StopLUSounds();
    EXPECT_EQ(owner.stopped, (std::vector<void*>{&c, &a}));
    EXPECT_EQ(other.stopped, (std::vector<void*>{&b}));
    counter->StopLUSounds(true);
    EXPECT_EQ(owner.stoppedNow, (std::vector<void*>{&c, &a})) << "a reset or quit stops them now";
    // Still two from the first round: stopping now calls StopNow instead of Stop, not both.
    EXPECT_EQ(owner.stopped.size(), 2u);
    EXPECT_EQ(counter->FindAndRemoveRefCountNode(&owner), &c) << "the newer of two with one owner";
    // With c gone the list is b, then a. Removing a takes out the last node and leaves b in front.
    counter->RemoveRefCountNode(&a);
    EXPECT_EQ(counter->GetFirstNode(), &b);
    counter->RemoveRefCountNode(&b);
    EXPECT_EQ(counter->GetCount(), 0u);
    EXPECT_EQ(counter->GetFirstNode(), nullptr);
    counter->~HARefCounter();
}

TEST_F(AudioLibrary, ReverbIsOnWhileAnyVoiceOfTheLastEffectUsesIt)
{
    // Writes only the room level and the decay time, at the offsets 60 and 64 asserted in the
    // header; the other settings stay zero.
    auto reverb = [&](int32_t room, float decay, uint32_t hash) {
        std::vector<uint8_t> b(92, 0);
        std::memcpy(b.data() + 60, &room, 4);
        std::memcpy(b.data() + 64, &decay, 4);
        return Build<HALibrary::DSPFXReverb>(b, 0x6C000000u | hash, hash);
    };
    HALibrary::DSPFXReverb* r1 = reverb(-1000, 1.5f, 0x500);
    HALibrary::DSPFXReverb* r2 = reverb(-200, 3.0f, 0x501);
    const uint32_t offset = AddToBank(std::vector<int16_t>(1400, 100), FMOD_SOUND_FORMAT_PCM16, 16000);
    Body("wet", offset, lastImageBytes, 16000, 0, 0x502);
    HALibrary::HASnd* sound = Sound(0x502, 0.0f, 0, 0x503);
    FMOD_REVERB_PROPERTIES now = {};
    // Asks the sound system and not the effect, so it shows the reverb actually in force.
    auto room = [&] {
        mgr->GetSystem()->getReverbProperties(&now);
        return now.Room;
    };
    // The effect is applied by PreparePlay and taken off by Release; the sound need not be started
    // for it.
    void* a = sound->PreparePlay(nullptr, 0, r1, nullptr, false);
    void* b = sound->PreparePlay(nullptr, 0, r1, nullptr, false);
    EXPECT_EQ(r1->GetReferenceCount(), 2u);
    EXPECT_EQ(room(), -1000);
    EXPECT_FLOAT_EQ(r1->GetFXDuration(), 1.5f);
    sound->Release(a);
    EXPECT_EQ(room(), -1000) << "one voice still uses it";
    sound->Release(b);
    // -10000 is the room level of the off settings, which come back once the second of two uses
    // ends.
    EXPECT_EQ(room(), -10000);
    EXPECT_FALSE(r1->GetEnabled());
    // The last applied effect is in force; when any effect's count drops to 0 the reverb goes off.
    void* c = sound->PreparePlay(nullptr, 0, r1, nullptr, false);
    void* d = sound->PreparePlay(nullptr, 0, r2, nullptr, false);
    EXPECT_EQ(room(), -200);
    sound->Release(c);
    EXPECT_EQ(room(), -10000);
    sound->Release(d);
    EXPECT_EQ(r2->GetReferenceCount(), 0u);
    // Releasing a voice never tracked changes nothing and the count never goes below zero.
    EXPECT_FALSE(HALibrary::HADSPMgr::GetInstance()->SpecificReleaseFX(mgr->GetVoicePool().At(0)));
    // Goes past the manager's tracking: the count drops from 0 to -1 and is set back to 0 before
    // the null voice returns.
    r2->SpecificUnApplyFX(nullptr);
    EXPECT_EQ(r2->GetReferenceCount(), 0u);
}

TEST_F(AudioLibrary, ListenersAreCheckedAndTheirVectorsNormalised)
{
    // These calls return 1 when accepted and 0 when refused; five listeners are too many.
    EXPECT_EQ(mgr->Set3DNumListeners(5), 0u);
    EXPECT_EQ(mgr->Set3DNumListeners(2), 1u);
    EXPECT_EQ(mgr->Get3DNumListeners(), 2u);
    DTVector3d p(1, 2, 3), v(0, 0, 0), f(0, 0, -4), u(0, 3, 0);
    // Listener indices start at 0, so with two listeners index 2 is the first one refused and
    // index 1 is accepted below.
    EXPECT_EQ(mgr->Set3DListenerAttributes(2, &p, &v, &f, &u), 0u);
    EXPECT_EQ(mgr->Set3DListenerAttributes(4, &p, &v, &f, &u), 0u);
    EXPECT_EQ(mgr->Set3DListenerAttributes(1, &p, &v, &f, &u), 1u);
    // The vectors are normalised in the caller's own variables: (0, 0, -4) becomes (0, 0, -1) and
    // (0, 3, 0) becomes (0, 1, 0).
    EXPECT_FLOAT_EQ(f.z, -1.0f);
    EXPECT_FLOAT_EQ(u.y, 1.0f);
    const unsigned long mode = mgr->GetConsoleSoundMode();
    EXPECT_TRUE(mode == 0 || mode == 1 || mode == 2);
}

TEST(HAMgrDisabled, AudioOffAnswersWithoutASoundSystem)
{
    // Set before the manager is created, and cleared only after it is destroyed, so that other
    // tests get their sound system.
    audio_::gbDisableAudio = true;
    HAMgr* mgr = HAMgr::GetInstance();
    EXPECT_EQ(mgr->GetSystem(), nullptr);
    EXPECT_EQ(mgr->PushMemorySlot(nullptr, 1024), nullptr);
    // Setters still report success without a sound system, so callers need no special case, while
    // the listener count reads as 0xFFFFFFFF.
    EXPECT_EQ(mgr->Set3DNumListeners(2), 1u);
    EXPECT_EQ(mgr->Get3DNumListeners(), 0xFFFFFFFFu);
    DTVector3d f(0, 0, -2);
    EXPECT_EQ(mgr->Set3DListenerAttributes(0, nullptr, nullptr, &f, nullptr), 1u);
    HAMgr::DestroyInstance();
    audio_::gbDisableAudio = false;
}
}  // namespace
