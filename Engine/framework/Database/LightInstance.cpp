/*
 * Builds placed lights over their load-unit image and run-time lights in pool elements, and keeps
 * both known to the registry, when one is set, from construction to destruction. Changes of
 * radius, cone angle or flags are written first and then passed to the registry for relinking. The
 * bounding sphere is not computed there but marked stale, and GetLightBSphere rebuilds it when
 * asked. Changes that touch the environment's lighting also stamp a shared frame number.
 * HasFreeRuntimeId must be asked before a run-time light is constructed, and Destroy hands back
 * both its id and its element.
 */
#include "Engine/framework/Database/LightInstance.h"

#include <cstring>
#include <new>

#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EngineControllerInterface.h"
#include "Engine/framework/Database/LogicTypes.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidAllocContext.h"
#include "Libraries/Base/Math/DTColor.h"
#include "Libraries/Base/Math/DTLimits.h"

namespace
{
memory::ObjectPool<database::LightInstance> sLightPool(16, 0.0f);
}
kyv::SingletonPtr<memory::ObjectPoolGeneric> gpLightInstancePool;
// Initialisers in one source file run from top to bottom, so the pool and the pointer above are
// constructed before this one links them.
static const bool sLightPoolSet = (gpLightInstancePool.Set(&sLightPool), true);

