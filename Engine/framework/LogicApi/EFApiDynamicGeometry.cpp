// gApiGraphics' dynamic-geometry entries: the dynamic-geometry manager's instances by id and its models by
// unique id.
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Graphics/EFDynamicGeometryMgr.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/WorldManager.h"

namespace
{
// Null for an id the manager does not know; the entries below turn that into EFR_WRONG_OBJECT.
EFDynamicGeometry* Geometry(unsigned long id)
{
    return EFDynamicGeometryMgr::GetInstance()->GetDynamicGeometry(id);
}

// Null for a model that is not found, which the model entries answer with EFR_FAILURE.
database::DynamicGeometryModel* Model(unsigned long uid)
{
    return EFDynamicGeometryMgr::GetInstance()->GetModel(uid);
}

// Makes an instance of a model, either free (object 0: no owner, no transform) or tied to a game
// object or one of its joints. The checks run before anything is created, and *id is written only
// on success, so a failed call leaves the caller's value as it was.
long DynamicGeometryCreate(unsigned long model, unsigned long object, unsigned long joint, unsigned long* id)
{
    if (id == nullptr)
        return EFR_NULL_POINTER;
    database::GameObjectInstance* owner = nullptr;
    DTTransfo* transform = nullptr;
    if (object != 0)
    {
        // The world manager may not exist; that counts as an object that is not there.
        world::WorldManager* world = gpoWorldMgr.Get();
        owner = world != nullptr ? world->GetGameObject(object) : nullptr;
        if (owner == nullptr)
            return EFR_NO_GAME_OBJECT;
        // Joint 0x7FFFFFFF stands for the object itself and takes its own transform. Any other
        // value is looked up as a joint, and a null result gives EFR_NO_JOINT.
        transform = joint == 0x7FFFFFFFul ? owner->GetTransfo() : owner->InternalGetObjectTransfo(joint);
        if (transform == nullptr)
            return EFR_NO_JOINT;
    }
    EFDynamicGeometry* g = EFDynamicGeometryMgr::GetInstance()->CreateDynamicGeometry(model, owner, transform);
    if (g == nullptr)
        return EFR_FAILURE;  // the model is not loaded: no id
    *id = g->GetUid();
    return EFR_OK;
}
long DynamicGeometryDestroy(unsigned long id)
{
    return EFDynamicGeometryMgr::GetInstance()->DestroyDynamicGeometry(id) ? EFR_OK : EFR_WRONG_OBJECT;
}
// Hands out the instance's own transform, not a copy, so writes through it move the instance. The
// code pointer is optional; an unknown id also shows as a null result.
DTTransfo* DynamicGeometryGetTransfo(unsigned long id, long* code)
{
    EFDynamicGeometry* g = Geometry(id);
    if (code != nullptr)
        *code = g != nullptr ? EFR_OK : EFR_WRONG_OBJECT;
    return g != nullptr ? g->GetTransfo() : nullptr;
}
long DynamicGeometryReplaceTexture(unsigned long id, unsigned long layer, unsigned long oldTexture,
                                   unsigned long newTexture)
{
    EFDynamicGeometry* g = Geometry(id);
    if (g == nullptr)
        return EFR_WRONG_OBJECT;
    // The result depends only on whether the instance was found: EFR_OK does not tell that a
    // texture was exchanged.
    g->ReplaceTexture(layer, oldTexture, newTexture);
    return EFR_OK;
}
long DynamicGeometrySetFlags(unsigned long id, unsigned short flags)
{
    EFDynamicGeometry* g = Geometry(id);
    if (g == nullptr)
        return EFR_WRONG_OBJECT;
    // Replaces all the flags. To change one bit, read them with DynamicGeometryGetFlags first and
    // write the combined value.
    g->muiFlags = flags;
    return EFR_OK;
}
// A result of 0 is ambiguous, either no flag set or no such instance; *code tells the two apart.
unsigned long DynamicGeometryGetFlags(unsigned long id, long* code)
{
    EFDynamicGeometry* g = Geometry(id);
    if (code != nullptr)
        *code = g != nullptr ? EFR_OK : EFR_WRONG_OBJECT;
    return g != nullptr ? g->muiFlags : 0;
}
// The id is checked before the pointer, so an unknown id with a null colour gives
// EFR_WRONG_OBJECT.
long DynamicGeometrySetBlendColor(unsigned long id, const CColor_* colour)
{
    EFDynamicGeometry* g = Geometry(id);
    if (g == nullptr)
        return EFR_WRONG_OBJECT;
    if (colour == nullptr)
        return EFR_NULL_POINTER;
    g->mColor.SetRGBA(colour->mfRed, colour->mfGreen, colour->mfBlue, colour->mfAlpha);
    return EFR_OK;
}
long DynamicGeometryGetBlendColor(unsigned long id, CColor_* colour)
{
    EFDynamicGeometry* g = Geometry(id);
    if (g == nullptr)
        return EFR_WRONG_OBJECT;
    if (colour == nullptr)
        return EFR_NULL_POINTER;
    *colour = {g->mColor.r, g->mColor.g, g->mColor.b, g->mColor.a};
    return EFR_OK;
}
long DynamicGeometryModelSetFlags(unsigned long model, unsigned short flags)
{
    database::DynamicGeometryModel* m = Model(model);
    if (m == nullptr)
        return EFR_FAILURE;
    m->SetFlags(flags);
    return EFR_OK;
}
long DynamicGeometryModelResetFlags(unsigned long model, unsigned short flags)
{
    database::DynamicGeometryModel* m = Model(model);
    if (m == nullptr)
        return EFR_FAILURE;
    m->ResetFlags(flags);
    return EFR_OK;
}
unsigned long DynamicGeometryModelGetFlags(unsigned long model, long* code)
{
    const database::DynamicGeometryModel* m = Model(model);
    if (m == nullptr)
    {
        if (code != nullptr)
            *code = EFR_FAILURE;
        return 0;
    }
    // Only the low 16 bits, the width the set and reset entries take: 0x12345 would be answered as
    // 0x2345.
    return m->GetFlags() & 0xFFFFu;
}
long DynamicGeometrySetRenderGroup(unsigned long id, unsigned long long groups)
{
    EFDynamicGeometry* g = Geometry(id);
    if (g == nullptr)
        return EFR_WRONG_OBJECT;
    // The whole set of groups is replaced, not added to.
    g->muiRenderGroups = groups;
    return EFR_OK;
}
}  // namespace

