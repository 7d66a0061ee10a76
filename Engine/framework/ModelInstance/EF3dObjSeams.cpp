/*
 * Adapts EF3dObj to the abstract interfaces through which the world and the game objects reach
 * model instances. Calls arrive on a shared const adapter and are passed on to the model they
 * name, so the adapters declare no fields and keep nothing between calls. A few methods do more
 * than forward: they supply a fallback for an absent resource or transform, merge bits, or turn a
 * result code into a bool. InstallModelInstanceSeams publishes the adapters or withdraws them.
 */
#include "Engine/framework/ModelInstance/EF3dObjSeams.h"

#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Graphics/EFShadowMgr.h"

#include "Engine/framework/Database/ModelResource.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Libraries/Base/Anim/DTTransfo.h"

void EF3dObjWorldSeam::GetWClippingBSphere(const EF3dObj& model, EGSphere& out) const
{
    model.GetWClippingBSphere(out);
}

// Sphere i of out belongs to models[i], so out needs room for count spheres and none of the model
// pointers may be null. A count of 0 writes nothing.
void EF3dObjWorldSeam::GetWClippingBSpheres(const EF3dObj* const* models, uint32_t count, EGSphere* out) const
{
    for (uint32_t i = 0; i < count; ++i)
    {
        models[i]->GetWClippingBSphere(out[i]);
    }
}

uint32_t EF3dObjWorldSeam::GetFlags(const EF3dObj& model) const
{
    return model.GetFlags();
}

void EF3dObjWorldSeam::SetSecondFlags(EF3dObj& model, uint32_t bits) const
{
    // Bits are only added here: 0x1 held and 0x4 passed gives 0x5, and passing 0 changes nothing.
    model.muiSecondFlags |= bits;
}

uint32_t EF3dObjWorldSeam::GetResourceFlags(const EF3dObj& model) const
{
    // A model without a resource reads as having no part flags set.
    return model.GetResource() != nullptr ? model.GetResource()->GetPartFlags() : 0;
}

uint32_t EF3dObjWorldSeam::GetLodCount(const EF3dObj& model) const
{
    return model.GetLodCount();
}

void EF3dObjWorldSeam::UpdateHierarchy(const EF3dObj& model, uint32_t rootNodeFlag) const
{
    model.UpdateHierarchy(rootNodeFlag);
}

void EF3dObjWorldSeam::ComputeVertexEffectTransformMatrix(EF3dObj& model) const
{
    model.ComputeVertexEffectTransformMatrix();
}

void EF3dObjWorldSeam::UpdateLod(EF3dObj& model, float squaredDistance) const
{
    // The distance must already be squared: with a first threshold of 100, a model 10 units away
    // passes 100 and gets level 1, not level 0.
    model.UpdateLod(squaredDistance);
}

void EF3dObjWorldSeam::UpdateLodRenderMatrices(EF3dObj& model) const
{
    model.UpdateLodRenderMatrices();
}

const DTMatrix& EF3dObjWorldSeam::GetWorldMatrix(const EF3dObj& model) const
{
    // Without a transform the model counts as unrotated and unscaled at the world origin.
    return model.GetTransfo() != nullptr ? model.GetTransfo()->GetWMatrix() : DTMatrix::Identity();
}

void EF3dObjWorldSeam::RenderShadow(EF3dObj& model, sHGRenderData& renderData, uint32_t flags) const
{
    model.RenderShadow(renderData, static_cast<ShadowFlags_e>(flags));
}

void EF3dObjWorldSeam::ActivateLodObjState(EF3dObj& model, uint32_t on, uint32_t lastLod, uint32_t state) const
{
    // lastLod is inclusive: 1 changes levels 0 and 1. A lastLod beyond the model's levels changes
    // none.
    model.ActivateLodObjState(on, lastLod, state);
}

void EF3dObjWorldSeam::RenderOpaqueLod(EF3dObj& model, sHGRenderData& renderData) const
{
    model.RenderOpaqueLod(renderData);
}

void EF3dObjWorldSeam::RenderTransparentLod(EF3dObj& model, sHGRenderData& renderData) const
{
    model.RenderTransparentLod(renderData);
}

