/*
 * Evaluates a joint animation resource into one transform per joint and applies animated collision
 * records to the owner's primitives. An evaluation gives the joints a base state, then lays
 * constants, tracks, the root flag and scale compensation over it in that order; resources in the
 * paired layout are written joint by joint instead. The output's flags tell owned memory from
 * borrowed memory and whether old contents are kept. A pose can also be deferred: a parent blend
 * then samples the tracks itself, or the pose is resolved later at the stored time.
 */
#include "Engine/framework/Animation/EFHAnimBaseNode.h"

#include <cmath>
#include <cstring>

#include "Engine/framework/Animation/AnimTrackEvaluation.h"
#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Collision/CollisionTypes.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionPrim.h"
#include "Engine/framework/Collision/PrimitiveModel/EFPrimitiveModel.h"
#include "Engine/framework/Collision/Primitives/EFPrimitive.h"
#include "Engine/framework/Collision/Shapes/EFShape.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Libraries/Base/Memory/MMMemory.h"

// Only memory marked kOwned goes back to the allocator; a borrowed pointer, such as walk memory,
// is just forgotten. A second call finds the flags at 0 and frees nothing.
template <class T>
void DTAttrib<T>::Release()
{
    if ((muiFlags & kOwned) != 0)
    {
        MMFree(mpData);
    }
    muiFlags = 0;
    muiCount = 0;
    mpData = nullptr;
}

// The former buffer is let go first, so pointers taken from it must not be used afterwards.
// Zero-filled transforms lack kEvaluated and read as not animated until something writes them.
template <class T>
void DTAttrib<T>::AllocateOwned(uint32_t count)
{
    Release();
    if (count != 0)
    {
        mpData = static_cast<T*>(MMMalloc(sizeof(T) * count));
        std::memset(static_cast<void*>(mpData), 0, sizeof(T) * count);
    }
    muiCount = count;
    // kReset makes each evaluation start from the default pose; without it UpdateAnimTransfosAt
    // builds on the old contents.
    muiFlags = kOwned | kBound | kReset;
}

// The member functions are defined here and not in the header, so each element type in use needs
// an explicit instantiation; a new one would otherwise fail to link.
template struct DTAttrib<DTAnimTransfo>;
template struct DTAttrib<EFAnimTranslatedPrim>;

EFHAnimBaseNode::EFHAnimBaseNode(AnimType_e type)
    : EFAnim(type), mpOwnerObject(nullptr), mp3dObj(nullptr), muiJointCount(0)
{
}

EFHAnimBaseNode::~EFHAnimBaseNode()
{
    mPrimOutput.Release();
    mTransfoOutput.Release();
    LeaveParent();
    RemoveAllChildren();
}

uint32_t EFHAnimBaseNode::Initialize(EF3dObj* model)
{
    mp3dObj = model;
    if (const database::JointAnimationResource* r = GetJointResource())
    {
        muiJointGroup = r->mucJointGroup;
    }
    return 1;
}

uint32_t EFHAnimBaseNode::GetJointCount() const
{
    return mp3dObj != nullptr ? mp3dObj->GetNbJoints() : 0;
}

void EFHAnimBaseNode::UpdateAnimTransfos()
{
    // Evaluating now replaces a deferred pose; with the mark left set, ResolvePendingPose would
    // evaluate again at the older stored time.
    mbPosePending = 0;
    UpdateAnimTransfosAt(mfTime);
}

