// The point creation with the potential-contact hook, the veto of points against triangles of a static
// collision by logic's shape-collection filter, and the contact-added notification of rigid bodies.
#include "Engine/Libraries/Tesmora/Bullet/ManifoldResult_Bullet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <btBulletDynamicsCommon.h>
#include <boost/make_shared.hpp>

#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionEnvironment_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/PhysicsSystemBullet.h"
#include "Engine/Libraries/Tesmora/Bullet/RigidBody_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/World_Bullet.h"
#include "Engine/Libraries/Tesmora/StaticCollision.h"
#include "Engine/Libraries/Tesmora/TesmoraTestUtil.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Tools/LoadUnitBuilder/PhysicsWriters.h"

namespace
{
using tesmoratest::PlaceJoint;
using tesmoratest::RecordingOwner;
using tesmoratest::TestPrimitive;

// What a hook was called with.
struct HookCall
{
    // Only the collision objects are kept, not the wrappers the hook receives, because those are
    // locals of Add and are gone once it returns. An index of -1 marks a side for which no
    // triangle was named.
    const btCollisionObject* mpObject0;
    int miPart0, miIndex0;
    const btCollisionObject* mpObject1;
    int miPart1, miIndex1;
};
// Bullet's hooks are plain function pointers without a context argument, so the recorders can only
// write to globals. The fixture's constructor empties them for each test.
std::vector<HookCall> gPotential, gAdded;
bool gPotentialAnswer = true;

bool RecordPotential(btManifoldPoint&, const btCollisionObjectWrapper* w0, int p0, int i0,
                     const btCollisionObjectWrapper* w1, int p1, int i1)
{
    gPotential.push_back({w0->getCollisionObject(), p0, i0, w1->getCollisionObject(), p1, i1});
    // The answer decides the point's fate: false vetoes it. The call is recorded first, so vetoed
    // points are counted too.
    return gPotentialAnswer;
}

bool RecordAdded(btManifoldPoint&, const btCollisionObjectWrapper* w0, int p0, int i0,
                 const btCollisionObjectWrapper* w1, int p1, int i1)
{
    gAdded.push_back({w0->getCollisionObject(), p0, i0, w1->getCollisionObject(), p1, i1});
    return true;
}

// Installs recording hooks for the test and puts the world's back afterwards.
class PointCreation : public ::testing::Test
{
protected:
    // The current hooks are saved in the initialiser list, before the body replaces them. The
    // boxes have half extents of 1 and b sits at y = 1.9, so b's underside at 0.9 reaches 0.1
    // below a's top at 1.0. That matches the point at y = 0.9 and the depth of -0.1 that the tests
    // pass in.
    PointCreation()
        : savedPotential(gPotentialContactCallback),
          savedAdded(gContactAddedCallback),
          shape(btVector3(1, 1, 1))
    {
        gPotential.clear();
        gAdded.clear();
        gPotentialAnswer = true;
        gPotentialContactCallback = &RecordPotential;
        gContactAddedCallback = &RecordAdded;
        a.setCollisionShape(&shape);
        b.setCollisionShape(&shape);
        b.getWorldTransform().setOrigin(btVector3(0.0f, 1.9f, 0.0f));
    }
    // The hooks are process-wide, so recorders left installed would be called by later tests. One
    // test also sets the contact-added hook to null and relies on this to put it back.
    ~PointCreation() override
    {
        gPotentialContactCallback = savedPotential;
        gContactAddedCallback = savedAdded;
    }
    // A point from the result of the pair (first, second) into a manifold of (m0, m1).
    void Add(btPersistentManifold& manifold, const btCollisionObject& first, const btCollisionObject& second,
             float depth, int firstIndex = -1, int secondIndex = -1)
    {
        // Both wrappers start with part and index -1. The point is fed in by hand and no collision
        // algorithm runs, so the tests control the depth and the order of the pair exactly.
        btCollisionObjectWrapper w0(nullptr, first.getCollisionShape(), &first, first.getWorldTransform(), -1,
                                    -1);
        btCollisionObjectWrapper w1(nullptr, second.getCollisionShape(), &second, second.getWorldTransform(),
                                    -1, -1);
        Tesmora::ManifoldResult_Bullet result(&w0, &w1);
        result.setPersistentManifold(&manifold);
        // A side gets part 0 and its triangle only when an index was given; otherwise the result
        // keeps its own defaults. This is how a caller makes one side look like a mesh.
        if (firstIndex != -1)
            result.setShapeIdentifiersA(0, firstIndex);
        if (secondIndex != -1)
            result.setShapeIdentifiersB(0, secondIndex);
        // The arguments are the normal on the second object, the point on it in world space, and
        // the distance, which is negative when the objects overlap.
        result.addContactPoint(btVector3(0, 1, 0), btVector3(0.2f, 0.9f, 0.1f), depth);
    }

