/*
 * Builds, poses and tears down the per-object state of a model, and answers queries about its
 * joints, levels, sphere and materials. Initialize reads the model without a null check, so the
 * resource must be set first; it lays joints, render matrices and matrix lists out in one block
 * that later methods index into. UpdateHierarchy then turns animated values into joint matrices,
 * unless a shared hierarchy drives the model. Each kept level carries its own state bits, and the
 * destructor relies on them to know which effects to unregister.
 */
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Engine/framework/ModelInstance/EF3dObjMaterials.h"

#include <cmath>
#include <new>
#include <strings.h>

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/ModelResource.h"
#include "Engine/framework/Graphics/EF3dObjEffectMgr.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/framework/Graphics/EFTexFader.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Math/DTLimits.h"
#include "Libraries/Base/Math/HMMath.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace
{
const float kPi = 3.14159265f;

DTMatrix InverseOf(const DTMatrix& m)
{
    DTMatrix out = DTMatrix::Identity();  // a singular matrix leaves the identity
    m.Invert(out);
    return out;
}
}  // namespace

EF3dObj::EF3dObj()
    : database::SpatialInstance(0, nullptr),
      mpModel(nullptr),
      muiFlags(kFlagVisible),
      muiSecondFlags(0),
      muiCurrentLod(0),
      miForcedLod(-1),
      muiLevelCount(0),
      maGeometry{},
      mauiFrozenJoints{0, 0},
      mpAnimatedJoints(nullptr),
      mpTextureAnims(nullptr),
      mpTextureAnimsTail(nullptr),
      mpTextureSelectors(nullptr),
      mpPaletteSelectors(nullptr),
      mpHierarchyBlock(nullptr),
      mpJoints(nullptr),
      mpGlobalAnimHierarchy(nullptr),
      mbSkipNextHierarchyUpdate(0),
      moLocalSphere{DTVector3d(0.0f, 0.0f, 0.0f), 0.0f},
      mpVertexEffectMatrix(nullptr),
      mpRenderMatrices(nullptr)
{
    // Multiplying by one and adding zero changes nothing; SetBlendingColor tests for this same
    // pair to switch blending off.
    moMultiplyColor.SetRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    moAddColor.SetRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    moRenderStates.muiFlags = _EFObjectRenderStates::kNoOverride;
    moRenderStates.mfFogNear = 0.0f;
    moRenderStates.mfFogFar = 0.0f;
    for (float& c : moRenderStates.mfFogColor)
    {
        c = 0.0f;
    }
}

