/*
 * Keeps two trees in step: the links between instances and the parent links of their transforms.
 * Attaching and detaching rewrite the child's local matrix so that its place in the world is kept,
 * unless the snap option asks for identity. Stored items go through CheckStoredPlacement as raw
 * bytes before the relocating constructor builds them in place. Destruction goes through
 * DestroyTransfo, which undoes the links in both directions before an owned transform is deleted.
 */
#include "Engine/framework/Database/SpatialInstance.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "Engine/framework/Database/GameObjectInstance.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Math/DTLimits.h"

namespace database
{
namespace
{
bool IsGameObject(const SpatialInstance& instance)
{
    return lip::UidType(instance.GetUid()) == UIDTYPE_GAME_OBJECT_INSTANCE;
}

// Rows 1, 2 and 0, in that order, become unit length when their squared length is off by more than the
// engine's epsilon: a detached instance keeps position and orientation but not an inherited scale.
void NormalizeRotationRows(DTMatrix& m)
{
    for (int row : {1, 2, 0})
    {
        DTVector3d& axis = *reinterpret_cast<DTVector3d*>(m[row]);
        const float squared = axis.SquaredLength();
        // A row (0, 2, 0) has squared length 4 and is divided by 2, giving (0, 1, 0). A zero row
        // is left alone, since dividing by its length would give numbers that are not finite.
        if (std::fabs(squared - 1.0f) > gfDTEpsilon && squared > 0.0f)
        {
            axis = axis / std::sqrt(squared);
        }
    }
}
}  // namespace

SpatialInstance::SpatialInstance(unsigned long uid, GameObjectInstance* owner)
    : InstanceBase(uid, owner),
      maUnread56{},
      mpTransfo(nullptr),
      muiSpatialFlags(0),
      mpParent(nullptr),
      mpNextSibling(nullptr),
      mpFirstChild(nullptr),
      maUnread84{}
{
}

SpatialInstance::SpatialInstance(const lip::RelocationContext& ctx) : InstanceBase(ctx)
{
    // A transform stored in the load unit is the load unit's: a stored "owns it" flag would have the
    // destructor delete bytes that no allocator handed out.
    muiSpatialFlags &= ~kOwnsTransfo;
    // The field holds an offset until this call, so the transform can be built at its address only
    // afterwards.
    ctx.RelocateField(mpTransfo);
    if (mpTransfo != nullptr)
    {
        new (mpTransfo) DTTransfo(ctx);
    }
    // CheckStoredPlacement lets only null offsets through for these three links.
    ctx.RelocateField(mpParent);
    ctx.RelocateField(mpNextSibling);
    ctx.RelocateField(mpFirstChild);
}

SpatialInstance::~SpatialInstance()
{
    DestroyTransfo();
}

DTTransfo* SpatialInstance::CreateTransfo(DTTransfo* transfo)
{
    // A second call changes nothing and ignores its argument; to swap the transform, call
    // DestroyTransfo first.
    if (mpTransfo != nullptr)
    {
        return mpTransfo;
    }
    if (transfo != nullptr)
    {
        mpTransfo = transfo;
        // The caller keeps ownership and must keep the transform alive until DestroyTransfo or the
        // destructor has run.
        muiSpatialFlags &= ~kOwnsTransfo;
    }
    else
    {
        mpTransfo = new DTTransfo();
        muiSpatialFlags |= kOwnsTransfo;
    }
    return mpTransfo;
}

void SpatialInstance::DestroyTransfo()
{
    // Both calls come before the delete: the children's transforms still hang under this one, and
    // their world matrices are read while they are being detached. Option 0 leaves them where they
    // stand in the world.
    LeaveParent(0);
    RemoveAllChildren(0);
    if ((muiSpatialFlags & kOwnsTransfo) != 0)
    {
        delete mpTransfo;
        muiSpatialFlags &= ~kOwnsTransfo;
    }
    mpTransfo = nullptr;
}

bool SpatialInstance::IsSelfOrAncestor(const SpatialInstance* other) const
{
    // The walk starts at this instance itself, so passing it returns true; a null `other` matches
    // nothing.
    for (const SpatialInstance* at = this; at != nullptr; at = at->mpParent)
    {
        if (at == other)
        {
            return true;
        }
    }
    return false;
}

bool SpatialInstance::AddChild(SpatialInstance* child, unsigned long options, DTTransfo* attachment)
{
    DTTransfo* parentTransfo = attachment != nullptr ? attachment : mpTransfo;
    // All refusals are decided before anything changes. If A is the parent of B, B.AddChild(A)
    // meets A on the way up from B and is refused, as the links would otherwise form a ring.
    if (child == nullptr || IsSelfOrAncestor(child) || child->mpTransfo == nullptr || parentTransfo == nullptr)
    {
        return false;
    }
    if (child->mpParent != nullptr)
    {
        // Option 0 also writes the child's world placement into its local matrix, which the branch
        // below that keeps the placement relies on.
        child->LeaveParent(0);
    }
    DTTransfo& transfo = *child->mpTransfo;
    if ((options & kSnapToParent) != 0)
    {
        parentTransfo->AddChild(&transfo);
        transfo.GetLMatrix() = DTMatrix::Identity();
        transfo.SetDirty();
    }
    else
    {
        // Parentless now, so the child's local matrix is its world matrix: new local x W = that matrix.
        DTMatrix inverse = DTMatrix::Identity();  // kept when W cannot be inverted
        parentTransfo->GetWMatrix().Invert(inverse);
        const DTMatrix world = transfo.GetLMatrix();
        parentTransfo->AddChild(&transfo);
        // With the parent at x = 10 and the child at x = 12, the new local x is 2. `world` is a
        // copy because the result is written into the matrix it was read from.
        world.Multiply(inverse, transfo.GetLMatrix());
        transfo.SetDirty();
    }
    child->mpParent = this;
    // Linking at the head takes the same time however many siblings there are.
    child->mpNextSibling = mpFirstChild;
    mpFirstChild = child;
    if ((options & kMarkAttachment) != 0)
    {
        child->muiSpatialFlags |= kAttachedWithOption8;
    }
    else
    {
        // Cleared as well as set, so the flag describes the latest attachment and not an earlier
        // one.
        child->muiSpatialFlags &= ~kAttachedWithOption8;
    }
    // The uid types are tested first because the casts below are unchecked.
    if ((options & kCopyClipping) != 0 && IsGameObject(*this) && IsGameObject(*child))
    {
        const GameObjectInstance& parent = static_cast<const GameObjectInstance&>(*this);
        GameObjectInstance& object = static_cast<GameObjectInstance&>(*child);
        object.SetClippingParams(&parent.GetClippingParams(), false);
        object.SetCurrentClipping(parent.GetCurrentClipping(), false);
    }
    return true;
}

void SpatialInstance::DetachTransfo(DTTransfo& transfo, unsigned long options)
{
    if ((options & kSnapToParent) != 0)
    {
        transfo.LeaveParent();
        transfo.GetLMatrix() = DTMatrix::Identity();
    }
    else
    {
        // Read before leaving the parent, whose part in the placement is lost afterwards: a local
        // x of 2 under a parent at 10 becomes a local x of 12.
        const DTMatrix world = transfo.GetWMatrix();
        transfo.LeaveParent();
        transfo.GetLMatrix() = world;
        NormalizeRotationRows(transfo.GetLMatrix());
    }
    transfo.SetDirty();
}

void SpatialInstance::LeaveParent(unsigned long options)
{
    if (mpParent == nullptr)
    {
        return;
    }
    if (mpTransfo != nullptr)
    {
        DetachTransfo(*mpTransfo, options);
    }
    // `link` is the address of the pointer that leads to this instance, so a first child and a
    // later sibling are unlinked by the same write.
    SpatialInstance** link = &mpParent->mpFirstChild;
    while (*link != nullptr && *link != this)
    {
        link = &(*link)->mpNextSibling;
    }
    if (*link == nullptr)
    {
        return;  // not in its parent's chain: the links are left as they are
    }
    *link = mpNextSibling;
    mpParent = nullptr;
    mpNextSibling = nullptr;
}

void SpatialInstance::RemoveAllChildren(unsigned long options)
{
    SpatialInstance* child = mpFirstChild;
    while (child != nullptr)
    {
        // Saved first, because the child's sibling link is cleared below. Calling LeaveParent for
        // each child would search the chain every time; here the whole chain is dropped at the
        // end.
        SpatialInstance* next = child->mpNextSibling;
        if (child->mpTransfo != nullptr)
        {
            DetachTransfo(*child->mpTransfo, options);
        }
        child->mpParent = nullptr;
        child->mpNextSibling = nullptr;
        child = next;
    }
    mpFirstChild = nullptr;
}
}  // namespace database

