// An instance with a place in the world: its transform and its node in the attachment tree of instances
// (parent, next sibling, first child; children newest first). The tree is intrusive: attaching and
// detaching allocate nothing. Destroying an instance detaches it and its children first, so no other
// instance keeps a link to it.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/InstanceBase.h"

class DTTransfo;

namespace database
{
class SpatialInstance : public InstanceBase
{
public:
    // Spatial flags.
    static constexpr uint32_t kOwnsTransfo = 0x1;
    static constexpr uint32_t kAttachedWithOption8 = 0x2;
    // Attachment and detachment options.
    static constexpr unsigned long kSnapToParent = 0x1;  // identity local matrix instead of keeping the placement
    static constexpr unsigned long kMarkAttachment = 0x8;
    static constexpr unsigned long kCopyClipping = 0x10;  // both are game objects: the child takes the clipping

    // Run-time form: as InstanceBase, no transform and no links.
    SpatialInstance(unsigned long uid, GameObjectInstance* owner);
    // In place: the stored transform offset is relocated and the transform built in place; the stored
    // parent, sibling and child offsets are relocated.
    explicit SpatialInstance(const lip::RelocationContext& ctx);
    // Leaves the parent, lets the children go (each keeps its placement), deletes an owned transform.
    ~SpatialInstance() override;

    // The existing transform, or the given one (not owned), or a new owned one when none is given.
    DTTransfo* CreateTransfo(DTTransfo* transfo);
    // Detaches from parent and children, deletes an owned transform; no transform afterwards.
    void DestroyTransfo();

    // Attaches child under `attachment` (null: this instance's own transform). A child with a parent
    // leaves it first. Refused (false, nothing changed) for this instance itself, one of its ancestors,
    // or an instance without a transform: the tree would loop or the child could not be placed.
    bool AddChild(SpatialInstance* child, unsigned long options, DTTransfo* attachment);
    // Detaches this instance from its parent (nothing without one); option 0x1 resets the local matrix,
    // otherwise the world placement is kept with unit-length axes.
    void LeaveParent(unsigned long options);
    // Detaches every child the same way; no child afterwards.
    void RemoveAllChildren(unsigned long options);

    // Null when a stored item's spatial part is one the in-place build reads safely: null tree links, and a
    // transform (if any) inside the image with null links and finite matrices. Else the reason.
    static const char* CheckStoredPlacement(const uint8_t* item, unsigned long available);

    // True when `other` is this instance or lies above it in the tree.
    bool IsSelfOrAncestor(const SpatialInstance* other) const;

    DTTransfo* GetTransfo() const { return mpTransfo; }
    uint32_t GetSpatialFlags() const { return muiSpatialFlags; }
    SpatialInstance* GetParent() const { return mpParent; }
    SpatialInstance* GetNextSibling() const { return mpNextSibling; }
    SpatialInstance* GetFirstChild() const { return mpFirstChild; }

    // The word between the base and the transform (not read by the chain).
    uint32_t maUnread56[2];
    DTTransfo* mpTransfo;
    uint32_t muiSpatialFlags;
    SpatialInstance* mpParent;
    SpatialInstance* mpNextSibling;
    SpatialInstance* mpFirstChild;
    uint32_t maUnread84[3];

private:
    // Detaches the transform from its parent transform as LeaveParent describes and flags it dirty.
    static void DetachTransfo(DTTransfo& transfo, unsigned long options);
};
static_assert(sizeof(SpatialInstance) == 96, "the spatial part ends at byte 96");
LIP_STATIC_ASSERT_OFFSET(SpatialInstance, mpTransfo, 64)
LIP_STATIC_ASSERT_OFFSET(SpatialInstance, muiSpatialFlags, 68)
LIP_STATIC_ASSERT_OFFSET(SpatialInstance, mpParent, 72)
LIP_STATIC_ASSERT_OFFSET(SpatialInstance, mpNextSibling, 76)
LIP_STATIC_ASSERT_OFFSET(SpatialInstance, mpFirstChild, 80)
}  // namespace database
