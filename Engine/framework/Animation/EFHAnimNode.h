// The leaf of an animation tree that plays one joint animation resource on a model instance: it advances
// its clock, evaluates the resource into its joint output, fires the resource's events as the clock passes
// them and reports its end. At the top of the tree its output is the model's own joint array; under a
// blend node it owns an array of its own.
#pragma once

#include "Engine/framework/Notification/EFAnimEventNotification.h"
#include "Engine/framework/Animation/EFHAnimBaseNode.h"

// Event types of joint animation resources.
enum AnimCallBackType_e : uint32_t
{
    ANIM_CB_SOUND = 0,
    ANIM_CB_STOP_ALL_EMITTERS = 2,
    ANIM_CB_TABLE_A = 4,
    ANIM_CB_START_EMITTER = 6,
    ANIM_CB_STOP_EMITTER = 7,
    ANIM_CB_TABLE_A_REPORTED = 9,
    ANIM_CB_CUSTOM = 10,
    ANIM_CB_SOUND_BY_HASH = 11,
};


class EFHAnimNode : public EFHAnimBaseNode
{
public:
    EFHAnimNode();

    EFAnim* ShallowCopy() const override;
    // Binds to the model: duration, speed, joint group and joint count from the resource; a resource that
    // drives joints the model lacks is reported once (those joints are left alone). Null model: nothing.
    uint32_t Initialize(EF3dObj* model) override;
    void Play(uint32_t flags) override;
    void Update(float dt, DTAlignedWorkMemory<1>& work) override;
    void ClippedUpdate(float dt) override;
    void Stop() override;
    uint32_t GetNbCharAnimFrames() const override;
    const void* GetCharAnimStream() const override;
    uint32_t GetNbCustomFiles() const override;
    uint32_t GetCustomFile(uint32_t index) const override;
    void SetTime(float time) override;
    // Speed only: the completed bit stays.
    void SetSpeed(float s) override;
    void PostUpdateState() override;

    // Binds the joint output when it has none: the model's array at the top of the tree; below a blend
    // node the walk's work memory when the node evaluates every frame (it is not held by a transition from
    // the current pose) and it fits, else an owned array.
    void AssignOutputMemory(DTAlignedWorkMemory<1>* work = nullptr);
    // Rebuilds the primitive output from the resource's collision-primitive commands at the node's time
    // (records in the walk's work memory), and applies it at the top of the tree.
    void UpdateAnimPrimColl(DTAlignedWorkMemory<1>& work);
    // The record of a primitive (or clipping sphere) for a command, made and linked when there is none; null
    // when the primitive has no record kind or the work memory is full.
    EFAnimTranslatedPrim* GetPrimData(uint32_t index, uint32_t command, DTAlignedWorkMemory<1>& work);
    // Fires the events that the last clock advance passed (both directions, over a loop's wrap).
    void UpdateAnimCallback();
    uint32_t GetEventCursor() const { return muiEventCursor; }

private:
    void PlaceEventCursor();
    void HandleEvent(uint32_t index, bool backward);
    void SendEvent(uint32_t type, uint32_t parameter, const void* record);

    uint32_t muiEventCursor;
    // Direction of the last pass over the events, and whether the cursor was placed since (Play, SetTime).
    uint8_t mbBackward;
    uint8_t mbCursorPlaced;
};
