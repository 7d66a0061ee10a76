// What a game object asks of scene rendering for its model instance (EF3dObj): to make one from a model
// resource, to destroy it, its flag word, lighting, joints, and shadow casting. Scene rendering installs
// the one implementation; without one a game object has no model instance and answers as the rules for
// an object without one say.
#pragma once

#include <cstdint>

class DTTransfo;
class EF3dObj;
class EFPhysic;

namespace database
{
class GameObjectInstance;
class ModelResource;

class GameObjectModelServices
{
public:
    // Model-instance flag bits a game object sets.
    static constexpr uint32_t kFlagVisible = 0x2;
    static constexpr uint32_t kFlagCastsShadows = 0x8;
    static constexpr uint32_t kFlagReceivesShadows = 0x400;

    // A model instance of the resource, owned by the object, bound and initialised under its transform.
    virtual EF3dObj* CreateModel(GameObjectInstance& owner, const ModelResource& model) const = 0;
    virtual void DestroyModel(EF3dObj* model) const = 0;
    virtual uint32_t GetFlags(const EF3dObj& model) const = 0;
    virtual void SetFlags(EF3dObj& model, uint32_t flags) const = 0;
    // Non-zero: lit.
    virtual void LightObject(EF3dObj& model, uint32_t lit) const = 0;
    // False when the joint is unknown or has no parent joint.
    virtual bool GetParentJointIndex(const EF3dObj& model, uint32_t joint, uint32_t* parent) const = 0;
    // Null when the joint is unknown.
    virtual DTTransfo* GetJointTransfo(const EF3dObj& model, uint32_t joint) const = 0;
    // The object's run-time primitives from the model's primitive table.
    virtual void CreatePrimitives(EF3dObj& model, GameObjectInstance& object) const = 0;
    // For a physics object made for the object: its object-collision primitives join its collision model.
    virtual void SetCollisionPrimitives(EF3dObj& model, EFPhysic& physic, GameObjectInstance& object) const = 0;
    virtual void AddShadowCaster(GameObjectInstance& object) const = 0;
    virtual void RemoveShadowCaster(GameObjectInstance& object) const = 0;

    // The installed implementation (null: none); the installer keeps it alive while installed.
    static void Install(const GameObjectModelServices* services) { mspServices = services; }
    static const GameObjectModelServices* Get() { return mspServices; }

protected:
    ~GameObjectModelServices() = default;

private:
    static const GameObjectModelServices* mspServices;
};
}  // namespace database
