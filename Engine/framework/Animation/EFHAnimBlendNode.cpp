/*
 * Mixes two animation inputs, or one input and a stored pose, into the node's joint output and
 * merges their collision records. UpdateBlendFactor moves the weight through fade-in, hold, weight
 * change and fade-out; Update then interpolates or adds the inputs' transforms, drops their walk
 * memory and merges the primitives. When ExpectInputs allowed it and both inputs deferred their
 * poses, sampling and mixing run in one pass. Except in a pose blend, the weight counts for the
 * second child, so child order matters. Stopping a blend stops its children, while RemoveBlendNode
 * hands back the child that stays.
 */
#include "Engine/framework/Animation/EFHAnimBlendNode.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Engine/framework/Animation/AnimTrackEvaluation.h"
#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Animation/EFAnimDefinitions.h"
#include "Engine/framework/Collision/PrimitiveModel/EFPrimitiveModel.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Libraries/Base/Math/DTLimits.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/HMMath.h"

namespace
{
// Clears the mark after converting, so a second call does nothing. It changes its argument, and
// with it the input pose the blend was given.
void ResolveEuler(DTAnimTransfo& t)
{
    if ((t.muFlags & DTAnimTransfo::kEulerRotation) != 0)
    {
        t.mQuatRotation.EulerToQuat(t.mEulerRotation);
        t.muFlags &= ~DTAnimTransfo::kEulerRotation;
    }
}

bool Animated(const DTAnimTransfo& t) { return (t.muFlags & DTAnimTransfo::kEvaluated) != 0; }

// The weight f belongs to b: 2 and 6 at 0.25 give 3. A weight outside 0 to 1 is not clamped and
// extrapolates.
DTVector3d Mix(const DTVector3d& a, const DTVector3d& b, float f) { return a + (b - a) * f; }
}  // namespace

// The other constructors delegate to this one. time sets both the remaining life and the
// cross-fade length, so a timed blend begins at 1 - time / time = 0.
EFHAnimBlendNode::EFHAnimBlendNode(uint32_t mode, float time, EFAnimTree* tree)
    : EFHAnimBaseNode(ANIM_TYPE_BLEND),
      mpTree(tree),
      mbAdditive(0),
      muiMode(mode),
      mfFactor(0.0f),
      mfTimeToLive(time),
      mfCrossFadeDuration(time),
      mfElapsed(0.0f),
      mfTargetWeight(0.0f),
      mfChangeDuration(0.0f),
      mbPartial(0)
{
}

// Fades from a frozen pose to the running node. The snapshot is an owned copy, so the array behind
// pose may change afterwards.
EFHAnimBlendNode::EFHAnimBlendNode(EFHAnimBaseNode& node, DTAttrib<DTAnimTransfo>& pose,
                                   DTAttrib<EFAnimTranslatedPrim>& prims, float time)
    : EFHAnimBlendNode(kPoseBlend, time, nullptr)
{
    (void)prims;  // animated collision primitives are not blended yet
    mp3dObj = node.mp3dObj;
    mpOwnerObject = node.mpOwnerObject;
    muiJointGroup = node.muiJointGroup;
    muiId = kNoRequestId;
    mRequest = EFBlendParams();
    mRequest.mfTransition = mRequest.mfWeight = mRequest.mfFadeOut = 0.0f;
    AddChild(&node);
    if (pose.mpData != nullptr && pose.muiCount != 0)
    {
        mPoseSnapshot.AllocateOwned(pose.muiCount);
        DTAnimTransfo::Copy(mPoseSnapshot.mpData, pose.mpData, pose.muiCount);
        for (uint32_t j = 0; j < pose.muiCount; ++j)
        {
            // Converted once here, so the mix in each frame finds quaternions in the snapshot.
            ResolveEuler(mPoseSnapshot.mpData[j]);
        }
    }
}

// If a is itself a pose blend or a cross-fade, only its incoming child is taken over, so repeated
// transitions do not nest deeper and deeper. A blend in another mode stays whole as the outgoing
// input.
EFHAnimBlendNode::EFHAnimBlendNode(EFHAnimBaseNode& a, EFHAnimBaseNode& b, float time)
    : EFHAnimBlendNode(kCrossFade, time, nullptr)
{
    mp3dObj = a.mp3dObj;
    mpOwnerObject = a.mpOwnerObject;
    muiJointGroup = a.muiJointGroup;
    muiId = kNoRequestId;
    mRequest = EFBlendParams();
    mRequest.mfTransition = mRequest.mfWeight = mRequest.mfFadeOut = 0.0f;
    EFHAnimBaseNode* from = &a;
    if (a.meType == ANIM_TYPE_BLEND)
    {
        EFHAnimBlendNode& blend = static_cast<EFHAnimBlendNode&>(a);
        if (blend.muiMode == kPoseBlend || blend.muiMode == kCrossFade)
        {
            from = blend.muiMode == kPoseBlend ? blend.FirstChild() : blend.FirstChild()->NextSibling();
            // Detached first, because StopAnimation stops the children still attached and deletes
            // the blend. After that a is gone, which is why its fields were copied above.
            from->LeaveParent();
            StopAnimation(&blend);
        }
    }
    else
    {
        // Now an input, a must not go on writing to the array it was bound to before.
        a.mTransfoOutput.Release();
    }
    from->LeaveParent();
    b.LeaveParent();
    // Update reads the first child as the side that loses weight and its sibling as the side that
    // gains it; the order of these two calls fixes the roles.
    AddChild(&b);
    AddChild(from);
}

