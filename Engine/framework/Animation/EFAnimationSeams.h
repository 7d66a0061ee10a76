// What the world and game objects ask of animation, answered by the animation manager. The engine
// controller installs both for the life of the engine, with the animation resource types.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/GameObjectAnimationServices.h"
#include "Engine/framework/World/AnimationSeam.h"

class EFAnim;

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
    // One playable animation per animation slot of the definition (joint slots, then UV-matrix slots, then
    // texture slots; index = table place, id = index, owner = the object), each initialised on the object's
    // model instance (camera animations on none); the auto-playing ones play looping. Null for an object
    // without animation slots, or without a model unless it has a camera animation.
    EFAnimationMgr* CreateAnimationMgr(database::GameObjectInstance& owner) const override;
    // The playable animation of a resource's kind (joint leaf, camera, UV-matrix or texture-swap
    // animation) for the table place `index`, initialised; null for a null resource, another kind, or a
    // model animation of an object without a model.
    static EFAnim* MakeLocalAnimation(database::GameObjectInstance& owner, void* resource, uint32_t index);
    void DestroyAnimationMgr(EFAnimationMgr* manager) const override;
    void StopAll(EFAnimationMgr& manager) const override;
    void SetPaused(EFAnimationMgr& manager, bool paused) const override;
    void SetClipFlags(EFAnimationMgr& manager, uint32_t clip) const override;
    // An animation at a place of the table the definition sized replaces the one there; a place past the
    // table, or an object without an animation manager, is left alone.
    void AddExtendedAnimations(database::GameObjectInstance& object, void* resource, unsigned long index) const override;
    void RemoveExtendedAnimations(database::GameObjectInstance& object, unsigned long index) const override;
    void FinalConstructExtension(void* item) const override;
    void FinalReleaseExtension(void* item) const override;
    // The extensions of the other loaded load units (those of the definition's own unit attach once it is
    // built, from their FinalConstruct).
    void AttachLoadedExtensions(database::GameObjectDefinition& definition) const override;

    static const EFAnimationGameObjectServices& Get();
};

// Installs (on) or removes both seams; on also registers the animation resource types.
void InstallAnimationSeams(bool on);
