// The Bullet system and world: shared objects and pools, default and logic-set step parameters and their
// sub-steps, the broad-phase filter, the near-phase rule for phantoms and the dispatcher's ignore mask.
#include "Engine/Libraries/Tesmora/Bullet/World_Bullet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <btBulletDynamicsCommon.h>
#include <boost/make_shared.hpp>

#include "Engine/Libraries/Tesmora/Bullet/BulletDefaultCollisionConfiguration.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/PhysicsSystemBullet.h"
#include "Engine/Libraries/Tesmora/Bullet/RigidBody_Bullet.h"
#include "Engine/Libraries/Tesmora/TesmoraTestUtil.h"
#include "Libraries/Base/Stream/DTIniFile.h"

namespace
{
using tesmoratest::PlaceJoint;
using tesmoratest::TestPrimitive;

// Global because Bullet's tick callback is a plain function; the fixture sets it back to 0 for
// each test.
int gSubSteps = 0;
// Bullet calls this once per internal sub-step, not once per stepSimulation, so the count shows
// how a frame was divided.
void CountSubStep(btDynamicsWorld*, btScalar)
{
    ++gSubSteps;
}

// Gives each test an initialised system, its default world and boxes that the fixture owns.
// Members are destroyed in reverse order of declaration: bodies first, then the joints they were
// built on, then the system.
class BulletWorldTest : public ::testing::Test
{
protected:
    BulletWorldTest()
    {
        system.Init();
        world = static_cast<Tesmora::World_Bullet*>(system.GetDefaultWorld());
        gSubSteps = 0;
        // Must follow Init, which has to have run before the default world is fetched.
        world->GetBulletWorld()->setInternalTickCallback(&CountSubStep);
    }
    ~BulletWorldTest() override
    {
        // Runs before any member is destroyed, so the bodies leave while the world still exists.
        for (auto& body : bodies)
            body->RemoveFromWorld();
    }
    // Adds a cube of side 1 centred at (x, y, 0). A floor at y = -0.5 thus has its top at 0, and a
    // box resting on it has its centre at 0.5. The returned pointer is borrowed and stays good
    // when the vector grows, since only the owning pointers move.
    Tesmora::RigidBody_Bullet* Box(float x, float y, TesmoraMotionType_e type, uint32_t filterInfo = 0)
    {
        joints.emplace_back(new DTTransfo());
        PlaceJoint(*joints.back(), x, y, 0.0f);
        auto primitive = boost::make_shared<TestPrimitive>(joints.back().get(), type);
        primitive->Box(0.5f, 0.5f, 0.5f);
        bodies.emplace_back(Tesmora::RigidBody_Bullet::Create(primitive));
        // Set before the body enters the world, so that the first broad-phase queries already
        // carry this word.
        bodies.back()->SetCollisionFilterInfo(filterInfo);
        bodies.back()->AddToWorld(*world);
        return bodies.back().get();
    }
    void SetStep(float tau, unsigned long iterations)
    {
        TesmoraWorldCinfo_ params = {};
        // The current parameters are read first so that gravity and the other settings survive the
        // change.
        world->GetParameters(params);
        params.mfSolverTau = tau;
        params.muiSolverIterations = iterations;
        world->SetParameters(params);
    }
    // Sums the points of every manifold in the dispatcher, not those of one body, so tests
    // expecting 0 need a scene without other contacts.
    int ManifoldPoints() const
    {
        int points = 0;
        btDispatcher* dispatcher = world->GetBulletWorld()->getDispatcher();
        for (int i = 0; i < dispatcher->getNumManifolds(); ++i)
            points += dispatcher->getManifoldByIndexInternal(i)->getNumContacts();
        return points;
    }

