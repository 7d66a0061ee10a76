/*
 * Plays music made of themes, each with its own state slot, and moves between them as the music
 * state changes. Initialize binds the data, Play or SetMusicState picks a theme, and Update polls
 * prebuffering, starts the waiting theme and then shuts down the previous one. Theme objects are
 * made on demand; one that cannot be killed yet is flagged and freed by a later Update. The range
 * tests on muiState depend on the order of the state values. Release clears everything and hands
 * the entity back to AudioMgr.
 */
#include "Engine/framework/Audio/InteractiveMusic.h"

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Audio/IMTheme.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Audio/SndMgr.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{
uint32_t InteractiveMusicData::LipItemOwnedRanges(const uint8_t* item, unsigned long, uint32_t (*ranges)[2],
                                                  uint32_t room)
{
    return lip::StoredListRange(item, 60, lip::StoredWordAt(item, 52), 4, ranges, room);
}

InteractiveMusicData::InteractiveMusicData(const lip::RelocationContext& ctx) : lip::ItemHead(ctx)
{
    mpThemes = static_cast<HALibrary::IMThemeData**>(
        ctx.RelocateOffset(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpThemes))));
    // Checked before the loop below, which reads and writes through the list. A refused item ends
    // with no themes, and Initialize then returns false for it.
    if (!ctx.IsInsideDataFor(mpThemes, muiThemeCount))
    {
        // By id: a damaged item's name may hold any bytes.
        DTPrintf("InteractiveMusicData: item 0x%08X refused: its %u themes lie outside its load unit\n",
                 static_cast<unsigned>(muiUid), static_cast<unsigned>(muiThemeCount));
        muiThemeCount = 0;
        mpThemes = nullptr;
        return;
    }
    for (uint32_t i = 0; i < muiThemeCount; ++i)
    {
        const uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpThemes[i]));
        lip::ItemHead* item = hash != 0xFFFFFFFFu ? static_cast<lip::ItemHead*>(ctx.InternalQueryByHash(hash)) : nullptr;
        // The pointer overwrites the hash in the same entry. A missing item or one whose type is
        // not 50 becomes null, which EnsureTheme later reports as a theme that cannot be made.
        mpThemes[i] = item != nullptr && (lip::ItemHead::UidAt(item) >> 24) == 50 ? reinterpret_cast<HALibrary::IMThemeData*>(item) : nullptr;
    }
}
}  // namespace database

