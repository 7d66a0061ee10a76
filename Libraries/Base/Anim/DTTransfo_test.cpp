/*
 * Checks the transform hierarchy and the animated joint values against results worked out apart
 * from the cached state. World matrices are compared with a double-precision product of the local
 * matrices up the parent chain, so a stale cache shows up as a difference. Reading a world matrix
 * through GetWMatrix also clears dirty bits, so the order of reads and flag checks inside a test
 * matters. Where a test must see the cache or the flags untouched, it goes to the public fields
 * directly.
 */
#include "Libraries/Base/Anim/DTTransfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Libraries/Base/Anim/TreeTestUtil.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Math/MathTestUtil.h"

using animtest::Children;
using namespace mathtest;

namespace
{
// A tolerance of 0 asks for exact equality, which the callers use where the position comes out
// without rounding.
void ExpectPos(const DTMatrix& m, float x, float y, float z, float tolerance)
{
    EXPECT_NEAR(x, m.GetPos().x, tolerance);
    EXPECT_NEAR(y, m.GetPos().y, tolerance);
    EXPECT_NEAR(z, m.GetPos().z, tolerance);
}

// World matrix from the local matrices up the parent chain, in double precision (local x parent world).
DMat ReferenceWorld(const DTTransfo& t)
{
    DMat w = ToD(t.mLocalMatrix);
    // GetParent returns null on the no-parent bit, so that bit ends the walk whatever mpParent
    // holds. Each ancestor is multiplied on the right: a21 below gives a21 x a2 x a x root.
    for (const DTTransfo* p = t.GetParent(); p != nullptr; p = p->GetParent())
        w = Mul(w, ToD(p->mLocalMatrix));
    return w;
}

void ExpectWorldMatchesReference(const DTTransfo& t, double tolerance)
{
    const DMat expected = ReferenceWorld(t);
    // GetWMatrix rebuilds and cleans this node and its dirty ancestors, so calling this helper
    // changes what IsDirty returns afterwards.
    const DTMatrix& w = t.GetWMatrix();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(expected.m[i][j], w.m[i][j], tolerance) << i << "," << j;
}

DTMatrix RigidMatrix(Lcg& rng)
{
    // Starting from the identity gives every element a value before the rotation and position are
    // written. No scale is applied, so products down the tree stay small enough for an absolute
    // tolerance of 1e-4.
    DTMatrix m = DTMatrix::mIdentity;
    m.EulerToMatrix(DTVector3d(rng.Next(-3, 3), rng.Next(-3, 3), rng.Next(-3, 3)));
    m.GetPos() = DTVector3d(rng.Next(-5, 5), rng.Next(-5, 5), rng.Next(-5, 5));
    return m;
}
}  // namespace

TEST(DTTransfo, ConstructionAndInit)
{
    DTTransfo t;
    EXPECT_EQ(0x80000001u, t.muTransfoFlags);
    EXPECT_EQ(0, std::memcmp(&t.mLocalMatrix, &DTMatrix::mIdentity, sizeof(DTMatrix)));
    EXPECT_EQ(0, std::memcmp(&t.mWorldMatrix, &DTMatrix::mIdentity, sizeof(DTMatrix)));
    EXPECT_EQ(nullptr, t.mpParent);
    EXPECT_EQ(nullptr, t.mpFirstChild);
    EXPECT_EQ(nullptr, t.mpNextSibling);
    EXPECT_EQ(0x80000001u, DTTransfo::mIdentity.muTransfoFlags);

    // Init sets the links and flags only.
    alignas(DTTransfo) unsigned char storage[sizeof(DTTransfo)];
    std::memset(storage, 0x5A, sizeof(storage));
    DTTransfo* raw = reinterpret_cast<DTTransfo*>(storage);
    raw->Init();
    // Exactly kNoParent: unlike the constructor, Init does not set kRuntime.
    EXPECT_EQ(0x1u, raw->muTransfoFlags);
    EXPECT_EQ(nullptr, raw->mpParent);
    EXPECT_EQ(nullptr, raw->mpFirstChild);
    EXPECT_EQ(nullptr, raw->mpNextSibling);
    // Bytes 0 and 127 are the first of the local matrix and the last of the world matrix (64 + 64
    // bytes), so the fill pattern surviving there shows that neither end was written.
    EXPECT_EQ(0x5A, storage[0]);
    EXPECT_EQ(0x5A, storage[127]);
}

