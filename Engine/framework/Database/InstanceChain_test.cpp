// The instance chain: attaching and detaching in the attachment tree, transforms that follow their
// parents, and the physics object an instance owns.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace
{
using database::GameObjectInstance;
using database::SpatialInstance;

DTMatrix Translation(float x, float y, float z)
{
    return DTMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
}

void Place(SpatialInstance& s, const DTMatrix& local)
{
    s.GetTransfo()->GetLMatrix() = local;
    s.GetTransfo()->SetDirty();
}

// Bare objects with transforms of their own, in no world.
struct Objects
{
    explicit Objects(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            o.push_back(new GameObjectInstance(0x2A800000u + unsigned(i)));
            o.back()->CreateTransfo(nullptr);
        }
    }
    ~Objects()
    {
        for (GameObjectInstance* x : o)
        {
            delete x;
        }
    }
    GameObjectInstance& operator[](int i) { return *o[size_t(i)]; }
    std::vector<GameObjectInstance*> o;
};

const DTVector3d& WorldPos(SpatialInstance& s)
{
    return s.GetTransfo()->GetWMatrix().GetPos();
}

TEST(InstanceChainTest, AttachingKeepsTheWorldPlacementOrSnapsToTheParent)
{
    Objects o(3);
    Place(o[0], Translation(2, 0, 0));
    Place(o[1], Translation(5, 0, 0));
    ASSERT_TRUE(o[0].AddChild(&o[1], 0, nullptr));
    EXPECT_FLOAT_EQ(o[1].GetTransfo()->GetLMatrix()[3][0], 3.0f);
    EXPECT_FLOAT_EQ(WorldPos(o[1]).x, 5.0f);
    Place(o[2], Translation(9, 9, 9));
    ASSERT_TRUE(o[0].AddChild(&o[2], SpatialInstance::kSnapToParent | SpatialInstance::kMarkAttachment, nullptr));
    EXPECT_FLOAT_EQ(WorldPos(o[2]).x, 2.0f);
    EXPECT_FLOAT_EQ(WorldPos(o[2]).y, 0.0f);
    EXPECT_NE(o[2].GetSpatialFlags() & SpatialInstance::kAttachedWithOption8, 0u);
    // Children newest first.
    EXPECT_EQ(o[0].GetFirstChild(), &o[2]);
    EXPECT_EQ(o[2].GetNextSibling(), &o[1]);
    // A child with a parent leaves it first, keeping its place.
    ASSERT_TRUE(o[1].AddChild(&o[2], 0, nullptr));
    EXPECT_EQ(o[0].GetFirstChild(), &o[1]);
    EXPECT_EQ(o[1].GetNextSibling(), nullptr);
    EXPECT_FLOAT_EQ(WorldPos(o[2]).x, 2.0f);
    EXPECT_EQ(o[2].GetSpatialFlags() & SpatialInstance::kAttachedWithOption8, 0u) << "cleared without 0x8";
}

// Moving a parent flags the whole chain below it: the grandchild's world matrix follows.
TEST(InstanceChainTest, DirtyTransformsRunDownParentChains)
{
    Objects o(3);
    ASSERT_TRUE(o[0].AddChild(&o[1], SpatialInstance::kSnapToParent, nullptr));
    ASSERT_TRUE(o[1].AddChild(&o[2], SpatialInstance::kSnapToParent, nullptr));
    o[2].GetTransfo()->GetLMatrix() = Translation(0, 0, 1);
    o[2].GetTransfo()->SetDirty();
    EXPECT_FLOAT_EQ(WorldPos(o[2]).z, 1.0f);
    o[0].GetTransfo()->Translate(DTVector3d(10, 0, 0));
    EXPECT_TRUE(o[2].GetTransfo()->IsDirty());
    EXPECT_FLOAT_EQ(WorldPos(o[2]).x, 10.0f);
    EXPECT_FLOAT_EQ(WorldPos(o[2]).z, 1.0f);
}

// A loop in the tree is refused and changes nothing: the instance itself, or one of its ancestors.
TEST(InstanceChainTest, AttachingToItselfOrADescendantIsRefused)
{
    Objects o(3);
    ASSERT_TRUE(o[0].AddChild(&o[1], 0, nullptr));
    ASSERT_TRUE(o[1].AddChild(&o[2], 0, nullptr));
    EXPECT_FALSE(o[0].AddChild(&o[0], 0, nullptr));
    EXPECT_FALSE(o[2].AddChild(&o[0], 0, nullptr));
    EXPECT_FALSE(o[2].AddChild(&o[1], 0, nullptr));
    EXPECT_EQ(o[0].GetParent(), nullptr);
    EXPECT_EQ(o[1].GetParent(), &o[0]);
    EXPECT_EQ(o[2].GetParent(), &o[1]);
}

TEST(InstanceChainTest, DetachingKeepsPositionAndOrientationButDropsAnInheritedScale)
{
    for (bool all : {false, true})
    {
        Objects o(2);
        Place(o[0], DTMatrix(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1));
        ASSERT_TRUE(o[0].AddChild(&o[1], SpatialInstance::kSnapToParent, nullptr));
        o[1].GetTransfo()->GetLMatrix() = Translation(1, 0, 0);
        o[1].GetTransfo()->SetDirty();
        const DTVector3d before = WorldPos(o[1]);
        if (all)
        {
            o[0].RemoveAllChildren(0);
        }
        else
        {
            o[1].LeaveParent(0);
        }
        const DTMatrix& m = o[1].GetTransfo()->GetLMatrix();
        for (int row = 0; row < 3; ++row)
        {
            const DTVector3d axis(m[row][0], m[row][1], m[row][2]);
            EXPECT_NEAR(axis.SquaredLength(), 1.0f, 1e-5f) << row;
        }
        EXPECT_FLOAT_EQ(WorldPos(o[1]).x, before.x);
        EXPECT_EQ(o[1].GetParent(), nullptr);
        EXPECT_EQ(o[0].GetFirstChild(), nullptr);
        o[1].LeaveParent(0);  // without a parent: nothing
    }
}

TEST(InstanceChainTest, AnExistingTransformIsKeptAndAGivenOneIsNotOwned)
{
    GameObjectInstance a(0x2A800010u);
    DTTransfo given;
    EXPECT_EQ(a.CreateTransfo(&given), &given);
    EXPECT_EQ(a.GetSpatialFlags() & SpatialInstance::kOwnsTransfo, 0u);
    DTTransfo other;
    EXPECT_EQ(a.CreateTransfo(&other), &given);
    a.DestroyTransfo();
    EXPECT_EQ(a.GetTransfo(), nullptr);
    EXPECT_NE(a.CreateTransfo(nullptr), nullptr);
    EXPECT_NE(a.GetSpatialFlags() & SpatialInstance::kOwnsTransfo, 0u);
}

// The physics object is made once; when the manager destroys it, the instance's pointer is cleared.
TEST(InstanceChainTest, APhysicsObjectIsMadeOnceAndItsReleaseClearsTheInstance)
{
    GameObjectInstance a(0x2A800011u);
    EFPhysic* physic = a.CreatePhysic(0);
    ASSERT_NE(physic, nullptr);
    EXPECT_EQ(a.CreatePhysic(1), physic) << "the kind is ignored once there is one";
    gpoPhysicMgr->DestroyPhysic(physic);
    EXPECT_EQ(a.GetPhysic(), nullptr);
    EXPECT_NE(a.CreatePhysic(0), nullptr);  // destroyed with the instance
}
}  // namespace
