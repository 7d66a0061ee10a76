// The sound framework: groups and the pause stack, the instance pool and limits, the play orders over
// recording playbacks, distance attenuation, Doppler and blending against their formulas in double
// precision, DSP zones, and a sound event heard through the mixer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "Engine/Libraries/H/Audio/HADSPMgr.h"
#include "Engine/Libraries/H/Audio/HAMemorySlot.h"
#include "Engine/Libraries/H/Audio/HASnd.h"
#include "Engine/Libraries/H/Audio/IdlePlayback_testutil.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Audio/DSPZone.h"
#include "Engine/framework/Audio/SndEvent.h"
#include "Engine/framework/Audio/SoundEventData.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Math/DTRandom.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/FMOD/FMODSampleImage.h"
#include "Platform/OS/OS.h"
#include "Libraries/Base/LoadInPlace/HashContext_testutil.h"

namespace
{
using audio_::AudioMgr;
using audio_::SndEvent;
using database::SoundEventData;

// The listeners the manager will see. Tests place or remove them by assigning here, and SetUp
// empties the list.
std::vector<DTTransfo*> gFrames;
void TestFrames(std::vector<DTTransfo*>& frames)
{
    frames = gFrames;
}
// A listener set by id is never found, so a null camera entry stays null.
DTTransfo* NoObject(unsigned long)
{
    return nullptr;
}
const audio_::ListenerSource kTestListeners = {TestFrames, NoObject};

// A playback that records what it is asked: ready at once, plays for `length` updates.
struct FakePlayback : audiotest::IdlePlayback<>
{
    uint32_t id = 0;
    int length = 3;
    int left = 0;
    bool prepared = false;
    std::vector<unsigned long>* plays = nullptr;  // ids in start order
    float volume = -1.0f, pitch = -99.0f;
    void SetVolumeModulation(float v, void*) override { volume = v; }
    bool Play(unsigned long flags, void*) override
    {
        // Flag 2 means prepare only: the playback becomes ready, but nothing is recorded in
        // `plays` and no playing time starts.
        if (flags == 2)
        {
            prepared = true;
            return true;
        }
        // Playing time is counted in updates, not seconds, so a test can tell exactly when an
        // entry ends.
        left = length;
        if (plays != nullptr)
        {
            plays->push_back(id);
        }
        return true;
    }
    void SetPitchModulation(float p, void*) override { pitch = p; }
    void Stop(void*) override { left = 0; }
    bool IsReadyToPlay(void*) override { return prepared; }
    bool IsPlaying(void*) override { return left > 0; }
    // Also true before the first start, since `left` begins at 0.
    bool IsPlayCompleted(void*) override { return left <= 0; }
    void Update(float, void*) override
    {
        if (left > 0)
        {
            --left;
        }
    }
    bool IsReleaseAllowed(void*) override { return left <= 0; }
    // The fake lives in the test's own vector, so a release only makes it need preparing again.
    void Release(void*) override { prepared = false; }
    uint32_t GetSoundHashedName() const override { return id; }
    uint32_t GetSoundUID() const override { return 0x01000000u | id; }
};

class SoundFramework : public ::testing::Test
{
protected:
    using Context = liptest::HashContext;

    // The manual clock and the "none" output keep runs independent of real time and sound
    // hardware. The test listeners are installed before the manager is created, so it does not ask
    // the graphics manager.
    void SetUp() override
    {
        platform::os::UseManualClock(0);
        platform::fmod::SetOutput("none");
        audio_::SetListenerSource(&kTestListeners);
        gFrames.clear();
        mgr = AudioMgr::GetInstance();
        // A fixed seed makes the random choices of entries repeat from run to run.
        DTSrand(7);
    }
    void TearDown() override
    {
        // These items were built with placement new inside byte buffers, so only their destructors
        // are run; the vectors free the memory.
        for (lip::ItemHead* item : built)
        {
            item->~ItemHead();
        }
        // The sound manager goes before the audio library, because its Terminate may still have to
        // stop the library's sync.
        AudioMgr::DestroyInstance();
        HALibrary::HAMgr::DestroyInstance();
        HALibrary::HADSPMgr::DestroyInstance();
        audio_::DSPZoneMgr::DestroyInstance();
        audio_::SetListenerSource(nullptr);
        platform::fmod::SetOutput(nullptr);
        platform::os::SetTestClock(nullptr);
        // Transforms go last, when the managers that were handed them no longer exist.
        for (DTTransfo* t : transfos)
        {
            delete t;
        }
    }

