// gApiSound: thin adaptors to a game object's sound manager, the audio manager's groups and volumes, the
// audio library's listeners and the DSP-zone manager. The managers are made on first use.
#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Audio/DSPZone.h"
#include "Engine/framework/Audio/SndMgr.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/WorldManager.h"

namespace
{
// PlayAtPosition returns this when the sound did not start; its success value is 0.
constexpr unsigned long kFailure = 0xC0000001ul;
// Passed as the sound id, this makes StopSound and KillSound act on all sounds of the object, so
// it cannot serve as the id of a single sound.
constexpr unsigned long kAllSounds = 0xFFFFFFFFul;

// Finds the sound manager of one object. Null means no world manager, no such object or an object
// without sounds. It does not look at gbDisableAudio; entries that must stay quiet while audio is
// off test that themselves.
database::SndMgr* Manager(unsigned long object)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    database::GameObjectInstance* o = world != nullptr ? world->GetGameObject(object) : nullptr;
    return o != nullptr ? o->mpSndMgr : nullptr;
}

audio_::AudioMgr& Audio()
{
    return *audio_::AudioMgr::GetInstance();
}

// The sound manager reports success as non-zero, and logic expects the opposite, so the result is
// turned round: a started sound gives 0 and a refusal or a missing manager gives kFailure.
unsigned long PlayAtPosition(unsigned long object, unsigned long sound, unsigned long flags, const DTVector3d* position)
{
    // With audio switched off the request counts as a success, so logic does not take a muted game
    // for a failed sound.
    if (audio_::gbDisableAudio)
    {
        return 0;
    }
    database::SndMgr* m = Manager(object);
    return m != nullptr && m->PlaySound(sound, flags, position) != 0 ? 0 : kFailure;
}
// Shares the whole path of PlayAtPosition, including the disabled case; the null position tells
// the sound manager that none was given.
unsigned long Play(unsigned long object, unsigned long sound, unsigned long flags)
{
    return PlayAtPosition(object, sound, flags, nullptr);
}
void StopSound(unsigned long object, unsigned long sound)
{
    // Disabled audio is treated as a missing manager, so one null test covers both cases and the
    // object is not even looked up. The other per-object playback entries use the same form.
    database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object);
    if (m != nullptr)
    {
        sound == kAllSounds ? m->StopAllSound() : m->StopSound(sound);
    }
}
void KillSound(unsigned long object, unsigned long sound)
{
    database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object);
    if (m != nullptr)
    {
        sound == kAllSounds ? m->KillAllSound() : m->KillSound(sound);
    }
}
// The object handle itself is passed on, without being resolved here, so the audio manager and not
// this entry deals with a handle that names nothing.
void SetListener(unsigned long object)
{
    Audio().SetListener(object);
}
// Goes straight to the audio library's manager and not through AudioMgr, since the listener is
// chosen here by index and explicit vectors and not by object as in SetListener.
unsigned long SetListenerPosition(unsigned long index, DTVector3d* position, DTVector3d* velocity, DTVector3d* forward,
                                  DTVector3d* up)
{
    return HALibrary::HAMgr::GetInstance()->Set3DListenerAttributes(index, position, velocity, forward, up);
}
unsigned long Set3DNumListeners(unsigned long count)
{
    return HALibrary::HAMgr::GetInstance()->Set3DNumListeners(count);
}
long Get3DNumListeners()
{
    return static_cast<long>(HALibrary::HAMgr::GetInstance()->Get3DNumListeners());
}
// The mask selects groups across objects, so no object handle is needed. Among the entries that go
// to AudioMgr, only pause and resume test gbDisableAudio; a pause requested while audio is off is
// dropped and not remembered here.
void PauseSounds(unsigned long mask)
{
    if (!audio_::gbDisableAudio)
    {
        Audio().PauseSoundsFromGroup(mask);
    }
}
void ResumeSounds(unsigned long mask)
{
    if (!audio_::gbDisableAudio)
    {
        Audio().ResumeSoundsFromGroup(mask);
    }
}
unsigned long GetConsoleSoundMode()
{
    return HALibrary::HAMgr::GetInstance()->GetConsoleSoundMode();
}
// The volume entries do not depend on gbDisableAudio, so group and global volumes can still be
// read and set while audio is off.
float GetVolumeByGroup(unsigned long mask)
{
    return Audio().GetVolumeByGroup(mask);
}
void SetVolumeByGroup(unsigned long mask, float volume)
{
    Audio().SetVolumeByGroup(mask, volume);
}
void SetGlobalVolume(float volume)
{
    Audio().SetGlobalVolume(volume);
}
float GetGlobalVolume()
{
    return Audio().GetGlobalVolume();
}
void SetSoundMasterVolume(unsigned long object, unsigned long sound, float volume)
{
    if (database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object))
    {
        m->SetSoundMasterVolume(sound, volume);
    }
}
// The fallback 0.0 is also a legal volume, so a silent sound and an object without a sound manager
// look the same to the caller.
float GetSoundMasterVolume(unsigned long object, unsigned long sound)
{
    database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object);
    return m != nullptr ? m->GetSoundMasterVolume(sound) : 0.0f;
}
// Logic passes the index before the sound, while the sound manager takes the sound first. Both are
// unsigned long, so the compiler would not notice if the swap were lost. GetTotalPlaybackTime does
// the same.
float GetCurrentPlaybackTime(unsigned long object, unsigned long index, unsigned long sound)
{
    database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object);
    return m != nullptr ? m->GetCurrentPlaybackTime(sound, index) : 0.0f;
}
float GetTotalPlaybackTime(unsigned long object, unsigned long index, unsigned long sound)
{
    database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object);
    return m != nullptr ? m->GetTotalPlaybackTime(sound, index) : 0.0f;
}
// Missing manager, disabled audio and a sound that is not playing all give 0.
unsigned long IsPlaying(unsigned long object, unsigned long sound)
{
    database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object);
    return m != nullptr && m->IsSoundPlaying(sound) ? 1 : 0;
}
void SetPitch(unsigned long object, unsigned long sound, float pitch)
{
    if (database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object))
    {
        m->SetSoundPitch(sound, pitch);
    }
}
void SetPitchByGroup(unsigned long mask, float pitch)
{
    Audio().SetPitchByGroup(mask, pitch);
}
void SetMaxInstancesInGroup(unsigned long mask, unsigned long count)
{
    Audio().SetMaxInstancesInGroup(mask, count);
}
void ParentSoundToJoint(unsigned long object, unsigned long sound, unsigned long a, unsigned long b)
{
    if (database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object))
    {
        m->ParentSoundToJoint(sound, a, b);
    }
}
// The mode crosses over by its number, so AudioModes_ and HAModes have to keep equal values for
// equal modes; changing one enum means changing the other.
void SetAudioEngineMode(AudioModes_ mode)
{
    HALibrary::HAMgr::GetInstance()->SetEngineMode(static_cast<HALibrary::HAModes>(mode));
}
void SetBlendFactor(unsigned long object, unsigned long sound, float factor)
{
    if (database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object))
    {
        m->SetBlendFactor(sound, factor);
    }
}
void SetVideoVolume(float volume)
{
    Audio().SetVideoVolume(volume);
}
float GetVideoVolume()
{
    return Audio().GetVideoVolume();
}
// Acts on one sound of one object, unlike PauseSounds, which takes a group mask. ResumeSingleSound
// is its counterpart.
void PauseSingleSound(unsigned long object, unsigned long sound)
{
    if (database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object))
    {
        m->PauseSound(sound);
    }
}
void ResumeSingleSound(unsigned long object, unsigned long sound)
{
    if (database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object))
    {
        m->ResumeSound(sound);
    }
}
// Disabling and enabling are one operation of the audio manager, told apart by the final argument,
// and its result is returned as it stands.
unsigned long DisableSoundsByGroup(unsigned long mask)
{
    return Audio().EnableSoundsByGroup(mask, false);
}
unsigned long EnableSoundsByGroup(unsigned long mask)
{
    return Audio().EnableSoundsByGroup(mask, true);
}
void StopSoundsByGroup(unsigned long mask)
{
    Audio().StopSoundsByGroup(mask);
}
// Empty functions that give their table slots something callable, so logic can use those entries
// without testing for null. The parameter lists must match the slots; one function can then serve
// several of them.
void Ignore2(unsigned long, unsigned long) {}
void IgnoreVolume(unsigned long, float) {}
void SetMusicState(unsigned long object, unsigned long music, unsigned long state)
{
    if (database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object))
    {
        m->SetMusicState(music, state);
    }
}
// -1 marks audio being off or no sound manager, which keeps this case apart from a state of 0.
long GetMusicState(unsigned long object, unsigned long music)
{
    database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object);
    return m != nullptr ? static_cast<long>(m->GetMusicState(music)) : -1;
}
void PreBuffer(unsigned long object, unsigned long sound)
{
    if (database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object))
    {
        m->PreBuffer(sound);
    }
}
void PreBufferMusicTheme(unsigned long object, unsigned long a, unsigned long b)
{
    if (database::SndMgr* m = audio_::gbDisableAudio ? nullptr : Manager(object))
    {
        m->PreBufferMusicTheme(a, b);
    }
}
float GetProgressIndicator()
{
    return Audio().GetProgressIndicator();
}
void IgnoreImage(unsigned long) {}
void IgnoreImageName(const char*) {}
// The entries that list an object's events and music do not test gbDisableAudio, so the contents
// can be counted and walked while audio is off.
unsigned long GetNumOfSoundEvents(unsigned long object)
{
    database::SndMgr* m = Manager(object);
    return m != nullptr ? m->GetSoundEventCount() : 0;
}
// The index is checked against the count before the lookup. With 3 events, 0 to 2 are passed on
// and 3 returns 0, the same answer as for an object without a sound manager.
unsigned long GetSndEventUidByIndex(unsigned long object, unsigned long index)
{
    database::SndMgr* m = Manager(object);
    return m != nullptr && index < m->GetSoundEventCount() ? m->GetSndEventUidByIndex(index) : 0;
}
unsigned long GetNumOfIntMusic(unsigned long object)
{
    database::SndMgr* m = Manager(object);
    return m != nullptr ? m->GetMusicCount() : 0;
}
// Follows the event lookup above but is bounded by the music count, so an index taken from one
// list must not be used for the other.
unsigned long GetIntMusicUidByIndex(unsigned long object, unsigned long index)
{
    database::SndMgr* m = Manager(object);
    return m != nullptr && index < m->GetMusicCount() ? m->GetIntMusicUidByIndex(index) : 0;
}
unsigned long HasSoundManager(unsigned long object)
{
    return Manager(object) != nullptr ? 1 : 0;
}
long GetFMODSpectrum(float* values, int count, int channelOffset, int window)
{
    return HALibrary::HAMgr::GetInstance()->GetSpectrum(values, count, channelOffset, window);
}
// Reports zero tracks and leaves the array unwritten, so a caller must go by the returned count
// before reading it.
unsigned long EnumerateTracks(unsigned long*)
{
    return 0;
}
void PlayTrack(unsigned long, float, unsigned long) {}
void SetTrackVolume(float) {}
void StopTrack() {}
// Turns a uid into a DSP zone, or null. The part of the uid above its low 24 bits is its type, so
// the shift rejects other kinds of item before the database is asked: 0x12000005 would be tested
// as type 0x12. The HasInstance test comes before GetInstance, so a missing database gives null.
database::DSPZone* Zone(unsigned long uid)
{
    if ((uid >> 24) != UIDTYPE_DSP_ZONE || !database::DatabaseManager::HasInstance())
    {
        return nullptr;
    }
    lip::ItemHead* item = static_cast<lip::ItemHead*>(database::DatabaseManager::GetInstance()->QueryItemByUid(uid));
    // The item found must carry exactly the requested uid. Together with the type test above this
    // is what justifies the static_cast, which checks nothing itself.
    return item != nullptr && item->muiUid == uid ? static_cast<database::DSPZone*>(item) : nullptr;
}
// A uid that does not lead to a zone is ignored, and the zone manager is not fetched in that case.
void EnableDSPZone(unsigned long uid)
{
    if (database::DSPZone* z = Zone(uid))
    {
        audio_::DSPZoneMgr::GetInstance()->EnableDspZone(z);
    }
}
void DisableDSPZone(unsigned long uid)
{
    if (database::DSPZone* z = Zone(uid))
    {
        audio_::DSPZoneMgr::GetInstance()->DisableDspZone(z);
    }
}
void ReleaseBinkBuffer()
{
    HALibrary::HAMgr::GetInstance()->ReleaseBinkBuffer();
}
unsigned long IsSystemBackgroundMusicActive()
{
    return HALibrary::HAMgr::GetInstance()->IsSystemBackgroundMusicActive();
}
void OverrideSystemBackgroundMusic()
{
    HALibrary::HAMgr::GetInstance()->OverrideSystemBackgroundMusic();
}
void RestoreSystemBackgroundMusic()
{
    HALibrary::HAMgr::GetInstance()->RestoreSystemBackgroundMusic();
}
}  // namespace