EFHAnimBlendNode::EFHAnimBlendNode(EFHAnimBaseNode& a, EFHAnimBaseNode& b, uint32_t flags,
                                   const EFBlendParams* request, EFAnimTree* tree)
    : EFHAnimBlendNode(kFadeIn, 0.0f, tree)
{
    mp3dObj = a.mp3dObj;
    mpOwnerObject = a.mpOwnerObject;
    mRequest = request != nullptr ? *request : EFBlendParams();
    muiId = mRequest.muiId;
    muiJointGroup = a.muiJointGroup == b.muiJointGroup ? a.muiJointGroup : 0xFFFFFFFFu;
    // Set when both inputs agree in joint count and group; in kHold it lets Update leave out the
    // input without influence.
    mbPartial = a.muiJointCount == b.muiJointCount && a.muiJointGroup == b.muiJointGroup ? 1 : 0;
    // A looping request, or one without a fade-out, lives for DT_MAX_FLOAT, so FadeOutTest does
    // not trigger. Otherwise a fade-out of 0.5 and an animation of 2.0 give a life of 2.5.
    mfTimeToLive = mRequest.mfFadeOut == 0.0f || (flags & AnimFlags::kLoop) != 0 ? DT_MAX_FLOAT
                                                                                 : mRequest.mfFadeOut + b.mfDuration;
    a.LeaveParent();
    b.LeaveParent();
    b.mTransfoOutput.Release();
    a.mTransfoOutput.Release();
    AddChild(&b);
    AddChild(&a);
    const database::JointAnimationResource* r = b.GetJointResource();
    // The node type is checked before mucBlendKind is read, because GetJointResource casts without
    // looking at the kind of resource.
    mbAdditive = b.meType == ANIM_TYPE_NODE && r != nullptr &&
                 r->mucBlendKind == database::TrackAnimationResourceBase::kBlendAdditive;
}

EFHAnimBlendNode::~EFHAnimBlendNode()
{
    // The pose and cross-fade constructors pass no tree, so there is nothing to remove for them.
    if (mpTree != nullptr)
    {
        mpTree->RemoveExposedValues(this);
    }
    mPoseSnapshot.Release();
    mPrimSnapshot.Release();
}

// Starts the fade from the present factor, even in the middle of a fade-in, and makes up for the
// time by which the start was missed. With a fade-out of 0.5, 0.4 left and a factor of 1, elapsed
// is 0.1 and the factor becomes 0.8.
void EFHAnimBlendNode::FadeOutTest()
{
    if (mfTimeToLive < mRequest.mfFadeOut)
    {
        muiMode = kFadeOut;
        mRequest.mfWeight = mfFactor;
        mfElapsed = mRequest.mfFadeOut - mfTimeToLive;
        mfFactor = mfFactor - mfFactor * mfElapsed / mRequest.mfFadeOut;
    }
}