    // The defaults describe a curve at 1.0 up to distance 10, falling to 0.2 at 30, flat to 50 and
    // silent beyond. A test changes only the fields it is about.
    struct EventSpec
    {
        uint32_t order = 2;
        uint32_t attenuation = 0, positional = 0;
        float minD = 10, nearV = 1.0f, maxD = 30, farV = 0.2f, cutOff = 50;
        uint32_t group = 0, limitMode = 0, flags = 0;
        float doppler = 0.0f, dopplerMin = 0.0f;
        std::vector<uint32_t> weights;
    };
    // Writes a sound event as raw bytes, the way a load unit would hold it, and constructs the
    // object over them. The record is 148 bytes plus 8 for each weight.
    SoundEventData* Event(const EventSpec& s, uint32_t index, std::vector<FakePlayback>* fakes = nullptr)
    {
        const uint32_t count = static_cast<uint32_t>(s.weights.size());
        // Growing `bytes` moves the inner vectors but not their heap buffers, so items built
        // earlier keep their addresses.
        bytes.push_back(std::vector<uint8_t>(148 + 8 * count, 0));
        uint8_t* b = bytes.back().data();
        auto put = [&](int at, const void* v) { std::memcpy(b + at, v, 4); };
        // The top byte 0x17 is 23, the sound event type; the index keeps the ids of one test
        // apart.
        const uint32_t uid = 0x17000000u | index;
        put(12, &uid);
        put(52, &s.order);
        put(56, &s.attenuation);
        put(60, &s.positional);
        put(68, &s.minD);
        put(72, &s.nearV);
        put(76, &s.maxD);
        put(80, &s.farV);
        put(84, &s.cutOff);
        const float full = 360.0f;
        put(88, &full);
        put(92, &full);
        put(100, &s.group);
        put(120, &s.limitMode);
        put(124, &count);
        put(128, &s.doppler);
        put(132, &s.dopplerMin);
        put(136, &s.flags);
        // The entry table is named by its offset from the record start, which is why the context
        // is given the record as base address below.
        const uint32_t entries = 148;
        put(144, &entries);
        for (uint32_t i = 0; i < count; ++i)
        {
            // The hash names no sound, so the entry resolves to nothing by itself; a playback can
            // be put in after construction.
            const uint32_t none = 0xFFFFFFFFu;
            put(148 + 8 * i, &none);
            put(152 + 8 * i, &s.weights[i]);
        }
        // A copy, so that the base address set for this record does not stay in the fixture's
        // context, while its registered hashes still apply.
        Context ctx = context;
        ctx.SetBaseAddress(b);
        ctx.SetDataExtent(b, b + bytes.back().size());
        SoundEventData* data = new (b) SoundEventData(ctx);
        built.push_back(data);
        if (fakes != nullptr)
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                // The event keeps bare pointers into the caller's vector: it needs one fake per
                // weight and must not be resized or destroyed while an instance uses it.
                data->mpEntries[i].mpPlayed = &(*fakes)[i];
            }
        }
        return data;
    }
    // No owner is given. A null from an exhausted pool passes through the cast as null.
    SndEvent* Instance(SoundEventData* data)
    {
        return static_cast<SndEvent*>(mgr->GetSoundInstance(audio_::UIDDATA_SOUND_EVENT, nullptr, data));
    }
    // Makes a transform whose position is the translation row of its local matrix. The fixture
    // owns it and deletes it in TearDown.
    DTTransfo* Frame(float x, float y, float z)
    {
        DTTransfo* t = new DTTransfo();
        t->GetLMatrix().m[3][0] = x;
        t->GetLMatrix().m[3][1] = y;
        t->GetLMatrix().m[3][2] = z;
        // The matrix was written directly, so the transform has to be told that what it derives
        // from it is out of date.
        t->SetDirty();
        transfos.push_back(t);
        return t;
    }

    AudioMgr* mgr = nullptr;
    Context context;
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<lip::ItemHead*> built;
    std::vector<DTTransfo*> transfos;
};

