/*
 * Chooses, camera by camera, which casters throw a texture shadow or a stencil shadow, and draws
 * those shadows. Casters sit in a linked list of records, one for an object or a group, whose
 * first object supplies the shadow parameters. Update walks that list for one camera and fills the
 * first muiShadowCount texture entries and muiStencilCount stencil entries; each texture shadow
 * also gets a camera and a projection, which goes to goProjectorMgr. GenerateShadowTextures,
 * FlushShadowTextures and GenerateStencilShadows then work from those entries, so they belong
 * after Update and before the next one, which resets them. Models are reached through the world's
 * seam.
 */
#include "Engine/framework/Graphics/EFShadowMgr.h"

#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGCamera.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/WII/HGStencilShadows_SP.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/LightInstance.h"
#include "Engine/framework/Graphics/EF3dObjEffectMgr.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/World/LightManager.h"
#include "Engine/framework/World/ModelInstanceSeam.h"
#include "Engine/framework/Database/GameObjectModelServices.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Math/DTLimits.h"
#include "Libraries/Base/Math/DTTable.h"
#include "Libraries/Base/Math/EGSphere.h"
#include "Libraries/Base/Memory/MMMemory.h"

// One object is refilled for each stencil entry. CastStencil hands its address to the effect
// manager while the entry's models are drawn and takes it back afterwards.
EFShadowCastEffect EFShadowMgr::msShadowCastEffect;

// Asks the effect manager instead of returning msShadowCastEffect, because that object keeps its
// old values after CastStencil has cleared the manager's pointer.
const EFShadowCastEffect* EFShadowMgr::GetShadowCastEffect()
{
    return instance::EF3dObjEffectMgr::GetShadowCastEffect();
}

