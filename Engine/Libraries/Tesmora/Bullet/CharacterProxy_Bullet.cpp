/*
 * Presents a Bullet ghost object as a character actor. Create checks the primitive and builds its
 * shape, and the constructor ties shape, ghost and controller together. On each integration the
 * controller moves the ghost by the stored velocity. The actor's pose is not stored: it is worked
 * out from the ghost's pose through the inverse of the primitive's offset, and each setter goes
 * back through the offset itself. Support is judged from the manifolds the dispatcher holds at the
 * time of the call, and newly added contacts are passed on to the actor's listener.
 */
#include "Engine/Libraries/Tesmora/Bullet/CharacterProxy_Bullet.h"

#include <cmath>

#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Engine/Libraries/Tesmora/Bullet/BulletConversions.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/World_Bullet.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Math/DTLimits.h"
#include "Libraries/Base/Math/DTQuaternion.h"

namespace Tesmora
{

namespace
{
DTVector3d ToEngine(const btVector3& v)
{
    return DTVector3d(v.x(), v.y(), v.z());
}

btQuaternion ToBullet(const DTQuaternion& q)
{
    return btQuaternion(q.x, q.y, q.z, q.w);
}

// Bullet's character sweeps need one convex shape.
bool IsConvex(const IShape_Bullet& shape)
{
    return shape.GetSpecificShape()->isConvex();
}
}  // namespace

// Returns null, after a message, when the primitive has no joint or does not give a single convex
// shape. Otherwise the caller owns the proxy, and the proxy owns the shape.
CharacterProxy_Bullet* CharacterProxy_Bullet::Create(boost::shared_ptr<CollisionPrimitive> primitive,
                                                     const TesmoraCharacterProxyCinfo_& cinfo)
{
    if (primitive->GetJoint() == nullptr)
    {
        DTPrintf("character proxy: its collision primitive has no transform: not built\n");
        return nullptr;
    }
    IShape_Bullet* shape = CreateShape(*primitive, cinfo.mfMargin);
    // The constructor casts the shape to btConvexShape without a check, so a shape that is not
    // convex has to be turned away here. Deleting a null shape below does nothing.
    if (shape == nullptr || !IsConvex(*shape))
    {
        DTPrintf("character proxy: its collision primitive does not make one convex shape: not built\n");
        delete shape;
        return nullptr;
    }
    return new CharacterProxy_Bullet(primitive, cinfo, shape);
}

CharacterProxy_Bullet::CharacterProxy_Bullet(boost::shared_ptr<CollisionPrimitive> primitive,
                                             const TesmoraCharacterProxyCinfo_& cinfo, IShape_Bullet* shape)
    : CharacterProxy(primitive, cinfo), mpShape(shape), mVelocity(0.0f, 0.0f, 0.0f)
{
    // Both offsets must be known before SetActorTransfo places the ghost.
    GetPrimitiveOffset(*primitive, moOffset);
    moInverseOffset = InverseOffset(moOffset);
    mpGhost.reset(new btPairCachingGhostObject());
    btTransform joint;
    Convert(primitive->GetJoint()->GetWorldMatrix(), joint);
    SetActorTransfo(joint);
    // Replaces the flags as a whole, which also drops the static flag that a new Bullet collision
    // object starts with.
    mpGhost->setCollisionFlags(btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK | btCollisionObject::CF_CHARACTER_OBJECT);
    mpGhost->setCollisionShape(mpShape->GetSpecificShape());
    // The controller keeps plain pointers to the ghost and the shape, so both must exist by now.
    // The huge force limit means that its pushes are in practice not capped.
    mpController.reset(new CustomCharacterController(*this, mpGhost.get(),
                                                     static_cast<btConvexShape*>(mpShape->GetSpecificShape()),
                                                     DT_MAX_FLOAT));
    SetCInfo(cinfo);
    BindEngineObject(*mpGhost, this);
}

CharacterProxy_Bullet::~CharacterProxy_Bullet()
{
    // The ghost and the controller hold plain pointers to this shape, so the proxy must not be
    // stepped or queried from here on.
    mpShape.reset();
    mpController.reset();
    mpGhost.reset();
}

// The reverse of SetActorTransfo. The two must stay a matching pair, or reading a pose and writing
// it back would shift the character.
void CharacterProxy_Bullet::ActorTransform(btTransform& out) const
{
    AddShapeTransform(mpGhost->getWorldTransform(), out, moInverseOffset);
}

// Places the ghost directly, without a sweep. If it lands inside something, the controller's
// recovery pushes it out over the following steps.
void CharacterProxy_Bullet::SetActorTransfo(const btTransform& t)
{
    btTransform g;
    AddShapeTransform(t, g, moOffset);
    mpGhost->setWorldTransform(g);
}

void CharacterProxy_Bullet::SpecificAddToWorld(World& world)
{
    static_cast<World_Bullet&>(world).AddPhantom(mpGhost.get());
}

void CharacterProxy_Bullet::SpecificRemoveFromWorld(World& world)
{
    static_cast<World_Bullet&>(world).RemovePhantom(mpGhost.get());
}

void CharacterProxy_Bullet::DoIntegrate(const StepInfo& step, const DTVector3d&)
{
    // The interval equals the step time, so playerStep uses the whole step: a speed of 2 over 1/60
    // s asks for a move of about 0.033. The stored velocity stays as commanded even when the
    // character is blocked.
    mpController->setVelocityForTimeInterval(Tesmora::ToBullet(mVelocity), step.mfDeltaTime);
    World_Bullet* world = static_cast<World_Bullet*>(GetWorld());
    if (world == nullptr || world->GetBulletWorld() == nullptr)
        return;
    // playerStep starts its sweep from the position that preStep sets, so the order is fixed.
    mpController->preStep(world->GetBulletWorld());
    mpController->playerStep(world->GetBulletWorld(), step.mfDeltaTime);
}

void CharacterProxy_Bullet::GetAABB(const DTMatrix& m, EGAABox& box, float) const
{
    // Uses the given matrix, not the ghost's present pose.
    GetShapeAABB(*mpGhost->getCollisionShape(), m, box);
}

void CharacterProxy_Bullet::GetPosition(DTVector3d& out) const
{
    btTransform t;
    ActorTransform(t);
    out = ToEngine(t.getOrigin());
}

void CharacterProxy_Bullet::DoGetTransform(DTMatrix& out) const
{
    btTransform t;
    ActorTransform(t);
    Convert(t, out);
}

void CharacterProxy_Bullet::DoSetTransform(const DTMatrix& m)
{
    btTransform t;
    Convert(m, t);
    SetActorTransfo(t);
}

void CharacterProxy_Bullet::DoSetPosition(const DTVector3d& position)
{
    btTransform t;
    ActorTransform(t);
    // Only the origin is replaced; the rotation just read is kept. The position is that of the
    // actor, and the offset is applied on the way to the ghost.
    t.setOrigin(Tesmora::ToBullet(position));
    SetActorTransfo(t);
}

void CharacterProxy_Bullet::DoGetRotation(DTMatrix& out) const
{
    btTransform t;
    ActorTransform(t);
    btQuaternion q;
    t.getBasis().getRotation(q);
    DTQuaternion(q.x(), q.y(), q.z(), q.w()).ToMatrix(out);
}

void CharacterProxy_Bullet::DoSetRotation(const DTMatrix& m)
{
    DTQuaternion q(0, 0, 0, 1);
    // Only the rotation of the matrix is used; the actor keeps its position.
    q.FromMatrix(m);
    btTransform t;
    ActorTransform(t);
    t.getBasis().setRotation(ToBullet(q));
    SetActorTransfo(t);
}

void CharacterProxy_Bullet::DoRotate(const DTMatrix& m)
{
    DTQuaternion qm(0, 0, 0, 1);
    qm.FromMatrix(m);
    btTransform t;
    ActorTransform(t);
    btQuaternion qt;
    t.getBasis().getRotation(qt);
    // In Bullet's order the right-hand factor acts first, so the turn is about the actor's own
    // axes. Swapping the factors would turn it about the world's axes.
    t.getBasis().setRotation(qt * ToBullet(qm));
    SetActorTransfo(t);
}

void CharacterProxy_Bullet::QueryContacts(std::vector<TesmoraCharacterManifoldInfo_>& out) const
{
    const std::vector<TesmoraCharacterManifoldInfo_>& own = mpController->GetFrameContactPoints();
    // Replaces the caller's list, and skips the copy when that list is the controller's own.
    if (&out != &own)
        out = own;
}

// Only the slope is read from the proxy; the other fields get fixed values, the margin among them.
void CharacterProxy_Bullet::GetCInfo(TesmoraCharacterProxyCinfo_& out) const
{
    out.mafUnused0[0] = 1.0f;
    out.mafUnused0[1] = 0.0f;
    out.mafUnused0[2] = 0.0f;
    out.mafUnused0[3] = 1.0f;
    out.mfUnused1 = 0.0f;
    out.muiUnused2 = 0;
    out.mafUnused3[0] = 0.0f;
    out.mafUnused3[1] = 0.0f;
    out.mfMargin = 0.05f;
    out.mfMaxSlopeCos = std::cos(mfMaxSlope);
}

// Takes over nothing but the slope; the margin acts only in Create, where the shape is built. A
// cosine of 0.7071068 gives about 0.785 radians, or 45 degrees.
void CharacterProxy_Bullet::SetCInfo(const TesmoraCharacterProxyCinfo_& in)
{
    // A cosine outside [-1, 1] (or NaN) has no angle: the slope is kept.
    if (in.mfMaxSlopeCos >= -1.0f && in.mfMaxSlopeCos <= 1.0f)
        SetMaxSlope(std::acos(in.mfMaxSlopeCos));
    else
        DTPrintf("character proxy: a slope cosine of %g is refused: the maximum slope stays %g\n",
                 double(in.mfMaxSlopeCos), double(mfMaxSlope));
}

void CharacterProxy_Bullet::DoCheckSupport(const DTVector3d& direction, TesmoraSupportSurfaceInfo_& out)
{
    // Filled in first, so that the returns below, outside a world or without a supporting contact,
    // report state 0 with zero vectors.
    out = TesmoraSupportSurfaceInfo_();
    out.muiState = 0;
    out.muiZero = 0;
    out.mNormal = DTVector3d(0, 0, 0);
    out.mVelocity = DTVector3d(0, 0, 0);
    World_Bullet* world = static_cast<World_Bullet*>(GetWorld());
    if (world == nullptr || world->GetBulletWorld() == nullptr)
        return;
    const btVector3 d = Tesmora::ToBullet(direction);
    btVector3 weighted(0, 0, 0), plain(0, 0, 0), velocity(0, 0, 0);
    bool counted = false;
    btDispatcher* dispatcher = world->GetBulletWorld()->getDispatcher();
    // Goes through the manifolds of the whole world, not just the character's pairs, so the cost
    // grows with the number of touching bodies.
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i)
    {
        const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        float sign;
        const btCollisionObject* other;
        if (manifold->getBody1() == mpGhost.get())
        {
            // The sign makes the normal point from the other object to the character.
            sign = -1.0f;
            other = manifold->getBody0();
        }
        else if (manifold->getBody0() == mpGhost.get())
        {
            sign = 1.0f;
            other = manifold->getBody1();
        }
        else
            continue;
        const btRigidBody* body = btRigidBody::upcast(other);
        // Objects that are not rigid bodies count as standing still.
        const btVector3 otherVelocity = body != nullptr ? body->getInterpolationLinearVelocity() : btVector3(0, 0, 0);
        for (int k = 0; k < manifold->getNumContacts(); ++k)
        {
            const btManifoldPoint& point = manifold->getContactPoint(k);
            const btVector3 n = point.m_normalWorldOnB * sign;
            // Only normals that clearly oppose the direction support the character. For direction
            // (0, -1, 0) a floor normal (0, 1, 0) gives -1 and counts; a wall normal (1, 0, 0)
            // gives 0 and is skipped.
            if (n.dot(d) > -0.3f)
                continue;
            counted = true;
            weighted += n * point.getAppliedImpulse();
            plain += n;
            velocity += n * otherVelocity;
        }
    }
    if (!counted)
        return;
    // The sum cannot cancel out: each counted normal has a product of -0.3 or less with the
    // direction, so there is a length to divide by.
    plain.normalize();
    // Points with a larger impulse weigh more; when the weighted sum is zero, the plain average
    // stands in.
    const btVector3 normal = weighted.length() != 0.0f ? weighted.normalized() : plain;
    const float c = -normal.dot(d);
    // With a maximum slope of 45 degrees the limit is 0.707. A surface tilted by 30 degrees gives
    // c = 0.866 and state 1; one tilted by 60 degrees gives 0.5 and state 2. This holds for a
    // direction of unit length.
    out.muiState = c >= std::cos(mfMaxSlope) ? 1u : c <= gfDTEpsilon ? 0u : 2u;
    // The normal handed out is the plain average, while the state was judged by the weighted one.
    out.mNormal = ToEngine(plain);
    out.mVelocity = ToEngine(velocity);
}