TEST_F(SoundFramework, GroupsAndThePauseStack)
{
    EXPECT_FLOAT_EQ(mgr->GetVolumeByGroup(0), 1.0f);
    EXPECT_EQ(mgr->GetGroupInformation(0), nullptr);
    // Mask 0x6 writes groups 1 and 2. The reads below go by the lowest bit: 0x6 reads group 1, 0x4
    // reads group 2, and 0x1 reads group 0, which was not written.
    mgr->SetVolumeByGroup(0x6, 0.25f);
    EXPECT_FLOAT_EQ(mgr->GetVolumeByGroup(0x6), 0.25f);
    EXPECT_FLOAT_EQ(mgr->GetVolumeByGroup(0x4), 0.25f);
    EXPECT_FLOAT_EQ(mgr->GetVolumeByGroup(0x1), 1.0f);
    EXPECT_EQ(mgr->EnableSoundsByGroup(0x5, false), 0u);
    // The result is the state before the call, so the groups disabled one line earlier, 0 and 2,
    // show up as 0x5.
    EXPECT_EQ(mgr->EnableSoundsByGroup(0x1, true), 0x5u);
    // The counter is full after 32 pushes and the 33rd leaves no trace. After 31 pops one bit is
    // left, and the 32nd pop clears it.
    for (int i = 0; i < 33; ++i)
    {
        mgr->PushPause();
    }
    EXPECT_EQ(mgr->GetPauseCounter(), 0xFFFFFFFFu);
    for (int i = 0; i < 31; ++i)
    {
        mgr->PopPause();
    }
    EXPECT_NE(mgr->GetPauseCounter(), 0u);
    mgr->PopPause();
    EXPECT_EQ(mgr->GetPauseCounter(), 0u);
    // Values outside 0 to 1 are clamped, not refused.
    mgr->SetGlobalVolume(1.5f);
    EXPECT_FLOAT_EQ(mgr->GetGlobalVolume(), 1.0f);
    mgr->SetGlobalVolume(-0.2f);
    EXPECT_FLOAT_EQ(mgr->GetGlobalVolume(), 0.0f);
}

TEST_F(SoundFramework, FourHundredInstancesThenNone)
{
    EventSpec spec;
    spec.weights = {100};
    std::vector<FakePlayback> fakes(1);
    SoundEventData* data = Event(spec, 1, &fakes);
    std::vector<SndEvent*> taken;
    // 400 is the size of the manager's event pool. The instances can share one record and one
    // fake, as none of them is played.
    for (int i = 0; i < 400; ++i)
    {
        taken.push_back(Instance(data));
        ASSERT_NE(taken.back(), nullptr) << i;
    }
    EXPECT_EQ(Instance(data), nullptr);
    for (SndEvent* e : taken)
    {
        e->Release(nullptr);
    }
    // Checks that Release on the entity really leads back to the pool, which the limit above
    // depends on.
    EXPECT_EQ(mgr->GetSndEventPoolUsed(), 0u);
}

TEST_F(SoundFramework, PlayOrdersChooseTheirEntries)
{
    struct Case
    {
        uint32_t order;
        uint32_t flags;
        std::vector<uint32_t> weights;
        // Orders 2 and 32 start all their entries within one Play, while order 8 starts one entry
        // per Play.
        int plays;   // Play calls on one instance (waiting for each to end)
        std::vector<unsigned long> expected;
    };
    // For order 8, four plays over three entries must wrap round, hence 0, 1, 2, 0. For order 16
    // the choice is random, so no fixed list is given.
    const Case cases[] = {
        {2, 0, {0, 0, 0}, 1, {0, 1, 2}},
        {8, 0, {0, 0, 0}, 4, {0, 1, 2, 0}},
        {32, 0, {0, 0}, 1, {0, 1}},
        {16, 0, {50, 50}, 6, {}},  // strict alternation, checked below
    };
    uint32_t index = 10;
    for (const Case& k : cases)
    {
        std::vector<FakePlayback> fakes(k.weights.size());
        std::vector<unsigned long> plays;
        for (size_t i = 0; i < fakes.size(); ++i)
        {
            fakes[i].id = static_cast<uint32_t>(i);
            fakes[i].plays = &plays;
        }
        EventSpec spec;
        spec.order = k.order;
        spec.flags = k.flags;
        spec.weights = k.weights;
        SoundEventData* data = Event(spec, index++, &fakes);
        SndEvent* e = Instance(data);
        ASSERT_NE(e, nullptr);
        for (int p = 0; p < k.plays; ++p)
        {
            ASSERT_TRUE(e->Play(0, nullptr));
            // The cap makes an event that never ends fail the check below and not hang the test;
            // nine updates of playing time, for three entries of length 3, fit well within 40.
            for (int f = 0; f < 40 && e->IsPlaying(nullptr); ++f)
            {
                e->Update(1.0f / 60.0f, nullptr);
            }
            EXPECT_FALSE(e->IsPlaying(nullptr)) << "order " << k.order;
            // Readies the instance for its next Play. The place in the sequence must survive it,
            // or order 8 would start entry 0 each time.
            e->Reset(nullptr);
        }
        if (k.order == 16)
        {
            ASSERT_EQ(plays.size(), 6u);
            // With two entries, never repeating the last one is the same as strict alternation,
            // whichever comes first.
            for (size_t i = 1; i < plays.size(); ++i)
            {
                EXPECT_NE(plays[i], plays[i - 1]) << "the same entry twice in a row";
            }
        }
        else
        {
            EXPECT_EQ(plays, k.expected) << "order " << k.order;
        }
        e->Release(nullptr);
    }
}