// Fills only the dynamic-geometry slots of gApiGraphics. InitEnvironmentEntries writes other slots
// of the same table, so neither may clear it.
void InitDynamicGeometryEntries()
{
    ApiGraphics_& t = *reinterpret_cast<ApiGraphics_*>(gApiGraphics);
    t.DynamicGeometryCreate = DynamicGeometryCreate;
    t.DynamicGeometryDestroy = DynamicGeometryDestroy;
    t.DynamicGeometryGetTransfo = DynamicGeometryGetTransfo;
    t.DynamicGeometryReplaceTexture = DynamicGeometryReplaceTexture;
    t.DynamicGeometrySetFlags = DynamicGeometrySetFlags;
    t.DynamicGeometryGetFlags = DynamicGeometryGetFlags;
    t.DynamicGeometrySetBlendColor = DynamicGeometrySetBlendColor;
    t.DynamicGeometryGetBlendColor = DynamicGeometryGetBlendColor;
    t.DynamicGeometryModelSetFlags = DynamicGeometryModelSetFlags;
    t.DynamicGeometryModelResetFlags = DynamicGeometryModelResetFlags;
    t.DynamicGeometryModelGetFlags = DynamicGeometryModelGetFlags;
    t.DynamicGeometrySetRenderGroup = DynamicGeometrySetRenderGroup;
}
