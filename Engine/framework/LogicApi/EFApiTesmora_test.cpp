// gApiTesmora's world, game-object, collidable, rigid-body and action entries over Bullet in a live world
// of game objects: what each does, and the result each gives for bad input with nothing changed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Engine/Libraries/Tesmora/RigidBody.h"
#include "Engine/framework/Collision/Tesmora/Body.h"
#include "Engine/framework/Collision/Tesmora/PhysicsGameObjects_testutil.h"
#include "Engine/Libraries/Tesmora/EnvPrimAttribs.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace
{
using physicstest::kDynamicBox;
using physicstest::kFixedBox;
using Tesmora::Actor;

// Views the raw table the way InitTesmoraProxyEntries does, but const, so a test can call entries
// and cannot replace them.
const ApiTesmora_& T()
{
    return *reinterpret_cast<const ApiTesmora_*>(gApiTesmora);
}

// googletest builds a new fixture for each test, so each one starts with its own physics world and
// objects left by one test do not reach the next.
class ApiTesmoraTest : public ::testing::Test
{
protected:
    // Looks the actor up by joint 0x7FFFFFFF and index 0. The lookup is expected to succeed even
    // when there is no actor, so a null return is an answer the tests can check. EXPECT is used
    // because ASSERT cannot appear in a function that returns a value.
    Actor* ActorOf(database::GameObjectInstance* o)
    {
        Actor* actor = nullptr;
        EXPECT_EQ(EFR_OK, T().GetCollidableFromIndeces(o->GetUid(), 0x7FFFFFFF, 0, &actor));
        return actor;
    }
    // Reads the game object's transform and not the body's, so a changed height also shows that
    // the simulation wrote its result back.
    float Height(database::GameObjectInstance* o) { return o->GetTransfo()->GetWorldMatrix().GetPos().y; }

    physicstest::PhysicsWorld w;
    // A handle that the tests rely on belonging to no object.
    const unsigned long kNoObject = 0x2A8FFFFFu;
};

TEST_F(ApiTesmoraTest, WorldParametersAndThePause)
{
    TesmoraWorldCinfo_ params = {};
    ASSERT_EQ(EFR_OK, T().CreatePhysicsWorld());
    // The parameters are read first and then changed, so the fields this test does not set go back
    // with the values they had.
    ASSERT_EQ(EFR_OK, T().GetPhysicsWorldParameters(&params));
    params.mGravity = DTVector3d(0.0f, -5.0f, 0.0f);
    params.mfSolverTau = 1.0f / 30.0f;
    params.muiSolverIterations = 2;
    ASSERT_EQ(EFR_OK, T().SetPhysicsWorldParameters(&params));
    TesmoraWorldCinfo_ back = {};
    ASSERT_EQ(EFR_OK, T().GetPhysicsWorldParameters(&back));
    // Exact comparison is right here: the values should be stored and returned without any
    // arithmetic on them.
    EXPECT_EQ(-5.0f, back.mGravity.y);
    EXPECT_EQ(1.0f / 30.0f, back.mfSolverTau);
    EXPECT_EQ(2u, back.muiSolverIterations);
    EXPECT_EQ(EFR_NULL_POINTER, T().GetPhysicsWorldParameters(nullptr));
    EXPECT_EQ(EFR_NULL_POINTER, T().SetPhysicsWorldParameters(nullptr));

    // Paused, the world's frames leave a falling crate where it is; unpausing lets it fall again.
    database::GameObjectInstance* crate = w.Make(5.0f);
    // Clearing a pause that was never set is accepted and leaves the flag at 0.
    EXPECT_EQ(EFR_OK, T().PausePhysicsWorld(0));
    EXPECT_EQ(0u, w.Objects().mWorld->GetGlobalPauseFlag());
    EXPECT_EQ(EFR_OK, T().PausePhysicsWorld(1));
    w.Frames(10);
    // Exact equality on purpose: even a single step under gravity would move the crate off 5.0.
    EXPECT_EQ(5.0f, Height(crate));
    EXPECT_EQ(EFR_OK, T().PausePhysicsWorld(0));
    w.Frames(10);
    EXPECT_LT(Height(crate), 5.0f);
}

TEST_F(ApiTesmoraTest, GameObjectsBodiesAndTheirCollidables)
{
    // The kind ~0u gives an object without any primitive, which the count of 0 below confirms. The
    // crate is made with the conversion switched off and tag 7, so the state before
    // CreateFromOldPhysics can be examined.
    database::GameObjectInstance* bare = w.Make(0.0f, 0.5f, ~0u);
    database::GameObjectInstance* crate = w.Make(3.0f, 0.5f, kDynamicBox, false, 7);
    const unsigned long id = crate->GetUid();
    Tesmora::World* world = w.World();

    // Before the conversion: primitives but no actors.
    unsigned long count = 99;
    // The count starts at 99 so that a call which writes nothing is noticed. It counts primitives,
    // hence 1 for the crate although it has no actor yet.
    EXPECT_EQ(EFR_OK, T().GetCollidableCount(id, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(EFR_OK, T().GetCollidableCount(bare->GetUid(), &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(nullptr, ActorOf(crate));
    // With nothing converted, enabling by joint still succeeds, while removal from the world is
    // refused. Conversion is refused for an object without primitives and for an unknown handle.
    EXPECT_EQ(EFR_OK, T().EnableCollidableFromJoint(id, 0x7FFFFFFF, 0));
    EXPECT_EQ(EFR_NULL_POINTER, T().RemoveGameObjFromWorld(id));
    EXPECT_EQ(EFR_NULL_POINTER, T().CreateFromOldPhysics(bare->GetUid()));
    EXPECT_EQ(EFR_NULL_POINTER, T().CreateFromOldPhysics(kNoObject));

    ASSERT_EQ(EFR_OK, T().CreateFromOldPhysics(id));
    Actor* actor = ActorOf(crate);
    ASSERT_NE(nullptr, actor);
    Actor* byTag = nullptr;
    EXPECT_EQ(EFR_OK, T().GetCollidableFromPrimTag(id, 7, &byTag));
    EXPECT_EQ(actor, byTag);
    // A tag that matches nothing is no error: the result is EFR_OK and the pointer, which held the
    // actor from the call before, becomes null.
    EXPECT_EQ(EFR_OK, T().GetCollidableFromPrimTag(id, 8, &byTag));
    EXPECT_EQ(nullptr, byTag);
    EXPECT_EQ(EFR_OK, T().GetCountPrimitivesFromPrimTag(id, 7, &count));
    EXPECT_EQ(1u, count);
    unsigned long owner = 0, joint = 0;
    EXPECT_EQ(EFR_OK, T().GetIndecesFromCollidable(actor, &owner, &joint));
    EXPECT_EQ(id, owner);
    // The same joint number that ActorOf searches with, so the two lookups are inverses of each
    // other.
    EXPECT_EQ(0x7FFFFFFFu, joint);
    database::EFPrimitive* prim = nullptr;
    EXPECT_EQ(EFR_OK, T().GetPrimHandleFromCollidable(actor, &prim));
    // The cast brings both sides to the same base pointer type, so the comparison is between equal
    // kinds of address.
    EXPECT_EQ(static_cast<database::EFPrimitive*>(crate->GetPhysic()->GetCollisionModel().GetPrimitive(0)),
              prim);
    DTVector3d lo, hi;
    EXPECT_EQ(EFR_OK, T().CGetCollisionBox(actor, &lo, &hi));
    // In the shape's own frame, not where the object stands.
    EXPECT_NEAR(-0.5f, lo.y, 0.05f);
    // The crate stands at y = 3 with a half size of 0.5. An answer in world space would run from
    // 2.5 to 3.5, far outside the tolerance.
    EXPECT_NEAR(0.5f, hi.y, 0.05f);
    EXPECT_EQ(1, T().IsRigidBody(actor));
    EXPECT_EQ(0, T().IsPhantom(actor));
    EXPECT_EQ(0, T().IsFixed(actor));
    EXPECT_EQ(0, T().IsSuspended(actor));
    EXPECT_EQ(1, T().CRBIsActive(actor));

    // Suspended, the object's actors leave the world and come back on resume; disabled and enabled alike.
    EXPECT_EQ(EFR_OK, T().SuspendGameObject(id));
    // The world's list of dynamic bodies is the evidence here. The actor pointer stays usable
    // throughout, since the same pointer is queried again while the object is suspended.
    EXPECT_TRUE(world->GetDynamicBodies().IsEmpty());
    EXPECT_EQ(0, T().CRBIsActive(actor));
    EXPECT_EQ(EFR_OK, T().ResumeGameObject(id));
    EXPECT_EQ(1u, world->GetDynamicBodies().GetSize());
    EXPECT_EQ(EFR_OK, T().DisableCollidablePhysics(actor));
    EXPECT_TRUE(world->GetDynamicBodies().IsEmpty());
    EXPECT_EQ(EFR_OK, T().EnableCollidablePhysics(actor));
    // Enabled twice on purpose: the list must still hold one body, so a repeated call does not
    // insert it again.
    EXPECT_EQ(EFR_OK, T().EnableCollidablePhysics(actor));
    EXPECT_EQ(1u, world->GetDynamicBodies().GetSize());

    // Taken out of the world, the body keeps its actors; the object falls no more.
    EXPECT_EQ(EFR_OK, T().RemoveGameObjFromWorld(id));
    EXPECT_EQ(Tesmora::StateTracker::STATE_REMOVED, Tesmora::CastToBody(*crate)->GetState());
    EXPECT_TRUE(world->GetDynamicBodies().IsEmpty());
    w.Frames(5);
    // The crate was never stepped before its removal, so its height must still be exactly the 3.0
    // it was made with.
    EXPECT_EQ(3.0f, Height(crate));
    EXPECT_EQ(actor, ActorOf(crate));
}

TEST_F(ApiTesmoraTest, LookupsAndStateEntriesRefuseWhatIsMissing)
{
    database::GameObjectInstance* bare = w.Make(0.0f, 0.5f, ~0u);
    // Outputs start with recognisable junk, a pointer of 1 or a count of 5, to tell a written null
    // or zero from an untouched variable. The fake pointers are compared and never dereferenced.
    Actor* out = reinterpret_cast<Actor*>(1);
    unsigned long count = 5, owner = 5, joint = 5;
    database::EFPrimitive* prim = reinterpret_cast<database::EFPrimitive*>(1);
    DTVector3d v;
    // The two lookups differ for a missing object: by joint the answer is EFR_OK with null, by tag
    // it is EFR_NULL_POINTER. Both still clear the output.
    EXPECT_EQ(EFR_OK, T().GetCollidableFromIndeces(kNoObject, 0x7FFFFFFF, 0, &out));
    EXPECT_EQ(nullptr, out);
    out = reinterpret_cast<Actor*>(1);
    EXPECT_EQ(EFR_NULL_POINTER, T().GetCollidableFromPrimTag(kNoObject, 0, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(EFR_NULL_POINTER, T().GetCollidableFromIndeces(bare->GetUid(), 0x7FFFFFFF, 0, nullptr));
    EXPECT_EQ(EFR_NULL_POINTER, T().GetCollidableFromPrimTag(bare->GetUid(), 0, nullptr));
    EXPECT_EQ(EFR_NULL_POINTER, T().GetCountPrimitivesFromPrimTag(bare->GetUid(), 0, &count));
    // This refusal clears the count, whereas the refused GetIndecesFromCollidable below leaves
    // owner at 5.
    EXPECT_EQ(0u, count);
    EXPECT_EQ(EFR_NULL_POINTER, T().GetCollidableCount(kNoObject, &count));
    EXPECT_EQ(EFR_NULL_POINTER, T().GetCollidableCount(bare->GetUid(), nullptr));
    EXPECT_EQ(EFR_PHYSICS_NO_GAME_OBJECT, T().EnableCollidableFromJoint(kNoObject, 0x7FFFFFFF, 0));
    EXPECT_EQ(EFR_PHYSICS_NO_GAME_OBJECT, T().EnableCollidableFromTag(kNoObject, 0));
    EXPECT_EQ(EFR_NULL_POINTER, T().EnableCollidableFromTag(bare->GetUid(), 0));
    EXPECT_EQ(EFR_NULL_POINTER, T().SuspendGameObject(bare->GetUid()));
    EXPECT_EQ(EFR_NULL_POINTER, T().ResumeGameObject(kNoObject));
    EXPECT_EQ(EFR_NULL_POINTER, T().RemoveGameObjFromWorld(kNoObject));
    EXPECT_EQ(EFR_NULL_POINTER, T().GetIndecesFromCollidable(nullptr, &owner, &joint));
    EXPECT_EQ(5u, owner);
    EXPECT_EQ(EFR_NULL_POINTER, T().GetPrimTagFromCollidable(nullptr, &count));
    EXPECT_EQ(EFR_NULL_POINTER, T().GetPrimAttribFromCollidable(nullptr, 0, &count));
    EXPECT_EQ(EFR_NULL_POINTER, T().GetPrimHandleFromCollidable(nullptr, &prim));
    EXPECT_EQ(EFR_NULL_POINTER, T().CGetCollisionBox(nullptr, &v, &v));
    // The entries in a braced list must share one signature, so the loop also fails to compile if
    // one of these slots changes its type.
    for (auto entry : {T().EnableCollidablePhysics, T().DisableCollidablePhysics, T().FilterAllCollisions,
                       T().ResumeAllCollisions})
        EXPECT_EQ(EFR_NULL_POINTER, entry(nullptr));
    for (auto query : {T().IsRigidBody, T().IsPhantom, T().IsCharacterProxy, T().IsFixed, T().CRBIsActive})
        EXPECT_EQ(0, query(nullptr));
    // The one query that answers -1 for null, which keeps a missing actor apart from one that is
    // not suspended (0).
    EXPECT_EQ(-1, T().IsSuspended(nullptr));

    Actor* actor = ActorOf(w.Make(3.0f));
    ASSERT_NE(nullptr, actor);
    // With a valid actor a null output is accepted. The attribute index is still checked then: 10
    // passes and 11 is out of range.
    EXPECT_EQ(EFR_OK, T().GetPrimTagFromCollidable(actor, nullptr));
    EXPECT_EQ(EFR_OK, T().GetPrimAttribFromCollidable(actor, 10, nullptr));
    EXPECT_EQ(EFR_OUT_OF_RANGE, T().GetPrimAttribFromCollidable(actor, 11, nullptr));
    EXPECT_EQ(EFR_OK, T().FilterAllCollisions(actor));
    EXPECT_EQ(EFR_OK, T().ResumeAllCollisions(actor));
}

TEST_F(ApiTesmoraTest, RigidBodyPropertiesAreCheckedFieldByFieldBeforeAnyChange)
{
    database::GameObjectInstance* crate = w.Make(3.0f);
    Actor* actor = ActorOf(crate);
    ASSERT_NE(nullptr, actor);
    TesmoraRigidBodyCinfo_ props;
    // Filled with 0xAB first, so a field that GetRBProperties fails to write cannot pass for a
    // sensible value.
    std::memset(&props, 0xAB, sizeof(props));
    ASSERT_EQ(EFR_OK, T().GetRBProperties(actor, &props));
    // The unused fields read back as fixed values that SetRBProperties accepts. That makes a
    // record just read a valid starting point for the cases below.
    EXPECT_EQ(2u, props.muiUnused2);
    EXPECT_EQ(4u, props.muiUnused4);
    EXPECT_EQ(0.0f, props.mafUnused[3]);
    const float mass = props.mfMass;
    const TesmoraRigidBodyCinfo_ good = props;

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One way to spoil a good record. The lambdas capture nothing so that they convert to plain
    // function pointers, which is why NaN is passed in as an argument.
    struct Case
    {
        const char* what;
        void (*spoil)(TesmoraRigidBodyCinfo_&, float);
    };
    // Each case breaks one field. The NaN cases matter because NaN makes every ordered comparison
    // false, so a check written only as "mass below 0" would let it through.
    const Case bad[] = {
        {"negative mass", [](TesmoraRigidBodyCinfo_& p, float) { p.mfMass = -1.0f; }},
        {"NaN mass", [](TesmoraRigidBodyCinfo_& p, float n) { p.mfMass = n; }},
        {"field 4 negative", [](TesmoraRigidBodyCinfo_& p, float) { p.mafUnused[0] = -0.1f; }},
        {"field 8 negative", [](TesmoraRigidBodyCinfo_& p, float) { p.mafUnused[1] = -0.1f; }},
        {"field 12 above 255", [](TesmoraRigidBodyCinfo_& p, float) { p.mafUnused[2] = 255.5f; }},
        {"field 16 of 2", [](TesmoraRigidBodyCinfo_& p, float) { p.mafUnused[3] = 2.0f; }},
        {"field 16 NaN", [](TesmoraRigidBodyCinfo_& p, float n) { p.mafUnused[3] = n; }},
        {"word 32 of 0", [](TesmoraRigidBodyCinfo_& p, float) { p.muiUnused2 = 0; }},
        {"word 32 of 3", [](TesmoraRigidBodyCinfo_& p, float) { p.muiUnused2 = 3; }},
        {"motion type 0", [](TesmoraRigidBodyCinfo_& p, float) { p.muiMotionType = 0; }},
        {"motion type 9", [](TesmoraRigidBodyCinfo_& p, float) { p.muiMotionType = 9; }},
        {"word 40 of 7", [](TesmoraRigidBodyCinfo_& p, float) { p.muiUnused4 = 7; }},
    };
    for (const Case& c : bad)
    {
        TesmoraRigidBodyCinfo_ p = good;
        // The mass is changed as well, so a call that applied the mass before finding the bad
        // field would be caught by the comparison below. The two mass cases then overwrite it with
        // their own bad value.
        p.mfMass = mass + 3.0f;
        c.spoil(p, nan);
        EXPECT_EQ(EFR_OUT_OF_RANGE, T().SetRBProperties(actor, &p)) << c.what;
        TesmoraRigidBodyCinfo_ now;
        T().GetRBProperties(actor, &now);
        EXPECT_EQ(mass, now.mfMass) << c.what;
    }

    // In range (field 16 at 1.99): the mass, then the motion type; fixed, the body leaves the dynamic list.
    TesmoraRigidBodyCinfo_ p = good;
    p.mfMass = 4.0f;
    // Just under the 2.0 that was refused above, so the upper limit is pinned from both sides. The
    // value is accepted but not kept: the field reads back as 0.
    p.mafUnused[3] = 1.99f;
    p.muiMotionType = TESMORA_MOTION_FIXED;
    ASSERT_EQ(EFR_OK, T().SetRBProperties(actor, &p));
    TesmoraRigidBodyCinfo_ now;
    T().GetRBProperties(actor, &now);
    EXPECT_EQ(4.0f, now.mfMass);
    EXPECT_EQ(uint32_t(TESMORA_MOTION_FIXED), now.muiMotionType);
    EXPECT_EQ(0.0f, now.mafUnused[3]);
    EXPECT_EQ(1, T().IsFixed(actor));
    // Changing the motion type must also move the body out of the world's dynamic list, not merely
    // alter the number that is read back.
    EXPECT_TRUE(w.World()->GetDynamicBodies().IsEmpty());
    EXPECT_EQ(EFR_NULL_POINTER, T().SetRBProperties(actor, nullptr));
    EXPECT_EQ(EFR_NULL_POINTER, T().GetRBProperties(nullptr, &now));
}

TEST_F(ApiTesmoraTest, VelocitiesImpulsesForcesAndSleep)
{
    TesmoraWorldCinfo_ params = {};
    T().GetPhysicsWorldParameters(&params);
    // Without gravity the only speed a body has is what the test gives it, so the expected values
    // follow from mass, impulse and force alone.
    params.mGravity = DTVector3d(0.0f, 0.0f, 0.0f);
    T().SetPhysicsWorldParameters(&params);
    database::GameObjectInstance* crate = w.Make(3.0f);
    Actor* actor = ActorOf(crate);
    ASSERT_NE(nullptr, actor);
    TesmoraRigidBodyCinfo_ props;
    T().GetRBProperties(actor, &props);
    // A mass of 2 makes the division visible: an impulse of 2 gives a speed of 1, and a force of 4
    // an acceleration of 2.
    props.mfMass = 2.0f;
    ASSERT_EQ(EFR_OK, T().SetRBProperties(actor, &props));

    const DTVector3d up(0.0f, 1.0f, 0.0f);
    DTVector3d v;
    ASSERT_EQ(EFR_OK, T().SetRBLinearVelocity(actor, &up));
    ASSERT_EQ(EFR_OK, T().GetRBLinearVelocity(actor, &v));
    EXPECT_EQ(1.0f, v.y);
    const DTVector3d impulse(2.0f, 0.0f, 0.0f);
    ASSERT_EQ(EFR_OK, T().ApplyImpulseToRB(actor, &impulse));
    T().GetRBLinearVelocity(actor, &v);
    // Only x is checked, since the upward speed of 1 set before is still there: an impulse adds to
    // the velocity and does not replace it.
    EXPECT_FLOAT_EQ(1.0f, v.x);  // impulse / mass
    const DTVector3d spin(0.0f, 2.0f, 0.0f);
    ASSERT_EQ(EFR_OK, T().SetRBAngularVelocity(actor, &spin));
    T().GetRBAngularVelocity(actor, &v);
    EXPECT_EQ(2.0f, v.y);

    // A force acts over the world's step time: after a frame, force / mass x dt more speed.
    w.Frames(1);
    // The step time is read after a frame has run. It must be positive, or the force check below
    // would compare zero with zero and prove nothing.
    const float dt = w.World()->GetStepInfo().mfDeltaTime;
    ASSERT_GT(dt, 0.0f);
    const DTVector3d still(0.0f, 0.0f, 0.0f);
    // Both velocities go back to zero so that the speed measured after the frame comes from the
    // force alone.
    T().SetRBLinearVelocity(actor, &still);
    T().SetRBAngularVelocity(actor, &still);
    const DTVector3d force(0.0f, 0.0f, 4.0f);
    ASSERT_EQ(EFR_OK, T().ApplyForceToRB(actor, &force));
    w.Frames(1);
    T().GetRBLinearVelocity(actor, &v);
    // With a step of 1/60 s, for example, this expects 4 / 2 / 60, about 0.033.
    EXPECT_NEAR(4.0f / 2.0f * dt, v.z, 1e-5f);

    DTQuaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_EQ(EFR_OK, T().SetRBRotation(actor, &q));
    DTQuaternion back;
    ASSERT_EQ(EFR_OK, T().GetRBRotation(actor, &back));
    // A quaternion and its negative describe the same rotation, so the sign of w is ignored.
    EXPECT_NEAR(1.0f, std::fabs(back.w), 1e-6f);
    ASSERT_EQ(EFR_OK, T().RBForceInactive(actor));
    EXPECT_EQ(0, T().CRBIsActive(actor));
    ASSERT_EQ(EFR_OK, T().RBForceActive(actor));
    EXPECT_EQ(1, T().CRBIsActive(actor));
    EXPECT_EQ(EFR_OK, T().GetRBCenterOfMass(actor, &v));

    // Missing arguments; a body out of its world takes no force or torque, but an impulse.
    EXPECT_EQ(EFR_NULL_POINTER, T().ApplyForceToRB(actor, nullptr));
    EXPECT_EQ(EFR_NULL_POINTER, T().ApplyPointForceToRB(actor, &force, nullptr));
    EXPECT_EQ(EFR_NULL_POINTER, T().ApplyPointImpulseToRB(nullptr, &force, &force));
    EXPECT_EQ(EFR_NULL_POINTER, T().SetRBRotation(actor, nullptr));
    EXPECT_EQ(EFR_NULL_POINTER, T().GetRBCenterOfMass(actor, nullptr));
    // Removal comes last because the body does not return to the world in this test, and the force
    // calls above need it there.
    ASSERT_EQ(EFR_OK, T().RemoveGameObjFromWorld(crate->GetUid()));
    EXPECT_EQ(EFR_NULL_POINTER, T().ApplyForceToRB(actor, &force));
    EXPECT_EQ(EFR_NULL_POINTER, T().ApplyTorqueToRB(actor, &force));
    EXPECT_EQ(EFR_OK, T().ApplyImpulseToRB(actor, &impulse));
}

// Handed over as the action callback. Running at all is the failure, which ADD_FAILURE records
// without stopping the test.
void NeverCalled(TesmoraStepCInfo_*, Actor*, unsigned long)
{
    ADD_FAILURE() << "an action callback was called";
}
void NeverCalledPair(TesmoraStepCInfo_*, Actor*, Actor*, unsigned long)
{
    ADD_FAILURE() << "an action callback was called";
}

TEST_F(ApiTesmoraTest, ActionCallbacksRegisterNothing)
{
    Actor* a = ActorOf(w.Make(3.0f));
    Actor* b = ActorOf(w.Make(6.0f));
    // Both handles start as a junk 1, so the null checks show that the entries write null and do
    // not just leave the variable alone.
    TesmoraUnaryAction* unary = reinterpret_cast<TesmoraUnaryAction*>(1);
    TesmoraBinaryAction* binary = reinterpret_cast<TesmoraBinaryAction*>(1);
    EXPECT_EQ(EFR_OK, T().AddUnaryActionCB(a, NeverCalled, 3, &unary));
    EXPECT_EQ(nullptr, unary);
    EXPECT_EQ(EFR_OK, T().AddBinaryActionCB(a, b, NeverCalledPair, 3, &binary));
    EXPECT_EQ(nullptr, binary);
    // Gives the world five frames in which a registered callback would have run and failed the
    // test.
    w.Frames(5);
    EXPECT_EQ(EFR_NULL_POINTER, T().AddUnaryActionCB(nullptr, NeverCalled, 3, &unary));
    EXPECT_EQ(EFR_NULL_POINTER, T().AddUnaryActionCB(a, nullptr, 3, &unary));
    EXPECT_EQ(EFR_NULL_POINTER, T().AddBinaryActionCB(a, nullptr, NeverCalledPair, 3, &binary));
    EXPECT_EQ(EFR_NULL_POINTER, T().AddBinaryActionCB(a, b, NeverCalledPair, 3, nullptr));
    // Removal accepts the address of a null handle; only a null address is refused.
    EXPECT_EQ(EFR_OK, T().RemoveUnaryActionCB(&unary));
    EXPECT_EQ(EFR_NULL_POINTER, T().RemoveUnaryActionCB(nullptr));
    EXPECT_EQ(EFR_OK, T().RemoveBinaryActionCB(&binary));
    EXPECT_EQ(EFR_NULL_POINTER, T().RemoveBinaryActionCB(nullptr));
}
// A counter at file scope, because the filter is a plain function pointer and cannot carry state
// of its own.
int32_t gFilterCalls = 0;
int32_t CountAndPass(const TesmoraFilterQuery_*)
{
    ++gFilterCalls;
    return 1;
}
// Returns 0 to leave an actor out and 1 to let it through. The test marks the upper box with 7 so
// that a ray passes it by.
int32_t RefuseTheFilterInfo7(uint32_t, Actor* actor, TesmoraActorFilter_*)
{
    return actor->GetCollisionFilterInfo() == 7 ? 0 : 1;
}

TEST_F(ApiTesmoraTest, RaysFiltersAndFilterInfo)
{
    database::GameObjectInstance* low = w.Make(0.0f, 0.5f, kFixedBox);
    database::GameObjectInstance* high = w.Make(3.0f, 0.5f, kFixedBox);
    w.Frames(1);
    // The ray runs straight down for 20 units through both boxes, which lie at heights 3 and 0
    // with a half size of 0.5.
    const DTVector3d from(0, 10, 0), to(0, -10, 0);
    TesmoraRayCastResult_ hit = {};
    ASSERT_EQ(EFR_OK, T().CastRay(&from, &to, 0, &hit));
    EXPECT_EQ(1u, hit.muiHit);
    EXPECT_EQ(ActorOf(high), hit.mpActor);
    // The ray reaches y = 3.5 after 6.5 of its 20 units, and 6.5 / 20 = 0.325.
    EXPECT_NEAR(0.325f, hit.mfFraction, 1e-5f);  // the top of the high box at y = 3.5
    EXPECT_NEAR(1.0f, hit.mNormal.y, 1e-5f);
    // A box has no triangles, so the triangle number is all ones and not 0, which could be a real
    // index.
    EXPECT_EQ(0xFFFFFFFFu, hit.muiTriangle);

    unsigned long info = 0;
    EXPECT_EQ(EFR_OK, T().SetCollisionFilterInfo(ActorOf(high), 7));
    EXPECT_EQ(EFR_OK, T().GetCollisionFilterInfo(ActorOf(high), &info));
    EXPECT_EQ(7u, info);
    const TesmoraActorFilter_ skip7 = {0, &RefuseTheFilterInfo7};
    ASSERT_EQ(EFR_OK, T().CastRayGetClosestHit(&from, &to, 0, &skip7, &hit));
    // The upper box is still first along the ray, so getting the lower one shows that the filter
    // was asked and its refusal respected.
    EXPECT_EQ(ActorOf(low), hit.mpActor);
    TesmoraRayCastResult_ all[4];
    // Capacity on the way in, number of hits on the way out: four places offered, two used.
    unsigned long count = 4;
    ASSERT_EQ(EFR_OK, T().CastRayGetAllHits(&from, &to, 0, nullptr, all, &count));
    EXPECT_EQ(2u, count);

    // Reset right before use, so the count comes from this one ray and not from an earlier run of
    // the test.
    gFilterCalls = 0;
    EXPECT_EQ(EFR_OK, T().RegisterCollisionFilter(&CountAndPass));
    ASSERT_EQ(EFR_OK, T().CastRay(&from, &to, 0x11, &hit));
    EXPECT_GT(gFilterCalls, 0) << "the ray-actor filter is asked";
    // Puts null callbacks back, so the counting filter is not consulted by later casts or tests.
    EXPECT_EQ(EFR_OK, T().RegisterCollisionFilters({nullptr, nullptr, nullptr, nullptr}));

    // Bad input: a result code (and a message), nothing hit.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const DTVector3d bad(nan, 0, 0);
    struct Case
    {
        const char* mName;
        long mResult, mExpected;
    };
    // The calls run while the table is initialised, in the order written, and the loop afterwards
    // only compares the stored codes.
    const Case cases[] = {
        {"null result", T().CastRay(&from, &to, 0, nullptr), EFR_NULL_POINTER},
        {"null end", T().CastRayGetClosestHit(&from, nullptr, 0, nullptr, &hit), EFR_NULL_POINTER},
        {"NaN start", T().CastRay(&bad, &to, 0, &hit), EFR_OUT_OF_RANGE},
        {"no length", T().CastRay(&from, &from, 0, &hit), EFR_OUT_OF_RANGE},
        {"all hits without a count", T().CastRayGetAllHits(&from, &to, 0, nullptr, all, nullptr), EFR_NULL_POINTER},
        {"all hits of no length", T().CastRayGetAllHits(&to, &to, 0, nullptr, all, &count), EFR_OUT_OF_RANGE},
        {"filter info of null", T().SetCollisionFilterInfo(nullptr, 1), EFR_NULL_POINTER},
        {"filter info into null", T().GetCollisionFilterInfo(ActorOf(low), nullptr), EFR_NULL_POINTER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mExpected, c.mResult) << c.mName;
    // The successful casts above had filled this record, so a hit of 0 means the refused ones
    // reset it.
    EXPECT_EQ(0u, hit.muiHit);
}

TEST_F(ApiTesmoraTest, CharacterProxiesFromAnObjectsPhantom)
{
    const uint32_t kPhantom = 0x002;
    // The walker's centre at 0.6 with a half size of 0.5 puts its underside at 0.1. The ground box
    // reaches up to y = 0, which leaves the gap of a tenth used below.
    database::GameObjectInstance* walker = w.Make(0.6f, 0.5f, kPhantom);
    w.Make(-0.5f, 0.5f, kFixedBox);  // ground under it
    Tesmora::CharacterProxy* proxy = nullptr;
    TesmoraCharacterProxyCinfo_ cinfo = {};
    cinfo.mfMaxSlopeCos = 0.5f;
    ASSERT_EQ(EFR_OK, T().CreateCharacterProxy(walker->GetUid(), &cinfo, &proxy));
    ASSERT_NE(nullptr, proxy);
    Tesmora::CharacterProxy* handle = nullptr;
    EXPECT_EQ(EFR_OK, T().GetCharacterProxyHandle(walker->GetUid(), &handle));
    EXPECT_EQ(proxy, handle);
    TesmoraCharacterProxyCinfo_ back = {};
    EXPECT_EQ(EFR_OK, T().GetCharacterProxyCinfo(proxy, &back));
    EXPECT_NEAR(0.5f, back.mfMaxSlopeCos, 1e-6f);
    // The margin was sent as 0 and reads back as 0.05, so zero is not taken literally.
    EXPECT_EQ(0.05f, back.mfMargin);

    const DTVector3d v(1, 0, 0);
    EXPECT_EQ(EFR_OK, T().SetCharacterProxyVelocity(proxy, &v));
    // Thirty frames at 1 m/s are expected to cover 0.5 m, which means frames of 1/60 s.
    w.Frames(30);
    DTVector3d at, read;
    EXPECT_EQ(EFR_OK, T().GetCharacterProxyPosition(proxy, &at));
    EXPECT_NEAR(0.5f, at.x, 0.05f) << "half a second at 1 m/s";
    EXPECT_NEAR(at.x, walker->GetTransfo()->GetWorldMatrix().GetPos().x, 1e-5f) << "written back into the object";
    EXPECT_EQ(EFR_OK, T().GetCharacterProxyVelocity(proxy, &read));
    // A tolerance of 0 asks for the identical vector: moving along must not have altered the
    // stored velocity.
    EXPECT_TRUE(read.IsEqual(v, 0.0f));
    TesmoraSupportSurfaceInfo_ support = {};
    const DTVector3d down(0, -1, 0);
    EXPECT_EQ(EFR_OK, T().CheckCharacterProxySupport(proxy, &down, &support));
    EXPECT_EQ(0u, support.muiState) << "a tenth above the ground";
    // Set down onto the ground and still: supported.
    const DTVector3d still(0, 0, 0), onto(at.x, 0.49f, 0);
    // The proxy is stopped before it is placed, so it stays at the chosen spot. A centre at 0.49
    // puts the underside 0.01 into the ground, close enough to count as supported.
    EXPECT_EQ(EFR_OK, T().SetCharacterProxyVelocity(proxy, &still));
    EXPECT_EQ(EFR_OK, T().SetCharacterProxyPosition(proxy, &onto));
    w.Frames(2);
    EXPECT_EQ(EFR_OK, T().CheckCharacterProxySupport(proxy, &down, &support));
    EXPECT_EQ(1u, support.muiState);
    EXPECT_NEAR(1.0f, support.mNormal.y, 1e-3f);

    TesmoraCharacterManifoldInfo_* contacts = nullptr;
    unsigned long count = 9;
    EXPECT_EQ(EFR_OK, T().QueryCharacterContacts(proxy, &contacts, &count));
    // The number of contacts is left open. What must hold is the pairing: no contacts and no
    // array, or some contacts and an array to free.
    EXPECT_EQ(count == 0, contacts == nullptr);
    if (contacts != nullptr)
        MMFree(contacts);
    TesmoraCharacterManifoldInfo_ one[1];
    // The buffer holds a single record, but the count returned may be larger because it reports
    // all contacts found.
    EXPECT_EQ(EFR_OK, T().QueryCharacterContactsPrealloc(proxy, 1, one, &count));

    struct Case
    {
        const char* mName;
        long mResult, mExpected;
    };
    // Points at an existing array, so its address gives QueryCharacterContacts an output that is
    // already set, which it must refuse.
    TesmoraCharacterManifoldInfo_* set = one;
    // The first case is refused without touching proxy, and the later cases depend on that because
    // they go on using it.
    const Case cases[] = {
        {"proxy of no object", T().CreateCharacterProxy(kNoObject, &cinfo, &proxy), EFR_PHYSICS_NO_GAME_OBJECT},
        {"no record", T().CreateCharacterProxy(walker->GetUid(), nullptr, &proxy), EFR_NULL_POINTER},
        {"null velocity", T().SetCharacterProxyVelocity(proxy, nullptr), EFR_NULL_POINTER},
        {"null proxy", T().GetCharacterProxyPosition(nullptr, &at), EFR_NULL_POINTER},
        {"contacts into a set array", T().QueryCharacterContacts(proxy, &set, &count), EFR_NULL_POINTER},
        {"support without a record", T().CheckCharacterProxySupport(proxy, &down, nullptr), EFR_NULL_POINTER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mExpected, c.mResult) << c.mName;
}

TEST_F(ApiTesmoraTest, PhantomQueriesAndTheirArrays)
{
    const uint32_t kPhantom = 0x002;
    // The zone reaches one unit in each direction and the crate 0.3, both around the origin, so
    // the crate lies wholly inside.
    database::GameObjectInstance* zone = w.Make(0.0f, 1.0f, kPhantom);
    database::GameObjectInstance* crate = w.Make(0.0f, 0.3f, kFixedBox);
    w.Frames(2);
    Actor* phantom = ActorOf(zone);
    ASSERT_EQ(1, T().IsPhantom(phantom));
    TesmoraLinearCastResult_* array = nullptr;
    unsigned long count = 0;
    ASSERT_EQ(EFR_OK, T().QueryPhantomPenetrations(phantom, &array, &count));
    ASSERT_NE(nullptr, array);
    EXPECT_GT(count, 0u);
    // A pair may be reported with several results, so the number is not fixed; each of them has to
    // name the crate.
    for (unsigned long i = 0; i < count; ++i)
        EXPECT_EQ(ActorOf(crate), array[i].mpActor);
    EXPECT_EQ(EFR_OK, T().DeleteLinearCastResultArray(&array));
    EXPECT_EQ(nullptr, array);
    TesmoraLinearCastResult_ two[2];
    EXPECT_EQ(EFR_OK, T().QueryPhantomPenetrationsPrealloc(phantom, 2, two, &count));
    EXPECT_LE(count, 2u);

    // A sweep of the phantom's box from far left to far right meets the crate.
    const TesmoraLinearCastCinfo_ cast = {DTVector3d(-10, 0, 0), DTVector3d(10, 0, 0)};
    // Has to be null before the sweep, which refuses an array pointer that is already set.
    TesmoraLinearCastResult_* hits = nullptr;
    unsigned long hitCount = 0, startCount = 7;
    TesmoraLinearCastResult_* starts = nullptr;
    ASSERT_EQ(EFR_OK, T().SetPhantomPositionAndLinearCast(phantom, &cast, &hits, &hitCount, &starts, &startCount));
    // ASSERT is needed here: without hits the array stays null and the next line would read
    // through it.
    ASSERT_EQ(1u, hitCount);
    EXPECT_EQ(ActorOf(crate), hits[0].mpActor);
    // startCount began at 7, so 0 shows it was written, while the start array itself stays null.
    EXPECT_EQ(0u, startCount);
    EXPECT_EQ(nullptr, starts);

    unsigned long closest = 5;
    TesmoraLinearCastResult_ result;
    EXPECT_EQ(EFR_OK, T().QueryClosestPoint(phantom, &result, &closest));
    EXPECT_EQ(0u, closest);
    struct Case
    {
        const char* mName;
        long mResult, mExpected;
    };
    // The case with hits already set relies on the array from the sweep, which is why that array
    // is deleted only after the table.
    const Case cases[] = {
        {"capacity 0 before the actor", T().QueryPhantomPenetrationsPrealloc(nullptr, 0, two, &count), EFR_OUT_OF_RANGE},
        {"not a phantom", T().QueryPhantomPenetrations(ActorOf(crate), &array, &count), EFR_NULL_POINTER},
        {"hits already set", T().SetPhantomPositionAndLinearCast(phantom, &cast, &hits, &hitCount, nullptr, nullptr),
         EFR_NULL_POINTER},
        {"no array to delete", T().DeleteLinearCastResultArray(nullptr), EFR_NULL_POINTER},
        {"listener on null", T().RegisterListener(nullptr, 0xFFFFFFFF, 57, 0), EFR_NULL_POINTER},
        {"keyed null", T().GetFloorAttribs(nullptr, nullptr), EFR_NULL_POINTER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mExpected, c.mResult) << c.mName;
    EXPECT_EQ(EFR_OK, T().DeleteLinearCastResultArray(&hits));

    // The phantom's owner listens to its own overlaps.
    EXPECT_EQ(EFR_OK, T().RegisterListener(phantom, 0xFFFFFFFF, 57, 0));
    // Unregistering repeats the target and type used to register, because together with the owner
    // they identify the entry.
    EXPECT_EQ(EFR_OK, T().UnregisterListener(phantom, 0xFFFFFFFF, 57));
    // No environment triangle behind a rigid body: zeroed attributes, and no corners.
    const TesmoraKeyedCollidable_ keyed = {ActorOf(crate), 0};
    // The keyed record names a rigid body, not static collision, so each entry below takes its
    // path for a missing level.
    EnvPrimAttribs_ attributes;
    // The 0x5A pattern makes sure that the zero read below was written by the call and was not
    // there before.
    std::memset(&attributes, 0x5A, sizeof(attributes));
    EXPECT_EQ(EFR_OK, T().GetFloorAttribs(&keyed, &attributes));
    EXPECT_EQ(0u, attributes.muiFilter);
    DTVector3d corners[3];
    EXPECT_EQ(EFR_FAILURE, T().GetFloorTriangleVertices(&keyed, corners));
    TesmoraCollisionPolygonCInfo_ info = {};
    // Asking for the plane needs a triangle and reports 1 without one. Asking only for attributes
    // reports 0 and leaves the pointer null, so the result code covers the triangle bits alone.
    EXPECT_EQ(1, T().GetCollisionPolygonCInfo(&keyed, &info, 0x1));
    EXPECT_EQ(0, T().GetCollisionPolygonCInfo(&keyed, &info, 0x8));
    EXPECT_EQ(nullptr, info.mpAttributes);
}

}  // namespace