void CharacterProxy_Bullet::DoCheckSupport(const DTVector3d& direction, TesmoraSupportSurfaceInfo_& out,
                                           std::vector<TesmoraLinearCastResult_>&)
{
    // The list of cast results is left untouched.
    CheckSupport(direction, out);
}

bool CharacterProxy_Bullet::RaiseProcessConstraintsCallback(const btCollisionObject*, btManifoldPoint&, bool)
{
    return true;
}

bool CharacterProxy_Bullet::RaiseContactAddedCallback(const btCollisionObject* other, btManifoldPoint& point,
                                                      bool proxyIsFirst)
{
    ContactListener* listener = GetContactListener();
    if (listener == nullptr || !listener->IsRegistered(kTesmoraCharacterContact))
        return true;
    const DTVector3d position = ToEngine(proxyIsFirst ? point.getPositionWorldOnA() : point.getPositionWorldOnB());
    // Turned so that it points towards the character in either order of the pair; the position and
    // the indices are swapped to match.
    const DTVector3d normal = ToEngine(proxyIsFirst ? point.m_normalWorldOnB : -point.m_normalWorldOnB);
    // The record points to the two local vectors above, so a listener has to copy what it wants to
    // keep after the call.
    TesmoraCharacterContactInfo_ record = {&position,
                                           point.getDistance(),
                                           &normal,
                                           this,
                                           proxyIsFirst ? point.m_index0 : point.m_index1,
                                           ActorOf(other),
                                           proxyIsFirst ? point.m_index1 : point.m_index0};
    listener->Notify(kTesmoraCharacterContact, &record);
    return true;
}

}  // namespace Tesmora