sHGMaterial* EF3dObjWorldSeam::FindMaterialShowing(const EF3dObj& model, const HGTexture* texture) const
{
    return model.FindMaterialShowing(texture);
}

database::GameObjectInstance* EF3dObjWorldSeam::GetOwner(const EF3dObj& model) const
{
    return model.GetOwner();
}

void EF3dObjWorldSeam::SetLodStateBits(EF3dObj& model, uint32_t lod, uint32_t bits, bool on) const
{
    const uint32_t state = model.GetLodObjState(lod);
    // Starting from the level's present state keeps its other bits: with 0x5 held, switching 0x4
    // off leaves 0x1 and switching 0x2 on gives 0x7. Unlike ActivateLodObjState, this touches one
    // level only.
    model.SetLodObjState(lod, on ? (state | bits) : (state & ~bits));
}

const EF3dObjWorldSeam& EF3dObjWorldSeam::Get()
{
    // Built on the first call and kept until program exit, so the pointer handed to Install stays
    // valid.
    static const EF3dObjWorldSeam sSeam;
    return sSeam;
}

EF3dObj* EF3dObjGameObjectServices::CreateModel(database::GameObjectInstance& owner,
                                                const database::ModelResource& model) const
{
    // The caller owns the result and gives it back through DestroyModel. Resource and owner are
    // set first so that Initialize runs with both in place.
    EF3dObj* instance = new EF3dObj();
    instance->SetResource(&model);
    instance->SetOwner(&owner);
    instance->Initialize();
    return instance;
}

void EF3dObjGameObjectServices::DestroyModel(EF3dObj* model) const
{
    delete model;
}

uint32_t EF3dObjGameObjectServices::GetFlags(const EF3dObj& model) const
{
    return model.GetFlags();
}

void EF3dObjGameObjectServices::SetFlags(EF3dObj& model, uint32_t flags) const
{
    // Replaces the whole set, so to change one bit a caller must combine it with GetFlags first.
    model.SetFlags(flags);
}

void EF3dObjGameObjectServices::LightObject(EF3dObj& model, uint32_t lit) const
{
    // Any nonzero lit counts as lit; 7 works like 1.
    model.LightObject(lit);
}

bool EF3dObjGameObjectServices::GetParentJointIndex(const EF3dObj& model, uint32_t joint, uint32_t* parent) const
{
    // EF3dObj answers 0 for success, hence the comparison. Joint 0 gives false because its parent
    // is the object's transform, and parent is left unwritten on false.
    return model.GetParentJointIndex(joint, parent) == 0;
}

DTTransfo* EF3dObjGameObjectServices::GetJointTransfo(const EF3dObj& model, uint32_t joint) const
{
    return model.GetJointTransfo(joint);
}

void EF3dObjGameObjectServices::CreatePrimitives(EF3dObj& model, database::GameObjectInstance& object) const
{
    model.CreatePrimitives(&object);
}

void EF3dObjGameObjectServices::SetCollisionPrimitives(EF3dObj& model, EFPhysic& physic,
                                                       database::GameObjectInstance& object) const
{
    model.SetCollisionPrimitives(physic, &object);
}

void EF3dObjGameObjectServices::AddShadowCaster(database::GameObjectInstance& object) const
{
    goShadowMgr.AddCaster(&object);
}

void EF3dObjGameObjectServices::RemoveShadowCaster(database::GameObjectInstance& object) const
{
    goShadowMgr.RemoveCaster(&object);
}

const EF3dObjGameObjectServices& EF3dObjGameObjectServices::Get()
{
    static const EF3dObjGameObjectServices sServices;
    return sServices;
}

void InstallModelInstanceSeams(bool on)
{
    // When off, each slot receives null. Install before creating a world that uses models and
    // remove after destroying it, as the benchmark's scene does.
    world::ModelInstanceSeam::Install(on ? &EF3dObjWorldSeam::Get() : nullptr);
    database::GameObjectModelServices::Install(on ? &EF3dObjGameObjectServices::Get() : nullptr);
    EFCutSceneModelAnimation::Install(on ? &EF3dObjCutSceneAnimation::Get() : nullptr);
}
