#include "Engine/framework/Animation/EFUVMatrixAnim.h"

#include <cmath>

#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/LoadInPlace/ItemHead.h"
#include "Libraries/Base/Math/DTLimits.h"

namespace
{
const database::UVMatrixAnimationResource* Resource(const void* r)
{
    return static_cast<const database::UVMatrixAnimationResource*>(r);
}

void SetComponent(DTVector3d& v, uint32_t axis, float value)
{
    (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value;
}
}  // namespace

EFUVMatrixAnim::EFUVMatrixAnim()
    : EFAnim(ANIM_TYPE_UV_MATRIX), mpManagerNext(nullptr), mpModel(nullptr), muiMaterialCount(0), mpKey(nullptr)
{
    for (uint32_t k = 0; k < kMaxMaterials; ++k)
    {
        maMaterials[k] = AnimatedMaterial{nullptr, kNone, kNone};
        mapMatrices[k] = nullptr;
    }
}

EFUVMatrixAnim::~EFUVMatrixAnim()
{
    mpManagerNext = nullptr;
    if (mpModel != nullptr)
        mpModel->RemoveDriver(this);
}

void EFUVMatrixAnim::ClientGone()
{
    mpModel = nullptr;
    muiMaterialCount = 0;
    for (DTMatrix*& m : mapMatrices)
        m = nullptr;
}

EFAnim* EFUVMatrixAnim::ShallowCopy() const
{
    EFUVMatrixAnim* copy = new EFUVMatrixAnim();
    copy->mpResource = mpResource;
    copy->muiId = muiId;
    return copy;
}

uint32_t EFUVMatrixAnim::Level() const
{
    const database::UVMatrixAnimationResource* r = Resource(mpResource);
    return r != nullptr ? r->muiLevel : 0;
}

uint32_t EFUVMatrixAnim::Initialize(EF3dObj* model)
{
    const database::UVMatrixAnimationResource* r = Resource(mpResource);
    mpKey = r != nullptr && r->mpEntries != nullptr && r->muiEntryCount != 0 ? r->mpEntries[0].mpMaterial : nullptr;
    if (model != nullptr)
        Connect(model);
    mfDuration = r != nullptr ? r->mfDuration : 0.0f;
    muiJointGroup = r != nullptr ? r->mucJointGroup : 0;
    return 1;
}

void EFUVMatrixAnim::Connect(database::InstanceBase* instance)
{
    EF3dObj* model = dynamic_cast<EF3dObj*>(instance);
    if (model == nullptr)
        return;
    if (mpModel != nullptr && mpModel != model)
    {
        // Playing on the old model: its entries go with the old connection.
        for (uint32_t k = 0; k < muiMaterialCount; ++k)
        {
            if (mapMatrices[k] != nullptr)
                mpModel->RemoveUVMatrixAnim(maMaterials[k].mpMaterial);
            mapMatrices[k] = nullptr;
        }
        mpModel->RemoveDriver(this);
    }
    mpModel = model;
    model->AddDriver(this);
    muiMaterialCount = 0;
    const database::UVMatrixAnimationResource* r = Resource(mpResource);
    const uint32_t level = Level();
    if (r == nullptr || r->mpEntries == nullptr || level == 0 || level - 1 >= model->UVMatrixAnimGetLodCount())
        return;
    for (uint32_t i = 0; i < r->muiEntryCount && muiMaterialCount < kMaxMaterials; ++i)
    {
        const lip::ItemHead* texture = static_cast<const lip::ItemHead*>(r->mpEntries[i].mpMaterial);
        if (texture == nullptr)
            continue;
        sHGMaterial* found[EFUVMatrixAnimClient::kMaxMaterialsPerQuery];
        uint32_t n = EFUVMatrixAnimClient::kMaxMaterialsPerQuery;
        model->UVMatrixAnimGetMaterials(found, n, level - 1, static_cast<uint32_t>(texture->GetUid()));
        for (uint32_t m = 0; m < n && muiMaterialCount < kMaxMaterials; ++m)
            maMaterials[muiMaterialCount++] = AnimatedMaterial{found[m], i, r->mpEntries[i].muiValue};
    }
}

void EFUVMatrixAnim::Play(uint32_t flags)
{
    EFAnim::Play(flags);
    for (uint32_t k = 0; mpModel != nullptr && k < muiMaterialCount; ++k)
    {
        if (mapMatrices[k] == nullptr)
            mapMatrices[k] = mpModel->AddUVMatrixAnim(maMaterials[k].mpMaterial, Level());
    }
}

void EFUVMatrixAnim::BuildMatrix(const DTAnimTransfo& t, DTMatrix& out)
{
    if ((t.muFlags & DTAnimTransfo::kEulerRotation) != 0)
    {
        out = DTMatrix::mIdentity;
        out.EulerToMatrix(t.mEulerRotation);
    }
    else
    {
        const DTQuaternion& q = t.mQuatRotation;
        const bool zero = q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 0.0f;
        out = DTMatrix::mIdentity;
        if (!zero)
            q.ToMatrix(out);
    }
    DTVector3d s = t.mScale;
    if (std::fabs(s.x) <= gfDTEpsilon && std::fabs(s.y) <= gfDTEpsilon && std::fabs(s.z) <= gfDTEpsilon)
        s = DTVector3d(gfDTEpsilon, gfDTEpsilon, gfDTEpsilon);
    const float scale[3] = {s.x, s.y, s.z};
    for (int row = 0; row < 3; ++row)
    {
        for (int c = 0; c < 3; ++c)
            out.m[row][c] *= scale[row];
    }
    out.m[3][0] = t.mTranslation.x;
    out.m[3][1] = t.mTranslation.y;
    out.m[3][2] = t.mTranslation.z;
    out.m[3][3] = 1.0f;
}

void EFUVMatrixAnim::Update(float dt, DTAlignedWorkMemory<1>& work)
{
    (void)work;
    UpdateTimeAndState(dt);
    const database::UVMatrixAnimationResource* r = Resource(mpResource);
    // One working transform for the whole update: components a channel's tracks leave alone keep what an
    // earlier track (of any channel) set.
    DTAnimTransfo t;  // scale 1, everything else 0, flags 0
    for (uint32_t i = 0; r != nullptr && r->mppTracks != nullptr && i < r->muiTrackCount; ++i)
    {
        const AnimTrackBase* track = r->mppTracks[i];
        if (track == nullptr || track->GetKind() != AnimTrackBase::kKindScalar)
            continue;
        float v = 0.0f;
        AnimTrackEvaluatorT<float>(track).Evaluate(mfTime, v, true);
        const uint32_t component = track->mucChannel;
        if (component < 3)
        {
            SetComponent(t.mScale, component, v);
        }
        else if (component < 6)
        {
            SetComponent(t.mTranslation, component - 3, v);
        }
        else if (component < 9)
        {
            SetComponent(t.mEulerRotation, component - 6, v);
            t.muFlags = (t.muFlags | DTAnimTransfo::kEulerRotation) & ~DTAnimTransfo::kQuatRotation;
        }
        for (uint32_t k = 0; k < muiMaterialCount; ++k)
        {
            if (mapMatrices[k] != nullptr && maMaterials[k].muiChannel == track->mucTarget)
                BuildMatrix(t, *mapMatrices[k]);
        }
    }
    PostUpdateState();
}

void EFUVMatrixAnim::Stop()
{
    EFAnim::Stop();
    for (uint32_t k = 0; mpModel != nullptr && k < muiMaterialCount; ++k)
    {
        // Only the entries made here: another animation's or logic's entry of the same material stays.
        if (mapMatrices[k] != nullptr)
            mpModel->RemoveUVMatrixAnim(maMaterials[k].mpMaterial);
        mapMatrices[k] = nullptr;
    }
}

bool EFUVMatrixAnim::IsAutoPlay() const
{
    const database::UVMatrixAnimationResource* r = Resource(mpResource);
    return r != nullptr && r->muiAutoPlay != 0;
}

bool EFUVMatrixAnim::IsRandomStart() const
{
    const database::UVMatrixAnimationResource* r = Resource(mpResource);
    return r != nullptr && r->muiRandomStart != 0;
}
