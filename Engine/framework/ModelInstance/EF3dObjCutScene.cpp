// The model's share of a streamed cut scene: joint and morph blocks.
#include "Engine/framework/ModelInstance/EF3dObj.h"

#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/framework/Database/GameObjectAnimationServices.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/ModelResource.h"
#include "Engine/framework/ModelInstance/EF3dObjSeams.h"
#include "Engine/framework/Notification/EFAnimEventNotification.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Stream/DTMemoryCursor.h"

namespace
{
// Joint-record flags.
constexpr uint16_t kJointEuler = 0x1;
constexpr uint16_t kJointTranslation = 0x2;
constexpr uint16_t kJointScale = 0x4;
// This flag adds no bytes to the record: the inverse is computed from the parent joint's scale, so
// JointValueBytes leaves it out.
constexpr uint16_t kJointInverseScale = 0x400;
// Carries one float, and although it sits in a joint's record it shows or hides the whole model.
constexpr uint16_t kJointVisibility = 0x800;
// Event types that are emitter commands, and the one with two floats.
constexpr uint32_t kEventStopAllEmitters = 2;
constexpr uint32_t kEventStartEmitter = 6;
constexpr uint32_t kEventStopEmitter = 7;
constexpr uint32_t kEventWithFloats = 10;

// Size of the values after a record's 4-byte head, used both for the bounds check and to skip a
// record. It has to match what ApplyCutSceneJointAnimation reads for each flag: 0x807 gives 12 +
// 12 + 12 + 4 = 40, and 0x400 alone gives 0.
uint32_t JointValueBytes(uint16_t flags)
{
    return ((flags & kJointEuler) ? 12u : 0u) + ((flags & kJointTranslation) ? 12u : 0u) +
           ((flags & kJointScale) ? 12u : 0u) + ((flags & kJointVisibility) ? 4u : 0u);
}

DTVector3d ReadVector(DTMemoryCursor& c)
{
    // Separate declarators are initialised left to right, so the floats come off the stream as x,
    // y, z; reads placed directly in the constructor's argument list would have no fixed order.
    const float x = c.ReadF32(), y = c.ReadF32(), z = c.ReadF32();
    return DTVector3d(x, y, z);
}

// 1 / s, and 1 where the scale is 0 or not a number (an infinite inverse would spoil the joint's matrix).
float InverseOf(float s)
{
    // A scale so small that its inverse overflows a float, such as 1e-39, also ends up as 1.
    const float inverse = 1.0f / s;
    return std::isfinite(inverse) ? inverse : 1.0f;
}

// The bytes a surface's stream data takes at the cursor (a skipped word, then per mesh a word and, when
// it is not 0, a scale and three s16 per vertex padded to 4 bytes), or 0 when they run past the data.
uint32_t StreamDataBytes(const HGDynamicSurface& surface, const DTMemoryCursor& cursor)
{
    // Only peeks through the raw pointer: the cursor does not move, so ApplyStreamData later
    // starts at the same byte.
    const uint8_t* p = static_cast<const uint8_t*>(cursor.GetCurrent());
    // The sums are kept in 64 bits so that a large vertex count cannot wrap round and pass the
    // check.
    const uint64_t remaining = cursor.GetRemaining();
    uint64_t bytes = 4;
    for (uint32_t i = 0; i < surface.GetMeshCount(); ++i)
    {
        // Also catches an earlier mesh whose offsets already ran past the data, before its
        // successor's word is read.
        if (bytes + 4 > remaining)
            return 0;
        uint32_t word;
        std::memcpy(&word, p + bytes, 4);
        bytes += 4;
        if (word != 0)
        {
            const uint64_t n = surface.GetMesh(i)->muiVertexCount;
            // With 4 vertices this adds 4 + 24 = 28 bytes; with 3 it adds 4 + 18 + 2 = 24, the
            // last 2 being padding.
            bytes += 4 + n * 6 + (n & 1) * 2;
        }
    }
    // The last mesh's offsets are checked only here. A size that fits is at least 4, so 0 can only
    // mean failure.
    return bytes <= remaining ? uint32_t(bytes) : 0;
}

// Returns true when the data is too short, so callers leave on true. It then also moves the cursor
// to the end, which keeps a later read from taking the leftover bytes for a new record.
bool Short(DTMemoryCursor& cursor, uint32_t bytes, const char* what, unsigned long uid)
{
    if (cursor.GetRemaining() >= bytes)
        return false;
    DTPrintf("EF3dObj 0x%08lX: cut-scene %s runs past its data (%u bytes left, %u needed); the rest is dropped\n",
             uid, what, cursor.GetRemaining(), bytes);
    cursor.SetPosition(cursor.GetSize());
    return true;
}
}  // namespace

