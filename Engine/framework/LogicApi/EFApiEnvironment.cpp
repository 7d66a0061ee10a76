// gApiGraphics' environment entries: the level's environments (load-unit item type 24) by unique id, their
// drawing switch and bounding sphere, and their clone models by index into the clone container's table.
#include <cmath>

#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/EnvCloneContainer.h"
#include "Engine/framework/World/Environment.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace
{
using database::EnvCloneModel;

// The top byte of a unique id is its item type, so 0x18000005 can be an environment (24 is 0x18)
// and 0x19000005 cannot. The type is tested before the lookup because the found item is cast
// without a further check. The database is only asked for, not created.
database::Environment* Env(unsigned long uid)
{
    database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance();
    if (db == nullptr || (uid >> 24) != UIDTYPE_ENVIRONMENT)
    {
        return nullptr;
    }
    return static_cast<database::Environment*>(db->QueryItemByUid(uid));
}

// An entry on a clone model answers 0 and does nothing when the environment is not loaded; a model index
// past the table would reach outside the environment's records, so it is refused.
struct CloneModel
{
    // EFR_OK both when the model was found and when the environment is not loaded. Callers
    // therefore test mpModel before they use it and return this value as it is.
    long mlResult;
    EnvCloneModel* mpModel;
};
// Three outcomes: environment not loaded gives EFR_OK and null, a bad index gives
// EFR_WORLD_OUT_OF_RANGE and null, and otherwise EFR_OK comes with the model.
CloneModel FindCloneModel(unsigned long env, unsigned long index)
{
    const database::Environment* e = Env(env);
    if (e == nullptr)
    {
        return {EFR_OK, nullptr};
    }
    // An environment without clones has no valid index, so it is answered like an index past the
    // table.
    EnvCloneModel* m = e->GetClones() != nullptr ? e->GetClones()->GetModel(index) : nullptr;
    return {m != nullptr ? EFR_OK : EFR_WORLD_OUT_OF_RANGE, m};
}

bool InUnitRange(float v)
{
    return v >= -1.0f && v <= 1.0f;  // false for NaN
}

// Sets one factor for the clone models of all environments. The negated comparison also refuses
// NaN, for which k > 0 is false, and isfinite refuses infinity. After a refusal the former factor
// stays in force.
long SetGlobalEnvCloneCullDistanceFactor(float k)
{
    // 0 would divide the fade by zero and cull every clone: refused with the negative factors.
    if (!(k > 0.0f) || !std::isfinite(k))
        return EFR_WORLD_OUT_OF_RANGE;
    EnvCloneModel::SetGlobalCullDistanceFactor(k);
    return EFR_OK;
}
float GetGlobalEnvCloneCullDistanceFactor()
{
    return EnvCloneModel::GetGlobalCullDistanceFactor();
}
// Any value other than 0 switches the fading on.
long SetGlobalEnvCloneFadingEnable(long on)
{
    EnvCloneModel::SetGlobalFadingEnabled(on != 0);
    return EFR_OK;
}
bool GetGlobalEnvCloneFadingEnable()
{
    return EnvCloneModel::GetGlobalFadingEnabled();
}

// The wind shear is the model's sway: motion parameters 0 and 1 its direction, 2 its factor (drawn times
// parameter 3, the model's own strength).
long SetEnvCloneModelWindShearDirection(unsigned long env, unsigned long model, float x, float z)
{
    // The values are checked before the lookup, so a bad one is refused even when the environment
    // is not loaded. Each component is checked alone and nothing is normalised: (1, 1), of length
    // about 1.41, is accepted.
    if (!InUnitRange(x) || !InUnitRange(z))
        return EFR_WORLD_OUT_OF_RANGE;
    const CloneModel m = FindCloneModel(env, model);
    if (m.mpModel != nullptr)
    {
        m.mpModel->mafMotion[0] = x;
        m.mpModel->mafMotion[1] = z;
    }
    return m.mlResult;
}
// Takes -1 to 1, both ends included. The model's own strength in parameter 3 is left alone.
long SetEnvCloneModelWindShearFactor(unsigned long env, unsigned long model, float factor)
{
    if (!InUnitRange(factor))
        return EFR_WORLD_OUT_OF_RANGE;
    const CloneModel m = FindCloneModel(env, model);
    if (m.mpModel != nullptr)
        m.mpModel->mafMotion[2] = factor;
    return m.mlResult;
}
// Gives a pointer to the matrix and not a copy, so it is valid only while the load unit stays
// loaded. With the environment not loaded the answer is EFR_OK and *matrix is not written, so the
// caller should set it to null beforehand.
long GetEnvCloneModelLMat(unsigned long env, unsigned long model, DTMatrix** matrix)
{
    if (matrix == nullptr)
        return EFR_NULL_POINTER;
    const CloneModel m = FindCloneModel(env, model);
    if (m.mpModel != nullptr)
        *matrix = const_cast<DTMatrix*>(m.mpModel->mpBaseMatrix);  // the load unit's own matrix
    return m.mlResult;
}
long ReplaceEnvCloneModel(unsigned long env, unsigned long model, unsigned long drawnWith)
{
    const database::Environment* e = Env(env);
    // Keeps the rule of FindCloneModel, which is not used here because two indices are checked
    // against one container: not loaded is EFR_OK, no clones is out of range.
    if (e == nullptr || e->GetClones() == nullptr)
        return e == nullptr ? EFR_OK : EFR_WORLD_OUT_OF_RANGE;
    const database::EnvCloneContainer& clones = *e->GetClones();
    // Both indices must be inside the table. With 10 models, 9 is the last one accepted for
    // either.
    if (model >= clones.GetModelCount() || drawnWith >= clones.GetModelCount())
        return EFR_WORLD_OUT_OF_RANGE;
    clones.ReplaceEnvCloneModel(uint32_t(model), uint32_t(drawnWith));
    return EFR_OK;
}
// As with the matrix, *distance is written only when the model was found.
long GetEnvCloneModelFadeDistance(unsigned long env, unsigned long model, float* distance)
{
    if (distance == nullptr)
        return EFR_NULL_POINTER;
    const CloneModel m = FindCloneModel(env, model);
    if (m.mpModel != nullptr)
        *distance = m.mpModel->mfFadeDistance;
    return m.mlResult;
}
long SetEnvCloneModelFadeDistance(unsigned long env, unsigned long model, float distance)
{
    const CloneModel m = FindCloneModel(env, model);
    if (m.mpModel != nullptr)
        m.mpModel->SetFadeDistance(distance);
    return m.mlResult;
}
long GetEnvCloneModelListInSphere(unsigned long env, const DTVector3d* centre, float radius,
                                  unsigned long capacity, unsigned long* out, unsigned long* count)
{
    // The output array is handed on as an array of 32-bit words. With a 64-bit unsigned long two
    // indices would land in each element, so such a build is stopped here.
    static_assert(sizeof(unsigned long) == sizeof(uint32_t), "logic's indices are 32-bit words");
    const database::Environment* e = Env(env);
    if (e == nullptr || e->GetClones() == nullptr || centre == nullptr || out == nullptr || count == nullptr)
        return EFR_OK;
    // *count is read as well as written: its value on entry goes to the listing, so the caller
    // must set it before the call. The local is needed because the listing takes a reference to
    // uint32_t, which is another type than unsigned long.
    uint32_t n = uint32_t(*count);
    e->GetClones()->ListClonesInSphere(*centre, radius, uint32_t(capacity), n,
                                       reinterpret_cast<uint32_t*>(out));
    *count = n;
    return EFR_OK;
}

// The environment's bounding sphere and drawing switch are its octree root's.
void GetEnvBoundingSphere(unsigned long env, DTVector3d* centre, float* radius)
{
    // There is no result code. When the environment is not loaded the outputs keep their values,
    // so the caller should preset them.
    const database::Environment* e = Env(env);
    if (e == nullptr || centre == nullptr || radius == nullptr)
        return;
    // Node 0 is the octree's root, whose sphere is used for the whole environment.
    const EGSphere& s = e->GetNode(0)->mSphere;
    *centre = s.mCenter;
    *radius = s.mfRadius;
}
long IsEnvRenderingEnabled(unsigned long env)
{
    const database::Environment* e = Env(env);
    // The environment stores the opposite, a skip switch, so the answer is inverted. One that is
    // not loaded reads as 0, the same as one switched off.
    return e != nullptr && !e->IsSkipped() ? 1 : 0;
}
// Any value other than 0 clears the skip switch; an environment that is not loaded is left out
// without a report.
void EnableEnvRendering(unsigned long env, unsigned long on)
{
    if (database::Environment* e = Env(env))
        e->SetSkipped(on == 0);
}
}  // namespace

