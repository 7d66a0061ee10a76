// A theme's voice over the sound library: its stream opened without a loop bit, and per-speaker levels
// that put channel 2i of the stream on the left and 2i+1 on the right at track i's volume.
#include <cmath>
#include <cstdio>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Audio/IMTheme.h"
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Libraries/Base/Math/DTRandom.h"
#include "Platform/FMOD/FMOD.h"

namespace HALibrary
{
namespace
{
// Draws a whole number from minimum upwards, the fraction cut off. For 100 and 300 with a draw of
// 8192, 200 * 0.25 gives 50 and the result is 150. Equal bounds return without using up a random
// number.
uint32_t Between(uint32_t minimum, uint32_t maximum)
{
    if (minimum == maximum)
    {
        return minimum;
    }
    const double spread = std::fabs(static_cast<double>(minimum) - static_cast<double>(maximum));
    return minimum + static_cast<uint32_t>(std::trunc(spread * (DTRand() / 32767.0)));
}
}  // namespace

bool IMTheme_SP::Initialize(IMThemeData* data, char* name)
{
    char path[300];
    // The precision of 32 stops the read at the end of the name field, which need not be
    // terminated.
    std::snprintf(path, sizeof(path), "%s%.32s.THE", HKGetWorkingFolder(), data->mszFileName);
    for (char* p = path; *p != '\0'; ++p)
    {
        if (*p == '\\' && p[1] != '\\')
        {
            *p = '/';
        }
    }
    // A braced list is evaluated from left to right, so the random draws come in the order delay,
    // attack, release, and the pitch draw follows below.
    ADSRParameters envelope = {Between(data->muiDelayMin, data->muiDelayMax),
                               Between(data->muiAttackMin, data->muiAttackMax),
                               0,
                               0,
                               1.0f,
                               0,
                               Between(data->muiReleaseMin, data->muiReleaseMax)};
    HAMgr* mgr = HAMgr::GetInstance();
    // The mode and the creation record apply to the next sound created, so both must be set before
    // AcquireVoice.
    mgr->SetNextSoundMode(0x100A0);
    // The creation record of the last sound request would give the stream that sound's length and
    // offset: a theme's stream is its whole file.
    mgr->SetFMODSndInfo(0, data->muiBaseFrequency, data->muiTrackCount * 2, 0);
    mpVoice = mgr->AcquireVoice(nullptr, path, nullptr, nullptr, false);
    // On a new object this leaves mpTracks null as well, and UpdateVolumes then returns early.
    if (mpVoice == nullptr)
    {
        return false;
    }
    mpVoice->mbMusic = 1;
    const float pitch = data->mfPitchMin == data->mfPitchMax
                            ? data->mfPitchMin
                            : data->mfPitchMin + std::fabs(data->mfPitchMin - data->mfPitchMax) *
                                                     static_cast<float>(DTRand() / 32767.0);
    // The drawn pitch goes into the base rate here, once; PlaySound does not draw again, so a
    // restart keeps the same pitch.
    mpVoice->muiBaseFrequency = static_cast<uint32_t>(HAVoice::ComputePitch(data->muiBaseFrequency, pitch));
    mpVoice->mEnvelopeParameters = envelope;
    mpVoice->mfBaseVolume = 1.0f;
    mpVoice->mpName = name;
    mpVoice->muiPan = 0;
    mpVoice->mfVolumeModulation = 0.0f;
    // The fields above were written directly, so their groups are flagged before ApplyParameters
    // is called.
    mpVoice->muiDirty |= HAVoice::DIRTY_ENVELOPE | HAVoice::DIRTY_PITCH | HAVoice::DIRTY_VOLUME | HAVoice::DIRTY_PAN;
    mpVoice->ApplyParameters();
    // UpdateVolumes writes just one entry of each channel pair per speaker, so the other entries
    // must start at 0 or a channel would leak to the wrong side.
    for (int i = 0; i < 6; ++i)
    {
        maLeft[i] = maRight[i] = 0.0f;
    }
    // Comes last so that the voice is already there when the first state is set.
    return IMTheme_BC::Initialize(data);
}

bool IMTheme_SP::IsPlaying()
{
    return mpVoice != nullptr && mpVoice->IsPlaying();
}

unsigned long IMTheme_SP::PlaySound(unsigned long flags, unsigned long, unsigned long, unsigned long, float,
                                    unsigned long, bool, bool prebufferOnly)
{
    // The stream was already opened by Initialize, so a prebuffer request has nothing left to
    // start. Having no voice also answers 1, so 1 does not prove that something plays.
    if (prebufferOnly || mpVoice == nullptr)
    {
        return 1;
    }
    return mpVoice->Start(true, flags == 2) ? 1 : 0;
}

unsigned long IMTheme_SP::PlaySoundFromPreBufferedState(unsigned long, unsigned long flags, unsigned long uid,
                                                        unsigned long group, unsigned long a, float volume,
                                                        unsigned long b, bool c)
{
    // Drops the first argument and passes false for prebufferOnly, which makes PlaySound start the
    // voice.
    return PlaySound(flags, uid, group, a, volume, b, c, false);
}

bool IMTheme_SP::HasSoundCompletedPreBuffering()
{
    // No voice counts as ready, so a caller waiting for the prebuffer does not wait forever.
    return mpVoice == nullptr || mpVoice->IsReadyToPlay();
}

// The voice is kept after the stop: Update must go on being called for the release to run, and
// ResetSound gives the voice back.
void IMTheme_SP::StopSound(unsigned long, unsigned long, bool)
{
    if (mpVoice != nullptr)
    {
        mpVoice->Stop();
        // The theme counts as stopped at once; the channel runs its release in the voice's update.
        mpVoice->miState = HAVoice::STATE_FINISHED;
    }
}

void IMTheme_SP::Pause(unsigned long)
{
    if (mpVoice != nullptr)
    {
        mpVoice->Pause();
    }
}

void IMTheme_SP::Resume(unsigned long)
{
    if (mpVoice != nullptr)
    {
        mpVoice->Resume();
    }
}

void IMTheme_SP::ResetSound(unsigned long uid, unsigned long x)
{
    if (mpVoice != nullptr)
    {
        HAMgr::GetInstance()->ReleaseVoice(mpVoice);
        // Cleared so that later calls take their no-voice path and a second reset does not release
        // the voice twice.
        mpVoice = nullptr;
    }
    IMTheme_BC::ResetSound(uid, x);
}

void IMTheme_SP::Update(float dt)
{
    if (mpVoice != nullptr)
    {
        // The qualified name bypasses virtual dispatch: HAVoice_SP's update runs even if the
        // voice's class overrides it.
        mpVoice->HAVoice_SP::Update(dt);
    }
}

void IMTheme_SP::UpdateVolumes()
{
    // The channel or the track volumes may not exist yet; the levels are then left as they were.
    if (mpVoice == nullptr || mpVoice->mpChannel == nullptr || mpTracks == nullptr)
    {
        return;
    }
    // Goes over all three pairs, so tracks the theme lacks are set to 0. With master 1.0 and track
    // 1 at 0.5, maLeft[2] and maRight[3] become 0.5.
    for (uint32_t i = 0; i < 3; ++i)
    {
        const float v = i < mpData->muiTrackCount ? mfMasterVolume * mpTracks[i].mfCurrent : 0.0f;
        maLeft[2 * i] = v;
        maRight[2 * i + 1] = v;
    }
    // Each call gives one speaker its level for all six input channels, so the tracks are mixed by
    // the channel itself.
    mpVoice->mpChannel->setSpeakerLevels(FMOD_SPEAKER_FRONT_LEFT, maLeft, 6);
    mpVoice->mpChannel->setSpeakerLevels(FMOD_SPEAKER_FRONT_RIGHT, maRight, 6);
}
}  // namespace HALibrary
