// A model's primitive table applied to a game object's primitive model and collision model.
#include "Engine/framework/Collision/ModelPrimitives/EFModelPrimitives.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/framework/Collision/CollisionModel/EFCollisionModel.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Collision/PrimitiveModel/EFPrimitiveModel.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Platform/OS/OS.h"

namespace
{

// Collects the reported messages. It sits at namespace scope so that the captureless lambda in
// SetUp can append to it.
std::string gLog;

// An object with two joints (indexes 0 and 1), or none.
class Joints : public database::EFJointTransfoSource
{
public:
    explicit Joints(bool hierarchy) : mbHierarchy(hierarchy) {}
    // The interface's getters are const but hand out mutable transforms, hence the cast. The tests
    // compare these addresses to see which transform a primitive was given.
    DTTransfo* GetObjectTransfo() const override { return const_cast<DTTransfo*>(&mObject); }
    bool HasJointHierarchy() const override { return mbHierarchy; }
    DTTransfo* GetJointTransfo(unsigned long joint) const override
    {
        // Joint 2 and above give null, which is how a record comes to name a joint the model
        // lacks.
        return joint < 2 ? const_cast<DTTransfo*>(&mJoints[joint]) : nullptr;
    }
    DTTransfo mObject;
    DTTransfo mJoints[2];
    bool mbHierarchy;
};

// Fills the size fields for every shape, so a record is valid for sphere, capsule or box without
// further setup. The resource pointer stays null from the empty initialiser, which makes
// object-collision polygons and hulls fail their check.
database::EFModelPrimitiveRecord Record(uint32_t shape, uint32_t obj, uint32_t joint)
{
    database::EFModelPrimitiveRecord r = {};
    r.muiShape = shape;
    r.muiObjectCollision = obj;
    r.muiTag = 0x100 + shape;
    r.muiJoint = joint;
    r.mTranslation = DTVector3d(1, 2, 3);
    r.mfRadius = 0.5f;
    r.mVector = DTVector3d(0, 1, 0);
    r.mHalfExtents = DTVector3d(3, 4, 0);
    r.maAttributes[0] = 0x401;
    r.maAttributes[5] = 0x55;
    return r;
}

class ModelPrimitivesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gLog.clear();
        platform::os::SetReportSink([](const char* text) { gLog += text; });
    }
    // Removes the sink so that messages reported after a test no longer reach gLog.
    void TearDown() override { platform::os::SetReportSink(nullptr); }
};

TEST_F(ModelPrimitivesTest, CreatesOnePrimitivePerRecordOnItsJoint)
{
    const database::EFModelPrimitiveRecord records[] = {
        Record(EFPRIM_SPHERE, 1, 1), Record(EFPRIM_BBOX, 0, kEFObjectTransfoJoint), Record(EFPRIM_SWEPT_SPHERE, 1, 0)};
    const database::EFModelPrimitiveTable table = {records, 3};
    Joints joints(true);
    database::EFPrimitiveModel model;
    ASSERT_TRUE(database::CreatePrimitives(table, model, joints));
    ASSERT_EQ(3ul, model.GetNbPrimitives());
    database::EFPrimitive* sphere = model.GetPrimitiveFromIndex(0);
    EXPECT_EQ(&joints.mJoints[1], sphere->GetTransfo());
    EXPECT_EQ(1ul, sphere->GetJointIndex());
    EXPECT_FLOAT_EQ(0.5f, sphere->GetMaxRadius());
    EXPECT_FLOAT_EQ(3.0f, sphere->GetTrans().z);
    auto& obj = static_cast<database::EFObjCollisionPrim&>(*sphere);
    EXPECT_EQ(0x401u, obj.GetIntAttrib(0));
    EXPECT_EQ(1u, obj.GetStateFlags() & 1u);
    database::EFPrimitive* box = model.GetPrimitiveFromIndex(1);
    EXPECT_EQ(&joints.mObject, box->GetTransfo());
    // The box's radius is the length of its half extents: (3, 4, 0) gives the square root of 9 +
    // 16, which is 5.
    EXPECT_FLOAT_EQ(5.0f, box->GetMaxRadius());
    EXPECT_EQ(0u, box->GetCollisionFlag());

    // Defaults reach an object-collision primitive once: a later override keeps only its own bits.
    obj.SetIntAttribBits(5, 0x0A);
    // The applied bit is already set, so this call returns early and word 5 keeps the authored
    // 0x55 combined with the override 0x0A, which is 0x5F.
    database::GetDefaultPrimAttrib(table, 0, obj);
    EXPECT_EQ(0x5Fu, obj.GetIntAttrib(5));
    // Clearing the bit forces the next call to apply the record again. The result is still 0x5F,
    // which shows that the authored word goes in under the override instead of replacing it.
    obj.muiStateFlags = 0;
    database::GetDefaultPrimAttrib(table, 0, obj);
    EXPECT_EQ(0x5Fu, obj.GetIntAttrib(5));
    // The applied bit is set again by now, yet the message still appears because the index is
    // tested before the bit.
    database::GetDefaultPrimAttrib(table, 3, obj);  // past the table
    EXPECT_NE(std::string::npos, gLog.find("no record 3"));

    uint32_t stamp = 0;
    EFCollisionModel collision(nullptr, &stamp);
    // Becomes index 3 while the table has three records, so SetCollisionPrimitives stops before it
    // although it is an object-collision primitive.
    model.CreatePrimitive(9, EFPRIM_SPHERE, &joints.mObject, true);  // logic's own, past the table
    database::SetCollisionPrimitives(table, model, collision);
    // Of indexes 0 to 2 only the sphere and the capsule have object collision; the box between
    // them is passed over, so the capsule moves up to index 1 of the collision model.
    ASSERT_EQ(2ul, collision.GetPrimitiveCount());  // plain primitives are skipped
    EXPECT_EQ(sphere, collision.GetPrimitive(0));
    EXPECT_EQ(model.GetPrimitiveFromIndex(2), collision.GetPrimitive(1));
}

