// gApiPhysic and gApiPrimitive over a live world of game objects whose models carry primitive tables:
// a physics object made through slot 0 takes its model's collision primitives, so the body built from it
// collides (a rock of a box and a convex hull falling onto a floor mesh); the flag rules, the attribute
// overrides, velocities with a carrying parent, the polygon entries and the primitive setters, each with
// the result bad input gets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Collision/PrimitiveModel/EFPrimitiveModel.h"
#include "Engine/framework/Collision/Tesmora/Body.h"
#include "Engine/framework/Collision/Tesmora/ObjCollisionPolygon.h"
#include "Engine/framework/Collision/Tesmora/TesmoraPhysicsUtils.h"
#include "Engine/framework/Collision/Tesmora/TesmoraRuntimeTypes.h"
#include "Engine/framework/Environment/CollisionPolygon.h"
#include "Engine/framework/Graphics/EFGraphicsTest_testutil.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/ModelInstance/EF3dObjSeams.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Tools/LoadUnitBuilder/PhysicsWriters.h"

namespace
{
// The three accessors view each global API table as its struct of entries, so the tests call
// through the same table layout that logic code uses. The structs must match the tables entry for
// entry, because a shifted member would make a call land in the neighbouring function.
const ApiPhysic_& P()
{
    return *reinterpret_cast<const ApiPhysic_*>(gApiPhysic);
}
const ApiPrimitive_& Prim()
{
    return *reinterpret_cast<const ApiPrimitive_*>(gApiPrimitive);
}
const ApiTesmora_& T()
{
    return *reinterpret_cast<const ApiTesmora_*>(gApiTesmora);
}

// Values for word 0 of a primitive's attributes. Bit 0 marks the rock's and the plain object's
// primitives as dynamic, and the floor leaves it clear so that it stays where it was placed.
const uint32_t kDynamic = 0x001, kFixed = 0x000;

// A cube with the same half extent on its three axes. Word 0 takes the caller's flags and word 5
// is 0x0F, a base value with bits set, so that the override test can clear some, add others and
// see the base return.
lub::PrimitiveResourceDesc Box(uint32_t tag, float half, uint32_t flags)
{
    lub::PrimitiveResourceDesc p;
    p.mRuntimeType = EFRTT_ORIENTED_BOX_COLL_PRIM_RESOURCE;
    p.mTag = tag;
    p.mValues = {half, half, half};
    p.mAttributes = {flags, 0, 0, 0, 0, 0x0F};
    return p;
}

// Adds the whole chain that a spawnable object needs: a model with one root joint and one level, a
// definition that names the model, and a proxy under the definition's own name. Make looks objects
// up by name plus "def", so the suffix here and there must stay the same.
void AddModelObject(lub::LoadUnitBuilder& lu, const std::string& name, std::vector<lub::PrimitiveResourceDesc> prims)
{
    lub::ModelDesc m;
    m.mJoints = {modeltest::Joint("root", 0xFFFF, 0, 0, 0, 0.0f)};
    m.mLevels = {{modeltest::Part(1, {0}, {})}};
    m.mPrimitives = std::move(prims);
    lub::AddModel(lu, name, m);
    lub::GameObjectDefinitionDesc def;
    def.mModels = {name};
    lub::AddGameObjectDefinition(lu, name + "def", def);
    lub::AddGameObjectDefinitionProxy(lu, name + "def", name + "def");
}

// A rock: a box and a convex hull, both dynamic; a floor: a fixed triangle mesh of 8 x 8 m; a plain
// object with a box and a sphere trigger.
void AddContent(lub::LoadUnitBuilder& lu)
{
    // Four points, a tetrahedron whose y runs from -0.5 to 0.5. Its lowest points are level with
    // the bottom of the 0.5 box beside it, so the resting height expected later does not depend on
    // which of the two shapes touches the floor.
    lub::PrimitiveResourceDesc hull =
        lub::ConvexHullPrimitiveResource({-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0}, 0.02f);
    hull.mTag = 2;
    hull.mAttributes = {kDynamic};
    AddModelObject(lu, "rock", {Box(1, 0.5f, kDynamic), hull});
    lub::ConcaveMeshDesc mesh;
    mesh.mVertices = {-4, 0, -4, 4, 0, -4, 4, 0, 4, -4, 0, 4};
    // Two triangles share the diagonal from corner 0 to corner 2. Both are wound so that (second -
    // first) x (third - first) points along +y, towards the falling rock; for 0, 2, 1 that is
    // (8,0,8) x (8,0,0) = (0,64,0).
    mesh.mIndices = {0, 2, 1, 0, 3, 2};
    lub::PrimitiveResourceDesc floor = lub::PolygonPrimitiveResource(mesh);
    floor.mTag = 7;
    floor.mAttributes = {kFixed};
    AddModelObject(lu, "floor", {floor});
    // The sphere follows the box in the model's table, so the box keeps index 0, which the primary
    // primitive check relies on. No attributes are given to it.
    lub::PrimitiveResourceDesc trigger;
    trigger.mRuntimeType = EFRTT_SPHERE_PRIM_RESOURCE;
    trigger.mTag = 9;
    trigger.mValues = {2.0f};
    AddModelObject(lu, "plain", {Box(1, 1.0f, kDynamic), trigger});
}

class ApiPhysicTest : public testutil::SceneTest
{
protected:
    // The order matters. Tesmora is terminated first so that Init starts from a fresh state
    // whatever ran before, and its runtime types are registered before the world is made, because
    // the world's content holds the mesh and hull resources that need them.
    void SetUp() override
    {
        SceneTest::SetUp();
        InstallModelInstanceSeams(true);
        Tesmora::Terminate(lip::LipObjectFactory::GetInstance());
        Tesmora::Init(lip::LipObjectFactory::GetInstance());
        // As the controller's start-up does: the mesh and hull resources of models are built in place.
        Tesmora::RegisterRuntimeTypes(lip::LipObjectFactory::GetInstance());
        mpWorld.reset(new gotest::TestWorld(0, {}, 64, &AddContent, 1u << 20));
    }
    // Undoes SetUp in reverse. The world goes first, since its objects may still hold bodies that
    // belong to Tesmora, and the seams are taken out only when no object is left to use them.
    void TearDown() override
    {
        mpWorld.reset();
        Tesmora::Terminate(lip::LipObjectFactory::GetInstance());
        InstallModelInstanceSeams(false);
        SceneTest::TearDown();
    }
    // Spawns an unrotated object at height y above the origin and returns its id; the tests treat
    // 0 as a failed creation.
    unsigned long Make(const std::string& model, float y)
    {
        DTMatrix at = DTMatrix::Identity();
        at.GetPos() = DTVector3d(0.0f, y, 0.0f);
        return gotest::Api().CreateGameObject(mpWorld->Proxy((model + "def").c_str()), &at);
    }
    database::GameObjectInstance* Get(unsigned long id) { return mpWorld->Get(id); }
    float Height(unsigned long id) { return Get(id)->GetTransfo()->GetWorldMatrix().GetPos().y; }

