// The lights of the world, placed and made at run time, and the choice per camera of the lights that
// light the frame: up to 8 for the environment and up to 8 for models; then, for a bounding sphere, the
// bits of the chosen lights that reach it. Created by the world manager (gpoEFLightMgr). Main thread only;
// the choice works in fixed static arrays and never allocates.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/LightInstance.h"
#include "Libraries/Base/Collections/DTMap.h"
#include "Libraries/Base/Collections/Singleton.h"

struct EGSphere;
class HGLight;

namespace world
{
class CullingCamera;

class LightManager final : public database::LightRegistryInterface
{
public:
    typedef database::LightInstance::Link Link;
    static constexpr uint32_t kMaxChosen = 8;
    static constexpr uint32_t kWorkSize = 32;
    // LightFlags_e_ selectors.
    static constexpr uint16_t kSelectModels = database::LightInstance::kFlagModels;
    static constexpr uint16_t kSelectEnvironment = database::LightInstance::kFlagEnvironment;

    struct Contribution
    {
        database::LightInstance* mpLight;
        float mfValue;
    };

    // Empty; reads "UseLightClip" (default true); lights register with it from now on.
    LightManager();
    // Destroys the run-time lights, forgets the placed ones.
    ~LightManager();
    LightManager(const LightManager&) = delete;
    LightManager& operator=(const LightManager&) = delete;

    // database::LightRegistryInterface
    void AddLight(database::LightInstance* light) override;
    bool RemoveLight(unsigned long id) override;
    void RelinkLight(database::LightInstance* light) override;

    // A run-time light: its id; a placed light: its load unit's item; null for 0 or an unknown id.
    database::LightInstance* GetLight(unsigned long id) const;
    // A new run-time light from the light pool; null when the pool (16 lights) or the ids are used up.
    database::LightInstance* CreateInstance(database::GameObjectInstance* owner, database::LightType_e_ type,
                                            bool hud);

    void CompileEnvLights(const CullingCamera& camera);
    void CompileModelLights(const CullingCamera& camera);
    // The lights of the world list that the selector picks and the camera may see, at most 8, in the work
    // array (list order, or the light order when more than 8 were candidates); returns their count.
    uint32_t CompileLights(const CullingCamera& camera, uint16_t selector);
    int32_t GetLastEnvLightChangeTimestamp() const { return miEnvChangeStamp; }
    // The slot bits of the chosen lights (model set for selector 8, else environment set) that reach the
    // sphere; at most 2 lights of a type other than 2 (ambient) count, the nearest ones.
    uint32_t GetLightMask(const EGSphere& sphere, uint16_t selector, uint64_t groupMask, bool groupTest,
                          bool clipTest) const;
    // Hands the chosen hardware lights of the set to the graphics layer.
    void UpdateHGLights(uint16_t selector) const;
    // Destroys the run-time lights (back to their pool) and forgets every light; the chosen counts stay.
    void Terminate();

    uint32_t GetEnvLightCount() const { return muiEnvCount; }
    uint32_t GetModelLightCount() const { return muiModelCount; }
    database::LightInstance* GetEnvLight(uint32_t i) const
    {
        return i < kWorkSize ? mapEnvLights[i] : nullptr;
    }
    database::LightInstance* GetModelLight(uint32_t i) const
    {
        return i < kWorkSize ? mapModelLights[i] : nullptr;
    }
    const Contribution* GetWork() const { return smWorkActiveContrubution; }
    uint32_t GetLightCount() const { return moLights.GetCount(); }
    // Every registered light in the light map's order (buckets ascending, each chain from its head).
    template <class F>
    void ForEachLight(F f) const
    {
        for (const auto& node : moLights)
        {
            f(node.mValue);
        }
    }
    Link* GetWorldListHead() const { return mpWorldLights; }
    bool IsLightClipOn() const { return mbUseLightClip; }
    void SetLightClip(bool on) { mbUseLightClip = on; }

    // a before b: equal values by the larger id; -1 (everywhere, or the camera inside) first; else the
    // larger value first.
    static bool LightBefore(const Contribution& a, const Contribution& b);

private:
    void Unregister(database::LightInstance* light);
    // The choice of CompileLights into a set's arrays, each light given its slot bit; returns the count.
    uint32_t TakeChoice(const CullingCamera& camera, uint16_t selector, database::LightInstance** lights,
                        HGLight** hardware);

    DTMap<unsigned long, database::LightInstance*> moLights;
    Link* mpWorldLights;
    Link* mpHiddenLights;
    Link* mpHudLights;
    int32_t miEnvChangeStamp;
    uint32_t muiEnvCount;
    database::LightInstance* mapEnvLights[kWorkSize];
    HGLight* mapEnvHGLights[kWorkSize];
    uint32_t muiModelCount;
    database::LightInstance* mapModelLights[kWorkSize];
    HGLight* mapModelHGLights[kWorkSize];
    bool mbUseLightClip;

    static Contribution smWorkActiveContrubution[kWorkSize];
    static database::LightInstance* smpPreviousWorkLights[kWorkSize];
};
}  // namespace world

extern kyv::SingletonPtr<world::LightManager> gpoEFLightMgr;