// kFadeIn and kWeightChange end in kHold, and FadeOutTest can take each of these three to
// kFadeOut. mRequest.mfWeight is the target in kFadeIn and kHold, but the starting weight in
// kWeightChange and kFadeOut.
void EFHAnimBlendNode::UpdateBlendFactor(float dt)
{
    switch (muiMode)
    {
    case kPoseBlend:
    case kCrossFade:
        // Driven by the remaining life, not by dt: a fade of 0.4 with 0.1 left gives 0.75. A
        // length of 0 goes straight to 1 without dividing.
        mfFactor = mfCrossFadeDuration > 0.0f ? 1.0f - mfTimeToLive / mfCrossFadeDuration : 1.0f;
        break;
    case kFadeIn:
        mfElapsed += dt;
        // A transition of 0 takes this branch on the first update, before anything is divided by
        // it.
        if (mfElapsed >= mRequest.mfTransition)
        {
            mfElapsed = 0.0f;
            mfFactor = mRequest.mfWeight;
            muiMode = kHold;
        }
        else
        {
            mfFactor = mRequest.mfWeight * mfElapsed / mRequest.mfTransition;
        }
        FadeOutTest();
        break;
    case kHold:
        mfFactor = mRequest.mfWeight;
        FadeOutTest();
        break;
    case kFadeOut:
        mfElapsed += dt;
        // The time is held at the end of the fade, so the factor stays 0. FadeOutTest is not
        // called in this mode, as it would restart the fade from the shrunken factor.
        if (mfElapsed >= mRequest.mfFadeOut)
        {
            mfElapsed = mRequest.mfFadeOut;
            mfFactor = 0.0f;
        }
        else
        {
            mfFactor = mRequest.mfWeight - mRequest.mfWeight * mfElapsed / mRequest.mfFadeOut;
        }
        break;
    case kWeightChange:
        mfElapsed += dt;
        if (mfElapsed < mfChangeDuration)
        {
            // From 0.2 to 1.0 over 0.5, an elapsed time of 0.25 gives 0.6.
            mfFactor = mRequest.mfWeight + (mfTargetWeight - mRequest.mfWeight) * mfElapsed / mfChangeDuration;
        }
        else
        {
            mfFactor = mfTargetWeight;
            muiMode = kHold;
            // The target has to become the held weight before the next line zeroes it; kHold would
            // otherwise return to the old starting weight.
            mRequest.mfWeight = mfTargetWeight;
            mfElapsed = mfChangeDuration = mfTargetWeight = 0.0f;
        }
        FadeOutTest();
        break;
    default:
        mfFactor = 1.0f;
        break;
    }
}

// Reads mfFactor, so UpdateBlendFactor has to run first. It only permits fusing; Update still
// finds out whether both inputs really left their poses pending.
void EFHAnimBlendNode::ExpectInputs(bool unclipped)
{
    EFHAnimBaseNode* first = FirstChild();
    EFHAnimBaseNode* second = first != nullptr ? first->NextSibling() : nullptr;
    // Exactly the joints InterpolationBlend mixes from both inputs: neither weight is taken whole.
    mbFuseInputs = unclipped && muiMode != kPoseBlend && mbAdditive == 0 && second != nullptr &&
                   first->meType == ANIM_TYPE_NODE && second->meType == ANIM_TYPE_NODE &&
                   !(std::fabs(mfFactor) <= gfDTEpsilon) && !(std::fabs(mfFactor - 1.0f) <= gfDTEpsilon);
}

// Samples both inputs' tracks straight into this node's output without filling the inputs' arrays.
// On false nothing has been written, and the caller resolves the poses the ordinary way.
bool EFHAnimBlendNode::FusedInterpolationBlend(EFHAnimBaseNode& inA, EFHAnimBaseNode& inB)
{
    DTAnimTransfo* out = mTransfoOutput.mpData;
    const uint32_t n = GetJointCount() < mTransfoOutput.muiCount ? GetJointCount() : mTransfoOutput.muiCount;
    if (out == nullptr || !inA.IsPosePending() || !inB.IsPosePending() || inA.GetOutputJoints() < n ||
        inB.GetOutputJoints() < n)
        return false;
    // DeferPose marks a pose pending only with a resource in the paired layout and hints sized to
    // its tracks, so neither is tested again.
    const database::JointAnimationResource* ra = inA.GetJointResource();
    const database::JointAnimationResource* rb = inB.GetJointResource();
    const AnimTrackBase* const* ta = ra->mppTracks;
    const AnimTrackBase* const* tb = rb->mppTracks;
    uint16_t* ha = inA.mKeyHints.data();
    uint16_t* hb = inB.mKeyHints.data();
    const float timeA = inA.GetPendingTime();
    const float timeB = inB.GetPendingTime();
    const float f = mfFactor;
    // Both inputs' scales are 1: their mix is the same for every joint.
    const DTVector3d one(1.0f, 1.0f, 1.0f);
    const DTVector3d scale = Mix(one, one, f);
    auto put = [f, &scale](DTAnimTransfo& o, const DTQuaternion& qa, const DTQuaternion& qb, const DTVector3d& va,
                           const DTVector3d& vb) {
        o.mQuatRotation = animtrack::QLerp(qa, qb, f);
        o.mTranslation = Mix(va, vb, f);
        o.mScale = scale;
        // kInvScale stays out because PairedJoints rejects resources with scale compensation.
        o.muFlags = DTAnimTransfo::kQuatRotation | DTAnimTransfo::kEvaluated;
    };
    // Both inputs must share key times within themselves; if either does not, both take the search
    // per track.
    if (n != 0 && inA.SharesKeyTimes() && inB.SharesKeyTimes())
    {
        // One key search per input.
        uint32_t a0, a1, b0, b1;
        float fa, fb;
        animtrack::FindLinearKeys(ta[0], timeA, ha[0], a0, a1, fa);
        animtrack::FindLinearKeys(tb[0], timeB, hb[0], b0, b1, fb);
        for (uint32_t j = 0; j < n; ++j)
        {
            DTQuaternion qa, qb;
            DTVector3d va, vb;
            animtrack::SamplePairedJointAt(ta, j, a0, a1, fa, qa, va);
            animtrack::SamplePairedJointAt(tb, j, b0, b1, fb, qb, vb);
            put(out[j], qa, qb, va, vb);
        }
    }
    else
    {
        for (uint32_t j = 0; j < n; ++j)
        {
            DTQuaternion qa, qb;
            DTVector3d va, vb;
            animtrack::SamplePairedJoint(ta[2 * j], ta[2 * j + 1], timeA, &ha[2 * j], qa, va);
            animtrack::SamplePairedJoint(tb[2 * j], tb[2 * j + 1], timeB, &hb[2 * j], qb, vb);
            put(out[j], qa, qb, va, vb);
        }
    }
    mTransfoOutput.muiCount = n;
    return true;
}