void EFHAnimBaseNode::UpdateAnimTransfosAt(const float time)
{
    const database::JointAnimationResource* r = GetJointResource();
    DTAnimTransfo* out = mTransfoOutput.mpData;
    if (r == nullptr || out == nullptr)
    {
        return;
    }
    uint32_t n = GetJointCount();
    // The smaller count wins: 60 model joints and room for 40 give n = 40, and constants or tracks
    // aimed at joint 40 or above are skipped below.
    if (n > mTransfoOutput.muiCount)
    {
        n = mTransfoOutput.muiCount;
    }
    const bool reset = (mTransfoOutput.muiFlags & DTAttrib<DTAnimTransfo>::kReset) != 0;
    const bool fresh = (mTransfoOutput.muiFlags & DTAttrib<DTAnimTransfo>::kWalk) != 0;
    if (mKeyHints.size() != r->muiTrackCount)
        mKeyHints.assign(r->muiTrackCount, 0);
    uint16_t* hints = mKeyHints.data();
    // The usual layout is written joint by joint, each transform once: what the reset and the two tracks
    // would leave in it.
    const uint32_t paired = reset ? PairedJoints(*r) : 0;
    // 20 paired joints with n = 15 give direct = 15; with n = 25, joints 20 to 24 get the default
    // pose in the second loop.
    const uint32_t direct = paired < n ? paired : n;
    uint32_t ka = 0, kb = 0;
    float kt = 0.0f;
    // mbSharedKeyTimes describes the resource PairedJoints saw last. A non-zero direct means it
    // was asked about r just above, so the flag fits this resource.
    const bool shared = direct != 0 && mbSharedKeyTimes != 0;
    if (shared)
        animtrack::FindLinearKeys(r->mppTracks[0], time, hints[0], ka, kb, kt);
    for (uint32_t j = 0; j < direct; ++j)
    {
        DTQuaternion q;
        DTVector3d v;
        if (shared)
            animtrack::SamplePairedJointAt(r->mppTracks, j, ka, kb, kt, q, v);
        else
            animtrack::SamplePairedJoint(r->mppTracks[2 * j], r->mppTracks[2 * j + 1], time, &hints[2 * j], q, v);
        DTAnimTransfo& t = out[j];
        t.mScale = DTVector3d(1.0f, 1.0f, 1.0f);
        t.mTranslation = v;
        t.mEulerRotation = DTVector3d(0.0f, 0.0f, 0.0f);
        t.mQuatRotation = q;
        if (fresh)
            t.mInvScale = DTVector3d(0.0f, 0.0f, 0.0f);
        // A plain assignment, not |=: it also drops kEulerRotation, so the quaternion just written
        // counts and not the zero Euler angles.
        t.muFlags = DTAnimTransfo::kEvaluated;
    }
    for (uint32_t j = direct; j < n; ++j)
    {
        DTAnimTransfo& t = out[j];
        if (fresh)
        {
            // Walk memory holds whatever the last walk left: every field is set, as in a cleared array.
            t.mScale = DTVector3d(1.0f, 1.0f, 1.0f);
            t.mTranslation = DTVector3d(0.0f, 0.0f, 0.0f);
            t.mEulerRotation = DTVector3d(0.0f, 0.0f, 0.0f);
            t.mQuatRotation = DTQuaternion(0.0f, 0.0f, 0.0f, 0.0f);
            t.mInvScale = DTVector3d(0.0f, 0.0f, 0.0f);
            t.muFlags = DTAnimTransfo::kEulerRotation;
        }
        else if (reset)
        {
            // The quaternion keeps its old value: with kEulerRotation set, the rotation is taken
            // from the Euler angles until a rotation track clears that mark.
            t.mScale = DTVector3d(1.0f, 1.0f, 1.0f);
            t.mTranslation = DTVector3d(0.0f, 0.0f, 0.0f);
            t.mEulerRotation = DTVector3d(0.0f, 0.0f, 0.0f);
            t.muFlags = DTAnimTransfo::kEulerRotation;
        }
        else
        {
            // Without a reset the previous transform stays as the base. Only the mark goes, so
            // afterwards kEvaluated tells which joints this evaluation touched.
            t.muFlags &= ~DTAnimTransfo::kEvaluated;
        }
    }
    // Constants come before the tracks, so a track on the same joint and channel has the last
    // word. The list index picks the field: 0 translation, 1 Euler angles, 2 scale.
    const database::AnimConstantEntry* lists[3] = {r->mpConstTranslations, r->mpConstEulers, r->mpConstScales};
    const uint32_t counts[3] = {r->muiConstTranslationCount, r->muiConstEulerCount, r->muiConstScaleCount};
    // paired is also 0 when the output is not reset, because PairedJoints is not asked then;
    // everything goes through these general loops.
    for (int l = 0; l < 3 && paired == 0; ++l)
    {
        for (uint32_t i = 0; lists[l] != nullptr && i < counts[l]; ++i)
        {
            const database::AnimConstantEntry& c = lists[l][i];
            if (c.mucJoint >= n)
                continue;
            DTAnimTransfo& t = out[c.mucJoint];
            const DTVector3d v(c.mValue[0].Decode(), c.mValue[1].Decode(), c.mValue[2].Decode());
            t.muFlags |= DTAnimTransfo::kEvaluated;
            if (l == 0)
            {
                t.mTranslation = v;
            }
            else if (l == 1)
            {
                t.mEulerRotation = v;
                // Setting the Euler mark drops the quaternion mark, so a reader finds a single
                // valid form of rotation.
                t.muFlags = (t.muFlags | DTAnimTransfo::kEulerRotation) & ~DTAnimTransfo::kQuatRotation;
            }
            else
            {
                t.mScale = v;
            }
        }
    }
    const bool interpolate = r->muiNoInterpolation == 0;
    // Float rotation and translation tracks blended between keys are nearly every track: they take the
    // short way while the time stays in the key pair of the last frame or the next one.
    const uint8_t quatLinear = interpolate ? AnimTrackBase::kKindQuaternion | AnimTrackBase::kEncodingFloat | AnimTrackBase::kLinear : 0xFF;
    // With interpolation off, the compare value is 0xFF in place of the linear type, here and for
    // rotations. Linear tracks then miss the short way and reach the switch, which passes the
    // interpolate flag on.
    const uint8_t vectorLinear = interpolate ? AnimTrackBase::kKindVector | AnimTrackBase::kEncodingFloat | AnimTrackBase::kLinear : 0xFF;
    for (uint32_t i = 0; paired == 0 && r->mppTracks != nullptr && i < r->muiTrackCount; ++i)
    {
        const AnimTrackBase* track = r->mppTracks[i];
        if (track->mucTarget >= n)
            continue;
        DTAnimTransfo& t = out[track->mucTarget];
        if (track->mucType == quatLinear && animtrack::LinearAtHint(track, time, hints[i], t.mQuatRotation))
        {
            t.muFlags = (t.muFlags | DTAnimTransfo::kEvaluated) & ~DTAnimTransfo::kEulerRotation;
            continue;
        }
        if (track->mucType == vectorLinear && track->mucChannel == ANIM_CHANNEL_TRANSLATION &&
            animtrack::LinearAtHint(track, time, hints[i], t.mTranslation))
        {
            t.muFlags |= DTAnimTransfo::kEvaluated;
            continue;
        }
        // Set whatever the kind: a joint whose only track is a visibility scalar also counts as
        // evaluated, though none of its transform fields is written.
        t.muFlags |= DTAnimTransfo::kEvaluated;
        switch (track->GetKind())
        {
        case AnimTrackBase::kKindScalar:
        {
            float v = 0.0f;
            AnimTrackEvaluatorT<float>(track).Evaluate(time, v, true);
            // Channels 0 to 2 are scale, 3 to 5 translation and 6 to 8 Euler angles. Channel 4
            // writes index 1 of the translation, its y; the indexing needs x, y and z to be
            // adjacent floats.
            const uint32_t channel = track->mucChannel;
            if (channel < 3)
            {
                (&t.mScale.x)[channel] = v;
            }
            else if (channel < 6)
            {
                (&t.mTranslation.x)[channel - 3] = v;
            }
            else if (channel < 9)
            {
                (&t.mEulerRotation.x)[channel - 6] = v;
                t.muFlags = (t.muFlags | DTAnimTransfo::kEulerRotation) & ~DTAnimTransfo::kQuatRotation;
            }
            else if (channel == ANIM_CHANNEL_VISIBILITY && mp3dObj != nullptr)
            {
                // Visibility acts on the whole model, not on the joint, and shadows switch with
                // it: 0.6 sets both bits, 0.5 clears both.
                const uint32_t bits = EF3dObj::kFlagVisible | EF3dObj::kFlagCastsShadows;
                const uint32_t flags = mp3dObj->GetFlags();
                mp3dObj->SetFlags(v > 0.5f ? flags | bits : flags & ~bits);
            }
            break;
        }
        case AnimTrackBase::kKindQuaternion:
        {
            // Evaluated in place: a track that produces nothing leaves the zero quaternion.
            t.mQuatRotation = DTQuaternion(0.0f, 0.0f, 0.0f, 0.0f);
            if (track->GetEncoding() == AnimTrackBase::kEncodingFloat)
                animtrack::EvaluateTrack<DTQuaternion, DTQuaternion, DiscreteAnimTrackKeyFinderT>(track, time, t.mQuatRotation,
                                                                                                 interpolate, &hints[i]);
            else
                AnimTrackEvaluatorT<DTQuaternion>(track).Evaluate(time, t.mQuatRotation, interpolate);
            t.muFlags &= ~DTAnimTransfo::kEulerRotation;
            break;
        }
        case AnimTrackBase::kKindVector:
        {
            // Evaluated in place: a type the vector evaluation does not produce leaves the channel as it is.
            DTVector3d* channel = track->mucChannel == ANIM_CHANNEL_TRANSLATION ? &t.mTranslation
                                  : track->mucChannel == ANIM_CHANNEL_SCALE     ? &t.mScale
                                                                                : nullptr;
            if (channel != nullptr && track->GetEncoding() == AnimTrackBase::kEncodingFloat)
                animtrack::EvaluateTrack<DTVector3d, DTVector3d, DiscreteAnimTrackKeyFinderT>(track, time, *channel,
                                                                                             interpolate, &hints[i]);
            break;
        }
        default:
            break;
        }
    }
    // Added after the loops above because the paired loop and the reset assign muFlags outright
    // and would wipe the mark.
    if (r->mucRootFlag == 1 && n > 0)
    {
        out[0].muFlags |= DTAnimTransfo::kRootMotion;
    }
    // Runs last because it reads final scales: a source scale of 2 gives the dependent joint an
    // inverse of 0.5.
    for (uint32_t i = 0; r->mpScaleCompensations != nullptr && i < r->muiScaleCompensationCount; ++i)
    {
        const database::AnimScaleCompensation& c = r->mpScaleCompensations[i];
        if (c.mucJoint >= n || c.mucSource >= n)
            continue;
        const DTVector3d& s = out[c.mucSource].mScale;
        out[c.mucJoint].mInvScale = DTVector3d(1.0f / s.x, 1.0f / s.y, 1.0f / s.z);
        out[c.mucJoint].muFlags |= DTAnimTransfo::kInvScale;
    }
}

