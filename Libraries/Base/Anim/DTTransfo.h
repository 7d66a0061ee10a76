// Transform hierarchy node and animated joint values.
//
// A DTTransfo keeps its local matrix (relative to its parent) and a cached world matrix
// (local x parent's world). Moving a node flags it and its descendants dirty; a world matrix is rebuilt
// lazily when it is asked for, so each is rebuilt at most once per frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/DTQuaternion.h"
#include "Libraries/Base/Math/DTVector3d.h"

namespace lip
{
class RelocationContext;
}

class DTTransfo
{
public:
    enum : uint32_t
    {
        // The node has no parent (and no next sibling): its world matrix is its local matrix.
        kNoParent = 0x1,
        // The world matrix must be rebuilt. When a node is dirty, all its descendants are.
        kDirty = 0x2,
        // Set on transforms created at run time.
        kRuntime = 0x80000000u
    };

    // Identity matrices, no links, flags 0x80000001. Constant-initialised for static transforms.
    constexpr DTTransfo()
        : mLocalMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
          mWorldMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
          mpParent(nullptr),
          mpFirstChild(nullptr),
          mpNextSibling(nullptr),
          muTransfoFlags(kRuntime | kNoParent)
    {
    }
    // In place inside a load unit: each link word is an offset from the context's base, null when its top and
    // bottom bits are both set. Matrices and flags are used as stored.
    explicit DTTransfo(const lip::RelocationContext& context);
    // Leaves the parent, then detaches the children one by one (each keeps its own subtree).
    ~DTTransfo();

    DTTransfo(const DTTransfo&) = delete;
    DTTransfo& operator=(const DTTransfo&) = delete;

    // Links null and flags exactly 0x1 (no parent, not dirty); the matrices are not touched.
    void Init();

    bool IsDirty() const { return (muTransfoFlags & kDirty) != 0; }
    // Nothing when already dirty; otherwise InternalSetDirty.
    void SetDirty()
    {
        if (!IsDirty())
            InternalSetDirty();
    }
    // Flags this node without testing it, and every descendant, skipping the subtree of any descendant that
    // is already dirty.
    void InternalSetDirty();

    // The local matrix itself, to read or change in place (call SetDirty after a change).
    DTMatrix& GetLMatrix() { return mLocalMatrix; }
    const DTMatrix& GetLMatrix() const { return mLocalMatrix; }
    // The world matrix, rebuilt first when dirty (rebuilding dirty ancestors the same way); clears the
    // dirty bit. Clean ancestors are not recomputed.
    const DTMatrix& GetWMatrix() const;
    const DTMatrix& GetWorldMatrix() const { return GetWMatrix(); }

    // Null when the node has no parent.
    DTTransfo* GetParent() const { return (muTransfoFlags & kNoParent) ? nullptr : mpParent; }
    DTTransfo* GetFirstChild() const { return mpFirstChild; }
    DTTransfo* GetNextSibling() const { return mpNextSibling; }

    // The child leaves its parent, loses its no-parent bit, is flagged dirty with its descendants (unless it
    // already is) and becomes the first child (children are kept newest first).
    void AddChild(DTTransfo* child);
    // Unlinks from the parent's child chain, clears the parent and next-sibling links and sets the no-parent
    // bit. The dirty bit is not changed. No parent: nothing.
    void LeaveParent();

    // Recomputes the world matrix of every descendant (depth first in child-chain order) from this node's
    // world matrix as it stands; dirty bits are neither tested nor cleared.
    void UpdateAllDescendants();

    // Local matrix := identity, then SetDirty.
    void SetIdentity();
    // When some component of v is farther than gfDTEpsilon from 0: adds v to the local position and
    // SetDirty; otherwise nothing.
    void Translate(const DTVector3d& v);

    // Gives target[0 .. count-1] the parent links of source[0 .. count-1] by index: for i >= 1, target[i]
    // becomes the first child of target[p], p the index of source[i]'s parent in source (which must lie in
    // the array; anything else is a fatal stop). target[0] is left as it is. Child chains end up in
    // descending index order.
    static void BuildHierarchy(const DTTransfo* source, unsigned long count, DTTransfo* target);

    static DTTransfo mIdentity;

    DTMatrix mLocalMatrix;
    DTMatrix mWorldMatrix;
    DTTransfo* mpParent;
    DTTransfo* mpFirstChild;
    DTTransfo* mpNextSibling;
    uint32_t muTransfoFlags;
};

static_assert(sizeof(DTTransfo) == 144, "DTTransfo layout is fixed (stored in load units)");
static_assert(offsetof(DTTransfo, mLocalMatrix) == 0, "DTTransfo local matrix");
static_assert(offsetof(DTTransfo, mWorldMatrix) == 64, "DTTransfo world matrix");
static_assert(offsetof(DTTransfo, mpParent) == 128, "DTTransfo parent link");
static_assert(offsetof(DTTransfo, mpFirstChild) == 132, "DTTransfo first-child link");
static_assert(offsetof(DTTransfo, mpNextSibling) == 136, "DTTransfo next-sibling link");
static_assert(offsetof(DTTransfo, muTransfoFlags) == 140, "DTTransfo flags");

// One joint's animated translation, rotation and scale, as animation evaluation writes it. Arrays of these
// are copied as one block.
class DTAnimTransfo
{
public:
    enum : uint32_t
    {
        // The Euler rotation is the valid one (clear: the quaternion is).
        kEulerRotation = 0x1,
        kQuatRotation = 0x2,
        kInvScale = 0x4,
        kRootMotion = 0x8,
        kRootMotionKept = 0x10,
        // The joint received a value in the current evaluation.
        kEvaluated = 0x80000000u
    };

    // Scale (1, 1, 1); translation, rotations and inverse scale 0; flags 0.
    DTAnimTransfo();

    // Copies count consecutive elements from source over this and the following elements.
    void Copy(const DTAnimTransfo* source, unsigned long count);
    static void Copy(DTAnimTransfo* dst, const DTAnimTransfo* src, unsigned long count);

    // For this and the following count - 1 elements: scale (1, 1, 1), translation and Euler rotation 0, flags
    // exactly kEulerRotation; the quaternion and inverse scale are untouched. 0 does nothing.
    void ResetTransfoWithEuler(unsigned long count);

    DTVector3d mScale;
    DTVector3d mTranslation;
    DTVector3d mEulerRotation;
    DTQuaternion mQuatRotation;
    DTVector3d mInvScale;
    uint32_t muFlags;
};

static_assert(sizeof(DTAnimTransfo) == 68, "DTAnimTransfo layout is fixed (block-copied arrays)");
static_assert(offsetof(DTAnimTransfo, mScale) == 0, "DTAnimTransfo scale");
static_assert(offsetof(DTAnimTransfo, mTranslation) == 12, "DTAnimTransfo translation");
static_assert(offsetof(DTAnimTransfo, mEulerRotation) == 24, "DTAnimTransfo Euler rotation");
static_assert(offsetof(DTAnimTransfo, mQuatRotation) == 36, "DTAnimTransfo quaternion");
static_assert(offsetof(DTAnimTransfo, mInvScale) == 52, "DTAnimTransfo inverse scale");
static_assert(offsetof(DTAnimTransfo, muFlags) == 64, "DTAnimTransfo flags");