TEST(DTTransfo, InPlaceConstructionRelocatesTheLinks)
{
    // A stored transform: matrices and flags as the load unit holds them, links as offsets from the base.
    alignas(DTTransfo) unsigned char image[0x40 + sizeof(DTTransfo)] = {};
    unsigned char* stored = image + 0x40;
    float local[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 4, 5, 6, 1};
    std::memcpy(stored, local, sizeof(local));
    // Parent, first child and next sibling. 0xFFFFFFFF and 0x80000001 both have the top and bottom
    // bits set and so become null; 0x40 has neither and becomes image + 0x40, the object itself.
    const uint32_t links[3] = {0xFFFFFFFFu, 0x00000040u, 0x80000001u};
    std::memcpy(stored + 128, links, sizeof(links));
    const uint32_t flags = 0x3;
    std::memcpy(stored + 140, &flags, sizeof(flags));
    lip::RelocationContext context;
    context.SetBaseAddress(image);
    DTTransfo* t = new (stored) DTTransfo(context);
    EXPECT_EQ(nullptr, t->mpParent);
    EXPECT_EQ(reinterpret_cast<DTTransfo*>(image + 0x40), t->mpFirstChild);
    EXPECT_EQ(nullptr, t->mpNextSibling);
    EXPECT_EQ(0x3u, t->muTransfoFlags);
    EXPECT_EQ(0, std::memcmp(local, &t->mLocalMatrix, sizeof(local)));
    // Stored offsets with other patterns: only top and bottom bits both set mean null.
    const uint32_t others[3] = {0x80000000u, 0x00000001u, 0x7FFFFFFFu};
    std::memcpy(stored + 128, others, sizeof(others));
    context.SetBaseAddress(nullptr);
    // No destructor is run on this object, as it would follow a first-child link that is not a
    // real node.
    new (stored) DTTransfo(context);
    EXPECT_EQ(reinterpret_cast<DTTransfo*>(uintptr_t{0x80000000u}), t->mpParent);
    EXPECT_EQ(reinterpret_cast<DTTransfo*>(uintptr_t{0x1u}), t->mpFirstChild);
    EXPECT_EQ(reinterpret_cast<DTTransfo*>(uintptr_t{0x7FFFFFFFu}), t->mpNextSibling);
}

TEST(DTTransfo, RootWorldIsLocalAndCleansTheDirtyBit)
{
    DTTransfo root;
    // Writing through GetLMatrix sets no flag; without the SetDirty below, the cached identity
    // would be returned.
    root.GetLMatrix().GetPos() = DTVector3d(1, 2, 3);
    root.SetDirty();
    EXPECT_TRUE(root.IsDirty());
    ExpectPos(root.GetWMatrix(), 1, 2, 3, 0);
    EXPECT_FALSE(root.IsDirty());
    EXPECT_EQ(0x80000001u, root.muTransfoFlags);
}

TEST(DTTransfo, ChildWorldRebuildsTheDirtyParentFirst)
{
    DTTransfo parent, child;
    parent.GetLMatrix() = DTMatrix(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 0, 0, 1);
    parent.SetDirty();
    parent.AddChild(&child);
    // AddChild has already flagged the child dirty, so this later edit needs no SetDirty.
    child.GetLMatrix().GetPos() = DTVector3d(0, 0, 1);
    EXPECT_TRUE(parent.IsDirty());
    EXPECT_TRUE(child.IsDirty());
    // The child's (0, 0, 1) picks the parent's third row (1, 0, 0), and adding the parent's
    // position (10, 0, 0) gives (11, 0, 0). The parent's stale identity would give (0, 0, 1).
    ExpectPos(child.GetWMatrix(), 11, 0, 0, 0);
    EXPECT_FALSE(parent.IsDirty());
    EXPECT_FALSE(child.IsDirty());
    // Read from the field, because GetWMatrix could do the rebuild itself.
    ExpectPos(parent.mWorldMatrix, 10, 0, 0, 0);
}

