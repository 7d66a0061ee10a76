// The physics layer's polygon and convex-hull primitives and their model resources: built in place
// through their run-time types, made at run time by the primitive model, described to the backend, and a
// convex hull falling onto a polygon mesh in a Bullet world.
#include "Engine/framework/Collision/Tesmora/ObjCollisionPolygon.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Libraries/Tesmora/Bullet/PhysicsSystemBullet.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/Libraries/Tesmora/TesmoraTestUtil.h"
#include "Engine/Libraries/Tesmora/World.h"
#include "Engine/framework/Collision/CollisionModel/EFCollisionModel.h"
#include "Engine/framework/Collision/CollisionRuntimeTypes.h"
#include "Engine/framework/Collision/ModelPrimitives/EFModelPrimitives.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Collision/PrimitiveModel/EFPrimitiveModel.h"
#include "Engine/framework/Collision/Tesmora/ModelCollisionPrimitive.h"
#include "Engine/framework/Collision/Tesmora/TesmoraPhysicsUtils.h"
#include "Engine/framework/Collision/Tesmora/TesmoraRuntimeTypes.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Tools/LoadUnitBuilder/CollisionWriters.h"
#include "Tools/LoadUnitBuilder/PhysicsWriters.h"

namespace
{

// A model item (resources and primitives) copied to aligned memory; sub-objects built by run-time type.
class PhysicsRecords : public ::testing::Test
{
protected:
    // Construct looks up a creator by run-time type, so both sets of types must be registered
    // before a test places any record.
    void SetUp() override
    {
        database::RegisterCollisionRuntimeTypes();
        Tesmora::RegisterRuntimeTypes(lip::LipObjectFactory::GetInstance());
    }
    // Call this after the last append: the copy is sized to the item as it stands, and a second
    // call would invalidate pointers into the first copy.
    void Place()
    {
        // The 64 spare bytes leave room to move the start up to an aligned address.
        mMemory.assign(mItem.GetSize() + 64, 0);
        mpBase = memory::RoundUp32(mMemory.data());
        std::memcpy(mpBase, mItem.Bytes().data(), mItem.GetSize());
        mCtx.SetBaseAddress(mpBase);
        mCtx.SetDataExtent(mpBase, mpBase + mItem.GetSize());
    }
    template <class T>
    T* Construct(uint32_t at)
    {
        // A failure is recorded but the pointer is still returned. T must match the type id stored
        // in the record. The object lives inside mMemory, which frees only bytes, so a test that
        // wants its destructor run must call it by hand.
        EXPECT_TRUE(lip::LipObjectFactory::GetInstance().CreateAbstractLipObject(mpBase + at, mCtx));
        return reinterpret_cast<T*>(mpBase + at);
    }
    static lub::ConcaveMeshDesc Floor()
    {
        lub::ConcaveMeshDesc mesh;
        // Twelve floats make four corners of an 8 by 8 square at height 0. Both triangles are
        // wound to face up: for 0, 2, 1 the edges (8,0,8) and (8,0,0) have the cross product
        // (0,64,0).
        mesh.mVertices = {-4, 0, -4, 4, 0, -4, 4, 0, 4, -4, 0, 4};
        mesh.mIndices = {0, 2, 1, 0, 3, 2};
        return mesh;
    }

