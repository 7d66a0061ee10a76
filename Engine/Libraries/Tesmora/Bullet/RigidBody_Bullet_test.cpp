// Rigid bodies stepped through the physics layer against raw Bullet stepping the same scene with the same
// parameters: same trajectories to the last bit (the layer only adds bookkeeping around Bullet's own
// step, and an accepted contact point is stored by Bullet's own code).
#include "Engine/Libraries/Tesmora/Bullet/RigidBody_Bullet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <boost/make_shared.hpp>

#include "Engine/Libraries/Tesmora/ActorUtils.h"
#include "Engine/Libraries/Tesmora/Bullet/BulletConversions.h"
#include "Engine/Libraries/Tesmora/Bullet/BulletSceneTestUtil.h"
#include "Engine/Libraries/Tesmora/Bullet/PhysicsSystemBullet.h"
#include "Engine/Libraries/Tesmora/Bullet/World_Bullet.h"
#include "Engine/Libraries/Tesmora/TesmoraTestUtil.h"
#include "Engine/Libraries/Tesmora/World.h"

namespace
{
using tesmoratest::PlaceJoint;
using tesmoratest::TestPrimitive;

constexpr float kStep = tesmoratest::kFrameStep;

using LayerWorld = tesmoratest::LayerBulletWorld;
using RawWorld = tesmoratest::RawBulletWorld;

bool SameBits(const btTransform& a, const btTransform& b)
{
    float fa[16], fb[16];
    a.getOpenGLMatrix(fa);
    b.getOpenGLMatrix(fb);
    return std::memcmp(fa, fb, sizeof(fa)) == 0;
}

// The pose written back into the joint is the raw body's, converted (equal values: the offset's
// arithmetic may turn a zero's sign).
bool JointHolds(const DTTransfo& joint, const btTransform& raw)
{
    DTMatrix expected;
    Tesmora::Convert(raw, expected);
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            if (joint.GetLMatrix().m[r][c] != expected.m[r][c])
                return false;
        }
    }
    return joint.IsDirty();
}

class RigidBodyAgainstRawBullet : public ::testing::Test
{
protected:
    RigidBodyAgainstRawBullet()
    {
        PlaceJoint(groundJoint, 0.0f, -0.5f, 0.0f);
        PlaceJoint(boxJoint, 0.3f, 3.0f, -0.2f);
        ground = layer.AddBox(groundJoint, DTVector3d(10.0f, 0.5f, 10.0f), TESMORA_MOTION_FIXED);
        box = layer.AddBox(boxJoint, DTVector3d(0.5f, 0.5f, 0.5f), TESMORA_MOTION_DYNAMIC);
        rawGround = raw.AddBox(btVector3(10.0f, 0.5f, 10.0f), btVector3(0.0f, -0.5f, 0.0f), 0.0f);
        rawBox = raw.AddBox(btVector3(0.5f, 0.5f, 0.5f), btVector3(0.3f, 3.0f, -0.2f), 1.0f);
    }
    // Steps both n times; false at the first step where a pose differs.
    ::testing::AssertionResult StepBoth(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            layer.Step();
            raw.Step();
            if (!SameBits(box->GetSpecificRigidBody()->getWorldTransform(), rawBox->getWorldTransform()))
                return ::testing::AssertionFailure() << "box poses differ at step " << i;
            if (!JointHolds(boxJoint, rawBox->getWorldTransform()))
                return ::testing::AssertionFailure() << "the joint does not hold the pose at step " << i;
            if (!SameBits(ground->GetSpecificRigidBody()->getWorldTransform(),
                          rawGround->getWorldTransform()))
                return ::testing::AssertionFailure() << "the fixed body moved at step " << i;
        }
        return ::testing::AssertionSuccess();
    }

    DTTransfo groundJoint, boxJoint;
    LayerWorld layer;
    RawWorld raw;
    Tesmora::RigidBody_Bullet* ground = nullptr;
    Tesmora::RigidBody_Bullet* box = nullptr;
    btRigidBody* rawGround = nullptr;
    btRigidBody* rawBox = nullptr;
};