uint32_t EFHAnimBaseNode::GetOutputJoints() const
{
    const uint32_t n = GetJointCount();
    return n < mTransfoOutput.muiCount ? n : mTransfoOutput.muiCount;
}

bool EFHAnimBaseNode::DeferPose()
{
    const uint32_t fresh = DTAttrib<DTAnimTransfo>::kWalk | DTAttrib<DTAnimTransfo>::kReset;
    const database::JointAnimationResource* r = GetJointResource();
    const uint32_t n = GetOutputJoints();
    // A parent that samples the tracks itself never fills this array, so nothing may depend on its
    // old contents, and the paired tracks must cover every output joint. The null test has to come
    // before PairedJoints, which takes a reference.
    if (r == nullptr || mTransfoOutput.mpData == nullptr || (mTransfoOutput.muiFlags & fresh) != fresh || n == 0 ||
        PairedJoints(*r) < n)
        return false;
    // The blend indexes these hints directly, so they must have their size before the pose is
    // marked pending.
    if (mKeyHints.size() != r->muiTrackCount)
        mKeyHints.assign(r->muiTrackCount, 0);
    mbPosePending = 1;
    // Stored apart from mfTime, which may have moved on by the time the pose is resolved.
    mfPendingTime = mfTime;
    return true;
}

