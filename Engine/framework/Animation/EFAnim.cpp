/*
 * Advances an animation's clock and tells the notification manager when it starts, wraps or ends.
 * An update has two halves that must run in order: UpdateTimeAndState moves the time and raises
 * flag bits, then PostUpdateState reads them to mark completion and send the end notifications.
 * The play-flag word carries the result from one half to the other. All instances share one static
 * manager pointer, and Notify and BroadCast cope with its being null.
 */
#include "Engine/framework/Animation/EFAnim.h"

#include <cmath>

EFNotificationMgr* EFAnim::mpNotificationMgr = nullptr;

EFAnim::EFAnim(AnimType_e type)
    : meType(type),
      mpResource(nullptr),
      muiId(0),
      muiJointGroup(0),
      muiOwner(0),
      muiPlayFlags(AnimFlags::kStopped),
      mfTime(0.0f),
      mfSpeed(1.0f),
      mfDuration(0.0f),
      mfStartDelay(0.0f)
{
}

EFAnim::~EFAnim()
{
    mpResource = nullptr;
}

void EFAnim::Play(uint32_t flags)
{
    // Replaces the whole word, so no completed or pending bit survives from an earlier run. The
    // time is left where it stands.
    muiPlayFlags = flags;
    Notify(EF_NOTIFY_ANIM_PLAY, reinterpret_cast<void*>(static_cast<uintptr_t>(muiId)));
}

void EFAnim::Update(float dt, DTAlignedWorkMemory<1>& work)
{
    (void)work;
    UpdateTimeAndState(dt);
    PostUpdateState();
}

void EFAnim::ClippedUpdate(float dt)
{
    UpdateTimeAndState(dt);
    PostUpdateState();
}

void EFAnim::Stop()
{
    muiPlayFlags = AnimFlags::kStopped;
    mfTime = 0.0f;
    mfStartDelay = 0.0f;
}

void EFAnim::SetSpeed(float s)
{
    mfSpeed = s;
    muiPlayFlags &= ~AnimFlags::kCompleted;
}

namespace
{
// Whole lengths off a looping clock: one at a time as the clock wraps, and in one step when the time is so
// far out that subtracting would not end (or not change it).
float WrapForward(float time, float duration)
{
    // The test is strict, so a time equal to the duration stays: with duration 2, 5 becomes 1 but
    // 4 becomes 2.
    for (int i = 0; i < 64 && time > duration; ++i)
        time -= duration;
    if (time > duration)
    {
        time = static_cast<float>(std::fmod(static_cast<double>(time), static_cast<double>(duration)));
    }
    return time;
}

float WrapBackward(float time, float duration)
{
    for (int i = 0; i < 64 && time < 0.0f; ++i)
        time += duration;
    if (time < 0.0f)
    {
        const double r = std::fmod(static_cast<double>(time), static_cast<double>(duration));
        time = static_cast<float>(r < 0.0 ? r + duration : r);
        // A tiny negative remainder plus the duration can round up to the duration itself as a
        // float; that is the loop's start, so it becomes 0.
        if (time >= duration)
            time = 0.0f;
    }
    return time;
}
}  // namespace

void EFAnim::UpdateTimeAndState(float dt)
{
    // The wrap is that of this advance only: a frame in which the clock stands still has none.
    muiPlayFlags &= ~AnimFlags::kWrapped;
    if (mfStartDelay > 0.0f)
    {
        // The frame that uses up the delay also moves the clock by its full step: delay 0.05 and
        // step 0.1 leave the delay at -0.05 and advance the time by 0.1.
        mfStartDelay -= dt * mfSpeed;
    }
    const float step = dt * mfSpeed;
    // Written as a negated comparison so that a NaN duration also returns here.
    if (!(mfDuration > 0.0f) || !std::isfinite(mfDuration) || mfSpeed == 0.0f || mfStartDelay > 0.0f ||
        !std::isfinite(step))
    {
        return;
    }
    if (!std::isfinite(mfTime))
    {
        mfTime = 0.0f;
    }
    mfTime += step;
    if (mfTime >= mfDuration)
    {
        if ((muiPlayFlags & AnimFlags::kLoop) != 0)
        {
            if (mfTime > mfDuration)
            {
                mfTime = WrapForward(mfTime, mfDuration);
                muiPlayFlags |= AnimFlags::kWrapped;
            }
        }
        else if ((muiPlayFlags & AnimFlags::kOneShot) != 0)
        {
            // Clamped to the exact end because PostUpdateState compares the time with the duration
            // by equality.
            mfTime = mfDuration;
            muiPlayFlags |= AnimFlags::kEndPending;
        }
    }
    else if (mfTime <= 0.0f)
    {
        if ((muiPlayFlags & AnimFlags::kLoop) != 0)
        {
            if (mfTime < 0.0f)
            {
                mfTime = WrapBackward(mfTime, mfDuration);
                muiPlayFlags |= AnimFlags::kWrapped;
            }
        }
        else if ((muiPlayFlags & AnimFlags::kOneShot) != 0)
        {
            mfTime = 0.0f;
            muiPlayFlags |= AnimFlags::kEndPending;
        }
    }
    if ((muiPlayFlags & AnimFlags::kWrapped) != 0)
    {
        // A wrap counts as an end too, so a looping animation sends the end notifications without
        // being marked completed.
        muiPlayFlags |= AnimFlags::kEndPending;
    }
}

void EFAnim::PostUpdateState()
{
    if ((muiPlayFlags & AnimFlags::kOneShot) != 0 &&
        ((mfSpeed < 0.0f && mfTime == 0.0f) || (mfSpeed > 0.0f && mfTime == mfDuration)))
    {
        muiPlayFlags |= AnimFlags::kCompleted;
    }
    if ((muiPlayFlags & AnimFlags::kEndPending) != 0)
    {
        void* id = reinterpret_cast<void*>(static_cast<uintptr_t>(muiId));
        Notify(EF_NOTIFY_ANIM_STATE_UPDATE_A, id);
        Notify(EF_NOTIFY_ANIM_STATE_UPDATE_B, id);
        muiPlayFlags &= ~AnimFlags::kEndPending;
    }
}

void EFAnim::Notify(EFNotifyType_e_ type, void* data) const
{
    if (mpNotificationMgr == nullptr)
    {
        // Types 0 to 2 carry an id cast to a pointer, which must not be freed as memory.
        if (type > 2)
            EFNotificationMgr::FreeNotifyData(data);
        return;
    }
    const bool byOwner = type == EF_NOTIFY_ANIM_PLAY || type == EF_NOTIFY_ANIM_STATE_UPDATE_B || type == EF_NOTIFY_ANIM_EVENT;
    mpNotificationMgr->Notify(type, muiOwner, byOwner ? muiOwner : muiId, data, true);
}

void EFAnim::BroadCast(EFNotifyType_e_ type, void* data) const
{
    if (mpNotificationMgr != nullptr)
    {
        mpNotificationMgr->NotifyAll(type, data);
    }
}