TEST_F(RigidBodyAgainstRawBullet, FallsOntoAFixedBodyComesToRestAndSleepsAsBulletDoes)
{
    ASSERT_TRUE(StepBoth(120));
    EXPECT_NEAR(0.5f, boxJoint.GetWorldMatrix().GetPos().y, 0.02f);
    // Asleep on the same step as raw Bullet, and the layer reports it so.
    int steps = 0;
    while (box->DoIsActive() && steps < 600)
    {
        ASSERT_TRUE(StepBoth(1));
        ++steps;
    }
    EXPECT_FALSE(box->DoIsActive());
    EXPECT_EQ(rawBox->getActivationState(), box->GetSpecificRigidBody()->getActivationState());
    DTVector3d v;
    box->GetLinearVelocity(v);
    EXPECT_TRUE(v.IsEqual(DTVector3d(0, 0, 0), 1e-3f));
    // A fixed body reports no motion and gave nothing to the solver.
    ground->GetLinearVelocity(v);
    EXPECT_TRUE(v.IsEqual(DTVector3d(0, 0, 0), 0.0f));
    EXPECT_EQ(0.0f, ground->GetSpecificRigidBody()->getLinearVelocity().length());
}

TEST_F(RigidBodyAgainstRawBullet, ForcesImpulsesMassChangesAndWakingMatchBullet)
{
    const btVector3 point(0.1f, 0.2f, -0.3f);
    ASSERT_TRUE(StepBoth(10));
    box->ApplyImpulse(DTVector3d(1.0f, 2.0f, 0.5f));
    rawBox->activate();
    rawBox->applyCentralImpulse(btVector3(1.0f, 2.0f, 0.5f));
    ASSERT_TRUE(StepBoth(5));
    box->ApplyPointImpulse(DTVector3d(0.0f, 1.0f, 0.0f), DTVector3d(0.1f, 0.2f, -0.3f));
    rawBox->activate();
    rawBox->applyImpulse(btVector3(0.0f, 1.0f, 0.0f), point);
    box->ApplyForce(kStep, DTVector3d(3.0f, 0.0f, 0.0f));
    rawBox->applyCentralForce(btVector3(3.0f, 0.0f, 0.0f));
    box->ApplyTorque(kStep, DTVector3d(0.0f, 0.5f, 0.0f));
    rawBox->applyTorque(btVector3(0.0f, 0.5f, 0.0f));
    box->ApplyPointForce(kStep, DTVector3d(0.0f, 0.0f, 2.0f), DTVector3d(0.1f, 0.2f, -0.3f));
    rawBox->applyForce(btVector3(0.0f, 0.0f, 2.0f), point);
    ASSERT_TRUE(StepBoth(5));

    // A mass change hands the shape's inertia for the new mass to Bullet: the body can now turn.
    box->ChangeMass(2.0f);
    btVector3 inertia;
    rawBox->getCollisionShape()->calculateLocalInertia(2.0f, inertia);
    rawBox->setMassProps(2.0f, inertia);
    EXPECT_EQ(2.0f, box->GetMass());
    EXPECT_EQ(rawBox->getInvInertiaDiagLocal(), box->GetSpecificRigidBody()->getInvInertiaDiagLocal());
    // Bullet turns the inertia into world space at its next step.
    ASSERT_TRUE(StepBoth(1));
    box->ApplyPointImpulse(DTVector3d(0.0f, 0.0f, 1.0f), DTVector3d(0.5f, 0.0f, 0.0f));
    rawBox->activate();
    rawBox->applyImpulse(btVector3(0.0f, 0.0f, 1.0f), btVector3(0.5f, 0.0f, 0.0f));
    DTVector3d w;
    box->GetAngularVelocity(w);
    EXPECT_GT(w.Length(), 0.0f);
    ASSERT_TRUE(StepBoth(30));

    // Put to sleep, it stays; a velocity write wakes it.
    box->DoSetActive(false);
    rawBox->setActivationState(ISLAND_SLEEPING);
    ASSERT_TRUE(StepBoth(5));
    EXPECT_FALSE(box->DoIsActive());
    box->SetLinearVelocity(DTVector3d(0.0f, 4.0f, 0.0f));
    rawBox->setLinearVelocity(btVector3(0.0f, 4.0f, 0.0f));
    rawBox->activate();
    EXPECT_TRUE(box->DoIsActive());
    ASSERT_TRUE(StepBoth(60));
}