void EFHAnimBaseNode::ResolvePendingPose()
{
    if (mbPosePending == 0)
        return;
    mbPosePending = 0;
    UpdateAnimTransfosAt(mfPendingTime);
}

// The answer is cached by the resource's address, the answer 0 included, so the tracks are not
// scanned every frame. This relies on a resource's tracks staying unchanged while it is in use.
uint32_t EFHAnimBaseNode::PairedJoints(const database::JointAnimationResource& r)
{
    if (mpPairedResource == &r)
        return muiPairedJoints;
    mpPairedResource = &r;
    muiPairedJoints = 0;
    mbSharedKeyTimes = 0;
    const bool constants = (r.mpConstTranslations != nullptr && r.muiConstTranslationCount != 0) ||
                           (r.mpConstEulers != nullptr && r.muiConstEulerCount != 0) ||
                           (r.mpConstScales != nullptr && r.muiConstScaleCount != 0);
    const bool compensation = r.mpScaleCompensations != nullptr && r.muiScaleCompensationCount != 0;
    // The paired way writes each joint once from two tracks, so any further layer, or an odd
    // number of tracks, rules it out.
    if (r.muiNoInterpolation != 0 || constants || compensation || r.mppTracks == nullptr || r.muiTrackCount == 0 ||
        r.muiTrackCount % 2 != 0)
        return 0;
    const uint8_t quatLinear = AnimTrackBase::kKindQuaternion | AnimTrackBase::kEncodingFloat | AnimTrackBase::kLinear;
    const uint8_t vectorLinear = AnimTrackBase::kKindVector | AnimTrackBase::kEncodingFloat | AnimTrackBase::kLinear;
    for (uint32_t j = 0; j < r.muiTrackCount / 2; ++j)
    {
        const AnimTrackBase* q = r.mppTracks[2 * j];
        const AnimTrackBase* v = r.mppTracks[2 * j + 1];
        // Track 2j must rotate joint j and track 2j + 1 must move it: tracks 6 and 7 belong to
        // joint 3. One track out of place sends the whole resource the general way.
        if (q->mucType != quatLinear || q->mucTarget != j || v->mucType != vectorLinear || v->mucTarget != j ||
            v->mucChannel != ANIM_CHANNEL_TRANSLATION)
            return 0;
    }
    muiPairedJoints = r.muiTrackCount / 2;
    // The same key count and the same time bits in every track (as exported animations are sampled).
    const AnimTrackBase* first = r.mppTracks[0];
    bool shared = first->muiKeyCount != 0;
    for (uint32_t i = 1; shared && i < r.muiTrackCount; ++i)
    {
        const AnimTrackBase* t = r.mppTracks[i];
        shared = t->muiKeyCount == first->muiKeyCount;
        // Rotation and translation keys can differ in size, so each track has its own stride. The
        // comparison takes the leading float of each key, its time, bit by bit; times that are
        // merely close do not count as shared.
        const uint32_t sa = AnimTrackBase::GetKeyStride(first->mucType);
        const uint32_t sb = AnimTrackBase::GetKeyStride(t->mucType);
        for (uint32_t k = 0; shared && k < t->muiKeyCount; ++k)
            shared = std::memcmp(first->GetKeys() + k * sa, t->GetKeys() + k * sb, sizeof(float)) == 0;
    }
    mbSharedKeyTimes = shared ? 1 : 0;
    return muiPairedJoints;
}