TEST_F(ModelPrimitivesTest, WithoutJointsEveryPrimitiveHangsOnTheObject)
{
    // Joint 40 would be refused if there were a hierarchy. Without one it is never looked up, and
    // both records fall back to the object's transform.
    const database::EFModelPrimitiveRecord records[] = {Record(EFPRIM_SPHERE, 0, 1), Record(EFPRIM_SPHERE, 0, 40)};
    Joints joints(false);
    database::EFPrimitiveModel model;
    ASSERT_TRUE(database::CreatePrimitives({records, 2}, model, joints));
    EXPECT_EQ(&joints.mObject, model.GetPrimitiveFromIndex(0)->GetTransfo());
    EXPECT_EQ(&joints.mObject, model.GetPrimitiveFromIndex(1)->GetTransfo());
}

TEST_F(ModelPrimitivesTest, RefusesBadRecordsAndKeepsTheOthersAtTheirIndexes)
{
    struct Case
    {
        database::EFModelPrimitiveRecord mRecord;
        const char* mMessage;
    };
    // A NaN radius needs its own case because ordinary comparisons with NaN are false, so a plain
    // "less than zero" test would let it through.
    database::EFModelPrimitiveRecord nanRadius = Record(EFPRIM_SPHERE, 1, 0);
    nanRadius.mfRadius = std::nanf("");
    database::EFModelPrimitiveRecord negativeBox = Record(EFPRIM_BBOX, 1, 0);
    negativeBox.mHalfExtents.y = -1;
    // Each record breaks one rule only. Joint 5 is reached because its sphere has a valid radius,
    // and 7 lies just past the last shape code in the switch.
    const Case cases[] = {
        {Record(7, 0, 0), "unknown primitive kind"},
        {Record(EFPRIM_SPHERE, 1, 5), "joint the model lacks"},
        {nanRadius, "radius is negative"},
        {negativeBox, "half extents"},
        {Record(EFPRIM_POLYGON, 1, 0), "without its triangle-mesh resource"},
        {Record(EFPRIM_CONVEX_HULL, 1, 0), "without its point-cloud resource"},
    };
    for (const Case& c : cases)
    {
        gLog.clear();
        // The bad record stands between two good ones, so the test sees both that building
        // continues after a refusal and that the box keeps index 2 instead of sliding to 1.
        const database::EFModelPrimitiveRecord records[] = {Record(EFPRIM_SPHERE, 1, 0), c.mRecord,
                                                            Record(EFPRIM_BBOX, 1, 0)};
        Joints joints(true);
        database::EFPrimitiveModel model;
        EXPECT_FALSE(database::CreatePrimitives({records, 3}, model, joints));
        ASSERT_EQ(3ul, model.GetNbPrimitives());
        EXPECT_EQ(nullptr, model.GetPrimitiveFromIndex(1));
        EXPECT_EQ(unsigned(EFPRIM_SPHERE), model.GetPrimitiveFromIndex(0)->GetShape());
        EXPECT_EQ(unsigned(EFPRIM_BBOX), model.GetPrimitiveFromIndex(2)->GetShape());
        // The message has to name the record's index as well as the reason, and the log was
        // cleared for this case, so earlier refusals cannot satisfy the search.
        EXPECT_NE(std::string::npos, gLog.find("record 1")) << gLog;
        EXPECT_NE(std::string::npos, gLog.find(c.mMessage)) << gLog;
    }
}

}  // namespace
