// The actors built on a collision primitive (rigid bodies, phantoms, character proxies): they follow or
// drive the primitive's joint, write the simulated transform back into it, and own the listener of the
// physics notifications that logic registered for them.
#pragma once

#include <cstdint>

#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "Engine/Libraries/Tesmora/Actor.h"
#include "Engine/Libraries/Tesmora/CollisionPrimitive.h"
#include "Libraries/Base/Math/EGAABox.h"

namespace Tesmora
{

// The physics notification types (55 to 86) that logic registered on one actor, sent to its owner.
class ContactListener
{
public:
    explicit ContactListener(NotificationTarget& owner) : muiTypes(0), mpOwner(&owner) {}

    // Bit (type - 55) modulo 64; a type below 55, or one whose (type - 55) modulo 64 is 32 or more,
    // changes nothing.
    void RegisterType(uint32_t type);
    void UnregisterType(uint32_t type);
    bool IsRegistered(uint32_t type) const;
    bool IsEmpty() const { return muiTypes == 0; }
    // To the owner; data lives only during the call.
    void Notify(uint32_t type, void* data) { mpOwner->Notify(type, data); }

private:
    uint32_t muiTypes;
    NotificationTarget* mpOwner;
};

class CollisionPrimitiveActor : public Actor
{
public:
    // Destroys the listener, clears the volumes' links that still name this actor, releases the primitive.
    ~CollisionPrimitiveActor() override;

    boost::shared_ptr<CollisionPrimitive> GetCollisionPrimitive() const { return mpPrimitive; }
    const CollisionPrimitive& GetPrimitive() const { return *mpPrimitive; }

    // Creates the listener on first use when the primitive has an owner; nothing without either.
    void RegisterContactListenerType(uint32_t type);
    // The listener goes when its last type does.
    void UnregisterContactListenerType(uint32_t type);
    ContactListener* GetContactListener() const { return mpListener.get(); }

    // Write-back: the backend's transform into the joint's local matrix, then the joint flagged dirty.
    void DoUpdateData() const override;

    // The actor's transform (its joint's frame), read from and written to the backend.
    virtual void GetTransform(DTMatrix& out) const = 0;
    virtual void SetTransform(const DTMatrix& m) = 0;
    // The backend shape's box placed by m alone; the margin is not read by the Bullet backend.
    virtual void GetAABB(const DTMatrix& m, EGAABox& box, float margin) const = 0;

protected:
    // State 1; every volume of the primitive links to this actor.
    explicit CollisionPrimitiveActor(boost::shared_ptr<CollisionPrimitive> primitive);
    // After every change of the registered types (a backend may keep a note of them beside its object).
    virtual void OnContactListenerChanged() {}

private:
    boost::shared_ptr<CollisionPrimitive> mpPrimitive;
    boost::scoped_ptr<ContactListener> mpListener;
};

}  // namespace Tesmora