bool EFHAnimBaseNode::BindWalkOutput(uint32_t n, DTAlignedWorkMemory<1>& work)
{
    // Memory is requested before the old output is released, so a failed request leaves the former
    // binding in place.
    void* data = n != 0 ? work.Get(sizeof(DTAnimTransfo) * n) : nullptr;
    if (data == nullptr)
        return false;
    mTransfoOutput.Release();
    mTransfoOutput.mpData = static_cast<DTAnimTransfo*>(data);
    mTransfoOutput.muiCount = n;
    mTransfoOutput.muiFlags = DTAttrib<DTAnimTransfo>::kBound | DTAttrib<DTAnimTransfo>::kWalk | DTAttrib<DTAnimTransfo>::kReset;
    return true;
}

bool EFHAnimBaseNode::DropWalkOutput()
{
    // Cleared even when no walk output is bound, so a deferred pose is not resolved after its
    // walk.
    mbPosePending = 0;
    if ((mTransfoOutput.muiFlags & DTAttrib<DTAnimTransfo>::kWalk) == 0)
        return false;
    mTransfoOutput.Release();
    return true;
}

void EFHAnimBaseNode::ChangeAnimState(uint32_t bits, EFChangeType_e type, bool recursive)
{
    switch (type)
    {
    case EF_CHANGE_SET: muiPlayFlags |= bits; break;
    case EF_CHANGE_CLEAR: muiPlayFlags &= ~bits; break;
    case EF_CHANGE_ASSIGN: muiPlayFlags = bits; break;
    default: break;
    }
    // The call on the child also visits that child's siblings, which is how a whole subtree is
    // reached. An unknown change type alters no bits but still walks on.
    if (recursive)
    {
        if (FirstChild() != nullptr)
            FirstChild()->ChangeAnimState(bits, type, true);
        if (NextSibling() != nullptr)
            NextSibling()->ChangeAnimState(bits, type, true);
    }
}