    lub::LoadUnitBuilder mUnit{"model", 7};
    // This refers to an item made by mUnit, so mUnit must stay declared before it.
    lub::Item& mItem = mUnit.AddItem(UIDTYPE_MODEL_RESOURCE, "rock", 48);
    std::vector<uint8_t> mMemory;
    uint8_t* mpBase = nullptr;
    lip::RelocationContext mCtx;
};

TEST_F(PhysicsRecords, PrimitivesFromALoadUnitTakeNoPartInTheOlderTests)
{
    lub::PrimitiveDesc desc;
    desc.mRuntimeType = EFRTT_OBJ_COLLISION_POLYGON;
    desc.mShape = EFPRIM_POLYGON;
    desc.mMaxRadius = 2.0f;
    // A non-zero actor word in the record makes the null actor link checked below meaningful: the
    // constructor must have cleared it.
    desc.mActorWord = 0xDEADBEEF;
    desc.mAttributes[0] = 0x001;
    const uint32_t polygonAt = lub::AppendPrimitive(mItem, desc);
    // The description is reused, so the hull keeps the polygon's radius, actor word and
    // attributes; only type and shape change.
    desc.mRuntimeType = EFRTT_OBJ_COLLISION_CONVEX_HULL;
    desc.mShape = EFPRIM_CONVEX_HULL;
    const uint32_t hullAt = lub::AppendPrimitive(mItem, desc);
    Place();
    auto* polygon = Construct<Tesmora::ObjCollisionPolygon>(polygonAt);
    auto* hull = Construct<Tesmora::ObjCollisionConvexHull>(hullAt);
    // The codes are compared as plain numbers, so a renumbered enum would fail here even though
    // the writer and the class would still agree with each other.
    EXPECT_EQ(6ul, polygon->GetShape());
    EXPECT_EQ(2ul, hull->GetShape());
    EXPECT_EQ(nullptr, polygon->GetResource());
    for (database::EFObjCollisionPrim* prim : {static_cast<database::EFObjCollisionPrim*>(polygon),
                                               static_cast<database::EFObjCollisionPrim*>(hull)})
    {
        EXPECT_EQ(0.0f, prim->GetMinRadius());
        EXPECT_FALSE(prim->CheckPointIntersection(DTVector3d(0, 0, 0)));
        EXPECT_EQ(nullptr, prim->GetActorLink());
        EXPECT_EQ(1u, prim->GetCollisionFlag());
        EXPECT_EQ(2.0f, prim->GetMaxRadius());
        EFCheckCollisionIn in = {1.0f, DTVector3d(0, 0, 0)};
        EFCheckCollisionOut out;
        // The primitive is tested against itself and still reports nothing, because the override
        // returns EFCOLL_NONE without looking at its arguments.
        EXPECT_EQ(0ul, prim->CheckObjPrimCollision(in, out, prim));
        // The primitive was built in place, so only its destructor is run; the bytes belong to
        // mMemory.
        prim->~EFObjCollisionPrim();
    }
}

TEST_F(PhysicsRecords, OnlyTheRegisteredIdsAreBuilt)
{
    for (uint32_t id : {42u, 48u, 56u})
    {
        // The record is all zero but for the type id in its first four bytes, so the id is the
        // only thing that tells these three attempts apart.
        uint8_t record[16] = {};
        std::memcpy(record, &id, 4);
        EXPECT_FALSE(lip::LipObjectFactory::GetInstance().CreateAbstractLipObject(record, mCtx)) << id;
    }
    // The registered ids are only looked up, not built, since no full record is at hand for them.
    // They include both run-time types of the polygon, 50 and 41, and of the hull, 58 and 57.
    for (uint32_t id : {2u, 6u, 41u, 50u, 57u, 58u})
        EXPECT_NE(nullptr, lip::LipObjectFactory::GetInstance().FindCreator(id)) << id;
}

TEST_F(PhysicsRecords, TheModelMakesRunTimeHullsAndPolygonsForObjectCollision)
{
    database::EFPrimitiveModel model;
    DTTransfo transfo;
    database::EFPrimitive* hull = model.CreatePrimitive(9, EFPRIM_CONVEX_HULL, &transfo, true);
    database::EFPrimitive* polygon = model.CreatePrimitive(9, EFPRIM_POLYGON, &transfo, true);
    // These checks stop the test on failure, because the lines after them dereference the polygon
    // and cast it without a check.
    ASSERT_NE(nullptr, dynamic_cast<Tesmora::ObjCollisionConvexHull*>(hull));
    ASSERT_NE(nullptr, dynamic_cast<Tesmora::ObjCollisionPolygon*>(polygon));
    EXPECT_EQ(1u, polygon->GetCollisionFlag());
    EXPECT_EQ(9ul, polygon->GetTag());
    EXPECT_EQ(&transfo, polygon->GetTransfo());
    // No joint was named at creation, so the primitive counts as hanging on the object's own
    // transform.
    EXPECT_EQ(kEFObjectTransfoJoint, polygon->GetJointIndex());
    EXPECT_EQ(0u, static_cast<database::EFObjCollisionPrim*>(polygon)->GetIntAttrib(0));
}

TEST_F(PhysicsRecords, ResourcesDescribeTheirShapesAndAHullComesToRestOnAPolygonMesh)
{
    const uint32_t meshAt = lub::AppendPolygonResource(mItem, Floor(), {0x9C});
    // A tetrahedron with three points at height 0 and its tip at 1. Its origin lies in the base,
    // so the object's y position is the height of its lowest points once it rests upright.
    const uint32_t hullAt =
        lub::AppendConvexHullResource(mItem, {-0.5f, 0, -0.5f, 0.5f, 0, -0.5f, 0, 0, 0.5f, 0, 1, 0}, 0.02f);
    Place();
    auto* mesh = Construct<Tesmora::PolygonalCollPrimResource_Bullet>(meshAt);
    auto* hullResource = Construct<Tesmora::ConvexPolygonalCollPrimResource_Bullet>(hullAt);
    // Both answers fit the one byte 0x9C: its low four bits are 12, and read as a signed number it
    // is -100, which shifted right by four gives -7.
    EXPECT_EQ(12, mesh->GetEdgeGrabMask(99, 0));
    EXPECT_EQ(-7, mesh->GetEdgeGrabMask(0, 1));
    EXPECT_EQ(2u, mesh->moMesh.GetTriangleCount());
    EXPECT_EQ(4u, hullResource->GetVertexCount());
    EXPECT_FLOAT_EQ(0.02f, hullResource->GetPolyRadius());

    DTTransfo levelTransfo, rockTransfo;
    rockTransfo.GetLMatrix().GetPos() = DTVector3d(0.0f, 2.0f, 0.0f);
    // The position was written straight through the returned reference, so the transform has to be
    // marked as changed.
    rockTransfo.SetDirty();
    Tesmora::ObjCollisionPolygon level(&levelTransfo);
    Tesmora::ObjCollisionConvexHull rock(&rockTransfo);
    // Until Init a primitive has no resource, and its description would lack the mesh or the
    // points.
    level.Init(mesh);
    rock.Init(hullResource);
    // Word 0 decides the motion: 0x000 makes the level fixed, 0x001 makes the rock dynamic. The
    // other words are zero.
    uint32_t fixed[kEFAttributeWordCount] = {0x000}, dynamic[kEFAttributeWordCount] = {0x001};
    level.SetDefaultAttribs(fixed);
    rock.SetDefaultAttribs(dynamic);
    Tesmora::ShapeDesc d;
    Tesmora::DescribeShape(level, d);
    EXPECT_EQ(Tesmora::ShapeDesc::KIND_TRIANGLE_MESH, d.meKind);
    // Equal addresses show that the description points at the resource's mesh and holds no copy;
    // the hull's points are checked in the same way.
    EXPECT_EQ(&mesh->moMesh, d.mpMesh);
    Tesmora::DescribeShape(rock, d);
    EXPECT_EQ(Tesmora::ShapeDesc::KIND_CONVEX_HULL, d.meKind);
    EXPECT_EQ(hullResource->GetVertices(), d.mpPoints);
    EXPECT_FLOAT_EQ(0.02f, d.mfHullMargin);

    lip::LipObjectFactory& factory = lip::LipObjectFactory::GetInstance();
    // Ending the physics layer first gives this test a new system, whatever an earlier test left
    // running.
    Tesmora::Terminate(factory);
    Tesmora::Init(factory);
    {
        // The inner scope ends the manager's life before the physics system is terminated below.
        Tesmora::PhysicsSystem& system = *Tesmora::GetDefaultPhysicsSystem();
        Tesmora::World* world = system.GetDefaultWorld();
        tesmoratest::UseFrameSteps(*world);
        // Two separate variables give two distinct owner addresses.
        int levelToken = 0, rockToken = 0;
        EFPhysicMgr physics;
        EFPhysic* levelPhysic =
            physics.CreatePhysic(reinterpret_cast<database::PhysicsInstance*>(&levelToken), 0);
        EFPhysic* rockPhysic =
            physics.CreatePhysic(reinterpret_cast<database::PhysicsInstance*>(&rockToken), 0);
        // The primitives must be in the models before the next calls, which build the bodies from
        // them.
        levelPhysic->GetCollisionModel().AddPrimitive(&level);
        rockPhysic->GetCollisionModel().AddPrimitive(&rock);
        Tesmora::Utils::CreateGameObjFromOldPhysics(*levelPhysic, system, world);
        Tesmora::Utils::CreateGameObjFromOldPhysics(*rockPhysic, system, world);
        ASSERT_NE(nullptr, Tesmora::CastToBody(*rockPhysic));
        // The level has a body as well: a fixed primitive is a rigid body that does not move, not
        // a phantom.
        ASSERT_NE(nullptr, Tesmora::CastToBody(*levelPhysic));
        // 120 steps of 1/60 are two seconds, in which the rock has to fall two units and settle.
        for (int i = 0; i < 120; ++i)
            system.Step(1.0f / 60.0f);
        // The hull's lowest points rest on the floor, less than its margin from it.
        EXPECT_NEAR(0.0f, rockTransfo.GetWorldMatrix().GetPos().y, 0.15f);
        physics.Terminate();
    }
    Tesmora::Terminate(factory);
    // The shapes borrow the mesh and the points, so the resources go last, after the bodies and
    // the system. They were built in place, hence the explicit destructor calls.
    mesh->~PolygonalCollPrimResource_Bullet();
    hullResource->~ConvexPolygonalCollPrimResource_Bullet();
}

// An object without joints: every primitive hangs on its transform.
class ObjectOnly : public database::EFJointTransfoSource
{
public:
    // The interface is const but hands out a modifiable transform, hence the cast.
    DTTransfo* GetObjectTransfo() const override { return const_cast<DTTransfo*>(&mObject); }
    bool HasJointHierarchy() const override { return false; }
    DTTransfo* GetJointTransfo(unsigned long) const override { return nullptr; }
    DTTransfo mObject;
};

TEST_F(PhysicsRecords, AModelTableBuildsPolygonAndHullRecordsAndRefusesOnlyADamagedOne)
{
    const uint32_t meshAt = lub::AppendPolygonResource(mItem, Floor(), {0});
    const uint32_t hullAt = lub::AppendConvexHullResource(mItem, {-1, 0, -1, 1, 0, -1, 0, 0, 1, 0, 1, 0}, 0.04f);
    Place();
    auto* mesh = Construct<Tesmora::PolygonalCollPrimResource_Bullet>(meshAt);
    auto* hull = Construct<Tesmora::ConvexPolygonalCollPrimResource_Bullet>(hullAt);

    // Builds a record that is complete apart from what the caller gets wrong on purpose. It starts
    // zeroed, so fields not named here are 0.
    auto record = [](uint32_t shape, const database::PrimitiveResourceBase* resource) {
        database::EFModelPrimitiveRecord r = {};
        r.muiShape = shape;
        r.muiObjectCollision = 1;
        r.muiJoint = kEFObjectTransfoJoint;
        r.mHalfExtents = DTVector3d(1, 1, 1);
        r.mfRadius = 1.0f;
        r.maAttributes[0] = 0x001;
        r.mpResource = resource;
        return r;
    };
    database::EFModelPrimitiveRecord damaged = record(EFPRIM_SPHERE, nullptr);
    damaged.mfRadius = -1.0f;
    // Records 0, 2 and 3 are good. Record 1 has a negative radius, 4 pairs a hull with a mesh
    // resource, and 5 is a polygon without any resource.
    const database::EFModelPrimitiveRecord records[] = {
        record(EFPRIM_CONVEX_HULL, hull), damaged, record(EFPRIM_POLYGON, mesh),
        record(EFPRIM_BBOX, nullptr),
        record(EFPRIM_CONVEX_HULL, mesh),  // a resource of the other kind
        record(EFPRIM_POLYGON, nullptr),
    };
    const database::EFModelPrimitiveTable table = {records, 6};
    ObjectOnly joints;
    database::EFPrimitiveModel model;
    // The result is false because some records were refused, yet the good ones after the first
    // refusal are still built.
    EXPECT_FALSE(database::CreatePrimitives(table, model, joints));
    // All six places count, the refused ones holding null, so a primitive's index stays equal to
    // its record's index in the table.
    ASSERT_EQ(6ul, model.GetNbPrimitives());
    auto* hullPrim = dynamic_cast<Tesmora::ObjCollisionConvexHull*>(model.GetPrimitiveFromIndex(0));
    auto* meshPrim = dynamic_cast<Tesmora::ObjCollisionPolygon*>(model.GetPrimitiveFromIndex(2));
    ASSERT_NE(nullptr, hullPrim);
    ASSERT_NE(nullptr, meshPrim);
    EXPECT_EQ(hull, hullPrim->GetResource());
    EXPECT_EQ(mesh, meshPrim->GetResource());
    for (unsigned long refused : {1ul, 4ul, 5ul})
        EXPECT_EQ(nullptr, model.GetPrimitiveFromIndex(refused)) << refused;
    EXPECT_NE(nullptr, model.GetPrimitiveFromIndex(3));

    uint32_t stamp = 0;
    EFCollisionModel collision(nullptr, &stamp);
    database::SetCollisionPrimitives(table, model, collision);
    // The collision model, by contrast, skips the null places and closes up: the mesh from record
    // 2 becomes primitive 1.
    ASSERT_EQ(3ul, collision.GetPrimitiveCount());
    EXPECT_EQ(hullPrim, collision.GetPrimitive(0));
    EXPECT_EQ(meshPrim, collision.GetPrimitive(1));
    Tesmora::ShapeDesc d;
    Tesmora::DescribeShape(*hullPrim, d);
    // The hull was written as twelve floats, which makes four points.
    EXPECT_EQ(4u, d.muiPointCount);
    Tesmora::DescribeShape(*meshPrim, d);
    EXPECT_EQ(&mesh->moMesh, d.mpMesh);
    mesh->~PolygonalCollPrimResource_Bullet();
    hull->~ConvexPolygonalCollPrimResource_Bullet();
}

}  // namespace
