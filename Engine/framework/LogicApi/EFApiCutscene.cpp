// gApiCutscene: thin adaptors over the cut-scene player.
#include <cmath>

#include "Engine/framework/CutScene/EFCutSceneStreamer.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/WorldManager.h"

namespace
{
EFCutSceneStreamer& Player()
{
    return EFCutSceneStreamer::mInstance;
}

// Passes a negative result on and turns anything else into 0, so logic sees either an error or 0:
// -1 stays -1, while 3 becomes 0.
long CutSceneStreamPlay(unsigned long id, const char* language, database::MemorySlot* slot)
{
    const long r = Player().SendPlayCommand(id, language, slot);
    return r < 0 ? r : 0;
}

long CutSceneStreamSkip()
{
    const long r = Player().SendSkipCommand();
    return r < 0 ? r : 0;
}

long CutSceneStreamSetVolume(float volume)
{
    // Written as a negated range check so that NaN is refused too: every comparison with NaN is
    // false.
    if (!(volume >= 0.0f && volume <= 1.0f))
    {
        return static_cast<long>(0xC0000001u);
    }
    // Stored whether or not something plays; the audio is adjusted at once only during playback.
    Player().SetVolume(volume);
    if (Player().IsPlaying())
    {
        Player().UpdateAudioVolume(volume);
    }
    return 0;
}

// One body serves both time and duration, with the player's getter as a template parameter. On
// failure the code is 1 and the value 0, so only the code tells a failed read from a true 0.
template <long (EFCutSceneStreamer::*kRead)(float*) const>
float ReadClock(long* code)
{
    float value = 0.0f;
    const long r = (Player().*kRead)(&value);
    if (code != nullptr)
    {
        *code = r == 0 ? 0 : 1;
    }
    return r == 0 ? value : 0.0f;
}

unsigned long CutSceneStreamGetSlotSize(unsigned long id)
{
    return Player().GetSlotSize(id);
}

unsigned long CutSceneStreamGetAudioSize(unsigned long id)
{
    return Player().GetAudioSize(id);
}

void CutSceneStreamSetSpeed(float speed)
{
    Player().SetSpeed(speed);
}

long CutSceneStreamSetPause(long pause)
{
    Player().SetPause(pause != 0);
    return 0;
}

long CutSceneIsGameObjectInCurrentCutScene(unsigned long object, unsigned long ask, long* code)
{
    // With ask at 0 the player is not consulted: both the answer and the code are 0.
    if (ask == 0)
    {
        if (code != nullptr)
        {
            *code = 0;
        }
        return 0;
    }
    if (object == 0x2AFFFFFFul)
    {
        // The object whose logic runs.
        world::WorldManager* world = gpoWorldMgr.Get();
        database::GameObjectInstance* self = world != nullptr ? world->GetGameObject(object) : nullptr;
        // If no object is found the id becomes 0, and the player is still asked with it.
        object = self != nullptr ? self->GetUid() : 0;
    }
    unsigned long inScene = 0;
    const long r = Player().IsGameObjectInCutScene(object, inScene);
    if (code != nullptr)
    {
        *code = r == 0 ? 0 : 1;
    }
    // A 0 means that the object is not in the scene only when the code is 0 as well; a failed
    // query gives 0 with code 1.
    return r == 0 ? static_cast<long>(inScene) : 0;
}
}  // namespace

void InitCutsceneEntries()
{
    ApiCutscene_& t = ApiTable<ApiCutscene_>(gApiCutscene);
    t.CutSceneStreamPlay = CutSceneStreamPlay;
    t.CutSceneStreamSkip = CutSceneStreamSkip;
    t.CutSceneStreamSetVolume = CutSceneStreamSetVolume;
    // Both clock entries come from the same template, so they report failure in the same way.
    t.CutSceneStreamGetTime = ReadClock<&EFCutSceneStreamer::GetTime>;
    t.CutSceneStreamGetDuration = ReadClock<&EFCutSceneStreamer::GetDuration>;
    t.CutSceneStreamGetSlotSize = CutSceneStreamGetSlotSize;
    t.CutSceneStreamGetAudioSize = CutSceneStreamGetAudioSize;
    t.CutSceneStreamSetSpeed = CutSceneStreamSetSpeed;
    t.CutSceneStreamSetPause = CutSceneStreamSetPause;
    t.CutSceneIsGameObjectInCurrentCutScene = CutSceneIsGameObjectInCurrentCutScene;
}
