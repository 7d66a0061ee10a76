// A load unit's sound bank read into its audio slot, its sound items built over it and played, and its
// unload waiting for the live playback to end before the audio memory goes back.
#include <gtest/gtest.h>

#include "Engine/Libraries/H/Audio/HAMemorySlot.h"
#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Audio/HARefCounter.h"
#include "Engine/Libraries/H/Audio/HASnd.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Audio/SndEvent.h"
#include "Engine/framework/Audio/SndMgr.h"
#include "Engine/framework/Audio/SoundEventData.h"
#include "Engine/framework/Database/DatabaseCommands.h"
#include "Engine/framework/Database/DatabaseFixture_testutil.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/DatabaseServices.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"

namespace
{
using database::DatabaseManager;

// Needs the load, the playback and the unload in this order, since each stage checks state that
// the one before it left behind.
TEST(SoundBank, PlayedFromItsBankAndTheUnloadWaitsForThePlaybackToEnd)
{
    DatabaseManager* db = DatabaseManager::GetInstance();
    audio_::AudioMgr* audio = audio_::AudioMgr::GetInstance();  // the sound items' factories and the pump
    dbtest::UseSteppingClock(0.0001);
    HALibrary::HAMgr* lib = HALibrary::HAMgr::GetInstance();
    // Taken before Startup, so the comparison at the end covers just the audio memory this test
    // caused to be used. A root slot that does not exist yet counts as 0.
    const uint32_t rootUsed = lib->GetRootSlot() != nullptr ? lib->GetRootSlot()->muiUsed : 0;
    ASSERT_TRUE(db->Startup("fixt", "sounds", {}));
    database::MemorySlot* slot = db->GetRootSlot()->GetFirstChild();
    // The pointer checks that guard a later dereference are ASSERTs, which end the test; plain
    // value checks are EXPECTs, so that one run can report several of them.
    ASSERT_NE(slot, nullptr);
    HALibrary::HAMemorySlot* bank = slot->GetAudioSlot();
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->muiStatus, static_cast<uint32_t>(HALibrary::SNDBANK_DONE));
    EXPECT_GT(bank->muiUsed, 4000u);
    auto* body = static_cast<HALibrary::HASndBody*>(db->QueryItemByHash(lip::MakeNameHash(90, "tone_body")));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->muiDataOffset, bank->muiBase) << "the body's data is the bank's first image";
    auto* data = static_cast<database::SoundEventData*>(db->QueryItemByHash(lip::MakeNameHash(23, "beep")));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->muiEntryCount, 1u);
    EXPECT_NE(data->mpEntries[0].mpPlayed, nullptr) << "the entry names the sample";
    // The uid is kept as well as the pointer: after the unload the pointer may not be followed,
    // and only a new query by uid can show that the item is gone.
    const uint32_t counterUid = lip::MakeUid(19, dbtest::kSoundsIndex, 0);
    auto* counter = static_cast<HALibrary::HARefCounter*>(db->QueryItemByUid(counterUid));
    ASSERT_NE(counter, nullptr);

    // Played as a managed sound whose owner went away: an orphan, released by the manager once it ends.
    database::SndEventRes res;
    // The event is given the address of the local `res`, which must therefore outlive its use as
    // the event's resource.
    auto* e = static_cast<audio_::SndEvent*>(audio->GetSoundInstance(audio_::UIDDATA_SOUND_EVENT, nullptr, data));
    ASSERT_NE(e, nullptr);
    e->mpResource = &res;
    ASSERT_TRUE(e->Play(0, nullptr));
    // Four updates of 1/60 s advance the audio by about 0.067 s before the reference count is
    // read.
    for (int f = 0; f < 4; ++f)
    {
        audio->Update(1.0f / 60.0f);
    }
    EXPECT_EQ(counter->GetCount(), 2u) << "the sample's playback and the registered event";
    EXPECT_TRUE(e->IsPlaying(nullptr));
    // Cleared before the event is registered as an orphan, so it no longer points at its owner's
    // resource. It is still playing when the unload is queued.
    e->mpResource = nullptr;
    audio->RegisterOrphanSndEntity(e);

    db->AddCommandToQueue(new database::UnloadAndPopChildSlotDbCmd(db->GetRootSlot(), {1000.0f, 1}));
    int frames = 0;
    // Commands and audio advance in turn, because the unload can finish only once the pump has let
    // the playback end. The cap of 2000 passes turns an unload that never finishes into a failed
    // check instead of a hang.
    while (!db->IsCommandQueueEmpty() && frames < 2000)
    {
        db->ProcessCommandQueue();
        database::services::PumpAudioAndFiles();
        ++frames;
    }
    // Tells a finished unload from a loop that ran into the cap.
    EXPECT_TRUE(db->IsCommandQueueEmpty());
    EXPECT_EQ(db->QueryItemByUid(counterUid), nullptr) << "unloaded";
    EXPECT_EQ(audio->GetSndEventPoolUsed(), 0u) << "the stopped event ended and went back to its pool";
    EXPECT_EQ(lib->GetVoicePool().GetUsed(), 0u);
    EXPECT_EQ(lib->GetHandlePool().GetUsed(), 0u) << "no playback handle lost";
    EXPECT_EQ(lib->GetRootSlot() != nullptr ? lib->GetRootSlot()->muiUsed : 0, rootUsed)
        << "the audio memory given back exactly";
    db->Reset();
    audio_::AudioMgr::DestroyInstance();
    dbtest::UseHostClock();
}
}  // namespace
