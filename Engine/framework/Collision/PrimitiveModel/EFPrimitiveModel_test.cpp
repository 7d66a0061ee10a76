// The primitive model: load-unit primitives built where they lie in their item (written by the builder),
// run-time primitives created and removed, lookups by index, hash and tag, and damaged records refused.
#include "Engine/framework/Collision/PrimitiveModel/EFPrimitiveModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "Engine/framework/Collision/CollisionRuntimeTypes.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Environment/CollisionPolygon.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Platform/OS/OS.h"
#include "Tools/LoadUnitBuilder/CollisionWriters.h"

namespace
{

// Collects the text the code under test reports, so a test can search it for a refusal's reason.
// It keeps growing until it is cleared.
std::string gLog;

// A game-object item holding a primitive model at byte 48, copied to aligned memory and built in place.
class PrimitiveModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory needs the collision types registered before any model is built, or each
        // record would be refused for lack of a class.
        database::RegisterCollisionRuntimeTypes();
        gLog.clear();
        platform::os::SetReportSink([](const char* text) { gLog += text; });
    }
    void TearDown() override
    {
        // The model was made by placement new inside mMemory, so its destructor is called by hand
        // and the bytes go with the vector. A test that destroys its model earlier must set
        // mpModel to null, or this would destroy it twice.
        if (mpModel != nullptr)
            mpModel->~EFPrimitiveModel();
        platform::os::SetReportSink(nullptr);
    }

    // The running number gives each item of the unit its own name.
    lub::Item& NewItem() { return mUnit.AddItem(42, "hero" + std::to_string(mItems++), 64); }

    // Builds the model of the item in place; the data extent is the item itself.
    database::EFPrimitiveModel& Build(const lub::Item& item)
    {
        // Rounding up to 32 uses at most 31 of the 64 extra bytes, which leaves at least the 32
        // guard bytes that GuardIntact reads. Reassigning the vector also overwrites an earlier
        // model, so that one has to be destroyed first.
        mMemory.assign(item.GetSize() + 64, 0xEE);
        uint8_t* base = memory::RoundUp32(mMemory.data());
        std::memcpy(base, item.Bytes().data(), item.GetSize());
        lip::RelocationContext ctx;
        ctx.SetBaseAddress(base);
        // The extent stops at the item's last byte, which puts the guard bytes outside the data
        // the model may use.
        ctx.SetDataExtent(base, base + item.GetSize());
        mpBase = base;
        mSize = item.GetSize();
        // 48 must match the position the tests give to WritePrimitiveModel.
        mpModel = new (base + 48) database::EFPrimitiveModel(ctx);
        return *mpModel;
    }
    // The guard bytes past the item are untouched.
    bool GuardIntact() const
    {
        for (size_t i = mSize; i < mSize + 32; ++i)
            if (mpBase[i] != 0xEE)
                return false;
        return true;
    }

    lub::LoadUnitBuilder mUnit{"unit", 3};
    int mItems = 0;
    std::vector<uint8_t> mMemory;
    // Points into mMemory and is replaced by the next Build.
    uint8_t* mpBase = nullptr;
    size_t mSize = 0;
    database::EFPrimitiveModel* mpModel = nullptr;
};