EF3dObj::~EF3dObj()
{
    // The count comes from the model, so it has to be read while mpModel is still set. The joints
    // were built with placement new, so their destructors are run by hand before the block is
    // freed.
    const uint32_t joints = GetNbJoints();
    for (uint32_t j = 0; mpJoints != nullptr && j < joints; ++j)
    {
        mpJoints[j].~DTTransfo();
    }
    // One free covers the joints, the render matrices and the matrix lists, which all lie in this
    // block.
    MMFree(mpHierarchyBlock);
    mpHierarchyBlock = nullptr;
    mpJoints = nullptr;
    mpRenderMatrices = nullptr;
    while (mpTextureSelectors != nullptr)
    {
        EFTextureSelector* next = mpTextureSelectors->mpNext;
        delete mpTextureSelectors;
        mpTextureSelectors = next;
    }
    while (mpPaletteSelectors != nullptr)
    {
        EFPaletteSelector* next = mpPaletteSelectors->mpNext;
        delete mpPaletteSelectors;
        mpPaletteSelectors = next;
    }
    // Each effect once, from the first level that uses it.
    uint32_t removed = 0;
    // The state bits alone decide which removals happen: a bit cleared on every level beforehand
    // means no call for that effect. With the contour bit on levels 0 and 1, level 0 makes the
    // call and records 0x1 in removed, so level 1 makes none.
    for (uint32_t l = 0; l < muiLevelCount; ++l)
    {
        for (uint32_t bit : {kStateContour, kStateSphereMap, kStateDistortion, kStateRefraction})
        {
            if ((maGeometry[l].muiObjectState & bit) != 0 && (removed & bit) == 0)
            {
                instance::EF3dObjEffectMgr::RemoveEntry(bit, this);
                removed |= bit;
            }
        }
        if ((maGeometry[l].muiObjectState & kStateTextureFade) != 0 && (removed & kStateTextureFade) == 0)
        {
            if (gpoGraphicsMgr != nullptr && gpoGraphicsMgr->mpoTexFader != nullptr)
            {
                gpoGraphicsMgr->mpoTexFader->DestroyEntry(this);
            }
            removed |= kStateTextureFade;
        }
    }
    delete[] mpAnimatedJoints;
    mpAnimatedJoints = nullptr;
    if (mpTransfo != nullptr)
    {
        mpTransfo->LeaveParent();
    }
    mpModel = nullptr;
    delete mpVertexEffectMatrix;
    mpVertexEffectMatrix = nullptr;
    // The texture animations are the animation manager's: only the links go.
    while (mpTextureAnims != nullptr)
    {
        // The successor is saved first, because clearing mpModelNext would otherwise cut the walk
        // short.
        EF3dObjTextureSwap* next = mpTextureAnims->mpModelNext;
        mpTextureAnims->mpModelNext = nullptr;
        mpTextureAnims = next;
    }
    mpTextureAnimsTail = nullptr;
}

uint32_t EF3dObj::GetNbJoints() const
{
    return mpModel != nullptr ? mpModel->GetJointCount() : 0;
}

uint32_t EF3dObj::Initialize()
{
    CreateTransfo(GetOwner() != nullptr ? GetOwner()->GetTransfo() : nullptr);
    const database::ModelResource& model = *mpModel;
    muiLevelCount = model.GetLevelCount();
    // A model with 9 levels keeps 7 here. The clamp must come before the loops below, which index
    // maGeometry by level.
    if (muiLevelCount > kMaxLevels)
    {
        DTPrintf("EF3dObj: model \"%s\" has %u levels of detail; only the first %u are drawn\n", DTPrintable::Field(model.GetName(), 32).c_str(),
                 muiLevelCount, kMaxLevels);
        muiLevelCount = kMaxLevels;
    }
    const uint32_t joints = model.GetJointCount();
    // A model without joints skips the whole block: its levels keep a null mpGeometry, no animated
    // joints are allocated and kFlagHierarchy stays clear.
    if (joints != 0)
    {
        // This first pass only counts, so that one allocation can hold everything; it must visit
        // the same levels and parts as the filling pass below, or the pointers would run past the
        // block.
        uint32_t lists = 0, entries = 0;
        for (uint32_t l = 0; l < muiLevelCount; ++l)
        {
            const database::ModelGeometryResource* level = model.GetLevel(l);
            for (uint32_t p = 0; level != nullptr && p < level->muiPartCount; ++p)
            {
                ++lists;
                entries += level->mppParts[p]->GetJointCount();
            }
        }
        // Layout: joint transforms, then render matrices, then pointers. For 2 joints and one
        // level whose two parts name 2 and 1 joints, lists is 2 and entries is 3, giving 2
        // transforms, 2 matrices and 5 pointers.
        const unsigned long size = joints * (sizeof(DTTransfo) + sizeof(DTMatrix)) +
                                   (lists + entries) * sizeof(void*);
        mpHierarchyBlock = MMMalloc(size);
        mpJoints = static_cast<DTTransfo*>(mpHierarchyBlock);
        for (uint32_t j = 0; j < joints; ++j)
        {
            new (&mpJoints[j]) DTTransfo();
        }
        model.BuildJointHierarchy(mpJoints);
        // Joint 0 hangs under the object's transform, so moving the object carries the whole
        // skeleton along.
        mpTransfo->AddChild(&mpJoints[0]);
        mpRenderMatrices = reinterpret_cast<DTMatrix*>(mpJoints + joints);
        for (uint32_t j = 0; j < joints; ++j)
        {
            mpRenderMatrices[j] = DTMatrix::Identity();
        }
        const DTMatrix** next = reinterpret_cast<const DTMatrix**>(mpRenderMatrices + joints);
        for (uint32_t l = 0; l < muiLevelCount; ++l)
        {
            ModelGeometryInstance& instance = maGeometry[l];
            const database::ModelGeometryResource* level = model.GetLevel(l);
            instance.mpGeometry = level;
            const uint32_t parts = level != nullptr ? level->muiPartCount : 0;
            // Each level takes one list head per part, followed by the entries of those parts. In
            // the example above the heads are slots 0 and 1, part 0 uses slots 2 and 3, and part 1
            // uses slot 4.
            instance.mpppMatrixLists = static_cast<const DTMatrix***>(static_cast<void*>(next));
            next += parts;
            for (uint32_t p = 0; p < parts; ++p)
            {
                const database::ModelGeometryPart& part = *level->mppParts[p];
                instance.mpppMatrixLists[p] = next;
                for (uint32_t i = 0; i < part.GetJointCount(); ++i)
                {
                    // A skinned part points at the separately kept render matrices, any other part
                    // straight at the joint's world matrix. The addresses stay valid because the
                    // block is not moved before the destructor frees it. The index is not checked
                    // against the joint count.
                    const uint32_t j = part.mpJointIndices[i];
                    *next++ = part.muiKind == database::ModelGeometryPart::kSkinned ? &mpRenderMatrices[j]
                                                                                    : &mpJoints[j].GetWMatrix();
                }
            }
        }
        mpAnimatedJoints = new DTAnimTransfo[joints];
        muiFlags |= kFlagHierarchy;
    }
    // This has to follow the joint setup, since the sphere's centre is given in the frame of joint
    // 0 and is converted through that joint's world matrix.
    const float* sphere = model.GetBoundingSphere();
    SetLocalSphereFromRootFrame(DTVector3d(sphere[0], sphere[1], sphere[2]), sphere[3]);
    return 1;
}

