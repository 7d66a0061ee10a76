// Logic's filters as the backend asks them, and the contact listener that carries an actor's physics
// notifications to its owner.
#include "Engine/Libraries/Tesmora/CollisionFilter.h"

#include <gtest/gtest.h>

#include "Engine/Libraries/Tesmora/PhysicsLayerTestUtil.h"

namespace
{
using namespace tesmoratest;

// Globals, because a filter callback is a plain function that receives nothing but the query.
std::vector<TesmoraFilterQuery_> gQueries;
int32_t gAnswer = 1;

int32_t Record(const TesmoraFilterQuery_* query)
{
    // Copied by value, since the record is gone once the callback returns.
    gQueries.push_back(*query);
    return gAnswer;
}

class CollisionFilterTest : public ::testing::Test
{
protected:
    CollisionFilterTest()
    {
        gQueries.clear();
        gAnswer = 1;
        // The three words differ, so a query that swaps them or reads the wrong object fails the
        // comparison.
        a.SetCollisionFilterInfo(0xA);
        b.SetCollisionFilterInfo(0xB);
        attributes.muiFilter = 0xF17;
    }
    CallLog log;
    // The log and joint are declared before the primitive and actors that refer to them, so they
    // are destroyed after them.
    DTTransfo joint;
    boost::shared_ptr<TestPrimitive> primitive =
        boost::make_shared<TestPrimitive>(&joint, TESMORA_MOTION_DYNAMIC);
    LogRigidBody a{primitive, log, "a"};
    LogPhantom b{primitive, log, "b"};
    // The environment's constructor wants a relocation context, so the level refers to zeroed
    // storage of the right size instead.
    alignas(16) uint8_t environmentBytes[sizeof(Tesmora::CollisionEnvironment)] = {};
    LogStaticCollision level{*reinterpret_cast<Tesmora::CollisionEnvironment*>(environmentBytes), log};
    EnvPrimAttribs_ attributes = {};
    Tesmora::CollisionFilter filter;
};

TEST_F(CollisionFilterTest, WithoutCallbacksEveryQueryPasses)
{
    EXPECT_TRUE(filter.Filter(a, b));
    EXPECT_TRUE(filter.RayActorFilter(1, a));
    EXPECT_TRUE(filter.ShapeCollectionFilter(1, attributes));
    EXPECT_TRUE(filter.RayShapeCollectionFilter(1, attributes));
}

TEST_F(CollisionFilterTest, OneCallbackInEveryPlaceAnswersEachKindOfQueryWithItsOwnWords)
{
    const TesmoraCollisionFilters_ all = {&Record, &Record, &Record, &Record};
    filter.SetLogicFunc(all);
    // With 0 as the answer, a true result can come only from a query that never reached the
    // callback.
    gAnswer = 0;
    EXPECT_FALSE(filter.Filter(a, b));
    EXPECT_FALSE(filter.RayActorFilter(0x5, b));
    EXPECT_FALSE(filter.ShapeCollectionFilter(0xA, attributes));
    EXPECT_FALSE(filter.RayShapeCollectionFilter(0x5, attributes));
    // Pairs and rays with a static collision are never asked about.
    EXPECT_TRUE(filter.Filter(level, a));
    EXPECT_TRUE(filter.Filter(a, level));
    EXPECT_TRUE(filter.RayActorFilter(0x5, level));
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&attributes));
    // Seven queries were made, but the three that involve the level return before the callback and
    // leave no record.
    ASSERT_EQ(4u, gQueries.size());
    const uint32_t expected[4][3] = {
        {0xA, 0xB, 0}, {0x5, 0xB, 0}, {0xA, 0xF17, address}, {0x5, 0xF17, address}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(expected[i][0], gQueries[i].muiWord0) << i;
        EXPECT_EQ(expected[i][1], gQueries[i].muiWord1) << i;
        EXPECT_EQ(expected[i][2], gQueries[i].muiAttributes) << i;
    }
    // Any non-zero answer collides.
    gAnswer = -3;
    EXPECT_TRUE(filter.Filter(a, b));
}

TEST(ContactListener, HoldsTypes55To86AndGoesWithItsLastType)
{
    DTTransfo joint;
    auto primitive = boost::make_shared<TestPrimitive>(&joint, TESMORA_MOTION_DYNAMIC);
    CallLog log;
    LogRigidBody orphan(primitive, log, "o");
    // The primitive has no owner yet, so there is nobody to notify and no listener is created.
    orphan.RegisterContactListenerType(55);
    EXPECT_EQ(nullptr, orphan.GetContactListener());

    RecordingOwner owner;
    primitive->mpOwner = &owner;
    LogRigidBody body(primitive, log, "b");
    body.RegisterContactListenerType(55);
    body.RegisterContactListenerType(57);
    Tesmora::ContactListener* listener = body.GetContactListener();
    ASSERT_NE(nullptr, listener);
    for (uint32_t type : {55u, 57u})
        EXPECT_TRUE(listener->IsRegistered(type)) << type;
    // 86 would take the last bit, 31. 87 gives index 32 and 118 gives 63, both past the mask,
    // while 54 and 23 lie below the first type.
    for (uint32_t type : {54u, 56u, 58u, 86u, 87u, 118u, 23u})
        EXPECT_FALSE(listener->IsRegistered(type)) << type;
    // A type beyond the mask's 32 bits, or below 55, registers nothing.
    for (uint32_t type : {87u, 54u, 0u})
    {
        // Type 0 depends on the lower bound: 0 - 55 wraps to a value that is 9 modulo 64, which
        // would otherwise set the bit of type 64.
        listener->RegisterType(type);
        EXPECT_FALSE(listener->IsRegistered(type)) << type;
    }
    listener->RegisterType(86);
    EXPECT_TRUE(listener->IsRegistered(86));
    // Removed again so that just 55 and 57 remain, and the listener can go with 57 below.
    listener->UnregisterType(86);
    int payload = 0;
    // Notify forwards to the owner without looking at the mask; checking IsRegistered is up to the
    // caller.
    listener->Notify(55, &payload);
    ASSERT_EQ(1u, owner.mHeard.size());
    EXPECT_EQ(55u, owner.mHeard[0].muiType);
    EXPECT_EQ(&payload, owner.mHeard[0].mpData);

    body.UnregisterContactListenerType(55);
    EXPECT_NE(nullptr, body.GetContactListener());
    // This empties the mask and destroys the listener, so the local pointer must not be used from
    // here on.
    body.UnregisterContactListenerType(57);
    EXPECT_EQ(nullptr, body.GetContactListener());
    // Unregistering without a listener returns early and does not create one.
    body.UnregisterContactListenerType(57);
    EXPECT_EQ(nullptr, body.GetContactListener());
}

}  // namespace