void EFHAnimBlendNode::BindOutput()
{
    // An existing binding is kept, so a node whose place in the tree changes needs its output
    // released before it can be bound anew.
    if (mTransfoOutput.mpData != nullptr || mp3dObj == nullptr)
    {
        return;
    }
    const uint32_t n = mp3dObj->GetNbJoints();
    if (IsTopOutput())
    {
        // A top node writes directly into the model's joints. Without kOwned, Release lets go of
        // this array and does not free it.
        mTransfoOutput.mpData = mp3dObj->GetAnimatedJoints();
        mTransfoOutput.muiCount = n;
        mTransfoOutput.muiFlags = DTAttrib<DTAnimTransfo>::kBound;
    }
    else
    {
        // The array starts zeroed, so a joint that no input has animated yet lacks kEvaluated, and
        // a parent blend treats it as not animated.
        mTransfoOutput.AllocateOwned(n);
        mTransfoOutput.muiFlags = DTAttrib<DTAnimTransfo>::kOwned | DTAttrib<DTAnimTransfo>::kBound;
    }
}

void EFHAnimBlendNode::Update(float dt, DTAlignedWorkMemory<1>& work)
{
    (void)dt;
    (void)work;
    EFHAnimBaseNode* first = FirstChild();
    if (first == nullptr)
    {
        return;
    }
    BindOutput();
    EFHAnimBaseNode* second = first->NextSibling();
    const bool fuse = mbFuseInputs != 0;
    // The permission lasts for one update; the next needs a new call of ExpectInputs.
    mbFuseInputs = 0;
    if (fuse && second != nullptr && FusedInterpolationBlend(*first, *second))
    {
        // This also clears the pending marks, so the poses just sampled are not evaluated again.
        first->DropWalkOutput();
        second->DropWalkOutput();
        UpdatePrimitives(work);
        return;
    }
    // A pose left to the blend that cannot take it here is evaluated as the input would have.
    first->ResolvePendingPose();
    if (second != nullptr)
        second->ResolvePendingPose();
    DTAnimTransfo* a;
    DTAnimTransfo* b;
    if (muiMode == kPoseBlend)
    {
        // In this mode the child is on the side that gains weight, with the snapshot as the side
        // that loses it.
        a = mPoseSnapshot.mpData;
        b = first->GetTransfoOutput().mpData;
    }
    else
    {
        a = first->GetTransfoOutput().mpData;
        b = second != nullptr ? second->GetTransfoOutput().mpData : nullptr;
        // At a settled weight of 0 or 1 the input without influence is dropped. When interpolating
        // at weight 1, a joint that b does not animate then keeps its old output and is not filled
        // from a.
        if (muiMode == kHold && mbPartial != 0)
        {
            if (std::fabs(mfFactor - 1.0f) <= gfDTEpsilon)
                a = nullptr;
            if (std::fabs(mfFactor) <= gfDTEpsilon)
                b = nullptr;
        }
    }
    if (mbAdditive != 0)
        AdditiveBlend(a, b);
    else
        InterpolationBlend(a, b);
    // Inputs in walk memory are used up: no pointer into it outlives the walk.
    first->DropWalkOutput();
    if (second != nullptr)
        second->DropWalkOutput();
    UpdatePrimitives(work);
}

// Copies the whole record by its muiSize, attribute block and values included. The link is cut
// because it would lead into the source list. Null when work.Get yields no memory.
EFAnimTranslatedPrim* EFHAnimBlendNode::Copied(const EFAnimTranslatedPrim& a, DTAlignedWorkMemory<1>& work) const
{
    EFAnimTranslatedPrim* out = static_cast<EFAnimTranslatedPrim*>(work.Get(a.muiSize));
    if (out != nullptr)
    {
        std::memcpy(static_cast<void*>(out), &a, a.muiSize);
        out->mpNext = nullptr;
    }
    return out;
}