// Writes the environment slots into the graphics table and leaves its other slots as they are.
void InitEnvironmentEntries()
{
    ApiGraphics_& t = *reinterpret_cast<ApiGraphics_*>(gApiGraphics);
    t.SetGlobalEnvCloneCullDistanceFactor = SetGlobalEnvCloneCullDistanceFactor;
    t.GetGlobalEnvCloneCullDistanceFactor = GetGlobalEnvCloneCullDistanceFactor;
    t.SetGlobalEnvCloneFadingEnable = SetGlobalEnvCloneFadingEnable;
    t.GetGlobalEnvCloneFadingEnable = GetGlobalEnvCloneFadingEnable;
    t.SetEnvCloneModelWindShearDirection = SetEnvCloneModelWindShearDirection;
    t.SetEnvCloneModelWindShearFactor = SetEnvCloneModelWindShearFactor;
    t.GetEnvCloneModelLMat = GetEnvCloneModelLMat;
    t.ReplaceEnvCloneModel = ReplaceEnvCloneModel;
    t.GetEnvCloneModelFadeDistance = GetEnvCloneModelFadeDistance;
    t.SetEnvCloneModelFadeDistance = SetEnvCloneModelFadeDistance;
    t.GetEnvCloneModelListInSphere = GetEnvCloneModelListInSphere;
    t.GetEnvBoundingSphere = GetEnvBoundingSphere;
    t.IsEnvRenderingEnabled = IsEnvRenderingEnabled;
    t.EnableEnvRendering = EnableEnvRendering;
}
