// Bullet allocates through the engine allocator: a world whose bodies come and go over 1,000 frames,
// then a reset and a shut-down of the physics layer, gives every byte back to the engine heap.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include <boost/make_shared.hpp>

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

struct Live
{
    std::unique_ptr<DTTransfo> mpJoint;
    std::unique_ptr<Tesmora::RigidBody_Bullet> mpBody;
};

TEST(PhysicsMemory, BodiesComingAndGoingThenResetAndShutDownGiveEveryByteBack)
{
    lip::LipObjectFactory& factory = lip::LipObjectFactory::GetInstance();
    Tesmora::Terminate(factory);
    std::vector<uint8_t> memory(24u << 20);
    memory::Heap heap;
    heap.Initialize(memory::RoundUp32(memory.data()), (24u << 20) - 64);
    const uint32_t before = heap.GetAllocated();
    uint32_t peak = 0;
    {
        memory::HeapChange current(&heap);
        Tesmora::Init(factory);
        Tesmora::World* world = Tesmora::GetDefaultPhysicsSystem()->GetDefaultWorld();
        tesmoratest::UseFrameSteps(*world);

        DTTransfo groundJoint;
        PlaceJoint(groundJoint, 0, -0.5f, 0);
        auto groundPrimitive = boost::make_shared<TestPrimitive>(&groundJoint, TESMORA_MOTION_FIXED);
        groundPrimitive->Box(20, 0.5f, 20);
        std::unique_ptr<Tesmora::RigidBody_Bullet> ground(Tesmora::RigidBody_Bullet::Create(groundPrimitive));
        ground->AddToWorld(*world);

        std::deque<Live> live;
        for (int frame = 0; frame < 1000; ++frame)
        {
            Live box;
            box.mpJoint.reset(new DTTransfo());
            PlaceJoint(*box.mpJoint, float(frame % 7) - 3.0f, 1.0f + float(frame % 5), float(frame % 3));
            auto primitive = boost::make_shared<TestPrimitive>(box.mpJoint.get(), TESMORA_MOTION_DYNAMIC);
            if (frame % 2 == 0)
                primitive->Box(0.4f, 0.4f, 0.4f);
            else
                primitive->Sphere(0.3f).Sphere(0.2f, DTVector3d(0, 0.4f, 0));
            box.mpBody.reset(Tesmora::RigidBody_Bullet::Create(primitive));
            box.mpBody->AddToWorld(*world);
            live.push_back(std::move(box));
            if (live.size() > 40)
            {
                live.front().mpBody->RemoveFromWorld();
                live.pop_front();
            }
            Tesmora::GetDefaultPhysicsSystem()->Step(1.0f / 60.0f);
            if (heap.GetAllocated() > peak)
                peak = heap.GetAllocated();
        }
        // Bodies still in the world when it goes are taken out with it.
        Tesmora::Reset(factory);
        Tesmora::GetDefaultPhysicsSystem()->GetDefaultWorld();
        Tesmora::Terminate(factory);
        live.clear();
        ground.reset();
    }
    EXPECT_GT(peak, before + (64u << 10));  // Bullet's memory did come from this heap
    EXPECT_EQ(before, heap.GetAllocated());
    EXPECT_TRUE(heap.CheckIntegrity());
}

}  // namespace