TEST_F(SoundFramework, PrepareOnlyPlayStartsExactlyThatEntryAtTheNextPlay)
{
    std::vector<FakePlayback> fakes(3);
    std::vector<unsigned long> plays;
    for (size_t i = 0; i < fakes.size(); ++i)
    {
        fakes[i].id = static_cast<uint32_t>(i);
        fakes[i].plays = &plays;
    }
    EventSpec spec;
    spec.order = 1;
    spec.weights = {33, 33, 34};
    SndEvent* e = Instance(Event(spec, 20, &fakes));
    // Flag 2 makes the choice and prepares the entry without starting it. The choice is random, so
    // it is read back here and compared later.
    ASSERT_TRUE(e->Play(2, nullptr));
    const long chosen = e->GetCurrentIndex();
    ASSERT_GE(chosen, 0);
    // Several updates, so that the entry has time to become ready and would also have had time to
    // start by mistake.
    for (int f = 0; f < 3; ++f)
    {
        e->Update(1.0f / 60.0f, nullptr);
    }
    EXPECT_TRUE(plays.empty()) << "a prepare-only play never starts";
    EXPECT_EQ(e->GetItems()[chosen].muiFlags, audio_::SndListItem::READY);
    ASSERT_TRUE(e->Play(0, nullptr));
    // The entry is already prepared, so a single update is enough to start it, and no new choice
    // may be made.
    e->Update(1.0f / 60.0f, nullptr);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(static_cast<long>(plays[0]), chosen);
    e->Release(nullptr);
}

TEST_F(SoundFramework, InstanceLimitStealsTheOldestOrRefuses)
{
    std::vector<FakePlayback> fakes(1);
    // Long enough that no member ends by itself and frees a place in the group.
    fakes[0].length = 1000;
    EventSpec spec;
    spec.group = 0x4;
    spec.limitMode = 1;
    spec.weights = {100};
    SoundEventData* data = Event(spec, 30, &fakes);
    mgr->SetMaxInstancesInGroup(0x4, 2);
    SndEvent* a = Instance(data);
    SndEvent* b = Instance(data);
    a->Play(0, nullptr);
    b->Play(0, nullptr);
    // Registered by hand, since the limit looks at the active list only. With data id 0 no load
    // unit counter is involved.
    mgr->RegisterActiveSndEntity(0, a);
    mgr->RegisterActiveSndEntity(0, b);
    // Start frames are set against the order of registration, so the test fails if the first
    // registered is taken for the oldest.
    a->muiStartFrame = 5;
    b->muiStartFrame = 3;
    SndEvent* c = Instance(data);
    c->muiStartFrame = 9;
    // Two members are not fewer than the limit of 2. The candidate moves from c at frame 9 to a at
    // 5 and then to b at 3, and b is stopped.
    EXPECT_TRUE(mgr->ConfirmPlayRequestForEntityWithGroup(c, 0x4));
    EXPECT_TRUE(b->IsStopping(nullptr)) << "the one started first is stolen";
    EXPECT_FALSE(a->IsStopping(nullptr));
    // With both members stopping the third start is refused.
    a->Stop(nullptr);
    // Both members still count towards the limit but are passed over as candidates, so c itself
    // remains the candidate and is turned down.
    EXPECT_FALSE(mgr->ConfirmPlayRequestForEntityWithGroup(c, 0x4));
    for (SndEvent* e : {a, b, c})
    {
        e->Release(nullptr);
    }
}