TEST(DTTransfo, DirtyPropagationInATree)
{
    // root -> {a -> {a1, a2 -> {a21}}, b}
    DTTransfo root, a, b, a1, a2, a21;
    root.AddChild(&b);
    root.AddChild(&a);
    a.AddChild(&a2);
    a.AddChild(&a1);
    a2.AddChild(&a21);
    Lcg rng(41);
    DTTransfo* all[] = {&root, &a, &b, &a1, &a2, &a21};
    for (DTTransfo* t : all)
    {
        t->GetLMatrix() = RigidMatrix(rng);
        t->SetDirty();
    }
    for (DTTransfo* t : all)
        ExpectWorldMatchesReference(*t, 1e-4);
    for (DTTransfo* t : all)
        EXPECT_FALSE(t->IsDirty());

    // Moving a marks a and its subtree only.
    a.Translate(DTVector3d(0.5f, 0, 0));
    EXPECT_FALSE(root.IsDirty());
    EXPECT_FALSE(b.IsDirty());
    EXPECT_TRUE(a.IsDirty());
    EXPECT_TRUE(a1.IsDirty());
    EXPECT_TRUE(a2.IsDirty());
    EXPECT_TRUE(a21.IsDirty());
    // Reading a leaf rebuilds its chain but leaves the sibling branch dirty.
    ExpectWorldMatchesReference(a21, 1e-4);
    EXPECT_FALSE(a.IsDirty());
    EXPECT_FALSE(a2.IsDirty());
    // A dirty a1 below a clean a is a valid state: dirtiness must reach down to descendants, not
    // up to ancestors.
    EXPECT_TRUE(a1.IsDirty());
    ExpectWorldMatchesReference(a1, 1e-4);

    // A clean ancestor is not recomputed: its cached world matrix is used as it stands.
    root.mWorldMatrix.GetPos() = DTVector3d(100, 0, 0);
    // root was changed behind its flags and stays clean. SetIdentity dirties b, whose new world
    // matrix is identity x root's cached one, hence x = 100; recomputing root would bring back its
    // own position, drawn between -5 and 5.
    b.SetIdentity();
    ExpectPos(b.GetWMatrix(), 100, 0, 0, 0);

    // A translation within gfDTEpsilon does nothing.
    a.Translate(DTVector3d(1e-6f, -1e-6f, 0));
    EXPECT_FALSE(a.IsDirty());
}

TEST(DTTransfo, SetDirtyAndInternalSetDirtyStopAtDirtyNodes)
{
    DTTransfo n, c1, c2, g1, g2;
    n.AddChild(&c1);
    n.AddChild(&c2);
    c1.AddChild(&g1);
    c2.AddChild(&g2);
    for (DTTransfo* t : {&n, &c1, &c2, &g1, &g2})
        t->GetWMatrix();
    // A state that only the walk's stopping rule can produce: c1 dirty above a clean g1.
    c1.muTransfoFlags |= DTTransfo::kDirty;
    // Setting the bits by hand avoids the propagation, so n is dirty while c2, g1 and g2 stay
    // clean.
    n.muTransfoFlags |= DTTransfo::kDirty;
    n.SetDirty();  // already dirty: nothing
    EXPECT_FALSE(c2.IsDirty());
    EXPECT_FALSE(g1.IsDirty());
    n.InternalSetDirty();  // visits the children, stops at the dirty c1
    // InternalSetDirty does not test n itself, so n's dirty bit does not end the walk; c2 was
    // clean and is followed down to g2.
    EXPECT_TRUE(c2.IsDirty());
    EXPECT_TRUE(g2.IsDirty());
    EXPECT_FALSE(g1.IsDirty());
}

