// A level's static collision over Bullet: per-triangle queries on environments written by the builder,
// its place in a Bullet world (never moved, not simulated), bodies resting on it, the triangle's
// attributes reaching logic's veto, and its life cycle through the item factory of type 36.
#include "Engine/Libraries/Tesmora/Bullet/StaticCollision_Bullet.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "Engine/Libraries/Tesmora/Bullet/CastWorld_testutil.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"
#include "Engine/Libraries/Tesmora/CollisionEnvironmentLipItemFactory.h"

namespace
{
using tesmoratest::GridEnvironment;
using tesmoratest::PlacedEnvironment;

// A square of side 2 at height 0, cut along the diagonal from vertex 0 to vertex 2. It has three
// attribute records for two triangles, and three edge-grab bytes for six edges, two edges to a
// byte.
lub::CollisionEnvironmentDesc TwoTriangles()
{
    lub::CollisionEnvironmentDesc desc;
    desc.mMesh.mVertices = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
    desc.mMesh.mIndices = {0, 2, 1, 0, 3, 2};
    desc.mAttributeFilters = {0xA0, 0xA1, 0xA2};
    desc.mEdgeGrabMasks = {0x9A, 0x9C, 0x00};
    return desc;
}

// A triangle finds its record through a list of 1, 2 or 4 byte indices, or by its own number when
// the index size is 0.
TEST(StaticCollisionQueries, AttributesByIndexSizeAndWithoutIndices)
{
    struct Case
    {
        uint32_t muiIndexSize;
        std::vector<uint32_t> mIndices;
        uint32_t mExpected[3];  // filter words of triangles 0, 1 and 2 (0: null)
    };
    // Triangle 2 is past the mesh's two triangles and expects null in each row, even in the last,
    // where a third record exists.
    const Case cases[] = {
        {1, {2, 0}, {0xA2, 0xA0, 0}},
        {2, {1, 7}, {0xA1, 0, 0}},          // index 7 is past the three records
        {4, {0, 2}, {0xA0, 0xA2, 0}},
        {0, {}, {0xA0, 0xA1, 0}},           // no index size: the triangle's own index
    };
    for (const Case& c : cases)
    {
        lub::CollisionEnvironmentDesc desc = TwoTriangles();
        desc.muiAttributeIndexSize = c.muiIndexSize;
        desc.mAttributeIndices = c.mIndices;
        PlacedEnvironment placed(desc);
        Tesmora::StaticCollision_Bullet collision(placed.Get());
        for (unsigned long t = 0; t < 3; ++t)
        {
            const EnvPrimAttribs_* a = collision.GetAttributes(t);
            // No record has the filter word 0, so 0 can stand for a null result.
            EXPECT_EQ(c.mExpected[t], a != nullptr ? a->muiFilter : 0u) << c.muiIndexSize << " " << t;
        }
    }
}

// Covers a whole triangle, an incomplete one, a huge triangle number, and the edge values up to
// and past the end.
TEST(StaticCollisionQueries, TrianglesAndEdgeGrabValues)
{
    lub::CollisionEnvironmentDesc desc = TwoTriangles();
    // With eight indices triangle 2 lacks its last corner: it would need index 8, one past the
    // end.
    desc.mMesh.mIndices.push_back(1);  // a last, incomplete triangle
    desc.mMesh.mIndices.push_back(3);
    desc.mMesh.mbWriteBvh = false;
    PlacedEnvironment placed(desc);
    Tesmora::StaticCollision_Bullet collision(placed.Get());
    // No vertex has a coordinate of 7, so a corner that was not written would be noticed.
    DTVector3d out[3] = {DTVector3d(7, 7, 7), DTVector3d(7, 7, 7), DTVector3d(7, 7, 7)};
    // Triangle 1 uses indices 3 to 5, which hold vertices 0, 3 and 2.
    ASSERT_TRUE(collision.GetTriangle(1, out));
    EXPECT_TRUE(out[0].IsEqual(DTVector3d(-1, 0, -1), 0.0f));
    EXPECT_TRUE(out[1].IsEqual(DTVector3d(-1, 0, 1), 0.0f));
    EXPECT_TRUE(out[2].IsEqual(DTVector3d(1, 0, 1), 0.0f));
    DTVector3d untouched[3] = {DTVector3d(7, 7, 7), DTVector3d(7, 7, 7), DTVector3d(7, 7, 7)};
    EXPECT_FALSE(collision.GetTriangle(2, untouched));
    EXPECT_TRUE(untouched[0].IsEqual(DTVector3d(7, 7, 7), 0.0f));
    // Turned away by the bound on the triangle number, before it is multiplied by 3.
    EXPECT_FALSE(collision.GetTriangle(0xFFFFFFFFul, untouched));
    // 0x9A: 10 for the even edge, -7 for the odd one; 0x9C: 12 and -7.
    const int8_t expected[] = {10, -7, 12, -7, 0, 0};
    // The triangle argument of 99 does not exist in the mesh; the answer depends on the edge
    // alone.
    for (unsigned long e = 0; e < 6; ++e)
        EXPECT_EQ(expected[e], collision.GetEdgeGrabMask(99, e)) << e;
    EXPECT_EQ(0, collision.GetEdgeGrabMask(0, 1000)) << "past the mesh's edges";
}

// Damaged environments: each array that would reach outside the item is refused with a message, and the
// queries and the world's use of the environment stay inside what is left.
TEST(StaticCollisionQueries, DamagedEnvironmentsAreRefusedPieceByPiece)
{
    struct Case
    {
        const char* mName;
        // The value replaces the 32-bit word at this offset in the environment's bytes.
        uint32_t muiOffset, muiValue;
    };
    const Case cases[] = {
        {"attribute records outside", 52, 0x00FFFF00u},
        {"attribute count too large", 48, 0x7FFFFFFFu},
        {"edge-grab values outside", 56, 0x00FFFF00u},
        {"attribute indices outside", 96, 0x00FFFF00u},
        {"mesh indices outside", 64 + 16, 0x00FFFF00u},
        {"mesh vertices outside", 64 + 24, 0x00FFFF00u},
        {"vertex count too large", 64 + 20, 0x10000000u},
        {"index size 3", 64 + 8, 3},
    };
    for (const Case& c : cases)
    {
        lub::CollisionEnvironmentDesc desc = TwoTriangles();
        desc.muiAttributeIndexSize = 1;
        desc.mAttributeIndices = {0, 1};
        PlacedEnvironment placed(desc, true, {{c.muiOffset, c.muiValue}});
        Tesmora::StaticCollision_Bullet collision(placed.Get());
        DTVector3d corners[3];
        for (unsigned long t = 0; t < 3; ++t)
        {
            const EnvPrimAttribs_* a = collision.GetAttributes(t);
            if (a != nullptr)
            {
                // The attribute indices are 0 and 1, so a record that is still found must be one
                // of the first two. Null is accepted too, as the damage may have cost the
                // attributes.
                EXPECT_TRUE(a->muiFilter == 0xA0 || a->muiFilter == 0xA1) << c.mName;
            }
            // The results are not compared, because they differ with the damage; the calls only
            // have to return.
            collision.GetTriangle(t, corners);
            (void)collision.GetEdgeGrabMask(0, t);
        }
        // Each case gets its own physics system and enters, steps and leaves its world. An
        // environment that makes no shape thus goes through removal without a body.
        Tesmora::PhysicsSystemBullet system;
        system.Init();
        collision.AddToWorld(*system.GetDefaultWorld());
        system.Step(1.0f / 60.0f);
        collision.RemoveFromWorld();
    }
}

// Logic's veto of contact points against a static triangle: it sees the record's filter word and address.
std::vector<TesmoraFilterQuery_> gShapeQueries;
// What AskShape replies: 1 lets the contact stand, 0 refuses it.
int32_t gShapeAnswer = 1;
int32_t AskShape(const TesmoraFilterQuery_* q)
{
    // Stored as a copy, so the test can examine the queries after the steps are done.
    gShapeQueries.push_back(*q);
    return gShapeAnswer;
}

// A physics system with its default world, and the boxes dropped into it. The members are
// destroyed in reverse order, so the bodies go before the joints they were built on, and the
// system goes last.
class LevelWorld : public ::testing::Test
{
protected:
    LevelWorld()
    {
        system.Init();
        world = static_cast<Tesmora::World_Bullet*>(system.GetDefaultWorld());
        gShapeQueries.clear();
        gShapeAnswer = 1;
    }
    ~LevelWorld() override
    {
        // The boxes leave while the world still exists, since members are destroyed only after
        // this block.
        for (auto& body : bodies)
            body->RemoveFromWorld();
    }
    // Adds a dynamic cube of side 1 with its centre at the given point. The fixture owns it and
    // the returned pointer is only borrowed. The filter word 0x77 is what the veto test expects to
    // see.
    Tesmora::RigidBody_Bullet* Box(float x, float y, float z)
    {
        // Each joint has its own allocation, so its address stays valid when the vector grows.
        joints.emplace_back(new DTTransfo());
        tesmoratest::PlaceJoint(*joints.back(), x, y, z);
        auto primitive = boost::make_shared<tesmoratest::TestPrimitive>(joints.back().get(), TESMORA_MOTION_DYNAMIC);
        primitive->Box(0.5f, 0.5f, 0.5f);
        bodies.emplace_back(Tesmora::RigidBody_Bullet::Create(primitive));
        bodies.back()->SetCollisionFilterInfo(0x77);
        bodies.back()->AddToWorld(*world);
        return bodies.back().get();
    }
    Tesmora::PhysicsSystemBullet system;
    Tesmora::World_Bullet* world = nullptr;
    std::vector<std::unique_ptr<DTTransfo>> joints;
    std::vector<std::unique_ptr<Tesmora::RigidBody_Bullet>> bodies;
};

// A box falls on the level and comes to rest while the level stays put; afterwards the level
// leaves the world and enters it again.
TEST_F(LevelWorld, BodiesRestOnTheLevelWhichNeverMovesAndIsNotSimulated)
{
    PlacedEnvironment placed(GridEnvironment(4, 4.0f));
    Tesmora::StaticCollision_Bullet level(placed.Get());
    // The body exists only between entering and leaving a world.
    EXPECT_EQ(nullptr, level.GetSpecificBody());
    level.AddToWorld(*world);
    const btRigidBody* body = level.GetSpecificBody();
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(&level, Tesmora::ActorOf(body));
    EXPECT_NE(0, body->getCollisionFlags() & btCollisionObject::CF_STATIC_OBJECT);
    EXPECT_EQ(0, world->GetBulletWorld()->getNumConstraints());
    Tesmora::RigidBody_Bullet* box = Box(0.3f, 2.0f, -0.7f);
    // Two seconds of simulation. The box starts with its centre at 2 and has a half size of 0.5,
    // so it falls 1.5 and rests at 0.5.
    for (int i = 0; i < 120; ++i)
        system.Step(1.0f / 60.0f);
    EXPECT_NEAR(0.5f, box->GetCenterOfMassInWorld().y, 0.02f);
    EXPECT_TRUE(body->getWorldTransform().getOrigin().fuzzyZero());
    EXPECT_EQ(0.0f, body->getLinearVelocity().length());
    // A static collision is not among the world's bodies.
    EXPECT_EQ(1u, world->GetDynamicBodies().GetSize());

    // Leaving the world frees its object; re-entering builds a new one.
    level.RemoveFromWorld();
    EXPECT_EQ(nullptr, level.GetSpecificBody());
    // Counted while the level is out, so entering again must raise it by exactly one.
    const int objects = world->GetBulletWorld()->getNumCollisionObjects();
    level.AddToWorld(*world);
    EXPECT_NE(nullptr, level.GetSpecificBody());
    EXPECT_EQ(objects + 1, world->GetBulletWorld()->getNumCollisionObjects());
    // The level is a local and is destroyed before the fixture's world, so it has to leave here.
    level.RemoveFromWorld();
}

// The veto must be given the box's filter word together with the word and the address of the
// touched triangle's record, and its answer must decide whether the contact holds.
TEST_F(LevelWorld, TheTrianglesAttributesReachLogicsVetoOfContacts)
{
    PlacedEnvironment placed(GridEnvironment(1, 8.0f));
    Tesmora::StaticCollision_Bullet level(placed.Get());
    level.AddToWorld(*world);
    world->SetCollisionFilter({nullptr, nullptr, &AskShape, nullptr});
    // The bottom of the box starts 0.1 above the level, so 30 steps are enough for it to land.
    Tesmora::RigidBody_Bullet* box = Box(1.0f, 0.6f, 1.0f);
    for (int i = 0; i < 30; ++i)
        system.Step(1.0f / 60.0f);
    ASSERT_FALSE(gShapeQueries.empty());
    for (const TesmoraFilterQuery_& q : gShapeQueries)
    {
        EXPECT_EQ(0x77u, q.muiWord0);
        // The query carries the record's address as an integer, so it is turned back into a
        // pointer to compare.
        const EnvPrimAttribs_* record = reinterpret_cast<const EnvPrimAttribs_*>(uintptr_t(q.muiAttributes));
        // The box may touch either of the grid's two triangles.
        ASSERT_TRUE(record == level.GetAttributes(0) || record == level.GetAttributes(1));
        EXPECT_EQ(record->muiFilter, q.muiWord1);
    }
    EXPECT_NEAR(0.5f, box->GetCenterOfMassInWorld().y, 0.02f);

    // Refused, the triangles no longer hold the box up.
    gShapeAnswer = 0;
    DTMatrix above = DTMatrix::Identity();
    above.GetPos() = DTVector3d(-1.0f, 0.6f, -1.0f);
    // The box starts again at height 0.6 over another spot. With its contacts refused it must fall
    // through and be below -1 after one second.
    box->SetTransform(above);
    for (int i = 0; i < 60; ++i)
        system.Step(1.0f / 60.0f);
    EXPECT_LT(box->GetCenterOfMassInWorld().y, -1.0f);
    level.RemoveFromWorld();
}

// Creating the batch must put the level into the default world and destroying it must take it out,
// with no call to AddToWorld in the test.
TEST_F(LevelWorld, TheItemFactoryMakesEachEnvironmentAStaticCollisionOfTheDefaultWorldUntilUnload)
{
    PlacedEnvironment placed(GridEnvironment(2, 4.0f), false);
    Tesmora::CollisionEnvironmentLipItemFactory<Tesmora::CollisionEnvironment_Bullet> factory(system);
    // An entry holds a 32-bit address, so the item's bytes must lie in the low 4 GB. The second
    // entry has address 0 and must make nothing, which is why the count below is 1.
    const lip::LoadUnitDataEntry entries[] = {{0x24000001u, uint32_t(reinterpret_cast<uintptr_t>(placed.Bytes()))},
                                              {0x24000002u, 0}};
    const int before = world->GetBulletWorld()->getNumCollisionObjects();
    factory.CreateLipItemBatch(entries, entries + 2, placed.Context());
    EXPECT_EQ(1u, system.GetStaticCollisionCount());
    EXPECT_EQ(before + 1, world->GetBulletWorld()->getNumCollisionObjects());
    Tesmora::RigidBody_Bullet* box = Box(0.0f, 1.0f, 0.0f);
    for (int i = 0; i < 60; ++i)
        system.Step(1.0f / 60.0f);
    EXPECT_NEAR(0.5f, box->GetCenterOfMassInWorld().y, 0.02f);
    factory.DestroyLipItemBatch(entries, entries + 2);
    // before was counted with neither the level nor the box present, so one extra object now is
    // the box.
    EXPECT_EQ(before + 1, world->GetBulletWorld()->getNumCollisionObjects()) << "only the box is left";
    EXPECT_EQ(0u, system.GetStaticCollisionCount());
}

}  // namespace