// Reads two u16 counts, then that many joint records and event records. It returns false only when
// the data runs out, and whatever was applied before that point stays applied; records for joints
// the model lacks do not make it fail.
bool EF3dObj::ApplyCutSceneJointAnimation(DTMemoryCursor& cursor)
{
    database::GameObjectInstance* owner = GetOwner();
    const unsigned long uid = owner != nullptr ? owner->GetUid() : 0;
    if (Short(cursor, 4, "joint block", uid))
        return false;
    const uint16_t joints = cursor.ReadU16();
    const uint16_t events = cursor.ReadU16();
    const uint32_t count = GetNbJoints();
    bool dropped = false;
    for (uint32_t r = 0; r < joints; ++r)
    {
        if (Short(cursor, 4, "joint record", uid))
            return false;
        const uint16_t j = cursor.ReadU16();
        const uint16_t flags = cursor.ReadU16();
        // All the record's values are checked before the first is stored, so a joint never gets
        // half a record.
        if (Short(cursor, JointValueBytes(flags), "joint record", uid))
            return false;
        if (j >= count || mpAnimatedJoints == nullptr)
        {
            // The values are still stepped over, so the next record and the events are read from
            // the right place.
            cursor.Skip(JointValueBytes(flags));
            dropped = true;
            continue;
        }
        DTAnimTransfo& t = mpAnimatedJoints[j];
        if ((flags & kJointEuler) != 0)
        {
            t.mEulerRotation = ReadVector(cursor);
            // The two rotation flags exclude each other: the Euler angles just stored take effect
            // only with the quaternion flag cleared.
            t.muFlags = (t.muFlags | DTAnimTransfo::kEulerRotation) & ~DTAnimTransfo::kQuatRotation;
        }
        if ((flags & kJointTranslation) != 0)
            t.mTranslation = ReadVector(cursor);
        if ((flags & kJointScale) != 0)
            t.mScale = ReadVector(cursor);
        if ((flags & kJointVisibility) != 0)
        {
            // Exactly 0.5 hides the model; 0.51 shows it.
            const bool visible = cursor.ReadF32() > 0.5f;
            muiFlags = visible ? (muiFlags | kFlagVisible | kFlagCastsShadows)
                               : (muiFlags & ~(kFlagVisible | kFlagCastsShadows));
        }
        if ((flags & kJointInverseScale) != 0)
        {
            uint32_t p = 0;
            if (GetParentJointIndex(j, &p) != 0)
                p = 0;
            // This is the parent's scale at this moment, so record order matters. If the parent
            // had scale 5 and its own record, later in the block, sets 8, this joint gets 1 / 5 =
            // 0.2.
            const DTVector3d& s = mpAnimatedJoints[p].mScale;
            t.mInvScale = DTVector3d(InverseOf(s.x), InverseOf(s.y), InverseOf(s.z));
            t.muFlags |= DTAnimTransfo::kInvScale;
        }
        // Any record for joint 0 sets both bits, even one whose flags are 0.
        if (j == 0)
            t.muFlags |= DTAnimTransfo::kRootMotion | DTAnimTransfo::kRootMotionKept;
    }
    if (dropped)
        DTPrintf("EF3dObj 0x%08lX: cut-scene records of joints beyond the model's %u were dropped\n", uid, count);
    for (uint32_t e = 0; e < events; ++e)
    {
        if (Short(cursor, 8, "event record", uid))
            return false;
        const uint32_t type = cursor.ReadU32();
        const uint32_t value = cursor.ReadU32();
        float extra[2] = {0.0f, 0.0f};
        if (type == kEventWithFloats)
        {
            // The extra 8 bytes need their own check, because the type is known only once the
            // first 8 have been read.
            if (Short(cursor, 8, "event record", uid))
                return false;
            extra[0] = cursor.ReadF32();
            extra[1] = cursor.ReadF32();
        }
        if (type == kEventStopAllEmitters || type == kEventStartEmitter || type == kEventStopEmitter)
        {
            // Emitter commands go to the owner's emitter container; objects get one with the particle
            // engine, and without one they start and stop nothing.
            continue;
        }
        EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry();
        if (registry != nullptr && owner != nullptr)
        {
            // The two floats live on the stack for this one pass of the loop, so a listener has to
            // copy them before Notify returns.
            EFAnimEventNotification record = {0, type, value,
                                              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(extra))};
            registry->Notify(EF_NOTIFY_ANIM_EVENT, uid, uid, &record, false);
        }
    }
    return true;
}