TEST_F(SoundFramework, DistanceAttenuationFollowsTheCurveOfTheNearestListener)
{
    struct Case
    {
        float nearV, farV;
        uint32_t flags;
        float distance;
    };
    // The first four distances fall before the slope, on it, on the flat part and past the
    // cut-off. The others use a curve that rises with distance, without and with flag 1.
    const Case cases[] = {{1.0f, 0.2f, 0, 5},  {1.0f, 0.2f, 0, 20}, {1.0f, 0.2f, 0, 40}, {1.0f, 0.2f, 0, 60},
                          {0.2f, 1.0f, 0, 20}, {0.2f, 1.0f, 0, 40}, {0.2f, 1.0f, 1, 20}, {0.2f, 1.0f, 1, 25}};
    uint32_t index = 40;
    for (const Case& k : cases)
    {
        std::vector<FakePlayback> fakes(1);
        fakes[0].length = 100;
        EventSpec spec;
        spec.attenuation = 2;
        spec.nearV = k.nearV;
        spec.farV = k.farV;
        spec.flags = k.flags;
        spec.weights = {100};
        SndEvent* e = Instance(Event(spec, index++, &fakes));
        const DTVector3d at(0, 0, 0);
        e->SetSndPosition(&at, nullptr);
        e->mbFollowsOwner = false;
        // The event sits at the origin, so the listener's x is the distance.
        gFrames = {Frame(k.distance, 0, 0)};
        e->Play(0, nullptr);
        e->Update(1.0f / 60.0f, nullptr);
        // The curve written out in double precision.
        double a;
        const double d = k.distance;
        // The cut-off is tested before the far value, because a distance of 60 is also greater
        // than 30.
        if (d > 50.0)
        {
            a = 0.0;
        }
        else if (d < 10.0)
        {
            a = k.nearV;
        }
        else if (d > 30.0)
        {
            a = k.farV;
        }
        else
        {
            double diff = k.nearV - k.farV;
            // The flag decides which direction may change along the slope. From 0.2 to 1.0 the
            // difference is -0.8: without the flag it becomes 0 and distance 20 gives 0.2; with
            // it, 20 gives 0.6 and 25 gives 0.8.
            diff = (k.flags & 1) ? std::min(diff, 0.0) : std::max(diff, 0.0);
            // For the falling curve at distance 20: 1.0 - 0.5 * 0.8 = 0.6.
            a = k.nearV - std::min((d - 10.0) / 20.0, 1.0) * diff;
        }
        EXPECT_NEAR(e->GetComputedDistanceAttenuation(), a, 1e-6) << "distance " << d << " flags " << k.flags;
        e->Release(nullptr);
    }
    // Two listeners at 60 and 20: in range, attenuation from 20.
    std::vector<FakePlayback> fakes(1);
    fakes[0].length = 100;
    EventSpec spec;
    spec.attenuation = 2;
    spec.weights = {100};
    SndEvent* e = Instance(Event(spec, 60, &fakes));
    const DTVector3d at(0, 0, 0);
    e->SetSndPosition(&at, nullptr);
    // The listener at 60 is past the cut-off of 50. Taking the first one would give 0, and taking
    // the nearest gives 0.6.
    gFrames = {Frame(60, 0, 0), Frame(0, 20, 0)};
    e->Play(0, nullptr);
    e->Update(1.0f / 60.0f, nullptr);
    EXPECT_NEAR(e->GetComputedDistanceAttenuation(), 0.6, 1e-6);
    gFrames.clear();
    e->Update(1.0f / 60.0f, nullptr);
    EXPECT_FLOAT_EQ(e->GetComputedDistanceAttenuation(), 0.0f) << "no camera: out of range";
    e->Release(nullptr);
}

TEST_F(SoundFramework, DopplerShiftMatchesTheRatioOfTheDistanceChange)
{
    struct Case
    {
        float speed;  // units per second, > 0 approaching
        float minimumSpeed;
    };
    // Approaching at 170 gives a ratio of 340 / 170 = 2, or 12 semitones up; receding gives 340 /
    // 510, about 7 down. Then come a speed above the minimum, one below it, and one faster than
    // sound.
    const Case cases[] = {{170, 0}, {-170, 0}, {100, 50}, {30, 50}, {400, 0}};
    uint32_t index = 70;
    const float dt = 1.0f / 60.0f;
    for (const Case& k : cases)
    {
        std::vector<FakePlayback> fakes(1);
        fakes[0].length = 100;
        EventSpec spec;
        spec.doppler = 1.0f;
        spec.dopplerMin = k.minimumSpeed;
        spec.weights = {100};
        SndEvent* e = Instance(Event(spec, index++, &fakes));
        DTTransfo* listener = Frame(0, 0, 0);
        gFrames = {listener};
        DTVector3d at(100, 0, 0);
        e->SetSndPosition(&at, nullptr);
        e->Play(0, nullptr);
        e->Update(dt, nullptr);  // the first step compares with a distance of 0
        // The listener is at 0 and the event on the positive x axis, so a positive speed shortens
        // the distance.
        at.x -= k.speed * dt;
        e->SetSndPosition(&at, nullptr);
        e->Update(dt, nullptr);
        // The way sound travels in one step, which bounds the distance change in both directions.
        const double cmax = 340.0 * dt;
        double v = std::max(-cmax, std::min(cmax, static_cast<double>(k.speed) * dt));
        const double thr = k.minimumSpeed * dt;
        double pitch = 0.0;
        if (std::fabs(v) > thr)
        {
            // The minimum speed is taken off the shift, not just compared: 100 with a minimum of
            // 50 counts as 50, so the pitch rises from 0 without a jump.
            const double v2 = v >= 0 ? v - thr : v + thr;
            // At speed 400 the change is clamped to cmax and the divisor is 0. The quotient is
            // infinite, and the upper bound of 4 turns it into 24 semitones.
            const double r = std::max(0.25, std::min(4.0, cmax / (cmax - v2)));
            pitch = 12.0 * std::log2(r);
        }
        EXPECT_NEAR(e->GetDopplerPitch(), pitch, 2e-3) << "speed " << k.speed << " minimum " << k.minimumSpeed;
        e->Release(nullptr);
    }
}

