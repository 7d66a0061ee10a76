// A sound's play over the sound library: the creation mode, the creation record and the per-play values.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Audio/HASnd.h"
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Libraries/Base/Math/DTRandom.h"
#include "Platform/FMOD/FMOD.h"

namespace HALibrary
{
namespace
{
float Draw()
{
    return static_cast<float>(DTRand() / 32767.0);
}

// Expects the smaller bound first, since the absolute spread is added to it: 0.8 to 1.0 with a
// draw of 0.5 gives 0.9. Equal bounds return at once and use up no random number.
float FloatBetween(float minimum, float maximum)
{
    return minimum == maximum ? minimum : minimum + std::fabs(minimum - maximum) * Draw();
}

// Whole milliseconds, with the fraction cut off: 100 to 300 with a draw of 0.5 has a spread of 200
// and an offset of 100, so 200.
uint32_t MsBetween(int32_t minimum, int32_t maximum)
{
    if (minimum == maximum)
    {
        return static_cast<uint32_t>(minimum);
    }
    // In 64 bits: a stored time near the ends of the int range, plus its spread, leaves 32 bits.
    const float spread = std::trunc(std::fabs(static_cast<float>(minimum) - static_cast<float>(maximum)));
    const int64_t offset = static_cast<int64_t>(std::trunc(spread * Draw()));
    return static_cast<uint32_t>(static_cast<int64_t>(minimum) + offset);
}
}  // namespace

// Sets the mode and sound info on the manager ahead of AcquireVoice, then draws this play's random
// values once and stores them in the voice. Null means no body, no data or no voice.
HAVoice* HASnd_SP::SpecificPrepareToPlay(database::SoundEventData* record, unsigned long, DSPFX_BC* effect,
                                         HAMemorySlot* slot, bool is3D)
{
    if (mpBody == nullptr)
    {
        return nullptr;
    }
    HAMgr* mgr = HAMgr::GetInstance();
    const bool loop = mpBody->muiLoop == 1;
    HAVoice* voice = nullptr;
    if (!mpBody->IsStreamed())
    {
        if (mpBody->muiDataOffset == 0)
        {
            return nullptr;
        }
        // The parts are combined by OR: a 3D looping sound with compressed samples gives
        // 0x1C000232.
        mgr->SetNextSoundMode((is3D ? 0x1C000010u : 0x18000008u) | (mgr->AreSamplesCompressed() ? 0x200u : 0x100u) |
                              0x20u | (loop ? 2u : 1u));
        // The last argument is 0 because the data address already points at the sample; a stream
        // passes its file offset there.
        mgr->SetFMODSndInfo(mpBody->muiLength, mpBody->muiFrequency, mpBody->muiChannels, 0);
        voice = mgr->AcquireVoice(record, reinterpret_cast<void*>(static_cast<uintptr_t>(mpBody->muiDataOffset)),
                                  effect, slot, is3D);
    }
    else
    {
        char path[300];
        std::snprintf(path, sizeof(path), "%s%.32s", HKGetWorkingFolder(), mpBody->mszSampleName);
        // The whole path is changed, working folder included: a name such as music\wind becomes
        // MUSIC/WIND.
        for (char* p = path; *p != '\0'; ++p)
        {
            *p = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
            if (*p == '\\' && p[1] != '\\')
            {
                *p = '/';
            }
        }
        mgr->SetNextSoundMode((is3D ? 0x4010090u : 0x10088u) | 0x20u | (loop ? 2u : 1u));
        mgr->SetFMODSndInfo(mpBody->muiLength, mpBody->muiFrequency, mpBody->muiChannels, mpBody->muiDataOffset);
        voice = mgr->AcquireVoice(record, path, effect, slot, is3D);
    }
    if (voice == nullptr)
    {
        return nullptr;
    }
    const float volume = FloatBetween(mfVolumeMin, mfVolumeMax);
    int32_t pan = miPanMin;
    if (miPanMin != miPanMax)
    {
        pan = static_cast<int32_t>(std::trunc(std::fabs(static_cast<float>(miPanMin) - static_cast<float>(miPanMax)) *
                                                  Draw() + static_cast<float>(miPanMin)));
    }
    // Wraps by one turn only, which covers drawn values from -360 to 719: -30 becomes 330 and 370
    // becomes 10.
    pan = pan < 0 ? pan + 360 : (pan > 359 ? pan - 360 : pan);
    // The drawn semitones go into the base frequency, so a later SetPitchModulation comes on top
    // of them: 44100 drawn at 12 semitones gives a base of 88200.
    const uint32_t frequency = static_cast<uint32_t>(HAVoice::ComputePitch(mpBody->muiFrequency, FloatBetween(mfPitchMin, mfPitchMax)));
    // The comparison has to come before the new values are stored, or no change would be seen.
    if (voice->mfBaseVolume != volume || voice->muiPan != static_cast<uint32_t>(pan))
    {
        voice->muiDirty |= HAVoice::DIRTY_VOLUME | HAVoice::DIRTY_PAN;
    }
    voice->mfBaseVolume = volume;
    voice->muiPan = static_cast<uint32_t>(pan);
    if (voice->muiBaseFrequency != frequency)
    {
        voice->muiDirty |= HAVoice::DIRTY_PITCH;
    }
    voice->muiBaseFrequency = frequency;
    ADSRParameters& e = voice->mEnvelopeParameters;
    e.muiDelay = MsBetween(miDelayMin, miDelayMax);
    e.muiAttack = MsBetween(miAttackMin, miAttackMax);
    e.muiHold = MsBetween(miHoldMin, miHoldMax);
    e.muiDecay = MsBetween(miDecayMin, miDecayMax);
    e.mfSustainLevel = FloatBetween(mfSustainMin, mfSustainMax);
    e.muiSustainFade = MsBetween(miSustainFadeMin, miSustainFadeMax);
    e.muiRelease = MsBetween(miReleaseMin, miReleaseMax);
    // ApplyParameters turns the drawn delay into the voice's start delay (250 ms becomes 0.25 s).
    // It must run before Start, because Update pushes dirty values only once the voice is playing
    // or stopping.
    voice->muiDirty |= HAVoice::DIRTY_ENVELOPE;
    voice->ApplyParameters();
    // The voice borrows the name from this sound, so the sound must outlive the voice's use of it.
    voice->mpName = mszName;
    voice->muiSpeakerOption = mpBody->muiSpeakerOption;
    return voice;
}

// Flag bits 0x10 to 0x80 become speaker mask bits 0 to 3, so 0x30 gives 3. Without any of them the
// voice keeps its mask. The mask is set before the base Play so that it is in place when the voice
// starts.
bool HASnd_SP::Play(unsigned long flags, void* handle)
{
    uint32_t mask = 0;
    mask |= (flags & 0x10) ? 1u : 0u;
    mask |= (flags & 0x20) ? 2u : 0u;
    mask |= (flags & 0x40) ? 4u : 0u;
    mask |= (flags & 0x80) ? 8u : 0u;
    if (handle == nullptr)
    {
        return false;
    }
    HAVoice* voice = static_cast<HAVoice*>(static_cast<HARefCountNode*>(handle)->mpObject);
    if (mask != 0 && voice != nullptr)
    {
        voice->muiSpeakerMask = mask;
    }
    return HASnd_BC::Play(flags, handle);
}
}  // namespace HALibrary
