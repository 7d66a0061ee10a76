// gApiLight: lights made by logic and placed in load units, found through the world's light manager.
// Every entry but the first looks its light up first; a handle that names no light leaves everything as
// it was.
#include <cstring>

#include "Engine/framework/Database/LightInstance.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/LogicStack/EFLogicStack.h"
#include "Engine/framework/World/LightManager.h"
#include "Libraries/Base/Math/DTColor.h"

namespace
{
using database::LightInstance;

// Lets logic make, read, change and destroy lights by number. LightCreateLight returns the new
// light's uid as its handle, and each later call passes that handle to Light, which asks the
// world's light manager again, so no light pointer is kept between calls. Handle 0, a missing
// manager and an unknown handle all come out as null: setters then do nothing and getters return
// zero or leave the caller's record alone. InitLightEntries puts the functions into the table and
// must run before logic uses it.
LightInstance* Light(unsigned long handle)
{
    world::LightManager* lights = gpoEFLightMgr.Get();
    return lights != nullptr && handle != 0 ? lights->GetLight(handle) : nullptr;
}

// The light's owner is the game object whose logic is running, or null when there is no logic
// stack. Returns 0 if there is no manager or no light could be made; Light treats 0 as no light,
// so a failed handle can be passed on to the other entries without effect.
unsigned long LightCreateLight(unsigned long type, unsigned long hud)
{
    world::LightManager* lights = gpoEFLightMgr.Get();
    if (lights == nullptr)
        return 0;
    const EFLogicStack* stack = gpoLogicStack;
    database::GameObjectInstance* owner = stack != nullptr ? stack->GetCurrentGameObject() : nullptr;
    LightInstance* light = lights->CreateInstance(owner, static_cast<database::LightType_e_>(type), hud != 0);
    return light != nullptr ? light->GetUid() : 0;
}
// Only the low 16 bits are kept, so 0x10008 sets 0x8. The flags are replaced as a whole, including
// the hidden bit that LightSetVisible changes.
void LightSetFlags(unsigned long handle, unsigned long flags)
{
    if (LightInstance* light = Light(handle))
        light->SetLightFlags(static_cast<unsigned short>(flags & 0xFFFFu));
}
unsigned long LightGetFlags(unsigned long handle)
{
    const LightInstance* light = Light(handle);
    return light != nullptr ? light->GetLightFlags() : 0;
}
void LightSetAffectedGroupMask(unsigned long handle, unsigned long long mask)
{
    if (LightInstance* light = Light(handle))
        light->muiGroupMask = mask;
}
// 0 can mean an empty mask or no light; the result does not tell them apart.
unsigned long long LightGetAffectedGroupMask(unsigned long handle)
{
    const LightInstance* light = Light(handle);
    return light != nullptr ? light->muiGroupMask : 0;
}
void LightSetColor(unsigned long handle, CColor_* colour)
{
    LightInstance* light = Light(handle);
    if (light == nullptr || colour == nullptr)
        return;
    // Clamping happens before the light sees the colour, and the clamped values also go back into
    // the caller's record: 1.5, -0.2, 0.5, 2.0 becomes 1, 0, 0.5, 1 in both places.
    DTColor c;
    c.SetRGBA(colour->mfRed, colour->mfGreen, colour->mfBlue, colour->mfAlpha);
    c.Clamp();
    colour->mfRed = c.r, colour->mfGreen = c.g, colour->mfBlue = c.b, colour->mfAlpha = c.a;
    light->SetColor(c);
}
// Without a light the record keeps its old contents, so a caller should fill it first if it has to
// tell the two cases apart.
void LightGetColor(unsigned long handle, CColor_* colour)
{
    const LightInstance* light = Light(handle);
    if (light == nullptr || colour == nullptr)
        return;
    const DTColor* c = light->GetColor();
    colour->mfRed = c->r, colour->mfGreen = c->g, colour->mfBlue = c->b, colour->mfAlpha = c->a;
}
void LightSetIntensity(unsigned long handle, float intensity)
{
    if (LightInstance* light = Light(handle))
        light->SetIntensity(intensity);
}
float LightGetIntensity(unsigned long handle)
{
    const LightInstance* light = Light(handle);
    return light != nullptr ? light->GetIntensity() : 0.0f;
}
// Goes through the light's setter, as the intensity and cone angle do, because a setter may do
// more than store: after a radius change, flags of 0x8 read back as 0xC.
void LightSetRadius(unsigned long handle, float radius)
{
    if (LightInstance* light = Light(handle))
        light->SetRadius(radius);
}
float LightGetRadius(unsigned long handle)
{
    const LightInstance* light = Light(handle);
    return light != nullptr ? light->GetRadius() : 0.0f;
}
void LightSetConeAngle(unsigned long handle, float angle)
{
    if (LightInstance* light = Light(handle))
        light->SetConeAngle(angle);
}
float LightGetConeAngle(unsigned long handle)
{
    const LightInstance* light = Light(handle);
    return light != nullptr ? light->GetConeAngle() : 0.0f;
}
void LightSetVisible(unsigned long handle, long visible)
{
    if (LightInstance* light = Light(handle))
    {
        // The stored bit means hidden, so showing clears it and hiding sets it. The other flags
        // are read first and kept; flags of 0xC become 0xE when hidden, with the hidden bit at
        // 0x2.
        const uint16_t flags = light->GetLightFlags();
        light->SetLightFlags(visible != 0 ? uint16_t(flags & ~LightInstance::kFlagHidden)
                                          : uint16_t(flags | LightInstance::kFlagHidden));
    }
}
// A handle that names no light counts as not visible.
long LightIsVisible(unsigned long handle)
{
    const LightInstance* light = Light(handle);
    return light != nullptr && (light->GetLightFlags() & LightInstance::kFlagHidden) == 0 ? 1 : 0;
}
void LightDestroyLight(unsigned long handle)
{
    LightInstance* light = Light(handle);
    if (light == nullptr)
        return;
    // A placed light is its load unit's: destroyed here, its unload would destroy it a second time.
    if ((handle & ~0xFFFul) != LightInstance::kRuntimeIdBase)
    {
        ApiReportOnce("LightDestroyLight", "a light placed in a load unit stays until its load unit goes");
        return;
    }
    light->Destroy();
}
}  // namespace

// Writes only the fields named here; any further slots of the table keep what they held before.
void InitLightEntries()
{
    ApiLight_& t = *reinterpret_cast<ApiLight_*>(gApiLight);
    t.LightCreateLight = LightCreateLight;
    t.LightSetFlags = LightSetFlags;
    t.LightGetFlags = LightGetFlags;
    t.LightSetAffectedGroupMask = LightSetAffectedGroupMask;
    t.LightGetAffectedGroupMask = LightGetAffectedGroupMask;
    t.LightSetColor = LightSetColor;
    t.LightGetColor = LightGetColor;
    t.LightSetIntensity = LightSetIntensity;
    t.LightGetIntensity = LightGetIntensity;
    t.LightSetRadius = LightSetRadius;
    t.LightGetRadius = LightGetRadius;
    t.LightSetConeAngle = LightSetConeAngle;
    t.LightGetConeAngle = LightGetConeAngle;
    t.LightSetVisible = LightSetVisible;
    t.LightIsVisible = LightIsVisible;
    t.LightDestroyLight = LightDestroyLight;
}