namespace
{
using database::GameObjectInstance;
using database::LightInstance;

// Kinds of ReportOnce.
enum : uint32_t
{
    // Each kind is a single bit, since ReportOnce gathers them in muiReported. kReportGroup and
    // kReportReach serve several messages, so the first one printed silences the others of its
    // kind.
    kReportTextureLimit = 0x1,
    kReportStencilLimit = 0x2,
    kReportTextureSize = 0x4,
    kReportReach = 0x8,
    kReportDirection = 0x10,
    kReportNoShadowLevel = 0x20,
    kReportGroup = 0x40,
    kReportInsideCaster = 0x80,
};

const uint32_t kSilhouette = 0x10, kVolume = 0x20;  // how a model's shadow level of detail is drawn
const uint32_t kLightCasts = 0x20 | 0x40;
const uint32_t kLightHidden = 0x1 | 0x2;
const int32_t kDirectionalLight = 1;

// These types cast from a point. Of the rest, only kDirectionalLight casts, along its axis; other
// types are turned away where shadows are prepared and add no weight to the average direction.
bool IsPositional(int32_t type)
{
    return type >= 0x80 && type <= 0x82;
}

// Either bit of kLightCasts is enough, and either bit of kLightHidden rules the light out: flags
// of 0x20 qualify, 0x21 do not.
bool Qualifies(const LightInstance* light)
{
    const uint32_t flags = light->GetLightFlags();
    return (flags & kLightCasts) != 0 && (flags & kLightHidden) == 0;
}

bool Finite(const DTVector3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Something without a transform counts as standing at the origin with unturned axes.
const DTMatrix& WorldOf(const database::SpatialInstance* s)
{
    return s->GetTransfo() != nullptr ? s->GetTransfo()->GetWMatrix() : DTMatrix::Identity();
}

// Model instances are reached through the world's seam (scene rendering installs it).
const world::ModelInstanceSeam* Models()
{
    return world::ModelInstanceSeam::Get();
}
const DTMatrix& WorldOf(const EF3dObj* model)
{
    return Models() != nullptr ? Models()->GetWorldMatrix(*model) : DTMatrix::Identity();
}
void SphereOf(const EF3dObj* model, EGSphere& sphere)
{
    // Set before the seam is asked, so that without a seam callers get a sphere of radius zero and
    // not unset numbers.
    sphere.mCenter = DTVector3d(0.0f, 0.0f, 0.0f);
    sphere.mfRadius = 0.0f;
    if (Models() != nullptr)
    {
        Models()->GetWClippingBSphere(*model, sphere);
    }
}

DTVector3d Cross(const DTVector3d& a, const DTVector3d& b)
{
    return DTVector3d(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The local matrix of a shadow camera at `position` looking along `at` (not zero): right from Y x at, or
// Z x at when at is nearly vertical; up = at x right.
void Orient(DTTransfo* t, const DTVector3d& position, const DTVector3d& at)
{
    DTMatrix& m = t->GetLMatrix();
    // The cameras of the entries are used again frame after frame, so the matrix is reset before
    // the translation and the previous pose cannot carry over.
    m = DTMatrix::Identity();
    t->Translate(position);
    DTVector3d a;
    at.Normalize(&a);
    DTVector3d r = Cross(DTVector3d(0.0f, 1.0f, 0.0f), a);
    // Here r * r is 1 - a.y * a.y, so the second product is taken when the direction lies within
    // about 39 degrees of vertical. Z x a then has a squared length of at least 0.6, which keeps
    // the normalization away from zero. Straight down, (0, -1, 0), the first product is zero and
    // the second gives right (1, 0, 0) and up (0, 0, 1).
    if (r * r < 0.4f)
    {
        r = Cross(DTVector3d(0.0f, 0.0f, 1.0f), a);
    }
    r.Normalize(&r);
    m.GetRight() = r;
    m.GetUp() = Cross(a, r);
    m.GetAt() = a;
    t->SetDirty();
}

// Planes, origin and far point of a projection from s along the unit `at` to e.
void SetReach(EFProjectorMgr::sEFProjection* p, const DTVector3d& at, const DTVector3d& s, const DTVector3d& e)
{
    // Both planes are positive between s and e, and their values add up to the distance from s to
    // e. With at (0, -1, 0), s at y = 5 and e at y = -1, a point at y = 3 gives 2 for the near
    // plane and 4 for the far one.
    p->mafNearPlane[0] = at.x, p->mafNearPlane[1] = at.y, p->mafNearPlane[2] = at.z, p->mafNearPlane[3] = -(at * s);
    p->mafFarPlane[0] = -at.x, p->mafFarPlane[1] = -at.y, p->mafFarPlane[2] = -at.z, p->mafFarPlane[3] = at * e;
    p->mOrigin = s;
    p->mfOriginPad = 0.0f;
    p->mFarPoint = e;
    p->mfFarPointPad = 0.0f;
}

// The flag also tells the texture slot: 0x2 is slot 0, 0x4 slot 1 and 0x8 slot 2. Zero means the
// size is not supported, and BeginTextureShadow refuses the shadow on it.
uint32_t SizeFlag(uint32_t texels)
{
    return texels == 64 ? 0x2u : texels == 128 ? 0x4u : texels == 256 ? 0x8u : 0u;
}
}  // namespace

EFShadowMgr::EFShadowMgr()
    : muiShadowCount(0),
      muiStencilCount(0),
      maStencilEntries(),
      mStencilOptions{0, 0.625f, DTColor()},
      mpCasters(nullptr),
      mpDirectionTransfo(nullptr),
      maShadowEntries(),
      mDropdownOptions{nullptr},
      mpLights(nullptr),
      muiReported(0)
{
    mStencilOptions.mColor.SetRGBA(0.0f, 0.0f, 0.0f, 1.0f);
}

// The records came from MMMalloc and go back through MMFree; the game objects they point to are
// not owned here. The cameras and textures of the entries are released by ReleaseEntries, through
// Terminate.
EFShadowMgr::~EFShadowMgr()
{
    delete mpDirectionTransfo;
    while (mpCasters != nullptr)
    {
        sObjectEntry* next = mpCasters->mpNext;
        MMFree(mpCasters);
        mpCasters = next;
    }
}

// Conditions that recur each frame would flood the output, so a kind is printed once and then
// stays silent until Initialize clears muiReported.
void EFShadowMgr::ReportOnce(uint32_t kind, const char* what)
{
    if ((muiReported & kind) == 0)
    {
        muiReported |= kind;
        DTPrintf("EFShadowMgr: %s\n", what);
    }
}

// --- casters ---

void EFShadowMgr::RefreshSphere(sObjectEntry* caster) const
{
    // The first object's sphere stands for the whole record. The centre is kept as an offset from
    // the model's position, so CasterSphere can add it to wherever the model is now. The offset is
    // in world axes and does not turn with the model, which is why Update refreshes it. Without a
    // model the old values stay.
    const EF3dObj* model = caster->mapObjects[0]->mpModel;
    if (model == nullptr)
    {
        return;
    }
    EGSphere sphere;
    SphereOf(model, sphere);
    caster->mCentreOffset = sphere.mCenter - WorldOf(model).GetPos();
    caster->mfRadius = sphere.mfRadius;
}

// Rebuilds the world sphere from the current position and the stored offset; with no model, the
// offset alone is the centre.
void EFShadowMgr::CasterSphere(const sObjectEntry* caster, DTVector3d& centre, float& radius) const
{
    const EF3dObj* model = caster->mapObjects[0]->mpModel;
    centre = (model != nullptr ? WorldOf(model).GetPos() : DTVector3d(0.0f, 0.0f, 0.0f)) + caster->mCentreOffset;
    radius = caster->mfRadius;
}

EFShadowMgr::sObjectEntry* EFShadowMgr::NewRecord(GameObjectInstance* first)
{
    sObjectEntry* record = static_cast<sObjectEntry*>(MMMalloc(sizeof(sObjectEntry)));
    // Zeroing leaves the sphere empty, which matters when the first object has no model and
    // RefreshSphere returns without writing.
    std::memset(static_cast<void*>(record), 0, sizeof(sObjectEntry));
    record->muiCount = 1;
    record->mapObjects[0] = first;
    RefreshSphere(record);
    // New records go to the head, so indices fall along the list and one more than the head's is
    // used by no record still in it. The index of a removed head can be given out again.
    record->muiIndex = mpCasters == nullptr ? 0 : mpCasters->muiIndex + 1;
    record->mpNext = mpCasters;
    mpCasters = record;
    first->muiShadowCasterIndex = record->muiIndex;
    return record;
}

// The list is not searched for the object first, so callers add an object once. It starts in a
// record of its own; GroupShadows is what joins objects.
uint32_t EFShadowMgr::AddCaster(GameObjectInstance* object)
{
    NewRecord(object);
    return 1;
}

uint32_t EFShadowMgr::RemoveCaster(GameObjectInstance* object)
{
    // Walking the links, not the records, lets the head be unhooked in the same way as a record
    // further on. The function returns right after the removal, so a freed record is not read for
    // its next pointer. The result is 1 when the object was found and 0 otherwise.
    for (sObjectEntry** link = &mpCasters; *link != nullptr; link = &(*link)->mpNext)
    {
        sObjectEntry* r = *link;
        for (uint32_t i = 0; i < r->muiCount; ++i)
        {
            if (r->mapObjects[i] != object)
            {
                continue;
            }
            if (r->muiCount == 1)
            {
                *link = r->mpNext;
                MMFree(r);
            }
            else
            {
                // The order of the rest is kept. If the first object leaves, the second moves up
                // and its parameters and sphere then rule the group: removing index 0 of 3 moves
                // two pointers down.
                std::memmove(&r->mapObjects[i], &r->mapObjects[i + 1], (r->muiCount - i - 1) * sizeof(r->mapObjects[0]));
                --r->muiCount;
            }
            return 1;
        }
    }
    return 0;
}

// The whole array is checked before the list is touched, so a refused group leaves the existing
// records as they were. objects[0] becomes the leader, whose mode, sizes and sphere Update uses
// for the group.
void EFShadowMgr::GroupShadows(uint32_t count, GameObjectInstance** objects)
{
    if (count < 1 || count > kMaxGroup || objects == nullptr)
    {
        ReportOnce(kReportGroup, "a shadow group of other than 1 to 16 objects is refused");
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        if (objects[i] == nullptr || objects[i]->mpModel == nullptr)
        {
            ReportOnce(kReportGroup, "a shadow group with an object without a model instance is refused");
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        // Each object first leaves the record it was in; otherwise it would cast once alone and
        // once with the group.
        RemoveCaster(objects[i]);
    }
    sObjectEntry* r = NewRecord(objects[0]);
    for (uint32_t i = 1; i < count; ++i)
    {
        r->mapObjects[i] = objects[i];
        objects[i]->muiShadowCasterIndex = r->muiIndex;
    }
    r->muiCount = count;
}

// --- the choice per camera ---

uint32_t EFShadowMgr::InitFrame()
{
    muiShadowCount = 0;
    muiStencilCount = 0;
    for (sShadowEntry& e : maShadowEntries)
    {
        // Clearing the flags makes FlushShadowTextures pass over the entry until it is prepared
        // again. The camera is made on first need and, like the textures, kept from frame to frame
        // until ReleaseEntries.
        e.muiFlags = 0;
        if (e.mpCamera == nullptr)
        {
            e.mpCamera = new EFCamera(0, nullptr);
        }
    }
    for (sStencilShadowEntry& e : maStencilEntries)
    {
        e.muiMode = 0;
    }
    return 0;
}

// The mode of a record's first object decides what it casts. With kAverageLight it gets at most
// one shadow, along the mean light direction; otherwise it can get a drop-down shadow and also one
// for each light that reaches it. The lists are filled for this camera alone, and the next call
// starts them over.
void EFShadowMgr::Update(world::LightManager* lights, EFCamera& camera)
{
    mpLights = lights;
    InitFrame();
    bool dropped = false;
    for (sObjectEntry* r = mpCasters; r != nullptr; r = r->mpNext)
    {
        // Reaching either limit ends the walk for both kinds. Records are visited newest first, so
        // the casters added earliest are the ones that go without.
        if (muiShadowCount >= kMaxShadows || muiStencilCount >= kMaxStencilShadows)
        {
            dropped = true;  // this record and those after it get none for this camera
            break;
        }
        GameObjectInstance* o = r->mapObjects[0];
        const ShadowParams_& p = o->mShadowParams;
        const uint32_t flags = p.muiMode;
        if ((flags & kOff) != 0 || o->mpModel == nullptr || Models() == nullptr ||
            (Models()->GetFlags(*o->mpModel) & database::GameObjectModelServices::kFlagCastsShadows) == 0)
        {
            continue;
        }
        RefreshSphere(r);
        // Stencil wins when both kinds are asked for, and a caster with neither is skipped.
        const bool stencil = (flags & kStencil) != 0;
        const bool texture = !stencil && (flags & kTexture) != 0;
        if (!stencil && !texture)
        {
            continue;
        }
        const DTVector3d position = WorldOf(o->mpModel).GetPos();
        if ((flags & kAverageLight) != 0)
        {
            DTVector3d direction;
            if (CalculateAverageCastedShadowDirection(position, direction) == 0)
            {
                continue;
            }
            if (stencil)
            {
                sStencilShadowEntry& e = maStencilEntries[muiStencilCount];
                ClipStencilShadowObjects(&e, r, &camera, 1, p.mfParam10, direction, position);
                e.muiMode = 1;
                e.mfLength = p.mfParam10;
                e.mPosition = position;
                direction.Normalize(&e.mDirection);
                ++muiStencilCount;
            }
            else
            {
                sShadowEntry* e = &maShadowEntries[muiShadowCount];
                PrepareCastedShadowWithAverageLight(direction, e, r, &p);
                // This preparation returns nothing. A refusal clears the entry's flags, so kInUse
                // tells whether the entry is taken; if not, the next shadow uses the same entry.
                muiShadowCount += (e->muiFlags & sShadowEntry::kInUse) != 0;
            }
            continue;
        }
        if ((o->muiCurrentClipFlags & 0x10) == 0 && (flags & (kDropDown | kDropDownSilhouette)) != 0)
        {
            const DTVector3d d(p.mfDirection[0], p.mfDirection[1], p.mfDirection[2]);
            // The comparison is written as not greater, so a NaN would fail it too, but an
            // infinite direction would pass; Finite stops that one.
            if (!Finite(d) || !(d * d > gfDTEpsilon))
            {
                ReportOnce(kReportDirection, "a drop-down shadow whose direction is zero or not a number casts nothing");
            }
            else if (stencil)
            {
                sStencilShadowEntry& e = maStencilEntries[muiStencilCount];
                ClipStencilShadowObjects(&e, r, &camera, 1, p.mfParam2, d, DTVector3d(0.0f, 0.0f, 0.0f));
                // The entry is taken only if a model survived the clipping. An untaken entry is
                // overwritten by the next stencil shadow.
                if (e.muiCount != 0)
                {
                    e.muiMode = 1;
                    e.mfLength = p.mfParam2;
                    e.mPosition = DTVector3d(0.0f, 0.0f, 0.0f);
                    d.Normalize(&e.mDirection);
                    ++muiStencilCount;
                }
            }
            else
            {
                sShadowEntry* e = &maShadowEntries[muiShadowCount];
                PrepareDropDownShadow(e, r, &p);
                // kInUse cannot be the test here, because a plain drop-down shadow succeeds with
                // its flags cleared. PrepareDropDownShadow instead leaves the projection's camera
                // null when it gives up.
                muiShadowCount += e->mpCamera != nullptr && e->mProjection.mpCamera == e->mpCamera;
            }
        }
        if ((o->muiCurrentClipFlags & 0x8) == 0 && (flags & kLightCast) != 0 && lights != nullptr)
        {
            lights->ForEachLight([&](LightInstance* light)
            {
                if (!Qualifies(light))
                {
                    return;
                }
                // Checked again for each light, since one caster can take several entries and the
                // test at the top of the walk runs once per record. The return leaves this light
                // only; the remaining lights are still visited.
                if (muiShadowCount >= kMaxShadows || muiStencilCount >= kMaxStencilShadows)
                {
                    dropped = true;
                    return;
                }
                if (stencil)
                {
                    // The preparations return 0 on success, so the comparison adds 1 for a filled
                    // entry and 0 for a refused one, which the next light then reuses.
                    muiStencilCount +=
                        PrepareCastedStencilShadow(light, &maStencilEntries[muiStencilCount], r, &p, &camera) == 0;
                }
                else
                {
                    muiShadowCount += PrepareCastedShadow(light, &maShadowEntries[muiShadowCount], r, &p) == 0;
                }
            });
        }
    }
    if (dropped)
    {
        const bool textures = muiShadowCount >= kMaxShadows;
        ReportOnce(textures ? kReportTextureLimit : kReportStencilLimit,
                   textures ? "a camera holds 8 texture shadows: the casters after the eighth get none"
                            : "a camera holds 64 stencil shadows: the casters after the 64th get none");
    }
}

// --- texture shadows ---

void EFShadowMgr::PrepareCamera(EFProjectorMgr::sEFProjection* projection, sShadowEntry* entry)
{
    // BeginTextureShadow has already put the slot's texture here, so null means that this entry
    // has not used this size before. The texture is made once and kept in the entry; 64 << slot
    // gives 64, 128 or 256 texels. Slot 3 stands for no size flag and makes nothing.
    if (projection->mpTexture == nullptr)
    {
        const uint32_t slot = (entry->muiFlags & 0x2) ? 0 : (entry->muiFlags & 0x4) ? 1 : (entry->muiFlags & 0x8) ? 2 : 3;
        if (slot < 3)
        {
            if (entry->mapTextures[slot] == nullptr)
            {
                static const char* const kNames[3] = {"HGShadow64", "HGShadow128", "HGShadow256"};
                const uint32_t texels = 64u << slot;
                HGTexture* t = new HGTexture(0);
                t->SetName(kNames[slot]);
                t->Create(texels, texels, 16, 0x104);
                entry->mapTextures[slot] = t;
            }
            projection->mpTexture = entry->mapTextures[slot];
        }
    }
    projection->mpCamera->SetRasters(projection->mpTexture, nullptr);
}

// The checks come before the entry is written. On success the entry holds the models, flags and a
// fresh projection, but the camera is not yet placed and the texture may still be null; the
// callers complete both.
bool EFShadowMgr::BeginTextureShadow(sShadowEntry* entry, sObjectEntry* caster, uint32_t size, float level, float reach)
{
    const uint32_t flag = SizeFlag(size);
    if (flag == 0)
    {
        ReportOnce(kReportTextureSize, "a shadow texture size other than 64, 128 or 256 texels casts nothing");
        return false;
    }
    // Written as not greater than zero so that a NaN reach is refused as well; an infinite one
    // needs the second test.
    if (!(reach > 0.0f) || !std::isfinite(reach) || !std::isfinite(level))
    {
        ReportOnce(kReportReach, "a shadow whose reach is not positive, or whose level is not a number, casts nothing");
        return false;
    }
    entry->muiCount = caster->muiCount;
    for (uint32_t i = 0; i < caster->muiCount; ++i)
    {
        // The models are copied because the textures are drawn later, from the entry and not from
        // the caster's record.
        entry->mapModels[i] = caster->mapObjects[i]->mpModel;
    }
    entry->muiFlags = sShadowEntry::kInUse | flag;
    EFProjectorMgr::sEFProjection& p = entry->mProjection;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.mpTexture = entry->mapTextures[flag == 0x2 ? 0 : flag == 0x4 ? 1 : 2];
    p.mafColor[0] = p.mafColor[1] = p.mafColor[2] = level;
    p.mafColor[3] = 1.0f;
    p.mfReach = reach;
    p.muiBlendingFunction = 1;
    p.muiCasterIndex = caster->muiIndex;
    p.mpCamera = entry->mpCamera;
    return true;
}

// The last step for shadows from lights. The camera must already be placed by
// PrepareParallelCamera or PreparePerspectiveCamera, because the view matrix is computed from its
// transform here; the projection is added once its texture and camera are complete.
void EFShadowMgr::FinishTextureShadow(sShadowEntry* entry, bool parallel)
{
    EFProjectorMgr::sEFProjection& p = entry->mProjection;
    PrepareCamera(&p, entry);
    p.mpCamera->SetCameraProjection(parallel ? EGPROJECTION_ORTHOGRAPHIC : EGPROJECTION_PERSPECTIVE);
    p.mpCamera->SetClearMode(EFCamera::kClearModeColor);
    p.mpCamera->GetHGCamera().UpdateViewMatrix(p.mpCamera->GetTransfo());
    goProjectorMgr.AddProjection(&p);
}

// Returns 0 whether or not a shadow was made; Update reads the outcome from the projection's
// camera. The silhouette form draws the caster into the entry's own texture, while the plain form
// projects the common texture set in mDropdownOptions.
int32_t EFShadowMgr::PrepareDropDownShadow(sShadowEntry* entry, sObjectEntry* caster, const ShadowParams_* params)
{
    if (mpDirectionTransfo == nullptr)
    {
        mpDirectionTransfo = new DTTransfo();
    }
    mpDirectionTransfo->GetLMatrix() = DTMatrix::Identity();
    mpDirectionTransfo->GetLMatrix().GetAt() =
        DTVector3d(params->mfDirection[0], params->mfDirection[1], params->mfDirection[2]);
    mpDirectionTransfo->SetDirty();
    const bool silhouette = (params->muiMode & kDropDownSilhouette) != 0;
    EFProjectorMgr::sEFProjection& p = entry->mProjection;
    // Cleared before anything can fail, because the entry may still hold the camera of an earlier
    // frame and would then count as a success. BeginTextureShadow puts the camera back.
    p.mpCamera = nullptr;
    // The plain form has no texture size of its own; 128 is simply a size that passes the check,
    // and the flags that come with it are cleared below.
    if (!BeginTextureShadow(entry, caster, silhouette ? params->muiParam4 : 128, params->mfParam1, params->mfParam2))
    {
        entry->muiFlags = 0;
        return 0;
    }
    if (silhouette)
    {
        PrepareParallelCamera(&p, mpDirectionTransfo->GetWMatrix().GetAt(), caster, entry, 1.0f);
        PrepareCamera(&p, entry);
        p.mpCamera->SetCameraProjection(EGPROJECTION_ORTHOGRAPHIC);
        p.mpCamera->SetClearMode(EFCamera::kClearModeColor);
    }
    else
    {
        if (mDropdownOptions.mpTexture == nullptr)
        {
            entry->muiFlags = 0;
            p.mpCamera = nullptr;
            return 0;  // no common texture set: nothing to project
        }
        entry->muiFlags = 0;  // no texture of the slot's own is drawn
        // With no raster to draw into, GenerateShadowTextures finds no colour target and does not
        // render the caster for this entry. The common texture also replaces the one
        // BeginTextureShadow chose.
        p.mpCamera->SetRasters(nullptr, nullptr);
        p.mpCamera->SetCameraProjection(EGPROJECTION_ORTHOGRAPHIC);
        p.mpTexture = mDropdownOptions.mpTexture;
        if (!(params->mfParam3 > 0.0f) || !std::isfinite(params->mfParam3))
        {
            ReportOnce(kReportReach, "a drop-down shadow whose size is not positive casts nothing");
            p.mpCamera = nullptr;
            return 0;
        }
        PrepareDropDownCamera(&p, mpDirectionTransfo, caster, entry, params->mfParam3);
    }
    p.mpCamera->GetHGCamera().UpdateViewMatrix(p.mpCamera->GetTransfo());
    goProjectorMgr.AddProjection(&p);
    return 0;
}

// The shadow starts at the object's own transform for kSelfAnchor, otherwise at the named joint.
// If that gives no transform, the model's position is used, and without a model the origin. The
// window is the size from the parameters, not the caster's sphere.
int32_t EFShadowMgr::PrepareDropDownCamera(EFProjectorMgr::sEFProjection* p, DTTransfo* direction,
                                           sObjectEntry* caster, sShadowEntry*, float size)
{
    GameObjectInstance* o = caster->mapObjects[0];
    const uint32_t joint = o->mShadowParams.muiJoint;
    const DTTransfo* anchor = joint == kSelfAnchor ? o->GetTransfo() : o->InternalGetObjectTransfo(joint);
    const DTVector3d q = anchor != nullptr          ? anchor->GetWMatrix().GetPos()
                         : o->mpModel != nullptr ? WorldOf(o->mpModel).GetPos()
                                                 : DTVector3d(0.0f, 0.0f, 0.0f);
    const DTVector3d d = direction->GetWMatrix().GetAt();
    const DTVector3d f = q + d * p->mfReach;
    DTTransfo* t = p->mpCamera->GetTransfo();
    p->mpCamera->SetClipPlanes(0.01f, 10000.0f);
    p->mpCamera->SetViewWindow(size, size);
    Orient(t, q, d);
    SetReach(p, t->GetLMatrix().GetAt(), q, f);
    return 0;
}

// The projection starts where the caster's sphere begins, not at its centre, so the reach includes
// the sphere itself. With the centre at y = 10, radius 2, direction (0, -1, 0) and reach 8, it
// runs from y = 12 to y = 4, which leaves 4 below the caster.
int32_t EFShadowMgr::PrepareParallelCamera(EFProjectorMgr::sEFProjection* p, const DTVector3d& direction,
                                           sObjectEntry* caster, sShadowEntry*, float scale)
{
    DTVector3d m;
    float r;
    CasterSphere(caster, m, r);
    const DTVector3d s = m - direction * r;
    const DTVector3d e = s + direction * p->mfReach;
    p->mpCamera->SetClipPlanes(0.01f, 10000.0f);
    // A sphere without a radius leaves the camera's window as it was, so a window of zero size is
    // not set.
    if (r > 0.0f)
    {
        p->mpCamera->SetViewWindow(r * scale, r * scale);
    }
    DTTransfo* t = p->mpCamera->GetTransfo();
    Orient(t, s, direction);
    SetReach(p, t->GetLMatrix().GetAt(), s, e);
    return 0;
}

// The camera stands at the light and looks at the sphere's centre, but the projection starts at
// the near side of the sphere and the reach counts from there. With the light 5 away from a sphere
// of radius 3, the projection starts 2 from the light.
int32_t EFShadowMgr::PreparePerspectiveCamera(EFProjectorMgr::sEFProjection* p, DTTransfo* lightTransform,
                                              sObjectEntry* caster, sShadowEntry*, LightInstance*)
{
    DTVector3d m;
    float r;
    CasterSphere(caster, m, r);
    const DTVector3d l = lightTransform->GetWMatrix().GetPos();
    const DTVector3d v = m - l;
    // The tangent of the cone that just touches the sphere: distance 5 and radius 3 give 3 / 4 =
    // 0.75. The light must be outside the sphere, or the root is zero or not a number;
    // PrepareCastedShadow refuses that case beforehand.
    const float half = r / std::sqrt(v * v - r * r);
    p->mpCamera->SetViewWindow(half, half);
    p->mpCamera->SetClipPlanes(0.01f, 10000.0f);
    DTTransfo* t = p->mpCamera->GetTransfo();
    Orient(t, l, v);
    const DTVector3d at = t->GetLMatrix().GetAt();
    const DTVector3d s = m - at * r;
    SetReach(p, at, s, s + at * p->mfReach);
    return 0;
}

// Fades the shadow out towards the edge of the light's radius. It stays full up to mfFadeRatio of
// the radius and then falls evenly to zero: with a ratio of 0.5 and a radius of 10, a distance of
// 7.5 gives t = 0.5 and halves the four colour values.
int32_t EFShadowMgr::AdjustShadowIntensity(EFProjectorMgr::sEFProjection* p, const ShadowParams_* params,
                                           const DTVector3d* light, float radius, const DTVector3d* object)
{
    const DTVector3d d = *light - *object;
    const float f = params->mfFadeRatio;
    float t = (std::sqrt(d * d) / radius - f) / (1.0f - f);
    t = !(t <= 1.0f) ? 1.0f : t < 0.0f ? 0.0f : t;  // 0/0 and above 1 give 1
    for (float& c : p->mafColor)
    {
        c *= 1.0f - t;
    }
    return 0;
}

// Returns 0 when the entry is filled and -1 when this light casts nothing, and the caller advances
// its count on 0 alone. Refusals by light type, distance or axis are silent, being ordinary cases.
int32_t EFShadowMgr::PrepareCastedShadow(LightInstance* light, sShadowEntry* entry, sObjectEntry* caster,
                                         const ShadowParams_* params)
{
    const int32_t type = light->GetType();
    const DTMatrix& w = WorldOf(light);
    const DTVector3d l = w.GetPos();
    const DTVector3d pos = WorldOf(caster->mapObjects[0]->mpModel).GetPos();
    bool parallel;
    if (IsPositional(type))
    {
        const DTVector3d d = l - pos;
        // The distance runs to the first object's position, not to its sphere's centre. Exactly at
        // the radius the light still casts, though AdjustShadowIntensity then brings the colour to
        // zero.
        if (d * d > light->GetRadius() * light->GetRadius())
        {
            return -1;
        }
        DTVector3d m;
        float r;
        CasterSphere(caster, m, r);
        // Keeps the root in PreparePerspectiveCamera positive. The sphere's centre is used here
        // because the cone is built around it.
        if ((m - l) * (m - l) <= r * r)
        {
            ReportOnce(kReportInsideCaster, "a light inside a caster's sphere casts no texture shadow from it");
            return -1;
        }
        parallel = false;
    }
    else if (type == kDirectionalLight)
    {
        // An axis of zero length could not be normalized when the camera is oriented.
        if (!(w.GetAt() * w.GetAt() > gfDTEpsilon))
        {
            return -1;
        }
        parallel = true;
    }
    else
    {
        return -1;
    }
    if (!BeginTextureShadow(entry, caster, params->muiParam11, params->mfParam9, params->mfParam10))
    {
        entry->muiFlags = 0;
        return -1;
    }
    EFProjectorMgr::sEFProjection& p = entry->mProjection;
    if (parallel)
    {
        PrepareParallelCamera(&p, w.GetAt(), caster, entry, 1.0f);
    }
    else
    {
        PreparePerspectiveCamera(&p, light->GetTransfo(), caster, entry, light);
        // The fade depends on the distance to the light, so parallel light does not get one.
        AdjustShadowIntensity(&p, params, &l, light->GetRadius(), &pos);
    }
    FinishTextureShadow(entry, parallel);
    return 0;
}

void EFShadowMgr::PrepareCastedShadowWithAverageLight(const DTVector3d& direction, sShadowEntry* entry,
                                                      sObjectEntry* caster, const ShadowParams_* params)
{
    if (!BeginTextureShadow(entry, caster, params->muiParam11, params->mfParam9, params->mfParam10))
    {
        entry->muiFlags = 0;
        return;
    }
    PrepareParallelCamera(&entry->mProjection, direction, caster, entry, 1.0f);
    FinishTextureShadow(entry, true);
}

// Averages the directions of the qualifying lights around the position, each weighted by its
// intensity and, for positional lights, by its distance. Returns 1 with the mean direction, which
// is generally shorter than unit length, or 0 when no light counts or the directions cancel.
uint32_t EFShadowMgr::CalculateAverageCastedShadowDirection(const DTVector3d& position, DTVector3d& direction) const
{
    direction = DTVector3d(0.0f, 0.0f, 0.0f);
    float total = 0.0f;
    if (mpLights != nullptr)
    {
        const float pi = 3.14159265358979323846f;
        mpLights->ForEachLight([&](const LightInstance* light)
        {
            const DTMatrix& w = WorldOf(light);
            const float r = light->GetRadius();
            const DTVector3d v = position - w.GetPos();
            const float d2 = v * v;
            // A radius of zero means no limit here, which lets directional lights without a radius
            // through; a positional light with no radius is dropped below. A directional light
            // that does have a radius is bound by it too.
            if (!(d2 < r * r || r == 0.0f) || !Qualifies(light))
            {
                return;
            }
            const int32_t type = light->GetType();
            float weight = 0.0f;
            if (IsPositional(type))
            {
                if (!(r > 0.0f) || !(d2 > 0.0f))
                {
                    return;  // no radius to fall off over, or the position is the light's own
                }
                const float x = std::fabs(pi * d2 / (r * r));
                // The factors of pi cancel out, so the index is 256 * d2 / (r * r): at half the
                // radius it comes to about 64, and the value read is element 128 of the row. It
                // stays within the row's 512 steps, as d2 is below r * r.
                const uint32_t index = (uint32_t)(x * 256.0f / pi) % 512u;
                const float c = DTTable::mTable[5][2 * index];
                // The weight runs from 7 times the intensity where c is 1 down to zero where c is
                // -1. Dividing by the distance in the next line makes v a unit vector, so the
                // weight alone sets the light's share.
                weight = 7.0f * light->GetIntensity() * (1.0f + c) / 2.0f;
                direction += v * (weight / std::sqrt(d2));
            }
            else if (type == kDirectionalLight)
            {
                weight = light->GetIntensity();
                direction += w.GetAt() * weight;
            }
            total += weight;
        });
    }
    // Guards the division: without a contributing light the total is zero. An example of the
    // cancelling below is two directional lights of equal intensity along (1, 0, 0) and (-1, 0,
    // 0).
    if (total >= DT_EPSILON_FLOAT && std::isfinite(total))
    {
        direction *= 1.0f / total;
        // Opposite lights that cancel leave no direction to cast along.
        return direction * direction > gfDTEpsilon ? 1 : 0;
    }
    return 0;
}

// Draws the silhouettes for the entries of the last Update. The textures stay locked after this,
// so that they can be used in the scene, until FlushShadowTextures unlocks those of the entries in
// use.
uint32_t EFShadowMgr::GenerateShadowTextures()
{
    for (uint32_t i = 0; i < muiShadowCount; ++i)
    {
        sShadowEntry& e = maShadowEntries[i];
        EFCamera* camera = e.mProjection.mpCamera;
        if (camera == nullptr)
        {
            continue;
        }
        if (camera->GetHGCamera().mpColorTarget != nullptr)
        {
            camera->GetHGCamera().mpColorTarget->Lock(true);
            camera->Begin();
            camera->Clear();
            // The models of a group go into one texture, after a single clear, and so share one
            // shadow.
            for (uint32_t m = 0; m < e.muiCount; ++m)
            {
                sHGRenderData rd = {};
                if (e.mapModels[m] != nullptr && Models() != nullptr)
                {
                    Models()->RenderShadow(*e.mapModels[m], rd, kSilhouette);
                }
            }
            camera->End();
        }
        else if (mDropdownOptions.mpTexture != nullptr)
        {
            mDropdownOptions.mpTexture->Lock(true);
        }
    }
    return 1;
}

uint32_t EFShadowMgr::FlushShadowTextures()
{
    // Goes through the whole array and relies on the flags, not on muiShadowCount. Plain drop-down
    // entries have no flags and are passed over. It has to run before InitFrame clears the flags,
    // or the textures would stay locked.
    for (sShadowEntry& e : maShadowEntries)
    {
        if ((e.muiFlags & sShadowEntry::kInUse) == 0)
        {
            continue;
        }
        const uint32_t slot = (e.muiFlags & 0x2) ? 0 : (e.muiFlags & 0x4) ? 1 : 2;
        if (e.mapTextures[slot] != nullptr)
        {
            e.mapTextures[slot]->Lock(false);
        }
    }
    return 1;
}

// --- stencil shadows ---

int32_t EFShadowMgr::PrepareCastedStencilShadow(LightInstance* light, sStencilShadowEntry* entry,
                                                sObjectEntry* caster, const ShadowParams_* params, EFCamera* camera)
{
    const DTMatrix& w = WorldOf(light);
    const DTVector3d l = w.GetPos();
    const DTVector3d a = w.GetAt();
    const int32_t type = light->GetType();
    uint32_t mode;
    // Mode 2 spreads the volume from the light's position; mode 1 pushes it along the light's
    // axis. ClipStencilShadowObjects and CastStencil both depend on this choice.
    if (IsPositional(type))
    {
        const DTVector3d d = l - WorldOf(caster->mapObjects[0]->mpModel).GetPos();
        if (d * d > light->GetRadius() * light->GetRadius())
        {
            return -1;
        }
        mode = 2;
    }
    else if (type == kDirectionalLight)
    {
        mode = 1;
    }
    else
    {
        return -1;
    }
    // The axis is required of positional lights as well, because it is normalized into the entry
    // below.
    if (!(params->mfParam10 > 0.0f) || !std::isfinite(params->mfParam10) || !(a * a > gfDTEpsilon))
    {
        ReportOnce(kReportReach, "a stencil shadow whose reach is not positive, or whose light has no direction, "
                                 "casts nothing");
        return -1;
    }
    ClipStencilShadowObjects(entry, caster, camera, mode, params->mfParam10, a, l);
    if (entry->muiCount == 0)
    {
        return -1;
    }
    entry->muiMode = mode;
    entry->mPosition = l;
    a.Normalize(&entry->mDirection);
    entry->mfLength = params->mfParam10;
    return 0;
}

// Bounds the shadow volume of each model with a sphere and keeps the models whose sphere may touch
// the camera's view. Testing the volume and not the model matters, since a caster out of view can
// throw its shadow into it. An empty result leaves muiCount at 0. Without a camera, models are not
// culled.
void EFShadowMgr::ClipStencilShadowObjects(sStencilShadowEntry* entry, sObjectEntry* caster, EFCamera* camera,
                                           uint32_t mode, float length, const DTVector3d& direction,
                                           const DTVector3d& position)
{
    entry->muiCount = 0;
    entry->muiClipWord = 0;
    if (camera != nullptr)
    {
        camera->UpdateFrustum();
    }
    for (uint32_t i = 0; i < caster->muiCount; ++i)
    {
        EF3dObj* model = caster->mapObjects[i]->mpModel;
        if (model == nullptr)
        {
            continue;
        }
        EGSphere sphere;
        SphereOf(model, sphere);
        DTVector3d c = sphere.mCenter;
        float r = sphere.mfRadius;
        bool everywhere = false;
        if (mode == 1)
        {
            // For parallel light the sphere moves half the length along the direction and grows by
            // as much. With a unit direction, radius 1 and length 10, it sits 5 along with radius
            // 6 and covers -1 to 11.
            c += direction * (length * 0.5f);
            r += length * 0.5f;
        }
        else
        {
            const DTVector3d v = c - position;
            const float d = std::sqrt(v * v);
            if (!(d > r))
            {
                everywhere = true;  // the light inside the sphere: the volume may reach anywhere
            }
            else
            {
                // For a point light the sphere is centred on the axis of the shadow cone, rho away
                // from the light. Its radius is the larger of the cone's radius at that point and
                // the distance back to the model's centre. With d = 5, r = 3 and length = 5, rho
                // is 8 * 10 / 5 = 16, a is 3 * 16 / 4 = 12 and b is 11, so the radius is 12.
                const DTVector3d q = position + v * ((d + r) * (d + length) / (d * d));
                const float rho = std::sqrt((q - position) * (q - position));
                const float a = r * rho / std::sqrt(d * d - r * r), b = rho - d;
                c = q;
                r = a > b ? a : b;
            }
        }
        uint32_t clip = 0;
        bool out = false;
        if (!everywhere && camera != nullptr)
        {
            const auto test = [&](const EGFrustum& f, uint32_t& crossed)
            {
                crossed = 0;
                for (uint32_t k = 0; k < 6; ++k)
                {
                    // The plane normals point outwards. With r = 2, s = 3 is wholly outside and
                    // ends the test, s = 1 crosses the plane and sets its bit, and s = -3 is
                    // wholly inside.
                    const float s = f.mPlanes[k].mNormal * c - f.mPlanes[k].mfDistance;
                    if (s > r)
                    {
                        return false;
                    }
                    if (!(s < -r))
                    {
                        crossed |= 1u << k;
                    }
                }
                return true;
            };
            uint32_t crossed;
            out = !test(camera->GetWorldFrustum(), crossed);
            // Only a sphere that crosses the view is tested against the guard band; one that stays
            // within the band needs no clipping and keeps the word 0. Crossing planes 0 and 2 of
            // the band gives 0x8000 | 0x5 << 8 = 0x8500.
            if (!out && crossed != 0)
            {
                uint32_t band;
                out = !test(camera->GetWorldGuardBand(), band);
                clip = band != 0 ? 0x8000u | band << 8 : 0;
            }
        }
        else if (everywhere)
        {
            // Where the volume cannot be bounded, the six planes are all marked as crossed, which
            // gives 0xBF00.
            clip = 0x8000u | 0x3Fu << 8;
        }
        if (!out)
        {
            entry->mapModels[entry->muiCount++] = model;
            entry->muiClipWord = clip;
        }
    }
}

void EFShadowMgr::CastStencil(sStencilShadowEntry* entry, EFCamera&)
{
    // For the two modes in use the kind equals the mode: mode 1 gives 2 - 1 = 1 and mode 2 gives 2
    // - 0 = 2.
    msShadowCastEffect.muiKind = 2 - (entry->muiMode & 1);
    msShadowCastEffect.mfLength = entry->mfLength;
    msShadowCastEffect.mPosition = entry->mPosition;
    msShadowCastEffect.mDirection = entry->mDirection;
    // The effect has to be in place before the models are drawn, since GetShadowCastEffect reads
    // it from the manager. It is cleared after the loop so that later drawing does not find it,
    // which is why a model that cannot cast is skipped with continue and not with a return.
    instance::EF3dObjEffectMgr::SetShadowCastEffect(&msShadowCastEffect);
    for (uint32_t i = 0; i < entry->muiCount; ++i)
    {
        EF3dObj* model = entry->mapModels[i];
        if (Models() == nullptr || Models()->GetLodCount(*model) == 0)
        {
            ReportOnce(kReportNoShadowLevel, "a model without levels of detail casts no stencil shadow");
            continue;
        }
        sHGRenderData rd = {(uint16_t)(entry->muiClipWord & 0xFFFF), 0, 0, 0};
        Models()->RenderShadow(*model, rd, kVolume);
    }
    instance::EF3dObjEffectMgr::SetShadowCastEffect(nullptr);
}

namespace
{
// Copies the options into the form of the graphics layer and lets only the two lowest flag bits
// through: 0x7 becomes 0x3.
HGStencilShadows_SP::sHGFXStencilShadowsOptions LayerOptions(const EFShadowMgr::sEFStencilShadowsOptions& o)
{
    HGStencilShadows_SP::sHGFXStencilShadowsOptions h;
    h.muiFlags = o.muiFlags & 0x3;
    h.mfStrength = o.mfStrength;
    h.mColor = o.mColor;
    return h;
}
}  // namespace

// One begin and end pair encloses the volumes of all the entries, and both get the same options.
// When no stencil shadow was chosen the layer is not called at all. The camera only has to exist:
// CastStencil does not use it, as the clipping was decided in Update.
uint32_t EFShadowMgr::GenerateStencilShadows(EFCamera* camera)
{
    if (muiStencilCount == 0 || camera == nullptr)
    {
        return 1;
    }
    const HGStencilShadows_SP::sHGFXStencilShadowsOptions options = LayerOptions(mStencilOptions);
    HGStencilShadows_SP::BeginStencilShadows(options);
    for (uint32_t i = 0; i < muiStencilCount; ++i)
    {
        CastStencil(&maStencilEntries[i], *camera);
    }
    HGStencilShadows_SP::EndStencilShadows(options);
    return 1;
}

// Runs only when the last Update chose a stencil shadow and bit 0x1 of the options asks for the
// blur. The three calls share one copy of the options and must keep their order.
void EFShadowMgr::RenderStencilShadowBlurEffect()
{
    if (muiStencilCount == 0 || (mStencilOptions.muiFlags & 0x1) == 0)
    {
        return;
    }
    const HGStencilShadows_SP::sHGFXStencilShadowsOptions options = LayerOptions(mStencilOptions);
    HGStencilShadows_SP::BeginStencilShadowBlur(options);
    HGStencilShadows_SP::RenderStencilShadowBlur(options);
    HGStencilShadows_SP::EndStencilShadowBlur(options);
}

// The entries are released before they are overwritten, because the assignments below would
// otherwise drop the only pointers to their cameras and textures. The list of casters is left
// alone, so objects added earlier still cast after a new start.
uint32_t EFShadowMgr::Initialize()
{
    ReleaseEntries();  // what a start that ended without Terminate left behind
    for (sShadowEntry& e : maShadowEntries)
    {
        e = sShadowEntry();
    }
    for (sStencilShadowEntry& e : maStencilEntries)
    {
        e = sStencilShadowEntry();
    }
    mpDirectionTransfo = nullptr;
    muiShadowCount = muiStencilCount = 0;
    muiReported = 0;  // each start of the graphics manager says its messages again
    return 0;
}

// Deletes what the entries own and sets each pointer to null, so that a second call, as when
// Initialize follows Terminate, finds nothing left to delete.
void EFShadowMgr::ReleaseEntries()
{
    for (sShadowEntry& e : maShadowEntries)
    {
        e.muiFlags = 0;
        for (HGTexture*& t : e.mapTextures)
        {
            delete t;
            t = nullptr;
        }
        delete e.mpCamera;
        e.mpCamera = nullptr;
        // The projection holds a second pointer to the camera just deleted, and
        // GenerateShadowTextures goes by this one, so it has to be cleared too.
        e.mProjection.mpCamera = nullptr;
        e.mProjection.mpTexture = nullptr;
    }
    // The common drop-down texture is not owned here: it is forgotten, not deleted, and has to be
    // set again before plain drop-down shadows appear.
    mDropdownOptions.mpTexture = nullptr;
    delete mpDirectionTransfo;
    mpDirectionTransfo = nullptr;
    muiShadowCount = muiStencilCount = 0;
}

// The caster records stay in the list; they go through RemoveCaster or the destructor.
uint32_t EFShadowMgr::Terminate()
{
    ReleaseEntries();
    HGStencilShadows_SP::Terminate();
    return 0;
}
