// Physics objects and their manager, and the collision model they embed.
#include "Engine/framework/Collision/Physic/EFPhysic.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace
{

// Owners are opaque to the manager: tokens stand in for the instances' addresses.
database::PhysicsInstance* Owner(int& token)
{
    // The addresses of distinct ints give distinct owner values; these tests only compare them and
    // never read through them.
    return reinterpret_cast<database::PhysicsInstance*>(&token);
}

// Owners in the order the manager released them. It is a global because the release callback
// captures nothing, and the test clears it before each phase, or entries from the last one would
// carry over.
std::vector<database::PhysicsInstance*> gReleased;

class UserDataProbe : public physic::UserData
{
public:
    explicit UserDataProbe(int* destroyed) : mpDestroyed(destroyed) {}
    // Counts into an int of the test, which therefore has to outlive each probe.
    ~UserDataProbe() override { ++*mpDestroyed; }
    int* mpDestroyed;
};

// Follows the manager's own links from the head, so the vector shows list order and not creation
// order.
std::vector<EFPhysic*> List(const EFPhysicMgr& mgr, unsigned long kind)
{
    std::vector<EFPhysic*> out;
    for (EFPhysic* p = mgr.GetFirst(kind); p != nullptr; p = p->GetNext())
        out.push_back(p);
    return out;
}

TEST(EFPhysicMgr, ListsDestructionAndTerminate)
{
    gReleased.clear();
    EFPhysicMgr mgr;
    mgr.SetOwnerRelease([](database::PhysicsInstance* o) { gReleased.push_back(o); });
    int o[5];
    EFPhysic* a = mgr.CreatePhysic(Owner(o[0]), 0);
    EFPhysic* b = mgr.CreatePhysic(Owner(o[1]), 0);
    EFPhysic* c = mgr.CreatePhysic(Owner(o[2]), 0);
    // New objects go to the head: a, b, c were created in that order and read back as c, b, a.
    EXPECT_EQ((std::vector<EFPhysic*>{c, b, a}), List(mgr, 0));
    // Kinds 0 and 1 have lists; kind 2 yields null, and its owner o[3] does not turn up among the
    // releases below.
    EXPECT_EQ(nullptr, mgr.CreatePhysic(Owner(o[3]), 2));
    // b is unlinked from between two neighbours, then c from the head, which covers both ways of
    // repairing the links.
    mgr.DestroyPhysic(b);
    EXPECT_EQ((std::vector<EFPhysic*>{c, a}), List(mgr, 0));
    mgr.DestroyPhysic(c);
    EXPECT_EQ((std::vector<EFPhysic*>{a}), List(mgr, 0));
    mgr.DestroyPhysic(nullptr);
    EXPECT_EQ((std::vector<database::PhysicsInstance*>{Owner(o[1]), Owner(o[2])}), gReleased);

    mgr.CreatePhysic(Owner(o[3]), 1);
    mgr.CreatePhysic(Owner(o[4]), 0);
    gReleased.clear();
    mgr.Terminate();
    EXPECT_EQ(nullptr, mgr.GetFirst(0));
    EXPECT_EQ(nullptr, mgr.GetFirst(1));
    EXPECT_EQ(nullptr, mgr.GetCollMap());
    // Terminate empties kind 0 from its head (o[4], then the older o[0]) before kind 1 (o[3]).
    EXPECT_EQ((std::vector<database::PhysicsInstance*>{Owner(o[4]), Owner(o[0]), Owner(o[3])}), gReleased);

    RayIntersectIn_ ray = {};
    EFRayIntersectOut out;
    // The fill pattern makes a write to the result visible: with no collision map left the ray
    // must return 0 and leave each byte as it was.
    std::memset(&out, 0x5A, sizeof(out));
    EFRayIntersectOut before = out;
    EXPECT_EQ(0, mgr.RayIntersect(ray, out));
    EXPECT_EQ(0, std::memcmp(&before, &out, sizeof(out)));
}

TEST(EFPhysic, InitialValuesFlagsAndUserData)
{
    EFPhysicMgr mgr;
    int token;
    EFPhysic& p = *mgr.CreatePhysic(Owner(token), 0);
    EXPECT_EQ(1.0f, p.mfWeight);
    EXPECT_EQ(-1.5f, p.mfFallingSpeed);
    EXPECT_EQ(0.2f, p.mfFallingDelay);
    EXPECT_EQ(0.2f, p.mfRemainingFallingDelay);
    EXPECT_EQ(1.0f, p.mfFriction);
    EXPECT_EQ(0.7071f, p.mfMinFloorNormalY);
    EXPECT_EQ(1.0f, p.mfHardness);
    EXPECT_EQ(0.0f, p.mfRebound);
    EXPECT_EQ(&p, p.mpOwner);
    EXPECT_EQ(0u, p.GetFlags());
    EXPECT_EQ(nullptr, p.mpFloor);
    EXPECT_EQ(Owner(token), p.GetCollisionModel().GetOwner());

    p.SetFlags(0x5);
    // Bits 0x1 and 0x4 also set their copies 16 bits higher, while 0x40 below has no such copy.
    // Setting 0x100 then drops the copy 0x40000 but leaves 0x4 itself, and the final reset clears
    // the remaining 0x10000 along with its low bit.
    EXPECT_EQ(0x50005u, p.GetFlags());
    p.SetFlags(0x40);
    EXPECT_EQ(0x50045u, p.GetFlags());
    p.SetFlags(0x100);
    EXPECT_EQ(0x10145u, p.GetFlags());
    p.ResetFlags(0x145);
    EXPECT_EQ(0u, p.GetFlags());
    EXPECT_EQ(nullptr, p.GetAuxBlock());
    p.SetFlags(kEFPhysicFlagAuxBlock);
    EXPECT_NE(nullptr, p.GetAuxBlock());

    int destroyed = 0;
    p.AddUserData(0x77, boost::shared_ptr<physic::UserData>(new UserDataProbe(&destroyed)));
    p.AddUserData(0x77, boost::shared_ptr<physic::UserData>(new UserDataProbe(&destroyed)));
    // The second entry under key 0x77 replaces the first, whose probe dies at once, so the count
    // stays 1.
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(1u, p.GetUserDataCount());
    EXPECT_TRUE(p.GetUserData(0x77));
    EXPECT_FALSE(p.GetUserData(0x78));
    // Looking up the absent key 0x78 must not have inserted an entry for it.
    EXPECT_EQ(1u, p.GetUserDataCount());
    mgr.DestroyPhysic(&p);
    // The physics object held the last reference to the second probe.
    EXPECT_EQ(2, destroyed);
}

TEST(EFCollisionModel, LookupsPrimaryVolumeAndBoundingSphere)
{
    uint32_t stamp = 41;
    EFCollisionModel model(nullptr, &stamp);
    DTTransfo t;
    database::EFObjCollisionSphere a(&t), b(&t), c(&t), d(&t);
    a.SetTag(5);
    b.SetTag(5);
    c.SetTag(6);
    d.SetTag(5);
    for (auto* p : {&a, &b, &c, &d})
        p->SetJointIndex(3);
    uint32_t disabled[11] = {kEFCollDisabled};
    a.SetDefaultAttribs(disabled);
    for (auto* p : {&a, &b, &c, &d})
        model.AddPrimitive(p);
    // The index and count lookups include the disabled a (three primitives carry tag 5), while the
    // two lookups that return a primitive skip it. Joint 3 thus has b, c, d as its candidates 0 to
    // 2, and candidate 3 is null.
    EXPECT_EQ(0, model.PrimTagToPrimIndex(5));
    EXPECT_EQ(-1, model.PrimTagToPrimIndex(9));
    EXPECT_EQ(3ul, model.GetCountPrims(5));
    EXPECT_EQ(&b, model.PrimTagToColPrim(5));
    EXPECT_EQ(&c, model.JointIndexToColPrim(3, 1));
    EXPECT_EQ(nullptr, model.JointIndexToColPrim(3, 3));

    // The first primary volume takes the front without destroying the model's primitive, the second
    // replaces (and destroys) the first; a code outside 3-6 leaves the list without a volume.
    database::EFObjCollisionPrim* v1 = model.CreatePrimaryVolume(t, EFPRIM_SPHERE);
    EXPECT_EQ(v1, model.GetPrimitive(0));
    EXPECT_EQ(&b, model.GetPrimitive(1));
    EXPECT_EQ(4ul, model.GetPrimitiveCount());
    database::EFObjCollisionPrim* v2 = model.CreatePrimaryVolume(t, EFPRIM_SPHERE);
    EXPECT_EQ(v2, model.GetPrimitive(0));
    EXPECT_EQ(4ul, model.GetPrimitiveCount());
    EXPECT_TRUE(model.HasPrimaryVolume());
    EFCollisionModel empty(nullptr, &stamp);
    EXPECT_EQ(nullptr, empty.CreatePrimaryVolume(t, 7));
    EXPECT_EQ(0ul, empty.GetPrimitiveCount());

    model.SetLogicBSpherePosition(EFBSPHERE_MODE_1, {1, 2, 3});
    EXPECT_EQ(42u, model.GetPositionStamp());
    model.SetLogicBSPhereRadius(EFBSPHERE_MODE_2, 4);
    // The position mode sits in the high four bits and the radius mode in the low four. The
    // unknown mode 5 below clears the low four and leaves the radius at 4.
    EXPECT_EQ(0x12u, model.GetBSphereModes());
    EXPECT_EQ(0u, model.GetRadiusStamp());
    model.SetLogicBSPhereRadius(static_cast<EFBSphereParameterFlag_e>(5), 9);
    EXPECT_EQ(0x10u, model.GetBSphereModes());
    EXPECT_EQ(4.0f, model.GetLogicBSphereRadius());

    model.SavePrimaryPrimPos();  // no primary primitive: nothing
    EXPECT_EQ(0u, model.GetSavedPositionStamp());
    t.GetLMatrix().GetPos() = DTVector3d(7, 8, 9);
    // The position was written straight into the local matrix, so the transform has to be marked
    // dirty by hand.
    t.InternalSetDirty();
    model.SetPrimaryPrimIndex(2);
    stamp = 50;
    model.SavePrimaryPrimPos();
    EXPECT_EQ(50u, model.GetSavedPositionStamp());
    EXPECT_EQ(9.0f, model.GetSavedPrimaryPos().z);
}

}  // namespace
