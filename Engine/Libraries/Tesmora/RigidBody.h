// A solid body: simulated (dynamic), driven by its joint (key-framed) or fixed. The world drives key-framed
// bodies before its simulation step and writes dynamic ones back after it; the backend does the rest.
#pragma once

#include "Engine/Libraries/Tesmora/CollisionPrimitiveActor.h"
#include "Libraries/Base/Math/DTQuaternion.h"

namespace Tesmora
{

class RigidBody : public CollisionPrimitiveActor
{
public:
    ActorType DoGetType() const override { return ACTORTYPE_RIGID_BODY; }
    // Key-framed bodies: placed at the joint's world matrix directly when |dt| <= gfDTEpsilon, otherwise
    // given the motion that brings them there within the step (UpdateSimulation).
    int DoUpdateSimulation(const StepInfo& step) override;
    // The world's bookkeeping first, then the backend world.
    void DoAddToWorld(World& world) override;
    void DoRemoveFromWorld(World& world) override;
    // DoSetTransform, then the write-back.
    void SetTransform(const DTMatrix& m) override;

    virtual void GetLinearVelocity(DTVector3d& out) const = 0;
    virtual void GetAngularVelocity(DTVector3d& out) const = 0;
    virtual void GetRotation(DTQuaternion& out) const = 0;
    virtual void SetRotation(const DTQuaternion& q) = 0;
    // duration: seconds the force acts (logic passes the world's last delta time).
    virtual void ApplyForce(float duration, const DTVector3d& force) = 0;
    virtual void ApplyPointForce(float duration, const DTVector3d& force, const DTVector3d& point) = 0;
    virtual void ApplyImpulse(const DTVector3d& impulse) = 0;
    virtual void ApplyPointImpulse(const DTVector3d& impulse, const DTVector3d& point) = 0;
    virtual void ApplyTorque(float duration, const DTVector3d& torque) = 0;
    virtual float GetMass() const = 0;
    virtual void ChangeMass(float mass) = 0;
    // Returns the motion type now in force.
    virtual TesmoraMotionType_e ChangeMotionType(TesmoraMotionType_e type) = 0;
    virtual void SetLinearVelocity(const DTVector3d& v) = 0;
    virtual void SetAngularVelocity(const DTVector3d& w) = 0;
    // Moves a key-framed body to the target actor transform over the step; true when it moves.
    virtual int UpdateSimulation(const DTMatrix& target, const StepInfo& step) = 0;

    // Remember the vector, then set the velocity.
    void SetBaseLinearVelocity(const DTVector3d& v);
    void SetBaseAngularVelocity(const DTVector3d& w);
    const DTVector3d& GetBaseLinearVelocity() const { return mBaseLinearVelocity; }
    const DTVector3d& GetBaseAngularVelocity() const { return mBaseAngularVelocity; }

    // Mass, motion type and the fixed values logic reads.
    void GetProperties(TesmoraRigidBodyCinfo_& out);
    // The mass; then, when the motion type differs, the backend's change and the world's arrays.
    void SetProperties(const TesmoraRigidBodyCinfo_& in);

    TesmoraMotionType_e GetMotionType() const { return meMotionType; }

protected:
    // The motion type is what the primitive's first volume asks for.
    explicit RigidBody(boost::shared_ptr<CollisionPrimitive> primitive);

    virtual void SpecificAddToWorld(World& world) = 0;
    virtual void SpecificRemoveFromWorld(World& world) = 0;
    virtual void DoSetTransform(const DTMatrix& m) = 0;

private:
    DTVector3d mBaseLinearVelocity;
    DTVector3d mBaseAngularVelocity;
    TesmoraMotionType_e meMotionType;
};

}  // namespace Tesmora