TEST_F(SoundFramework, BlendWeightsFollowTheRecord)
{
    // A sample item with a blend record {0, 100, 20, 20, 0, 0, 0, 0} right behind it.
    std::vector<uint8_t> sample(148 + 32, 0);
    // The blend record sits directly behind the 148 bytes of the sample item and is named by that
    // offset.
    const uint32_t uid = 0x59000001u, blendAt = 148;
    std::memcpy(sample.data() + 12, &uid, 4);
    std::memcpy(sample.data() + 144, &blendAt, 4);
    const float record[8] = {0, 100, 20, 20, 0, 0, 0, 0};
    std::memcpy(sample.data() + 148, record, 32);
    // Both body references name nothing, so the sample has no data to play and the test is about
    // blend volumes alone.
    const uint32_t noBody = 0xFFFFFFFFu;
    std::memcpy(sample.data() + 136, &noBody, 4);
    std::memcpy(sample.data() + 140, &noBody, 4);
    Context ctx = context;
    ctx.SetBaseAddress(sample.data());
    ctx.SetDataExtent(sample.data(), sample.data() + sample.size());
    // Registered before the event is built again, as the event looks its entry up by this hash
    // during construction.
    context.mHashes[0x59000001u] = sample.data();
    EventSpec spec;
    spec.order = 32;
    spec.weights = {100};
    bytes.push_back(std::vector<uint8_t>());
    SoundEventData* data = Event(spec, 80);
    // The entry names the sample: resolved by hash, and with every entry blended the order becomes 128.
    data->~SoundEventData();
    // The object has just been destroyed by hand; left in the list, it would be destroyed again in
    // TearDown.
    built.pop_back();
    std::vector<uint8_t>& b = bytes.back();
    const uint32_t hash = 0x59000001u;
    std::memcpy(b.data() + 148, &hash, 4);
    // The first construction took place in these same bytes, so the order and the table offset are
    // written afresh for the second one to read.
    std::memcpy(b.data() + 52, &spec.order, 4);
    const uint32_t entries = 148;
    std::memcpy(b.data() + 144, &entries, 4);
    Context ectx = context;
    ectx.SetBaseAddress(b.data());
    ectx.SetDataExtent(b.data(), b.data() + b.size());
    data = new (b.data()) SoundEventData(ectx);
    built.push_back(data);
    EXPECT_EQ(data->muiPlayOrder, 128u);
    auto* snd = new (sample.data()) HALibrary::HASnd(ctx);
    built.push_back(snd);
    ASSERT_NE(snd->GetBlendRecord(), nullptr);
    SndEvent* e = Instance(data);
    e->Play(0, nullptr);  // no voice (no body): only the blend values are computed
    // The range is 0 to 100 with a ramp of 20 at each end: 10 / 20 = 0.5 going in, full volume at
    // 50, (100 - 90) / 20 = 0.5 going out, and nothing at 120.
    const std::pair<float, double> cases[] = {{10, 0.5}, {50, 1.0}, {90, 0.5}, {120, 0.0}};
    for (const auto& k : cases)
    {
        e->SetBlendFactor(k.first);
        // Called directly, so the volumes follow the new factor without an Update in between.
        e->AdjustSamplesToBlend();
        EXPECT_NEAR(e->GetItems()[0].mfBlendVolume, k.second, 1e-6) << "x = " << k.first;
    }
    e->Release(nullptr);
    // The sample's bytes are local to this test and gone by TearDown, so it leaves the list and is
    // destroyed here, after the event that refers to it.
    built.pop_back();
    snd->~HASnd();
}