// Goes out to world space and back into the object's frame, so the stored sphere follows the
// object when it moves. With the object at x = 10 and joint 0 one unit further along x, a centre
// of 0 becomes 11 in the world and 1 in the object's frame. The radius is stored as given, without
// any scale.
void EF3dObj::SetLocalSphereFromRootFrame(const DTVector3d& centre, float radius)
{
    DTVector3d c = centre;
    if (mpJoints != nullptr)
    {
        HMTransformPoint(&c, &mpJoints[0].GetWMatrix()[0][0], &centre);
    }
    else
    {
        // Without joints the sphere is taken as given in the object's frame.
        HMTransformPoint(&c, &mpTransfo->GetWMatrix()[0][0], &centre);
    }
    const DTMatrix inverse = InverseOf(mpTransfo->GetWMatrix());
    HMTransformPoint(&moLocalSphere.mCenter, &inverse[0][0], &c);
    moLocalSphere.mfRadius = radius;
}

// --- joints ---

uint32_t EF3dObj::GetJointIndex(uint32_t key, uint32_t* index) const
{
    if (mpModel == nullptr)
    {
        return 1;
    }
    if (key < 0x10000u)
    {
        // With 5 joints the valid indices are 0 to 4, so key 5 fails and the caller's index is
        // left untouched.
        if (key >= mpModel->GetJointCount())
        {
            return 1;
        }
        *index = key;
        return 0;
    }
    return mpModel->GetJointIndex(key, index);
}