EFAnimTranslatedPrim* EFHAnimBlendNode::Blended(const EFAnimTranslatedPrim& a, const EFAnimTranslatedPrim& b,
                                                DTAlignedWorkMemory<1>& work) const
{
    const float f = mfFactor;
    // Records that cannot be mixed are taken whole: a if the kinds differ or the weight is 0,
    // otherwise b. Bounding spheres are exempt from the weight shortcut, since they are joined and
    // not faded.
    if (a.muiKind != b.muiKind || a.mucForm != b.mucForm ||
        (a.muiKind >= EFAnimTranslatedPrim::kSphere && (f == 0.0f || f == 1.0f)))
    {
        return Copied(a.muiKind != b.muiKind || f == 0.0f ? a : b, work);
    }
    EFAnimTranslatedPrim* out = Copied(a, work);
    if (out == nullptr)
        return nullptr;
    out->muiAttributeMask = a.muiAttributeMask | b.muiAttributeMask;
    const float* va = a.Values();
    const float* vb = b.Values();
    float* vo = out->Values();
    if (a.muiKind <= EFAnimTranslatedPrim::kSphereOrHull)
    {
        // Bounding spheres: the one that holds the other, or the sphere enclosing both.
        const DTVector3d d = b.mTranslation - a.mTranslation;
        const float l = std::sqrt(d * d);
        // If a holds b, the copy of a is already the answer. Equal centres end in this test or the
        // next, so the division by l below does not meet a zero.
        if (l + vb[0] <= va[0])
        {
            return out;
        }
        if (l + va[0] <= vb[0])
        {
            out->mTranslation = b.mTranslation;
            vo[0] = vb[0];
            return out;
        }
        // Radii 1 and 2 at distance 5 give r = 4. The centre moves (4 - 1) / 5 = 0.6 of the way, 3
        // from a, and the sphere spans -1 to 7 along that line.
        const float r = (l + va[0] + vb[0]) / 2.0f;
        out->mTranslation = a.mTranslation + d * ((r - va[0]) / l);
        vo[0] = r;
        return out;
    }
    out->mTranslation = Mix(a.mTranslation, b.mTranslation, f);
    // The size yields the number of floats: a swept sphere with an attribute block has (96 - 36) /
    // 4 - 11 = 4.
    const uint32_t values = (a.muiSize - static_cast<uint32_t>(sizeof(EFAnimTranslatedPrim))) / 4 - (a.mucForm != 0 ? 11 : 0);
    for (uint32_t i = 0; i < values; ++i)
        vo[i] = va[i] + f * (vb[i] - va[i]);
    if (a.mucForm != 0)
    {
        // The attribute blocks: word by word, the bits of both.
        const uint32_t* ba = reinterpret_cast<const uint32_t*>(&a + 1);
        const uint32_t* bb = reinterpret_cast<const uint32_t*>(&b + 1);
        uint32_t* bo = reinterpret_cast<uint32_t*>(out + 1);
        for (uint32_t w = 0; w < 11; ++w)
            bo[w] = ba[w] | bb[w];
    }
    return out;
}

