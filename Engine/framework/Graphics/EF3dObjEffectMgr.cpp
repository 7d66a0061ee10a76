#include "Engine/framework/Graphics/EF3dObjEffectMgr.h"

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"

namespace instance
{
DTMap<uint32_t, EF3dObjEffectMgr::sFBDistortion, EF3dObjEffectMgr::KeyHash> EF3dObjEffectMgr::mFBDistortionObjects(37);
DTMap<uint32_t, EF3dObjEffectMgr::sFBRefraction, EF3dObjEffectMgr::KeyHash> EF3dObjEffectMgr::mFBRefractionObjects(37);
DTMap<uint32_t, EF3dObjEffectMgr::sSphereMappingData, EF3dObjEffectMgr::KeyHash> EF3dObjEffectMgr::mSphereMappingObjects(37);
DTMap<uint32_t, EF3dObjEffectMgr::sContourRenderingData, EF3dObjEffectMgr::KeyHash> EF3dObjEffectMgr::mContourObjects(37);
EFShadowCastEffect* EF3dObjEffectMgr::mpoShadowCastEffect = nullptr;

namespace
{
uint32_t Key(const EF3dObj* object)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
}
}  // namespace

void EF3dObjEffectMgr::AddFBDistortionObject(EF3dObj* o, const sFBDistortion* r)
{
    if (r != nullptr)
    {
        mFBDistortionObjects.Set(Key(o), *r);
    }
}
void EF3dObjEffectMgr::RemoveFBDistortionObject(EF3dObj* o)
{
    mFBDistortionObjects.Remove(Key(o));
}
EF3dObjEffectMgr::sFBDistortion* EF3dObjEffectMgr::GetFBDistortionObject(const EF3dObj* o)
{
    return mFBDistortionObjects.Find(Key(o));
}
void EF3dObjEffectMgr::AddFBRefractionObject(EF3dObj* o, const sFBRefraction* r)
{
    if (r != nullptr)
    {
        mFBRefractionObjects.Set(Key(o), *r);
    }
}
void EF3dObjEffectMgr::RemoveFBRefractionObject(EF3dObj* o)
{
    mFBRefractionObjects.Remove(Key(o));
}
EF3dObjEffectMgr::sFBRefraction* EF3dObjEffectMgr::GetFBRefractionObject(const EF3dObj* o)
{
    return mFBRefractionObjects.Find(Key(o));
}
void EF3dObjEffectMgr::AddSphereMappedObject(EF3dObj* o, const sSphereMappingData* r)
{
    if (r != nullptr)
    {
        mSphereMappingObjects.Set(Key(o), *r);
    }
}
void EF3dObjEffectMgr::RemoveSphereMappedObject(EF3dObj* o)
{
    mSphereMappingObjects.Remove(Key(o));
}
EF3dObjEffectMgr::sSphereMappingData* EF3dObjEffectMgr::GetSphereMappingData(EF3dObj* o)
{
    return mSphereMappingObjects.Find(Key(o));
}
void EF3dObjEffectMgr::AddContourObject(EF3dObj* o, sContourRenderingData* r)
{
    if (r != nullptr)
    {
        mContourObjects.Set(Key(o), *r);
    }
}
void EF3dObjEffectMgr::RemoveContourObject(EF3dObj* o)
{
    mContourObjects.Remove(Key(o));
}
EF3dObjEffectMgr::sContourRenderingData* EF3dObjEffectMgr::GetContourData(EF3dObj* o)
{
    return mContourObjects.Find(Key(o));
}

uint32_t EF3dObjEffectMgr::GetCount(uint32_t stateBit)
{
    switch (stateBit)
    {
        case 0x1:
            return mContourObjects.GetCount();
        case 0x2:
            return mSphereMappingObjects.GetCount();
        case 0x4:
            return mFBDistortionObjects.GetCount();
        case 0x8:
            return mFBRefractionObjects.GetCount();
        default:
            return 0;
    }
}

void EF3dObjEffectMgr::Terminate()
{
    mFBDistortionObjects.Clear();
    mFBRefractionObjects.Clear();
    mSphereMappingObjects.Clear();
    mContourObjects.Clear();
    mpoShadowCastEffect = nullptr;
}

void EF3dObjEffectMgr::RemoveEntry(uint32_t stateBit, EF3dObj* object)
{
    switch (stateBit)
    {
        case 0x1:
            RemoveContourObject(object);
            break;
        case 0x2:
            RemoveSphereMappedObject(object);
            break;
        case 0x4:
            RemoveFBDistortionObject(object);
            break;
        case 0x8:
            RemoveFBRefractionObject(object);
            break;
        default:
            break;
    }
}

void EF3dObjEffectMgr::RenderFX(uint32_t, HGDynamicSurface* surface, sHGRenderData& renderData,
                                const DTMatrix** matrices, const DTMatrix* extra, uint32_t mode)
{
    if (mode == kTransparentPass)
    {
        surface->RenderTransparent(renderData, matrices, extra);
    }
    else if (mode == kOpaquePass)
    {
        surface->RenderOpaque(renderData, matrices, extra);
    }
    else
    {
        surface->Render(renderData, matrices, extra, false, 0, HGDynamicSurface_BC::kAllGroups);
    }
}
}  // namespace instance