uint32_t EF3dObj::GetParentJointIndex(uint32_t key, uint32_t* index) const
{
    uint32_t j = 0;
    if (GetJointIndex(key, &j) != 0 || mpJoints == nullptr)
    {
        return 1;
    }
    // The joints form one array, so a parent inside its bounds is a joint and the pointer
    // difference is its index. Joint 0 hangs under the object's transform, which lies outside the
    // array, and so reports no parent.
    const DTTransfo* parent = mpJoints[j].GetParent();
    if (parent == nullptr || parent < mpJoints || parent >= mpJoints + GetNbJoints())
    {
        return 1;
    }
    *index = static_cast<uint32_t>(parent - mpJoints);
    return 0;
}

uint32_t EF3dObj::FreezeJointLMatUpdate(uint32_t key, uint32_t freeze)
{
    uint32_t j = 0;
    if (GetJointIndex(key, &j) != 0)
    {
        return 1;
    }
    if (j >= kFrozenJoints)
    {
        DTPrintf("EF3dObj: joint %u cannot be frozen (only joints below %u can)\n", j, kFrozenJoints);
        return 1;
    }
    // Joint 37 goes to word 0 as bit 37 & 31 = 5, mask 0x20; joint 5 uses the same bit of word 1.
    uint32_t& word = j < 32 ? mauiFrozenJoints[1] : mauiFrozenJoints[0];
    const uint32_t bit = 1u << (j & 31u);
    word = freeze != 0 ? (word | bit) : (word & ~bit);
    return 0;
}

DTTransfo* EF3dObj::GetJointTransfo(uint32_t key) const
{
    uint32_t j = 0;
    if (mpJoints == nullptr || GetJointIndex(key, &j) != 0)
    {
        return nullptr;
    }
    return &mpJoints[j];
}

void EF3dObj::ComposeLocal(DTAnimTransfo& a, DTTransfo& target)
{
    DTMatrix m = DTMatrix::Identity();
    if ((a.muFlags & DTAnimTransfo::kEulerRotation) != 0)
    {
        m.EulerToMatrix(a.mEulerRotation);
    }
    else
    {
        a.mQuatRotation.QuatToMatrix(&m);
    }
    // Only a scale that is near zero on all three axes is replaced, which keeps the matrix from
    // collapsing to zeros; a single flat axis is left alone. The new scale is also written back
    // into the animated value.
    if (std::fabs(a.mScale.x) <= gfDTEpsilon && std::fabs(a.mScale.y) <= gfDTEpsilon &&
        std::fabs(a.mScale.z) <= gfDTEpsilon)
    {
        a.mScale = DTVector3d(gfDTEpsilon, gfDTEpsilon, gfDTEpsilon);
    }
    const float scale[3] = {a.mScale.x, a.mScale.y, a.mScale.z};
    const float inv[3] = {a.mInvScale.x, a.mInvScale.y, a.mInvScale.z};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            // Translation sits in row 3, so vectors are rows: scaling row r acts before the
            // rotation, and the inverse scale on column c acts after it. With a scale x of 2 and
            // an inverse scale y of 0.5, element [0][1] ends up unchanged.
            m[r][c] *= scale[r];
            if ((a.muFlags & DTAnimTransfo::kInvScale) != 0)
            {
                m[r][c] *= inv[c];
            }
        }
    }
    m.GetPos() = a.mTranslation;
    m[3][3] = 1.0f;
    target.GetLMatrix() = m;
    target.SetDirty();
}