// Reads a level and a record count, then hands each record's stream data to the surface it names.
// Records applied before a failure stay applied.
bool EF3dObj::ApplyCutSceneMorphAnimation(DTMemoryCursor& cursor)
{
    database::GameObjectInstance* owner = GetOwner();
    const unsigned long uid = owner != nullptr ? owner->GetUid() : 0;
    if (Short(cursor, 4, "morph block", uid))
        return false;
    const uint16_t level = cursor.ReadU16();
    const uint16_t records = cursor.ReadU16();
    const database::ModelGeometryResource* geometry =
        mpModel != nullptr && level < muiLevelCount ? mpModel->GetLevel(level) : nullptr;
    if (geometry == nullptr)
    {
        DTPrintf("EF3dObj 0x%08lX: cut-scene morph block names level %u of %u; the block is not read\n", uid,
                 unsigned(level), muiLevelCount);
        return false;
    }
    // Set before any record is read, so the level changes even if the block holds no records or a
    // later one fails.
    muiCurrentLod = level;
    for (uint32_t r = 0; r < records; ++r)
    {
        if (Short(cursor, 4, "morph record", uid))
            return false;
        const uint16_t kind = cursor.ReadU16();
        const uint16_t index = cursor.ReadU16();
        HGDynamicSurface* surface = nullptr;
        uint32_t rank = 0;
        for (uint32_t p = 0; p < geometry->muiPartCount && surface == nullptr; ++p)
        {
            const database::ModelGeometryPart* part = geometry->mppParts[p];
            // Kind 0 takes the first rigid part and ignores the index. Any other kind counts
            // skinned parts only, since rank advances just for those: with parts rigid, skinned,
            // rigid, index 0 picks the second part and index 1 finds nothing.
            if (kind == 0 && part->muiKind == database::ModelGeometryPart::kRigid)
                surface = part->mpSurface;
            else if (kind != 0 && part->muiKind == database::ModelGeometryPart::kSkinned && rank++ == index)
                surface = part->mpSurface;
        }
        if (surface == nullptr)
        {
            DTPrintf("EF3dObj 0x%08lX: cut-scene morph record (kind %u, index %u) names no item of level %u; "
                     "the rest of the block is not read\n",
                     uid, unsigned(kind), unsigned(index), unsigned(level));
            // The length of a record depends on its surface's meshes, so without a surface it
            // cannot be skipped; the cursor stays just after the record's head.
            return false;
        }
        // Checked first because ApplyStreamData is given no length of its own to expect.
        if (StreamDataBytes(*surface, cursor) == 0)
        {
            DTPrintf("EF3dObj 0x%08lX: cut-scene morph record (kind %u, index %u) runs past its data; the rest is "
                     "dropped\n",
                     uid, unsigned(kind), unsigned(index));
            cursor.SetPosition(cursor.GetSize());
            return false;
        }
        surface->ApplyStreamData(cursor);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// The cut-scene player's seam

bool EF3dObjCutSceneAnimation::ApplyJoint(database::GameObjectInstance& object, DTMemoryCursor& cursor,
                                          bool firstFrame) const
{
    // May be null; on the first frame the object's animations are stopped even then, and the
    // cursor is left unread.
    EF3dObj* model = object.mpModel;
    if (firstFrame)
    {
        const database::GameObjectAnimationServices* animation = database::GameObjectAnimationServices::Get();
        if (animation != nullptr && object.mpAnimationMgr != nullptr)
            animation->StopAll(*object.mpAnimationMgr);
        if (model != nullptr && model->GetResource() != nullptr)
        {
            const float* sphere = model->GetResource()->GetBoundingSphere();
            EGSphere clip;
            clip.mCenter = DTVector3d(sphere[0], sphere[1], sphere[2]);
            clip.mfRadius = sphere[3];
            model->SetClippingBSphereFromAnim(clip);
        }
    }
    if (model == nullptr)
        return false;
    const bool read = model->ApplyCutSceneJointAnimation(cursor);
    // Done even when the block was cut short, because the joints before the cut have already
    // changed.
    model->SetFlags(model->GetFlags() | EF3dObj::kFlagAnimated);
    // Has to follow the joint values, so that the hierarchy is updated from this frame's keys.
    model->UpdateHierarchy(0);
    return read;
}

bool EF3dObjCutSceneAnimation::ApplyMorph(database::GameObjectInstance& object, DTMemoryCursor& cursor) const
{
    return object.mpModel != nullptr && object.mpModel->ApplyCutSceneMorphAnimation(cursor);
}

void EF3dObjCutSceneAnimation::ResetJoints(database::GameObjectInstance& object) const
{
    EF3dObj* model = object.mpModel;
    DTAnimTransfo* joints = model != nullptr ? model->GetAnimatedJoints() : nullptr;
    if (joints == nullptr)
        return;
    // Only joint 0 is reset as a whole; the others keep their last keyed values and lose just the
    // inverse-scale flag.
    joints[0].ResetTransfoWithEuler(1);
    for (uint32_t j = 0; j < model->GetNbJoints(); ++j)
        joints[j].muFlags &= ~DTAnimTransfo::kInvScale;
}

const EF3dObjCutSceneAnimation& EF3dObjCutSceneAnimation::Get()
{
    static const EF3dObjCutSceneAnimation sAnimation;
    return sAnimation;
}
