// The world of live game objects and its frame: update (ending at the kill point), culling per camera,
// and the frame's clean-up.
#pragma once

#include <cstdint>

#include "Engine/framework/World/GameObjectManager.h"
#include "Libraries/Base/Collections/Singleton.h"

struct EFDeltaTime;

namespace world
{
class WorldManager : public GameObjectManager
{
public:
    WorldManager();
    ~WorldManager() override;

    void Update(const EFDeltaTime& times);
    void PreRender(const EFDeltaTime& times);
    void PostRender();
    void Terminate();

    uint32_t GetUpdateCount() const { return muiUpdates; }

    // Global pause bits; 0x4 holds the physics step (and its notification 47).
    static constexpr uint32_t kPausePhysics = 0x4;
    void SetGlobalPauseFlag(unsigned long bits) { muiGlobalPauseFlags |= static_cast<uint32_t>(bits); }
    void ResetGlobalPauseFlag(unsigned long bits) { muiGlobalPauseFlags &= ~static_cast<uint32_t>(bits); }
    uint32_t GetGlobalPauseFlag() const { return muiGlobalPauseFlags; }
    // The physics step runs on the frame's scaled time times this factor (1.0 at construction).
    void SetPhysicSpeedFactor(float factor) { mfPhysicSpeedFactor = factor; }
    float GetPhysicSpeedFactor() const { return mfPhysicSpeedFactor; }

private:
    // Steps the default physics system, then notification 47 to all; neither while physics is paused.
    void StepPhysics(const EFDeltaTime& times);

    uint32_t muiUpdates;
    uint32_t muiGlobalPauseFlags;
    float mfPhysicSpeedFactor;
};

// The lights of the world; created by the world manager.
class LightManager
{
public:
    void Terminate() {}
};
}  // namespace world

// Created (back-allocated) and destroyed by the engine controller.
extern kyv::SingletonPtr<world::WorldManager> gpoWorldMgr;
// Created by the world manager.
extern kyv::SingletonPtr<world::LightManager> gpoEFLightMgr;
