/*
 * Maintains a tree of transforms whose world matrices are cached and rebuilt on demand. Changing a
 * local matrix or a parent marks the node and its subtree dirty; GetWMatrix later recomputes the
 * node and whichever ancestors are dirty. This rests on one rule: below a dirty node everything is
 * dirty too. UpdateAllDescendants instead recomputes a whole subtree at once. The DTAnimTransfo
 * part handles arrays of separate scale, translation and rotation values.
 */
#include "Libraries/Base/Anim/DTTransfo.h"

#include <cmath>
#include <cstring>

#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Math/HMMath.h"

DTTransfo DTTransfo::mIdentity;

namespace
{
// Next node of a pre-order walk of root's subtree once node's own subtree is done; nullptr at the end.
DTTransfo* NextAfterSubtree(DTTransfo* node, const DTTransfo* root)
{
    // The root test comes first, so the walk never escapes to root's own siblings. If root has
    // children a and c, and a has the leaf b, then b climbs to a and yields c.
    while (node != root && node->mpNextSibling == nullptr)
        node = node->mpParent;
    return node == root ? nullptr : node->mpNextSibling;
}
}  // namespace

// The matrices and flags are left as the load unit stores them.
DTTransfo::DTTransfo(const lip::RelocationContext& context)
{
    context.RelocateField(mpParent);
    context.RelocateField(mpFirstChild);
    context.RelocateField(mpNextSibling);
}

DTTransfo::~DTTransfo()
{
    LeaveParent();
    while (mpFirstChild != nullptr)
    {
        DTTransfo* child = mpFirstChild;
        mpFirstChild = child->mpNextSibling;
        child->mpParent = nullptr;
        child->mpNextSibling = nullptr;
        // The flag must go with the cleared link: it makes the orphan's local matrix serve as its
        // world matrix and LeaveParent return at once.
        child->muTransfoFlags |= kNoParent;
    }
}

void DTTransfo::Init()
{
    // Overwrites the links without telling a parent or children, so the node must not be in a
    // tree. The matrices stay as they are.
    mpParent = nullptr;
    mpFirstChild = nullptr;
    mpNextSibling = nullptr;
    muTransfoFlags = kNoParent;
}

void DTTransfo::InternalSetDirty()
{
    muTransfoFlags |= kDirty;
    // Pre-order walk of the subtree without a stack; a dirty descendant's subtree is dirty already.
    DTTransfo* node = mpFirstChild;
    while (node != nullptr)
    {
        // Skipping a dirty node saves walking its subtree again; a clean one is marked before its
        // children are visited.
        if (!node->IsDirty())
        {
            node->muTransfoFlags |= kDirty;
            if (node->mpFirstChild != nullptr)
            {
                node = node->mpFirstChild;
                continue;
            }
        }
        node = NextAfterSubtree(node, this);
    }
}

const DTMatrix& DTTransfo::GetWMatrix() const
{
    if (IsDirty())
    {
        // The cache is rebuilt on a read: the node is never a constant object (built at run time or in a
        // load unit), only viewed through a constant reference.
        DTTransfo* self = const_cast<DTTransfo*>(this);
        // With a parent, the recursion climbs until it meets a clean ancestor or a root, and
        // cleans each node on the way back. Siblings off that path stay dirty.
        if ((muTransfoFlags & kNoParent) || mpParent == nullptr)
            self->mWorldMatrix = mLocalMatrix;
        else
            HMMultiplyMatrices(self->mWorldMatrix.m[0], mpParent->GetWMatrix().m[0], mLocalMatrix.m[0]);
        self->muTransfoFlags &= ~static_cast<uint32_t>(kDirty);
    }
    return mWorldMatrix;
}

void DTTransfo::AddChild(DTTransfo* child)
{
    // The child must not be null. LeaveParent sets kNoParent or finds it set, so the flag can only
    // be cleared afterwards.
    child->LeaveParent();
    child->muTransfoFlags &= ~static_cast<uint32_t>(kNoParent);
    child->SetDirty();
    child->mpParent = this;
    child->mpNextSibling = mpFirstChild;
    mpFirstChild = child;
}

