// The reading of a primitive's collision flag word into an actor kind and motion type, and the grouping of
// a collision model's primitives into actor definitions in key order.
#include "Engine/framework/Collision/Tesmora/Extract.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/framework/Collision/CollisionModel/EFCollisionModel.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Collision/Tesmora/EFObjCollisionPrimTools.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace
{

// The model is handed raw pointers, so the fixture owns the primitives through unique_ptr: their
// addresses stay the same when mPrims grows.
class ExtractTest : public ::testing::Test
{
protected:
    // Makes a box, gives it the flag word and joint index, and adds it to the model. The transform
    // follows creation order and not the joint argument: the first box sits on mJoints[0], the
    // fourth on mJoints[3], the fifth on mJoints[0] again.
    database::EFObjCollisionPrim* Prim(uint32_t flags, uint32_t joint)
    {
        mPrims.emplace_back(new database::EFObjCollisionBBox(&mJoints[mPrims.size() % 4]));
        // Only word 0 is given; the initializer zeroes the remaining attribute words.
        uint32_t words[kEFAttributeWordCount] = {flags};
        mPrims.back()->SetDefaultAttribs(words);
        mPrims.back()->SetJointIndex(joint);
        mModel.AddPrimitive(mPrims.back().get());
        return mPrims.back().get();
    }
    // Copies the map's values in key order, so a position in the result shows the sorting. The
    // copied shared pointers keep the grouped primitives alive after the local map is gone.
    std::vector<Tesmora::CollisionPrimitiveActorDef> Defs()
    {
        Tesmora::CollisionPrimitiveActorDefMap map;
        Tesmora::Extract(mModel, map);
        std::vector<Tesmora::CollisionPrimitiveActorDef> out;
        for (const auto& entry : map)
            out.push_back(entry.second);
        return out;
    }

    int mOwnerToken = 0;
    database::PhysicsInstance* mpOwner = reinterpret_cast<database::PhysicsInstance*>(&mOwnerToken);
    uint32_t mStamp = 0;
    EFCollisionModel mModel{mpOwner, &mStamp};
    DTTransfo mJoints[4];
    std::vector<std::unique_ptr<database::EFObjCollisionPrim>> mPrims;
};

TEST_F(ExtractTest, FlagWordsGiveActorKindsAndMotionTypes)
{
    struct Case
    {
        uint32_t muiFlags;
        Tesmora::ActorType meType;
        TesmoraMotionType_e meMotion;
    };
    // Bit 0x002 makes a phantom unless 0x400 is also set, which gives a rigid body without a
    // motion type. Among plain rigid bodies 0x001 wins over 0x200, so 0x201 is dynamic and not
    // keyframed.
    const Case cases[] = {
        {0x000, Tesmora::ACTORTYPE_RIGID_BODY, TESMORA_MOTION_FIXED},
        {0x200, Tesmora::ACTORTYPE_RIGID_BODY, TESMORA_MOTION_KEYFRAMED},
        {0x001, Tesmora::ACTORTYPE_RIGID_BODY, TESMORA_MOTION_DYNAMIC},
        {0x201, Tesmora::ACTORTYPE_RIGID_BODY, TESMORA_MOTION_DYNAMIC},
        {0x402, Tesmora::ACTORTYPE_RIGID_BODY, TESMORA_MOTION_NONE},
        {0x403, Tesmora::ACTORTYPE_RIGID_BODY, TESMORA_MOTION_NONE},
        {0x002, Tesmora::ACTORTYPE_PHANTOM, TESMORA_MOTION_NONE},
        {0x203, Tesmora::ACTORTYPE_PHANTOM, TESMORA_MOTION_NONE},
    };
    for (const Case& c : cases)
    {
        database::EFObjCollisionPrim* prim = Prim(c.muiFlags, kEFObjectTransfoJoint);
        EXPECT_EQ(c.meType, EFObjCollisionPrimTools::GetActorType(*prim)) << std::hex << c.muiFlags;
        EXPECT_EQ(c.meMotion, Tesmora::ExtractMotionType(*prim)) << std::hex << c.muiFlags;
        EXPECT_TRUE(EFObjCollisionPrimTools::IsActor(*prim));
        EXPECT_FALSE(EFObjCollisionPrimTools::IsDisabled(*prim));
    }
    // 0x011 is the dynamic word 0x001, found enabled above, plus bit 0x010; that bit alone
    // accounts for the change.
    EXPECT_TRUE(EFObjCollisionPrimTools::IsDisabled(*Prim(0x011, 1)));
}

// Joints go in as 5, object, 2 and must come out as object, 2, 5. Sorted by plain number, the
// object's 0x7FFFFFFF would come last.
TEST_F(ExtractTest, OneDefinitionPerJointAndKindTheObjectsOwnTransformFirst)
{
    database::EFObjCollisionPrim* onFive = Prim(0x001, 5);
    database::EFObjCollisionPrim* onObject = Prim(0x001, kEFObjectTransfoJoint);
    database::EFObjCollisionPrim* onTwo = Prim(0x001, 2);
    const std::vector<Tesmora::CollisionPrimitiveActorDef> defs = Defs();
    ASSERT_EQ(3u, defs.size());
    EXPECT_EQ(kEFObjectTransfoJoint, defs[0].muiJointIndex);
    EXPECT_EQ(2u, defs[1].muiJointIndex);
    EXPECT_EQ(5u, defs[2].muiJointIndex);
    EXPECT_EQ(onObject, defs[0].mpPrimitive->GetShapes()[0]);
    EXPECT_EQ(onTwo, defs[1].mpPrimitive->GetShapes()[0]);
    EXPECT_EQ(onFive, defs[2].mpPrimitive->GetShapes()[0]);
    for (const auto& def : defs)
    {
        EXPECT_EQ(Tesmora::ACTORTYPE_RIGID_BODY, def.meActorType);
        EXPECT_EQ(mpOwner, def.mpPrimitive->GetOwner());
        EXPECT_EQ(def.muiJointIndex, def.mpPrimitive->GetJointIndex());
    }
    EXPECT_EQ(onFive->GetTransfo(), defs[2].mpPrimitive->GetJoint());
}

TEST_F(ExtractTest, KindsOnOneJointGroupApartRigidBodiesFirstAndDisabledOnesAreLeftOut)
{
    // The phantom goes in before the body on the same joint, so the body's first place below comes
    // from the key order and not from insertion.
    database::EFObjCollisionPrim* phantomA = Prim(0x002, 3);
    database::EFObjCollisionPrim* body = Prim(0x000, 3);
    Prim(0x012, 3);  // disabled
    database::EFObjCollisionPrim* phantomB = Prim(0x002, 3);
    // By its flag word this box would form a third definition on joint 4; the cleared collision
    // flag keeps it out.
    Prim(0x001, 4)->muiCollisionFlag = 0;
    const std::vector<Tesmora::CollisionPrimitiveActorDef> defs = Defs();
    ASSERT_EQ(2u, defs.size());
    EXPECT_EQ(Tesmora::ACTORTYPE_RIGID_BODY, defs[0].meActorType);
    EXPECT_EQ(body, defs[0].mpPrimitive->GetShapes()[0]);
    EXPECT_EQ(Tesmora::ACTORTYPE_PHANTOM, defs[1].meActorType);
    ASSERT_EQ(2u, defs[1].mpPrimitive->GetShapes().GetSize());
    EXPECT_EQ(phantomA, defs[1].mpPrimitive->GetShapes()[0]);
    EXPECT_EQ(phantomB, defs[1].mpPrimitive->GetShapes()[1]);
    // The two phantoms sit on different transforms, mJoints[0] and mJoints[3], so this shows that
    // the first primitive of a group decides its transform.
    EXPECT_EQ(phantomA->GetTransfo(), defs[1].mpPrimitive->GetJoint());
    EXPECT_EQ(TESMORA_MOTION_FIXED, defs[0].mpPrimitive->GetMotionType());
}

}  // namespace
