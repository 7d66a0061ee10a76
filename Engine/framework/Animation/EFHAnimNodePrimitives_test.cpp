// Collision-primitive commands of a joint animation on an object made at run time (its primitives come
// from its model): the records the leaf builds, applied to the object's primitives and clipping sphere at
// the top of the tree, and merged by a cross-fade.
#include <gtest/gtest.h>

#include "Engine/framework/Animation/AnimationScene_testutil.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionPrim.h"
#include "Engine/framework/Collision/PrimitiveModel/EFPrimitiveModel.h"
#include "Engine/framework/Collision/Primitives/EFPrimitive.h"
#include "Engine/framework/Collision/Shapes/EFShape.h"

namespace
{
class PrimitiveAnimationTest : public animtest::AnimationSceneTest
{
protected:
    void SetUp() override
    {
        AnimationSceneTest::SetUp();
        const DTMatrix at(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 8, 1);
        mpPod = mpWorld->Get(gotest::Api().CreateGameObject(mpWorld->Proxy("poddef"), &at));
        ASSERT_NE(mpPod, nullptr);
        ASSERT_NE(mpPod->mpAnimationMgr, nullptr);
        ASSERT_EQ(mpPod->mpPrimitiveModel->GetNbPrimitives(), 3u);
    }
    void PodFrame(float dt)
    {
        world::WorldManager& w = *mpWorld->mWorld;
        w.ResetPipelines();
        w.AddToPipeline(PIPELINE_ANIMATION, mpPod);
        const EFDeltaTime times = {dt, dt, dt, 1.0f};
        w.Update(times);
    }
    float SphereRadius(unsigned long i = 0) const { return mpPod->mpPrimitiveModel->GetPrimitiveFromIndex(i)->GetMaxRadius(); }
    const database::EFObjCollisionPrim& Collider() const
    {
        return *static_cast<const database::EFObjCollisionPrim*>(mpPod->mpPrimitiveModel->GetPrimitiveFromIndex(2));
    }
    const DTVector3d& BoxHalf() const
    {
        return static_cast<const EFShapeBBox*>(mpPod->mpPrimitiveModel->GetPrimitiveFromIndex(1)->GetShapeModel())
            ->GetHalfExtents();
    }
    database::GameObjectInstance* mpPod = nullptr;
};
}  // namespace

TEST_F(PrimitiveAnimationTest, CommandsDriveThePrimitivesWhileTheyRunAndDefaultsReturnAfter)
{
    ASSERT_EQ(mpPod->mpAnimationMgr->Play(0, 0, 0.0f), 1u);
    const struct
    {
        float dt;
        float radius;
        DTVector3d half;
        float boxY;
        float collider;
    } steps[] = {
        {0.25f, 1.0f, {1, 1, 1}, 0.0f, 1.5f},  // 0.25: only the clipping sphere
        {0.5f, 1.0f, {2, 3, 4}, 5.0f, 1.5f},   // 0.75: the box's commands hold their start values
        {0.75f, 2.0f, {2, 3, 4}, 5.0f, 1.0f},  // 1.5: halfway through the radius commands
        {1.0f, 1.0f, {2, 3, 4}, 5.0f, 1.5f},   // 2.5: past their end, the default radii again
    };
    for (const auto& s : steps)
    {
        PodFrame(s.dt);
        EXPECT_NEAR(SphereRadius(), s.radius, 1e-5) << s.dt;
        EXPECT_NEAR(BoxHalf().x, s.half.x, 1e-6);
        EXPECT_NEAR(BoxHalf().z, s.half.z, 1e-6);
        EXPECT_NEAR(mpPod->mpPrimitiveModel->GetPrimitiveFromIndex(1)->GetTrans().y, s.boxY, 1e-6);
        EXPECT_NEAR(mpPod->mpModel->GetLocalClippingBSphere().mfRadius, 4.0f, 1e-5);
        EXPECT_NEAR(SphereRadius(2), s.collider, 1e-5) << s.dt;
        // The object-collision record carries the authored attribute words back into the primitive.
        EXPECT_EQ(Collider().GetIntAttrib(0), 0x20u);
        EXPECT_EQ(Collider().GetIntAttrib(1), 7u);
    }
    // A value logic set keeps its bits while the animation rewrites the stored words.
    const_cast<database::EFObjCollisionPrim&>(Collider()).SetIntAttribValue(1, 9u);
    mpPod->mpAnimationMgr->GetLocalAnim(0)->SetTime(1.5f);
    PodFrame(0.0f);
    EXPECT_EQ(Collider().GetIntAttrib(1), 9u);
    EXPECT_EQ(Collider().GetDefaultAttribs()[1], 7u);
    // A cross-fade into an animation without commands: the merge keeps the outgoing records, then the
    // incoming animation alone leaves the primitives as they are.
    ASSERT_EQ(mpPod->mpAnimationMgr->Play(1, AnimFlags::kCrossFade, 1.0f), 1u);
    PodFrame(0.1f);
    EXPECT_NEAR(BoxHalf().y, 3.0f, 1e-6);
}