void EF3dObj::UpdateHierarchy(uint32_t flags) const
{
    const uint32_t joints = GetNbJoints();
    // While a shared hierarchy is attached nothing is composed here, as it would compete with the
    // pose that hierarchy supplies.
    if ((muiFlags & kFlagAnimated) != 0 && mpGlobalAnimHierarchy == nullptr && joints != 0)
    {
        auto frozen = [this](uint32_t j)
        {
            // The range test comes first because the mask covers 64 joints: joint 70 would
            // otherwise be read as bit 6 of word 0, which belongs to joint 38.
            return j < kFrozenJoints && ((j < 32 ? mauiFrozenJoints[1] : mauiFrozenJoints[0]) & (1u << (j & 31u))) != 0;
        };
        uint32_t start = 0;
        if (!frozen(0) && mbSkipNextHierarchyUpdate == 0)
        {
            DTAnimTransfo& root = mpAnimatedJoints[0];
            if ((root.muFlags & DTAnimTransfo::kRootMotion) != 0)
            {
                // Root motion moves the object itself rather than joint 0, which is why start
                // becomes 1 and joint 0 keeps its local matrix.
                ComposeLocal(root, *mpTransfo);
                DTVector3d& t = mpTransfo->GetLMatrix().GetPos();
                if ((flags & kNoRootTranslation) != 0 &&
                    (std::fabs(t.x) > gfDTEpsilon || std::fabs(t.y) > gfDTEpsilon || std::fabs(t.z) > gfDTEpsilon))
                {
                    // Cancels the translation in place and leaves the rotation and scale of the
                    // root motion as composed.
                    t += -t;
                }
                mpTransfo->SetDirty();
                if ((root.muFlags & DTAnimTransfo::kRootMotionKept) == 0)
                {
                    // Unless the value is marked as kept, it is reset after use so that the same
                    // motion is not applied again by the next update.
                    root.ResetTransfoWithEuler(1);
                }
                start = 1;
            }
            else if ((flags & kResetOrientation) != 0)
            {
                DTMatrix& local = mpTransfo->GetLMatrix();
                // The whole local matrix is replaced by a half turn about y, so the object's local
                // translation and scale go too. Joint 0 is still composed below, because start
                // stays 0.
                local = DTMatrix::Identity();
                local.Rotate(DTVector3d(0.0f, 1.0f, 0.0f), kPi);
                mpTransfo->SetDirty();
            }
        }
        for (uint32_t j = start; j < joints; ++j)
        {
            if (!frozen(j) && mbSkipNextHierarchyUpdate == 0)
            {
                ComposeLocal(mpAnimatedJoints[j], mpJoints[j]);
            }
        }
    }
    // Cleared even when nothing was composed, so the skip lasts for one call. The method is const,
    // which is why the field is mutable.
    mbSkipNextHierarchyUpdate = 0;
}

void EF3dObj::UseGlobalAnimHierarchy(DTTransfo* joints)
{
    // Only the change from a shared hierarchy to none copies the pose. The shared array is indexed
    // like mpJoints and must hold at least as many joints as the model.
    if (mpGlobalAnimHierarchy != nullptr && joints == nullptr)
    {
        for (uint32_t j = 0; j < GetNbJoints(); ++j)
        {
            mpJoints[j].GetLMatrix() = mpGlobalAnimHierarchy[j].GetLMatrix();
            mpJoints[j].SetDirty();
        }
        // Without this the next UpdateHierarchy could overwrite the copied pose with the model's
        // own animated values.
        mbSkipNextHierarchyUpdate = 1;
    }
    mpGlobalAnimHierarchy = joints;
}

void EF3dObj::UpdateTransfoWMatFromGlobalAnimHierarchy(DTTransfo* joint) const
{
    // The joint must be an element of mpJoints and a shared hierarchy must be attached; neither is
    // checked here.
    const uint32_t i = static_cast<uint32_t>(joint - mpJoints);
    DTTransfo& global = mpGlobalAnimHierarchy[i];
    joint->GetLMatrix() = global.GetLMatrix();
    joint->mWorldMatrix = global.GetWMatrix();
    const uint32_t state = DTTransfo::kNoParent | DTTransfo::kDirty;
    // Just these two state bits are taken from the shared joint; the joint's other flags remain
    // its own.
    joint->muTransfoFlags = (joint->muTransfoFlags & ~state) | (global.muTransfoFlags & state);
}

// --- levels of detail ---