// A key-framed platform driven by its joint before each step lifts a box; raw Bullet moves a kinematic
// body to the same transform before its step.
TEST(RigidBodyKeyframed, DrivesItsBodyFromItsJointAsBulletKinematicsDo)
{
    LayerWorld layer;
    RawWorld raw;
    DTTransfo platformJoint, boxJoint;
    PlaceJoint(platformJoint, 0.0f, 0.0f, 0.0f);
    PlaceJoint(boxJoint, 0.0f, 0.75f, 0.0f);
    Tesmora::RigidBody_Bullet* platform =
        layer.AddBox(platformJoint, DTVector3d(2.0f, 0.25f, 2.0f), TESMORA_MOTION_KEYFRAMED);
    Tesmora::RigidBody_Bullet* box =
        layer.AddBox(boxJoint, DTVector3d(0.5f, 0.5f, 0.5f), TESMORA_MOTION_DYNAMIC);
    btRigidBody* rawPlatform = raw.AddBox(btVector3(2.0f, 0.25f, 2.0f), btVector3(0, 0, 0), 0.0f);
    rawPlatform->setCollisionFlags(rawPlatform->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    rawPlatform->setActivationState(DISABLE_DEACTIVATION);
    btRigidBody* rawBox = raw.AddBox(btVector3(0.5f, 0.5f, 0.5f), btVector3(0.0f, 0.75f, 0.0f), 1.0f);
    EXPECT_EQ(DISABLE_DEACTIVATION, platform->GetSpecificRigidBody()->getActivationState());

    for (int i = 0; i < 90; ++i)
    {
        const float y = 0.02f * float(i);
        PlaceJoint(platformJoint, 0.0f, y, 0.0f);
        btTransform t;
        t.setIdentity();
        t.setOrigin(btVector3(0.0f, y, 0.0f));
        rawPlatform->proceedToTransform(t);
        layer.Step();
        raw.Step();
        ASSERT_TRUE(
            SameBits(rawPlatform->getWorldTransform(), platform->GetSpecificRigidBody()->getWorldTransform()))
            << "step " << i;
        ASSERT_TRUE(SameBits(rawBox->getWorldTransform(), box->GetSpecificRigidBody()->getWorldTransform()))
            << "step " << i;
    }
    EXPECT_GT(boxJoint.GetWorldMatrix().GetPos().y, 2.0f);
    // A key-framed body reports no velocity of its own, and its joint is never written back.
    DTVector3d v;
    platform->GetLinearVelocity(v);
    EXPECT_TRUE(v.IsEqual(DTVector3d(0, 0, 0), 0.0f));
    EXPECT_FALSE(platformJoint.IsDirty() && platformJoint.GetLMatrix().GetPos().y != 0.02f * 89.0f);
}

}  // namespace

namespace
{
// One body of a world of the layer, the box's joint free to move.
class RigidBodyOperations : public ::testing::Test
{
protected:
    Tesmora::RigidBody_Bullet* Make(TesmoraMotionType_e type, const DTVector3d& shapeAt = DTVector3d(0, 0, 0))
    {
        PlaceJoint(joint, 1.0f, 2.0f, 3.0f);
        auto primitive = boost::make_shared<TestPrimitive>(&joint, type);
        primitive->Box(0.5f, 1.0f, 1.5f, shapeAt);
        layer.bodies.emplace_back(Tesmora::RigidBody_Bullet::Create(primitive));
        return layer.bodies.back().get();
    }
    static DTMatrix At(float x, float y, float z)
    {
        DTMatrix m = DTMatrix::Identity();
        m.GetPos() = DTVector3d(x, y, z);
        return m;
    }