namespace database
{
const char* SpatialInstance::CheckStoredPlacement(const uint8_t* item, unsigned long available)
{
    // The offsets pinned in the header.
    const uint32_t kTransfoAt = 64;
    const uint32_t kParentAt = 72;
    // Bytes 72, 76 and 80: parent, next sibling and first child.
    for (uint32_t at : {kParentAt, kParentAt + 4, kParentAt + 8})
    {
        if (!lip::IsNullOffset(lip::StoredWordAt(item, at)))
        {
            return "a placed instance has stored attachment links (only null ones are read)";
        }
    }
    const uint32_t transfo = lip::StoredWordAt(item, kTransfoAt);
    // The order matters: the span test must pass before the three link words are read from inside
    // the transform.
    if (!lip::IsNullOffset(transfo) &&
        (!lip::IsStoredSpanInside(transfo, sizeof(DTTransfo), available, 4) ||
         !lip::IsNullOffset(lip::StoredWordAt(item, uint64_t(transfo) + offsetof(DTTransfo, mpParent))) ||
         !lip::IsNullOffset(lip::StoredWordAt(item, uint64_t(transfo) + offsetof(DTTransfo, mpFirstChild))) ||
         !lip::IsNullOffset(lip::StoredWordAt(item, uint64_t(transfo) + offsetof(DTTransfo, mpNextSibling)))))
    {
        return "a placed instance's transform lies outside its image or has stored links";
    }
    // Its local and world matrices: an instance placed at NaN would reach the GPU.
    if (!lip::IsNullOffset(transfo) && !lip::AreStoredFloatsFinite(item, transfo, 32))
    {
        return "a placed instance's transform holds a number that is not finite";
    }
    return nullptr;
}
}  // namespace database
