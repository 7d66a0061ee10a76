// Bullet allocates through the engine allocator: a world whose bodies come and go over 1,000 frames,
// then a reset and a shut-down of the physics layer, gives every byte back to the engine heap.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include <boost/make_shared.hpp>

#include <btBulletDynamicsCommon.h>

#include "Engine/Libraries/Tesmora/Bullet/BulletDefaultCollisionConfiguration.h"
#include "Engine/Libraries/Tesmora/Bullet/CastWorld_testutil.h"
#include "Engine/Libraries/Tesmora/Bullet/CharacterProxy_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/PhysicsSystemBullet.h"
#include "Engine/Libraries/Tesmora/Bullet/Phantom_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/RigidBody_Bullet.h"
#include "Engine/Libraries/Tesmora/PhysicsSystem.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/Libraries/Tesmora/TesmoraTestUtil.h"
#include "Engine/Libraries/Tesmora/World.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace
{
using tesmoratest::PlaceJoint;
using tesmoratest::TestPrimitive;

// A body with the joint it follows. Members are destroyed in reverse order, so the body goes
// before the joint that its primitive points at.
struct Live
{
    std::unique_ptr<DTTransfo> mpJoint;
    std::unique_ptr<Tesmora::RigidBody_Bullet> mpBody;
};

TEST(PhysicsMemory, BodiesComingAndGoingThenResetAndShutDownGiveEveryByteBack)
{
    lip::LipObjectFactory& factory = lip::LipObjectFactory::GetInstance();
    // Drops any layer left by an earlier test, so that its blocks are not mixed into the heap
    // measured here.
    Tesmora::Terminate(factory);
    std::vector<uint8_t> memory(24u << 20);
    memory::Heap heap;
    // The 64 bytes held back leave room for RoundUp32 to move the start forward without the heap
    // running past the end of the vector.
    heap.Initialize(memory::RoundUp32(memory.data()), (24u << 20) - 64);
    // The base line: the heap must return to exactly this figure.
    const uint32_t before = heap.GetAllocated();
    uint32_t peak = 0;
    {
        // Makes the test heap current for this scope only. It is declared first and so destroyed
        // last, which keeps the heap current while the other locals are released.
        memory::HeapChange current(&heap);
        Tesmora::Init(factory);
        Tesmora::World* world = Tesmora::GetDefaultPhysicsSystem()->GetDefaultWorld();
        tesmoratest::UseFrameSteps(*world);

        DTTransfo groundJoint;
        PlaceJoint(groundJoint, 0, -0.5f, 0);
        auto groundPrimitive = boost::make_shared<TestPrimitive>(&groundJoint, TESMORA_MOTION_FIXED);
        // Centred at -0.5 with a half height of 0.5, so the ground's top is at y = 0.
        groundPrimitive->Box(20, 0.5f, 20);
        std::unique_ptr<Tesmora::RigidBody_Bullet> ground(Tesmora::RigidBody_Bullet::Create(groundPrimitive));
        ground->AddToWorld(*world);

        // Oldest first, so the front is always the next body to leave.
        std::deque<Live> live;
        for (int frame = 0; frame < 1000; ++frame)
        {
            Live box;
            box.mpJoint.reset(new DTTransfo());
            // Cycles of 7, 5 and 3 spread the bodies over different places: frame 9 gives x = 2 -
            // 3 = -1, y = 1 + 4 = 5 and z = 0.
            PlaceJoint(*box.mpJoint, float(frame % 7) - 3.0f, 1.0f + float(frame % 5), float(frame % 3));
            auto primitive = boost::make_shared<TestPrimitive>(box.mpJoint.get(), TESMORA_MOTION_DYNAMIC);
            // Alternates single boxes with two-sphere bodies, so that shapes of different kinds
            // are allocated and freed.
            if (frame % 2 == 0)
                primitive->Box(0.4f, 0.4f, 0.4f);
            else
                primitive->Sphere(0.3f).Sphere(0.2f, DTVector3d(0, 0.4f, 0));
            box.mpBody.reset(Tesmora::RigidBody_Bullet::Create(primitive));
            box.mpBody->AddToWorld(*world);
            live.push_back(std::move(box));
            // From frame 40 on each new body pushes out the oldest, so 960 of the 1,000 are
            // removed while the world runs and 40 are left for the reset to deal with.
            if (live.size() > 40)
            {
                live.front().mpBody->RemoveFromWorld();
                live.pop_front();
            }
            Tesmora::GetDefaultPhysicsSystem()->Step(1.0f / 60.0f);
            // Sampled after the step, when the memory taken for contacts during it can still be
            // held.
            if (heap.GetAllocated() > peak)
                peak = heap.GetAllocated();
        }
        // Bodies still in the world when it goes are taken out with it.
        Tesmora::Reset(factory);
        // Asks for the default world again after the reset, so that the layer is in use once more
        // before it is shut down.
        Tesmora::GetDefaultPhysicsSystem()->GetDefaultWorld();
        Tesmora::Terminate(factory);
        // These bodies outlive the layer. They are in no world by now, so their destructors skip
        // RemoveFromWorld and only free their own memory, which must happen while the test heap is
        // current.
        live.clear();
        ground.reset();
    }
    EXPECT_GT(peak, before + (64u << 10));  // Bullet's memory did come from this heap
    EXPECT_EQ(before, heap.GetAllocated());
    EXPECT_TRUE(heap.CheckIntegrity());
}

// Every kind of actor in the default world and in a second one, the system terminated while they are
// in their worlds: the worlds let them go first, then the shared objects go, and every byte comes back.
TEST(PhysicsMemory, TerminatingWithWorldsOfEveryKindOfActorGivesEveryByteBack)
{
    lip::LipObjectFactory& factory = lip::LipObjectFactory::GetInstance();
    Tesmora::Terminate(factory);
    // Built before the test heap becomes current, so the level's own memory stays out of the
    // count.
    tesmoratest::PlacedEnvironment level(tesmoratest::GridEnvironment(4, 4.0f));
    std::vector<uint8_t> memory(24u << 20);
    memory::Heap heap;
    heap.Initialize(memory::RoundUp32(memory.data()), (24u << 20) - 64);
    const uint32_t before = heap.GetAllocated();
    {
        memory::HeapChange current(&heap);
        Tesmora::Init(factory);
        Tesmora::PhysicsSystem& system = *Tesmora::GetDefaultPhysicsSystem();
        Tesmora::World* world = system.GetDefaultWorld();
        tesmoratest::UseFrameSteps(*world);
        boost::shared_ptr<Tesmora::StaticCollision> ground(system.GetActorFactory().CreateStaticCollision(level.Get()));
        system.AddStaticCollision(ground);
        ground->AddToWorld(*world);
        DTTransfo a, b, c;
        PlaceJoint(a, 0, 2, 0);
        PlaceJoint(b, 0, 0.49f, 0);
        PlaceJoint(c, 2, 0.5f, 0);
        auto boxPrimitive = boost::make_shared<TestPrimitive>(&a, TESMORA_MOTION_DYNAMIC);
        boxPrimitive->Box(0.4f, 0.4f, 0.4f);
        auto walkerPrimitive = boost::make_shared<TestPrimitive>(&b, TESMORA_MOTION_NONE);
        walkerPrimitive->Sphere(0.5f);
        auto zonePrimitive = boost::make_shared<TestPrimitive>(&c, TESMORA_MOTION_NONE);
        zonePrimitive->Box(1, 1, 1);
        std::unique_ptr<Tesmora::RigidBody_Bullet> box(Tesmora::RigidBody_Bullet::Create(boxPrimitive));
        // Everything starts at zero and only the slope limit is set; a cosine of 0.7 is an angle
        // of about 45.6 degrees.
        TesmoraCharacterProxyCinfo_ cinfo = {};
        cinfo.mfMaxSlopeCos = 0.7f;
        std::unique_ptr<Tesmora::CharacterProxy_Bullet> walker(Tesmora::CharacterProxy_Bullet::Create(walkerPrimitive, cinfo));
        std::unique_ptr<Tesmora::Phantom_Bullet> zone(Tesmora::Phantom_Bullet::Create(zonePrimitive));
        box->AddToWorld(*world);
        walker->AddToWorld(*world);
        // The zone spans 1 to 3 in x, across the walker's path, so the two overlap when the system
        // is terminated.
        zone->AddToWorld(*world);
        walker->SetBaseLinearVelocity(DTVector3d(1, 0, 0));
        for (int i = 0; i < 120; ++i)
            system.Step(1.0f / 60.0f);
        // 120 steps of 1/60 s at a speed of 1 carry the walker 2 units along x.
        EXPECT_NEAR(2.0f, walker->GetSpecificGhost()->getWorldTransform().getOrigin().x(), 0.1f);
        // A second world, used and destroyed.
        std::unique_ptr<Tesmora::World_Bullet> second(new Tesmora::World_Bullet(
            static_cast<Tesmora::PhysicsSystemBullet&>(system).GetDispatcher(),
            static_cast<Tesmora::PhysicsSystemBullet&>(system).GetBroadphase(),
            static_cast<Tesmora::PhysicsSystemBullet&>(system).GetSolver(),
            static_cast<Tesmora::PhysicsSystemBullet&>(system).GetCollisionConfiguration()));
        // Must go before Terminate, because it uses the dispatcher, broad phase, solver and
        // configuration that the system deletes. The default world still needs them, so destroying
        // this one must leave them alone.
        second.reset();
        Tesmora::Terminate(factory);
        // The test owns the actors, so they can still be read after the system is gone; only their
        // link to the world has been cut.
        EXPECT_EQ(nullptr, walker->GetWorld()) << "the world let it go";
        EXPECT_EQ(nullptr, zone->GetWorld());
        // Released inside the scope, while the test heap is current and before its total is read.
        walker.reset();
        zone.reset();
        box.reset();
        ground.reset();
    }
    EXPECT_EQ(before, heap.GetAllocated());
    EXPECT_TRUE(heap.CheckIntegrity());
}

}  // namespace
