// gApiTransfo: placement entries on transform nodes by pointer. Each checks its pointers, then its angle
// range, then whether it can use its vectors, and flags the node dirty (with its descendants) after a
// change. A transform made here belongs to logic until TransfoDestroy, which takes back no other.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "Engine/framework/LogicApi/EFApiPlacement.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/Animation/EF2D2JointsIK.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Memory/MMMemory.h"

using namespace apiplacement;

namespace
{
// Limit for the entries that turn a node further from where it stands: up to a full turn, in
// radians, either way.
const float kTwoPi = 6.2831855f;
// Limit for TransfoSetRotation, which sets an orientation outright. Half a turn either way about a
// free axis already reaches every orientation.
const float kPi = 3.1415927f;

// The transforms TransfoCreate made and TransfoDestroy has not yet taken back: only these may be destroyed
// (a game object's transform, or one destroyed already, is refused).
std::vector<DTTransfo*>& Created()
{
    // Built on the first call, so the list exists whenever an entry first needs it, whatever the
    // order in which other globals are set up.
    static std::vector<DTTransfo*> sCreated;
    return sCreated;
}

// Reports the reason under the entry's name and yields the out-of-range code, so a caller can
// refuse in one return statement. Angles out of range do not come through here: those entries
// return the same code without a report.
long Refused(const char* entry, const char* what)
{
    ApiReportOnce(entry, what);
    return EFR_WORLD_OUT_OF_RANGE;
}

// Hands out the node's own local matrix, not a copy. Writing through the pointer does not flag the
// node, so follow such writes with TransfoSetDirty, or with TransfoSetLMat given the same pointer.
long TransfoGetLMat(DTTransfo* transfo, DTMatrix** out)
{
    if (transfo == nullptr || out == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    *out = &transfo->GetLMatrix();
    return EFR_OK;
}
long TransfoSetLMat(DTTransfo* transfo, const DTMatrix* matrix)
{
    if (transfo == nullptr || matrix == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    // A caller may have edited the matrix in place through TransfoGetLMat and now pass that same
    // pointer. There is nothing to copy then, but the node must still be flagged below.
    if (matrix != &transfo->GetLMatrix())
    {
        transfo->GetLMatrix() = *matrix;
    }
    transfo->SetDirty();
    return EFR_OK;
}
// The result points at the matrix GetWMatrix returns and is const: the world matrix follows from
// the local matrices, so placement is changed through those. Ask again after a change rather than
// hold on to the pointer.
long TransfoGetWMat(const DTTransfo* transfo, const DTMatrix** out)
{
    if (transfo == nullptr || out == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    *out = &transfo->GetWMatrix();
    return EFR_OK;
}
// True when child is parent or lies above it: linking them would make a loop.
bool IsAncestorOrSelf(const DTTransfo* child, const DTTransfo* parent)
{
    // The walk begins at parent itself, which covers the case of a node added to itself. With A
    // above B above C, adding A under C visits C, B, then A, and is refused. A node with no parent
    // ends the walk.
    for (const DTTransfo* t = parent; t != nullptr; t = t->GetParent())
    {
        if (t == child)
        {
            return true;
        }
    }
    return false;
}
long TransfoAddChild(DTTransfo* parent, DTTransfo* child)
{
    if (parent == nullptr || child == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    // This has to come before the link is made: in a loop, walks up the parents such as the one
    // above would never reach a null and end.
    if (IsAncestorOrSelf(child, parent))
    {
        ApiReportOnce("TransfoAddChild", "a transform cannot become a child of itself or of its descendant");
        return EFR_WORLD_FAILURE;
    }
    parent->AddChild(child);
    return EFR_OK;
}
long TransfoLeaveParent(DTTransfo* transfo)
{
    if (transfo == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    // A node that has no parent is not an error: the call succeeds and changes nothing.
    if (transfo->GetParent() != nullptr)
    {
        transfo->LeaveParent();
        // The world placement was built on the parent's, so it has to be worked out again without
        // it.
        transfo->SetDirty();
    }
    return EFR_OK;
}
// A root gives EFR_OK with null in out, so callers must test the pointer as well as the result.
long TransfoGetParent(DTTransfo* transfo, DTTransfo** out)
{
    if (transfo == nullptr || out == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    *out = transfo->GetParent();
    return EFR_OK;
}
long TransfoTranslate(DTTransfo* transfo, const DTVector3d* delta)
{
    if (transfo == nullptr || delta == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    // One NaN or infinity in the local matrix would spread to the world matrices of the node and
    // its descendants.
    if (!IsFinite(*delta))
    {
        return Refused("TransfoTranslate", "a non-finite step: EFR_WORLD_OUT_OF_RANGE");
    }
    transfo->Translate(*delta);  // nothing below the engine's epsilon
    return EFR_OK;
}
long TransfoSetTranslation(DTTransfo* transfo, const DTVector3d* position)
{
    if (transfo == nullptr || position == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    if (!IsFinite(*position))
    {
        return Refused("TransfoSetTranslation", "a non-finite position: EFR_WORLD_OUT_OF_RANGE");
    }
    // Writes the position of the local matrix, so it is relative to the parent. The three
    // orientation axes are untouched.
    transfo->GetLMatrix().GetPos() = *position;
    transfo->SetDirty();
    return EFR_OK;
}
// Both ends count as inside. With kTwoPi as limit, 6.2 passes and -7 does not; infinities fail
// too.
bool InRange(float angle, float limit)
{
    return angle <= limit && angle >= -limit;  // a NaN is in no range
}
// Turns the node further from its present orientation and leaves its position alone. The axis may
// have any length but zero, since a unit copy of it is used.
long TransfoRotate(DTTransfo* transfo, const DTVector3d* axis, float angle)
{
    if (transfo == nullptr || axis == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    if (!InRange(angle, kTwoPi))
    {
        return EFR_WORLD_OUT_OF_RANGE;
    }
    DTVector3d unit;
    // Unit both tests the axis and fills in the unit-length copy, so unit may be used only after
    // it returns true.
    if (!Unit(*axis, unit))
    {
        return Refused("TransfoRotate", "a zero or non-finite axis: EFR_WORLD_OUT_OF_RANGE");
    }
    RotateKeepPosition(transfo->GetLMatrix(), unit, angle);
    transfo->SetDirty();
    return EFR_OK;
}
// Turns the node so that point, given in the node's own space, stays where it was relative to the
// parent. The node's position moves to make up for the turn.
long TransfoRotateAround(DTTransfo* transfo, const DTVector3d* axis, float angle, const DTVector3d* point)
{
    if (transfo == nullptr || axis == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    if (!InRange(angle, kTwoPi))
    {
        return EFR_WORLD_OUT_OF_RANGE;
    }
    // Tested after the angle, unlike the other pointers: a null point together with an angle out
    // of range gives EFR_WORLD_OUT_OF_RANGE.
    if (point == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    DTVector3d unit;
    if (!Unit(*axis, unit) || !IsFinite(*point))
    {
        return Refused("TransfoRotateAround", "a zero or non-finite axis or point: EFR_WORLD_OUT_OF_RANGE");
    }
    DTMatrix& m = transfo->GetLMatrix();
    // Must be taken before the turn, as it records where the local matrix puts the point now.
    const DTVector3d before = Point(m, *point);
    RotateKeepPosition(m, unit, angle);
    // Shifts the node by however far the turn carried the point. From an identity matrix, if a
    // quarter turn takes (1, 0, 0) to (0, 1, 0), the shift is (1, -1, 0), and the point lands on
    // (1, 0, 0) again.
    m.GetPos() += before - Point(m, *point);
    transfo->SetDirty();
    return EFR_OK;
}
// Replaces the orientation instead of adding to it, so repeated calls with the same arguments give
// the same result. Any scale held in the old axes is lost with them.
long TransfoSetRotation(DTTransfo* transfo, const DTVector3d* axis, float angle)
{
    if (transfo == nullptr || axis == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    if (!InRange(angle, kPi))
    {
        return EFR_WORLD_OUT_OF_RANGE;
    }
    DTVector3d unit;
    // Unit serves only as a test of the axis here; the axis as given goes to Rotate_NormalizeAxis
    // below.
    if (!Unit(*axis, unit))
    {
        return Refused("TransfoSetRotation", "a zero or non-finite axis: EFR_WORLD_OUT_OF_RANGE");
    }
    DTMatrix& m = transfo->GetLMatrix();
    // A copy, not a reference: the identity assigned next wipes the position in the matrix.
    const DTVector3d position = m.GetPos();
    m = DTMatrix::Identity();
    m.Rotate_NormalizeAxis(*axis, angle);
    m.GetPos() = position;
    transfo->SetDirty();
    return EFR_OK;
}
long TransfoAlignAtWith(DTTransfo* transfo, const DTVector3d* direction)
{
    if (transfo == nullptr || direction == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    // Row 2 is the axis to be turned onto the direction. The helper checks the vector itself, and
    // a refusal returns before the node is flagged.
    if (!AlignRowWith(transfo->GetLMatrix(), 2, *direction))
    {
        return Refused("TransfoAlignAtWith", "a zero or non-finite direction: EFR_WORLD_OUT_OF_RANGE");
    }
    transfo->SetDirty();
    return EFR_OK;
}
// Common body of the two look entries. The caller puts its leading vector first, and atAxis tells
// LookAlign whether that one is the at axis (true) or the up axis (false). entry is only the name
// used in the report.
long Look(const char* entry, DTTransfo* transfo, const DTVector3d* primary, const DTVector3d* secondary,
          bool atAxis)
{
    if (transfo == nullptr || primary == nullptr || secondary == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    // Parallel vectors are refused because the second then says nothing about the turn around the
    // first, which leaves the orientation open.
    if (!LookAlign(transfo->GetLMatrix(), *primary, *secondary, atAxis))
    {
        return Refused(entry, "zero, parallel or non-finite vectors: EFR_WORLD_OUT_OF_RANGE");
    }
    transfo->SetDirty();
    return EFR_OK;
}
long TransfoLookAtAlignUp(DTTransfo* transfo, const DTVector3d* at, const DTVector3d* up)
{
    return Look("TransfoLookAtAlignUp", transfo, at, up, true);
}
// Takes up before at, the reverse of TransfoLookAtAlignUp; swapping the two pointers would still
// compile.
long TransfoLookUpAlignAt(DTTransfo* transfo, const DTVector3d* up, const DTVector3d* at)
{
    return Look("TransfoLookUpAlignAt", transfo, up, at, false);
}
// Copies the source's world axes, with any scale in them, into this node's local matrix and keeps
// its position. They count relative to this node's parent, so a node without a parent ends up
// oriented as the source is in the world.
long TransfoTakeOrientation(DTTransfo* transfo, const DTTransfo* source)
{
    if (transfo == nullptr || source == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    // Held by value, so the writes below cannot disturb what is being read, even when source is
    // the node itself.
    const DTMatrix w = source->GetWMatrix();
    DTMatrix& m = transfo->GetLMatrix();
    m.GetRight() = w.GetRight();
    m.GetUp() = w.GetUp();
    m.GetAt() = w.GetAt();
    transfo->SetDirty();
    return EFR_OK;
}
// Resets the position as well as the axes, so the node coincides with its parent.
long TransfoSetIdentity(DTTransfo* transfo)
{
    if (transfo == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    transfo->GetLMatrix() = DTMatrix::Identity();
    transfo->SetDirty();
    return EFR_OK;
}
// For directions: the world matrix's translation plays no part. With a world matrix that only
// moves by (5, 0, 0), (1, 0, 0) stays (1, 0, 0), whereas TransfoTransformPosition gives (6, 0, 0).
long TransfoTransformVector(const DTTransfo* transfo, const DTVector3d* in, DTVector3d* out)
{
    if (transfo == nullptr || in == nullptr || out == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    *out = Direction(transfo->GetWMatrix(), *in);
    return EFR_OK;
}
long TransfoTransformPosition(const DTTransfo* transfo, const DTVector3d* in, DTVector3d* out)
{
    if (transfo == nullptr || in == nullptr || out == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    *out = Point(transfo->GetWMatrix(), *in);
    return EFR_OK;
}
// The inverse of the up-to-date world matrix; a singular one is refused.
long Inverse(const char* entry, const DTTransfo* transfo, const DTVector3d* in, const DTVector3d* out,
             DTMatrix& inverse)
{
    // out is passed in only for this null test, so that both callers share one set of checks; they
    // write the result themselves.
    if (transfo == nullptr || in == nullptr || out == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    // A world matrix is singular when, for instance, a scale of zero flattens one axis: many
    // points then share one image and none can be traced back.
    if (!Invert(transfo->GetWMatrix(), inverse))
    {
        return Refused(entry, "a singular world matrix has no inverse: EFR_WORLD_OUT_OF_RANGE");
    }
    return EFR_OK;
}
long TransfoInvertTransformVector(const DTTransfo* transfo, const DTVector3d* in, DTVector3d* out)
{
    DTMatrix inverse;
    const long result = Inverse("TransfoInvertTransformVector", transfo, in, out, inverse);
    // inverse is filled in only on success. After a failure the caller's out keeps its old value.
    if (result == EFR_OK)
    {
        *out = Direction(inverse, *in);
    }
    return result;
}
long TransfoInvertTransformPosition(const DTTransfo* transfo, const DTVector3d* in, DTVector3d* out)
{
    DTMatrix inverse;
    const long result = Inverse("TransfoInvertTransformPosition", transfo, in, out, inverse);
    if (result == EFR_OK)
    {
        *out = Point(inverse, *in);
    }
    return result;
}
// The object is built with placement new in MMMalloc memory, so it must end through TransfoDestroy
// and not through delete.
long TransfoCreate(DTTransfo** out)
{
    if (out == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    *out = new (MMMalloc(sizeof(DTTransfo))) DTTransfo();
    // This record is what lets TransfoDestroy accept the pointer later.
    Created().push_back(*out);
    return EFR_OK;
}
long TransfoDestroy(DTTransfo* transfo)
{
    if (transfo == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    std::vector<DTTransfo*>& created = Created();
    // Compares addresses only and never looks inside transfo, so a pointer to a transform already
    // destroyed can be turned down without reading its memory.
    const auto found = std::find(created.begin(), created.end(), transfo);
    if (found == created.end())
    {
        ApiReportOnce("TransfoDestroy", "the transform was not made by TransfoCreate or is destroyed already");
        return EFR_WRONG_OBJECT;
    }
    // Taken off the list so that a second call with this pointer is refused instead of freeing it
    // twice.
    created.erase(found);
    // Placement new calls for an explicit destructor call, and it must come before the memory is
    // given back.
    transfo->~DTTransfo();
    MMFree(transfo);
    return EFR_OK;
}
// transfo is the end of a chain of three: its parent and grandparent are the joints that bend to
// bring it to target.
long TransfoSolveIK(DTTransfo* transfo, DTMatrix* target)
{
    if (transfo == nullptr || target == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    // The order matters: the grandparent is looked up only once the parent is known to exist.
    if (transfo->GetParent() == nullptr || transfo->GetParent()->GetParent() == nullptr)
    {
        ApiReportOnce("TransfoSolveIK", "the transform has no parent and grandparent to bend");
        return EFR_WORLD_FAILURE;
    }
    // A chain the solver refuses (a bone of no length, a flat world matrix) is left as it was.
    return EF2D2JointsIK().Solve(*transfo, *target) ? EFR_OK : EFR_WORLD_FAILURE;
}
// For callers that wrote to the local matrix through the pointer from TransfoGetLMat, which the
// node cannot notice by itself.
long TransfoSetDirty(DTTransfo* transfo)
{
    if (transfo == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    transfo->SetDirty();
    return EFR_OK;
}
}  // namespace

// Must run before logic uses gApiTransfo, since the functions above are local to this file. A new
// entry needs its line here too, or its slot is not set by this function.
void InitTransfoEntries()
{
    ApiTransfo_& t = ApiTable<ApiTransfo_>(gApiTransfo);
    t.TransfoGetLMat = TransfoGetLMat;
    t.TransfoSetLMat = TransfoSetLMat;
    t.TransfoGetWMat = TransfoGetWMat;
    t.TransfoAddChild = TransfoAddChild;
    t.TransfoLeaveParent = TransfoLeaveParent;
    t.TransfoGetParent = TransfoGetParent;
    t.TransfoTranslate = TransfoTranslate;
    t.TransfoSetTranslation = TransfoSetTranslation;
    t.TransfoRotate = TransfoRotate;
    t.TransfoRotateAround = TransfoRotateAround;
    t.TransfoSetRotation = TransfoSetRotation;
    t.TransfoAlignAtWith = TransfoAlignAtWith;
    t.TransfoLookAtAlignUp = TransfoLookAtAlignUp;
    t.TransfoLookUpAlignAt = TransfoLookUpAlignAt;
    t.TransfoTakeOrientation = TransfoTakeOrientation;
    t.TransfoSetIdentity = TransfoSetIdentity;
    t.TransfoTransformVector = TransfoTransformVector;
    t.TransfoTransformPosition = TransfoTransformPosition;
    t.TransfoInvertTransformVector = TransfoInvertTransformVector;
    t.TransfoInvertTransformPosition = TransfoInvertTransformPosition;
    t.TransfoCreate = TransfoCreate;
    t.TransfoDestroy = TransfoDestroy;
    t.TransfoSolveIK = TransfoSolveIK;
    t.TransfoSetDirty = TransfoSetDirty;
}