void EFHAnimBlendNode::UpdatePrimitives(DTAlignedWorkMemory<1>& work)
{
    EFHAnimBaseNode* first = FirstChild();
    EFHAnimBaseNode* second = first != nullptr ? first->NextSibling() : nullptr;
    if ((first == nullptr || first->GetPrimOutput().mpData == nullptr) &&
        (second == nullptr || second->GetPrimOutput().mpData == nullptr))
    {
        // Neither input animates a primitive (most blends): nothing to merge, and no record of an earlier
        // frame's work memory may stay.
        mPrimOutput.Release();
        return;
    }
    if (mpOwnerObject == nullptr || mpOwnerObject->mpPrimitiveModel == nullptr ||
        mpOwnerObject->mpPrimitiveModel->GetNbPrimitives() == 0)
    {
        return;  // a model without collision primitives
    }
    mPrimOutput.Release();
    // A pose blend's snapshot holds no primitive records: its child's list stands alone.
    const EFAnimTranslatedPrim* a = muiMode == kPoseBlend || first == nullptr ? nullptr : first->GetPrimOutput().mpData;
    const EFAnimTranslatedPrim* b =
        muiMode == kPoseBlend ? (first != nullptr ? first->GetPrimOutput().mpData : nullptr)
                              : (second != nullptr ? second->GetPrimOutput().mpData : nullptr);
    if (muiMode == kHold && mbPartial != 0)
    {
        if (std::fabs(mfFactor - 1.0f) <= gfDTEpsilon)
            a = nullptr;
        if (std::fabs(mfFactor) <= gfDTEpsilon)
            b = nullptr;
    }
    if (a == nullptr || b == nullptr)
    {
        // One list: the output refers to it (valid for the walk).
        const EFAnimTranslatedPrim* only = a != nullptr ? a : b;
        uint32_t n = 0;
        for (const EFAnimTranslatedPrim* r = only; r != nullptr; r = r->mpNext)
            ++n;
        // The list still belongs to the input and is not copied, so it must not be altered through
        // this output.
        mPrimOutput.mpData = const_cast<EFAnimTranslatedPrim*>(only);
        mPrimOutput.muiCount = n;
    }
    else
    {
        // Merge: the first records blended, then the kind-1 records, then the primitives by index.
        EFAnimTranslatedPrim* head = Blended(*a, *b, work);
        EFAnimTranslatedPrim* tail = head;
        uint32_t n = head != nullptr ? 1 : 0;
        auto append = [&](EFAnimTranslatedPrim* r) {
            if (r == nullptr || tail == nullptr)
                return;
            tail->mpNext = r;
            tail = r;
            ++n;
        };
        a = a->mpNext;
        b = b->mpNext;
        const bool oneA = a != nullptr && a->muiKind == EFAnimTranslatedPrim::kSphereOrHull;
        const bool oneB = b != nullptr && b->muiKind == EFAnimTranslatedPrim::kSphereOrHull;
        if (oneA && oneB)
            append(Blended(*a, *b, work));
        else if (oneA)
            append(Copied(*a, work));
        else if (oneB)
            append(Copied(*b, work));
        a = oneA ? a->mpNext : a;
        b = oneB ? b->mpNext : b;
        // Both lists must ascend by muiPrimIndex: indices 0, 2 and 1, 2 merge to 0, 1 and a
        // blended 2. For equal indices with different kinds both records are kept, b's first.
        while (a != nullptr || b != nullptr)
        {
            if (a != nullptr && b != nullptr && a->muiKind == b->muiKind && a->muiPrimIndex == b->muiPrimIndex)
            {
                append(Blended(*a, *b, work));
                a = a->mpNext;
                b = b->mpNext;
            }
            else if (b == nullptr || (a != nullptr && a->muiPrimIndex < b->muiPrimIndex))
            {
                append(Copied(*a, work));
                a = a->mpNext;
            }
            else
            {
                append(Copied(*b, work));
                b = b->mpNext;
            }
        }
        if (tail != nullptr)
            tail->mpNext = nullptr;
        mPrimOutput.mpData = head;
        mPrimOutput.muiCount = n;
    }
    // Without kOwned, Release only forgets the records, which lie in the walk's memory.
    mPrimOutput.muiFlags = 0;
    if (IsTopOutput())
    {
        UpdatePrimAttributes();
    }
}

// Hands fn the matching joints of both inputs, with null for a missing input. An input that is
// present must hold at least n transforms.
template <class Fn>
void EFHAnimBlendNode::ForEachJoint(DTAnimTransfo* inA, DTAnimTransfo* inB, Fn fn)
{
    DTAnimTransfo* out = mTransfoOutput.mpData;
    if (out == nullptr)
        return;
    const uint32_t n = GetJointCount() < mTransfoOutput.muiCount ? GetJointCount() : mTransfoOutput.muiCount;
    for (uint32_t i = 0; i < n; ++i)
    {
        fn(inA != nullptr ? &inA[i] : nullptr, inB != nullptr ? &inB[i] : nullptr, out[i]);
    }
    mTransfoOutput.muiCount = n;
}