    Tesmora::PhysicsSystemBullet system;
    Tesmora::World_Bullet* world = nullptr;
    std::vector<std::unique_ptr<DTTransfo>> joints;
    std::vector<std::unique_ptr<Tesmora::RigidBody_Bullet>> bodies;
};

TEST_F(BulletWorldTest, AnUnconfiguredWorldStepsEachFrameAndABodyRestsOnTheFloor)
{
    TesmoraWorldCinfo_ params = {};
    world->GetParameters(params);
    EXPECT_TRUE(params.mGravity.IsEqual(DTVector3d(0.0f, -10.0f, 0.0f), 0.0f));
    EXPECT_EQ(1.0f / 60.0f, params.mfSolverTau);
    EXPECT_EQ(4u, params.muiSolverIterations);
    Box(0.0f, -0.5f, TESMORA_MOTION_FIXED);
    Tesmora::RigidBody_Bullet* body = Box(0.0f, 3.0f, TESMORA_MOTION_DYNAMIC);
    system.Step(1.0f / 60.0f);
    // One frame is exactly one default sub-step, so nothing is carried over.
    EXPECT_EQ(1, gSubSteps);
    EXPECT_LT(body->GetCenterOfMassInWorld().y, 3.0f);
    // Two seconds of frames: the box lands and stays on the floor instead of passing through it.
    for (int i = 0; i < 120; ++i)
        system.Step(1.0f / 60.0f);
    // The first frame plus the 120 of the loop.
    EXPECT_EQ(121, gSubSteps);
    EXPECT_NEAR(0.5f, body->GetCenterOfMassInWorld().y, 0.02f);
}

TEST_F(BulletWorldTest, LogicStepParametersRunWholeSubStepsUpToTheLimitAndCarryTheRest)
{
    SetStep(1.0f / 60.0f, 4);
    // 0.04 s holds 2.4 sub-steps of 1/60 s: two run and 0.4 of one remains.
    system.Step(0.04f);
    EXPECT_EQ(2, gSubSteps);
    system.Step(0.012f);  // with the 0.0067 s carried over: a third sub-step
    EXPECT_EQ(3, gSubSteps);
    gSubSteps = 0;
    system.Step(0.2f);
    // About 0.202 s is due with the remainder, worth twelve sub-steps, but the limit stops at
    // four.
    EXPECT_EQ(4, gSubSteps);
}

TEST_F(BulletWorldTest, SystemSharesItsObjectsAmongWorldsAndKeepsThemThroughShutdown)
{
    // Built on the system's own objects, so the comparisons below test for identity, not for equal
    // settings.
    std::unique_ptr<Tesmora::World_Bullet> second(
        new Tesmora::World_Bullet(system.GetDispatcher(), system.GetBroadphase(), system.GetSolver(),
                                  system.GetCollisionConfiguration()));
    EXPECT_EQ(world->GetBulletWorld()->getBroadphase(), second->GetBulletWorld()->getBroadphase());
    EXPECT_EQ(world->GetBulletWorld()->getDispatcher(), second->GetBulletWorld()->getDispatcher());
    EXPECT_EQ(world->GetBulletWorld()->getConstraintSolver(),
              second->GetBulletWorld()->getConstraintSolver());
    // The second world goes before Shutdown, while everything it was built on is certainly in
    // place.
    second.reset();
    system.Shutdown();
    EXPECT_NE(nullptr, system.GetDispatcher());
    char profile[256];
    system.DumpProfile(profile);
    EXPECT_NE(0u, std::strlen(profile));
}

TEST(BulletPhysicsSystem, InitTwiceLeavesOneSetOfSharedObjects)
{
    Tesmora::PhysicsSystemBullet system;
    EXPECT_EQ(nullptr, system.GetDispatcher());
    system.Init();
    system.Init();
    ASSERT_NE(nullptr, system.GetDispatcher());
    // A second Init that replaced the configuration but kept the dispatcher would break this link.
    EXPECT_EQ(system.GetCollisionConfiguration(), system.GetDispatcher()->getCollisionConfiguration());
}

TEST(BulletPhysicsSystem, PoolSizesComeFromTheSettingsWhateverTheKeysCase)
{
    DTIniFile none;
    const Tesmora::BulletPoolSizes defaults = Tesmora::ReadBulletPoolSizes(none);
    EXPECT_EQ(64u, defaults.muiManifolds);
    EXPECT_EQ(64u, defaults.muiAlgorithms);
    // The first key is all lower case to test the lookup; the second has the value 0, which must
    // give the default of 64 and not an empty pool.
    const std::string text = "bulletpersistentmanifoldpoolsize = 16\nBulletCollisionAlgorithmPoolSize = 0\n";
    DTIniFile settings;
    ASSERT_TRUE(settings.Read("ENGINE.INI", text.c_str(), text.size(), false));
    const Tesmora::BulletPoolSizes read = Tesmora::ReadBulletPoolSizes(settings);
    EXPECT_EQ(16u, read.muiManifolds);
    EXPECT_EQ(64u, read.muiAlgorithms);

    // Chunks of that many elements of the installed library's sizes, rounded up to 32 bytes.
    Tesmora::BulletDefaultCollisionConfiguration configuration(read.muiManifolds, read.muiAlgorithms);
    Tesmora::BulletPoolAllocator& manifolds = configuration.GetEngineManifoldPool();
    // Adding 31 before the integer division rounds up: a size of 100 would become 131 / 32 = 4
    // blocks, or 128 bytes.
    EXPECT_EQ(int((sizeof(btPersistentManifold) + 31) / 32 * 32), manifolds.getElementSize());
    EXPECT_EQ(0, manifolds.getElementSize() % 32);
    EXPECT_EQ(0, configuration.GetEngineAlgorithmPool().getElementSize() % 32);
    void* one = manifolds.allocate(sizeof(btPersistentManifold));
    EXPECT_TRUE(manifolds.validPtr(one));
    // One of the 16 configured elements is in use.
    EXPECT_EQ(15, manifolds.getFreeCount());
    manifolds.freeMemory(one);
}

TEST_F(BulletWorldTest, ContactsComeFromTheEnginePools)
{
    SetStep(1.0f / 60.0f, 4);
    Box(0.0f, -0.5f, TESMORA_MOTION_FIXED);
    // The bottom of this box is at -0.1, already 0.1 inside the floor, so the first step must
    // produce a contact.
    Box(0.0f, 0.4f, TESMORA_MOTION_DYNAMIC);
    system.Step(1.0f / 60.0f);
    EXPECT_GT(ManifoldPoints(), 0);
    // One touching pair takes one manifold from the engine's pool.
    EXPECT_EQ(1, system.GetCollisionConfiguration()->GetEngineManifoldPool().getUsedCount());
    EXPECT_GE(system.GetCollisionConfiguration()->GetEngineAlgorithmPool().getUsedCount(), 1);
}

// Keeps a copy of each question put to logic. The fixture does not reset it, so a test must clear
// it first.
std::vector<TesmoraFilterQuery_> gAsked;
// Returning 0 refuses the pair, which is why no pairs are left below.
int32_t Refuse(const TesmoraFilterQuery_* query)
{
    gAsked.push_back(*query);
    return 0;
}

TEST_F(BulletWorldTest, OnceLogicFiltersExistKinematicPairsAreRefusedAndTheRestAskLogic)
{
    gAsked.clear();
    TesmoraCollisionFilters_ filters = {&Refuse, nullptr, nullptr, nullptr};
    world->SetCollisionFilter(filters);
    SetStep(1.0f / 60.0f, 4);
    // All three boxes overlap each other, so each pair would reach the filter. The words 0x11,
    // 0x22 and 0x33 identify the boxes in the recorded queries.
    Box(0.0f, 0.0f, TESMORA_MOTION_KEYFRAMED, 0x11);
    Box(0.5f, 0.0f, TESMORA_MOTION_KEYFRAMED, 0x22);
    Box(0.0f, 0.6f, TESMORA_MOTION_DYNAMIC, 0x33);
    system.Step(1.0f / 60.0f);
    EXPECT_EQ(0,
              world->GetBulletWorld()->getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs());
    EXPECT_EQ(0, ManifoldPoints());
    ASSERT_FALSE(gAsked.empty());
    for (const TesmoraFilterQuery_& q : gAsked)
    {
        // A query without 0x33 could only be the keyframed pair, which has to be refused without
        // asking logic.
        EXPECT_TRUE(q.muiWord0 == 0x33 || q.muiWord1 == 0x33) << std::hex << q.muiWord0 << " " << q.muiWord1;
        EXPECT_EQ(0u, q.muiAttributes);
    }
}

TEST_F(BulletWorldTest, PlainPhantomsListOverlapsWithoutContactsWhileCharactersCollide)
{
    SetStep(1.0f / 60.0f, 4);
    Box(0.0f, 0.0f, TESMORA_MOTION_FIXED);
    btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
    btPairCachingGhostObject ghost;
    ghost.setCollisionShape(&shape);
    // The ghost spans y from 0 to 1 and the fixed box from -0.5 to 0.5, so they overlap by half a
    // unit.
    ghost.getWorldTransform().setOrigin(btVector3(0.0f, 0.5f, 0.0f));
    ghost.setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
    world->AddPhantom(&ghost);
    system.Step(1.0f / 60.0f);
    EXPECT_EQ(1, ghost.getNumOverlappingObjects());
    EXPECT_EQ(0, ManifoldPoints());

    // Only the flags change; the near callback reads them again in the next step and now lets the
    // pair through.
    ghost.setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
    system.Step(1.0f / 60.0f);
    EXPECT_GT(ManifoldPoints(), 0);

    // With the phantoms' narrow phase switched on, a plain phantom's pairs get contacts too.
    ghost.setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
    world->ActivatePhantomNarrowPhase(true);
    // Works on the ghost's own pair cache, outside a step.
    world->DispatchAllCollisionPairs(ghost.getOverlappingPairCache());
    EXPECT_GT(ManifoldPoints(), 0);
    world->ActivatePhantomNarrowPhase(false);
    // The ghost is a local object and must leave the world before it goes out of scope.
    world->RemovePhantom(&ghost);
}

TEST_F(BulletWorldTest, AnIgnoreMaskSkipsPairsWithTheFlagsItNames)
{
    SetStep(1.0f / 60.0f, 4);
    Tesmora::RigidBody_Bullet* ground = Box(0.0f, -0.5f, TESMORA_MOTION_FIXED);
    // Placed 0.05 into the ground, so contacts would appear at once if the mask did not work.
    Tesmora::RigidBody_Bullet* box = Box(0.0f, 0.45f, TESMORA_MOTION_DYNAMIC);
    EXPECT_EQ(0u, Tesmora::GetIgnoreMask(*box->GetSpecificRigidBody()));
    // The mask names flags of the other object: the ground is static, so the box passes through
    // it.
    Tesmora::SetIgnoreMask(*box->GetSpecificRigidBody(), btCollisionObject::CF_STATIC_OBJECT);
    for (int i = 0; i < 30; ++i)
        system.Step(1.0f / 60.0f);
    EXPECT_EQ(0, ManifoldPoints());
    // Half a second of free fall at 10 units/s² covers about 1.25 units, taking the box from 0.45
    // to well below 0.
    EXPECT_LT(box->GetCenterOfMassInWorld().y, 0.0f);
    // Back to 0: the box stands on the ground again once it is placed above it.
    Tesmora::SetIgnoreMask(*box->GetSpecificRigidBody(), 0);
    DTMatrix above = DTMatrix::Identity();
    above.GetPos() = DTVector3d(0.0f, 0.6f, 0.0f);
    box->SetTransform(above);
    // The fall has built up about 5 units/s downwards, which would otherwise drive the box into
    // the ground after it is moved.
    box->SetLinearVelocity(DTVector3d(0, 0, 0));
    for (int i = 0; i < 60; ++i)
        system.Step(1.0f / 60.0f);
    EXPECT_NEAR(0.5f, box->GetCenterOfMassInWorld().y, 0.02f);
    (void)ground;
}

TEST_F(BulletWorldTest, RayCastsInAnEmptyWorldMissAndTouchOnlyTheHitFlag)
{
    TesmoraRayCastResult_ hit;
    // A fill pattern instead of zeros shows which fields the call writes: muiTriangle must still
    // hold it after the miss.
    std::memset(&hit, 0x5A, sizeof(hit));
    EXPECT_FALSE(world->CastRayGetClosestHit(DTVector3d(0, 10, 0), DTVector3d(0, -10, 0), 0, nullptr, hit));
    EXPECT_EQ(0u, hit.muiHit);
    EXPECT_EQ(0x5A5A5A5Au, hit.muiTriangle);
    unsigned long count = 2;
    TesmoraRayCastResult_ hits[2];
    EXPECT_FALSE(
        world->CastRayGetAllHits(DTVector3d(0, 10, 0), DTVector3d(0, -10, 0), 0, nullptr, hits, count));
    // The count passed in comes back unchanged and is not set to 0, so callers must go by the
    // return value.
    EXPECT_EQ(2u, count);
}

}  // namespace