TEST_F(SoundFramework, DspZoneOfHighestPriorityContainingThePosition)
{
    // Builds a zone over an 84-byte record: priority, the two corners of its box, and the hash of
    // the effect proxy it answers with. The fixture destroys it.
    auto zone = [&](uint32_t priority, DTVector3d lo, DTVector3d hi, uint32_t proxyHash, uint32_t index) {
        bytes.push_back(std::vector<uint8_t>(84, 0));
        uint8_t* b = bytes.back().data();
        const uint32_t uid = 0x62000000u | index;
        std::memcpy(b + 12, &uid, 4);
        std::memcpy(b + 48, &priority, 4);
        std::memcpy(b + 52, &lo, 12);
        std::memcpy(b + 64, &hi, 12);
        std::memcpy(b + 76, &proxyHash, 4);
        Context ctx = context;
        ctx.SetBaseAddress(b);
        auto* z = new (b) database::DSPZone(ctx);
        built.push_back(z);
        return z;
    };
    alignas(4) uint8_t proxyA[52] = {}, proxyB[52] = {};
    const uint32_t typeA = 0x6D000001u, typeB = 0x6D000002u;
    std::memcpy(proxyA + 12, &typeA, 4);
    std::memcpy(proxyB + 12, &typeB, 4);
    // The zones find their proxies by these hashes while being constructed, so the entries must be
    // in place before the first zone.
    context.mHashes[1] = proxyA;
    context.mHashes[2] = proxyB;
    // With equal priorities the boxes overlap from 5 to 10 on each axis, so (7, 7, 7) lies in
    // both.
    database::DSPZone* first = zone(5, {0, 0, 0}, {10, 10, 10}, 1, 1);
    database::DSPZone* second = zone(5, {5, 5, 5}, {20, 20, 20}, 2, 2);
    audio_::DSPZoneMgr* zones = audio_::DSPZoneMgr::GetInstance();
    // The point (20, 6, 6) is outside the first box and has its x exactly on the second one's
    // upper face.
    DTVector3d inBoth(7, 7, 7), onFace(20, 6, 6), outside(30, 0, 0);
    EXPECT_EQ(static_cast<void*>(zones->GetDspRefForPosition(&inBoth)), static_cast<void*>(proxyA)) << "first registered wins a tie";
    EXPECT_EQ(static_cast<void*>(zones->GetDspRefForPosition(&onFace)), static_cast<void*>(proxyB)) << "a face is inside";
    EXPECT_EQ(zones->GetDspRefForPosition(&outside), nullptr);
    EXPECT_EQ(zones->GetDspRefForPosition(nullptr), nullptr);
    // The priority is changed on the living zone, so it has to be read at each query and not just
    // at registration.
    second->muiPriority = 6;
    EXPECT_EQ(static_cast<void*>(zones->GetDspRefForPosition(&inBoth)), static_cast<void*>(proxyB));
    zones->DisableDspZone(second);
    // A disabled zone is passed over whatever its priority, and the lower one answers again.
    EXPECT_EQ(static_cast<void*>(zones->GetDspRefForPosition(&inBoth)), static_cast<void*>(proxyA));
    zones->EnableDspZone(second);
    EXPECT_EQ(static_cast<void*>(zones->GetDspRefForPosition(&inBoth)), static_cast<void*>(proxyB));
    (void)first;
}