// Each joint is decided on its own: copied when one of two present inputs animates it or the
// weight is at an end, mixed when both do, left untouched when neither does. If an input is
// missing altogether, the other is copied only at its own full weight.
void EFHAnimBlendNode::InterpolationBlend(DTAnimTransfo* inA, DTAnimTransfo* inB)
{
    const float f = mfFactor;
    const bool none = std::fabs(f) <= gfDTEpsilon;
    const bool all = std::fabs(f - 1.0f) <= gfDTEpsilon;
    ForEachJoint(inA, inB, [f, none, all](DTAnimTransfo* A, DTAnimTransfo* B, DTAnimTransfo& O) {
        const bool animatedA = A != nullptr && Animated(*A);
        const bool animatedB = B != nullptr && Animated(*B);
        if (animatedA && ((B != nullptr && !animatedB) || none))
        {
            if (&O != A)
                O = *A;
        }
        else if (animatedB && ((A != nullptr && !animatedA) || all))
        {
            if (&O != B)
                O = *B;
        }
        else if (animatedA && animatedB)
        {
            ResolveEuler(*A);
            ResolveEuler(*B);
            O.mQuatRotation = animtrack::QLerp(A->mQuatRotation, B->mQuatRotation, f);
            O.mTranslation = Mix(A->mTranslation, B->mTranslation, f);
            O.mScale = Mix(A->mScale, B->mScale, f);
            if (((A->muFlags | B->muFlags) & DTAnimTransfo::kInvScale) != 0)
            {
                // An input without compensation counts as an inverse scale of 1: mixed with 0.5 at
                // equal weight it gives 0.75.
                for (DTAnimTransfo* in : {A, B})
                {
                    if ((in->muFlags & DTAnimTransfo::kInvScale) == 0)
                        in->mInvScale = DTVector3d(1.0f, 1.0f, 1.0f);
                }
                O.mInvScale = Mix(A->mInvScale, B->mInvScale, f);
                O.muFlags = DTAnimTransfo::kQuatRotation | DTAnimTransfo::kInvScale;
            }
            else
            {
                O.muFlags = DTAnimTransfo::kQuatRotation;
            }
            O.muFlags |= DTAnimTransfo::kEvaluated;
        }
    });
}

// Lays the second input over the first as an offset. A joint the first does not animate is left as
// it was; one the second does not animate passes through from the first.
void EFHAnimBlendNode::AdditiveBlend(DTAnimTransfo* inA, DTAnimTransfo* inB)
{
    const float f = mfFactor;
    ForEachJoint(inA, inB, [f](DTAnimTransfo* A, DTAnimTransfo* B, DTAnimTransfo& O) {
        if (A == nullptr || !Animated(*A))
            return;
        if (B == nullptr || !Animated(*B))
        {
            if (&O != A)
                O = *A;
            return;
        }
        ResolveEuler(*A);
        ResolveEuler(*B);
        // Weighting a rotation means going from the identity towards it by f. B's rotation and,
        // further down, its translation are overwritten, so this input pose is used up by the
        // call.
        B->mQuatRotation.Lerp(DTQuaternion(0.0f, 0.0f, 0.0f, 1.0f), B->mQuatRotation, f);
        // The products are computed before O is written, because O may be A itself.
        DTQuaternion q = A->mQuatRotation * B->mQuatRotation;
        DTMatrix r = DTMatrix::Identity();
        A->mQuatRotation.QuatToMatrix(&r);
        const DTVector3d scaled = B->mTranslation * f;
        DTVector3d moved;
        HMTransformPoint(&moved, &r[0][0], &scaled);
        B->mTranslation = moved;
        O.mQuatRotation = q;
        O.mTranslation = A->mTranslation + B->mTranslation;
        // B's scale is an offset, not a factor: 1 and 0.2 at weight 0.5 give 1.1.
        O.mScale = A->mScale + B->mScale * f;
        O.muFlags = DTAnimTransfo::kEvaluated;
        if ((A->muFlags & DTAnimTransfo::kInvScale) != 0)
        {
            O.mInvScale = A->mInvScale;
            O.muFlags |= DTAnimTransfo::kInvScale;
        }
    });
}

void EFHAnimBlendNode::Stop()
{
    LeaveParent();
    if (muiMode == kPoseBlend)
    {
        mPoseSnapshot.Release();
        mPrimSnapshot.Release();
    }
    // Each child is detached before it is stopped: that moves the loop on, and StopAnimation may
    // delete the child.
    while (EFHAnimBaseNode* child = FirstChild())
    {
        child->LeaveParent();
        StopAnimation(child);
    }
    mTransfoOutput.Release();
    EFAnim::Stop();
}

void EFHAnimBlendNode::SetSpeed(float s)
{
    mfSpeed = s;
    if (EFHAnimBaseNode* first = FirstChild())
    {
        first->SetSpeed(s);
        if (EFHAnimBaseNode* second = first->NextSibling())
            second->SetSpeed(s);
    }
}