namespace audio_
{
float InteractiveMusic::ThemeVolume()
{
    AudioMgr* mgr = AudioMgr::GetInstance();
    const float m = mfMasterVolume * mgr->GetGlobalVolume();
    const SndGroupInfo* group = mgr->GetGroupInformation(mpData->muiGroupMask);
    const float g = group != nullptr ? group->mfVolume : 1.0f;
    // Master times global volume is clamped to 0..1 before the group volume scales it; the group
    // volume itself is not clamped. Master 1.5, global 1.0 and group 0.5 give 0.5, while master
    // 0.8, global 0.5 and group 0.5 give 0.2.
    return m > 1.0f ? g : (m < 0.0f ? 0.0f : m * g);
}

// Creates the theme object on first need and keeps it in the slot. On failure the slot stays null
// and its state is untouched, so callers must test the result before using mpTheme.
bool InteractiveMusic::EnsureTheme(uint32_t i)
{
    if (mpStates[i].mpTheme != nullptr)
    {
        return true;
    }
    HALibrary::IMThemeData* data = mpData->mpThemes[i];
    if (data == nullptr)
    {
        return false;
    }
    HALibrary::IMTheme* theme = new HALibrary::IMTheme();
    if (!theme->Initialize(data, mpData->mszName))
    {
        delete theme;
        return false;
    }
    mpStates[i].mpTheme = theme;
    return true;
}

// Frees the theme now if it allows that, otherwise leaves the object in place with the kill flag
// for Update. Callers tell the two outcomes apart by whether mpTheme is null afterwards, and they
// set muiState themselves.
void InteractiveMusic::DestroyTheme(uint32_t i, unsigned long x)
{
    HALibrary::IMTheme* theme = mpStates[i].mpTheme;
    if (theme == nullptr)
    {
        return;
    }
    if (theme->CanBeKilled())
    {
        theme->ResetSound(mpData->muiUid, x);
        delete theme;
        mpStates[i].mpTheme = nullptr;
        mpStates[i].mbKillPending = 0;
    }
    else
    {
        mpStates[i].mbKillPending = 1;
    }
}

// The caller sets the prebuffering state first, because a failed request goes to ShutdownSound,
// which chooses its action by that state. On failure the theme being replaced is completed too.
void InteractiveMusic::RequestPrebuffer(uint32_t i)
{
    if (mpStates[i].mpTheme->PlaySound(muiPlayFlags, mpData->muiUid, mpData->muiGroupMask, 0, ThemeVolume(), 0, false,
                                       true) == kNone)
    {
        ShutdownSound(i);
        if (muiPreviousTheme != kNone)
        {
            SoundIsCompleted(mpStates[muiPreviousTheme].mpTheme);
        }
    }
}

void InteractiveMusic::StartSound(uint32_t i)
{
    HALibrary::IMTheme* theme = mpStates[i].mpTheme;
    if (theme == nullptr)
    {
        return;
    }
    unsigned long r;
    const uint32_t s = mpStates[i].muiState;
    // A theme with a prebuffer under way or done continues from it. Any other theme is played
    // directly and has to be registered as active here.
    if (s >= PREBUFFERING && s <= PREBUFFERING_THEN_START)
    {
        theme->SetState(muiMusicState);
        r = theme->PlaySoundFromPreBufferedState(0, muiPlayFlags, mpData->muiUid, mpData->muiGroupMask, 0,
                                                 ThemeVolume(), 0, false);
    }
    else
    {
        AudioMgr::GetInstance()->RegisterActiveSndEntity(mpData->muiUid, this);
        theme->SetState(muiMusicState);
        r = theme->PlaySound(muiPlayFlags, mpData->muiUid, mpData->muiGroupMask, 0, ThemeVolume(), 0, false, false);
    }
    // A failed start leaves the old state, so the slot is not taken for a playing one.
    if (r != kNone)
    {
        mpStates[i].muiState = PLAYING;
    }
}

void InteractiveMusic::ShutdownSound(uint32_t i)
{
    // kNone is accepted, so callers can pass muiPreviousTheme without testing it.
    if (i == kNone || i >= mpData->muiThemeCount)
    {
        return;
    }
    InteractiveMusicThemeState& st = mpStates[i];
    if (st.muiState <= PREBUFFERING_THEN_START)
    {
        if (st.mpTheme != nullptr)
        {
            DestroyTheme(i, 0);
            // If the theme could not be freed yet, the slot keeps its state until a later pass
            // deals with the pending kill.
            if (st.mpTheme == nullptr)
            {
                st.muiState = IDLE;
            }
        }
    }
    else if (st.muiState >= STOPPING)
    {
        // Drops a queued restart: STOPPING_THEN_START and STOPPING_THEN_PREBUFFER both fall back
        // to a plain stop.
        st.muiState = STOPPING;
    }
    else
    {
        st.mpTheme->StopSound(mpData->muiUid, kNone, false);
        st.muiState = STOPPING;
    }
}

bool InteractiveMusic::Initialize(database::GameObjectInstance* owner, void* data)
{
    if (gbDisableAudio)
    {
        // With audio disabled this reports success but binds no data, which is one reason other
        // methods test mpData for null.
        return true;
    }
    if (data == nullptr)
    {
        DTPrintf("WARNING!!!! InteractiveMusic could not find it's proper data! Sound Bank may not be properly loaded! "
                 "Verify you are using the correct version of the sound banks!\n");
        return false;
    }
    mpOwner = owner;
    mpData = static_cast<database::InteractiveMusicData*>(data);
    muiCurrentTheme = 0;
    // An item without themes still gets one slot, so index 0 of mpStates exists even though the
    // call then returns false.
    mpStates = new InteractiveMusicThemeState[mpData->muiThemeCount != 0 ? mpData->muiThemeCount : 1];
    mbPaused = 0;
    muiDeferredState = kNone;
    return mpData->muiThemeCount != 0;
}

bool InteractiveMusic::IsPlaying(void*)
{
    for (uint32_t i = 0; mpData != nullptr && mpStates != nullptr && i < mpData->muiThemeCount; ++i)
    {
        // A theme waiting to start or still stopping counts as playing; one that is merely
        // prebuffered does not.
        if (mpStates[i].muiState >= PREBUFFERING_THEN_START)
        {
            return true;
        }
    }
    return false;
}

bool InteractiveMusic::Play(unsigned long flags, void*)
{
    if (mpData == nullptr)
    {
        Release(nullptr);
        return false;
    }
    if (IsPlaying(nullptr))
    {
        return false;
    }
    AudioMgr* mgr = AudioMgr::GetInstance();
    const SndGroupInfo* group = mgr->GetGroupInformation(mpData->muiGroupMask);
    if ((group != nullptr && group->mbDisabled) || !EnsureTheme(muiCurrentTheme))
    {
        if (group != nullptr && group->mbDisabled)
        {
            // Has to come before Release, which gives this entity back to AudioMgr.
            RequestManagerUpdate();
        }
        Release(nullptr);
        return false;
    }
    // No state was chosen since the last clear, so the theme's own first state is used. A state
    // set earlier through SetMusicState is kept.
    if (muiMusicState == kNone)
    {
        muiMusicState = static_cast<uint32_t>(mpStates[muiCurrentTheme].mpTheme->GetFirstStateID());
    }
    muiPlayFlags = flags == 2 ? 0 : static_cast<uint32_t>(flags);
    // A fresh start replaces nothing, so neither a failed prebuffer nor Update finds an old theme
    // to shut down.
    muiPreviousTheme = kNone;
    InteractiveMusicThemeState& st = mpStates[muiCurrentTheme];
    if (st.muiState >= PREBUFFERING && st.muiState <= PREBUFFERING_THEN_START)
    {
        StartSound(muiCurrentTheme);
    }
    else if (st.muiState == IDLE)
    {
        // From IDLE the sound starts in a later Update, once prebuffering has completed. A true
        // result therefore means the start was requested, not that anything can be heard.
        st.muiState = PREBUFFERING_THEN_START;
        RequestPrebuffer(muiCurrentTheme);
        mgr->RegisterActiveSndEntity(mpData->muiUid, this);
    }
    return true;
}

void InteractiveMusic::Stop(void*)
{
    // A theme that is only prebuffered does not pass this test and is left as it is.
    if (!IsPlaying(nullptr))
    {
        return;
    }
    for (uint32_t i = 0; i < mpData->muiThemeCount; ++i)
    {
        ShutdownSound(i);
        if (muiPreviousTheme != kNone)
        {
            SoundIsCompleted(mpStates[i].mpTheme);
        }
    }
}

void InteractiveMusic::Pause(void*)
{
    if (!IsPlaying(nullptr))
    {
        return;
    }
    for (uint32_t i = 0; i < mpData->muiThemeCount; ++i)
    {
        if (mpStates[i].muiState != IDLE && mpStates[i].mpTheme != nullptr)
        {
            mpStates[i].mpTheme->Pause(0);
        }
    }
    // While this is set, SetMusicState stores the request instead of acting on it.
    mbPaused = 1;
}

void InteractiveMusic::Resume(void*)
{
    if (!IsPlaying(nullptr))
    {
        return;
    }
    for (uint32_t i = 0; i < mpData->muiThemeCount; ++i)
    {
        if (mpStates[i].muiState != IDLE && mpStates[i].mpTheme != nullptr)
        {
            mpStates[i].mpTheme->Resume(0);
        }
    }
    mbPaused = 0;
    if (muiDeferredState != kNone)
    {
        const uint32_t s = muiDeferredState;
        // Both the pause flag and the stored request are cleared before the call; with mbPaused
        // still set, SetMusicState would only defer the state again.
        muiDeferredState = kNone;
        SetMusicState(s);
    }
}

bool InteractiveMusic::PushPause()
{
    // One flag remembers one level of pause. Music already paused saves 1, so PopPause leaves it
    // paused; music that was running saves 0 and is resumed. Both methods return the saved value.
    mbPausedBeforePush = mbPaused;
    Pause(nullptr);
    return mbPausedBeforePush != 0;
}

bool InteractiveMusic::PopPause()
{
    if (!mbPausedBeforePush)
    {
        Resume(nullptr);
    }
    return mbPausedBeforePush != 0;
}

void InteractiveMusic::Release(void*)
{
    // The uid is read first because ClearSoundData sets mpData to null; an entity without data is
    // released under 0.
    const unsigned long uid = mpData != nullptr ? mpData->muiUid : 0;
    ClearSoundData();
    AudioMgr::GetInstance()->ReleaseSoundInstance(uid, this);
}

void InteractiveMusic::SetToOrphanState()
{
    // Without an owner, RequestManagerUpdate does nothing, and Update sets slots without a theme
    // to IDLE itself.
    mpOwner = nullptr;
    AudioMgr::GetInstance()->RegisterOrphanSndEntity(this);
}

// Ends themes at once instead of passing through STOPPING. Those that cannot be killed yet are
// only flagged, and their state stays. Needs mpData to be set.
void InteractiveMusic::KillSound()
{
    for (uint32_t i = 0; i < mpData->muiThemeCount; ++i)
    {
        InteractiveMusicThemeState& st = mpStates[i];
        if (st.mpTheme == nullptr)
        {
            continue;
        }
        if (st.mpTheme->CanBeKilled())
        {
            if (st.muiState >= PLAYING)
            {
                st.mpTheme->KillSound();
            }
            st.mpTheme->ResetSound(mpData->muiUid, st.muiState >= PLAYING ? kNone : 0);
            delete st.mpTheme;
            // Resets the whole slot, so the state and the kill flag cannot outlive the deleted
            // theme.
            st = InteractiveMusicThemeState();
        }
        else
        {
            st.mbKillPending = 1;
        }
    }
}

// Finds the slot by theme pointer, frees it and carries out a queued restart. A null theme is
// ignored, so callers can pass the slot of a theme that ShutdownSound has just destroyed.
void InteractiveMusic::SoundIsCompleted(HALibrary::IMTheme* theme)
{
    if (mpData == nullptr || theme == nullptr)
    {
        return;
    }
    for (uint32_t i = 0; i < mpData->muiThemeCount; ++i)
    {
        if (mpStates[i].mpTheme != theme)
        {
            continue;
        }
        DestroyTheme(i, 0);
        const uint32_t s = mpStates[i].muiState;
        if (s == STOPPING_THEN_PREBUFFER || s == STOPPING_THEN_START)
        {
            // A restart needs the old object gone, since EnsureTheme would otherwise return that
            // same one. If the kill is still pending, the queued restart is dropped and the slot
            // goes to IDLE.
            if (mpStates[i].mpTheme == nullptr && EnsureTheme(i))
            {
                mpStates[i].muiState = s == STOPPING_THEN_PREBUFFER ? PREBUFFERING : PREBUFFERING_THEN_START;
                RequestPrebuffer(i);
            }
            else
            {
                mpStates[i].muiState = IDLE;
            }
        }
        else
        {
            mpStates[i].muiState = IDLE;
        }
        break;
    }
    // Leaves the active list only when no other theme is playing, waiting to start or stopping.
    if (!IsPlaying(nullptr))
    {
        AudioMgr::GetInstance()->UnregisterActiveSndEntity(mpData->muiUid, this);
    }
}

// Unlike DestroyTheme, this does not ask CanBeKilled. It can run on an entity that was never
// bound, as both pointers are tested and deleting a null array does nothing.
void InteractiveMusic::ClearSoundData()
{
    for (uint32_t i = 0; mpData != nullptr && mpStates != nullptr && i < mpData->muiThemeCount; ++i)
    {
        HALibrary::IMTheme* theme = mpStates[i].mpTheme;
        if (theme != nullptr)
        {
            // Going back to the pool: a theme still releasing is given up with its voice.
            theme->ResetSound(mpData->muiUid, 0);
            delete theme;
        }
    }
    delete[] mpStates;
    mpStates = nullptr;
    mpData = nullptr;
    // With muiMusicState at kNone, the next Play takes the theme's first state again;
    // muiCurrentTheme is not a valid index until Initialize sets it to 0.
    muiCurrentTheme = muiPreviousTheme = muiMusicState = kNone;
    mbPaused = 0;
    muiDeferredState = kNone;
}

// Acts on the first theme with this uid, and only if it is idle or stopping; in other states the
// request changes nothing.
void InteractiveMusic::PreBufferMusicTheme(unsigned long themeUid)
{
    for (uint32_t i = 0; mpData != nullptr && i < mpData->muiThemeCount; ++i)
    {
        if (mpData->mpThemes[i] == nullptr || mpData->mpThemes[i]->muiUid != themeUid)
        {
            continue;
        }
        if (mpStates[i].muiState == IDLE && EnsureTheme(i))
        {
            AudioMgr::GetInstance()->RegisterActiveSndEntity(mpData->muiUid, this);
            mpStates[i].muiState = PREBUFFERING;
            RequestPrebuffer(i);
        }
        else if (mpStates[i].muiState == STOPPING)
        {
            // The old sound still holds the slot, so the prebuffer is queued for SoundIsCompleted.
            mpStates[i].muiState = STOPPING_THEN_PREBUFFER;
        }
        return;
    }
}

void InteractiveMusic::SameThemeChange(unsigned long state)
{
    if (!EnsureTheme(muiCurrentTheme))
    {
        return;
    }
    HALibrary::IMTheme* theme = mpStates[muiCurrentTheme].mpTheme;
    // From PLAYING upwards the theme fades to the state; before that it is simply set.
    // muiMusicState follows only if the theme accepts.
    const bool ok = mpStates[muiCurrentTheme].muiState >= PLAYING ? theme->FadeToState(state) : theme->SetState(state);
    if (ok)
    {
        muiMusicState = static_cast<uint32_t>(state);
    }
}

// Makes theme i current while the old one sounds on until the new one can start. With theme 0
// playing and theme 2 idle, previous becomes 0, current becomes 2 and slot 2 prebuffers; a later
// Update starts 2 and then shuts down 0.
void InteractiveMusic::OtherThemeChange(unsigned long state, uint32_t i)
{
    // Tested before the indices move, so a theme that cannot be made leaves the current one in
    // charge.
    if (!EnsureTheme(i))
    {
        return;
    }
    muiPreviousTheme = muiCurrentTheme;
    muiCurrentTheme = i;
    switch (mpStates[i].muiState)
    {
        case PLAYING:
            SameThemeChange(state);
            ShutdownSound(muiPreviousTheme);
            SoundIsCompleted(mpStates[muiPreviousTheme].mpTheme);
            break;
        case PREBUFFERED:
            SameThemeChange(state);
            // The new theme starts before the old one ends. In the reverse order SoundIsCompleted
            // could find nothing playing and unregister the entity.
            StartSound(i);
            ShutdownSound(muiPreviousTheme);
            SoundIsCompleted(mpStates[muiPreviousTheme].mpTheme);
            break;
        case STOPPING:
            // The theme cannot start again until its stop is over, so the start is queued for
            // SoundIsCompleted.
            mpStates[i].muiState = STOPPING_THEN_START;
            break;
        case IDLE:
            mpStates[i].muiState = PREBUFFERING_THEN_START;
            RequestPrebuffer(i);
            AudioMgr::GetInstance()->RegisterActiveSndEntity(mpData->muiUid, this);
            break;
        default:
            break;  // the update finishes the change
    }
}

void InteractiveMusic::SetMusicState(unsigned long state)
{
    if (mpData == nullptr || state == muiMusicState)
    {
        return;
    }
    if (mbPaused)
    {
        // Only the latest request made during a pause is kept; Resume applies it.
        muiDeferredState = static_cast<uint32_t>(state);
        return;
    }
    muiDeferredState = kNone;
    uint32_t found = kNone;
    for (uint32_t i = 0; i < mpData->muiThemeCount; ++i)
    {
        // A theme must exist before it can be asked for its states, so the search creates themes
        // as it goes and keeps them. It ends at the first one that cannot be made, without looking
        // at later ones.
        if (!EnsureTheme(i))
        {
            break;
        }
        if (mpStates[i].mpTheme->HasState(state))
        {
            found = i;
            break;
        }
    }
    if (found == kNone)
    {
        return;
    }
    if (found == muiCurrentTheme)
    {
        SameThemeChange(state);
    }
    else if (IsPlaying(nullptr))
    {
        // Set before the change because StartSound and the waiting start in Update read the state
        // from here.
        muiMusicState = static_cast<uint32_t>(state);
        OtherThemeChange(state, found);
    }
    else
    {
        // Nothing is playing, so only the choice of theme and state changes; the sound waits for
        // Play.
        muiCurrentTheme = found;
        SameThemeChange(state);
    }
}

void InteractiveMusic::RequestManagerUpdate()
{
    database::GameObjectInstance* owner = mpOwner;
    // Only an entity with both an owner and a resource record has a sound manager to notify; for
    // others this does nothing.
    if (owner != nullptr && mpResource != nullptr)
    {
        AudioMgr::GetInstance()->RequestUpdateOfSndMgr(owner->mpSndMgr, mpResource);
    }
}

void InteractiveMusic::Update(float dt, void*)
{
    if (mpData == nullptr)
    {
        return;
    }
    for (uint32_t i = 0; i < mpData->muiThemeCount; ++i)
    {
        InteractiveMusicThemeState& st = mpStates[i];
        // Pending kills are settled first, so a theme freed here takes the empty-slot path below
        // in the same pass.
        if (st.mbKillPending && st.mpTheme != nullptr && st.mpTheme->CanBeKilled())
        {
            st.mpTheme->ResetSound(mpData->muiUid, 0);
            st.mbKillPending = 0;
            delete st.mpTheme;
            st.mpTheme = nullptr;
        }
        if (st.mpTheme == nullptr)
        {
            if (mpOwner != nullptr && mpResource != nullptr)
            {
                RequestManagerUpdate();
            }
            else
            {
                st.muiState = IDLE;
            }
            // The code below uses mpTheme without testing it.
            continue;
        }
        // Recomputed on each update, so changes to the master, global or group volume reach themes
        // that already exist.
        st.mpTheme->ProcessNewVolumes(ThemeVolume(), dt);
        if (st.muiState != IDLE)
        {
            st.mpTheme->Update(dt);
        }
        switch (st.muiState)
        {
            case PREBUFFERING:
                if (st.mpTheme->HasSoundCompletedPreBuffering())
                {
                    st.muiState = PREBUFFERED;
                    // Sent only for a plain prebuffer; a theme that is waiting to start goes
                    // straight on to play.
                    if (EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry())
                    {
                        uint32_t record[2] = {mpData->muiUid, 0};
                        registry->Notify(static_cast<EFNotifyType_e_>(18), mpData->muiUid, mpData->muiUid, record, false);
                    }
                }
                break;
            case PREBUFFERING_THEN_START:
                if (st.mpTheme->HasSoundCompletedPreBuffering())
                {
                    const uint32_t previous = muiPreviousTheme;
                    // The music state may have changed while the theme was prebuffering, so it is
                    // applied again before the start.
                    SameThemeChange(muiMusicState);
                    StartSound(i);
                    ShutdownSound(previous);
                    // SoundIsCompleted needs an mpStates lookup, so the index is tested here.
                    // After Play it is kNone, and there is no old theme to end.
                    if (previous != kNone && previous < mpData->muiThemeCount)
                    {
                        SoundIsCompleted(mpStates[previous].mpTheme);
                    }
                }
                break;
            case STOPPING:
                if (st.mpTheme->CanBeKilled())
                {
                    KillSound();
                    st.muiState = IDLE;
                }
                break;
            case PLAYING:
                if (!st.mpTheme->IsPlaying())
                {
                    // The theme ended by itself. Its object stays in the slot, and a later Play
                    // can reuse it.
                    st.muiState = IDLE;
                }
                break;
            default:
                break;
        }
    }
    if (!IsPlaying(nullptr))
    {
        RequestManagerUpdate();
        AudioMgr::GetInstance()->UnregisterActiveSndEntity(mpData->muiUid, this);
    }
}
}  // namespace audio_