// Must run before logic makes its first sound call. The slots are matched by name and signature
// only, and several share one function, so changing a function can affect more than one entry.
void InitSoundEntries()
{
    ApiSound_& t = ApiTable<ApiSound_>(gApiSound);
    t.Play = Play;
    t.PlayAtPosition = PlayAtPosition;
    t.StopSound = StopSound;
    t.KillSound = KillSound;
    t.SetListener = SetListener;
    t.SetListenerPosition = SetListenerPosition;
    t.Set3DNumListeners = Set3DNumListeners;
    t.Get3DNumListeners = Get3DNumListeners;
    t.PauseSounds = PauseSounds;
    t.ResumeSounds = ResumeSounds;
    t.GetConsoleSoundMode = GetConsoleSoundMode;
    t.GetVolumeByGroup = GetVolumeByGroup;
    t.SetVolumeByGroup = SetVolumeByGroup;
    t.SetGlobalVolume = SetGlobalVolume;
    t.GetGlobalVolume = GetGlobalVolume;
    t.SetSoundMasterVolume = SetSoundMasterVolume;
    t.GetSoundMasterVolume = GetSoundMasterVolume;
    t.GetCurrentPlaybackTime = GetCurrentPlaybackTime;
    t.GetTotalPlaybackTime = GetTotalPlaybackTime;
    t.IsPlaying = IsPlaying;
    t.SetPitch = SetPitch;
    t.SetPitchByGroup = SetPitchByGroup;
    t.SetMaxInstancesInGroup = SetMaxInstancesInGroup;
    t.ParentSoundToJoint = ParentSoundToJoint;
    t.SetAudioEngineMode = SetAudioEngineMode;
    t.SetBlendFactor = SetBlendFactor;
    t.SetVideoVolume = SetVideoVolume;
    t.GetVideoVolume = GetVideoVolume;
    t.PauseSingleSound = PauseSingleSound;
    t.ResumeSingleSound = ResumeSingleSound;
    t.DisableSoundsByGroup = DisableSoundsByGroup;
    t.EnableSoundsByGroup = EnableSoundsByGroup;
    t.StopSoundsByGroup = StopSoundsByGroup;
    // These effect and state slots accept their arguments and drop them; logic gets no sign that
    // nothing happened.
    t.SetDSPEffectForGroup = Ignore2;
    t.SetDSPEffectMasterVolume = IgnoreVolume;
    t.SetGCDSPEffect = Ignore2;
    t.SetMatrixState = Ignore2;
    t.SetMusicState = SetMusicState;
    t.GetMusicState = GetMusicState;
    t.PreBuffer = PreBuffer;
    t.PreBufferMusicTheme = PreBufferMusicTheme;
    t.GetProgressIndicator = GetProgressIndicator;
    // The variants that mention sync use the plain pause and resume functions, so here they behave
    // exactly like PauseSounds and ResumeSounds.
    t.PauseSoundsAndRemoveSync = PauseSounds;
    t.ResumeSoundsAndRestoreSync = ResumeSounds;
    t.SetXBOXActiveDSPImage = IgnoreImage;
    t.SetXBOXActiveDSPImageWithFilename = IgnoreImageName;
    t.GetNumOfSoundEvents = GetNumOfSoundEvents;
    t.GetSndEventUidByIndex = GetSndEventUidByIndex;
    t.GetNumOfIntMusic = GetNumOfIntMusic;
    t.GetIntMusicUidByIndex = GetIntMusicUidByIndex;
    t.HasSoundManager = HasSoundManager;
    t.GetFMODSpectrum = GetFMODSpectrum;
    // The track entries are filled with functions that do nothing, and the enumeration reports no
    // tracks, so logic that goes by the count finds none to play.
    t.EnumerateXBOXSoundTracks = EnumerateTracks;
    t.PlayXBOXSoundTrack = PlayTrack;
    t.SetXBOXSoundTrackVolume = SetTrackVolume;
    t.StopXBOXSoundTrack = StopTrack;
    t.EnableDSPZone = EnableDSPZone;
    t.DisableDSPZone = DisableDSPZone;
    t.ReleaseBinkBuffer = ReleaseBinkBuffer;
    t.IsSystemBackgroundMusicActive = IsSystemBackgroundMusicActive;
    t.OverrideSystemBackgroundMusic = OverrideSystemBackgroundMusic;
    t.RestoreSystemBackgroundMusic = RestoreSystemBackgroundMusic;
}
