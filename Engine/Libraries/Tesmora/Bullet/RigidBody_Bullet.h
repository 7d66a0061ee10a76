// The Bullet rigid body: one btRigidBody and the shape of its collision primitive, placed at actor
// transform x primitive offset (the offset applied first, in the joint's frame).
#pragma once

#include <boost/scoped_ptr.hpp>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Engine/Libraries/Tesmora/Bullet/Shape_Bullet.h"
#include "Engine/Libraries/Tesmora/RigidBody.h"

class btManifoldPoint;

namespace Tesmora
{

// The data of notification 55 (rigid-body contact), built on the stack for the duration of the call.
struct TesmoraRigidBodyContactInfo_
{
    Actor* mpActor0;    // actor of the pair's first Bullet object
    int32_t miUnused0;  // -1
    Actor* mpActor1;    // actor of the pair's second Bullet object
    int32_t miUnused1;  // -1
    Actor* mpActor0Again;
    const float* mpPosition;  // on the second object, world space
    float mfDistance;         // negative when penetrating
    const float* mpNormal;    // on the second object, world space
    float mfNormalSpeed;      // the normal . the first object's interpolation linear velocity
    uint32_t* mpRefusal;      // 0 on entry; a listener sets it non-zero to refuse the contact
};
static_assert(sizeof(TesmoraRigidBodyContactInfo_) == 40, "the contact record is ten words");
static_assert(offsetof(TesmoraRigidBodyContactInfo_, mpPosition) == 20, "position at word 5");
static_assert(offsetof(TesmoraRigidBodyContactInfo_, mpRefusal) == 36, "refusal at word 9");

constexpr uint32_t kTesmoraRigidBodyContact = 55;

class RigidBody_Bullet : public RigidBody
{
public:
    // The body on the primitive, or null with a message when the primitive has no joint or no shape can
    // be built for it.
    static RigidBody_Bullet* Create(boost::shared_ptr<CollisionPrimitive> primitive);
    // Leaves its world when it is still in one, then deletes the body and the shape.
    ~RigidBody_Bullet() override;

    void DoSetActive(bool active) override;
    bool DoIsActive() const override;
    void DoSetCollisionFilterInfo(unsigned long) override {}
    void GetTransform(DTMatrix& out) const override;
    void GetAABB(const DTMatrix& m, EGAABox& box, float margin) const override;
    void GetLinearVelocity(DTVector3d& out) const override;
    void GetAngularVelocity(DTVector3d& out) const override;
    void GetRotation(DTQuaternion& out) const override;
    void SetRotation(const DTQuaternion& q) override;
    void ApplyForce(float duration, const DTVector3d& force) override;
    void ApplyPointForce(float duration, const DTVector3d& force, const DTVector3d& point) override;
    void ApplyImpulse(const DTVector3d& impulse) override;
    void ApplyPointImpulse(const DTVector3d& impulse, const DTVector3d& point) override;
    void ApplyTorque(float duration, const DTVector3d& torque) override;
    float GetMass() const override { return mfMass; }
    void ChangeMass(float mass) override;
    TesmoraMotionType_e ChangeMotionType(TesmoraMotionType_e type) override;
    void SetLinearVelocity(const DTVector3d& v) override;
    void SetAngularVelocity(const DTVector3d& w) override;
    int UpdateSimulation(const DTMatrix& target, const StepInfo& step) override;

    virtual void BindToNativeType();
    // Local inertia x s, handed to Bullet; scalings compound.
    virtual void ScaleInertiaTensor(float s);
    // The shape's inertia for the stored mass, handed to Bullet.
    virtual void ResetInertiaTensor();
    virtual DTVector3d GetCenterOfMassInWorld() const;
    virtual DTVector3d GetCenterOfMassInLocal() const { return DTVector3d(0.0f, 0.0f, 0.0f); }

    btRigidBody* GetSpecificRigidBody() const { return mpBody.get(); }
    // Body world transform x inverse(primitive offset).
    void GetActorTransfo(btTransform& out) const;
    const btTransform& GetPrimitiveOffset() const { return moOffset; }
    const btVector3& GetLocalInertia() const { return moLocalInertia; }
    // Steers a simulated body so that it reaches p and q one step later (k: inverse time step), writing
    // only the velocities that changed; true when it moved or still moves.
    bool applyHardKeyFrameSafe(const DTVector3d& p, const DTQuaternion& q, float k);
    // Notification 55 to the listener, then the point's friction and restitution become the plain
    // products; false when the listener refused the contact. Without type 55 registered: true, nothing.
    bool RaiseContactAddedCallback(btManifoldPoint& point, const btCollisionObject* object0,
                                   const btCollisionObject* object1) const;

    // Whether a Bullet object's rigid body has type 55 registered, read from the object itself (the hook
    // asks for every new point, and most bodies have no listener).
    static bool HearsContacts(const btCollisionObject& object) { return object.getUserIndex() == 1; }

protected:
    void OnContactListenerChanged() override;
    void SpecificAddToWorld(World& world) override;
    void SpecificRemoveFromWorld(World& world) override;
    void DoSetTransform(const DTMatrix& m) override;

private:
    RigidBody_Bullet(boost::shared_ptr<CollisionPrimitive> primitive, IShape_Bullet* shape);
    // Bullet's mass and inertia for the motion type: key-framed and fixed bodies have none in Bullet,
    // whose solver would otherwise push them like any body of that mass.
    void HandMassToBullet(TesmoraMotionType_e type);

    btTransform moOffset;
    btTransform moInverseOffset;  // read back at every write-back: kept rather than recomputed
    btVector3 moLocalInertia;
    float mfMass;
    // What Bullet gets as inertia while the body is dynamic: zero until a mass or inertia change.
    btVector3 moDynamicInertia;
    boost::scoped_ptr<IShape_Bullet> mpShape;
    boost::scoped_ptr<btRigidBody> mpBody;
};

}  // namespace Tesmora