    ContactAddedCallback savedPotential;
    ContactAddedCallback savedAdded;
    btBoxShape shape;
    btCollisionObject a, b;
};

TEST_F(PointCreation, AcceptedPointsAreStoredAsBulletStoresThem)
{
    btPersistentManifold ours(&a, &b, 0, 0.02f, 0.02f);
    Add(ours, a, b, -0.1f);
    ASSERT_EQ(1, ours.getNumContacts());
    ASSERT_EQ(1u, gPotential.size());
    EXPECT_TRUE(gAdded.empty());  // neither object asks for custom material callbacks

    btPersistentManifold stock(&a, &b, 0, 0.02f, 0.02f);
    btCollisionObjectWrapper w0(nullptr, &shape, &a, a.getWorldTransform(), -1, -1);
    btCollisionObjectWrapper w1(nullptr, &shape, &b, b.getWorldTransform(), -1, -1);
    // The stock result must store its point with no recorder involved, so that the comparison is
    // with plain Bullet behaviour.
    gContactAddedCallback = nullptr;
    btManifoldResult reference(&w0, &w1);
    reference.setPersistentManifold(&stock);
    reference.addContactPoint(btVector3(0, 1, 0), btVector3(0.2f, 0.9f, 0.1f), -0.1f);
    const btManifoldPoint& p = ours.getContactPoint(0);
    const btManifoldPoint& q = stock.getContactPoint(0);
    // Twelve bytes are x, y and z. The vector's fourth float has no meaning for a point and is
    // left out. The comparison is bit for bit, so even a different order of the arithmetic could
    // show up here.
    EXPECT_EQ(0, std::memcmp(p.m_localPointA.m_floats, q.m_localPointA.m_floats, 12));
    EXPECT_EQ(0, std::memcmp(p.m_localPointB.m_floats, q.m_localPointB.m_floats, 12));
    EXPECT_EQ(0, std::memcmp(p.m_positionWorldOnA.m_floats, q.m_positionWorldOnA.m_floats, 12));
    EXPECT_EQ(p.m_distance1, q.m_distance1);
    EXPECT_EQ(p.m_combinedFriction, q.m_combinedFriction);
}

TEST_F(PointCreation, PointsBeyondTheBreakingThresholdNeverReachTheHooks)
{
    a.setCollisionFlags(btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    btPersistentManifold manifold(&a, &b, 0, 0.02f, 0.02f);
    // A distance of 0.05 exceeds the manifold's breaking threshold of 0.02, so the point is
    // dropped before either hook is asked. The 0.01 further down is still a gap, but one within
    // the threshold.
    Add(manifold, a, b, 0.05f);
    EXPECT_EQ(0, manifold.getNumContacts());
    EXPECT_TRUE(gPotential.empty());
    EXPECT_TRUE(gAdded.empty());
    // Within it both hooks hear of the point: the contact-added one because a object asks for it.
    Add(manifold, a, b, 0.01f);
    EXPECT_EQ(1u, gPotential.size());
    EXPECT_EQ(1u, gAdded.size());
}

TEST_F(PointCreation, AVetoedPointIsNeitherStoredNorReportedAndACachedOneKeepsItsImpulse)
{
    a.setCollisionFlags(btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    btPersistentManifold manifold(&a, &b, 0, 0.02f, 0.02f);
    Add(manifold, a, b, -0.1f);
    ASSERT_EQ(1, manifold.getNumContacts());
    // Marks the cached point. A replacement or a refresh would disturb the impulse or the
    // distance, so the two checks below can tell whether the refused point left any trace.
    manifold.getContactPoint(0).m_appliedImpulse = 7.0f;
    // The accepted first point was reported, so its entry has to go before the check that the
    // vetoed one is not.
    gAdded.clear();
    gPotentialAnswer = false;
    Add(manifold, a, b, -0.05f);  // the same place: it would replace the cached point
    ASSERT_EQ(1, manifold.getNumContacts());
    EXPECT_EQ(7.0f, manifold.getContactPoint(0).m_appliedImpulse);
    EXPECT_EQ(-0.1f, manifold.getContactPoint(0).getDistance());
    EXPECT_TRUE(gAdded.empty());
}

TEST_F(PointCreation, TheHooksSeeTheManifoldsOrderWithEachSidesOwnTriangle)
{
    // The mesh is the pair's first object, but the manifold runs from the convex object to the mesh
    // (as the convex-against-mesh algorithm makes it): the hook gets the mesh second with its triangle.
    btPersistentManifold manifold(&b, &a, 0, 0.02f, 0.02f);
    // Object a comes first in the pair and carries triangle 5, but the manifold's first body is b.
    // The sides therefore have to be swapped together with their indices; swapping only the
    // objects would give the triangle to b.
    Add(manifold, a, b, -0.1f, 5, -1);
    ASSERT_EQ(1u, gPotential.size());
    EXPECT_EQ(&b, gPotential[0].mpObject0);
    EXPECT_EQ(-1, gPotential[0].miIndex0);
    EXPECT_EQ(&a, gPotential[0].mpObject1);
    EXPECT_EQ(5, gPotential[0].miIndex1);
    EXPECT_EQ(0, gPotential[0].miPart1);
}

// A level's triangle mesh in a world, for the veto tests: the static-collision interface over a
// collision environment built in place, entered as one static Bullet object.
class TestLevel : public Tesmora::StaticCollision
{
public:
    explicit TestLevel(Tesmora::CollisionEnvironment_Bullet& environment)
        : StaticCollision(environment), mrEnvironment(environment)
    {
    }
    // The removal has to happen in this destructor: once the base's destructor runs,
    // DoRemoveFromWorld no longer resolves to this class and the Bullet object is already gone.
    ~TestLevel() override { RemoveFromWorld(); }
    void DoAddToWorld(Tesmora::World& world) override
    {
        mpShape.reset(
            Tesmora::ConcavePolygonal_Bullet::Build(mrEnvironment.moMesh, mrEnvironment.GetMargin()));
        mpObject.reset(new btCollisionObject());
        mpObject->setCollisionShape(mpShape->GetSpecificShape());
        mpObject->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        // The hooks are handed Bullet objects only, so the link back to this level is made here,
        // before the object enters the world and can take part in a step.
        Tesmora::BindEngineObject(*mpObject, this);
        // Group 1 with mask -1, which has all bits set, so this side of Bullet's group test never
        // excludes a body.
        static_cast<Tesmora::World_Bullet&>(world).GetBulletWorld()->addCollisionObject(mpObject.get(), 1,
                                                                                        -1);
    }
    void DoRemoveFromWorld(Tesmora::World& world) override
    {
        static_cast<Tesmora::World_Bullet&>(world).GetBulletWorld()->removeCollisionObject(mpObject.get());
    }
    const EnvPrimAttribs_* GetAttributes(unsigned long t) const override
    {
        return mrEnvironment.GetTriangleAttributes(t);
    }
    int8_t GetEdgeGrabMask(unsigned long, unsigned long e) const override
    {
        return mrEnvironment.GetEdgeGrabMask(e);
    }
    bool GetTriangle(unsigned long, DTVector3d*) const override { return false; }

private:
    Tesmora::CollisionEnvironment_Bullet& mrEnvironment;
    // Declared before the object that points to it, so it is destroyed after that object.
    std::unique_ptr<Tesmora::IShape_Bullet> mpShape;
    std::unique_ptr<btCollisionObject> mpObject;
};

std::vector<TesmoraFilterQuery_> gShapeQueries;
// Refuses every triangle whose filter word is 2.
int32_t RefuseWordTwo(const TesmoraFilterQuery_* query)
{
    // Copied, so the test can look at the queries after the steps without relying on the pointer
    // beyond this call.
    gShapeQueries.push_back(*query);
    // Nonzero accepts the contact and zero refuses it. The triangle's filter word arrives in
    // muiWord1, while muiWord0 carries the body's filter info.
    return query->muiWord1 != 2;
}

// A floor of two halves: x below 0 (filter word 1) and above 0 (filter word 2).
class TriangleVeto : public ::testing::Test
{
protected:
    TriangleVeto()
    {
        gShapeQueries.clear();
        lub::LoadUnitBuilder unit("level", 5);
        lub::CollisionEnvironmentDesc desc;
        // Six vertices in the plane y = 0, with 1 and 2 shared along x = 0. Triangles 0 and 1
        // cover x from -4 to 0, and triangles 2 and 3 cover 0 to 4.
        desc.mMesh.mVertices = {-4, 0, -4, 0, 0, -4, 0, 0, 4, -4, 0, 4, 4, 0, -4, 4, 0, 4};
        desc.mMesh.mIndices = {0, 2, 1, 0, 3, 2, 1, 5, 4, 1, 2, 5};
        desc.mAttributeFilters = {1, 2};
        // One entry per triangle, choosing an attribute record: the two left triangles use record
        // 0 with filter word 1, the two right ones record 1 with filter word 2.
        desc.mAttributeIndices = {0, 0, 1, 1};
        const lub::Item& item = lub::AddCollisionEnvironment(unit, "floor", desc);
        mMemory.assign(item.GetSize() + 32, 0);
        uint8_t* base = memory::RoundUp32(mMemory.data());
        std::memcpy(base, item.Bytes().data(), item.GetSize());
        lip::RelocationContext ctx;
        ctx.SetBaseAddress(base);
        ctx.SetDataExtent(base, base + item.GetSize());
        // Built in place over the copied bytes, so the vector owns the memory but knows nothing of
        // the object. That is why the destructor below ends it by hand.
        mpEnvironment = new (base) Tesmora::CollisionEnvironment_Bullet(ctx);
        mpLevel.reset(new TestLevel(*mpEnvironment));

        system.Init();
        world = static_cast<Tesmora::World_Bullet*>(system.GetDefaultWorld());
        tesmoratest::UseFrameSteps(*world);
        mpLevel->AddToWorld(*world);
    }
    // The order matters: the bodies leave the world, then the level takes its object out while the
    // world still exists, and only then does the environment go, since the level's shape lies over
    // its mesh.
    ~TriangleVeto() override
    {
        for (auto& body : bodies)
            body->RemoveFromWorld();
        mpLevel.reset();
        mpEnvironment->~CollisionEnvironment_Bullet();
    }
    Tesmora::RigidBody_Bullet* DropSphere(float x, uint32_t filterInfo)
    {
        // The primitive keeps a raw pointer to the joint. Each joint is allocated on its own, so
        // the pointer stays valid when the vector grows.
        joints.emplace_back(new DTTransfo());
        // The sphere's centre starts at y = 1 with radius 0.5, which leaves a gap of 0.5 above the
        // floor.
        PlaceJoint(*joints.back(), x, 1.0f, 0.0f);
        auto primitive = boost::make_shared<TestPrimitive>(joints.back().get(), TESMORA_MOTION_DYNAMIC);
        primitive->Sphere(0.5f);
        bodies.emplace_back(Tesmora::RigidBody_Bullet::Create(primitive));
        bodies.back()->SetCollisionFilterInfo(filterInfo);
        bodies.back()->AddToWorld(*world);
        return bodies.back().get();
    }
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            system.Step(1.0f / 60.0f);
    }

    std::vector<uint8_t> mMemory;
    Tesmora::CollisionEnvironment_Bullet* mpEnvironment = nullptr;
    std::unique_ptr<TestLevel> mpLevel;
    Tesmora::PhysicsSystemBullet system;
    Tesmora::World_Bullet* world = nullptr;
    std::vector<std::unique_ptr<DTTransfo>> joints;
    std::vector<std::unique_ptr<Tesmora::RigidBody_Bullet>> bodies;
};

TEST_F(TriangleVeto, ARefusedTriangleLetsABodyThroughWhileAnAcceptedOneHoldsIt)
{
    // Only the third of the four filters is set, so the outcome rests on the triangle filter
    // alone.
    TesmoraCollisionFilters_ filters = {nullptr, nullptr, &RefuseWordTwo, nullptr};
    world->SetCollisionFilter(filters);
    Tesmora::RigidBody_Bullet* held = DropSphere(-2.0f, 0x77);
    Tesmora::RigidBody_Bullet* through = DropSphere(2.0f, 0x77);
    Run(90);
    // A sphere of radius 0.5 resting on the plane y = 0 has its centre at 0.5. The other one ends
    // well below the floor although it started at the same height.
    EXPECT_NEAR(0.5f, held->GetCenterOfMassInWorld().y, 0.05f);
    EXPECT_LT(through->GetCenterOfMassInWorld().y, -1.0f);
    ASSERT_FALSE(gShapeQueries.empty());
    const uintptr_t records = reinterpret_cast<uintptr_t>(mpEnvironment->GetAttributes());
    for (const TesmoraFilterQuery_& q : gShapeQueries)
    {
        EXPECT_EQ(0x77u, q.muiWord0);
        EXPECT_TRUE(q.muiWord1 == 1 || q.muiWord1 == 2);
        // Attribute records are 32 bytes apart. Word 1 belongs to record 0 and word 2 to record 1,
        // so the expected addresses are records + 0 and records + 32. The query must point at the
        // record itself, not at a copy.
        EXPECT_EQ(records + 32 * (q.muiWord1 - 1), q.muiAttributes);
    }
}

TEST_F(TriangleVeto, AWorldWithoutFiltersVetoesNothing)
{
    // No filter is set in this test, so the right half, refused in the previous one, has to carry
    // its sphere as well.
    Tesmora::RigidBody_Bullet* left = DropSphere(-2.0f, 0);
    Tesmora::RigidBody_Bullet* right = DropSphere(2.0f, 0);
    Run(90);
    EXPECT_NEAR(0.5f, left->GetCenterOfMassInWorld().y, 0.05f);
    EXPECT_NEAR(0.5f, right->GetCenterOfMassInWorld().y, 0.05f);
}

TEST_F(TriangleVeto, ConvexPairsAreNeverFilteredByTriangles)
{
    TesmoraCollisionFilters_ filters = {nullptr, nullptr, &RefuseWordTwo, nullptr};
    world->SetCollisionFilter(filters);
    Tesmora::RigidBody_Bullet* lower = DropSphere(-2.0f, 0);
    Tesmora::RigidBody_Bullet* upper = DropSphere(-2.0f, 0);
    DTMatrix m = DTMatrix::Identity();
    m.GetPos() = DTVector3d(-2.0f, 2.5f, 0.0f);
    // Both spheres are created at the same spot. This one is lifted to y = 2.5 before the first
    // step, otherwise the two would start inside each other.
    upper->SetTransform(m);
    Run(120);
    // The lower sphere's centre rests at 0.5 and the two radii add 1.0, which makes 1.5. The
    // tolerance is wider than for a single sphere because two contacts are stacked.
    EXPECT_NEAR(1.5f, upper->GetCenterOfMassInWorld().y, 0.08f);
    // A query without a triangle record behind it would show up here with zero attributes, so this
    // catches a sphere pair being passed to the triangle filter.
    for (const TesmoraFilterQuery_& q : gShapeQueries)
        EXPECT_NE(0u, q.muiAttributes);
    (void)lower;
}

// Two bodies of friction 4: the created point's friction is Bullet's clamped product until a listener
// hears of it; then the plain product, even when the listener refuses the contact.
struct ContactProbe
{
    bool mbRefuse = false;
    std::vector<Tesmora::TesmoraRigidBodyContactInfo_> mHeard;
};

void HearContact(uint32_t type, void* data, void* context)
{
    ContactProbe* probe = static_cast<ContactProbe*>(context);
    auto* info = static_cast<Tesmora::TesmoraRigidBodyContactInfo_*>(data);
    EXPECT_EQ(55u, type);
    // The refusal word has to arrive as zero. The listener refuses by writing 1 through the
    // pointer, so a value left over from an earlier contact would refuse this one unasked.
    EXPECT_EQ(0u, *info->mpRefusal);
    // Copies the record before the refusal is written. The copy's mpRefusal still points at the
    // sender's word, so the test reads only the other fields later.
    probe->mHeard.push_back(*info);
    if (probe->mbRefuse)
        *info->mpRefusal = 1;
}

TEST(RigidBodyContact, ListenersHearNewPointsAndTheirFrictionBecomesThePlainProduct)
{
    for (int listen = 0; listen < 2; ++listen)
    {
        SCOPED_TRACE(listen ? "listening" : "not listening");
        Tesmora::PhysicsSystemBullet system;
        system.Init();
        Tesmora::World* world = system.GetDefaultWorld();
        tesmoratest::UseFrameSteps(*world, 1);
        DTTransfo groundJoint, boxJoint;
        PlaceJoint(groundJoint, 0.0f, -0.5f, 0.0f);
        // The box's underside is at 0.45 - 0.5 = -0.05 and the ground's top at -0.5 + 0.5 = 0.
        // They overlap by 0.05 from the start, so the first step already creates contact points.
        PlaceJoint(boxJoint, 0.0f, 0.45f, 0.0f);
        auto groundPrimitive = boost::make_shared<TestPrimitive>(&groundJoint, TESMORA_MOTION_FIXED);
        groundPrimitive->Box(2, 0.5f, 2);
        auto boxPrimitive = boost::make_shared<TestPrimitive>(&boxJoint, TESMORA_MOTION_DYNAMIC);
        boxPrimitive->Box(0.5f, 0.5f, 0.5f);
        RecordingOwner owner;
        ContactProbe probe;
        probe.mbRefuse = true;
        owner.mpfnOnNotify = &HearContact;
        owner.mpContext = &probe;
        boxPrimitive->mpOwner = &owner;
        std::unique_ptr<Tesmora::RigidBody_Bullet> ground(Tesmora::RigidBody_Bullet::Create(groundPrimitive));
        std::unique_ptr<Tesmora::RigidBody_Bullet> box(Tesmora::RigidBody_Bullet::Create(boxPrimitive));
        // 4 * 4 = 16 lies above the limit of 10 to which Bullet clamps the combined friction, so
        // the clamped and the plain product can be told apart.
        ground->GetSpecificRigidBody()->setFriction(4.0f);
        box->GetSpecificRigidBody()->setFriction(4.0f);
        // Registered before the bodies enter the world and before the only step, so that no new
        // point goes unheard.
        if (listen)
            box->RegisterContactListenerType(Tesmora::kTesmoraRigidBodyContact);
        ground->AddToWorld(*world);
        box->AddToWorld(*world);
        system.Step(1.0f / 60.0f);
        btDispatcher* dispatcher =
            static_cast<Tesmora::World_Bullet*>(world)->GetBulletWorld()->getDispatcher();
        ASSERT_EQ(1, dispatcher->getNumManifolds());
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(0);
        ASSERT_GT(manifold->getNumContacts(), 0);
        EXPECT_EQ(listen ? 16.0f : 10.0f, manifold->getContactPoint(0).m_combinedFriction);
        // One notification per point in the manifold. The listener refuses each contact here, so
        // equal numbers also show that refused points stay stored.
        EXPECT_EQ(listen ? size_t(manifold->getNumContacts()) : 0u, probe.mHeard.size());
        if (listen)
        {
            const Tesmora::TesmoraRigidBodyContactInfo_& info = probe.mHeard[0];
            // Which body comes first in the pair is up to the dispatcher, so either order is
            // accepted.
            EXPECT_TRUE(info.mpActor0 == box.get() || info.mpActor0 == ground.get());
            EXPECT_EQ(info.mpActor0, info.mpActor0Again);
            EXPECT_EQ(-1, info.miUnused0);
            EXPECT_LT(info.mfDistance, 0.0f);
        }
        box->RemoveFromWorld();
        ground->RemoveFromWorld();
    }
}

}  // namespace
