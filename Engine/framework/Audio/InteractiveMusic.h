// Interactive music: a load-unit resource (item type 88) that lists themes, and the pooled entity that
// plays it: logic sets a music state; the entity fades within the playing theme, or prebuffers the theme
// that has the state, starts it once its stream is ready and stops the old one.
#pragma once

#include <cstdint>

#include "Engine/framework/Audio/ISndEntity.h"
#include "Libraries/Base/LoadInPlace/ItemHead.h"

namespace lip
{
class RelocationContext;
}

namespace HALibrary
{
class IMTheme;
class IMThemeData;
}  // namespace HALibrary

namespace database
{
class InteractiveMusicData : public lip::ItemHead
{
public:
    explicit InteractiveMusicData(const lip::RelocationContext& ctx);
    // The theme list, which construction rewrites.
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    uint32_t muiGroupMask;
    // A theme's position in this list is also its index in the entity's state array and the value
    // GetCurrentTheme returns.
    uint32_t muiThemeCount;
    uint32_t muiNameHash;
    // In the raw item this is an offset to a table of theme hashes, and construction turns both
    // into pointers. In the test, offset 64 with hash 0x32000002 in the second slot ends up as the
    // address of the second theme's data.
    HALibrary::IMThemeData** mpThemes;
};
// The constructor runs in place over the loaded bytes, so the size and the offsets must match the
// stored layout. With the last field at 60 and a total of 64, a pointer has to be four bytes wide.
static_assert(sizeof(InteractiveMusicData) == 64, "the music item is 64 bytes");
LIP_STATIC_ASSERT_OFFSET(InteractiveMusicData, muiGroupMask, 48)
LIP_STATIC_ASSERT_OFFSET(InteractiveMusicData, muiThemeCount, 52)
LIP_STATIC_ASSERT_OFFSET(InteractiveMusicData, mpThemes, 60)
}  // namespace database

namespace audio_
{
// Progress of one theme, kept separately for each index so that the old theme can go on playing
// while the new one prebuffers.
struct InteractiveMusicThemeState
{
    uint32_t muiState = 0;
    HALibrary::IMTheme* mpTheme = nullptr;
    uint8_t mbKillPending = 0;
};

class InteractiveMusic final : public ISndEntity
{
public:
    // The THEN values carry the next step along with the current one: a theme in
    // PREBUFFERING_THEN_START goes on to PLAYING by itself during updates, without a second
    // request.
    enum ThemeState : uint32_t
    {
        IDLE = 0,
        PREBUFFERING = 1,
        PREBUFFERED = 2,
        PREBUFFERING_THEN_START = 3,
        PLAYING = 4,
        STOPPING = 5,
        STOPPING_THEN_PREBUFFER = 6,
        STOPPING_THEN_START = 7,
    };
    // Marks an unset theme index or music state. Zero would not do for an index, since it is the
    // first theme.
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    InteractiveMusic() : ISndEntity(UIDDATA_INTERACTIVE_MUSIC) {}

    void* PreparePlay(HALibrary::ISamplePlayback*, unsigned long, HALibrary::DSPFX_BC*, HALibrary::HAMemorySlot*,
                      bool) override
    {
        // Music hands out no playback handle, so callers pass null wherever a handle is expected.
        return nullptr;
    }
    void SetVolumeModulation(float, void*) override {}
    void SetPan(unsigned long, void*) override {}
    void Set3DSndConeSettings(const DTVector3d*, float, float, float, void*) override {}
    bool IsValid() override { return true; }
    void SetSndPosition(const DTVector3d*, void*) override {}
    bool Play(unsigned long flags, void* handle) override;
    void Pause(void* handle) override;
    void Resume(void* handle) override;
    void SetPitchModulation(float, void*) override {}
    void Stop(void* handle) override;
    // Reports ready at once, because the wait for a stream is tracked per theme in mpStates and
    // not through this call.
    bool IsReadyToPlay(void*) override { return true; }
    bool IsPlaying(void*) override;
    // Simply the opposite of playing, so music that was not started counts as completed as well,
    // and IsReleaseAllowed gives the same answer.
    bool IsPlayCompleted(void* h) override { return !IsPlaying(h); }
    void Reset(void*) override {}
    void Update(float dt, void* handle) override;
    void RemoveDeadOwner(database::GameObjectInstance*, void*) override {}
    bool IsReleaseAllowed(void* h) override { return !IsPlaying(h); }
    void Release(void* handle) override;
    float GetCurrentPlayTime(unsigned long, void*) override { return 0.0f; }
    float GetTotalPlayTime(unsigned long, void*) override { return 0.0f; }
    // Without data the answer is 0, as in GetSoundUID and GetAssociatedGroup, so these can be
    // asked before data is set.
    uint32_t GetSoundHashedName() const override { return mpData != nullptr ? mpData->muiNameHash : 0; }
    uint32_t GetSoundUID() const override { return mpData != nullptr ? mpData->muiUid : 0; }

    bool Initialize(database::GameObjectInstance* owner, void* data) override;
    void SetBlendFactor(float) override {}
    uint32_t GetAssociatedGroup() override { return mpData != nullptr ? mpData->muiGroupMask : 0; }
    uint32_t GetCheckGroupMaxInstance() override { return 0; }
    float GetComputedDistanceAttenuation() override { return 0.0f; }
    bool IsPaused() override { return mbPaused != 0; }
    bool PushPause() override;
    bool PopPause() override;
    bool CanBeKilled() override { return true; }
    void ParentToJoint(unsigned long, unsigned long) override {}
    void SetToOrphanState() override;

    void KillSound();
    void SoundIsCompleted(HALibrary::IMTheme* theme);
    void ClearSoundData();
    void PreBufferMusicTheme(unsigned long themeUid);
    uint32_t GetMusicState() const { return muiMusicState; }
    void SetMusicState(unsigned long state);
    const InteractiveMusicThemeState* GetThemeStates() const { return mpStates; }
    // The theme last asked for, which need not be the one heard: right after a change it names the
    // new theme while the old one still plays.
    uint32_t GetCurrentTheme() const { return muiCurrentTheme; }

private:
    float ThemeVolume();
    bool EnsureTheme(uint32_t i);
    void RequestPrebuffer(uint32_t i);
    void StartSound(uint32_t i);
    void ShutdownSound(uint32_t i);
    void DestroyTheme(uint32_t i, unsigned long x);
    void SameThemeChange(unsigned long state);
    void OtherThemeChange(unsigned long state, uint32_t i);
    void RequestManagerUpdate();

    database::InteractiveMusicData* mpData = nullptr;
    uint32_t muiCurrentTheme = 0;
    uint32_t muiPreviousTheme = kNone;
    InteractiveMusicThemeState* mpStates = nullptr;
    uint32_t muiMusicState = kNone;
    uint32_t muiPlayFlags = 0;
    uint8_t mbPaused = 0;
    uint8_t mbPausedBeforePush = 0;
    uint32_t muiDeferredState = kNone;
};
}  // namespace audio_