TEST_F(PrimitiveModelTest, BuildsLoadUnitPrimitivesAndRuntimeOnes)
{
    lub::Item& item = NewItem();
    lub::PrimitiveDesc box;
    box.mRuntimeType = EFRTT_OBJ_COLLISION_BBOX;
    box.mShape = EFPRIM_BBOX;
    box.mTag = 7;
    box.mHalfExtents[0] = box.mHalfExtents[1] = box.mHalfExtents[2] = 1;
    box.mAttributes[0] = 0x401;
    box.mAttributes[3] = 0xCAFE;
    // Junk in the stored actor word: the built primitive has to report a null link regardless.
    box.mActorWord = 0xDEADBEEF;
    // An offset within the item, expected to come back as the address mpBase + logic once the
    // record is built.
    const uint32_t logic = item.Append("attr", 4);
    lub::PrimitiveDesc plain = lub::SpherePrimitive(EFRTT_PRIMITIVE_SPHERE, 7, 2);
    plain.mLogicAttribs = logic;
    plain.mLogicAttribSize = 4;
    lub::PrimitiveDesc capsule;
    capsule.mRuntimeType = EFRTT_OBJ_COLLISION_SWEPT_SPHERE;
    capsule.mShape = EFPRIM_SWEPT_SPHERE;
    capsule.mTag = 9;
    capsule.mRadius = 0.5f;
    // The order here is the index order: box 0, sphere 1, capsule 2. A braced list is evaluated
    // left to right, so the records are also appended in this order.
    const std::vector<uint32_t> containers = {
        lub::AppendStaticContainer(item, lub::AppendPrimitive(item, box)),
        lub::AppendStaticContainer(item, lub::AppendPrimitive(item, plain)),
        lub::AppendStaticContainer(item, lub::AppendPrimitive(item, capsule)),
    };
    // The hashes are given out of order on purpose. The model's binary search needs them
    // ascending: left as 0x300, 0x100, 0x200, a search for 0x100 would end at 0x300 and miss.
    lub::WritePrimitiveModel(item, 48, containers, {{0x300, 2}, {0x100, 0}, {0x200, 1}});
    database::EFPrimitiveModel& model = Build(item);
    ASSERT_EQ(3ul, model.GetNbPrimitives());

    // The cast succeeds only if the factory built the object-collision class over the stored
    // bytes.
    auto* b = dynamic_cast<database::EFObjCollisionBBox*>(model.GetPrimitiveFromIndex(0));
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(nullptr, b->GetActorLink());  // whatever was stored
    EXPECT_EQ(0x401u, b->GetIntAttrib(0));
    EXPECT_EQ(0xCAFEu, b->GetIntAttrib(3));
    EXPECT_EQ(nullptr, b->GetTransfo());
    EXPECT_EQ(5ul, b->GetShape());
    void* attribs = nullptr;
    unsigned long size = 0;
    model.GetPrimitiveFromIndex(1)->GetLogicAttributes(&attribs, &size);
    EXPECT_EQ(mpBase + logic, attribs);
    EXPECT_EQ(4ul, size);
    b->GetLogicAttributes(&attribs, &size);
    EXPECT_EQ(nullptr, attribs);  // stored null
    EXPECT_EQ(4ul, model.GetPrimitiveFromIndex(2)->GetShape());

    EXPECT_EQ(0ul, model.GetPrimitiveIndexFromHash(0x100));
    EXPECT_EQ(1ul, model.GetPrimitiveIndexFromHash(0x200));
    EXPECT_EQ(2ul, model.GetPrimitiveIndexFromHash(0x300));
    // Falls between two stored hashes, so the search stops at a real entry that must still not
    // count as a match.
    EXPECT_EQ(0xFFFFFFFFul, model.GetPrimitiveIndexFromHash(0x250));

    DTTransfo transfo;
    database::EFPrimitive* r1 = model.CreatePrimitive(7, EFPRIM_SPHERE, &transfo, true);
    database::EFPrimitive* r2 = model.CreatePrimitive(5, EFPRIM_BBOX, &transfo, false);
    ASSERT_NE(nullptr, r1);
    EXPECT_EQ(7ul, r1->GetTag());
    // The joint index of a fresh primitive, which stands for the object's own transform and not
    // for a joint.
    EXPECT_EQ(0x7FFFFFFFul, r1->GetJointIndex());
    EXPECT_EQ(5ul, model.GetNbPrimitives());
    // Run-time indexes follow the three load-unit ones: r1 is 3, r2 is 4, and 5 is already past
    // the end.
    EXPECT_EQ(r1, model.GetPrimitiveFromIndex(3));
    EXPECT_EQ(nullptr, model.GetPrimitiveFromIndex(5));
    EXPECT_EQ(nullptr, model.CreatePrimitive(1, 7, &transfo, false));
    // The refused shape code 7 must not leave an empty entry behind.
    EXPECT_EQ(5ul, model.GetNbPrimitives());

    std::vector<database::EFPrimitive*> tagged;
    model.GetPrimitivesWithTag(7, tagged);
    // The second call shows that results are appended: three matches become six, each time with
    // the two load-unit primitives before the run-time one.
    model.GetPrimitivesWithTag(7, tagged);
    EXPECT_EQ((std::vector<database::EFPrimitive*>{b, model.GetPrimitiveFromIndex(1), r1, b,
                                                   model.GetPrimitiveFromIndex(1), r1}),
              tagged);

    model.RemovePrimitive(b);  // a load-unit primitive stays
    model.RemovePrimitive(r1);
    EXPECT_EQ(4ul, model.GetNbPrimitives());
    // r2 moved from index 4 to 3 when r1 was removed.
    EXPECT_EQ(r2, model.GetPrimitiveFromIndex(3));
    EXPECT_TRUE(GuardIntact());
}

