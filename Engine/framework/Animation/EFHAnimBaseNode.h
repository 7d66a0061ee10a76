// The base of every node of a game object's animation tree: a playable animation and a tree node that
// holds the node's joint output (one transform per joint of its model instance) and its list of animated
// collision-primitive records. It evaluates a joint animation resource into joint transforms.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/framework/Animation/EFAnim.h"
#include "Libraries/Base/Anim/DTNode.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace database
{
class EFPrimitive;
class GameObjectInstance;
class JointAnimationResource;
}

// An output buffer: flags, count, data. Releasing frees owned data and zeroes all three.
template <class T>
struct DTAttrib
{
    static constexpr uint32_t kOwned = 0x1;
    static constexpr uint32_t kBound = 0x2;
    // The data lies in the work memory of the walk that bound it: valid until that walk ends, never freed.
    static constexpr uint32_t kWalk = 0x4;
    static constexpr uint32_t kReset = 0x8;

    uint32_t muiFlags = 0;
    uint32_t muiCount = 0;
    T* mpData = nullptr;

    void Release();
    // An owned array of count elements, zero-filled.
    void AllocateOwned(uint32_t count);
};

// An animated collision-primitive record (built per evaluation in the walk's work memory): its head, then
// for the object-collision form a block of eleven words, then the values of its kind (kinds 0, 1, 2: a
// radius; 3: half extents; 4: a radius and the sweep vector).
struct EFAnimTranslatedPrim
{
    enum : uint32_t
    {
        kDefaultSphere = 0,
        kSphereOrHull = 1,  // the animated clipping sphere, or a convex-hull primitive
        kSphere = 2,
        kBox = 3,
        kSweptSphere = 4,
    };
    static constexpr uint32_t kJumped = 0x1;    // the translation jumped (the clock wrapped)
    static constexpr uint32_t kDefaults = 0x2;  // keep the primitive's default attributes

    uint32_t muiKind;
    uint8_t mucForm;  // 0 plain shape values, 1 object-collision values
    uint32_t muiPrimIndex;
    uint32_t muiAttributeMask;
    uint32_t muiSize;
    EFAnimTranslatedPrim* mpNext;
    DTVector3d mTranslation;

    float* Values() { return reinterpret_cast<float*>(this + 1) + (mucForm != 0 ? 11 : 0); }
    const float* Values() const { return reinterpret_cast<const float*>(this + 1) + (mucForm != 0 ? 11 : 0); }
    // Bytes of a record of the kind and form.
    static uint32_t SizeOf(uint32_t kind, uint32_t form);
};
static_assert(sizeof(EFAnimTranslatedPrim) == 36, "the head of an animated primitive record is 36 bytes");

enum EFChangeType_e : uint32_t
{
    EF_CHANGE_SET = 0,
    EF_CHANGE_CLEAR = 1,
    EF_CHANGE_ASSIGN = 2,
};

class EFHAnimBaseNode : public EFAnim, public DTNode
{
public:
    explicit EFHAnimBaseNode(AnimType_e type);
    ~EFHAnimBaseNode() override;

    // Model instance := model; joint group from the resource; 1.
    uint32_t Initialize(EF3dObj* model) override;
    virtual bool IsGlobalAnim() const { return false; }
    // The model instance's joint count.
    virtual uint32_t GetJointCount() const;
    virtual DTAttrib<DTAnimTransfo>& GetTransfoOutput() { return mTransfoOutput; }
    virtual DTAttrib<EFAnimTranslatedPrim>& GetPrimOutput() { return mPrimOutput; }

    // Evaluates the node's joint animation resource at its time into the joint output.
    void UpdateAnimTransfos();
    // Leaves this frame's evaluation to the parent blend, which samples both its inputs as it blends them:
    // only for a fresh walk output of the usual layout on every joint it writes; false, nothing left, else.
    bool DeferPose();
    // Evaluates a deferred pose at the time it was due (nothing when none is pending).
    void ResolvePendingPose();
    bool IsPosePending() const { return mbPosePending != 0; }
    float GetPendingTime() const { return mfPendingTime; }
    // The joints an evaluation writes: the model's, at most the output's.
    uint32_t GetOutputJoints() const;
    // The resource of the usual layout (as found by the last PairedJoints) has the same key times in every
    // track: one key search serves them all.
    bool SharesKeyTimes() const { return mbSharedKeyTimes != 0; }
    // Binds the joint output to n transforms of the walk's work memory (bound, reset before evaluation);
    // false, and nothing bound, when they do not fit.
    bool BindWalkOutput(uint32_t n, DTAlignedWorkMemory<1>& work);
    // Unbinds a joint output in walk memory (the walk that made it may be over); true when there was one.
    bool DropWalkOutput();
    // Changes play-flag bits of this node and, when recursive, of its first child and next sibling (and so
    // of its whole subtree and the siblings after it).
    void ChangeAnimState(uint32_t bits, EFChangeType_e type, bool recursive);
    // Applies the primitive output to the model instance: the clipping sphere, and to each primitive of
    // the owner its animated record or, without one, its defaults.
    void UpdatePrimAttributes();
    void SetPrimAttributes(database::EFPrimitive& prim, const EFAnimTranslatedPrim& record) const;
    // Stops the node; blend nodes and stubs are then deleted (the tree owns them).
    static void StopAnimation(EFHAnimBaseNode* node);

    EFHAnimBaseNode* Parent() const { return static_cast<EFHAnimBaseNode*>(mpParent); }
    EFHAnimBaseNode* FirstChild() const { return static_cast<EFHAnimBaseNode*>(mpFirstChild); }
    EFHAnimBaseNode* NextSibling() const { return static_cast<EFHAnimBaseNode*>(mpNextSibling); }
    // The parent is the manager's root or a sequence: the node writes the model's own joint array.
    bool IsTopOutput() const
    {
        return Parent() != nullptr && (Parent()->meType == ANIM_TYPE_ROOT || Parent()->meType == ANIM_TYPE_SEQUENCE);
    }
    const database::JointAnimationResource* GetJointResource() const
    {
        return static_cast<const database::JointAnimationResource*>(mpResource);
    }

    DTAttrib<DTAnimTransfo> mTransfoOutput;
    DTAttrib<EFAnimTranslatedPrim> mPrimOutput;
    database::GameObjectInstance* mpOwnerObject;
    EF3dObj* mp3dObj;
    uint32_t muiJointCount;  // of the animation played
    // Per track of the resource, the key pair its last evaluation found (where the next one starts looking).
    std::vector<uint16_t> mKeyHints;

private:
    void UpdateAnimTransfosAt(float time);
    // The joints 0 .. m - 1 that the resource animates by exactly a float linear rotation track and a float
    // linear translation track each, in that order, with no constants, scale compensation or other track
    // (the usual layout, evaluated joint by joint); 0 for any other resource. Found once per resource.
    uint32_t PairedJoints(const database::JointAnimationResource& r);
    const database::JointAnimationResource* mpPairedResource = nullptr;
    uint32_t muiPairedJoints = 0;
    uint32_t mbSharedKeyTimes = 0;
    uint32_t mbPosePending = 0;
    float mfPendingTime = 0.0f;
};