    std::unique_ptr<gotest::TestWorld> mpWorld;
    // An id that no object of the test world has, used to reach the fallbacks for missing objects.
    const unsigned long kNoObject = 0x2A8FFFFFu;
};

TEST_F(ApiPhysicTest, APhysicsObjectFromSlotZeroTakesTheModelsPrimitivesAndItsBodyCollides)
{
    const unsigned long floor = Make("floor", 0.0f);
    const unsigned long rock = Make("rock", 3.0f);
    ASSERT_NE(0u, floor);
    ASSERT_NE(0u, rock);
    EXPECT_EQ(0, P().HasPhysics(rock));
    for (unsigned long id : {floor, rock})
    {
        // CreatePhysic answers 0 for a new physics object, for one that already exists and for a
        // missing object alike, so its result says nothing about success. HasPhysics is what shows
        // that the object was made.
        EXPECT_EQ(0, P().CreatePhysic(id, 0));
        EXPECT_EQ(1, P().HasPhysics(id));
        // This has to come after CreatePhysic, because the body is built from the physics object
        // and its collision primitives.
        EXPECT_EQ(EFR_OK, T().CreateFromOldPhysics(id));
        ASSERT_NE(nullptr, Tesmora::CastToBody(*Get(id)));
    }
    EXPECT_EQ(2ul, Get(rock)->GetPhysic()->GetCollisionModel().GetPrimitiveCount());
    EXPECT_EQ(1ul, P().GetCountPrimitivesFromPrimTag(rock, 2));
    // The cast proves that the floor's primitive was made as a mesh and not as some simpler shape,
    // and the resource check that it is tied to its triangle data. Without either, the rock would
    // have nothing to land on.
    auto* mesh = dynamic_cast<Tesmora::ObjCollisionPolygon*>(Get(floor)->GetPhysic()->GetCollisionModel().GetPrimitive(0));
    ASSERT_NE(nullptr, mesh);
    EXPECT_NE(nullptr, mesh->GetResource());
    // A second call leaves the physics object as it is.
    EFPhysic* before = Get(rock)->GetPhysic();
    EXPECT_EQ(0, P().CreatePhysic(rock, 0));
    EXPECT_EQ(before, Get(rock)->GetPhysic());
    EXPECT_EQ(0, P().CreatePhysic(kNoObject, 0));

    // 150 frames of 1/60 s are 2.5 s. The rock's bottom starts 2.5 m above the floor, a fall of
    // about 0.7 s at 9.81 m/s2, which leaves time to settle.
    for (int i = 0; i < 150; ++i)
        mpWorld->Frame(1.0f / 60.0f);
    // The box's bottom (0.5 below the object) rests on the mesh at 0, kept off it by the mesh's margin
    // of 0.1 and the contact's: above 0.5, below 0.7, and still.
    const float rested = Height(rock);
    EXPECT_GT(rested, 0.5f);
    EXPECT_LT(rested, 0.7f);
    // Another half second with less than 1 cm of movement tells a rock at rest from one that is
    // slowly sinking or happened to be inside the range when it was measured.
    for (int i = 0; i < 30; ++i)
        mpWorld->Frame(1.0f / 60.0f);
    EXPECT_NEAR(rested, Height(rock), 0.01f);
    EXPECT_NEAR(0.0f, Height(floor), 1e-6f);
}

TEST_F(ApiPhysicTest, FlagRulesAndFieldsOfThePhysicsObject)
{
    const unsigned long id = Make("plain", 0.0f);
    ASSERT_EQ(0, P().CreatePhysic(id, 0));
    struct Case
    {
        uint32_t mSet, mReset, mExpected;
    };
    const Case cases[] = {
        {0x41, 0, 0x41 | 0x10000},          // bit 0 copied to 16, bit 6 forcing 16
        {0x0F, 0x0C, 0x03 | 0x30000},       // bits 16-19 follow bits 0-3 after a reset too
        {0x80 | 0x0E, 0, 0x8E},             // bit 7 clears 17-19
        {0x100 | 0x02, 0, 0x102},           // so does bit 8
    };
    // Each case starts from cleared flags, as the object is shared and bits would otherwise carry
    // over. In the second case, setting 0x0F gives 0xF000F and resetting 0x0C leaves 0x30003, so
    // the upper bits are derived again after a reset and not only after a set. In the third, bits
    // 1-3 alone would give 0xE000E, but bit 7 removes the upper three.
    for (const Case& c : cases)
    {
        P().ResetFlags(id, 0xFFFFFFFFu);
        P().SetFlags(id, c.mSet);
        P().ResetFlags(id, c.mReset);
        EXPECT_EQ(c.mExpected, P().GetFlags(id)) << std::hex << c.mSet;
    }
    // None of the cases above sets bit 4, so the auxiliary block does not exist yet. It is made on
    // demand when that flag is set, and code that reads it must expect null before then.
    EXPECT_EQ(nullptr, Get(id)->GetPhysic()->GetAuxBlock());
    P().SetFlags(id, 0x10);
    EXPECT_NE(nullptr, Get(id)->GetPhysic()->GetAuxBlock());

    // Value replaces the whole word, while the two Bits calls change only the bits in their mask:
    // 0xF0, then 0xF1, then 0xE1 once 0x10 is taken out.
    P().SetStateChangeNotifyValue(id, 0xF0);
    P().SetStateChangeNotifyBits(id, 0x01);
    P().ResetStateChangeNotifyBits(id, 0x10);
    EXPECT_EQ(0xE1u, Get(id)->GetPhysic()->muiStateChangeNotifyBits);
    P().SetFriction(id, 0.25f);
    P().SetWeight(id, 3.0f);
    P().SetHardness(id, 0.5f);
    P().SetPriority(id, 4);
    EXPECT_EQ(0.25f, Get(id)->GetPhysic()->mfFriction);
    EXPECT_EQ(3.0f, Get(id)->GetPhysic()->mfWeight);
    EXPECT_EQ(4u, Get(id)->GetPhysic()->muiPriority);
    EXPECT_EQ(0.0f, P().GetPhysicBSphereRadius(id));
    // Missing objects: fallbacks, nothing written.
    EXPECT_EQ(0u, P().GetFlags(kNoObject));
    EXPECT_EQ(0u, P().GetPhysicState(kNoObject));
    // Here 1 means that the object is missing and 0 that the radius was stored, the reverse of a
    // true or false reading.
    EXPECT_EQ(1, P().SetLogicBSphereRadius(kNoObject, 0, 1.0f));
    EXPECT_EQ(0, P().SetLogicBSphereRadius(id, 0, 2.0f));
    EXPECT_EQ(2.0f, Get(id)->GetPhysic()->GetCollisionModel().GetLogicBSphereRadius());

    // No floor in this system: zeroed attributes, a zero normal and no preset.
    EnvPrimAttribs_ attribs;
    // The outputs are filled with junk first, here 0x5A bytes and further down sevens and a
    // non-null pointer, so the zeros found afterwards must have been written by the calls.
    std::memset(&attribs, 0x5A, sizeof(attribs));
    EXPECT_EQ(0, P().GetFloorAttribs(id, &attribs));
    EXPECT_EQ(0u, attribs.muiFilter);
    DTVector3d normal(7, 7, 7);
    EXPECT_EQ(0, P().GetFloorNormal(id, &normal));
    EXPECT_TRUE(normal.IsEqual(DTVector3d(0, 0, 0), 0.0f));
    void* preset = &attribs;
    EXPECT_EQ(0, P().GetFloorMagicPreset(id, 5, &preset));
    EXPECT_EQ(nullptr, preset);
    unsigned long surface = 0;
    // Unlike the floor queries above, this one answers 1 and gives a surface type even with no
    // floor beneath the object.
    EXPECT_EQ(1, P().GetCurrentSurfaceType(id, &surface));
    EXPECT_EQ(35u, surface);
    EXPECT_EQ(0, P().CheckRayIntersection(nullptr, nullptr));
}

// Logic's changes to an attribute lie over the value authored in the model, bit by bit. The base
// is never altered, so unlocking bits is enough to bring it back.
TEST_F(ApiPhysicTest, PrimitiveAttributeOverridesAndOffsets)
{
    const unsigned long id = Make("plain", 0.0f);
    ASSERT_EQ(0, P().CreatePhysic(id, 0));
    // The box's authored word 5 is 0x0F.
    EXPECT_EQ(0x0Fu, P().PrimGetIntAttrib(id, 1, 5));
    // Traced on word 5: 0x0F without bit 0 is 0x0E, adding 0x30 gives 0x3E, and the value call
    // then overrides all 32 bits. Unlocking with a full mask drops every override at once,
    // including those of the earlier two calls.
    P().PrimResetIntAttribBits(id, 1, 5, 0x1);
    EXPECT_EQ(0x0Eu, P().PrimGetIntAttrib(id, 1, 5));
    P().PrimSetIntAttribBits(id, 1, 5, 0x30);
    EXPECT_EQ(0x3Eu, P().PrimGetIntAttrib(id, 1, 5));
    P().PrimSetIntAttribValue(id, 1, 5, 0x12345678);
    EXPECT_EQ(0x12345678u, P().PrimGetIntAttrib(id, 1, 5));
    P().PrimUnlockIntAttrib(id, 1, 5, 0xFFFFFFFFu);
    EXPECT_EQ(0x0Fu, P().PrimGetIntAttrib(id, 1, 5)) << "the base shows through again";
    EXPECT_EQ(0u, P().PrimGetIntAttrib(id, 1, 11)) << "attribute past the eleven";
    EXPECT_EQ(0u, P().PrimGetIntAttrib(id, 99, 5)) << "no primitive with the tag";

    unsigned long joint = 0;
    // 0x7FFFFFFF stands for no joint and still counts as success. Such a primitive hangs on the
    // object itself, which is why its parent matrix further down is the object's own world matrix.
    // An unknown tag gives -1 instead.
    EXPECT_EQ(0, P().PrimGetJointIndex(id, 1, &joint));
    EXPECT_EQ(0x7FFFFFFFu, joint);
    EXPECT_EQ(-1, P().PrimGetJointIndex(id, 99, &joint));
    const DTVector3d up(0, 2, 0);
    EXPECT_EQ(0, P().PrimSetOffsetFromJoint(id, 1, &up));
    DTVector3d back;
    EXPECT_EQ(0, P().PrimGetOffsetFromJoint(id, 1, &back));
    EXPECT_EQ(2.0f, back.y);
    EXPECT_EQ(&Get(id)->GetTransfo()->GetWorldMatrix(), P().PrimGetParentWMat(id, 1));
    EXPECT_NE(nullptr, P().PrimGetLMat(id, 1));
    EXPECT_EQ(nullptr, P().PrimGetLMat(kNoObject, 1));
    // The call takes a tag but the collision model stores an index: tag 1 is the box, at index 0.
    // 0xFFFFFFFF is not looked up as a tag and clears the choice.
    P().SetPrimaryPrim(id, 1);
    EXPECT_EQ(0u, Get(id)->GetPhysic()->GetCollisionModel().GetPrimaryPrimIndex());
    P().SetPrimaryPrim(id, 0xFFFFFFFFu);
    EXPECT_EQ(0xFFFFFFFFu, Get(id)->GetPhysic()->GetCollisionModel().GetPrimaryPrimIndex());
}

// The stored velocity is the full one, with the parent's share in it. SetVel adds that share and
// GetVelocity takes it off again, but only while the parent has flag 0x400000.
TEST_F(ApiPhysicTest, VelocitiesCarryTheParentsWhenItAsksForIt)
{
    const unsigned long parent = Make("plain", 0.0f), child = Make("plain", 1.0f);
    ASSERT_EQ(0, P().CreatePhysic(parent, 0));
    ASSERT_EQ(0, P().CreatePhysic(child, 0));
    ASSERT_TRUE(Get(parent)->AddChild(Get(child), 0, nullptr));
    P().SetVelocity(parent, 1, 0, 0);
    DTVector3d v(0, 2, 0);
    // The vector is passed by pointer and can be changed by the call. It has to come back as
    // (0,2,0) here, because the same variable is the input of the second SetVel.
    P().SetVel(child, &v);
    EXPECT_TRUE(v.IsEqual(DTVector3d(0, 2, 0), 0.0f)) << "the parent does not carry yet";
    P().SetFlags(parent, 0x400000);
    // The parent's (1,0,0) is added to (0,2,0) in the caller's own variable. Passing the same
    // vector once more would add the parent's velocity a second time.
    P().SetVel(child, &v);
    EXPECT_TRUE(v.IsEqual(DTVector3d(1, 2, 0), 0.0f)) << "the caller's vector itself";
    DTVector3d read;
    P().GetVelocity(child, &read);
    EXPECT_TRUE(read.IsEqual(DTVector3d(0, 2, 0), 0.0f));
    const DTVector3d kick(0, 0, 3);
    // An impulse goes straight onto the stored velocity, with no parent share added: (1,2,0) plus
    // (0,0,3) is (1,2,3). It also sets the remaining falling delay back to its full value.
    P().Impulse(child, &kick);
    EXPECT_TRUE(Get(child)->GetPhysic()->mVelocity.IsEqual(DTVector3d(1, 2, 3), 0.0f));
    EXPECT_EQ(Get(child)->GetPhysic()->mfFallingDelay, Get(child)->GetPhysic()->mfRemainingFallingDelay);
}

// A unit square in y = 0 (edge planes facing out), against a brute force of its nearest point.
TEST_F(ApiPhysicTest, PolygonNearestPointsAndTheNullChecks)
{
    // Edge i runs from corner i to corner i + 1, and plane i has to describe that same edge. The
    // planes are written as normal and offset with normal * point + offset = 0 on the edge, so the
    // edge at z = 1 has normal +z and offset -1.
    DTVector3d corners[4] = {DTVector3d(0, 0, 0), DTVector3d(0, 0, 1), DTVector3d(1, 0, 1), DTVector3d(1, 0, 0)};
    EGPlane edges[4] = {EGPlane(DTVector3d(-1, 0, 0), 0.0f), EGPlane(DTVector3d(0, 0, 1), -1.0f),
                        EGPlane(DTVector3d(1, 0, 0), -1.0f), EGPlane(DTVector3d(0, 0, -1), 0.0f)};
    EnvPrimAttribs_ attribs = {};
    database::CollisionPolygon polygon = {};
    polygon.mpAttribs = &attribs;
    polygon.muiVertexCount = 4;
    polygon.mPlane = EGPlane(DTVector3d(0, 1, 0), 0.0f);
    polygon.mpVertices = corners;
    polygon.mpEdgePlanes = edges;
    struct Case
    {
        DTVector3d mPoint;
        uint32_t mResult;
        DTVector3d mNearest;  // the point itself, the offset's end
    };
    // The result tells where the nearest point lies: 1 inside the face, 2 on an edge, 3 at a
    // corner. The point (2,1,3) is outside both the x = 1 and z = 1 edges, so it falls to the
    // corner (1,0,1), with offset (-1,-1,-2) and a squared distance of 6.
    const Case cases[] = {
        {DTVector3d(0.5f, 2.0f, 0.5f), 1, DTVector3d(0.5f, 0, 0.5f)},
        {DTVector3d(-1.0f, 0.0f, 0.5f), 2, DTVector3d(0, 0, 0.5f)},
        {DTVector3d(2.0f, 1.0f, 3.0f), 3, DTVector3d(1, 0, 1)},
        {DTVector3d(0.5f, 0.0f, -2.0f), 2, DTVector3d(0.5f, 0, 0)},
    };
    for (const Case& c : cases)
    {
        DTVector3d offset(9, 9, 9);
        // The best value is both input and output and is a squared distance. 100 lies above the
        // squares of these cases, which are 4, 1, 6 and 4, so each of them is accepted.
        float best = 100.0f;
        FindNearestPointResult_e result = 9;
        ASSERT_EQ(EFR_OK, P().PrimEnvCollGetNearestPoint(&polygon, &c.mPoint, &offset, &best, &result));
        EXPECT_EQ(c.mResult, result);
        EXPECT_TRUE((c.mPoint + offset).IsEqual(c.mNearest, 1e-6f));
        const DTVector3d d = c.mNearest - c.mPoint;
        EXPECT_NEAR(d * d, best, 1e-5f);
        // Not nearer than a best of 0.01: nothing changes.
        float tight = 0.01f;
        // The result is still written, as 0, when nothing nearer is found; only the offset and the
        // best value keep what they had. One best value can therefore be carried from polygon to
        // polygon, with the result checked after each call.
        DTVector3d kept(9, 9, 9);
        EXPECT_EQ(EFR_OK, P().PrimEnvCollGetNearestPoint(&polygon, &c.mPoint, &kept, &tight, &result));
        EXPECT_EQ(0u, result);
        EXPECT_EQ(0.01f, tight);
        EXPECT_EQ(9.0f, kept.x);
    }
    const EGPlane* plane = nullptr;
    EXPECT_EQ(EFR_OK, P().PrimEnvCollGetPlane(&polygon, &plane));
    EXPECT_EQ(&polygon.mPlane, plane);
    // The value starts at 1 so that the 0 read back is known to be written. The planes come back
    // as a pointer to the polygon's own array, not as a copy, so they are valid only as long as
    // that array is.
    unsigned long count = 0, value = 1;
    const EGPlane* planes = nullptr;
    EXPECT_EQ(EFR_OK, P().PrimEnvCollGetEdges(&polygon, &count, &value, &planes));
    EXPECT_EQ(4u, count);
    EXPECT_EQ(0u, value);
    EXPECT_EQ(edges, planes);
    EXPECT_EQ(EFR_NULL_POINTER, P().PrimEnvCollGetPlane(nullptr, &plane));
    EXPECT_EQ(EFR_NULL_POINTER, P().PrimEnvCollGetVertices(&polygon, nullptr, nullptr));
    EXPECT_EQ(EFR_NULL_POINTER, P().PrimEnvCollGetAttrib(&polygon, nullptr));
    EXPECT_EQ(EFR_NULL_POINTER, P().PrimEnvCollGetNearestPoint(&polygon, nullptr, nullptr, nullptr, nullptr));
    // No collision map of the older system is ever loaded: refused, nothing written, said once.
    DTVector3d low(7, 7, 7), high(8, 8, 8);
    EXPECT_EQ(EFR_NULL_POINTER, P().GetCollisionMapDimensions(nullptr, &high));
    EXPECT_EQ(EFR_NULL_POINTER, P().GetCollisionMapDimensions(&low, nullptr));
    {
        // The message is given only once until the memory of past reports is cleared. Without this
        // call, an earlier test in the same process could have used it up and the capture would
        // stay empty.
        ApiForgetReports();
        logictest::ReportCapture capture;
        EXPECT_EQ(EFR_FAILURE, P().GetCollisionMapDimensions(&low, &high));
        EXPECT_EQ(EFR_FAILURE, P().GetCollisionMapDimensions(&low, &high));
        const std::string said = logictest::ReportCapture::Text();
        const size_t at = said.find("no collision map");
        EXPECT_NE(at, std::string::npos) << said;
        EXPECT_EQ(said.find("no collision map", at + 1), std::string::npos) << "said once";
    }
    EXPECT_EQ(7.0f, low.x);
    EXPECT_EQ(8.0f, high.z);

    // A preset key 0 never matches, even when 0 is asked for.
    struct WithPreset
    {
        // The key and its data must follow the attributes directly in memory, since the lookup is
        // given only the address of the attributes and reads on past their end. What it returns is
        // the address of the data word, not the value 42.
        EnvPrimAttribs_ mAttribs;
        uint32_t muiKey;
        uint32_t muiData;
    } stored = {{}, 0, 42};
    void* preset = &stored;
    EXPECT_EQ(EFR_OK, P().EnvPrimAttribGetMagicPreset(&stored.mAttribs, 0, &preset));
    EXPECT_EQ(nullptr, preset);
    stored.muiKey = 0x55;
    EXPECT_EQ(EFR_OK, P().EnvPrimAttribGetMagicPreset(&stored.mAttribs, 0x55, &preset));
    EXPECT_EQ(&stored.muiData, preset);
    EXPECT_EQ(EFR_NULL_POINTER, P().EnvPrimAttribGetMagicPreset(nullptr, 0x55, &preset));
}

TEST_F(ApiPhysicTest, PrimitivesMadeFoundAndReshapedByLogic)
{
    const unsigned long id = Make("plain", 0.0f);
    ASSERT_EQ(0, P().CreatePhysic(id, 0));
    database::EFPrimitive* box = nullptr;
    // Created with no joint, so the primitive's parent is the object's own transform. Primitives
    // made by logic are not collision primitives, unlike those that come from the model's table.
    ASSERT_EQ(EFR_OK, Prim().Create(id, 0x7FFFFFFF, 5, EFPRIM_BBOX, &box));
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(Get(id)->GetTransfo(), Prim().PrimGetParentTransfo(box));
    EXPECT_EQ(0, Prim().IsCollisionPrimitive(box));
    // The dimensions are half extents: the greatest radius is sqrt(4 + 9 + 36) = 7, and x = 2.5 is
    // outside because the box ends at 2, not because of a full width of 2.
    const DTVector3d dims(2, 3, 6);
    EXPECT_EQ(EFR_OK, Prim().PrimBBoxSetDims(box, &dims));
    float radius = 0.0f;
    EXPECT_EQ(EFR_OK, Prim().PrimGetMaxRadius(box, &radius));
    EXPECT_FLOAT_EQ(7.0f, radius);
    const DTVector3d inside(1.5f, 2.5f, -5.0f), outside(2.5f, 0, 0);
    EXPECT_EQ(1, Prim().IsPositionInPrimitive(box, &inside));
    EXPECT_EQ(0, Prim().IsPositionInPrimitive(box, &outside));

    // The order of the setters' checks: value first for the radius setters, shape first for the length.
    struct Case
    {
        const char* mName;
        long mResult;
        long mExpected;
    };
    database::EFPrimitive* capsule = nullptr;
    ASSERT_EQ(EFR_OK, Prim().Create(id, 0x7FFFFFFF, 6, EFPRIM_SWEPT_SPHERE, &capsule));
    // The direction has to be set before the length. The half length setter further down only
    // rescales the vector that is there, turning (0,2,0) into (0,3,0).
    const DTVector3d half(0, 2, 0);
    Prim().PrimSweptSphereSetHalfLengthVector(capsule, &half);
    // The calls run while the array is being filled, in the order written, and the loop below only
    // compares their stored results. The capsule's radius and half length are thus already changed
    // when the loop starts.
    const Case cases[] = {
        {"sphere radius 0 on a box", Prim().PrimSphereSetRadius(box, 0.0f), EFR_PRIM_OUT_OF_RANGE},
        {"sphere radius on a box", Prim().PrimSphereSetRadius(box, 1.0f), EFR_PRIM_WRONG_SHAPE},
        {"half length 0 on a box", Prim().PrimSweptSphereSetHalfLength(box, 0.0f), EFR_PRIM_WRONG_SHAPE},
        {"half length NaN", Prim().PrimSweptSphereSetHalfLength(capsule, std::nanf("")), EFR_PRIM_OUT_OF_RANGE},
        {"capsule radius -1", Prim().PrimSweptSphereSetRadius(capsule, -1.0f), EFR_PRIM_OUT_OF_RANGE},
        {"capsule radius", Prim().PrimSweptSphereSetRadius(capsule, 0.5f), EFR_OK},
        {"half length 3", Prim().PrimSweptSphereSetHalfLength(capsule, 3.0f), EFR_OK},
        {"box dims of a capsule", Prim().PrimBBoxGetDims(capsule, nullptr), EFR_NULL_POINTER},
        {"null primitive", Prim().PrimSphereSetRadius(nullptr, 1.0f), EFR_NULL_POINTER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mExpected, c.mResult) << c.mName;
    DTVector3d vector;
    EXPECT_EQ(EFR_OK, Prim().PrimSweptSphereGetHalfLengthVector(capsule, &vector));
    EXPECT_TRUE(vector.IsEqual(DTVector3d(0, 3, 0), 1e-6f));
    EXPECT_EQ(3u, Prim().PrimGetType(nullptr));
    EXPECT_EQ(0u, Prim().PrimGetTag(nullptr));

    // Lookups: the model's table records (box 1, sphere 9) then logic's (5, 6).
    EXPECT_EQ(4u, Prim().GetNbPrimitives(id));
    EXPECT_EQ(1u, Prim().GetNbPrimitivesWithTag(id, 9));
    database::EFPrimitive* found[2] = {};
    // The count starts at 9 and the array holds two handles, fewer than there are primitives with
    // tag 5. The count returned is the number of handles written, capped at the array's size, and
    // the first one found is the first one created.
    unsigned long count = 9;
    for (int i = 0; i < 4; ++i)
        Prim().Create(id, 0x7FFFFFFF, 5, EFPRIM_SPHERE, nullptr);
    database::EFPrimitive* more = nullptr;
    for (int i = 0; i < 4; ++i)
        Prim().Create(id, 0x7FFFFFFF, 5, EFPRIM_SPHERE, &more);
    EXPECT_EQ(EFR_OK, Prim().PrimGetAllHandlesWithTag(id, 5, found, 2, &count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(box, found[0]);
    database::EFPrimitive* handle = nullptr;
    EXPECT_EQ(EFR_OK, Prim().PrimGetHandle(id, 1, &handle));
    EXPECT_EQ(1, Prim().IsCollisionPrimitive(handle));
    // Delete answers EFR_OK whether or not it removed anything, so a caller cannot tell from the
    // result that a collision primitive was kept. The capsule further down was made by logic, and
    // deleting it does lower the count.
    EXPECT_EQ(EFR_OK, Prim().Delete(id, handle));
    EXPECT_EQ(1u, Prim().PrimGetTag(handle)) << "a collision primitive survives Delete";
    // A failed lookup clears the handle instead of leaving the old one in it, and so does a failed
    // Create, so a stale handle cannot be mistaken for a new one.
    EXPECT_EQ(EFR_NULL_POINTER, Prim().GetPrimHandleFromIndex(id, 999, &handle));
    EXPECT_EQ(nullptr, handle);
    const unsigned long before = Prim().GetNbPrimitives(id);
    EXPECT_EQ(EFR_OK, Prim().Delete(id, capsule));
    EXPECT_EQ(before - 1, Prim().GetNbPrimitives(id));
    EXPECT_EQ(EFR_NULL_POINTER, Prim().Create(kNoObject, 0x7FFFFFFF, 1, EFPRIM_BBOX, &more));
    EXPECT_EQ(nullptr, more);
}

}  // namespace
