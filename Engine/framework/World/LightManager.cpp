/*
 * Keeps the registered lights in an id map plus separate lists, and turns the world list into
 * small per-camera choices. For each camera, CompileLights filters and ranks candidates in a
 * shared static work array, and TakeChoice copies the winners into the environment or model arrays
 * and gives each its slot bit. GetLightMask then tests a sphere against a compiled set, and
 * UpdateHGLights hands over that set's hardware lights, so both depend on an earlier compile of
 * the same set. Removing a light also empties its places in the chosen arrays, so no dangling
 * pointer stays there between compiles.
 */
#include "Engine/framework/World/LightManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EngineControllerInterface.h"
#include "Engine/framework/Database/LogicTypes.h"
#include "Engine/framework/World/WorldCamera.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/EGSphere.h"
#include "Libraries/Base/Stream/DTIniFile.h"

namespace world
{
using database::LightInstance;

// Scratch space shared by every manager: CompileLights and GetLightMask both overwrite it from the
// start, so its contents hold only until the next call of either.
LightManager::Contribution LightManager::smWorkActiveContrubution[kWorkSize];
LightInstance* LightManager::smpPreviousWorkLights[kWorkSize];

namespace
{
// Lights of these two types skip the frustum test and get the value -1, which the sort orders
// treat as first.
bool ReachesEverywhere(const LightInstance& light)
{
    const uint32_t type = light.GetHGLight()->meType;
    return type == HGLight_BC::kDirectional || type == HGLight_BC::kAmbient;
}

// Yields 0 while no engine controller is set, so change stamps taken then are 0 too.
uint32_t FrameCounter()
{
    const database::EngineControllerInterface* controller = database::DatabaseManager::GetEngineController();
    return controller != nullptr ? controller->GetFrameCounter() : 0;
}
}  // namespace

LightManager::LightManager()
    : moLights(37),
      mpWorldLights(nullptr),
      mpHiddenLights(nullptr),
      mpHudLights(nullptr),
      miEnvChangeStamp(0),
      muiEnvCount(0),
      mapEnvLights{},
      mapEnvHGLights{},
      muiModelCount(0),
      mapModelLights{},
      mapModelHGLights{},
      mbUseLightClip(true)
{
    // Without the entry in the ini file, the clip switch keeps its initial true.
    if (const IniListNode* node = DTIniFile::GetInstance().FindEntry("UseLightClip"))
    {
        mbUseLightClip = node->GetBoolValue() != 0;
    }
    LightInstance::SetRegistry(this);
}

LightManager::~LightManager()
{
    // The lights go first, while this manager can still be the registry; only then is the registry
    // released.
    Terminate();
    // Another manager may have registered itself since, and its registration must survive this
    // destructor.
    if (LightInstance::GetRegistry() == this)
    {
        LightInstance::SetRegistry(nullptr);
    }
}

void LightManager::AddLight(LightInstance* light)
{
    moLights.Set(light->GetUid(), light);
    // Unlinking first keeps a light out of two lists at once; in the choice below, the HUD flag
    // wins over the hidden one.
    light->mListLink.Unlink();
    const uint16_t flags = light->GetLightFlags();
    // HUD lights belong to the HUD manager, which is told of them when it exists.
    light->mListLink.PushFront((flags & LightInstance::kFlagHud) != 0      ? mpHudLights
                               : (flags & LightInstance::kFlagHidden) != 0 ? mpHiddenLights
                                                                           : mpWorldLights);
}

// Moves the light to the front of the list its hidden flag now calls for, leaving the id map
// alone. CompileLights walks only the world list, so a light hidden here drops out at the next
// compile, not from the current choice.
void LightManager::RelinkLight(LightInstance* light)
{
    light->mListLink.Unlink();
    light->mListLink.PushFront((light->GetLightFlags() & LightInstance::kFlagHidden) != 0 ? mpHiddenLights
                                                                                          : mpWorldLights);
}

// Chosen entries are set to null rather than closed up, and the counts stay, so the remaining
// lights keep the positions their slot bits stand for. GetLightMask skips such holes, and the next
// CompileEnvLights sees a hole as a changed choice.
void LightManager::Unregister(LightInstance* light)
{
    light->mListLink.Unlink();
    // A light that leaves is no longer a chosen one either.
    for (uint32_t i = 0; i < kWorkSize; ++i)
    {
        if (mapEnvLights[i] == light)
        {
            mapEnvLights[i] = nullptr;
            mapEnvHGLights[i] = nullptr;
        }
        if (mapModelLights[i] == light)
        {
            mapModelLights[i] = nullptr;
            mapModelHGLights[i] = nullptr;
        }
    }
}

bool LightManager::RemoveLight(unsigned long id)
{
    LightInstance** slot = moLights.Find(id);
    if (slot == nullptr)
    {
        return false;
    }
    // The light is unlinked before its map entry goes, because slot points into the map.
    Unregister(*slot);
    moLights.Remove(id);
    return true;
}

LightInstance* LightManager::GetLight(unsigned long id) const
{
    if (id == 0)
    {
        return nullptr;
    }
    if ((id & kHandleRuntimeFlag) != 0)
    {
        LightInstance* const* slot = moLights.Find(id);
        return slot != nullptr ? *slot : nullptr;
    }
    // The type is checked before the lookup because the result is cast to a light without a
    // further test.
    if (lip::UidType(id) != UIDTYPE_LIGHT_INSTANCE)
    {
        return nullptr;
    }
    database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance();
    return db != nullptr && db->GetLoadUnit(id) != nullptr
               ? static_cast<LightInstance*>(db->QueryItemByUid(id))
               : nullptr;
}

LightInstance* LightManager::CreateInstance(database::GameObjectInstance* owner, database::LightType_e_ type,
                                            bool hud)
{
    memory::ObjectPoolGeneric* pool = gpLightInstancePool.Get();
    // Pool and ids are both checked before allocating, so a failure takes nothing from the pool.
    if (pool == nullptr || pool->IsDepleted() || !database::DynLightInstance::HasFreeRuntimeId())
    {
        return nullptr;
    }
    return new (pool->Allocate(sizeof(database::DynLightInstance)))
        database::DynLightInstance(owner, type, hud);
}

bool LightManager::LightBefore(const Contribution& a, const Contribution& b)
{
    // Equality comes first so that two lights at -1 are ordered by id instead of each claiming to
    // precede the other, which std::sort does not allow. The id also makes the order repeatable
    // for equal values.
    if (a.mfValue == b.mfValue)
    {
        return a.mpLight->GetUid() > b.mpLight->GetUid();
    }
    if (a.mfValue == -1.0f)
    {
        return true;
    }
    if (b.mfValue == -1.0f)
    {
        return false;
    }
    return a.mfValue > b.mfValue;
}

uint32_t LightManager::CompileLights(const CullingCamera& camera, uint16_t selector)
{
    const EGFrustum& frustum = camera.GetWorldFrustum();
    const DTVector3d& eye = camera.GetWorldMatrix().GetPos();
    uint32_t n = 0;
    // The walk ends once 32 candidates are found; lights further down the list are then not
    // considered, however near they are. New and relinked lights sit at the front.
    for (Link* link = mpWorldLights; link != nullptr && n < kWorkSize; link = link->mpNext)
    {
        LightInstance& light = *link->mpOwner;
        // The negated comparison also rejects an intensity that is not a number.
        if ((light.GetLightFlags() & selector) == 0 || !(light.GetIntensity() > 0.0f))
        {
            continue;
        }
        float value = -1.0f;
        if (!ReachesEverywhere(light))
        {
            const EGSphere& s = *light.GetLightBSphere();
            bool outside = false;
            for (const EGPlane& p : frustum.mPlanes)
            {
                // A sphere is outside once its centre lies more than its radius beyond any one
                // plane; one that just touches a plane is kept.
                outside = outside || p.mNormal.DotProduct(s.mCenter) - p.mfDistance > s.mfRadius;
            }
            if (outside)
            {
                continue;
            }
            const DTVector3d v(s.mCenter.x - eye.x, s.mCenter.y - eye.y, s.mCenter.z - eye.z);
            // Distance from the eye to the sphere's surface, clamped to 0 inside it. With the
            // centre 10 away and a radius of 6, d is 4 and the value 0.25; with a radius of 12, d
            // is 0 and the value -1, which ranks first.
            const float d = std::max(0.0f, std::sqrt(v.SquaredLength()) - s.mfRadius);
            value = d > 0.0f ? 1.0f / d : -1.0f;
        }
        smWorkActiveContrubution[n++] = {&light, value};
    }
    // Up to 8 candidates stay in list order, since none has to be dropped; sorting only decides
    // who is cut.
    if (n > kMaxChosen)
    {
        std::sort(smWorkActiveContrubution, smWorkActiveContrubution + n, LightBefore);
        n = kMaxChosen;
    }
    return n;
}

uint32_t LightManager::TakeChoice(const CullingCamera& camera, uint16_t selector, LightInstance** lights,
                                  HGLight** hardware)
{
    const uint32_t n = CompileLights(camera, selector);
    for (uint32_t i = 0; i < n; ++i)
    {
        LightInstance* light = smWorkActiveContrubution[i].mpLight;
        // Position i becomes bit i, so the third light gets 4. The bit is stored in the light
        // itself, so for a light in both sets the latest compile decides it.
        light->muiSlotBit = uint16_t(1u << i);
        lights[i] = light;
        hardware[i] = light->GetHGLight();
    }
    // Nothing of an earlier, larger choice stays behind the new one.
    std::fill(lights + n, lights + kWorkSize, nullptr);
    std::fill(hardware + n, hardware + kWorkSize, nullptr);
    return n;
}

void LightManager::CompileEnvLights(const CullingCamera& camera)
{
    const uint32_t previousCount = muiEnvCount;
    // The old choice is saved before TakeChoice overwrites it, as the comparison below needs both.
    std::memcpy(smpPreviousWorkLights, mapEnvLights, sizeof(mapEnvLights));
    muiEnvCount = TakeChoice(camera, kSelectEnvironment, mapEnvLights, mapEnvHGLights);
    // The stamp moves when a light changed after it, when the count differs, or when any position
    // holds another light. The same lights in a new order therefore count as a change, as their
    // slot bits have moved.
    if (miEnvChangeStamp < LightInstance::msiLastEnvLightChangeTimestamp || muiEnvCount != previousCount ||
        std::memcmp(smpPreviousWorkLights, mapEnvLights, muiEnvCount * sizeof(mapEnvLights[0])) != 0)
    {
        miEnvChangeStamp = int32_t(FrameCounter());
    }
}

void LightManager::CompileModelLights(const CullingCamera& camera)
{
    muiModelCount = TakeChoice(camera, kSelectModels, mapModelLights, mapModelHGLights);
}

uint32_t LightManager::GetLightMask(const EGSphere& sphere, uint16_t selector, uint64_t groupMask,
                                    bool groupTest, bool clipTest) const
{
    const bool models = selector == kSelectModels;
    LightInstance* const* chosen = models ? mapModelLights : mapEnvLights;
    const uint32_t count = models ? muiModelCount : muiEnvCount;
    // With the clip switch off, a caller asking for the clip test gets an empty mask without any
    // light being tested.
    if (clipTest && !mbUseLightClip)
    {
        return 0;
    }
    uint32_t mask = 0;
    uint32_t n = 0;
    uint32_t directional = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        LightInstance* light = chosen[i];
        if (light == nullptr || (groupTest && (light->muiGroupMask & groupMask) == 0))
        {
            continue;
        }
        const EGSphere& s = *light->GetLightBSphere();
        const float dx = s.mCenter.x - sphere.mCenter.x;
        const float dy = s.mCenter.y - sphere.mCenter.y;
        const float dz = s.mCenter.z - sphere.mCenter.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        const float reach = s.mfRadius + sphere.mfRadius;
        // Squared distances avoid a root; spheres that just touch count as reached, and a distance
        // that is not a number does not.
        if (!(d2 <= reach * reach))
        {
            continue;
        }
        mask |= light->muiSlotBit;
        smWorkActiveContrubution[n++] = {light, ReachesEverywhere(*light) ? -1.0f : d2};
        // Despite its name, this counts every light that is not ambient, point-like ones included.
        directional += light->GetHGLight()->meType != HGLight_BC::kAmbient ? 1 : 0;
    }
    // With two or fewer such lights, the mask gathered above is already final.
    if (directional > 2)
    {
        // Ambient lights all count; of the others, directional ones first, then the nearest.
        std::sort(smWorkActiveContrubution, smWorkActiveContrubution + n,
                  [](const Contribution& a, const Contribution& b)
                  {
                      if (a.mfValue == b.mfValue)
                          return a.mpLight->GetUid() > b.mpLight->GetUid();
                      if ((a.mfValue == -1.0f) != (b.mfValue == -1.0f))
                          return a.mfValue == -1.0f;
                      // Here the value is a squared distance, so smaller goes first, the reverse
                      // of LightBefore. Given a directional light at -1 and others at 4 and 9, the
                      // directional one and the one at 4 are kept and the one at 9 is dropped.
                      return a.mfValue < b.mfValue;
                  });
        mask = 0;
        uint32_t others = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            const LightInstance& light = *smWorkActiveContrubution[i].mpLight;
            if (light.GetHGLight()->meType == HGLight_BC::kAmbient)
            {
                mask |= light.muiSlotBit;
            }
            else if (others < 2)
            {
                mask |= light.muiSlotBit;
                ++others;
            }
        }
    }
    return mask;
}

void LightManager::UpdateHGLights(uint16_t selector) const
{
    const bool models = selector == kSelectModels;
    // Array and count come from the same compile, so positions here match the bits in that set's
    // masks; a light removed since then leaves a null entry.
    HGGraphicsMgr::GetInstance()->SetActiveLights(
        const_cast<HGLight**>(models ? mapModelHGLights : mapEnvHGLights),
        models ? muiModelCount : muiEnvCount);
}

void LightManager::Terminate()
{
    // Placed lights go with their load unit (destroying one here would destroy it twice); run-time lights
    // go back to their pool.
    std::vector<LightInstance*> lights;
    // The lights are copied out first because RemoveLight erases from the map, which must not
    // happen while it is being walked.
    for (auto& node : moLights)
    {
        lights.push_back(node.mValue);
    }
    for (LightInstance* light : lights)
    {
        if ((light->GetUid() & kHandleRuntimeFlag) != 0)
        {
            light->Destroy();
        }
        else
        {
            RemoveLight(light->GetUid());
        }
    }
    moLights.Clear();
    mpWorldLights = mpHiddenLights = mpHudLights = nullptr;
}
}  // namespace world
