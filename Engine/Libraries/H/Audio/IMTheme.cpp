/*
 * Turns stored music themes and their states into usable data and moves a theme's track volumes
 * from one state to another. The data constructors run over items already in memory, replacing
 * offsets, decibels and state hashes with pointers and linear volumes. IMTheme_BC then keeps a
 * current and a target volume per track: a state change sets them, and ProcessNewVolumes advances
 * them each frame before handing over to UpdateVolumes. Initialize must come before any state
 * change, and the theme data must outlive the theme that points to it.
 */
#include "Engine/Libraries/H/Audio/IMTheme.h"

#include <cmath>
#include <initializer_list>

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace HALibrary
{
namespace
{
constexpr uint32_t kTypeState = 51;
constexpr uint32_t kMaxTracks = 3;
}  // namespace

// The numbers are byte offsets into the stored item, counts at 124 and 128 and lists at 132 and
// 136, so they must follow any change of layout. The second list gets the room left over; the test
// keeps the subtraction from wrapping when the first has used it all.
uint32_t IMThemeData::LipItemOwnedRanges(const uint8_t* item, unsigned long, uint32_t (*ranges)[2], uint32_t room)
{
    const uint32_t n = lip::StoredListRange(item, 132, lip::StoredWordAt(item, 124), sizeof(Track), ranges, room);
    return n + lip::StoredListRange(item, 136, lip::StoredWordAt(item, 128), 4, ranges + n, room > n ? room - n : 0);
}

uint32_t IMStateData::LipItemOwnedRanges(const uint8_t* item, unsigned long, uint32_t (*ranges)[2], uint32_t room)
{
    return lip::StoredListRange(item, 52, lip::StoredWordAt(item, 48), sizeof(TrackEntry), ranges, room);
}

// The members already hold file contents here, so mpTracks and mpStates are offsets until
// relocated. If either list does not fit, both are dropped and the counts zeroed, which leaves an
// empty theme that the loops elsewhere simply pass over.
IMThemeData::IMThemeData(const lip::RelocationContext& ctx) : lip::ItemHead(ctx)
{
    mszFileName[sizeof(mszFileName) - 1] = '\0';
    mpTracks = static_cast<Track*>(ctx.RelocateOffset(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpTracks))));
    mpStates = static_cast<IMStateData**>(
        ctx.RelocateOffset(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpStates))));
    if (muiTrackCount > kMaxTracks || !ctx.IsInsideDataFor(mpTracks, muiTrackCount) ||
        !ctx.IsInsideDataFor(mpStates, muiStateCount))
    {
        DTPrintf("IMThemeData: %s refused: %u tracks and %u states that its load unit does not hold\n", DTPrintable::Field(mszName, 32).c_str(),
                 static_cast<unsigned>(muiTrackCount), static_cast<unsigned>(muiStateCount));
        muiTrackCount = 0;
        muiStateCount = 0;
        mpTracks = nullptr;
        mpStates = nullptr;
        return;
    }
    // Values up to 0 are decibels: -20 becomes 0.1 and 0 becomes 1. Positive values are taken as
    // linear already.
    for (uint32_t i = 0; i < muiTrackCount; ++i)
    {
        for (float* v : {&mpTracks[i].mfVolume, &mpTracks[i].mfVolume2})
        {
            *v = *v <= 0.0f ? static_cast<float>(std::pow(10.0, *v / 20.0)) : *v;
        }
    }
    for (uint32_t i = 0; i < muiStateCount; ++i)
    {
        // Each slot holds a 32-bit hash until it is overwritten with a pointer. 0xFFFFFFFF, an
        // unknown hash or an item whose id does not have 51 in its top byte becomes null, so
        // readers must check every slot.
        const uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpStates[i]));
        lip::ItemHead* item = hash != 0xFFFFFFFFu ? static_cast<lip::ItemHead*>(ctx.InternalQueryByHash(hash)) : nullptr;
        // The state may not be built yet: its id is read as stored.
        mpStates[i] = item != nullptr && (lip::ItemHead::UidAt(item) >> 24) == kTypeState
                          ? reinterpret_cast<IMStateData*>(item)
                          : nullptr;
    }
}

// Relocates the track list and empties the state if the list does not fit. Negative volumes are
// decibels, so -20 becomes 0.1.
IMStateData::IMStateData(const lip::RelocationContext& ctx) : lip::ItemHead(ctx)
{
    mpTracks = static_cast<TrackEntry*>(
        ctx.RelocateOffset(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpTracks))));
    if (!ctx.IsInsideDataFor(mpTracks, muiTrackCount))
    {
        DTPrintf("IMStateData: %s refused: its %u track entries lie outside its load unit\n", DTPrintable::Field(mszName, 32).c_str(),
                 static_cast<unsigned>(muiTrackCount));
        muiTrackCount = 0;
        mpTracks = nullptr;
        return;
    }
    for (uint32_t i = 0; i < muiTrackCount; ++i)
    {
        float& v = mpTracks[i].mfVolume;
        v = v < 0.0f ? static_cast<float>(std::pow(10.0, v / 20.0)) : v;  // 0.0 stays silent here
    }
}