void EFHAnimBaseNode::StopAnimation(EFHAnimBaseNode* node)
{
    if (node == nullptr)
        return;
    node->Stop();
    // After the call a pointer to a blend or stub is dangling; nodes of other types are stopped
    // but stay allocated.
    if (node->meType == ANIM_TYPE_BLEND || node->meType == ANIM_TYPE_STUB)
    {
        delete node;
    }
}

// A swept sphere in the object-collision form takes 36 + 44 + 16 = 96 bytes, a plain sphere 36 + 4
// = 40. The 44 bytes are the eleven words that Values() steps over.
uint32_t EFAnimTranslatedPrim::SizeOf(uint32_t kind, uint32_t form)
{
    const uint32_t values = kind == kBox ? 12 : kind == kSweptSphere ? 16 : 4;
    return static_cast<uint32_t>(sizeof(EFAnimTranslatedPrim)) + (form != 0 ? 44 : 0) + values;
}

void EFHAnimBaseNode::UpdatePrimAttributes()
{
    const EFAnimTranslatedPrim* first = mPrimOutput.mpData;
    if (first == nullptr || mp3dObj == nullptr)
    {
        return;
    }
    // The animated clipping sphere follows the default one; a primitive's record is no clipping sphere.
    const EFAnimTranslatedPrim* sphere =
        first->mpNext != nullptr && first->mpNext->muiKind == EFAnimTranslatedPrim::kSphereOrHull ? first->mpNext
                                                                                                  : first;
    // The first record may belong to a primitive; the kind test then leaves the model's clipping
    // sphere alone.
    if (sphere->muiKind <= EFAnimTranslatedPrim::kSphereOrHull && sphere->mucForm == 0)
    {
        EGSphere clip;
        clip.mCenter = sphere->mTranslation;
        clip.mfRadius = sphere->Values()[0];
        mp3dObj->SetClippingBSphereFromAnim(clip);
    }
    database::EFPrimitiveModel* prims = mpOwnerObject != nullptr ? mpOwnerObject->mpPrimitiveModel : nullptr;
    const unsigned long count = prims != nullptr ? prims->GetNbPrimitives() : 0;
    // Every primitive is set anew, from its record or from the defaults, so one whose record has
    // gone falls back by itself. The first record with a matching index is the one used.
    for (unsigned long i = 0; i < count; ++i)
    {
        database::EFPrimitive* prim = prims->GetPrimitiveFromIndex(i);
        if (prim == nullptr)
            continue;
        // A primitive's own record is of kind 2 or above (kind 1 and 0 records are clipping spheres).
        const EFAnimTranslatedPrim* record = nullptr;
        for (const EFAnimTranslatedPrim* r = first; r != nullptr && record == nullptr; r = r->mpNext)
        {
            if (r->muiKind >= EFAnimTranslatedPrim::kSphere && r->muiPrimIndex == i)
                record = r;
        }
        if (record != nullptr && (record->muiAttributeMask & EFAnimTranslatedPrim::kDefaults) == 0)
            SetPrimAttributes(*prim, *record);
        else
            mp3dObj->GetDefaultPrimAttrib(i, *prim);
    }
}