namespace database
{
int32_t LightInstance::msiLastEnvLightChangeTimestamp = 0;
LightRegistryInterface* LightInstance::mspRegistry = nullptr;

namespace
{
const float kPi = 3.14159265358979f;
// Flags 0x2, 0x4, 0x8 and 0x10 but not the HUD flag 0x1, so a change of 0x1 alone leaves the
// environment stamp as it is.
const uint16_t kSelectionBits = 0x1E;
const uint32_t kLightOffsetAt = 140;  // the light record's offset word (pinned in the header)
const uint32_t kTransfoAt = 64;       // the spatial part's transform and tree links

lip::UidAllocContext& RuntimeIds()
{
    static lip::UidAllocContext sIds("dynamic light instances", LightInstance::kRuntimeIdCount);
    return sIds;
}
// Counted beside the id table so that HasFreeRuntimeId can answer without reserving an id.
unsigned sRuntimeIdsHeld = 0;

unsigned long ReserveRuntimeId()
{
    const unsigned short index = RuntimeIds().Reserve();
    if (index == lip::UidAllocContext::kNoIndex)
    {
        DTFATAL("LightInstance: no run-time id is free (the caller checks HasFreeRuntimeId)");
    }
    ++sRuntimeIdsHeld;
    // The index fills the low 12 bits: index 5 gives id 0x12FFF005, and Destroy masks with 0xFFF
    // to get 5 back.
    return LightInstance::kRuntimeIdBase | (index & 0xFFFu);
}
}  // namespace

void LightInstance::StampEnvironment()
{
    const EngineControllerInterface* controller = DatabaseManager::GetEngineController();
    msiLastEnvLightChangeTimestamp = controller != nullptr ? int32_t(controller->GetFrameCounter()) : 0;
}

LightInstance::LightInstance(const lip::RelocationContext& ctx) : SpatialInstance(ctx)
{
    // The field holds a stored offset until this call makes it an address, so it has to come
    // before the light is constructed there.
    ctx.RelocateField(mpLight);
    new (mpLight) HGLight(ctx);
    muiLightFlags |= kFlagSphereStale;  // the sphere follows the light's placement at its first use
    StampEnvironment();
    // Reset before AddLight, which may put the light in a list at once.
    mListLink = {nullptr, nullptr, this};
    if (mspRegistry != nullptr)
    {
        mspRegistry->AddLight(this);
    }
}

LightInstance::LightInstance(unsigned long uid, GameObjectInstance* owner, LightType_e_ type, bool hud)
    : SpatialInstance(uid, owner),
      muiLightFlags(uint16_t((hud ? kFlagHud : 0) | kFlagSphereStale)),
      muiSlotBit(0),
      muiGroupMask(0),
      muiSpare108(0),
      mBSphere{{0, 0, 0}, 0},
      mListLink{nullptr, nullptr, this},
      mpLight(new HGLight(type))
{
    DTTransfo* transfo = CreateTransfo(nullptr);
    // The light points at the transform's own matrix, not at a copy, so the transform has to live
    // as long as the light reads it.
    mpLight->mpMatrix = &transfo->GetWMatrix();
    StampEnvironment();
    if (mspRegistry != nullptr)
    {
        mspRegistry->AddLight(this);
    }
}

LightInstance::~LightInstance()
{
    if (mspRegistry != nullptr)
    {
        // The registry is left first, while the light's record is still whole; Unlink then runs
        // even when no registry is set.
        mspRegistry->RemoveLight(GetUid());
    }
    mListLink.Unlink();
    // A placed light's record lies in its load unit: it is destroyed in place, not freed.
    if ((GetUid() & kHandleRuntimeFlag) != 0)
    {
        delete mpLight;
    }
    else
    {
        mpLight->~HGLight();
    }
    mpLight = nullptr;
}

const char* LightInstance::CheckLipItem(const uint8_t* item, unsigned long available)
{
    // Only null tree links are read; a transform and the light record lie inside the image.
    if (const char* why = CheckStoredPlacement(item, available))
    {
        return why;
    }
    const uint32_t light = lip::StoredWordAt(item, kLightOffsetAt);
    // The record has to start behind the instance: an offset below 144, 0 included, would lay it
    // over the light's own fields.
    if (light < sizeof(LightInstance) || !lip::IsStoredSpanInside(light, sizeof(HGLight), available, 4))
    {
        return "a placed light whose light record is missing or lies outside its image";
    }
    // The record's first word is the offset of its matrix, counted from the item's start like the
    // others. It is read only now that the record is known to lie inside the image, and it may be
    // null.
    const uint32_t matrix = lip::StoredWordAt(item, light);
    if (!lip::IsNullOffset(matrix) && !lip::IsStoredSpanInside(matrix, sizeof(DTMatrix), available, 4))
    {
        return "a placed light whose light matrix lies outside its image";
    }
    if (!lip::IsNullOffset(matrix) && !lip::AreStoredFloatsFinite(item, matrix, 16))
    {
        return "a placed light's light matrix holds a number that is not finite";
    }
    return nullptr;
}

// Returns how many ranges exist, even beyond room: with both parts present and room 1, one range
// is written and 2 is returned. Each range runs from its start offset up to, but not including,
// its end.
uint32_t LightInstance::LipItemOwnedRanges(const uint8_t* item, unsigned long, uint32_t (*ranges)[2],
                                           uint32_t room)
{
    uint32_t n = 0;
    const uint32_t transfo = lip::StoredWordAt(item, kTransfoAt);
    const uint32_t light = lip::StoredWordAt(item, kLightOffsetAt);
    const uint32_t parts[2][2] = {{transfo, uint32_t(transfo + sizeof(DTTransfo))},
                                  {light, uint32_t(light + sizeof(HGLight))}};
    for (const auto& part : parts)
    {
        if (lip::IsNullOffset(part[0]))
        {
            continue;
        }
        if (n < room)
        {
            ranges[n][0] = part[0];
            ranges[n][1] = part[1];
        }
        ++n;
    }
    return n;
}

void LightInstance::SetColor(const DTColor& color)
{
    mpLight->moColor = color;
}

void LightInstance::SetLightFlags(unsigned short flags)
{
    const uint16_t old = muiLightFlags;
    // Both values are tested, so a light leaving the environment stamps as well as one joining it.
    // From 0x10 to 0x18 the difference is 0x8 and stamps; from 0x10 to 0x11 it is 0x1 and does
    // not.
    if (((old ^ flags) & kSelectionBits) != 0 && ((old | flags) & kFlagEnvironment) != 0)
    {
        StampEnvironment();
    }
    // A recomputation of the sphere still due stays due: new flags without 0x4 would leave a stale sphere.
    muiLightFlags = uint16_t(flags | (old & kFlagSphereStale));
    if (mspRegistry != nullptr)
    {
        mspRegistry->RelinkLight(this);
    }
}

void LightInstance::SphereChanged()
{
    // A light fresh from its constructor is already stale and was stamped there, so setting its
    // radius before the sphere is first read adds no stamp.
    if ((muiLightFlags & kFlagEnvironment) != 0 && (muiLightFlags & kFlagSphereStale) == 0)
    {
        StampEnvironment();
    }
    muiLightFlags |= kFlagSphereStale;
    if (mspRegistry != nullptr)
    {
        mspRegistry->RelinkLight(this);
    }
}

void LightInstance::SetRadius(float radius)
{
    // Written before SphereChanged, so that a registry reading the sphere while it relinks gets
    // the new radius.
    mpLight->SetRadius(radius);
    SphereChanged();
}

void LightInstance::SetConeAngle(float angle)
{
    mpLight->SetConeAngle(angle);
    SphereChanged();
}

// Const for callers, yet it fills a cache: mBSphere is mutable and the stale flag is cleared
// through a cast. The pointer returned refers to that member, so a later recomputation changes
// what it shows.
const EGSphere* LightInstance::GetLightBSphere() const
{
    if ((muiLightFlags & kFlagSphereStale) == 0)
    {
        return &mBSphere;
    }
    // The light's own transform comes first, then the matrix its record points to; with neither,
    // the identity matrix places it.
    const DTMatrix& w = mpTransfo != nullptr           ? mpTransfo->GetWMatrix()
                        : mpLight->mpMatrix != nullptr ? *mpLight->mpMatrix
                                                       : DTMatrix::Identity();
    const DTVector3d& p = w.GetPos();
    const DTVector3d& z = w.GetAt();
    const float r = mpLight->mfRadius;
    switch (mpLight->meType)
    {
        case HGLight_BC::kDirectional:
        case HGLight_BC::kAmbient:
            mBSphere = {{0, 0, 0}, DT_MAX_FLOAT};
            break;
        case HGLight_BC::kPoint:
            mBSphere = {p, r};
            break;
        case HGLight_BC::kSpot:
            // A cone narrower than pi stays in the forward half of its ball, so the sphere is
            // centred halfway along the axis. For radius 10 the centre lies 5 ahead and the sphere
            // measures 11.18, the distance from there to a point 10 to the side of the apex (the
            // root of 25 + 100).
            if (mpLight->mfConeAngle < kPi)
            {
                mBSphere = {{p.x + z.x * (0.5f * r), p.y + z.y * (0.5f * r), p.z + z.z * (0.5f * r)},
                            1.118f * r};
            }
            else
            {
                mBSphere = {p, r};
            }
            break;
        default:
            break;
    }
    const_cast<LightInstance*>(this)->muiLightFlags &= uint16_t(~kFlagSphereStale);
    return &mBSphere;
}

DynLightInstance::DynLightInstance(GameObjectInstance* owner, LightType_e_ type, bool hud)
    : LightInstance(ReserveRuntimeId(), owner, type, hud)
{
}

bool DynLightInstance::HasFreeRuntimeId()
{
    return sRuntimeIdsHeld < kRuntimeIdCount;
}

void DynLightInstance::Destroy()
{
    // The id is read before the destructor ends the object and the element is freed last, so
    // nothing may use the light after this call.
    RuntimeIds().Release(static_cast<unsigned short>(GetUid() & 0xFFFu));
    --sRuntimeIdsHeld;
    this->~DynLightInstance();
    gpLightInstancePool->Free(this);
}
}  // namespace database
