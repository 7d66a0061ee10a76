// Interactive-music themes: one multichannel disc stream (".THE") whose channels go in stereo pairs, one
// pair per track (up to three); a state is a mix of the tracks. The theme object plays one theme on one
// voice and sets the level of each of its channels, jumping or fading per track on a state change.
#pragma once

#include <cstdint>

#include "Libraries/Base/LoadInPlace/ItemHead.h"

namespace lip
{
class RelocationContext;
}

namespace HALibrary
{
class HAVoice;
class IMStateData;

// Item type 50.
class IMThemeData : public lip::ItemHead
{
public:
    // The track list is an array of these records laid over the loaded bytes, so the size is also
    // the stride: track 2 of a theme starts 352 bytes into the list.
    struct Track
    {
        // Loaded in decibels and turned into a linear factor by construction: a stored 0.0 reads
        // 1.0 afterwards. In a state's entry a stored 0.0 means silence instead.
        float mfVolume;
        float mfVolume2;
        uint32_t maUnread8[2];
        // Milliseconds this track takes to reach its new volume in FadeToState; with 0 it jumps
        // even there.
        uint32_t muiFadeMs;
        uint8_t maUnread20[156];
    };
    static_assert(sizeof(Track) == 176, "a track record is 176 bytes");

    // Runs by placement new over the loaded item, so the members have no initialisers: one would
    // overwrite the value read from disc.
    explicit IMThemeData(const lip::RelocationContext& ctx);
    // The track and state lists, which construction rewrites.
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);
    IMStateData* GetState(uint32_t index) const { return index < muiStateCount ? mpStates[index] : nullptr; }

    uint8_t maUnread48[8];
    uint32_t muiBaseFrequency;
    // The pitch is drawn between these two at each voice set-up; equal ends give that value
    // without a random draw.
    float mfPitchMin, mfPitchMax;
    uint32_t muiDelayMin, muiDelayMax, muiAttackMin, muiAttackMax, muiReleaseMin, muiReleaseMax;
    // Path below the working folder, without the ".THE" extension. A name may fill all 32 bytes
    // and then has no terminator, so readers must bound the length.
    char mszFileName[32];
    // The stream has two channels for each track, so three tracks need six channels, which is the
    // size of the level arrays in IMTheme_SP.
    uint32_t muiTrackCount;
    uint32_t muiStateCount;
    // Stored as an offset from the start of the item and turned into a pointer by construction.
    Track* mpTracks;
    // Stored as a list of state uids; construction replaces each with the pointer to its item, so
    // the states must be known to the context first.
    IMStateData** mpStates;
};
// The layout holds only with 4-byte pointers: the two lists at 132 and 136 end the item at 140.
static_assert(sizeof(IMThemeData) == 140, "the theme item is 140 bytes");
LIP_STATIC_ASSERT_OFFSET(IMThemeData, muiBaseFrequency, 56)
LIP_STATIC_ASSERT_OFFSET(IMThemeData, mszFileName, 92)
LIP_STATIC_ASSERT_OFFSET(IMThemeData, muiTrackCount, 124)
LIP_STATIC_ASSERT_OFFSET(IMThemeData, mpTracks, 132)
LIP_STATIC_ASSERT_OFFSET(IMThemeData, mpStates, 136)
LIP_STATIC_ASSERT_OFFSET(IMThemeData, mpStates, 136)

// Item type 51: the volume of each track in one state.
class IMStateData : public lip::ItemHead
{
public:
    struct TrackEntry
    {
        // Decibels on disc and linear after construction, except that 0.0 stays silent: -6.0206
        // becomes about 0.5.
        float mfVolume;
        uint8_t maUnread[12];
    };
    static_assert(sizeof(TrackEntry) == 16, "a track entry is 16 bytes");

    explicit IMStateData(const lip::RelocationContext& ctx);
    // The track entries, whose volumes construction rewrites.
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);
    // A track beyond the state's entries is silent, so a state may list fewer tracks than its
    // theme has.
    float GetVolume(uint32_t track) const { return track < muiTrackCount ? mpTracks[track].mfVolume : 0.0f; }

    uint32_t muiTrackCount;
    TrackEntry* mpTracks;
};
static_assert(sizeof(IMStateData) == 56, "the state item is 56 bytes");
LIP_STATIC_ASSERT_OFFSET(IMStateData, muiTrackCount, 48)
LIP_STATIC_ASSERT_OFFSET(IMStateData, mpTracks, 52)