TEST(DTTransfo, ChildrenAreKeptNewestFirstAndLeaveParentKeepsTheDirtyBit)
{
    DTTransfo parent, a, b, c;
    parent.AddChild(&a);
    parent.AddChild(&b);
    parent.AddChild(&c);
    EXPECT_EQ((std::vector<const DTTransfo*>{&c, &b, &a}), Children(parent));
    EXPECT_EQ(&parent, a.GetParent());
    EXPECT_EQ(0u, a.muTransfoFlags & DTTransfo::kNoParent);

    a.GetWMatrix();
    b.GetWMatrix();
    b.LeaveParent();  // from the middle of the chain
    EXPECT_EQ((std::vector<const DTTransfo*>{&c, &a}), Children(parent));
    EXPECT_EQ(nullptr, b.GetParent());
    EXPECT_EQ(nullptr, b.mpNextSibling);
    EXPECT_FALSE(b.IsDirty());
    EXPECT_EQ(DTTransfo::kNoParent, b.muTransfoFlags & DTTransfo::kNoParent);
    c.LeaveParent();  // the first child
    a.LeaveParent();  // the last one
    EXPECT_TRUE(Children(parent).empty());

    const uint32_t flags = b.muTransfoFlags;
    b.LeaveParent();  // parentless: nothing
    EXPECT_EQ(flags, b.muTransfoFlags);

    // Re-parenting moves the node and flags it dirty.
    DTTransfo other;
    other.AddChild(&a);
    // No LeaveParent is needed first: AddChild takes the child out of its old parent.
    parent.AddChild(&a);
    EXPECT_TRUE(Children(other).empty());
    EXPECT_EQ((std::vector<const DTTransfo*>{&a}), Children(parent));
}

TEST(DTTransfo, DestructorDetachesParentAndChildren)
{
    DTTransfo parent, sibling, grandchild1, grandchild2;
    {
        DTTransfo middle;
        parent.AddChild(&sibling);
        parent.AddChild(&middle);
        middle.AddChild(&grandchild1);
        middle.AddChild(&grandchild2);
        DTTransfo greatGrandchild;
        grandchild1.AddChild(&greatGrandchild);
        greatGrandchild.LeaveParent();
    }
    EXPECT_EQ((std::vector<const DTTransfo*>{&sibling}), Children(parent));
    for (DTTransfo* g : {&grandchild1, &grandchild2})
    {
        EXPECT_EQ(nullptr, g->GetParent());
        // GetParent already returns null on the flag alone, so the raw link is checked as well.
        EXPECT_EQ(nullptr, g->mpParent);
        EXPECT_EQ(nullptr, g->mpNextSibling);
        EXPECT_EQ(DTTransfo::kNoParent, g->muTransfoFlags & DTTransfo::kNoParent);
    }
}

TEST(DTTransfo, UpdateAllDescendantsRecomputesWithoutTouchingDirtyBits)
{
    DTTransfo root, a, b, c;
    root.AddChild(&a);
    root.AddChild(&b);
    a.AddChild(&c);
    Lcg rng(42);
    for (DTTransfo* t : {&root, &a, &b, &c})
        t->GetLMatrix() = RigidMatrix(rng);
    root.SetDirty();
    // UpdateAllDescendants starts from root's world matrix as it stands, so that one must be
    // rebuilt first.
    root.GetWMatrix();
    for (DTTransfo* t : {&a, &b, &c})
        t->muTransfoFlags |= DTTransfo::kDirty;
    root.UpdateAllDescendants();
    for (DTTransfo* t : {&a, &b, &c})
    {
        EXPECT_TRUE(t->IsDirty());
        // The field is compared rather than the result of GetWMatrix, which would rebuild the
        // dirty node and hide a missing update.
        const DMat expected = ReferenceWorld(*t);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(expected.m[i][j], t->mWorldMatrix.m[i][j], 1e-4);
    }
}