void DTTransfo::LeaveParent()
{
    // The flag decides here, not the parent pointer.
    if (muTransfoFlags & kNoParent)
        return;
    if (mpParent != nullptr)
    {
        if (mpParent->mpFirstChild == this)
        {
            mpParent->mpFirstChild = mpNextSibling;
        }
        else
        {
            DTTransfo* previous = mpParent->mpFirstChild;
            while (previous != nullptr && previous->mpNextSibling != this)
                previous = previous->mpNextSibling;
            if (previous == nullptr)
                DTFATAL("DTTransfo %p is not in the child chain of its parent %p", static_cast<void*>(this),
                        static_cast<void*>(mpParent));
            previous->mpNextSibling = mpNextSibling;
        }
    }
    mpParent = nullptr;
    mpNextSibling = nullptr;
    muTransfoFlags |= kNoParent;
}

void DTTransfo::UpdateAllDescendants()
{
    // Parents are computed before their children, starting from this node's stored world matrix,
    // which must therefore be current. Dirty flags are neither consulted nor cleared.
    DTTransfo* node = mpFirstChild;
    while (node != nullptr)
    {
        HMMultiplyMatrices(node->mWorldMatrix.m[0], node->mpParent->mWorldMatrix.m[0],
                           node->mLocalMatrix.m[0]);
        if (node->mpFirstChild != nullptr)
        {
            node = node->mpFirstChild;
            continue;
        }
        node = NextAfterSubtree(node, this);
    }
}

void DTTransfo::SetIdentity()
{
    mLocalMatrix = DTMatrix::mIdentity;
    SetDirty();
}

void DTTransfo::Translate(const DTVector3d& v)
{
    // One component beyond the epsilon is enough to add the whole vector; smaller moves leave the
    // cache valid.
    if (std::fabs(v.x) > gfDTEpsilon || std::fabs(v.y) > gfDTEpsilon || std::fabs(v.z) > gfDTEpsilon)
    {
        mLocalMatrix.GetPos() += v;
        SetDirty();
    }
}

void DTTransfo::BuildHierarchy(const DTTransfo* source, unsigned long count, DTTransfo* target)
{
    // Element 0 is the root and keeps its links. Each source parent pointer becomes an index, so a
    // parent two elements past source gives p = 2 and the node hangs under target[2]. Pushing at
    // the front reverses siblings: elements 1 and 2 under 0 end up as 2, 1.
    for (unsigned long i = 1; i < count; ++i)
    {
        const uintptr_t offset =
            reinterpret_cast<uintptr_t>(source[i].mpParent) - reinterpret_cast<uintptr_t>(source);
        const unsigned long p = static_cast<unsigned long>(offset / sizeof(DTTransfo));
        if (source[i].mpParent == nullptr || offset % sizeof(DTTransfo) != 0 || p >= count || p == i)
            DTFATAL("DTTransfo::BuildHierarchy: element %lu has its parent outside the array", i);
        DTTransfo& node = target[i];
        node.LeaveParent();
        node.muTransfoFlags &= ~static_cast<uint32_t>(kNoParent);
        node.SetDirty();
        node.mpParent = &target[p];
        node.mpNextSibling = target[p].mpFirstChild;
        target[p].mpFirstChild = &node;
    }
}

DTAnimTransfo::DTAnimTransfo()
    : mScale(1.0f, 1.0f, 1.0f),
      mTranslation(0.0f, 0.0f, 0.0f),
      mEulerRotation(0.0f, 0.0f, 0.0f),
      mQuatRotation(0.0f, 0.0f, 0.0f, 0.0f),
      mInvScale(0.0f, 0.0f, 0.0f),
      muFlags(0)
{
}

void DTAnimTransfo::Copy(const DTAnimTransfo* source, unsigned long count)
{
    Copy(this, source, count);
}

void DTAnimTransfo::Copy(DTAnimTransfo* dst, const DTAnimTransfo* src, unsigned long count)
{
    // The ranges may overlap, as memmove allows.
    if (count != 0)
        std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), count * sizeof(DTAnimTransfo));
}

void DTAnimTransfo::ResetTransfoWithEuler(unsigned long count)
{
    // Treats this as the first of count consecutive elements. The flags are assigned, so earlier
    // ones are dropped, while mQuatRotation and mInvScale keep their old values.
    for (unsigned long i = 0; i < count; ++i)
    {
        DTAnimTransfo& t = this[i];
        t.mScale = DTVector3d(1.0f, 1.0f, 1.0f);
        t.mTranslation = DTVector3d(0.0f, 0.0f, 0.0f);
        t.mEulerRotation = DTVector3d(0.0f, 0.0f, 0.0f);
        t.muFlags = kEulerRotation;
    }
}