IMTheme_BC::~IMTheme_BC()
{
    delete[] mpTracks;
}

// Without the track array SetState and FadeToState return false until Initialize runs again,
// though mpData stays and states can still be looked up.
void IMTheme_BC::ResetSound(unsigned long, unsigned long)
{
    delete[] mpTracks;
    mpTracks = nullptr;
}

bool IMTheme_BC::Initialize(IMThemeData* data)
{
    mpData = data;
    delete[] mpTracks;
    // At least one element is allocated, because a null mpTracks means "not initialized" to the
    // other methods.
    mpTracks = new structAudioTrackVolumes[data->muiTrackCount != 0 ? data->muiTrackCount : 1];
    const IMStateData* first = data->GetState(0);
    for (uint32_t i = 0; i < data->muiTrackCount; ++i)
    {
        mpTracks[i].mfCurrent = mpTracks[i].mfTarget = first != nullptr ? first->GetVolume(i) : 0.0f;
        mpTracks[i].mfFadeLeft = 0.0f;
    }
    return true;
}

const IMStateData* IMTheme_BC::FindState(unsigned long state) const
{
    for (uint32_t i = 0; mpData != nullptr && i < mpData->muiStateCount; ++i)
    {
        const IMStateData* s = mpData->mpStates[i];
        if (s != nullptr && s->muiUid == state)
        {
            return s;
        }
    }
    return nullptr;
}

bool IMTheme_BC::HasState(unsigned long state) const
{
    return FindState(state) != nullptr;
}

// Returns 0 when there is no data or the first slot is empty.
unsigned long IMTheme_BC::GetFirstStateID() const
{
    const IMStateData* first = mpData != nullptr ? mpData->GetState(0) : nullptr;
    return first != nullptr ? first->muiUid : 0;
}

// Jumps to the state and cancels any running fade. An unknown state changes nothing.
bool IMTheme_BC::SetState(unsigned long state)
{
    const IMStateData* s = FindState(state);
    if (s == nullptr || mpTracks == nullptr)
    {
        return false;
    }
    muiCurrentState = state;
    for (uint32_t i = 0; i < mpData->muiTrackCount; ++i)
    {
        mpTracks[i].mfCurrent = mpTracks[i].mfTarget = s->GetVolume(i);
        mpTracks[i].mfFadeLeft = 0.0f;
    }
    return true;
}

// Sets new targets but leaves mfCurrent, so a fade that interrupts another goes on from the volume
// reached. Each track uses its own time, 1500 ms becoming 1.5 s.
bool IMTheme_BC::FadeToState(unsigned long state)
{
    const IMStateData* s = FindState(state);
    if (s == nullptr || mpTracks == nullptr)
    {
        return false;
    }
    muiCurrentState = state;
    for (uint32_t i = 0; i < mpData->muiTrackCount; ++i)
    {
        structAudioTrackVolumes& t = mpTracks[i];
        t.mfTarget = s->GetVolume(i);
        t.mfFadeLeft = mpData->mpTracks[i].muiFadeMs / 1000.0f;
        // ProcessNewVolumes skips tracks with no time left, so without this jump the track would
        // never reach its target.
        if (mpData->mpTracks[i].muiFadeMs == 0)
        {
            t.mfCurrent = t.mfTarget;
        }
    }
    return true;
}

void IMTheme_BC::ProcessNewVolumes(float master, float dt)
{
    mfMasterVolume = master;
    for (uint32_t i = 0; mpTracks != nullptr && i < mpData->muiTrackCount; ++i)
    {
        structAudioTrackVolumes& t = mpTracks[i];
        if (t.mfFadeLeft > 1e-10f && t.mfFadeLeft - dt > 1e-10f)
        {
            // Covering dt / time left of the remaining gap gives a straight line: from 0 to 1 over
            // 1 s with dt 0.25 it goes 0.25, then a third of 0.75 more, 0.5.
            t.mfCurrent += (dt / t.mfFadeLeft) * (t.mfTarget - t.mfCurrent);
            t.mfFadeLeft -= dt;
        }
        else if (t.mfFadeLeft > 1e-10f)
        {
            // The last step lands exactly on the target, so rounding or a long frame cannot miss
            // or overshoot it.
            t.mfFadeLeft = 0.0f;
            t.mfCurrent = t.mfTarget;
        }
    }
    // Called even when no track is fading, since the master volume may have changed.
    UpdateVolumes();
}
}  // namespace HALibrary