// Shape values are applied only when the primitive's real shape agrees with the record's kind,
// since the casts would otherwise treat one shape as another. Translation and state flags are set
// even on a mismatch.
void EFHAnimBaseNode::SetPrimAttributes(database::EFPrimitive& prim, const EFAnimTranslatedPrim& record) const
{
    EFShape* shape = prim.GetShapeModel();
    const float* v = record.Values();
    switch (record.muiKind)
    {
    case EFAnimTranslatedPrim::kSphere:
        if (prim.GetShape() == EFPRIM_SPHERE)
            shape->SetMaxRadius(v[0]);
        break;
    case EFAnimTranslatedPrim::kSweptSphere:
        if (prim.GetShape() == EFPRIM_SWEPT_SPHERE)
        {
            EFShapeSweptSphere* capsule = static_cast<EFShapeSweptSphere*>(shape);
            capsule->SetRadius(v[0]);
            capsule->SetVector(DTVector3d(v[1], v[2], v[3]));
        }
        break;
    case EFAnimTranslatedPrim::kBox:
        if (prim.GetShape() == EFPRIM_BBOX)
        {
            const DTVector3d half(v[0], v[1], v[2]);
            static_cast<EFShapeBBox*>(shape)->SetHalfExtents(half);
            // The bounding radius is the half diagonal: half extents (1, 2, 2) give sqrt(9) = 3.
            shape->SetMaxRadius(std::sqrt(half * half));
        }
        break;
    default:
        break;
    }
    prim.SetTrans(record.mTranslation);
    // The cast below relies on a non-zero collision flag meaning that the primitive is an
    // EFObjCollisionPrim.
    if (record.mucForm != 0 && prim.GetCollisionFlag() != 0)
    {
        // The record's block is the stored copy; logic's overrides keep their bits in the current one.
        database::EFObjCollisionPrim& obj = static_cast<database::EFObjCollisionPrim&>(prim);
        // The words start right behind the record head; kEFAttributeWordCount must not exceed the
        // eleven stored there.
        const uint32_t* block = reinterpret_cast<const uint32_t*>(&record + 1);
        for (uint32_t w = 0; w < kEFAttributeWordCount; ++w)
        {
            obj.maDefaultAttributes[w] = block[w];
            // On four bits: block 1100, mask 0110 and override 0010 give 1000 | 0010 = 1010.
            obj.maAttributes[w] = (block[w] & ~obj.maOverrideMask[w]) | (obj.maOverrideValues[w] & obj.maOverrideMask[w]);
        }
    }
    // Bit 0x1 is cleared on each animated update, while 0x2 is added on a jump and otherwise left
    // as it was.
    prim.muiStateFlags &= ~0x1u;
    if ((record.muiAttributeMask & EFAnimTranslatedPrim::kJumped) != 0)
        prim.muiStateFlags |= 0x2u;
}
