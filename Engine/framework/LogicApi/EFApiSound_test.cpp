// gApiSound, called through its table as logic calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Audio/IdlePlayback_testutil.h"
#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Audio/SndEvent.h"
#include "Engine/framework/Audio/SndMgr.h"
#include "Engine/framework/Audio/SoundEventData.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace
{
// Checks the sound entries by calling them through gApiSound, with the table read as ApiSound_.
// The first two tests need no scene: their fixture fills the table before the test and terminates
// the kernel after it. The last test hangs a sound manager on a placed object and drives it with
// AudioMgr updates, with silent playbacks in place of real ones. The AudioMgr instance and the
// disable flag are process-wide, so each test destroys the instance at its end and the one that
// sets the flag clears it again.
const ApiSound_& Snd()
{
    return *reinterpret_cast<const ApiSound_*>(gApiSound);
}

using modeltest::ModelSceneTest;

class ApiSound : public ::testing::Test
{
protected:
    void SetUp() override { Init_Sound(); }
    void TearDown() override { HKAssembly_BC::Terminate(); }
};

TEST_F(ApiSound, GroupsVolumesAndListeners)
{
    EXPECT_FLOAT_EQ(Snd().GetVolumeByGroup(0), 1.0f);
    // Groups are a bit mask: 0x6 sets bits 1 and 2 together, so reading 0x4 alone gives 0.5 while
    // 0x1 keeps 1.0.
    Snd().SetVolumeByGroup(0x6, 0.5f);
    EXPECT_FLOAT_EQ(Snd().GetVolumeByGroup(0x6), 0.5f);
    EXPECT_FLOAT_EQ(Snd().GetVolumeByGroup(0x4), 0.5f) << "groups 1 and 2 changed";
    EXPECT_FLOAT_EQ(Snd().GetVolumeByGroup(0x1), 1.0f);
    // The result is the mask from before the call, so the second call shows the bit that the first
    // one set.
    const unsigned long before = Snd().DisableSoundsByGroup(0x1);
    EXPECT_EQ(Snd().DisableSoundsByGroup(0x1), before | 0x1);
    Snd().EnableSoundsByGroup(0x1);
    Snd().SetVolumeByGroup(0x6, 1.0f);
    // Global volume is held to 0 to 1: 1.5 reads back as 1.0 and -0.2 as 0.0.
    Snd().SetGlobalVolume(1.5f);
    EXPECT_FLOAT_EQ(Snd().GetGlobalVolume(), 1.0f);
    Snd().SetGlobalVolume(-0.2f);
    EXPECT_FLOAT_EQ(Snd().GetGlobalVolume(), 0.0f);
    Snd().SetGlobalVolume(1.0f);
    Snd().SetVideoVolume(2.0f);
    EXPECT_FLOAT_EQ(Snd().GetVideoVolume(), 1.0f);
    EXPECT_EQ(Snd().Set3DNumListeners(5), 0ul);
    EXPECT_EQ(Snd().Set3DNumListeners(1), 1ul);
    EXPECT_EQ(Snd().Get3DNumListeners(), 1);
    // The direction vectors are normalised in place through their pointers: (3, 0, 4) has length 5
    // and becomes (0.6, 0, 0.8).
    DTVector3d p(0, 0, 0), v(0, 0, 0), f(3, 0, 4), u(0, 2, 0);
    EXPECT_EQ(Snd().SetListenerPosition(0, &p, &v, &f, &u), 1ul);
    EXPECT_FLOAT_EQ(f.x, 0.6f);
    EXPECT_FLOAT_EQ(f.z, 0.8f);
    EXPECT_FLOAT_EQ(u.y, 1.0f);
    // With the listener count set to 1 above, index 0 is the last one accepted.
    EXPECT_EQ(Snd().SetListenerPosition(1, &p, &v, &f, &u), 0ul);
    float spectrum[64];
    EXPECT_EQ(Snd().GetFMODSpectrum(spectrum, 64, 0, 3), 0);
    EXPECT_EQ(Snd().Play(0x2A7FF123, 0x17000001, 0), 0xC0000001ul) << "no such object";
    EXPECT_EQ(Snd().GetMusicState(0x2A7FF123, 0x58000001), -1);
    EXPECT_EQ(Snd().HasSoundManager(0x2A7FF123), 0ul);
    // The audio library stays: the database's memory slots of this process hold its audio slots.
    audio_::AudioMgr::DestroyInstance();
}

TEST_F(ApiSound, AudioSwitchedOffAnswersWithoutPlaying)
{
    HALibrary::HAMgr::GetInstance();  // made while audio is on, as at start-up
    audio_::gbDisableAudio = true;
    // With audio off the unknown object is no error: the same call gives 0xC0000001 when audio is
    // on.
    EXPECT_EQ(Snd().Play(0x2A7FF123, 0x17000001, 0), 0ul);
    EXPECT_EQ(Snd().GetMusicState(0x2A7FF123, 0x58000001), -1);
    EXPECT_EQ(Snd().Set3DNumListeners(3), 1ul);
    EXPECT_EQ(Snd().Get3DNumListeners(), -1);
    EXPECT_EQ(Snd().IsPlaying(0x2A7FF123, 0x17000001), 0ul);
    // Destroyed while the flag is still set, so an instance made with audio off is not left for a
    // later test.
    audio_::AudioMgr::DestroyInstance();
    audio_::gbDisableAudio = false;
}

// A placed object given a sound manager with two events that play silent recording playbacks.
struct Silent : audiotest::IdlePlayback<>
{
    // Nothing counts this down, so a started playback runs until Stop sets it to 0. The playing,
    // completed and release answers all follow from it.
    int left = 0;
    bool Play(unsigned long flags, void*) override
    {
        left = flags == 2 ? 0 : 1000;
        return true;
    }
    void Stop(void*) override { left = 0; }
    bool IsPlaying(void*) override { return left > 0; }
    bool IsPlayCompleted(void*) override { return left <= 0; }
    bool IsReleaseAllowed(void*) override { return left <= 0; }
    float GetTotalPlayTime(unsigned long, void*) override { return 2.5f; }
    uint32_t GetSoundUID() const override { return 0x01000000; }
};

TEST_F(ModelSceneTest, ObjectSoundsPlayStopAndAnswerThroughTheirManager)
{
    database::GameObjectInstance& rig = *Placed("rig0");
    Silent playback[2];
    std::vector<uint8_t> bytes[2];
    database::SoundEventData* data[2];
    for (int i = 0; i < 2; ++i)
    {
        // 156 bytes are a 148-byte record followed by one 8-byte entry. The value 148 written at
        // offset 144 is where that entry starts, counted from the base address given to the
        // context.
        bytes[i].assign(156, 0);
        uint8_t* b = bytes[i].data();
        const uint32_t uid = 0x17000010u + static_cast<uint32_t>(i) * 0x10, order = 1, count = 1, entries = 148,
                       word = 0xFFFFFFFFu, weight = 100;
        std::memcpy(b + 12, &uid, 4);
        std::memcpy(b + 52, &order, 4);
        std::memcpy(b + 124, &count, 4);
        std::memcpy(b + 144, &entries, 4);
        std::memcpy(b + 148, &word, 4);
        std::memcpy(b + 152, &weight, 4);
        lip::RelocationContext ctx;
        ctx.SetBaseAddress(b);
        // The object is built over its own raw bytes, so the vector owns the memory and must
        // outlive it. It must not be deleted; the destructor is called by hand at the end.
        data[i] = new (b) database::SoundEventData(ctx);
        data[i]->mpEntries[0].mpPlayed = &playback[i];
    }
    // Listed with the higher id first, so the index checks below show that the manager orders its
    // events by id.
    database::SndMgrDefinition::SoundEventEntry entries[2] = {{1, 0, data[1]}, {2, 1, data[0]}};
    database::SndMgrDefinition definition = {2, 0, entries, nullptr};
    rig.mpSndMgr = new database::SndMgr(&rig, definition);
    const unsigned long id = rig.GetUid();
    EXPECT_EQ(Snd().HasSoundManager(id), 1ul);
    EXPECT_EQ(Snd().GetNumOfSoundEvents(id), 2ul);
    EXPECT_EQ(Snd().GetSndEventUidByIndex(id, 0), 0x17000010ul) << "in ascending id";
    EXPECT_EQ(Snd().GetSndEventUidByIndex(id, 1), 0x17000020ul);
    EXPECT_EQ(Snd().GetSndEventUidByIndex(id, 2), 0ul);
    EXPECT_EQ(Snd().Play(id, 0x17000010, 0), 0ul);
    EXPECT_EQ(Snd().Play(id, 0x17000020, 0), 0ul);
    EXPECT_EQ(Snd().Play(id, 0x17000099, 0), 0xC0000001ul) << "not one of its sounds";
    // A few frames pass before the playback is looked at, so the test does not depend on which
    // update starts it.
    for (int f = 0; f < 4; ++f)
    {
        audio_::AudioMgr::GetInstance()->Update(1.0f / 60.0f);
    }
    EXPECT_EQ(Snd().IsPlaying(id, 0x17000010), 1ul);
    EXPECT_GT(playback[0].left, 0) << "the entry started";
    EXPECT_FLOAT_EQ(Snd().GetTotalPlaybackTime(id, 0, 0x17000010), 2.5f);
    Snd().SetSoundMasterVolume(id, 0x17000010, 3.0f);
    EXPECT_FLOAT_EQ(Snd().GetSoundMasterVolume(id, 0x17000010), 1.0f);
    EXPECT_EQ(Snd().GetMusicState(id, 0x17000010), -1) << "a sound event is no music";
    // 0xFFFFFFFF in place of an event id stops both events with one call.
    Snd().StopSound(id, 0xFFFFFFFF);
    for (int f = 0; f < 4; ++f)
    {
        audio_::AudioMgr::GetInstance()->Update(1.0f / 60.0f);
    }
    EXPECT_EQ(Snd().IsPlaying(id, 0x17000010), 0ul);
    EXPECT_EQ(Snd().IsPlaying(id, 0x17000020), 0ul);
    // The manager goes first, while the event data it was built from still exists. The pool count
    // of 0 then shows that its events were given back.
    delete rig.mpSndMgr;
    rig.mpSndMgr = nullptr;
    EXPECT_EQ(audio_::AudioMgr::GetInstance()->GetSndEventPoolUsed(), 0u);
    for (database::SoundEventData* d : data)
    {
        d->~SoundEventData();
    }
    audio_::AudioMgr::DestroyInstance();
}
}  // namespace