// Each case damages one sound sphere record and expects that primitive alone to be left out, with
// the reason in the log.
TEST_F(PrimitiveModelTest, RefusesDamagedRecords)
{
    struct Case
    {
        const char* mName;
        std::function<void(lub::PrimitiveDesc&)> mDamage;
        // Part of the expected message, searched for in the log and not compared as a whole.
        const char* mMessage;
    };
    const Case cases[] = {
        {"unknown kind", [](lub::PrimitiveDesc& d) { d.mRuntimeType = 7; }, "unknown primitive kind"},
        {"shape id as a primitive", [](lub::PrimitiveDesc& d) { d.mRuntimeType = EFRTT_SHAPE_SPHERE; },
         "unknown primitive kind"},
        {"negative radius", [](lub::PrimitiveDesc& d) { d.mMaxRadius = -1; }, "negative or not a number"},
        {"NaN radius", [](lub::PrimitiveDesc& d) { d.mMaxRadius = std::nanf(""); }, "negative or not a number"},
        {"NaN box", [](lub::PrimitiveDesc& d) {
             // The half extents are checked only for a box, so the record's kind and its shape
             // code are both changed before the damage is done.
             d.mRuntimeType = EFRTT_OBJ_COLLISION_BBOX;
             d.mShape = EFPRIM_BBOX;
             d.mHalfExtents[1] = std::nanf("");
         }, "half extents"},
        {"negative capsule", [](lub::PrimitiveDesc& d) {
             d.mRuntimeType = EFRTT_PRIMITIVE_SWEPT_SPHERE;
             d.mShape = EFPRIM_SWEPT_SPHERE;
             d.mRadius = -0.5f;
         }, "radius is negative"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        gLog.clear();
        lub::Item& item = NewItem();
        lub::PrimitiveDesc d = lub::SpherePrimitive(EFRTT_OBJ_COLLISION_SPHERE, 1, 1);
        c.mDamage(d);
        const uint32_t good = lub::AppendStaticContainer(item, lub::AppendPrimitive(item, lub::SpherePrimitive(EFRTT_PRIMITIVE_SPHERE, 2, 1)));
        const uint32_t bad = lub::AppendStaticContainer(item, lub::AppendPrimitive(item, d));
        // The damaged record comes first, so the sound one at index 1 proves that a refusal
        // neither stops the loop nor shifts later entries. The third entry is a null container,
        // which has to read as null as well.
        lub::WritePrimitiveModel(item, 48, {bad, good, lip::kStoredNull}, {});
        database::EFPrimitiveModel& model = Build(item);
        EXPECT_EQ(nullptr, model.GetPrimitiveFromIndex(0));
        ASSERT_NE(nullptr, model.GetPrimitiveFromIndex(1));
        EXPECT_EQ(nullptr, model.GetPrimitiveFromIndex(2));
        EXPECT_NE(std::string::npos, gLog.find(c.mMessage)) << gLog;
        // The next round's Build reuses the memory, so the model is destroyed here and mpModel
        // cleared to keep TearDown away from it.
        model.~EFPrimitiveModel();
        mpModel = nullptr;
    }
}

TEST_F(PrimitiveModelTest, RefusesOffsetsOutsideTheItem)
{
    // A primitive count reaching past the item, a container offset past it, a primitive cut by its end,
    // and a polygon whose vertices reach past it: each refused, nothing read or written outside.
    {
        lub::Item& item = NewItem();
        lub::WritePrimitiveModel(item, 48, {}, {});
        // Overwrites the count word of an empty model. A table of 100000 entries would need 400000
        // bytes, so the whole table is refused and the count becomes 0.
        item.SetU32(48, 100000);
        EXPECT_EQ(0ul, Build(item).GetNbPrimitives());
        EXPECT_NE(std::string::npos, gLog.find("reach outside")) << gLog;
        EXPECT_TRUE(GuardIntact());
        mpModel->~EFPrimitiveModel();
        mpModel = nullptr;
    }
    {
        lub::Item& item = NewItem();
        const uint32_t c = lub::AppendStaticContainer(item, lub::AppendPrimitive(item, lub::SpherePrimitive(EFRTT_PRIMITIVE_SPHERE, 1, 1)));
        // Both entries start out valid and are redirected below, so that each fails at a different
        // depth.
        lub::WritePrimitiveModel(item, 48, {c, c}, {});
        // The second entry points past the item, the first container's primitive into its last bytes.
        const uint32_t array = item.Bytes()[52] | (item.Bytes()[53] << 8);
        // The table offset is the model's second word, at 48 + 4; its low two bytes are enough for
        // an item this small. Adding 4 reaches the table's second entry.
        item.SetOffset(array + 4, uint32_t(item.GetSize()) + 64);
        // The container's primitive word follows its dispatch word. The new offset leaves only 8
        // bytes before the item's end for the whole record.
        item.SetOffset(c + 4, uint32_t(item.GetSize()) - 8);
        database::EFPrimitiveModel& model = Build(item);
        EXPECT_EQ(nullptr, model.GetPrimitiveFromIndex(0));
        EXPECT_EQ(nullptr, model.GetPrimitiveFromIndex(1));
        EXPECT_TRUE(GuardIntact());
        mpModel->~EFPrimitiveModel();
        mpModel = nullptr;
    }
    {
        lub::Item& item = NewItem();
        const uint32_t polygon = lub::AppendCollisionPolygon(item, {{-1, 0, 1}, {1, 0, 1}, {1, 0, -1}}, 0);
        item.SetU16(polygon + 10, 5000);  // vertices and edge planes past the item
        const uint32_t square = lub::AppendCollisionPolygon(item, {{-1, 0, 1}, {1, 0, 1}, {1, 0, -1}, {-1, 0, -1}}, 0);
        lub::PrimitiveDesc d;
        d.mRuntimeType = EFRTT_PRIMITIVE_POLYGON;
        d.mShape = EFPRIM_POLYGON;
        // The damaged polygon comes first, so the square can be found at index 1 only if the
        // refused one keeps its place as null.
        d.mPolygons = {polygon, square};
        lub::WritePrimitiveModel(item, 48, {lub::AppendStaticContainer(item, lub::AppendPrimitive(item, d))}, {});
        database::EFPrimitiveModel& model = Build(item);
        auto* prim = static_cast<database::EFPrimitivePolygon*>(model.GetPrimitiveFromIndex(0));
        ASSERT_NE(nullptr, prim);
        EXPECT_EQ(nullptr, prim->GetShapeT().GetPolygon(0));
        ASSERT_NE(nullptr, prim->GetShapeT().GetPolygon(1));
        // The square spans -1 to 1 in x and z: the origin is inside it, and x = 1.5 lies beyond
        // its edge.
        EXPECT_TRUE(prim->GetShapeT().GetPolygon(1)->CheckPoint({0, 0, 0}));
        EXPECT_FALSE(prim->GetShapeT().GetPolygon(1)->CheckPoint({1.5f, 0, 0}));
        // Half the square's diagonal: its corners (-1, -1) and (1, 1) are sqrt(8) apart, so the
        // radius is about 1.414 and comes from the surviving polygon alone.
        EXPECT_FLOAT_EQ(std::sqrt(8.0f) / 2, prim->GetShapeT().GetMinRadius());
        EXPECT_NE(std::string::npos, gLog.find("polygon 0 refused")) << gLog;
        EXPECT_TRUE(GuardIntact());
        mpModel->~EFPrimitiveModel();
        mpModel = nullptr;
    }
    {
        // A polygon off its word (the fuzz target's finding: its record was read misaligned).
        gLog.clear();
        lub::Item& item = NewItem();
        const uint32_t square = lub::AppendCollisionPolygon(item, {{-1, 0, 1}, {1, 0, 1}, {1, 0, -1}, {-1, 0, -1}}, 0);
        lub::PrimitiveDesc d;
        d.mRuntimeType = EFRTT_PRIMITIVE_POLYGON;
        d.mShape = EFPRIM_POLYGON;
        // Two bytes further on, the record is no longer aligned to 4 but still starts inside the
        // item, so this tests alignment and not range.
        d.mPolygons = {square + 2, square};
        lub::WritePrimitiveModel(item, 48, {lub::AppendStaticContainer(item, lub::AppendPrimitive(item, d))}, {});
        auto* prim = static_cast<database::EFPrimitivePolygon*>(Build(item).GetPrimitiveFromIndex(0));
        ASSERT_NE(nullptr, prim);
        EXPECT_EQ(nullptr, prim->GetShapeT().GetPolygon(0));
        EXPECT_NE(nullptr, prim->GetShapeT().GetPolygon(1));
        // The log had to be cleared at the top of this block, because the block before it logged
        // the same words. This last model is left for TearDown to destroy.
        EXPECT_NE(std::string::npos, gLog.find("polygon 0 refused")) << gLog;
    }
}

}  // namespace
