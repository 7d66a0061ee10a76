// The physics system (worlds, step record, static collisions), the module's start, reset and end, and
// the item factory that turns each collision environment into a static collision of the default world.
#include "Engine/Libraries/Tesmora/PhysicsSystem.h"

#include <gtest/gtest.h>

#include <cstring>

#include <boost/weak_ptr.hpp>

#include "Engine/Libraries/Tesmora/Bullet/CollisionEnvironment_Bullet.h"
#include "Engine/Libraries/Tesmora/CollisionEnvironmentLipItemFactory.h"
#include "Engine/Libraries/Tesmora/PhysicsLayerTestUtil.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Tools/LoadUnitBuilder/PhysicsWriters.h"

namespace
{
using namespace tesmoratest;
using Strings = std::vector<std::string>;

// Follows one world through two steps, a normal one of 0.5 s and one of zero length, and checks
// the shared step record after each.
TEST(PhysicsSystem, CreatesItsDefaultWorldOnceAndStepsEveryWorldThenItsDebugStep)
{
    CallLog log;
    LogSystem system(log);
    EXPECT_EQ(0u, system.GetWorldCount());
    Tesmora::World* world = system.GetDefaultWorld();
    ASSERT_NE(nullptr, world);
    EXPECT_EQ(world, system.GetDefaultWorld());
    EXPECT_EQ(1, system.miWorldsCreated);

    // The step record starts as a step of 1/60 s, inverse computed in single precision.
    const Tesmora::StepInfo& info = system.GetStepInfo();
    // info is a reference to the system's own record, so the later checks see each step without
    // fetching it again.
    EXPECT_EQ(0.0f, info.mfTime);
    EXPECT_EQ(1.0f / 60.0f, info.mfDeltaTime);
    // 1/60 rounds up slightly in single precision, so its inverse falls just short of 60.
    EXPECT_EQ(59.999996f, info.mfInvDeltaTime);
    system.Step(0.5f);
    EXPECT_EQ(0.5f, info.mfTime);
    // Time is now 0 + 0.5, the next time adds the same step again to give 1.0, and the inverse is
    // 1 / 0.5 = 2.
    EXPECT_EQ(1.0f, info.mfNextTime);
    EXPECT_EQ(2.0f, info.mfInvDeltaTime);
    log.mCalls.clear();
    system.Step(0.0f);
    EXPECT_EQ(0.5f, info.mfTime);
    EXPECT_EQ(0.0f, info.mfDeltaTime);
    // Zero has no inverse, so the record keeps the 2 of the step before.
    EXPECT_EQ(2.0f, info.mfInvDeltaTime);
    // The log was cleared after the first step, so this is the zero step alone: it still runs the
    // world in full, and the system's hook comes last.
    EXPECT_EQ((Strings{"world.DoStep", "world.StepDebug", "system.StepDebug"}), log.mCalls);
    EXPECT_EQ(0.0f, world->GetStepInfo().mfDeltaTime);
}

// Uses two environments so that releasing by one of them can be seen to leave the other's static
// collision in place.
TEST(PhysicsSystem, KeepsEachStaticCollisionOnceNewestFirstAndReleasesThemByEnvironment)
{
    CallLog log;
    LogSystem system(log);
    // Zeroed, aligned storage is enough here: only the addresses of the environments are used, and
    // no environment is constructed in it.
    alignas(16) uint8_t a[sizeof(Tesmora::CollisionEnvironment)] = {},
                        b[sizeof(Tesmora::CollisionEnvironment)] = {};
    auto* envA = reinterpret_cast<Tesmora::CollisionEnvironment*>(a);
    auto* envB = reinterpret_cast<Tesmora::CollisionEnvironment*>(b);
    boost::shared_ptr<Tesmora::StaticCollision> first(new LogStaticCollision(*envA, log));
    // Tells when the last owner has let go without being an owner itself.
    boost::weak_ptr<Tesmora::StaticCollision> watch(first);
    system.AddStaticCollision(first);
    system.AddStaticCollision(first);
    EXPECT_EQ(1u, system.GetStaticCollisionCount());
    boost::shared_ptr<Tesmora::StaticCollision> second(new LogStaticCollision(*envB, log));
    system.AddStaticCollision(second);
    first->AddToWorld(*system.GetDefaultWorld());
    // Drops the test's own reference; the system's list now holds the only one, so removal must
    // free the object.
    first.reset();
    log.mCalls.clear();
    system.RemoveStaticCollisions(envA);
    // A single entry: the second static collision, built on the other environment, was not asked
    // to leave.
    EXPECT_EQ((Strings{"static.DoRemoveFromWorld"}), log.mCalls);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(1u, system.GetStaticCollisionCount());
}

// The module over the real backend, keeping the program's own physics layer as it found it.
class PhysicsModule : public ::testing::Test
{
protected:
    // Works with or without a running layer: with no default system, Terminate only clears the
    // registration and deletes a null or leftover item factory.
    void SetUp() override { Tesmora::Terminate(factory); }
    void TearDown() override { Tesmora::Terminate(factory); }
    lip::LipObjectFactory& factory = lip::LipObjectFactory::GetInstance();
};

TEST_F(PhysicsModule, StartsResetsAndEndsWithOneSystemAndTheEnvironmentFactory)
{
    EXPECT_EQ(nullptr, Tesmora::GetDefaultPhysicsSystem());
    EXPECT_EQ(1u, Tesmora::Init(factory));
    Tesmora::PhysicsSystem* started = Tesmora::GetDefaultPhysicsSystem();
    ASSERT_NE(nullptr, started);
    EXPECT_NE(nullptr, factory.GetItemFactory(UIDTYPE_COLLISION_ENVIRONMENT));
    // Init makes no world; the first GetDefaultWorld does.
    EXPECT_EQ(0u, started->GetWorldCount());
    // Another system never replaces the default.
    CallLog log;
    LogSystem other(log);
    Tesmora::SetDefaultPhysicsSystem(&other);
    EXPECT_EQ(started, Tesmora::GetDefaultPhysicsSystem());

    // Gives the first system a world, so that the count of 0 after Reset shows a new system and
    // not the old one kept.
    started->GetDefaultWorld();
    // Deletes the system behind started, so that pointer must not be used from here on.
    Tesmora::Reset(factory);
    Tesmora::PhysicsSystem* reset = Tesmora::GetDefaultPhysicsSystem();
    ASSERT_NE(nullptr, reset);
    EXPECT_EQ(0u, reset->GetWorldCount());
    EXPECT_NE(nullptr, factory.GetItemFactory(UIDTYPE_COLLISION_ENVIRONMENT));
    // The framework's reset starts the layer once more: still the same one system and factory.
    lip::LipItemFactory<>* environments = factory.GetItemFactory(UIDTYPE_COLLISION_ENVIRONMENT);
    EXPECT_EQ(1u, Tesmora::Init(factory));
    EXPECT_EQ(reset, Tesmora::GetDefaultPhysicsSystem());
    EXPECT_EQ(environments, factory.GetItemFactory(UIDTYPE_COLLISION_ENVIRONMENT));

    Tesmora::Terminate(factory);
    EXPECT_EQ(nullptr, Tesmora::GetDefaultPhysicsSystem());
    EXPECT_EQ(nullptr, factory.GetItemFactory(UIDTYPE_COLLISION_ENVIRONMENT));
    EXPECT_EQ(nullptr, Tesmora::gpCollisionEnvironmentFactory);
    // With no default system left, this returns at once; a repeated call must do no harm.
    Tesmora::DestroyDefaultPhysicsSystem();
}

// Two environments of one load unit, built in place by the item factory over a recording backend.
TEST(CollisionEnvironmentFactory, GivesEachEnvironmentAStaticCollisionInTheDefaultWorldAndTakesThemAway)
{
    lub::LoadUnitBuilder unit("level", 4);
    lub::CollisionEnvironmentDesc desc;
    // One triangle: three vertices of three floats each, joined by the indices 0, 1, 2.
    desc.mMesh.mVertices = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    desc.mMesh.mIndices = {0, 1, 2};
    desc.mAttributeFilters = {7};
    desc.mAttributeIndices = {0};
    desc.mEdgeGrabMasks = {0x9C};
    // The type sits from bit 24 up and the unit's number 4 from bit 12, which leaves the low bits
    // to count the items: kUid, kUid + 1, kUid + 2.
    const uint32_t kUid = uint32_t(UIDTYPE_COLLISION_ENVIRONMENT) << 24 | 4u << 12;
    const lub::Item& one = lub::AddCollisionEnvironment(unit, "one", desc);
    const lub::Item& two = lub::AddCollisionEnvironment(unit, "two", desc);
    // The spare 128 bytes cover rounding up both the start of the buffer and the place of the
    // second item.
    std::vector<uint8_t> memory(one.GetSize() + two.GetSize() + 128, 0);
    uint8_t* base = memory::RoundUp32(memory.data());
    uint8_t* second = base + memory::RoundUp32(one.GetSize());
    std::memcpy(base, one.Bytes().data(), one.GetSize());
    std::memcpy(second, two.Bytes().data(), two.GetSize());
    // The middle entry has no data address. Three entries must therefore yield two static
    // collisions, on creation and again on destruction.
    const lip::LoadUnitDataEntry entries[3] = {
        {kUid, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base))},
        {kUid + 1, 0},
        {kUid + 2, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(second))}};
    lip::RelocationContext ctx;
    ctx.SetDataExtent(base, memory.data() + memory.size());

    CallLog log;
    // Declared before the item factory built over it, so it is destroyed after that factory.
    LogSystem system(log);
    Tesmora::CollisionEnvironmentLipItemFactory<Tesmora::CollisionEnvironment_Bullet> items(system);
    EXPECT_EQ(100u, items.GetItemSize());
    items.CreateLipItemBatch(entries, entries + 3, ctx);
    EXPECT_EQ(2u, system.GetStaticCollisionCount());
    EXPECT_EQ((Strings{"static.DoAddToWorld", "static.DoAddToWorld"}), log.mCalls);
    const auto* env = reinterpret_cast<const Tesmora::CollisionEnvironment_Bullet*>(base);
    // 0x9C holds two edges: the low half C reads as 12, and the high half 9 reads with a sign as 9
    // - 16 = -7.
    EXPECT_EQ(12, env->GetEdgeGrabMask(0));
    EXPECT_EQ(-7, env->GetEdgeGrabMask(1));
    ASSERT_NE(nullptr, env->GetTriangleAttributes(0));
    EXPECT_EQ(7u, env->GetTriangleAttributes(0)->muiFilter);
    // The mesh has just triangle 0, so 1 is out of range and has no attributes.
    EXPECT_EQ(nullptr, env->GetTriangleAttributes(1));

    log.mCalls.clear();
    items.DestroyLipItemBatch(entries, entries + 3);
    EXPECT_EQ(0u, system.GetStaticCollisionCount());
    EXPECT_EQ((Strings{"static.DoRemoveFromWorld", "static.DoRemoveFromWorld"}), log.mCalls);
}

}  // namespace
