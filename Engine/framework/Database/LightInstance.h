// A placed light: a spatial instance that carries a graphics light and sits in one list of the light
// manager, which chooses the lights of each camera. Placed lights (load-unit item type 18) are built in
// place with their load unit; run-time lights (DynLightInstance) in an element of the light pool.
// Main thread only.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGLight.h"
#include "Engine/framework/Database/SpatialInstance.h"
#include "Libraries/Base/Collections/DTIntrusiveLink.h"
#include "Libraries/Base/Collections/Singleton.h"
#include "Libraries/Base/Math/EGSphere.h"
#include "Libraries/Base/Memory/ObjectPool.h"

class DTColor;

namespace database
{
class LightInstance;

typedef HGLight_BC::eHGLightType LightType_e_;

// What a light asks of the light manager: its entry when it is built, its leave when it goes, and its
// move to the front of the list its flags choose. The world's light manager implements it and hands itself
// over while it exists (LightInstance::SetRegistry).
class LightRegistryInterface
{
public:
    virtual void AddLight(LightInstance* light) = 0;
    // False when the id is not registered.
    virtual bool RemoveLight(unsigned long id) = 0;
    // To the front of the hidden list (flag 0x2), else of the world list.
    virtual void RelinkLight(LightInstance* light) = 0;

protected:
    ~LightRegistryInterface() = default;
};

class LightInstance : public SpatialInstance
{
public:
    typedef DTIntrusiveLink<LightInstance> Link;

    // LightFlags_e_.
    static constexpr uint16_t kFlagHud = 0x1;
    static constexpr uint16_t kFlagHidden = 0x2;  // the manager's second list
    static constexpr uint16_t kFlagSphereStale = 0x4;
    static constexpr uint16_t kFlagModels = 0x8;
    static constexpr uint16_t kFlagEnvironment = 0x10;
    // Run-time ids: 0x12FFF000 | an index of 4096.
    static constexpr uint32_t kRuntimeIdBase = 0x12FFF000u;
    static constexpr unsigned kRuntimeIdCount = 4096;

    // In place: the light record constructed where its offset points, then registered.
    explicit LightInstance(const lip::RelocationContext& ctx);
    // Leaves the light manager and deletes (or, placed, destroys in place) its light.
    ~LightInstance() override;

    // Refuses an item whose light record is absent, or whose transform, light record or light matrix lies
    // outside the image, or that stores tree links.
    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    // Its transform and light record, which no other item or table may overlap.
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    int32_t GetType() const { return int32_t(mpLight->meType); }
    const DTColor* GetColor() const { return &mpLight->moColor; }
    void SetColor(const DTColor& color);
    float GetIntensity() const { return mpLight->mfIntensity; }
    void SetIntensity(float intensity) { mpLight->mfIntensity = intensity; }
    float GetRadius() const { return mpLight->mfRadius; }
    void SetRadius(float radius);
    float GetConeAngle() const { return mpLight->mfConeAngle; }
    void SetConeAngle(float angle);
    uint16_t GetLightFlags() const { return muiLightFlags; }
    void SetLightFlags(unsigned short flags);
    // The bounding sphere, recomputed first when flag 0x4 is set (types 1 and 2 reach everywhere).
    const EGSphere* GetLightBSphere() const;
    HGLight* GetHGLight() const { return mpLight; }

    // The registry lights enter (null: none).
    static void SetRegistry(LightRegistryInterface* registry) { mspRegistry = registry; }
    static LightRegistryInterface* GetRegistry() { return mspRegistry; }
    // The frame of the last change that can alter the environment's lighting.
    static int32_t msiLastEnvLightChangeTimestamp;

    // Stored fields (public so the layout can be pinned below).
    uint16_t muiLightFlags;
    uint16_t muiSlotBit;    // the light manager's bit of this light in its chosen set
    uint64_t muiGroupMask;  // render groups this light affects
    uint32_t muiSpare108;
    mutable EGSphere mBSphere;
    Link mListLink;  // its owner field is the light itself
    HGLight* mpLight;

protected:
    // Run-time form: the id, a new light of the type, a transform of its own; registered.
    LightInstance(unsigned long uid, GameObjectInstance* owner, LightType_e_ type, bool hud);
    // Stamps the environment change time with the frame counter.
    static void StampEnvironment();
    // After a change of radius or cone angle: stamped once per pending sphere, the sphere stale, the light
    // at the front of its list.
    void SphereChanged();

private:
    static LightRegistryInterface* mspRegistry;
};
static_assert(sizeof(LightInstance) == 144, "a light instance is 144 bytes (the pool's element)");
LIP_STATIC_ASSERT_OFFSET(LightInstance, muiLightFlags, 96)
LIP_STATIC_ASSERT_OFFSET(LightInstance, muiSlotBit, 98)
LIP_STATIC_ASSERT_OFFSET(LightInstance, muiGroupMask, 100)
LIP_STATIC_ASSERT_OFFSET(LightInstance, mBSphere, 112)
LIP_STATIC_ASSERT_OFFSET(LightInstance, mListLink, 128)
LIP_STATIC_ASSERT_OFFSET(LightInstance, mpLight, 140)

// A light made at run time in an element of gpLightInstancePool; its Destroy gives the element back.
class DynLightInstance final : public LightInstance
{
public:
    // A new id (none free: the caller checks HasFreeRuntimeId), the type, the HUD choice.
    DynLightInstance(GameObjectInstance* owner, LightType_e_ type, bool hud);
    void Destroy() override;

    static bool HasFreeRuntimeId();
};
static_assert(sizeof(DynLightInstance) == 144, "the run-time twin adds no field");
}  // namespace database

// Elements of run-time lights: 16 per chunk, never growing.
extern kyv::SingletonPtr<memory::ObjectPoolGeneric> gpLightInstancePool;