    DTTransfo joint;
    LayerWorld layer;
};

TEST_F(RigidBodyOperations, KeyframedBodiesMoveOnlyWhenTheirJointDid)
{
    Tesmora::RigidBody_Bullet* body = Make(TESMORA_MOTION_KEYFRAMED);
    body->AddToWorld(*layer.world);
    const Tesmora::StepInfo step(kStep);
    EXPECT_EQ(0, body->UpdateSimulation(At(1.0f, 2.0f, 3.0f), step));
    EXPECT_EQ(1, body->UpdateSimulation(At(1.0f, 2.0f + 2e-6f, 3.0f), step));
    EXPECT_EQ(2.0f + 2e-6f, body->GetCenterOfMassInWorld().y);
    // A zero step places the body exactly where its joint is.
    PlaceJoint(joint, 4.0f, 5.0f, 6.0f);
    Tesmora::StepInfo still(kStep);
    still.Update(0.0f);
    EXPECT_EQ(1, body->DoUpdateSimulation(still));
    EXPECT_TRUE(body->GetCenterOfMassInWorld().IsEqual(DTVector3d(4.0f, 5.0f, 6.0f), 0.0f));
    DTVector3d v;
    body->GetLinearVelocity(v);
    EXPECT_TRUE(v.IsEqual(DTVector3d(0, 0, 0), 0.0f));
}

TEST_F(RigidBodyOperations, HardKeyframesSteerSimulatedBodiesWritingOnlyChangedVelocities)
{
    Tesmora::RigidBody_Bullet* body = Make(TESMORA_MOTION_DYNAMIC);
    const DTVector3d start = body->GetCenterOfMassInWorld();
    const DTQuaternion none(0, 0, 0, 1);
    EXPECT_FALSE(body->applyHardKeyFrameSafe(start, none, 60.0f));
    EXPECT_TRUE(body->applyHardKeyFrameSafe(start + DTVector3d(0.5f, 0, 0), none, 60.0f));
    DTVector3d v;
    body->GetLinearVelocity(v);
    EXPECT_TRUE(v.IsEqual(DTVector3d(30.0f, 0, 0), 1e-4f));
    // Unchanged: nothing is written (the body may sleep), and it still counts as moving.
    body->DoSetActive(false);
    EXPECT_TRUE(body->applyHardKeyFrameSafe(start + DTVector3d(0.5f, 0, 0), none, 60.0f));
    EXPECT_FALSE(body->DoIsActive());

    // 350 degrees about z is 10 degrees the short way round: a turn of 10 degrees a step about -z.
    const float half = 0.5f * 350.0f * 3.14159265f / 180.0f;
    const DTQuaternion turned(0, 0, std::sin(half), std::cos(half));
    body->SetLinearVelocity(DTVector3d(0, 0, 0));
    EXPECT_TRUE(body->applyHardKeyFrameSafe(start, turned, 60.0f));
    DTVector3d w;
    body->GetAngularVelocity(w);
    EXPECT_NEAR(-10.0f * 3.14159265f / 180.0f * 60.0f, w.z, 1e-3f);
    EXPECT_NEAR(0.0f, w.x, 1e-6f);
    // Within 0.001 rad of the current orientation the target turn is none.
    const DTQuaternion nearly(0, 0, std::sin(0.0004f), std::cos(0.0004f));
    body->applyHardKeyFrameSafe(start, nearly, 60.0f);
    body->GetAngularVelocity(w);
    EXPECT_TRUE(w.IsEqual(DTVector3d(0, 0, 0), 0.0f));
}

TEST_F(RigidBodyOperations, MassInertiaAndMotionTypeReachBulletAsTheirKindAllows)
{
    Tesmora::RigidBody_Bullet* body = Make(TESMORA_MOTION_DYNAMIC);
    btRigidBody* bt = body->GetSpecificRigidBody();
    EXPECT_EQ(1.0f, body->GetMass());
    EXPECT_EQ(1.0f, bt->getInvMass());
    EXPECT_TRUE(bt->getInvInertiaDiagLocal() == btVector3(0, 0, 0));
    btVector3 inertia;
    bt->getCollisionShape()->calculateLocalInertia(1.0f, inertia);
    body->ResetInertiaTensor();
    EXPECT_TRUE(bt->getInvInertiaDiagLocal() ==
                btVector3(1.0f / inertia.x(), 1.0f / inertia.y(), 1.0f / inertia.z()));
    body->ScaleInertiaTensor(2.0f);
    body->ScaleInertiaTensor(2.0f);
    EXPECT_TRUE(body->GetLocalInertia() == inertia * 4.0f);
    EXPECT_EQ(btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK, bt->getCollisionFlags());
    EXPECT_TRUE(body->GetCenterOfMassInLocal().IsEqual(DTVector3d(0, 0, 0), 0.0f));

    // A motion type keeps flag 8 only, then adds its own; fixed and key-framed bodies have no mass in
    // Bullet, whatever mass they report.
    bt->setCollisionFlags(bt->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    EXPECT_EQ(TESMORA_MOTION_KEYFRAMED, body->ChangeMotionType(TESMORA_MOTION_KEYFRAMED));
    EXPECT_EQ(btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK | btCollisionObject::CF_KINEMATIC_OBJECT,
              bt->getCollisionFlags());
    EXPECT_EQ(0.0f, bt->getInvMass());

    Tesmora::RigidBody_Bullet* fixed = Make(TESMORA_MOTION_FIXED);
    fixed->ChangeMass(5.0f);
    EXPECT_EQ(5.0f, fixed->GetMass());
    EXPECT_EQ(0.0f, fixed->GetSpecificRigidBody()->getInvMass());
    EXPECT_EQ(btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK | btCollisionObject::CF_STATIC_OBJECT,
              fixed->GetSpecificRigidBody()->getCollisionFlags());
    fixed->ChangeMass(-1.0f);
    EXPECT_EQ(5.0f, fixed->GetMass());
}

// Bullet files a body as static or moving when it enters its world: made dynamic there, the body is
// simulated once woken (the change itself leaves its activation as it was).
TEST_F(RigidBodyOperations, AFixedBodyMadeDynamicInItsWorldFallsOnceWoken)
{
    Tesmora::RigidBody_Bullet* body = Make(TESMORA_MOTION_FIXED);
    body->AddToWorld(*layer.world);
    layer.Step();
    TesmoraRigidBodyCinfo_ props = {};
    body->GetProperties(props);
    props.muiMotionType = TESMORA_MOTION_DYNAMIC;
    body->SetProperties(props);
    EXPECT_EQ(1u, layer.world->GetDynamicBodies().GetSize());
    body->ApplyImpulse(DTVector3d(0, 0, 0));
    for (int i = 0; i < 30; ++i)
        layer.Step();
    EXPECT_LT(joint.GetWorldMatrix().GetPos().y, 1.0f);
}

TEST_F(RigidBodyOperations, BoxesRotationsAndTheShapesOffsetFromItsJoint)
{
    Tesmora::RigidBody_Bullet* body = Make(TESMORA_MOTION_DYNAMIC, DTVector3d(0.0f, 0.0f, 2.0f));
    EXPECT_TRUE(body->GetCenterOfMassInWorld().IsEqual(DTVector3d(1.0f, 2.0f, 5.0f), 0.0f));
    EGAABox identity, moved, again;
    body->GetAABB(DTMatrix::Identity(), identity, 0.0f);
    EXPECT_TRUE(identity.mMin.IsEqual(DTVector3d(-0.5f, -1.0f, -1.5f), 1e-6f));
    body->GetAABB(At(10, 0, 0), moved, 0.0f);
    body->GetAABB(At(10, 0, 0), again, 3.0f);
    EXPECT_TRUE(moved.mMin.IsEqual(identity.mMin + DTVector3d(10, 0, 0), 1e-5f));
    EXPECT_TRUE(again.mMax.IsEqual(moved.mMax, 0.0f));
    Tesmora::GetCollisionBox(*body, again);
    EXPECT_TRUE(again.mMax.IsEqual(identity.mMax, 0.0f));

    // Turning half round about y keeps the joint in place: the shape swings to the other side.
    body->SetRotation(DTQuaternion(0, 1, 0, 0));
    DTMatrix actor;
    body->GetTransform(actor);
    EXPECT_TRUE(actor.GetPos().IsEqual(DTVector3d(1.0f, 2.0f, 3.0f), 1e-6f));
    EXPECT_TRUE(body->GetCenterOfMassInWorld().IsEqual(DTVector3d(1.0f, 2.0f, 1.0f), 1e-5f));
    DTQuaternion q;
    body->GetRotation(q);
    EXPECT_NEAR(1.0f, std::fabs(q.y), 1e-6f);
    body->SetRotation(DTQuaternion(0, 0, 0, 0));
    body->GetTransform(actor);
    EXPECT_TRUE(actor.GetPos().IsEqual(DTVector3d(1.0f, 2.0f, 3.0f), 1e-6f));
}

}  // namespace
