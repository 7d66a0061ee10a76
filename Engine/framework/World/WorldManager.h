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

private:
    uint32_t muiUpdates;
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
