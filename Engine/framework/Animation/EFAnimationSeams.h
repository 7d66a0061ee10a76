// What the world and game objects ask of animation, answered by the animation manager. The engine
// controller installs both for the life of the engine, with the animation resource types.
#pragma once

#include "Engine/framework/Database/GameObjectAnimationServices.h"
#include "Engine/framework/World/AnimationSeam.h"

class EFAnimationWorldSeam final : public world::AnimationSeam
{
public:
    void Update(EFAnimationMgr& manager, float dt) const override;
    uint32_t GetStatus(const EFAnimationMgr& manager) const override;
    uint32_t GetClipWord(const EFAnimationMgr& manager) const override;
    bool FindModelRootNodeFlags(const EFAnimationMgr& manager, const EF3dObj& model, uint32_t* flags) const override;
    void UpdateGlobal(float dt, uint32_t pauseFlags) const override;

    static const EFAnimationWorldSeam& Get();
};

class EFAnimationGameObjectServices final : public database::GameObjectAnimationServices
{
public:
    // One leaf node per joint-animation slot of the definition (index = slot, id = index, owner = the
    // object), each initialised on the object's model instance; null for an object without a model or
    // without joint animations.
    EFAnimationMgr* CreateAnimationMgr(database::GameObjectInstance& owner) const override;
    void DestroyAnimationMgr(EFAnimationMgr* manager) const override;
    void StopAll(EFAnimationMgr& manager) const override;
    void SetPaused(EFAnimationMgr& manager, bool paused) const override;
    void SetClipFlags(EFAnimationMgr& manager, uint32_t clip) const override;

    static const EFAnimationGameObjectServices& Get();
};

// Installs (on) or removes both seams; on also registers the animation resource types.
void InstallAnimationSeams(bool on);
