// A game object's sound manager choosing slots: with every slot busy, the oldest instance or the one heard
// least makes room (the first of equals), or the play is refused; a play while audio is off succeeds
// without touching anything; queries by id of the wrong kind; and the instance sets, where a play is
// refused while a lower-ranked event plays and stops the higher-ranked ones otherwise. Slots hold entities
// of the test's own, which record what the manager does to them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/Libraries/H/Audio/IdlePlayback_testutil.h"
#include "Engine/framework/Audio/ISndEntity.h"
#include "Engine/framework/Audio/SndMgr.h"
#include "Engine/framework/Audio/SoundEventData.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace
{
struct FakeEntity final : audiotest::IdlePlayback<audio_::ISndEntity>
{
    FakeEntity() : IdlePlayback(audio_::UIDDATA_SOUND_EVENT) {}
    bool playing = true, released = false, stopped = false;
    float attenuation = 1.0f;

    void Stop(void*) override
    {
        stopped = true;
        playing = false;
    }
    bool IsPlaying(void*) override { return playing; }
    bool IsPlayCompleted(void*) override { return !playing; }
    void Release(void*) override { released = true; }
    bool Initialize(database::GameObjectInstance*, void*) override { return true; }
    void SetBlendFactor(float) override {}
    uint32_t GetAssociatedGroup() override { return 0; }
    uint32_t GetCheckGroupMaxInstance() override { return 0; }
    float GetComputedDistanceAttenuation() override { return attenuation; }
    bool IsPaused() override { return false; }
    bool PushPause() override { return false; }
    bool PopPause() override { return false; }
    bool CanBeKilled() override { return true; }
    void ParentToJoint(unsigned long, unsigned long) override {}
    void SetToOrphanState() override {}
};

// Sound events with no entries (a play of one does not start), their ids, set ids and set maximums.
class SndMgrTest : public ::testing::Test
{
protected:
    database::SoundEventData* Event(uint32_t uid, uint32_t setId, uint32_t setMaximum)
    {
        bytes.emplace_back(148, 0);
        uint8_t* b = bytes.back().data();
        const uint32_t order = 1, none = 0xFFFFFFFFu;
        std::memcpy(b + 12, &uid, 4);
        std::memcpy(b + 52, &order, 4);
        std::memcpy(b + 144, &none, 4);
        lip::RelocationContext ctx;
        ctx.SetBaseAddress(b);
        auto* data = new (b) database::SoundEventData(ctx);
        data->muiSetId = setId;
        data->muiSetMaximum = setMaximum;
        events.push_back(data);
        return data;
    }
    void TearDown() override
    {
        for (database::SoundEventData* d : events)
        {
            d->~SoundEventData();
        }
        audio_::AudioMgr::DestroyInstance();
        audio_::gbDisableAudio = false;
    }
    // Both slots of the resource held by busy fakes.
    void Fill(database::SndRes* r, FakeEntity* fakes)
    {
        for (uint32_t s = 0; s < r->muiInstanceCount; ++s)
        {
            r->mpSlots[s] = &fakes[s];
        }
    }
    void Empty(database::SndMgr& m)
    {
        for (uint32_t i = 0; i < m.GetSoundEventCount(); ++i)
        {
            database::SndRes* r = m.Find(m.GetSndEventUidByIndex(i));
            for (uint32_t s = 0; s < r->muiInstanceCount; ++s)
            {
                r->mpSlots[s] = nullptr;  // the fakes are the test's own
            }
        }
    }
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<database::SoundEventData*> events;
};

TEST_F(SndMgrTest, AFullResourceMakesRoomByItsStealRule)
{
    audio_::AudioMgr::GetInstance();
    struct Case
    {
        uint32_t stealMode;
        uint32_t startFrames[2];
        float attenuations[2];
        int victim;  // -1: refused, none released
    };
    const Case cases[] = {
        {1, {5, 3}, {1.0f, 1.0f}, 1},  // the oldest
        {1, {3, 3}, {1.0f, 1.0f}, 0},  // the first of equals
        {2, {1, 2}, {0.5f, 0.2f}, 1},  // the one heard least
        {2, {1, 2}, {0.4f, 0.4f}, 0},
        {0, {1, 2}, {0.1f, 0.9f}, -1},  // never
    };
    for (const Case& c : cases)
    {
        database::SoundEventData* data = Event(0x17000100u + c.stealMode, 0, 0);
        database::SndMgrDefinition::SoundEventEntry entry = {2, c.stealMode, data};
        database::SndMgr m(nullptr, database::SndMgrDefinition(1, 0, &entry, nullptr));
        database::SndRes* r = m.Find(data->muiUid);
        ASSERT_NE(r, nullptr);
        FakeEntity fakes[2];
        for (int s = 0; s < 2; ++s)
        {
            fakes[s].muiStartFrame = c.startFrames[s];
            fakes[s].attenuation = c.attenuations[s];
        }
        Fill(r, fakes);
        m.PlaySound(data->muiUid, 0, nullptr);
        for (int s = 0; s < 2; ++s)
        {
            EXPECT_EQ(fakes[s].released, s == c.victim) << c.stealMode << " slot " << s;
            EXPECT_EQ(r->mpSlots[s] == &fakes[s], s != c.victim) << "the victim's slot is taken";
        }
        Empty(m);
    }
}

TEST_F(SndMgrTest, WithAudioOffAPlaySucceedsAndTouchesNothing)
{
    audio_::AudioMgr::GetInstance();
    database::SoundEventData* data = Event(0x17000200u, 0, 0);
    database::SndMgrDefinition::SoundEventEntry entry = {1, 0, data};
    database::SndMgr m(nullptr, database::SndMgrDefinition(1, 0, &entry, nullptr));
    audio_::gbDisableAudio = true;
    EXPECT_EQ(m.PlaySound(data->muiUid, 0, nullptr), 1ul);
    EXPECT_EQ(m.Find(data->muiUid)->mpSlots[0], nullptr);
    EXPECT_EQ(audio_::AudioMgr::GetInstance()->GetSndEventPoolUsed(), 0u);
    audio_::gbDisableAudio = false;
    EXPECT_EQ(m.PlaySound(0x17000999u, 0, nullptr), 0ul) << "not one of its sounds";
    EXPECT_EQ(m.PlaySound(0x2A000200u, 0, nullptr), 0ul) << "not a sound's type";
    EXPECT_EQ(m.GetMusicState(data->muiUid), 0xFFFFFFFFul) << "a sound event is no music";
    EXPECT_FLOAT_EQ(m.GetSoundMasterVolume(0x17000999u), 0.0f);
    EXPECT_FALSE(m.IsSoundPlaying(0x17000999u));
}

TEST_F(SndMgrTest, InstanceSetsRefuseOrStopByTheirMaximums)
{
    audio_::AudioMgr::GetInstance();
    database::SoundEventData* one = Event(0x17000301u, 7, 1);
    database::SoundEventData* two = Event(0x17000302u, 7, 2);
    database::SoundEventData* other = Event(0x17000303u, 8, 1);
    database::SndMgrDefinition::SoundEventEntry entries[3] = {{1, 0, one}, {1, 0, two}, {1, 0, other}};
    database::SndMgr m(nullptr, database::SndMgrDefinition(3, 0, entries, nullptr));
    FakeEntity playingOne, playingTwo, playingOther, requester;
    m.Find(one->muiUid)->mpSlots[0] = &playingOne;
    m.Find(other->muiUid)->mpSlots[0] = &playingOther;
    // The event of maximum 2 while the one of maximum 1 plays: refused, nothing stopped.
    EXPECT_FALSE(m.ConfirmPlayRequestForEntityWithSet(&requester, 7, 2));
    EXPECT_FALSE(playingOne.stopped);
    // The event of maximum 1 while the one of maximum 2 plays: that one stops; another set is untouched.
    m.Find(one->muiUid)->mpSlots[0] = nullptr;
    m.Find(two->muiUid)->mpSlots[0] = &playingTwo;
    EXPECT_TRUE(m.ConfirmPlayRequestForEntityWithSet(&requester, 7, 1));
    EXPECT_TRUE(playingTwo.stopped);
    EXPECT_FALSE(playingOther.stopped);
    // An earlier instance of the requesting event itself is stopped too; the requester is left alone.
    FakeEntity earlier;
    m.Find(one->muiUid)->mpSlots[0] = &earlier;
    EXPECT_TRUE(m.ConfirmPlayRequestForEntityWithSet(&requester, 7, 1));
    EXPECT_TRUE(earlier.stopped);
    m.Find(one->muiUid)->mpSlots[0] = &requester;
    EXPECT_TRUE(m.ConfirmPlayRequestForEntityWithSet(&requester, 7, 1));
    EXPECT_FALSE(requester.stopped);
    Empty(m);
}
}  // namespace
