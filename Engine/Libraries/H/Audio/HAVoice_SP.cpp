// The voice over the sound library: sounds created from the manager's mode and creation record, one
// channel per start, the envelope level multiplied into every volume sent.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/Libraries/H/Audio/HADSPMgr.h"
#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Audio/HAVoice.h"
#include "Engine/Libraries/H/Audio/ISamplePlayback.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/OS/OS.h"

namespace HALibrary
{
namespace
{
// Null when no manager exists yet or any more, which SpecificStart reports as a failed start.
FMOD::System* System()
{
    HAMgr* mgr = HAMgr::GetExistingInstance();
    return mgr != nullptr ? mgr->GetSystem() : nullptr;
}

// Milliseconds cut to 32 bits, so the count wraps after about 49.7 days. Compare times by unsigned
// subtraction, as the tail checks do, because the difference stays right across the wrap.
uint32_t NowMs()
{
    return static_cast<uint32_t>(OSGetTick() / (OS_BUS_CLOCK / 4 / 1000));
}

// Does nothing: the end of a channel is found by polling isPlaying, not by this callback.
FMOD_RESULT ChannelCallback(FMOD_CHANNEL*, FMOD_CHANNEL_CALLBACKTYPE, void*, void*)
{
    return FMOD_OK;
}
}  // namespace

// 0xFFFFFFFF marks "no stop time yet" and "no speaker mask chosen", since 0 could be a real value
// of either.
HAVoice_SP::HAVoice_SP()
    : mpSound(nullptr),
      mpParentSound(nullptr),
      mpChannel(nullptr),
      mbFailed(0),
      mfEnvelopeLevel(0.0f),
      maRolloff{},
      mbMusic(0),
      mszStreamName{},
      mReopen{},
      muiEffectTail(0),
      muiStopTime(0xFFFFFFFFu),
      muiSpeakerOption(0),
      muiSpeakerMask(0xFFFFFFFFu)
{
}

// Creates the sound with the mode and record the manager holds at that moment, so both must be set
// there before the call. A blocking bank is unpacked to its single sub-sound here; a non-blocking
// one is unpacked later by SpecificIsReadyToPlay. On failure the voice owns no new sound.
bool HAVoice_SP::SpecificAcquire(void* data, DSPFX_BC* effect, HAMemorySlot* slot)
{
    if (audio_::gbDisableAudio)
    {
        return true;
    }
    HAMgr* mgr = HAMgr::GetInstance();
    FMOD::System* system = mgr->GetSystem();
    if (system == nullptr || data == nullptr)
    {
        return false;
    }
    const uint32_t mode = mgr->GetNextSoundMode();
    FMOD_CREATESOUNDEXINFO* record = static_cast<FMOD_CREATESOUNDEXINFO*>(mgr->GetCreationRecord());
    mbFailed = 0;
    FMOD::Sound* sound = nullptr;
    if (system->createSound(static_cast<const char*>(data), mode, record, &sound) != FMOD_OK || sound == nullptr)
    {
        return false;
    }
    mpSound = sound;
    mpParentSound = nullptr;
    // Kept for samples too, because SpecificIsReadyToPlay tests the mode of whatever sound it
    // polls.
    mReopen.muiMode = mode;
    if (mode & FMOD_CREATESTREAM)
    {
        // The copy keeps at most 34 characters and the terminator. It is what a reopen passes back
        // as the name.
        std::snprintf(mszStreamName, sizeof(mszStreamName), "%s", static_cast<const char*>(data));
        mReopen.mpEffect = effect;
        mReopen.mpSlot = slot;
        mReopen.muiLength = record != nullptr ? record->length : 0;
        mReopen.muiFrequency = record != nullptr ? static_cast<uint32_t>(record->defaultfrequency) : 0;
        mReopen.muiChannels = record != nullptr ? static_cast<uint32_t>(record->numchannels) : 0;
        mReopen.muiOffset = record != nullptr ? record->fileoffset : 0;
        mReopen.muiMode = mode;
    }
    // Seconds to whole milliseconds, to match NowMs: an effect of 1.5 s gives 1500. 0 means no
    // tail to wait for.
    muiEffectTail = effect != nullptr ? static_cast<uint32_t>(effect->GetFXDuration() * 1000.0f) : 0;
    if (mode & FMOD_NONBLOCKING)
    {
        return true;  // the rest happens once the stream is open
    }
    FMOD_SOUND_TYPE type = FMOD_SOUND_TYPE_UNKNOWN;
    sound->getFormat(&type, nullptr, nullptr, nullptr);
    // An FSB is a container, and what gets played is the sound inside it. The container stays in
    // mpParentSound because releasing it is what frees both.
    if (type == FMOD_SOUND_TYPE_FSB)
    {
        int count = 0;
        FMOD::Sound* sub = nullptr;
        if (sound->getNumSubSounds(&count) != FMOD_OK || count != 1 || sound->getSubSound(0, &sub) != FMOD_OK)
        {
            sound->release();
            mpSound = nullptr;
            return false;
        }
        mpParentSound = sound;
        mpSound = sub;
    }
    return true;
}

// Meant to be polled until it returns true. A non-blocking bank needs at least two asks once open:
// the first takes out sub-sound 0 and returns false, the next checks the parent again and returns
// true. A sound that failed also answers true, so that the start goes ahead and the voice can end.
bool HAVoice_SP::SpecificIsReadyToPlay()
{
    if (mpSound == nullptr)
    {
        return false;
    }
    // Once there is a parent, the open state is asked of the container rather than of the
    // sub-sound.
    FMOD::Sound* probe = mpParentSound != nullptr ? mpParentSound : mpSound;
    FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
    const FMOD_RESULT r = probe->getOpenState(&state, nullptr, nullptr);
    if (r == FMOD_ERR_FILE_DISKEJECTED)
    {
        // The disc went away while streaming: open the stream again from what was kept.
        HAMgr* mgr = HAMgr::GetInstance();
        // Length, frequency, channels, offset and mode go back to the manager first, because
        // SpecificAcquire reads them from there.
        mgr->SetFMODSndInfo(mReopen.muiLength, mReopen.muiFrequency, mReopen.muiChannels, mReopen.muiOffset);
        mgr->SetNextSoundMode(mReopen.muiMode);
        // SpecificAcquire prints its argument into mszStreamName. Passing that same buffer would
        // make source and destination overlap, which snprintf does not allow, hence the local
        // copy.
        char name[sizeof(mszStreamName)];
        std::memcpy(name, mszStreamName, sizeof(name));
        SpecificRelease();
        SpecificAcquire(name, mReopen.mpEffect, mReopen.mpSlot);
        return false;
    }
    if (r != FMOD_OK)
    {
        // mbFailed is still clear at the first error, so repeated polling reports it once per
        // acquire.
        if (!mbFailed)
        {
            OSReport("HAVoice: %s cannot be played (sound library error %d)\n", mszStreamName[0] ? mszStreamName : (mpName ? mpName : "a sound"), static_cast<int>(r));
        }
        mbFailed = 1;
        return true;  // it plays nothing and ends at once
    }
    FMOD_SOUND_TYPE type = FMOD_SOUND_TYPE_UNKNOWN;
    if (state == FMOD_OPENSTATE_READY)
    {
        probe->getFormat(&type, nullptr, nullptr, nullptr);
        if (type == FMOD_SOUND_TYPE_UNKNOWN)
        {
            mbFailed = 1;
            return true;
        }
        const uint32_t mode = mReopen.muiMode;
        if (mpParentSound == nullptr && type == FMOD_SOUND_TYPE_FSB && (mode & FMOD_NONBLOCKING))
        {
            int count = 0;
            if (mpSound->getNumSubSounds(&count) != FMOD_OK)
            {
                mbFailed = 1;
                return false;
            }
            if (count > 0)
            {
                FMOD::Sound* sub = nullptr;
                mpParentSound = mpSound;
                if (mpParentSound->getSubSound(0, &sub) != FMOD_OK || sub == nullptr)
                {
                    mbFailed = 1;
                }
                else
                {
                    mpSound = sub;
                }
            }
            return false;  // ready at the next ask
        }
    }
    return state == FMOD_OPENSTATE_READY && mpParentSound != nullptr;
}

// Starts the channel paused, sets it up, then lets it run, so no part of the sound is heard with
// the library's default volume, pan or pitch. mpChannel has to be set before ApplyParameters,
// since the Apply methods do nothing without a channel.
bool HAVoice_SP::SpecificStart(bool startFlag)
{
    (void)startFlag;
    if (mbFailed)
    {
        return true;  // nothing plays; the voice ends at its next update
    }
    FMOD::System* system = System();
    if (system == nullptr || mpSound == nullptr)
    {
        return false;
    }
    mpChannel = nullptr;
    if (system->playSound(FMOD_CHANNEL_FREE, mpSound, true, &mpChannel) != FMOD_OK || mpChannel == nullptr)
    {
        mpChannel = nullptr;
        return false;
    }
    // Option 0 with an unset mask leaves the speakers alone. Otherwise an unset mask counts as 0,
    // so option 2 alone sends 0x10, and option 2 with mask 3 sends 0x13.
    if (muiSpeakerOption != 0 || muiSpeakerMask != 0xFFFFFFFFu)
    {
        uint32_t mask = muiSpeakerMask == 0xFFFFFFFFu ? 0 : muiSpeakerMask;
        if (muiSpeakerOption == 2)
        {
            mask |= 0x10;
        }
        FMOD_Channel_SetControllerSpeaker(reinterpret_cast<FMOD_CHANNEL*>(mpChannel), mask);
    }
    mpChannel->setCallback(ChannelCallback);
    // Direct level 0 and room level -10000 (-100 dB) keep the new channel out of the reverb until
    // ApplyReverbToLowLevelVoice opens the send.
    FMOD_REVERB_CHANNELPROPERTIES send = {0, -10000, 16, nullptr};
    mpChannel->setReverbProperties(&send);
    mpChannel->setPosition(0, 0x10000);
    // A fresh channel has none of the values sent to an earlier one, so these are sent again even
    // if no setter touched them.
    muiDirty |= DIRTY_VOLUME | DIRTY_PAN | DIRTY_PITCH | DIRTY_POSITION;
    ApplyParameters();
    if (!mbMusic && mb3D)
    {
        Setup3D();
    }
    const bool ok = mpChannel->setPaused(false) == FMOD_OK;
    ApplyPositionToLowLevelVoice();
    return ok;
}

// Picks the volume-over-distance curve and the doppler level from the voice's record. Without a
// record, or in another attenuation mode, the curve is flat at full volume; without a record
// doppler is 0 as well.
void HAVoice_SP::Setup3D()
{
    FMOD_VECTOR points[4];
    int count = 2;
    float doppler = 0.0f;
    const SoundEventRecordAccess* access = GetSoundEventRecordAccess();
    SoundEventRecordAccess::Settings3D s = {};
    const bool have = mpRecord != nullptr && access != nullptr && access->Get3DSettings != nullptr;
    if (have)
    {
        access->Get3DSettings(mpRecord, &s);
        doppler = s.dopplerFactor;
    }
    if (have && s.attenuationMode == 2)
    {
        const bool reversed = (s.flags & 1) != 0;
        // The 0.001 keeps the last two points at different distances when the cut-off equals the
        // maximum distance.
        const float cutOff = s.cutOffDistance == s.maximumDistance ? s.cutOffDistance + 0.001f : s.cutOffDistance;
        // With minimum 5, near 0.8, maximum 50, far 0.2 and cut-off 60 the curve runs (0, 1), (5,
        // 0.8), (50, 0.2), (60, 0). The reversed flag swaps only the end volumes, to 0 at the
        // source and 1 at the cut-off.
        points[0] = {0.0f, reversed ? 0.0f : 1.0f, 0.0f};
        points[1] = {s.minimumDistance, s.nearVolume, 0.0f};
        points[2] = {s.maximumDistance, s.farVolume, 0.0f};
        points[3] = {cutOff, reversed ? 1.0f : 0.0f, 0.0f};
        count = 4;
    }
    else
    {
        points[0] = {0.0f, 1.0f, 0.0f};
        points[1] = {1.0f, 1.0f, 0.0f};
    }
    for (int i = 0; i < 4; ++i)
    {
        maRolloff[i][0] = i < count ? points[i].x : 0.0f;
        maRolloff[i][1] = i < count ? points[i].y : 0.0f;
        maRolloff[i][2] = 0.0f;
    }
    mpChannel->set3DCustomRolloff(points, count);
    mpChannel->set3DDopplerLevel(doppler);
}

bool HAVoice_SP::SpecificIsActive()
{
    if (mbFailed)
    {
        return false;
    }
    bool playing = false;
    if (mpChannel != nullptr)
    {
        mpChannel->isPlaying(&playing);
    }
    // With a tail of 1500 and a stop at 10000 the voice stays active through 11500. The sentinel
    // test matters: just after the clock starts, subtracting 0xFFFFFFFF would give a small number
    // that looks like a running tail.
    if (!playing && muiEffectTail != 0 && muiStopTime != 0xFFFFFFFFu && NowMs() - muiStopTime <= muiEffectTail)
    {
        return true;  // the effect's tail still sounds
    }
    return playing;
}

void HAVoice_SP::SpecificPause()
{
    if (mpChannel != nullptr)
    {
        mpChannel->setPaused(true);
    }
}

void HAVoice_SP::SpecificResume()
{
    if (mpChannel != nullptr)
    {
        mpChannel->setPaused(false);
    }
}

// Only moves the envelope; Update stops the channel once the envelope is DONE. A paused voice goes
// straight to DONE because its envelope does not advance, so a release would never finish.
void HAVoice_SP::SpecificStop()
{
    miState = STATE_STOPPING;
    if (!mbPaused)
    {
        mEnvelope.Stop();
    }
    else
    {
        mEnvelope.muiState = ADSREnvelope::DONE;
    }
}

// Skips the release, but the channel still runs until Update sees DONE, and through the effect's
// tail if there is one.
void HAVoice_SP::SpecificStopNow()
{
    miState = STATE_STOPPING;
    mEnvelope.muiState = ADSREnvelope::DONE;
}

void HAVoice_SP::ApplyPitchModulationToLowLevelVoice(unsigned long hz)
{
    if (mpChannel != nullptr)
    {
        mpChannel->setFrequency(static_cast<float>(hz));
    }
}

void HAVoice_SP::ApplyVolumeToLowLevelVoice(float volume)
{
    if (mpChannel == nullptr || mbMusic)
    {
        return;
    }
    // Volume 0.8 at envelope level 0.5 sends 0.4. Muting replaces the volume only, so the envelope
    // keeps its own course.
    mpChannel->setVolume((IsMuted() ? 0.0f : volume) * mfEnvelopeLevel);
}

// Turns an angle into a left-right pan by its sine: 90 gives 1 (right), 270 becomes -90 and gives
// -1 (left). 0 and 180 both give the centre, so front and back sound alike.
void HAVoice_SP::ApplyPanningToLowLevelVoice(unsigned long degrees)
{
    if (mpChannel == nullptr || mbMusic)
    {
        return;
    }
    const double pi = 3.14159265358979323846;
    double a = 2.0 * pi * static_cast<double>(degrees) / 360.0;
    if (a > pi)
    {
        a -= 2.0 * pi;
    }
    else if (a < -pi)
    {
        a += 2.0 * pi;
    }
    mpChannel->setPan(static_cast<float>(std::sin(a)));
}

// Restarts the envelope from its beginning, even on a voice that is already sounding. The hold
// time is not taken over.
void HAVoice_SP::ApplyADSRToLowLevelVoice(ADSRParameters p)
{
    mEnvelope.Init();
    mEnvelope.muiDelay = 0;  // the voice waits out the delay itself
    mEnvelope.muiAttack = p.muiAttack;
    mEnvelope.muiHold = 0;
    mEnvelope.muiDecay = p.muiDecay;
    mEnvelope.mfSustainLevel = p.mfSustainLevel;
    mEnvelope.muiSustainFade = p.muiSustainFade;
    mEnvelope.mbRising = 0;
    mEnvelope.muiRelease = p.muiRelease;
    mEnvelope.Start();
    // A step of zero time settles the starting level, so the next volume sent does not use the
    // level of the previous envelope.
    mEnvelope.Update(0.0f);
    mfEnvelopeLevel = mEnvelope.mfLevel;
}

// Reads the vector through mpPosition at each send, so its owner must keep it alive while the
// voice uses it. No velocity is passed.
void HAVoice_SP::ApplyPositionToLowLevelVoice()
{
    if (mpChannel != nullptr && mpPosition != nullptr && mb3D)
    {
        const FMOD_VECTOR p = {mpPosition->x, mpPosition->y, mpPosition->z};
        mpChannel->set3DAttributes(&p, nullptr);
    }
}

// Clears its own dirty bit, and only after sending; on a channel that is not playing the bit stays
// up.
void HAVoice_SP::ApplyReverbToLowLevelVoice()
{
    bool playing = false;
    if (mpChannel != nullptr)
    {
        mpChannel->isPlaying(&playing);
    }
    if (!playing)
    {
        return;  // retried at the next update
    }
    FMOD_REVERB_CHANNELPROPERTIES send = {0, mbReverbEnabled ? 0 : -10000, 16, nullptr};
    mpChannel->setReverbProperties(&send);
    muiDirty &= ~DIRTY_REVERB;
}

void HAVoice_SP::Apply3DConeSettings(const DTVector3d* orientation, float inside, float outside, float outsideVolume)
{
    if (mpChannel == nullptr || !mb3D || orientation == nullptr)
    {
        return;
    }
    FMOD_VECTOR o = {orientation->x, orientation->y, orientation->z};
    mpChannel->set3DConeOrientation(&o);
    mpChannel->set3DConeSettings(inside, outside, outsideVolume);
}

// Milliseconds to seconds, 2500 giving 2.5. 0 also stands for no sound or a failed query.
float HAVoice_SP::SpecificGetDuration()
{
    unsigned int ms = 0;
    if (mpSound == nullptr || mpSound->getLength(&ms, FMOD_TIMEUNIT_MS) != FMOD_OK)
    {
        return 0.0f;
    }
    return static_cast<float>(ms) / 1000.0f;
}

float HAVoice_SP::SpecificGetCurrentPlayPosition()
{
    unsigned int bytes = 0;
    if (mpChannel == nullptr || mpChannel->getPosition(&bytes, FMOD_TIMEUNIT_PCMBYTES) != FMOD_OK)
    {
        return 0.0f;
    }
    return static_cast<float>(bytes);
}

// Stops the channel before freeing the sound it plays, and frees a bank through its parent. The
// stream name and mReopen are left alone because the reopen in SpecificIsReadyToPlay needs them
// after this call.
void HAVoice_SP::SpecificRelease()
{
    if (audio_::gbDisableAudio)
    {
        return;
    }
    if (mpChannel != nullptr)
    {
        mpChannel->stop();
    }
    if (mpSound != nullptr)
    {
        (mpParentSound != nullptr ? mpParentSound : mpSound)->release();
    }
    mpSound = nullptr;
    mpParentSound = nullptr;
    mpChannel = nullptr;
    muiSpeakerMask = 0xFFFFFFFFu;
    muiStopTime = 0xFFFFFFFFu;
    muiEffectTail = 0;
}

// Not virtual: a call through an HAVoice_BC pointer runs the base update alone, without envelope
// or tail handling.
void HAVoice_SP::Update(float dt)
{
    bool playing = false;
    if (mpChannel != nullptr)
    {
        mpChannel->isPlaying(&playing);
    }
    // The envelope moves only while the channel sounds. A release caught by a pause would stand
    // still, so it is ended at once.
    if (!mbPaused && playing)
    {
        mEnvelope.Update(dt);
    }
    else if (mbPaused && mEnvelope.muiState == ADSREnvelope::RELEASE)
    {
        mEnvelope.muiState = ADSREnvelope::DONE;
    }
    // While the tail runs nothing below is reached: the channel is left playing and no parameters
    // are sent.
    if (muiEffectTail != 0 && muiStopTime != 0xFFFFFFFFu && NowMs() - muiStopTime <= muiEffectTail)
    {
        return;
    }
    if (mEnvelope.muiState == ADSREnvelope::DONE && mpChannel != nullptr)
    {
        // The first frame at DONE only notes the time. The channel is stopped on the first frame
        // after the tail has passed.
        if (muiEffectTail != 0 && muiStopTime == 0xFFFFFFFFu)
        {
            muiStopTime = NowMs();
            return;
        }
        mpChannel->stop();
        mpChannel = nullptr;
    }
    mfEnvelopeLevel = mEnvelope.mfLevel;
    // The envelope level changes without a setter, so the volume is marked by hand. This must
    // precede the base update, which sends the dirty values.
    muiDirty |= DIRTY_VOLUME | DIRTY_PAN;
    HAVoice_BC::Update(dt);
}
}  // namespace HALibrary
