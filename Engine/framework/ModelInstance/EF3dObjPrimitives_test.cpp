/*
 * Builds game objects whose models carry primitive tables and checks the primitives made from
 * them: their shape, joint, transform, defaults and hand-over to a physics object. One model holds
 * a good table; the others pair a good sphere with one damaged record. The fixture loads them all
 * into a fresh world for each test, and the tests create objects from it by model name. Report
 * text gathers in one shared string through a sink that must be installed before the world loads,
 * and the tests drain that string before they look for new messages.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/framework/Collision/CollisionModel/EFCollisionModel.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Collision/PrimitiveModel/EFPrimitiveModel.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Platform/OS/OS.h"

namespace
{
using lub::PrimitiveResourceDesc;

std::string gReports;
// Swapping empties the buffer, so a call returns only the text reported since the previous one.
std::string TakeReports()
{
    std::string r;
    r.swap(gReports);
    return r;
}

PrimitiveResourceDesc Prim(uint32_t type, uint32_t tag, uint32_t joint, std::vector<float> values,
                           std::vector<uint32_t> attributes = {})
{
    PrimitiveResourceDesc p;
    p.mRuntimeType = type;
    p.mTag = tag;
    p.mJoint = joint;
    p.mValues = values;
    p.mAttributes = attributes;
    // The height follows from the tag, so a primitive's translation can be checked against its
    // record: tag 3 gives 0.75.
    p.mTranslation[1] = 0.25f * float(tag);
    return p;
}

// Joint value for a primitive that follows the object's transform instead of a joint.
const uint32_t kSelf = 0x7FFFFFFFu;

// The good table: an object-collision sphere on joint 1, a plain box (3, 4, 0) on the object, an
// object-collision capsule on the object with attribute words, a plain sphere on joint 0.
std::vector<PrimitiveResourceDesc> GoodTable()
{
    // Types 3 and 53 come out as spheres, 4 as a swept sphere and 55 as a box; 3 and 4 are the
    // object-collision ones. Tags run from 1 to 4 in table order, which lets the first test expect
    // tag i + 1.
    return {Prim(3, 1, 1, {0.5f}, {0x1}), Prim(55, 2, kSelf, {3, 4, 0}),
            Prim(4, 3, kSelf, {1.5f, 0, 2, 0}, {0x5, 0, 0, 0, 0, 0xF0}), Prim(53, 4, 0, {2.0f})};
}

// Damaged tables (each with a good sphere first): the reason the record is refused.
struct Damage
{
    const char* mName;
    PrimitiveResourceDesc mBad;
    const char* mReason;
};
std::vector<Damage> Damages()
{
    // Moves the values out of the data while the rest of the record stays well formed, so only the
    // placement can be the reason for refusal.
    PrimitiveResourceDesc outside = Prim(53, 9, kSelf, {1.0f});
    outside.mValuesAt = 0x00FFFF00u;
    PrimitiveResourceDesc shape = Prim(53, 9, kSelf, {1.0f});
    shape.mShape = 9;
    return {{"badvalues", outside, "its values lie outside the data"},
            {"badshape", shape, "unknown shape code"},
            {"badjoint", Prim(53, 9, 7, {1.0f}), "names a joint the model lacks"}};
}

void AddModelObject(lub::LoadUnitBuilder& lu, const std::string& name, const std::vector<PrimitiveResourceDesc>& prims)
{
    lub::ModelDesc m;
    // Two joints, so the good table's joints 0 and 1 exist and the damaged table's joint 7 does
    // not.
    m.mJoints = {modeltest::Joint("root", 0xFFFF, 1, 2, 3, 0.5f), modeltest::Joint("spine", 0, 0, 1, 0, 0.25f)};
    m.mLevels = {{modeltest::Part(1, {0}, {})}};
    m.mPrimitives = prims;
    lub::AddModel(lu, name, m);
    lub::GameObjectDefinitionDesc def;
    def.mModels = {name};
    // Create() appends the same "def" suffix to find the object, so the two must stay in step.
    lub::AddGameObjectDefinition(lu, name + "def", def);
    lub::AddGameObjectDefinitionProxy(lu, name + "def", name + "def");
}

void AddContent(lub::LoadUnitBuilder& lu)
{
    AddModelObject(lu, "prims", GoodTable());
    // The good sphere is record 0 and the damaged one record 1, the number the refusal message is
    // searched for.
    for (const Damage& d : Damages())
        AddModelObject(lu, d.mName, {Prim(53, 8, kSelf, {1.0f}), d.mBad});
}

class ModelPrimitivesTest : public testutil::SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        gReports.clear();
        // Sink and seams go in before the world, since building the world loads the content and
        // already reports on it.
        platform::os::SetReportSink([](const char* text) { gReports += text; });
        InstallModelInstanceSeams(true);
        mpWorld.reset(new gotest::TestWorld(0, {}, 64, &AddContent, 1u << 20));
    }
    void TearDown() override
    {
        // The world goes first, while the seams and the sink it was built under are still in
        // place.
        mpWorld.reset();
        InstallModelInstanceSeams(false);
        platform::os::SetReportSink(nullptr);
        gReports.clear();
        SceneTest::TearDown();
    }
    database::GameObjectInstance* Create(const std::string& model)
    {
        return mpWorld->Get(mpWorld->Create((model + "def").c_str()));
    }
    std::unique_ptr<gotest::TestWorld> mpWorld;
};

TEST_F(ModelPrimitivesTest, ARunTimeObjectGetsOnePrimitivePerRecordOnItsJoint)
{
    database::GameObjectInstance* o = Create("prims");
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->mpModel, nullptr);
    database::EFPrimitiveModel& model = *o->mpPrimitiveModel;
    ASSERT_EQ(model.GetNbPrimitives(), 4ul);
    struct Expect
    {
        uint32_t mShape, mCollision, mJoint;
        DTTransfo* mTransfo;
    };
    // Joint primitives must share the model instance's joint transform by address, and the kSelf
    // ones the object's own.
    const Expect expected[] = {{EFPRIM_SPHERE, 1, 1, o->mpModel->GetJointTransfo(1)},
                               {EFPRIM_BBOX, 0, kSelf, o->GetTransfo()},
                               {EFPRIM_SWEPT_SPHERE, 1, kSelf, o->GetTransfo()},
                               {EFPRIM_SPHERE, 0, 0, o->mpModel->GetJointTransfo(0)}};
    for (unsigned i = 0; i < 4; ++i)
    {
        database::EFPrimitive* p = model.GetPrimitiveFromIndex(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetShape(), expected[i].mShape) << i;
        EXPECT_EQ(p->GetCollisionFlag(), expected[i].mCollision) << i;
        EXPECT_EQ(p->GetJointIndex(), expected[i].mJoint) << i;
        EXPECT_NE(expected[i].mTransfo, nullptr) << i;
        EXPECT_EQ(p->GetTransfo(), expected[i].mTransfo) << i;
        EXPECT_EQ(p->GetTag(), i + 1) << i;
        EXPECT_FLOAT_EQ(p->GetTrans().y, 0.25f * float(i + 1)) << i;
    }
    EXPECT_FLOAT_EQ(model.GetPrimitiveFromIndex(0)->GetMaxRadius(), 0.5f);
    // The box's radius is its half-diagonal: sqrt(9 + 16 + 0) = 5.
    EXPECT_FLOAT_EQ(model.GetPrimitiveFromIndex(1)->GetMaxRadius(), 5.0f) << "box (3, 4, 0)";
    const auto* capsule = static_cast<const EFShapeSweptSphere*>(model.GetPrimitiveFromIndex(2)->GetShapeModel());
    EXPECT_FLOAT_EQ(capsule->GetRadius(), 1.5f);
    EXPECT_FLOAT_EQ(model.GetPrimitiveFromIndex(3)->GetMaxRadius(), 2.0f);
    EXPECT_EQ(static_cast<database::EFObjCollisionPrim*>(model.GetPrimitiveFromIndex(2))->GetIntAttrib(5), 0xF0u);
}

TEST_F(ModelPrimitivesTest, DefaultsReachAnObjectCollisionPrimitiveOnceUnderLogicsOverride)
{
    database::GameObjectInstance* o = Create("prims");
    ASSERT_NE(o, nullptr);
    auto& capsule = static_cast<database::EFObjCollisionPrim&>(*o->mpPrimitiveModel->GetPrimitiveFromIndex(2));
    // Bit 0 of the state flags records that the defaults have been applied. Creation already set
    // it, so the call below must leave the radius of 9 alone.
    EXPECT_EQ(capsule.GetStateFlags() & 1u, 1u);
    capsule.SetIntAttribBits(5, 0x0F);
    capsule.SetMaxRadius(9.0f);
    o->mpModel->GetDefaultPrimAttrib(2, capsule);
    EXPECT_FLOAT_EQ(capsule.GetMaxRadius(), 9.0f) << "applied once";
    capsule.ResetIntAttribBits(5, 0xFF);  // logic now owns every low bit: all clear
    // Word 5 went from 0xF0 to 0xFF and then to 0. Clearing bit 0 lets the defaults run again: the
    // stored 0xF0 falls wholly under the overridden bits, so word 5 stays 0, while word 0, never
    // overridden, reads 0x5.
    capsule.muiStateFlags &= ~1u;
    o->mpModel->GetDefaultPrimAttrib(2, capsule);
    EXPECT_EQ(capsule.GetIntAttrib(5), 0u) << "the mask's bits keep the override";
    EXPECT_EQ(capsule.GetIntAttrib(0), 0x5u);
    EXPECT_EQ(capsule.GetStateFlags() & 1u, 1u);

    // A plain primitive is reset every time.
    database::EFPrimitive& box = *o->mpPrimitiveModel->GetPrimitiveFromIndex(1);
    box.SetMaxRadius(1.0f);
    o->mpModel->GetDefaultPrimAttrib(1, box);
    EXPECT_FLOAT_EQ(box.GetMaxRadius(), 5.0f);
}

TEST_F(ModelPrimitivesTest, APhysicsObjectTakesOnlyTheObjectCollisionPrimitives)
{
    database::GameObjectInstance* o = Create("prims");
    ASSERT_NE(o, nullptr);
    EFPhysic* physic = o->CreatePhysic(0);
    ASSERT_NE(physic, nullptr);
    o->mpModel->SetCollisionPrimitives(*physic, o);
    const EFCollisionModel& collision = physic->GetCollisionModel();
    // Records 0 and 2 are the object-collision ones. They are packed together, so record 2 becomes
    // entry 1, and the entries are the same primitives the object's model holds, not copies.
    ASSERT_EQ(collision.GetPrimitiveCount(), 2ul);
    EXPECT_EQ(static_cast<database::EFPrimitive*>(collision.GetPrimitive(0)), o->mpPrimitiveModel->GetPrimitiveFromIndex(0));
    EXPECT_EQ(static_cast<database::EFPrimitive*>(collision.GetPrimitive(1)), o->mpPrimitiveModel->GetPrimitiveFromIndex(2));
}

TEST_F(ModelPrimitivesTest, ADamagedRecordIsRefusedWithAMessageAndTheOthersAreMade)
{
    TakeReports();  // the load's own reports
    for (const Damage& d : Damages())
    {
        database::GameObjectInstance* o = Create(d.mName);
        ASSERT_NE(o, nullptr) << d.mName;
        // The refused record leaves a null slot instead of shortening the list, so primitive
        // indices still match record indices.
        ASSERT_EQ(o->mpPrimitiveModel->GetNbPrimitives(), 2ul) << d.mName;
        EXPECT_NE(o->mpPrimitiveModel->GetPrimitiveFromIndex(0), nullptr) << d.mName;
        EXPECT_EQ(o->mpPrimitiveModel->GetPrimitiveFromIndex(1), nullptr) << d.mName;
        // Taking the reports also clears them, so each damaged model has to produce its own
        // message.
        EXPECT_NE(TakeReports().find("record 1 refused"), std::string::npos) << d.mName;
    }
}

// The load's check of each record, made where the model is loaded.
TEST_F(ModelPrimitivesTest, TheLoadReportsEachDamagedRecordsReason)
{
    // The world is loaded in SetUp: build it again to see the load's reports.
    mpWorld.reset();
    // Drops what the first load and its teardown reported, leaving only the second load to be
    // searched.
    TakeReports();
    mpWorld.reset(new gotest::TestWorld(0, {}, 64, &AddContent, 1u << 20));
    const std::string reports = TakeReports();
    for (const char* reason : {"its values lie outside the data", "unknown shape code"})
        EXPECT_NE(reports.find(reason), std::string::npos) << reason;
}
}  // namespace
