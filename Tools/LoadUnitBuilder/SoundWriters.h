// Sound content for load units: sample-bank images packed into a load unit's sound bank, and the items
// that play them: sound bodies (90), sounds (89), sound events (23), DSP zones (98), their proxies (109)
// and reverbs (108), written as the engine's classes read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{
// Where an image lies in a bank.
struct BankEntry
{
    uint32_t mOffset;
    uint32_t mLength;
};

// Appends a one-sub-sound image of interleaved 16-bit frames to the bank (32-byte aligned), as 16-bit PCM
// or the console's 4-bit ADPCM.
BankEntry AppendSampleImage(std::vector<uint8_t>& bank, const std::vector<int16_t>& pcm, uint32_t channels,
                            uint32_t rate, bool adpcm);
// The same image alone (a stream file's contents).
std::vector<uint8_t> SampleImage(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate, bool adpcm);

struct SoundBodyDesc
{
    std::string mSampleName;  // the sharing key; for a stream, the file name
    BankEntry mData = {0xFFFFFFFFu, 0};  // for a stream: the offset in the file and the image's length
    uint32_t mFrequency = 32000;
    uint32_t mChannels = 1;
    bool mLoop = false;
    bool mStream = false;
    uint32_t mSharing = 0;  // 0 alone, 1 provider, 2 stub
};
Item& AddSoundBody(LoadUnitBuilder& lu, const std::string& name, const SoundBodyDesc& desc);

struct SoundDesc
{
    float mVolumeDb[2] = {0.0f, 0.0f};  // at or below 0: decibels
    float mPitch[2] = {0.0f, 0.0f};     // semitones
    int32_t mPan[2] = {0, 0};           // degrees
    int32_t mAttackMs[2] = {0, 0};
    int32_t mReleaseMs[2] = {0, 0};
    float mSustain[2] = {1.0f, 1.0f};
};
// A sample (89) or stream (67) playing the body; the load unit's reference counter is named by refCounter.
Item& AddSound(LoadUnitBuilder& lu, const std::string& name, const std::string& body, const std::string& refCounter,
               const SoundDesc& desc, bool stream = false);

struct SoundEventDesc
{
    uint32_t mPlayOrder = 1;
    uint32_t mAttenuationMode = 0;  // 2: by distance
    uint32_t mPositionalMode = 0;   // 2 (with attenuation 2): 3D voices
    float mMinDistance = 5.0f, mNearVolume = 1.0f, mMaxDistance = 40.0f, mFarVolume = 0.0f, mCutOff = 60.0f;
    uint32_t mGroupMask = 0;
    uint32_t mGroupLimitMode = 0;
    uint32_t mDspZone = 0;
    float mDopplerFactor = 0.0f;
    uint32_t mFlags = 0;
    struct Entry
    {
        uint32_t mType;  // 89 sample, 67 stream, 23 sound event
        std::string mName;
        uint32_t mWeight;
    };
    std::vector<Entry> mEntries;
};
Item& AddSoundEvent(LoadUnitBuilder& lu, const std::string& name, const SoundEventDesc& desc);

struct ReverbDesc
{
    float mDiffusion = 1.0f;
    int32_t mRoom = -1000;  // mB
    float mDecayTime = 1.5f;
    int32_t mReflections = -2602;
    float mReverbDelay = 0.011f;
    float mModulationDepth = 0.0f;
    uint32_t mFlags = 0x33F;
};
Item& AddReverb(LoadUnitBuilder& lu, const std::string& name, const ReverbDesc& desc);
Item& AddDSPProxy(LoadUnitBuilder& lu, const std::string& name, const std::string& reverb);
Item& AddDSPZone(LoadUnitBuilder& lu, const std::string& name, uint32_t priority, const float minimum[3],
                 const float maximum[3], const std::string& proxy);
// Interactive music. A state (51) gives each track of a theme its linear volume; a theme (50) names its
// ".THE" stream file in the disc's root (without the extension), the volume in decibels and fade time of
// each of its tracks (at most 3), and its states in order (the first is where it starts); a music (88)
// lists its themes.
Item& AddThemeState(LoadUnitBuilder& lu, const std::string& name, const std::vector<float>& trackVolumes);
struct ThemeDesc
{
    std::string mFileName;  // at most 31 characters
    uint32_t mBaseFrequency = 32000;
    float mPitch[2] = {0.0f, 0.0f};  // semitones
    uint32_t mDelayMs[2] = {0, 0}, mAttackMs[2] = {0, 0}, mReleaseMs[2] = {0, 0};
    struct Track
    {
        float mVolumeDb;  // at or below 0
        uint32_t mFadeMs;
    };
    std::vector<Track> mTracks;
    std::vector<std::string> mStates;
};
Item& AddTheme(LoadUnitBuilder& lu, const std::string& name, const ThemeDesc& desc);
Item& AddInteractiveMusic(LoadUnitBuilder& lu, const std::string& name, uint32_t groupMask,
                          const std::vector<std::string>& themes);
// A theme's stream file: one stereo pair of 16-bit PCM per track (each interleaved left, right, all of one
// length), as one multichannel image.
std::vector<uint8_t> ThemeStreamImage(const std::vector<std::vector<int16_t>>& stereoTracks, uint32_t rate);
}  // namespace lub
