#include "Engine/framework/Animation/EFTextureAnim.h"

#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Libraries/Base/LoadInPlace/ItemHead.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace
{
// A resolved reference of the resource, when it names a texture item (a hash may resolve to any item).
HGTexture* AsTexture(void* item)
{
    const lip::ItemHead* head = static_cast<const lip::ItemHead*>(item);
    if (head == nullptr || lip::UidType(head->GetUid()) != UIDTYPE_TEXTURE)
        return nullptr;
    return static_cast<HGTexture*>(item);
}
}  // namespace

EFTextureAnim::EFTextureAnim()
    : EFAnim(ANIM_TYPE_TEXTURE),
      mpManagerNext(nullptr),
      mpModel(nullptr),
      mpMaterial(nullptr),
      mpReplacedTexture(nullptr),
      muiFrame(0)
{
}

EFTextureAnim::~EFTextureAnim()
{
    mpManagerNext = nullptr;
    if (mpModel != nullptr)
    {
        mpModel->RemoveTextureAnim(this);
        mpModel->RemoveDriver(this);
    }
}

void EFTextureAnim::ClientGone()
{
    mpModel = nullptr;
    mpMaterial = nullptr;
}

EFAnim* EFTextureAnim::ShallowCopy() const
{
    EFTextureAnim* copy = new EFTextureAnim();
    copy->mpResource = mpResource;
    copy->muiId = muiId;
    return copy;
}

uint32_t EFTextureAnim::Initialize(EF3dObj* model)
{
    const database::TextureAnimationResource* r = static_cast<const database::TextureAnimationResource*>(mpResource);
    mpReplacedTexture = r != nullptr ? AsTexture(r->mpReplacedTexture) : nullptr;
    if (model != nullptr)
        Connect(model);
    mfDuration = r != nullptr ? r->mfDuration : 0.0f;
    muiJointGroup = 0;
    return 1;
}

void EFTextureAnim::Connect(database::InstanceBase* instance)
{
    EF3dObj* model = dynamic_cast<EF3dObj*>(instance);
    if (model == nullptr || mpReplacedTexture == nullptr)
        return;
    if (sHGMaterial* material = model->FindMaterialShowingTexture(0, mpReplacedTexture->GetName()))
    {
        if (mpModel != nullptr && mpModel != model)
        {
            mpModel->RemoveTextureAnim(this);  // playing there: it leaves that model's list
            mpModel->RemoveDriver(this);
        }
        mpModel = model;
        mpMaterial = material;
        model->AddDriver(this);
    }
}

void EFTextureAnim::Play(uint32_t flags)
{
    EFAnim::Play(flags);
    if (mpModel != nullptr)
    {
        mpModel->RemoveTextureAnim(this);  // never twice in the model's list
        mpModel->PushTextureAnim(this);
    }
    muiFrame = 0;
}

void EFTextureAnim::Update(float dt, DTAlignedWorkMemory<1>& work)
{
    (void)work;
    UpdateTimeAndState(dt);
    const database::TextureAnimationResource* r = static_cast<const database::TextureAnimationResource*>(mpResource);
    const uint32_t count = r != nullptr && r->mpFrames != nullptr ? r->muiFrameCount : 0;
    if (count != 0)
    {
        // From the first frame after a wrap, and also when the clock went back before the current frame
        // (a negative speed, or a wrap while the animation was only clipped).
        uint32_t f = muiFrame < count ? muiFrame : 0;
        if ((muiPlayFlags & AnimFlags::kWrapped) != 0 || (f > 0 && !(mfTime > r->mpFrames[f - 1].mfEndTime)))
            f = 0;
        while (f + 1 < count && mfTime > r->mpFrames[f].mfEndTime)
            ++f;
        muiFrame = f;
    }
    PostUpdateState();
}

void EFTextureAnim::Stop()
{
    if (mpModel != nullptr)
        mpModel->RemoveTextureAnim(this);
    EFAnim::Stop();
}

bool EFTextureAnim::IsAutoPlay() const
{
    const database::TextureAnimationResource* r = static_cast<const database::TextureAnimationResource*>(mpResource);
    return r != nullptr && r->muiAutoPlay != 0;
}

HGTexture* EFTextureAnim::FrameTexture(uint32_t frame) const
{
    const database::TextureAnimationResource* r = static_cast<const database::TextureAnimationResource*>(mpResource);
    if (r == nullptr || r->mpFrames == nullptr || frame >= r->muiFrameCount)
        return nullptr;
    return AsTexture(r->mpFrames[frame].mpTexture);
}

void EFTextureAnim::ApplyText()
{
    HGTexture* texture = FrameTexture(muiFrame);
    if (mpMaterial == nullptr || texture == nullptr)
        return;
    sHGMaterialData data;
    HGGetMaterialData(*mpMaterial, data);
    data.mpTexture = texture;
    HGSetMaterialData(*mpMaterial, data);
}

void EFTextureAnim::RestoreText()
{
    if (mpMaterial == nullptr)
        return;
    sHGMaterialData data;
    HGGetMaterialData(*mpMaterial, data);
    data.mpTexture = mpReplacedTexture;
    HGSetMaterialData(*mpMaterial, data);
}