void EF3dObj::UpdateLod(float distanceSquared)
{
    if (miForcedLod >= 0)
    {
        muiCurrentLod = static_cast<uint32_t>(miForcedLod);
        return;
    }
    // For a model of 9 levels cut to 7, a distance that selects level 8 gives 6, the last one
    // kept.
    const uint32_t lod = mpModel != nullptr ? mpModel->GetLODIndexAtDistSqr(distanceSquared, 0) : 0;
    // A model with more levels than an instance keeps draws its last kept level beyond them.
    muiCurrentLod = muiLevelCount == 0 ? 0 : (lod < muiLevelCount ? lod : muiLevelCount - 1);
}

bool EF3dObj::ForceLod(int32_t level)
{
    if (level >= 0 && static_cast<uint32_t>(level) >= muiLevelCount)
    {
        DTPrintf("EF3dObj: level of detail %d refused (the model has %u)\n", level, muiLevelCount);
        return false;
    }
    // Any negative level is stored as -1. The current level itself does not change until the next
    // UpdateLod.
    miForcedLod = level < 0 ? -1 : level;
    return true;
}

void EF3dObj::ActivateLodObjState(uint32_t activate, uint32_t lod, uint32_t bits)
{
    if (lod >= muiLevelCount)
    {
        return;
    }
    // The change reaches every level from 0 up to and including lod, so lod 2 touches three
    // levels. SetLodObjState, by contrast, replaces the whole state word of a single level.
    for (uint32_t l = 0; l <= lod; ++l)
    {
        maGeometry[l].muiObjectState = activate != 0 ? (maGeometry[l].muiObjectState | bits)
                                                     : (maGeometry[l].muiObjectState & ~bits);
    }
}

void EF3dObj::SetLodObjState(uint32_t lod, uint32_t state)
{
    if (lod < muiLevelCount)
    {
        maGeometry[lod].muiObjectState = state;
    }
}

uint32_t EF3dObj::GetLodObjState(uint32_t lod) const
{
    return lod < muiLevelCount ? maGeometry[lod].muiObjectState : 0;
}

// --- clipping spheres ---

void EF3dObj::GetWClippingBSphere(EGSphere& out) const
{
    DTVector3d c = moLocalSphere.mCenter;
    if ((muiFlags & kFlagMirrored) != 0)
    {
        // Mirroring flips the centre in the object's frame, before the world transform, and works
        // on a copy so that the stored sphere is not flipped again at each call.
        c.x = -c.x;
    }
    HMTransformPoint(&out.mCenter, &mpTransfo->GetWMatrix()[0][0], &c);
    out.mfRadius = moLocalSphere.mfRadius;
}

void EF3dObj::SetWClippingBSphere(const EGSphere& sphere)
{
    const DTMatrix inverse = InverseOf(mpTransfo->GetWMatrix());
    HMTransformPoint(&moLocalSphere.mCenter, &inverse[0][0], &sphere.mCenter);
    moLocalSphere.mfRadius = sphere.mfRadius;
}

void EF3dObj::SetClippingBSphereFromAnim(const EGSphere& sphere)
{
    SetLocalSphereFromRootFrame(sphere.mCenter, sphere.mfRadius);
}

// --- colours and flags ---

void EF3dObj::SetBlendingColor(const DTColor& multiply, const DTColor& add)
{
    moMultiplyColor = multiply;
    moAddColor = add;
    // Exact comparison is intended for the literal values 1 and 0; a multiplier of 0.999 already
    // counts as blending.
    const bool neutral = multiply.r == 1.0f && multiply.g == 1.0f && multiply.b == 1.0f && multiply.a == 1.0f &&
                         add.r == 0.0f && add.g == 0.0f && add.b == 0.0f && add.a == 0.0f;
    if (neutral)
    {
        muiFlags &= ~(kFlagBlended | kFlagTransparent);
        return;
    }
    muiFlags |= kFlagBlended;
    // Only the multiplying alpha makes the object transparent: an alpha of 0.5 sets both flags,
    // while an added red with alpha 1 sets kFlagBlended alone.
    muiFlags = multiply.a < 1.0f ? (muiFlags | kFlagTransparent) : (muiFlags & ~kFlagTransparent);
}