// One frame of the engine's order: the sound framework updates the library, which mixes. A 2D event with
// distance attenuation plays a bank sample; what comes out is the sample at the computed volume.
TEST_F(SoundFramework, SoundEventHeardAtItsAttenuatedVolume)
{
    HALibrary::HAMgr_BC::SetAudioRamSize(64u << 10);
    // An instance made before the new RAM size was set is dropped, so that the next GetInstance
    // builds the library with it.
    HALibrary::HAMgr::DestroyInstance();
    platform::fmod::RecordOutput(true);
    HALibrary::HAMgr* lib = HALibrary::HAMgr::GetInstance();
    HALibrary::HAMemorySlot* root = lib->PushMemorySlot(nullptr, 32u << 10);
    lib->Update(0.0f);
    // The bank: one PCM image of a 32 kHz tone.
    std::vector<int16_t> pcm(8000);
    for (size_t i = 0; i < pcm.size(); ++i)
    {
        pcm[i] = static_cast<int16_t>(12000.0 * std::sin(i * 0.07));
    }
    const std::vector<uint8_t> image = platform::fmod::BuildSampleImage(pcm.data(), 1, 8000, 32000, FMOD_SOUND_FORMAT_PCM16);
    // The slot's base is held as an integer address; the sample image is copied to the spot from
    // which the body will be played.
    std::memcpy(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(root->muiBase)), image.data(), image.size());
    // 8000 samples of 16 bits take 16000 of these bytes. The slot is told they are occupied, as
    // the copy went past its own bookkeeping.
    root->muiUsed = 96 + 16000;
    std::vector<uint8_t> body(128, 0), sound(148, 0);
    const uint32_t bodyUid = 0x5A000001u, soundUid = 0x59000002u, rate = 32000, length = 96 + 16000, one = 1;
    std::memcpy(body.data() + 12, &bodyUid, 4);
    std::memcpy(body.data() + 56, &rate, 4);
    std::memcpy(body.data() + 96, &length, 4);
    std::memcpy(body.data() + 100, &one, 4);
    const uint32_t zero = 0;
    std::memcpy(body.data() + 92, &zero, 4);
    std::memcpy(sound.data() + 12, &soundUid, 4);
    const float unit = 1.0f;
    for (int at : {52, 56, 108, 112})
    {
        std::memcpy(sound.data() + at, &unit, 4);
    }
    std::memcpy(sound.data() + 136, &bodyUid, 4);
    const uint32_t none = 0xFFFFFFFFu;
    std::memcpy(sound.data() + 140, &none, 4);
    Context ctx = context;
    ctx.SetBaseAddress(body.data());
    // The body's data offset is 0, counted from the bank base, so this makes it point at the start
    // of the slot.
    ctx.SetSoundBankBase(root->muiBase);
    auto* b = new (body.data()) HALibrary::HASndBody(ctx);
    // The sound names its body by hash and is constructed next, so the body has to be registered
    // first.
    context.mHashes[bodyUid] = b;
    ctx = context;
    ctx.SetBaseAddress(sound.data());
    auto* s = new (sound.data()) HALibrary::HASnd(ctx);
    context.mHashes[soundUid] = s;
    EventSpec spec;
    spec.attenuation = 2;
    spec.weights = {100};
    bytes.push_back({});
    SoundEventData* data = Event(spec, 90);
    data->mpEntries[0].mpPlayed = s;
    SndEvent* e = Instance(data);
    const DTVector3d at(0, 0, 0);
    e->SetSndPosition(&at, nullptr);
    gFrames = {Frame(20, 0, 0)};  // volume 0.6 by the curve
    ASSERT_TRUE(e->Play(0, nullptr));
    // Entering it on the active list is what makes the manager's Update drive the event; the test
    // never updates it directly.
    mgr->RegisterActiveSndEntity(0, e);
    std::vector<uint64_t> starts;
    for (int f = 0; f < 24; ++f)
    {
        platform::os::AdvanceManualTime(OS_TIMER_CLOCK / 60);
        // Taken before the update, so starts[f] is the output position at which the mixing of
        // frame f begins.
        starts.push_back(platform::fmod::MixedFrames());
        mgr->Update(1.0f / 60.0f);
    }
    uint32_t n = 0;
    const int16_t* out = platform::fmod::RecordedFrames(&n);
    // Find where the tone starts (its first sample is 0, its second 838 * 0.6).
    uint64_t first = 0;
    // The tone's own first sample is 0, so a single zero does not prove silence. The search stops
    // at a zero followed by a nonzero sample, which is where the tone begins.
    while (first < n && out[first * 2] == 0 && out[(first + 1) * 2] == 0)
    {
        ++first;
    }
    // Keeps the comparison inside the recording, and fails here if the tone was never heard.
    ASSERT_LT(first + 7000, n);
    double worst = 0.0;
    for (uint64_t i = 0; i < 7000; ++i)
    {
        // Output is interleaved stereo: the search used the left channel, and this reads the right
        // one, so both must carry the mono sample.
        worst = std::max(worst, std::fabs(out[(first + i) * 2 + 1] - 0.6 * pcm[i]));
    }
    // One step of 16-bit output is allowed for rounding.
    EXPECT_LE(worst, 1.0);
    EXPECT_EQ(first, starts[3]) << "prepared in the first update, ready in the second, started in the third, heard from the fourth";
    e->Release(nullptr);
    // Taken down from user to used: the event, then the sound, its body and at last the memory
    // slot holding the data. Neither item is in `built`, so their destructors are called here.
    s->~HASnd();
    b->~HASndBody();
    lib->PopMemorySlot(root);
    platform::fmod::RecordOutput(false);
    // Recording and RAM size are not part of the fixture's state and would carry over into later
    // tests.
    HALibrary::HAMgr_BC::SetAudioRamSize(0);
}
}  // namespace
