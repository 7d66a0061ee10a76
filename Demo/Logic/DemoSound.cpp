/*
 * Plays the demo's sounds on the calling object through kHandleSelf, so each function must run
 * from the logic of the object that is to sound. Names are looked up again at each call; only the
 * music's last state is remembered, in gBusy.
 */
#include "DemoSound.h"

#include <cstdio>

namespace
{
const ApiCons_& Cons(EFApiSlot* cons)
{
    return *reinterpret_cast<const ApiCons_*>(cons);
}
const ApiSound_& Sound(EFApiSlot* cons)
{
    return *reinterpret_cast<const ApiSound_*>(Cons(cons).GetApiSound());
}
unsigned long Uid(EFApiSlot* cons, unsigned long type, const char* name)
{
    const ApiDatabase_& db = *reinterpret_cast<const ApiDatabase_*>(Cons(cons).GetApiDatabase());
    return db.GetUIDFromHash(db.GenerateHash(type, name));
}
// False stands for calm, so no state is sent until growing is first true.
bool gBusy = false;
}  // namespace

void DemoSoundDrone(EFApiSlot* cons)
{
    Sound(cons).Play(kHandleSelf, Uid(cons, UIDTYPE_SOUND_EVENT_DATA, "hum"), 0);
}

void DemoSoundStart(EFApiSlot* cons)
{
    // A nonzero result from Play is taken as a failure.
    if (Sound(cons).Play(kHandleSelf, Uid(cons, UIDTYPE_INTERACTIVE_MUSIC_DATA, "demomusic"), 0) != 0)
    {
        std::printf("demo: the music could not start\n");
    }
}

void DemoSoundEverySecond(EFApiSlot* cons, unsigned second, bool growing)
{
    const ApiSound_& sound = Sound(cons);
    sound.Play(kHandleSelf, Uid(cons, UIDTYPE_SOUND_EVENT_DATA, "chime"), 0);
    const unsigned long music = Uid(cons, UIDTYPE_INTERACTIVE_MUSIC_DATA, "demomusic");
    if (sound.IsPlaying(kHandleSelf, music) == 0)
    {
        sound.Play(kHandleSelf, music, 0);  // the theme played to its end: from its start again
    }
    // Acts on a change only: the calls false, true, true, false set busy on the second and calm on
    // the fourth.
    if (growing != gBusy)
    {
        gBusy = growing;
        sound.SetMusicState(kHandleSelf, music, Uid(cons, UIDTYPE_IM_STATE_DATA, growing ? "busy" : "calm"));
        std::printf("demo: t=%us music %s\n", second, growing ? "busy" : "calm");
        std::fflush(stdout);
    }
}
