/*
 * Presents one Bullet rigid body as an engine actor. The joint's pose and the body's pose differ
 * by the primitive's offset: poses coming in get moOffset applied, and GetActorTransfo takes it
 * off again on the way out. Mass and inertia are kept here and handed to Bullet by
 * HandMassToBullet according to the motion type. UpdateSimulation leads the body to a target, by
 * transform if it is kinematic and by velocity otherwise, and RaiseContactAddedCallback passes new
 * contact points to the listener.
 */
#include "Engine/Libraries/Tesmora/Bullet/RigidBody_Bullet.h"

#include <cmath>

#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/NarrowPhaseCollision/btManifoldPoint.h>

#include "Engine/Libraries/Tesmora/Bullet/BulletConversions.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/World_Bullet.h"
#include "Engine/Libraries/Tesmora/MotionTypeUtils.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace Tesmora
{

namespace
{
// Velocity differences below these are not written: every write wakes the body.
constexpr float rigidBodyLinearVelocityNeedUpdate = 0.001f;
// In radians per second, compared component by component.
constexpr float rigidBodyAngularVelocityNeedUpdate = 0.0005f;

// True if at least one component exceeds the limit in size; a component exactly at the limit does
// not count.
bool AnyAbove(const DTVector3d& v, float limit)
{
    return std::fabs(v.x) > limit || std::fabs(v.y) > limit || std::fabs(v.z) > limit;
}
}  // namespace

// Returns null, with a message, if the primitive has no joint or yields no shape, so callers must
// check. The constructor relies on both being present and takes ownership of the shape. The
// primitive itself must not be null.
RigidBody_Bullet* RigidBody_Bullet::Create(boost::shared_ptr<CollisionPrimitive> primitive)
{
    if (primitive->GetJoint() == nullptr)
    {
        DTPrintf("rigid body: its collision primitive has no transform: not built\n");
        return nullptr;
    }
    IShape_Bullet* shape = CreateShape(*primitive, 0.0f);
    if (shape == nullptr)
    {
        DTPrintf("rigid body: no shape could be built for its collision primitive: not built\n");
        return nullptr;
    }
    return new RigidBody_Bullet(primitive, shape);
}

RigidBody_Bullet::RigidBody_Bullet(boost::shared_ptr<CollisionPrimitive> primitive, IShape_Bullet* shape)
    : RigidBody(primitive),
      moLocalInertia(0.0f, 0.0f, 0.0f),
      mfMass(1.0f),
      moDynamicInertia(0.0f, 0.0f, 0.0f),
      mpShape(shape)
{
    // No motion state is given, so Bullet takes the start pose from the info and the engine reads
    // poses straight from the body.
    btRigidBody::btRigidBodyConstructionInfo info(mfMass, nullptr, mpShape->GetSpecificShape(),
                                                  btVector3(0.0f, 0.0f, 0.0f));
    Tesmora::GetPrimitiveOffset(*primitive, moOffset);
    // Kept so that GetActorTransfo need not invert the offset at each call.
    moInverseOffset = InverseOffset(moOffset);
    Convert(primitive->GetJoint()->GetWorldMatrix(), info.m_startWorldTransform);
    AddShapeTransform(info.m_startWorldTransform, info.m_startWorldTransform, moOffset);
    mpBody.reset(new btRigidBody(info));
    const TesmoraMotionType_e type = GetMotionType();
    // Bullet calls its contact-added callback only for pairs in which an object carries the custom
    // material flag, so without it no contact would reach the listener.
    mpBody->setCollisionFlags(Convert(type) | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    if (type != TESMORA_MOTION_FIXED)
        mpShape->GetSpecificShape()->calculateLocalInertia(mfMass, moLocalInertia);
    // A key-framed body is moved from outside, so Bullet must not put it to sleep for seeming to
    // be at rest.
    if (type == TESMORA_MOTION_KEYFRAMED)
        mpBody->setActivationState(DISABLE_DEACTIVATION);
    HandMassToBullet(type);
    BindToNativeType();
}

RigidBody_Bullet::~RigidBody_Bullet()
{
    // A body still in its world would leave the Bullet world holding a deleted object.
    if (GetState() == StateTracker::STATE_IN_WORLD)
        RemoveFromWorld();
    // The Bullet body holds a raw pointer to the shape, so it is destroyed first.
    mpBody.reset();
    mpShape.reset();
}

// Links the Bullet body back to this actor, so that code given only a collision object can find
// it, then brings the contact mark up to date. The body must already exist.
void RigidBody_Bullet::BindToNativeType()
{
    BindEngineObject(*mpBody, this);
    OnContactListenerChanged();
}

void RigidBody_Bullet::OnContactListenerChanged()
{
    const ContactListener* listener = GetContactListener();
    // The user index is 1 while the listener wants contacts and 0 otherwise. It is a copy of the
    // registration, so it has to be refreshed whenever that changes.
    mpBody->setUserIndex(listener != nullptr && listener->IsRegistered(kTesmoraRigidBodyContact) ? 1 : 0);
}

void RigidBody_Bullet::HandMassToBullet(TesmoraMotionType_e type)
{
    // Fixed and key-framed bodies keep their own mass (1.0 unless logic sets one) for logic to read, but
    // Bullet gets mass 0: it takes a body of mass 0 as immovable and moves only bodies of non-zero mass.
    // Bullet's mass change also changes the static flag; the flags stay what the motion type makes them.
    const int flags = mpBody->getCollisionFlags();
    if (IsDynamic(type))
        mpBody->setMassProps(mfMass, moDynamicInertia);
    else
        mpBody->setMassProps(0.0f, btVector3(0.0f, 0.0f, 0.0f));
    mpBody->setCollisionFlags(flags);
}

void RigidBody_Bullet::SpecificAddToWorld(World& world)
{
    static_cast<World_Bullet&>(world).AddRigidBody(mpBody.get());
}

void RigidBody_Bullet::SpecificRemoveFromWorld(World& world)
{
    static_cast<World_Bullet&>(world).RemoveRigidBody(mpBody.get());
}

// Bullet limits both directions: activate() does nothing for static and kinematic bodies, and a
// body marked DISABLE_DEACTIVATION, as key-framed ones are at construction, ignores the request to
// sleep.
void RigidBody_Bullet::DoSetActive(bool active)
{
    if (active)
        mpBody->activate();
    else
        mpBody->setActivationState(ISLAND_SLEEPING);
}

bool RigidBody_Bullet::DoIsActive() const
{
    const int state = mpBody->getActivationState();
    // A body that merely wants to sleep still counts as active, since Bullet goes on simulating
    // it.
    return state != ISLAND_SLEEPING && state != DISABLE_SIMULATION;
}

void RigidBody_Bullet::GetActorTransfo(btTransform& out) const
{
    // Undoes the offset: the result is where the joint would be, not where the shape is.
    AddShapeTransform(mpBody->getWorldTransform(), out, moInverseOffset);
}

void RigidBody_Bullet::GetTransform(DTMatrix& out) const
{
    btTransform actor;
    GetActorTransfo(actor);
    Convert(actor, out);
}

void RigidBody_Bullet::DoSetTransform(const DTMatrix& m)
{
    btTransform t;
    Convert(m, t);
    AddShapeTransform(t, t, moOffset);
    // Replaces the pose only; velocities and the activation state stay, so a sleeping body is not
    // woken.
    mpBody->setWorldTransform(t);
}

void RigidBody_Bullet::GetAABB(const DTMatrix& m, EGAABox& box, float) const
{
    // The box is that of the shape placed at the given matrix, not at the body's current pose.
    GetShapeAABB(*mpBody->getCollisionShape(), m, box);
}

void RigidBody_Bullet::GetLinearVelocity(DTVector3d& out) const
{
    // Static and kinematic bodies report zero, whatever velocity Bullet holds for them.
    if (mpBody->isStaticOrKinematicObject())
        out = DTVector3d(0.0f, 0.0f, 0.0f);
    else
        Convert(mpBody->getLinearVelocity(), out);
}

void RigidBody_Bullet::GetAngularVelocity(DTVector3d& out) const
{
    if (mpBody->isStaticOrKinematicObject())
        out = DTVector3d(0.0f, 0.0f, 0.0f);
    else
        Convert(mpBody->getAngularVelocity(), out);
}

void RigidBody_Bullet::GetRotation(DTQuaternion& out) const
{
    // This is the orientation of the Bullet body, with the offset's rotation included.
    // applyHardKeyFrameSafe depends on that, as its target carries the offset too.
    const btQuaternion q = mpBody->getOrientation();
    out = DTQuaternion(q.x(), q.y(), q.z(), q.w());
}

void RigidBody_Bullet::SetRotation(const DTQuaternion& q)
{
    const float lengthSquared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Written as a negated comparison so that NaN is refused as well. Bullet divides by the
    // squared length when it builds the basis, so zero cannot be let through, but the quaternion
    // need not be of unit length.
    if (!(lengthSquared > 0.0f) || !std::isfinite(lengthSquared))
    {
        DTPrintf("rigid body: a rotation of zero or non-finite length is refused: the rotation stays\n");
        return;
    }
    btTransform actor;
    GetActorTransfo(actor);
    // The turn is about the joint, not the shape's centre: with an offset of (0, 2, 0) and the
    // joint at the origin, a quarter turn about z takes the shape from (0, 2, 0) to (-2, 0, 0).
    actor.getBasis().setRotation(btQuaternion(q.x, q.y, q.z, q.w));
    AddShapeTransform(actor, actor, moOffset);
    mpBody->setWorldTransform(actor);
}

void RigidBody_Bullet::ApplyForce(float, const DTVector3d& force)
{
    // Bullet does not integrate a sleeping body, so it is woken before the force is added. The
    // same holds for the other force and impulse methods.
    mpBody->activate();
    mpBody->applyCentralForce(ToBullet(force));
}

void RigidBody_Bullet::ApplyPointForce(float, const DTVector3d& force, const DTVector3d& point)
{
    mpBody->activate();
    // Bullet reads the point as an offset from the centre of mass in world axes, and it is passed
    // on unchanged.
    mpBody->applyForce(ToBullet(force), ToBullet(point));
}

void RigidBody_Bullet::ApplyImpulse(const DTVector3d& impulse)
{
    mpBody->activate();
    mpBody->applyCentralImpulse(ToBullet(impulse));
}

void RigidBody_Bullet::ApplyPointImpulse(const DTVector3d& impulse, const DTVector3d& point)
{
    mpBody->activate();
    mpBody->applyImpulse(ToBullet(impulse), ToBullet(point));
}

void RigidBody_Bullet::ApplyTorque(float, const DTVector3d& torque)
{
    mpBody->activate();
    mpBody->applyTorque(ToBullet(torque));
}

// Refuses negative and non-finite masses but accepts 0, which Bullet takes as immovable. The
// inertia is computed anew from the shape, so earlier scaling by ScaleInertiaTensor is lost.
void RigidBody_Bullet::ChangeMass(float mass)
{
    if (!std::isfinite(mass) || mass < 0.0f)
    {
        DTPrintf("rigid body: a mass of %g is refused: the mass stays %g\n", mass, mfMass);
        return;
    }
    mfMass = mass;
    const TesmoraMotionType_e type = GetMotionType();
    // A fixed body only remembers the value: Bullet already has mass 0 for it, and that stays.
    if (type == TESMORA_MOTION_FIXED)
        return;
    mpShape->GetSpecificShape()->calculateLocalInertia(mfMass, moLocalInertia);
    moDynamicInertia = moLocalInertia;
    HandMassToBullet(type);
}

void RigidBody_Bullet::ScaleInertiaTensor(float s)
{
    // Scaling accumulates: factors of 2 and then 3 leave six times the inertia, until
    // ResetInertiaTensor or ChangeMass starts again from the shape.
    moLocalInertia *= s;
    moDynamicInertia = moLocalInertia;
    HandMassToBullet(GetMotionType());
}

void RigidBody_Bullet::ResetInertiaTensor()
{
    mpShape->GetSpecificShape()->calculateLocalInertia(mfMass, moLocalInertia);
    moDynamicInertia = moLocalInertia;
    HandMassToBullet(GetMotionType());
}

TesmoraMotionType_e RigidBody_Bullet::ChangeMotionType(TesmoraMotionType_e type)
{
    // Only the contact callback flag survives; the others are replaced by those of the new type,
    // so a former static or kinematic flag cannot linger.
    const int kept = mpBody->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    mpBody->setCollisionFlags(kept | Convert(type));
    HandMassToBullet(type);
    // Bullet files a body as static or moving when it enters its world: a body in the world re-enters so
    // that it is simulated (or not) by its new kind.
    if (mpBody->isInWorld() && GetWorld() != nullptr)
    {
        World_Bullet& world = static_cast<World_Bullet&>(*GetWorld());
        // Done on the Bullet world directly, so the actor's own in-world state and its world
        // pointer do not change.
        world.RemoveRigidBody(mpBody.get());
        world.AddRigidBody(mpBody.get());
    }
    return type;
}

void RigidBody_Bullet::SetLinearVelocity(const DTVector3d& v)
{
    mpBody->setLinearVelocity(ToBullet(v));
    DoSetActive(true);
}

void RigidBody_Bullet::SetAngularVelocity(const DTVector3d& w)
{
    mpBody->setAngularVelocity(ToBullet(w));
    DoSetActive(true);
}

DTVector3d RigidBody_Bullet::GetCenterOfMassInWorld() const
{
    // The body's origin is the shape's centre, so this differs from the joint's position by the
    // offset.
    DTVector3d c;
    Convert(mpBody->getWorldTransform().getOrigin(), c);
    return c;
}

// Returns 1 if the body was moved or is being driven, and 0 if it already rests at the target.
int RigidBody_Bullet::UpdateSimulation(const DTMatrix& target, const StepInfo& step)
{
    btTransform t;
    if ((mpBody->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT) != 0)
    {
        DTMatrix current;
        GetTransform(current);
        // Compared without the offset on either side. An unmoved target leaves Bullet untouched.
        if (current.GetRight().IsEqual(target.GetRight(), gfDTEpsilon) &&
            current.GetUp().IsEqual(target.GetUp(), gfDTEpsilon) &&
            current.GetAt().IsEqual(target.GetAt(), gfDTEpsilon) &&
            current.GetPos().IsEqual(target.GetPos(), gfDTEpsilon))
            return 0;
        Convert(target, t);
        AddShapeTransform(t, t, moOffset);
        mpBody->proceedToTransform(t);
        return 1;
    }
    // From here on the target is the pose of the Bullet body, offset included, to match what the
    // velocity computation reads from it.
    Convert(target, t);
    AddShapeTransform(t, t, moOffset);
    DTMatrix m;
    Convert(t, m);
    DTQuaternion q(0.0f, 0.0f, 0.0f, 0.0f);
    q.FromMatrix(m);
    return applyHardKeyFrameSafe(m.GetPos(), q, step.mfInvDeltaTime) ? 1 : 0;
}

// Sets the velocities that bring the body to pose p, q within one step, k being the inverse of the
// step time. Returns false only if nothing was written and both wanted velocities are about zero.
bool RigidBody_Bullet::applyHardKeyFrameSafe(const DTVector3d& p, const DTQuaternion& q, float k)
{
    bool moved = false;
    bool moving = false;
    // The whole distance is covered in one step: 0.1 units away with k = 60 asks for 6 units per
    // second.
    const DTVector3d v = (p - GetCenterOfMassInWorld()) * k;
    DTVector3d current;
    GetLinearVelocity(current);
    if (!v.IsEqual(current, rigidBodyLinearVelocityNeedUpdate))
    {
        SetLinearVelocity(v);
        moved = true;
    }
    else if (AnyAbove(v, rigidBodyLinearVelocityNeedUpdate))
    {
        // The velocity is already right and is not written again, but the body still counts as
        // moving.
        moving = true;
    }

    DTVector3d currentAngular;
    GetAngularVelocity(currentAngular);
    DTQuaternion r;
    GetRotation(r);
    r.Conjugate();
    // The conjugate of a unit quaternion is its inverse, so d is the rotation that leads from the
    // current orientation to the target.
    DTQuaternion d = q * r;
    d.Normalize();
    DTVector3d axis;
    float angle;
    d.ToAxisAndAngle(axis, angle);
    // Below 0.001 radians the axis means little, so the body is told not to turn. Otherwise the
    // angle is covered in one step: 0.05 radians with k = 60 gives 3 radians per second.
    const DTVector3d w = angle < 0.001f ? DTVector3d(0.0f, 0.0f, 0.0f) : axis * (angle * k);
    if (!w.IsEqual(currentAngular, rigidBodyAngularVelocityNeedUpdate))
    {
        SetAngularVelocity(w);
        moved = true;
    }
    else if (AnyAbove(w, rigidBodyAngularVelocityNeedUpdate))
    {
        moving = true;
    }
    return moved || moving;
}

// Returns true to keep the contact point and false if the listener refused it. Without a
// registered listener the point is kept with the friction and restitution Bullet gave it.
bool RigidBody_Bullet::RaiseContactAddedCallback(btManifoldPoint& point, const btCollisionObject* object0,
                                                 const btCollisionObject* object1) const
{
    ContactListener* listener = GetContactListener();
    if (listener == nullptr || !listener->IsRegistered(kTesmoraRigidBodyContact))
        return true;
    uint32_t refusal = 0;
    const btVector3& position = point.m_positionWorldOnB;
    const btVector3& normal = point.m_normalWorldOnB;
    TesmoraRigidBodyContactInfo_ info;
    info.mpActor0 = ActorOf(object0);
    info.miUnused0 = -1;
    info.mpActor1 = ActorOf(object1);
    info.miUnused1 = -1;
    info.mpActor0Again = info.mpActor0;
    // Position, normal and refusal are pointers into the manifold point and this stack frame, so
    // the listener must not keep them after Notify returns.
    info.mpPosition = position.m_floats;
    info.mfDistance = point.getDistance();
    info.mpNormal = normal.m_floats;
    // Counts only the first object's velocity. With a normal of (0, 1, 0) and a velocity of (0,
    // -3, 0) it is -3, a movement against the normal.
    info.mfNormalSpeed = normal.dot(object0->getInterpolationLinearVelocity());
    info.mpRefusal = &refusal;
    listener->Notify(kTesmoraRigidBodyContact, &info);
    // Computed after Notify, so changes the listener makes to the bodies' materials already count.
    // The values are multiplied: frictions of 0.5 and 0.4 give 0.2.
    point.m_combinedFriction = object0->getFriction() * object1->getFriction();
    point.m_combinedRestitution = object0->getRestitution() * object1->getRestitution();
    return refusal == 0;
}

}  // namespace Tesmora
