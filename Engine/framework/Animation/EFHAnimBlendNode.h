// The node that mixes two inputs into one joint pose: a pose blend from a frozen snapshot into its only
// child (mode 1), a cross-fade from its first child into its second (mode 2), or a layer of its second
// child over its first with a fade-in, hold, fade-out and weight-change envelope (modes 3 to 6), blended by
// interpolation or added. The manager ages it and, when its time to live runs out, puts the surviving child
// in its place. Owned by the tree: StopAnimation deletes it.
#pragma once

#include "Engine/framework/Animation/EFHAnimBaseNode.h"

class EFAnimTree;

// A blend request (logic, blend trees, additive states).
struct EFBlendParams
{
    uint32_t muiId = 0xBBFFFFFFu;
    float mfTransition = 0.1f;  // fade-in; in a change request, the time to reach the new weight
    float mfWeight = 1.0f;
    float mfFadeOut = 0.1f;  // 0: the layer lives until it is replaced or stopped
    float mfSoundThreshold = -1.0f;
};
static_assert(sizeof(EFBlendParams) == 20, "a blend request is five words");

enum EFExposedParam : uint32_t
{
    EF_EXPOSED_WEIGHT = 0,
    EF_EXPOSED_TRANSITION = 1,
    EF_EXPOSED_FADE_OUT = 2,
    EF_EXPOSED_SOUND_THRESHOLD = 3,
};

class EFHAnimBlendNode : public EFHAnimBaseNode
{
public:
    enum Mode : uint32_t
    {
        kPoseBlend = 1,
        kCrossFade = 2,
        kFadeIn = 3,
        kHold = 4,
        kFadeOut = 5,
        kWeightChange = 6,
    };
    static constexpr uint32_t kNoRequestId = 0xBBFFFFFFu;

    // Pose blend over `time` seconds from `pose` (copied) into node, its only child.
    EFHAnimBlendNode(EFHAnimBaseNode& node, DTAttrib<DTAnimTransfo>& pose, DTAttrib<EFAnimTranslatedPrim>& prims,
                     float time);
    // Cross-fade over `time` seconds from a (a pose or cross-fade blend is collapsed to its survivor) to b.
    EFHAnimBlendNode(EFHAnimBaseNode& a, EFHAnimBaseNode& b, float time);
    // Layer of b over a with the request (the defaults for null).
    EFHAnimBlendNode(EFHAnimBaseNode& a, EFHAnimBaseNode& b, uint32_t flags, const EFBlendParams* request,
                     EFAnimTree* tree);
    ~EFHAnimBlendNode() override;

    void UpdateBlendFactor(float dt);
    // Called before the inputs are evaluated: when this frame mixes two joint leaves by interpolation, they
    // may leave their poses to Update, which samples them as it blends (no pose is written twice).
    void ExpectInputs(bool unclipped);
    bool FusesInputs() const { return mbFuseInputs != 0; }
    void Update(float dt, DTAlignedWorkMemory<1>& work) override;
    void Stop() override;
    void SetSpeed(float s) override;
    // Detaches the survivor and puts it in this node's place; a pose blend may replace *step by the part
    // of the frame past its end.
    EFHAnimBaseNode* RemoveBlendNode(float* step);
    void ChangeBlendParams(const EFBlendParams* request);
    float GetTimeToLive() const { return mfTimeToLive; }
    void SetTimeToLive(float t) { mfTimeToLive = t; }
    void SetParam(EFExposedParam param, float value);
    float GetParam(EFExposedParam param) const;
    void PropagateOneShotEnd();
    bool CanPlaySoundCB(const EFHAnimBaseNode& child) const;

    uint32_t GetMode() const { return muiMode; }
    float GetFactor() const { return mfFactor; }
    bool IsPartial() const { return mbPartial != 0; }
    bool IsAdditive() const { return mbAdditive != 0; }
    const EFBlendParams& GetRequest() const { return mRequest; }

private:
    // Mode, time to live and cross-fade duration, tree; the rest zero.
    EFHAnimBlendNode(uint32_t mode, float time, EFAnimTree* tree);
    void BindOutput();
    // The blended list of animated primitive records, in the walk's work memory.
    void UpdatePrimitives(DTAlignedWorkMemory<1>& work);
    EFAnimTranslatedPrim* Blended(const EFAnimTranslatedPrim& a, const EFAnimTranslatedPrim& b,
                                  DTAlignedWorkMemory<1>& work) const;
    EFAnimTranslatedPrim* Copied(const EFAnimTranslatedPrim& a, DTAlignedWorkMemory<1>& work) const;
    // fn(A or null, B or null, output) for each joint of the output, whose count then is the joint count.
    template <class Fn>
    void ForEachJoint(DTAnimTransfo* a, DTAnimTransfo* b, Fn fn);
    void InterpolationBlend(DTAnimTransfo* a, DTAnimTransfo* b);
    // The interpolation blend of two deferred leaf poses, sampled joint by joint; false (nothing done) when
    // the inputs do not cover the output.
    bool FusedInterpolationBlend(EFHAnimBaseNode& a, EFHAnimBaseNode& b);
    void AdditiveBlend(DTAnimTransfo* a, DTAnimTransfo* b);
    void FadeOutTest();

    EFAnimTree* mpTree;
    DTAttrib<DTAnimTransfo> mPoseSnapshot;
    DTAttrib<EFAnimTranslatedPrim> mPrimSnapshot;
    uint32_t mbAdditive;
    uint32_t muiMode;
    EFBlendParams mRequest;
    float mfFactor;
    float mfTimeToLive;
    float mfCrossFadeDuration;
    float mfElapsed;
    float mfTargetWeight;
    float mfChangeDuration;
    uint32_t mbPartial;
    uint32_t mbFuseInputs = 0;
};
