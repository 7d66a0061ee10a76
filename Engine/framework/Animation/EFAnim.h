// The base of everything that plays: joint animation nodes, camera, texture-swap and UV-matrix animations.
// It keeps the clock (time, speed, duration, start delay), the play-flag word, the identifiers and the
// end notifications to logic. Concrete classes evaluate in Update and call UpdateTimeAndState from it.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Libraries/Base/Memory/WorkMemory.h"

class EF3dObj;

enum AnimType_e : uint32_t
{
    ANIM_TYPE_ROOT = 0,
    ANIM_TYPE_NODE = 1,
    ANIM_TYPE_BLEND = 2,
    ANIM_TYPE_GLOBAL = 3,
    ANIM_TYPE_STUB = 4,
    ANIM_TYPE_CAMERA = 5,
    ANIM_TYPE_UV_MATRIX = 6,
    ANIM_TYPE_TEXTURE = 7,
    ANIM_TYPE_SEQUENCE = 10,
};

// Play-flag bits.
namespace AnimFlags
{
constexpr uint32_t kOneShot = 0x1;
constexpr uint32_t kLoop = 0x2;
constexpr uint32_t kPoseTransition1 = 0x4;
constexpr uint32_t kPoseTransition2 = 0x8;
constexpr uint32_t kCrossFade = 0x10;
constexpr uint32_t kTransitionMask = 0x1C;
constexpr uint32_t kHierarchyMask = 0x60;  // handed to the model's hierarchy update
constexpr uint32_t kPoseRefresh = 0x01000000;
constexpr uint32_t kEndPending = 0x02000000;
constexpr uint32_t kStopped = 0x08000000;
constexpr uint32_t kCompleted = 0x20000000;
constexpr uint32_t kWrapped = 0x40000000;
}  // namespace AnimFlags

// The scratch area each walk puts on its own stack.
constexpr uint32_t kAnimWorkMemorySize = 0x8800;

class EFAnim
{
public:
    explicit EFAnim(AnimType_e type);
    virtual ~EFAnim();

    EFAnim(const EFAnim&) = delete;
    EFAnim& operator=(const EFAnim&) = delete;

    // A new copy for another object (null: this kind cannot be copied).
    virtual EFAnim* ShallowCopy() const { return nullptr; }
    // Binds to the model instance (duration, joint group, default speed from the resource); 1 when done.
    virtual uint32_t Initialize(EF3dObj* model) = 0;
    // Play flags := flags; notification 0.
    virtual void Play(uint32_t flags);
    virtual void Update(float dt, DTAlignedWorkMemory<1>& work);
    virtual void ClippedUpdate(float dt);
    virtual void Stop();
    virtual bool IsAutoPlay() const { return false; }
    virtual bool IsRandomStart() const { return false; }
    virtual uint32_t GetCharAnimFramerate() const { return 0; }
    virtual uint32_t GetNbCharAnimFrames() const { return 0; }
    virtual const void* GetCharAnimStream() const { return nullptr; }
    virtual uint32_t GetNbCustomFiles() const { return 0; }
    virtual uint32_t GetCustomFile(uint32_t index) const
    {
        (void)index;
        return 0;
    }
    virtual void SetTime(float time) { mfTime = time; }
    virtual float GetSpeed() const { return mfSpeed; }
    // Speed := s; clears the completed bit.
    virtual void SetSpeed(float s);
    // Completion of a one-shot at its end, and the end notifications 1 and 2 when they are pending.
    virtual void PostUpdateState();

    // The clock by one frame: start delay, then time += dt x speed with looping and one-shot ends. A step
    // or a time that is not a finite number does not move it; a wrap over many lengths takes one step.
    void UpdateTimeAndState(float dt);
    // Deferred notification to the owner (key: the owner for types 0, 2 and 13, else the animation id).
    void Notify(EFNotifyType_e_ type, void* data) const;
    void BroadCast(EFNotifyType_e_ type, void* data) const;

    bool IsStopped() const { return (muiPlayFlags & AnimFlags::kStopped) != 0; }
    bool IsCompleted() const { return (muiPlayFlags & AnimFlags::kCompleted) != 0; }
    AnimType_e GetType() const { return meType; }
    float GetTime() const { return mfTime; }
    float GetDuration() const { return mfDuration; }

    static void SetNotificationMgr(EFNotificationMgr* registry) { mpNotificationMgr = registry; }
    static EFNotificationMgr* GetNotificationMgr() { return mpNotificationMgr; }

    AnimType_e meType;
    const void* mpResource;  // the load-unit resource played; not owned
    uint32_t muiId;
    uint32_t muiJointGroup;
    uint32_t muiOwner;  // unique id of the owning game object
    uint32_t muiPlayFlags;
    float mfTime;
    float mfSpeed;
    float mfDuration;
    float mfStartDelay;

private:
    static EFNotificationMgr* mpNotificationMgr;
};
