/*
 * Plays a camera animation resource on a connected camera. Each update advances the clock, writes
 * the constant position and rotation, then lets the scalar tracks sampled at that time override
 * them and set the lens. The resource must be set before Initialize, and updates do nothing until
 * Connect has accepted a camera.
 */
#include "Engine/framework/Animation/EFCameraAnim.h"

#include <cmath>

#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace
{
constexpr uint32_t kCameraUidType = 0x69;
constexpr float kPi = 3.14159265f;

int TruncatedInt(float v)
{
    // A value that does not fit an int (or is not a number) selects nothing but the default.
    return std::fabs(v) < 2147483520.0f ? static_cast<int>(v) : 0;
}
}  // namespace

EFCameraAnim::EFCameraAnim() : EFAnim(ANIM_TYPE_CAMERA), mpCamera(nullptr) {}

EFCameraAnim::~EFCameraAnim() = default;

uint32_t EFCameraAnim::Initialize(EF3dObj* model)
{
    (void)model;
    const database::CameraAnimationResource* r = static_cast<const database::CameraAnimationResource*>(mpResource);
    if (r != nullptr)
    {
        mfDuration = r->mfDuration;
        muiJointGroup = r->mucJointGroup;
    }
    return 1;
}

void EFCameraAnim::Connect(database::InstanceBase* instance)
{
    // The type check is what makes the downcast valid: 0x69000012 passes. A refused instance
    // leaves the earlier camera connected.
    if (instance == nullptr || (instance->GetUid() >> 24) != kCameraUidType)
        return;
    mpCamera = static_cast<EFCamera*>(static_cast<database::SpatialInstance*>(instance));
}

void EFCameraAnim::Update(float dt, DTAlignedWorkMemory<1>& work)
{
    (void)work;
    // Without a camera the clock stands still too.
    if (mpCamera == nullptr)
        return;
    UpdateTimeAndState(dt);
    const database::CameraAnimationResource* r = static_cast<const database::CameraAnimationResource*>(mpResource);
    DTTransfo* transfo = mpCamera->GetTransfo();
    if (r != nullptr && transfo != nullptr)
    {
        DTMatrix& local = transfo->GetLMatrix();
        float euler[3] = {0.0f, 0.0f, 0.0f};
        // Stays false when neither a constant nor a track gives an angle, and the matrix then
        // keeps its rotation.
        bool rotated = false;
        if (r->muiConstTranslationCount != 0 && r->mpConstTranslations != nullptr)
        {
            const database::AnimConstantEntry& c = r->mpConstTranslations[0];
            local.GetPos() = DTVector3d(c.mValue[0].Decode(), c.mValue[1].Decode(), c.mValue[2].Decode());
        }
        if (r->muiConstEulerCount != 0 && r->mpConstEulers != nullptr)
        {
            const database::AnimConstantEntry& c = r->mpConstEulers[0];
            // Stored angles (0.1, 0.2, 0.3) become (-0.1, 3.3416, 0.3). The track branch converts
            // in the same way, so the two sources can be mixed by axis.
            euler[0] = -c.mValue[0].Decode();
            euler[1] = kPi + c.mValue[1].Decode();
            euler[2] = c.mValue[2].Decode();
            rotated = true;
        }
        HGCamera& lens = mpCamera->GetHGCamera();
        for (uint32_t i = 0; r->mppTracks != nullptr && i < r->muiTrackCount; ++i)
        {
            const AnimTrackBase* track = r->mppTracks[i];
            // The evaluator below reads float tracks, so other kinds must not reach it.
            if (track == nullptr || track->GetKind() != AnimTrackBase::kKindScalar)
                continue;
            float v = 0.0f;
            AnimTrackEvaluatorT<float>(track).Evaluate(mfTime, v, true);
            const uint32_t channel = track->mucChannel;
            if (channel >= kChannelPositionX && channel < kChannelEulerX)
            {
                DTVector3d& pos = local.GetPos();
                (channel == kChannelPositionX ? pos.x : channel == kChannelPositionX + 1 ? pos.y : pos.z) = v;
            }
            else if (channel >= kChannelEulerX && channel <= kChannelEulerZ)
            {
                const uint32_t axis = channel - kChannelEulerX;
                euler[axis] = axis == 0 ? -v : axis == 1 ? kPi + v : v;
                rotated = true;
            }
            else if (channel == kChannelFocalLength)
            {
                // The angle is in radians: a focal length equal to kFilmHalfHeight gives 2
                // atan(1), a quarter turn, and a longer one narrows the view.
                mpCamera->SetFOV(2.0f * std::atan(kFilmHalfHeight / v));
            }
            else if (channel == kChannelDofOn)
            {
                lens.mbDofEnabled = TruncatedInt(v) != 0;
            }
            else if (channel >= kChannelDofFirst && channel <= kChannelDofLast)
            {
                lens.mafDofPlanes[channel - kChannelDofFirst] = std::fabs(v);
            }
            else if (channel == kChannelDofType)
            {
                const int t = TruncatedInt(v);
                // A value of 2.7 is cut to 2 and selects 4; anything but 1 or 2 selects 1.
                mpCamera->SetDofType(t == 1 ? 2 : t == 2 ? 4 : 1);
            }
        }
        // Built once after the loop, because the three angles may come from separate tracks.
        if (rotated)
            local.EulerToMatrix(DTVector3d(euler[0], euler[1], euler[2]));
        // The matrix was changed in place through a reference, so the transform has to be told.
        transfo->SetDirty();
    }
    // Runs even without a resource or transform, to complete the step begun by UpdateTimeAndState.
    PostUpdateState();
}