TEST(DTTransfo, BuildHierarchyCopiesTheShapeByIndex)
{
    DTTransfo source[4], target[4];
    source[0].AddChild(&source[1]);
    source[0].AddChild(&source[2]);
    source[1].AddChild(&source[3]);
    for (DTTransfo& t : target)
        t.GetWMatrix();
    DTTransfo::BuildHierarchy(source, 4, target);
    // Indices are taken in ascending order and each new child goes to the front, so target[2]
    // precedes target[1].
    EXPECT_EQ((std::vector<const DTTransfo*>{&target[2], &target[1]}), Children(target[0]));
    EXPECT_EQ((std::vector<const DTTransfo*>{&target[3]}), Children(target[1]));
    EXPECT_EQ(nullptr, target[0].GetParent());
    EXPECT_FALSE(target[0].IsDirty());
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_TRUE(target[i].IsDirty());
        EXPECT_EQ(0u, target[i].muTransfoFlags & DTTransfo::kNoParent);
    }
}

TEST(DTTransfoDeathTest, BuildHierarchyStopsOnAParentOutsideTheArray)
{
    DTTransfo outside, source[2], target[2];
    outside.AddChild(&source[1]);
    EXPECT_DEATH(DTTransfo::BuildHierarchy(source, 2, target), "parent outside the array");
}

TEST(DTTransfo, SetIdentity)
{
    DTTransfo t;
    t.GetLMatrix().GetPos() = DTVector3d(1, 2, 3);
    t.GetWMatrix();
    t.SetIdentity();
    EXPECT_TRUE(t.IsDirty());
    EXPECT_EQ(0, std::memcmp(&t.GetWMatrix(), &DTMatrix::mIdentity, sizeof(DTMatrix)));
}

TEST(DTAnimTransfo, ConstructionResetAndCopy)
{
    DTAnimTransfo a[3];
    EXPECT_EQ(1.0f, a[0].mScale.y);
    EXPECT_EQ(0.0f, a[0].mTranslation.x);
    // A fresh quaternion is all zeros, not the unit rotation with w = 1.
    EXPECT_EQ(0.0f, a[0].mQuatRotation.w);
    EXPECT_EQ(0.0f, a[0].mInvScale.z);
    EXPECT_EQ(0u, a[0].muFlags);

    for (DTAnimTransfo& t : a)
    {
        t.mScale = DTVector3d(2, 2, 2);
        t.mTranslation = DTVector3d(1, 1, 1);
        t.mEulerRotation = DTVector3d(0.5f, 0.5f, 0.5f);
        t.mQuatRotation = DTQuaternion(0, 0, 0.6f, 0.8f);
        t.mInvScale = DTVector3d(0.5f, 0.5f, 0.5f);
        // kEvaluated, kRootMotion, kInvScale and kQuatRotation (0x80000000 + 8 + 4 + 2) with the
        // Euler bit clear, so the reset has bits both to set and to clear.
        t.muFlags = 0x8000000Eu;
    }
    a[0].ResetTransfoWithEuler(0);
    EXPECT_EQ(0x8000000Eu, a[0].muFlags);
    a[0].ResetTransfoWithEuler(2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(1.0f, a[i].mScale.x);
        EXPECT_EQ(0.0f, a[i].mTranslation.z);
        EXPECT_EQ(0.0f, a[i].mEulerRotation.y);
        EXPECT_EQ(DTAnimTransfo::kEulerRotation, a[i].muFlags);
        EXPECT_EQ(0.8f, a[i].mQuatRotation.w);
        EXPECT_EQ(0.5f, a[i].mInvScale.x);
    }
    EXPECT_EQ(2.0f, a[2].mScale.x);
    EXPECT_EQ(0x8000000Eu, a[2].muFlags);

    DTAnimTransfo b[3];
    b[0].Copy(a, 3);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof(a)));
    DTAnimTransfo c[2];
    DTAnimTransfo::Copy(c, &a[1], 2);
    EXPECT_EQ(0, std::memcmp(&a[1], c, sizeof(c)));
}
