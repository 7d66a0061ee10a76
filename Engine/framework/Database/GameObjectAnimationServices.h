// What a game object asks of animation for its animation manager (EFAnimationMgr): to make one when it
// binds its resources, to destroy it, and to pass on its pause flag and clip word. Animation installs the
// one implementation; without one a game object has no animation manager.
#pragma once

#include <cstdint>

class EFAnimationMgr;

namespace database
{
class GameObjectDefinition;
class GameObjectInstance;

class GameObjectAnimationServices
{
public:
    // The object's manager with its definition's animations bound to its model instance; null when the
    // object has nothing to animate.
    virtual EFAnimationMgr* CreateAnimationMgr(GameObjectInstance& owner) const = 0;
    virtual void DestroyAnimationMgr(EFAnimationMgr* manager) const = 0;
    // Stops everything the manager plays (the object is being released).
    virtual void StopAll(EFAnimationMgr& manager) const = 0;
    virtual void SetPaused(EFAnimationMgr& manager, bool paused) const = 0;
    // The object's current clip flags (the manager keeps & 0x3F000).
    virtual void SetClipFlags(EFAnimationMgr& manager, uint32_t clip) const = 0;

    // Animation extensions: the playable animation of a resource (null: none) at a place of the object's
    // animation table, playing looped when it auto-plays; the place's animation stopped and deleted.
    virtual void AddExtendedAnimations(GameObjectInstance& object, void* resource, unsigned long index) const
    {
        (void)object, (void)resource, (void)index;
    }
    virtual void RemoveExtendedAnimations(GameObjectInstance& object, unsigned long index) const
    {
        (void)object, (void)index;
    }
    // The streamer's calls for an animation extension item (load-unit item type 80) after its load unit is
    // built and while it is unloaded, and a newly built definition's call for the extensions already loaded.
    virtual void FinalConstructExtension(void* item) const { (void)item; }
    virtual void FinalReleaseExtension(void* item) const { (void)item; }
    virtual void AttachLoadedExtensions(GameObjectDefinition& definition) const { (void)definition; }

    static void Install(const GameObjectAnimationServices* services) { mspServices = services; }
    static const GameObjectAnimationServices* Get() { return mspServices; }

protected:
    ~GameObjectAnimationServices() = default;

private:
    static const GameObjectAnimationServices* mspServices;
};
}  // namespace database