struct structAudioTrackVolumes
{
    // The factor heard now, before the master volume is multiplied in.
    float mfCurrent = 0.0f;
    float mfTarget = 0.0f;
    float mfFadeLeft = 0.0f;  // s
};

// The state and fade logic, usable without a voice: the playback methods here do nothing or answer
// that nothing plays, and IMTheme_SP overrides those that need a voice.
class IMTheme_BC
{
public:
    virtual bool IsPlaying() { return false; }
    virtual unsigned long PlaySound(unsigned long, unsigned long, unsigned long, unsigned long, float, unsigned long,
                                    bool, bool)
    {
        return 0xFFFFFFFFu;
    }
    virtual unsigned long PlaySoundFromPreBufferedState(unsigned long, unsigned long, unsigned long, unsigned long,
                                                        unsigned long, float, unsigned long, bool)
    {
        return 0xFFFFFFFFu;
    }
    virtual bool HasSoundCompletedPreBuffering() { return false; }
    // Asks the virtual IsPlaying, so a theme can be killed as soon as StopSound has marked its
    // voice finished.
    virtual bool CanBeKilled() { return !IsPlaying(); }
    virtual void StopSound(unsigned long, unsigned long, bool) {}
    virtual void Pause(unsigned long) {}
    virtual void Resume(unsigned long) {}
    virtual void ResetSound(unsigned long, unsigned long);
    virtual void KillSound() {}
    virtual void UpdateVolumes() {}
    virtual ~IMTheme_BC();
    virtual void Update(float) {}
    virtual void Terminate() {}

    // Not virtual, and hidden by the two-argument Initialize of IMTheme_SP; a call on a derived
    // object must name IMTheme_BC to reach it.
    bool Initialize(IMThemeData* data);
    // Every track jumps to its volume in the state; a state id that the theme does not list gives
    // false.
    bool SetState(unsigned long state);
    bool FadeToState(unsigned long state);
    // Moves the running fades on by dt seconds. A track going from 1.0 to 0.0 over 2 s stands at
    // 0.75 after a step of 0.5 s, and the last step lands exactly on the target.
    void ProcessNewVolumes(float master, float dt);
    bool HasState(unsigned long state) const;
    unsigned long GetFirstStateID() const;
    const structAudioTrackVolumes* GetTracks() const { return mpTracks; }
    unsigned long GetCurrentState() const { return muiCurrentState; }

protected:
    const IMStateData* FindState(unsigned long state) const;

    // Kept by pointer and read again at each level update, so the item must outlive the playing
    // theme.
    IMThemeData* mpData = nullptr;
    structAudioTrackVolumes* mpTracks = nullptr;
    unsigned long muiCurrentState = 0;
    float mfMasterVolume = 1.0f;
};

class IMTheme_SP : public IMTheme_BC
{
public:
    // Opens the theme's stream on a voice and sets its first state; false without a voice.
    bool Initialize(IMThemeData* data, char* name);
    bool IsPlaying() override;
    unsigned long PlaySound(unsigned long flags, unsigned long uid, unsigned long group, unsigned long x,
                            float volume, unsigned long y, bool b1, bool prebufferOnly) override;
    unsigned long PlaySoundFromPreBufferedState(unsigned long x, unsigned long flags, unsigned long uid,
                                                unsigned long group, unsigned long a, float volume, unsigned long b,
                                                bool c) override;
    bool HasSoundCompletedPreBuffering() override;
    void StopSound(unsigned long, unsigned long, bool) override;
    void Pause(unsigned long) override;
    void Resume(unsigned long) override;
    void ResetSound(unsigned long uid, unsigned long x) override;
    void UpdateVolumes() override;
    void Update(float dt) override;
    HAVoice* GetVoice() const { return mpVoice; }
    const float* GetLevels(int speaker) const { return speaker == 0 ? maLeft : maRight; }

protected:
    // Taken from the sound manager by Initialize and given back by ResetSound; null in between,
    // which the methods here accept.
    HAVoice* mpVoice = nullptr;
    // Indexed by stream channel. Only even entries here and odd entries in maRight are ever set to
    // a track's volume; the rest stay 0.
    float maLeft[6] = {};
    float maRight[6] = {};
};

class IMTheme : public IMTheme_SP
{
};
}  // namespace HALibrary