// Takes the blend out of the tree and puts one child in its place: the incoming one of a
// cross-fade, otherwise the first. The blend is not deleted here and keeps any other child, so the
// caller still has to dispose of it.
EFHAnimBaseNode* EFHAnimBlendNode::RemoveBlendNode(float* step)
{
    EFHAnimBaseNode* first = FirstChild();
    EFHAnimBaseNode* survivor = muiMode == kCrossFade && first != nullptr ? first->NextSibling() : first;
    if (survivor == nullptr)
    {
        return nullptr;
    }
    // Time that ran past the end of the transition is handed on: a life of -0.02 yields a step of
    // 0.02.
    if (muiMode == kPoseBlend && (survivor->muiPlayFlags & AnimFlags::kPoseTransition1) != 0 && step != nullptr)
    {
        *step = -mfTimeToLive;
    }
    EFHAnimBaseNode* parent = Parent();
    // Must be read before LeaveParent gives up the place. Under a parent blend, the position
    // decides which side of the mix the survivor feeds.
    const bool wasFirst = parent != nullptr && parent->FirstChild() == this;
    LeaveParent();
    survivor->LeaveParent();
    if (parent != nullptr)
    {
        if (wasFirst)
            parent->AddChild(survivor);
        else
            parent->AddChildInSecondPosition(survivor);
        // Here the survivor becomes a top output, so its old binding is let go and it can be bound
        // to the model's joints.
        if (parent->meType == ANIM_TYPE_ROOT || parent->meType == ANIM_TYPE_SEQUENCE)
            survivor->mTransfoOutput.Release();
    }
    if ((parent == nullptr || parent->meType != ANIM_TYPE_BLEND) && survivor->meType != ANIM_TYPE_BLEND &&
        survivor->IsCompleted())
    {
        survivor->muiPlayFlags |= AnimFlags::kPoseRefresh;
    }
    return survivor;
}

void EFHAnimBlendNode::ChangeBlendParams(const EFBlendParams* request)
{
    if (request == nullptr || muiMode == kPoseBlend || muiMode == kCrossFade)
    {
        return;
    }
    if (request->mfTransition > 0.0f)
    {
        // The change starts from the factor in effect, so the weight does not jump, even out of a
        // running fade.
        mRequest.mfWeight = mfFactor;
        muiMode = kWeightChange;
        mfElapsed = 0.0f;
        mfTargetWeight = request->mfWeight;
        mfChangeDuration = request->mfTransition;
    }
    else
    {
        // The mode stays as it is; a blend in kHold takes the new weight at its next update.
        mRequest.mfWeight = request->mfWeight;
    }
    if (request->mfFadeOut > 0.0f)
    {
        // FadeOutTest compares with <, so a life equal to the fade-out does not start the fade
        // until some of it has passed.
        mfTimeToLive = request->mfFadeOut;
        mRequest.mfFadeOut = request->mfFadeOut;
    }
}

// In kWeightChange and kFadeOut the request's weight is the starting value, so setting it then
// shifts the start of the curve and not its end.
void EFHAnimBlendNode::SetParam(EFExposedParam param, float value)
{
    switch (param)
    {
    case EF_EXPOSED_WEIGHT: mRequest.mfWeight = value; break;
    case EF_EXPOSED_TRANSITION: mRequest.mfTransition = value; break;
    case EF_EXPOSED_FADE_OUT: mRequest.mfFadeOut = value; break;
    case EF_EXPOSED_SOUND_THRESHOLD: mRequest.mfSoundThreshold = value; break;
    default: break;
    }
}

// Reads the request and not mfFactor, so during a fade the weight returned can differ from the one
// in effect.
float EFHAnimBlendNode::GetParam(EFExposedParam param) const
{
    switch (param)
    {
    case EF_EXPOSED_WEIGHT: return mRequest.mfWeight;
    case EF_EXPOSED_TRANSITION: return mRequest.mfTransition;
    case EF_EXPOSED_FADE_OUT: return mRequest.mfFadeOut;
    case EF_EXPOSED_SOUND_THRESHOLD: return mRequest.mfSoundThreshold;
    default: return 0.0f;
    }
}

// Marks this blend completed and climbs on through parents that are blends, stopping at the first
// that an unfinished input still holds open. A parent of another type is not marked.
void EFHAnimBlendNode::PropagateOneShotEnd()
{
    for (EFHAnimBlendNode* node = this; node != nullptr;)
    {
        EFHAnimBaseNode* first = node->FirstChild();
        EFHAnimBaseNode* second = first != nullptr ? first->NextSibling() : nullptr;
        if (first != nullptr && !first->IsCompleted() && node->mfFactor != 0.0f)
            return;
        if (second != nullptr && !second->IsCompleted() && node->mfFactor != 1.0f)
            return;
        node->muiPlayFlags |= AnimFlags::kCompleted;
        EFHAnimBaseNode* parent = node->Parent();
        node = parent != nullptr && parent->meType == ANIM_TYPE_BLEND ? static_cast<EFHAnimBlendNode*>(parent) : nullptr;
    }
}

bool EFHAnimBlendNode::CanPlaySoundCB(const EFHAnimBaseNode& child) const
{
    if (mRequest.mfSoundThreshold < 0.0f || muiMode == kPoseBlend || muiMode == kCrossFade)
    {
        return true;
    }
    return &child == FirstChild() ? mfFactor < mRequest.mfSoundThreshold : mfFactor >= mRequest.mfSoundThreshold;
}