void EF3dObj::GetBlendingColor(DTColor& multiply, DTColor& add) const
{
    multiply = moMultiplyColor;
    add = moAddColor;
}

void EF3dObj::LightObject(uint32_t lit)
{
    muiFlags = lit != 0 ? (muiFlags & ~kFlagNotLit) : (muiFlags | kFlagNotLit);
}

// --- texture-swap animations ---

void EF3dObj::PushTextureAnim(EF3dObjTextureSwap* anim)
{
    // The link lives in the animation itself, so it can be in one model's list at a time, and only
    // once. Pushing the current head again would link it to itself and make the walks endless.
    anim->mpModelNext = mpTextureAnims;
    mpTextureAnims = anim;
    if (mpTextureAnimsTail == nullptr)
        mpTextureAnimsTail = anim;
}

void EF3dObj::RemoveTextureAnim(EF3dObjTextureSwap* anim)
{
    EF3dObjTextureSwap* previous = nullptr;
    for (EF3dObjTextureSwap* a = mpTextureAnims; a != nullptr; previous = a, a = a->mpModelNext)
    {
        if (a != anim)
            continue;
        (previous != nullptr ? previous->mpModelNext : mpTextureAnims) = a->mpModelNext;
        // When the only entry is removed, previous is null, so head and tail both end up null.
        if (mpTextureAnimsTail == a)
            mpTextureAnimsTail = previous;
        a->mpModelNext = nullptr;
        return;
    }
}

sHGMaterial* EF3dObj::FindMaterialShowingTexture(uint32_t lod, const char* textureName) const
{
    sHGMaterial* found = nullptr;
    if (textureName == nullptr)
        return nullptr;
    ForEachMaterialOfLevel(lod, [&](sHGMaterial& material)
    {
        sHGMaterialData data;
        HGGetMaterialData(material, data);
        // The walk offers no early exit, so the test on found is what keeps the first match. The
        // comparison ignores case and stops after kNameSize characters.
        if (found == nullptr && data.mpTexture != nullptr &&
            strncasecmp(data.mpTexture->GetName(), textureName, lip::ItemHead::kNameSize) == 0)
        {
            found = &material;
        }
    });
    return found;
}

// --- UV-matrix animation client ---

uint32_t EF3dObj::UVMatrixAnimGetLodCount()
{
    // This is the model's full count, which can exceed the levels kept here; UVMatrixAnimActivate
    // ignores the surplus ones.
    return mpModel != nullptr ? mpModel->GetLevelCount() : 0;
}

void EF3dObj::UVMatrixAnimActivate(bool on, uint32_t lod)
{
    if (lod < muiLevelCount)
    {
        maGeometry[lod].muiObjectState = on ? (maGeometry[lod].muiObjectState | kStateUVMatrixAnim)
                                            : (maGeometry[lod].muiObjectState & ~kStateUVMatrixAnim);
    }
}

void EF3dObj::UVMatrixAnimGetMaterials(sHGMaterial** out, uint32_t& count, uint32_t lod, uint32_t textureId)
{
    // On entry count is the capacity of out, on return the number of materials written. Matches
    // beyond the capacity are dropped without notice.
    const uint32_t capacity = count;
    count = 0;
    ForEachMaterialOfLevel(lod, [&](sHGMaterial& material)
    {
        sHGMaterialData data;
        HGGetMaterialData(material, data);
        if (count >= capacity || data.mpTexture == nullptr || data.mpTexture->GetUid() != textureId)
        {
            return;
        }
        // Parts can share a material, so the ones already collected are searched first: a walk
        // over A, B, A returns 2 materials.
        for (uint32_t i = 0; i < count; ++i)
        {
            if (out[i] == &material)
            {
                return;
            }
        }
        out[count++] = &material;
    });
}

