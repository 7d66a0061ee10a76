/*
 * Checks animation items in their stored form, then builds them in place by turning offsets into
 * pointers and name hashes into resources. CheckLipItem has to run first, on the untouched bytes:
 * it returns null or the reason for refusal, and the constructors then follow counts and offsets
 * with no bounds tests of their own. Joint and UV-matrix items pass one WrittenRanges through
 * their own checks and CheckTracks, so each part is compared with what was added before it.
 * LipItemOwnedRanges also reads stored offsets, so it belongs before construction too.
 * RegisterAnimationTypes hands the classes to the type registry.
 */
#include "Engine/framework/Animation/AnimationResources.h"

#include <cmath>
#include <cstring>

#include "Engine/framework/Animation/AnimationExtension.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace database
{

namespace
{
// Copies the value out byte by byte, so `at` need not be aligned for T. Nothing is bounds-checked
// here: the caller must already know that the bytes lie inside the item.
template <class T>
T Stored(const uint8_t* item, uint64_t at)
{
    T v;
    std::memcpy(&v, item + at, sizeof(T));
    return v;
}

// A list of count records of size bytes at the stored offset of the word at `at`: null only when empty.
bool ListInside(const uint8_t* item, unsigned long available, uint32_t at, uint64_t count, uint64_t size)
{
    const uint32_t offset = lip::StoredWordAt(item, at);
    // The product is formed in 64 bits because some counts are full 32-bit words: 357913942
    // records of 12 bytes are 4294967304 bytes, which 32 bits would cut to 8. With a count of zero
    // the offset is not looked at, so later code must test the count before using it.
    return count == 0 || lip::IsStoredSpanInside(offset, count * size, available, 4);
}

// Byte positions in the stored record, read before any object exists. They must move together with
// the fields of TrackAnimationResourceBase and JointAnimationResource. Index 0, 1 and 2 of the
// constant arrays are translations, Eulers and scales.
constexpr uint32_t kTrackCountAt = 60, kTracksAt = 72;
constexpr uint32_t kConstantAt[3] = {76, 80, 84}, kConstantCountAt[3] = {62, 64, 66};
constexpr uint32_t kScaleCompCountAt = 68, kScaleCompAt = 88;
constexpr uint32_t kEventCountAt = 100, kEventsAt = 120, kPrimAnimAt = 116;

// The byte ranges that construction writes over: the item's record and every list of words it relocates.
// A byte of them shared with another of them, or with anything the item is read from, would change after
// the check (a pointer relocated twice, a key count raised), so the check holds each read range clear.
class WrittenRanges
{
public:
    explicit WrittenRanges(uint32_t recordSize) { Add(0, recordSize); }
    // False when the range shares a byte with one already held.
    bool Add(uint64_t start, uint64_t end)
    {
        // An empty range has no byte to share, so it succeeds and takes up no slot.
        if (start == end)
            return true;
        // A full table gives the same answer as an overlap, so running out of room refuses the
        // item. The joint check needs the most slots, four: record, primitive record, command list
        // and track list.
        if (!IsClear(start, end) || mCount == kRoom)
            return false;
        mRanges[mCount][0] = start;
        mRanges[mCount][1] = end;
        ++mCount;
        return true;
    }
    bool IsClear(uint64_t start, uint64_t end) const
    {
        for (uint32_t i = 0; i < mCount; ++i)
        {
            // Ranges are half open, so neighbours may touch: with 0 to 144 held, 144 to 152 is
            // clear, while 140 to 148 is not.
            if (start < mRanges[i][1] && mRanges[i][0] < end)
                return false;
        }
        return true;
    }

private:
    static constexpr uint32_t kRoom = 6;
    uint64_t mRanges[kRoom][2];
    uint32_t mCount = 0;
};

// A list's byte range, for lists that ListInside has placed.
bool ListIsClear(const WrittenRanges& written, const uint8_t* item, uint32_t at, uint64_t count, uint64_t size)
{
    const uint64_t offset = lip::StoredWordAt(item, at);
    return count == 0 || written.IsClear(offset, offset + count * size);
}

// Copies the n ranges found into the caller's room and returns n.
uint32_t HandRanges(const uint32_t (*found)[2], uint32_t n, uint32_t (*ranges)[2], uint32_t room)
{
    // Returns n even when room is smaller, so a caller can tell from the result that some ranges
    // did not fit.
    for (uint32_t i = 0; i < n && i < room; ++i)
    {
        ranges[i][0] = found[i][0];
        ranges[i][1] = found[i][1];
    }
    return n;
}

// Returns null for a good track, otherwise the reason. The order matters: the header must be
// inside the image before its bytes are read, and the stride and key count must be valid before
// the keys are walked.
const char* CheckTrack(const uint8_t* item, unsigned long available, uint32_t offset, uint32_t joints, bool jointTargets,
                       const WrittenRanges& written)
{
    if (!lip::IsStoredSpanInside(offset, sizeof(AnimTrackBase), available, 4))
        return "an animation track lies outside its image";
    const uint8_t* track = item + offset;
    const uint32_t stride = AnimTrackBase::GetKeyStride(track[1]);
    const uint16_t keys = Stored<uint16_t>(track, 10);
    if (stride == 0)
        return "an animation track has a kind, encoding or interpolation that does not exist";
    if (keys == 0)
        return "an animation track has no keys";
    // Keys follow the header directly, each stride bytes long and starting with its time as a
    // float. This end covers header and keys together, and the same range is then held clear of
    // everything construction writes.
    const uint64_t end = uint64_t(offset) + sizeof(AnimTrackBase) + uint64_t(stride) * keys;
    if (end > available)
        return "an animation track's keys lie outside its image";
    if (!written.IsClear(offset, end))
        return "an animation track lies over a record or list that loading rewrites";
    // The first header byte is a joint index only for joint animations, and must be below the
    // count: with 20 joints, 19 passes and 20 fails.
    if (jointTargets && track[0] >= joints)
        return "an animation track names a joint beyond the animation's joints";
    float previous = 0.0f;
    for (uint32_t k = 0; k < keys; ++k)
    {
        const float time = Stored<float>(track, sizeof(AnimTrackBase) + uint64_t(stride) * k);
        // Strictly increasing: keys at 0.5 and 0.5 are refused, so neighbouring keys always have a
        // gap above zero. The first key is compared with nothing and may be negative.
        if (!std::isfinite(time) || (k > 0 && !(time > previous)))
            return "an animation track's key times are not in increasing order";
        previous = time;
    }
    // Only scalar tracks have the float at byte 4 of their header tested as a length; for other
    // kinds it is left unread here.
    if ((track[1] & AnimTrackBase::kKindMask) == AnimTrackBase::kKindScalar && !std::isfinite(Stored<float>(track, 4)))
        return "an animation track's length is not a number";
    return nullptr;
}
}  // namespace

// Zero is a valid answer, for types 1 and 9, which carry no data. An unknown type therefore gets
// 0xFFFFFFFF instead, and callers must test for that before multiplying by the word size.
uint32_t CollisionPrimitiveAnimationResource::GetDataWords(uint32_t type)
{
    static const uint8_t kWords[10] = {2, 0, 9, 7, 3, 7, 3, 7, 4, 0};
    return type < 10 ? kWords[type] : 0xFFFFFFFFu;
}

CollisionPrimitiveAnimationResource::CollisionPrimitiveAnimationResource(const lip::RelocationContext& ctx)
{
    // The list pointer has to be relocated before the loop, which reads and rewrites the commands
    // through it. The count is the stored one; giving these members initialisers would wipe the
    // loaded values.
    ctx.RelocateField(mpCommands);
    for (uint32_t i = 0; mpCommands != nullptr && i < muiCommandCount; ++i)
    {
        ctx.RelocateField(mpCommands[i].mpData);
    }
}

// The track list needs two levels of relocation, first the list's own pointer and then each
// pointer in it. The constant and scale-compensation lists hold no pointers, so only their heads
// change.
TrackAnimationResourceBase::TrackAnimationResourceBase(const lip::RelocationContext& ctx) : AnimationResourceBase(ctx)
{
    ctx.RelocateField(mppTracks);
    for (uint32_t i = 0; mppTracks != nullptr && i < muiTrackCount; ++i)
    {
        ctx.RelocateField(mppTracks[i]);
    }
    ctx.RelocateField(mpConstTranslations);
    ctx.RelocateField(mpConstEulers);
    ctx.RelocateField(mpConstScales);
    ctx.RelocateField(mpScaleCompensations);
}

namespace
{
// The track part's checks with the ranges the item's class writes over besides the track list.
const char* CheckTracks(const uint8_t* item, unsigned long available, bool jointTargets, WrittenRanges& written)
{
    const float duration = Stored<float>(item, 48);
    if (!std::isfinite(duration))
        return "an animation's duration is not a number";
    const uint32_t joints = item[59];
    const uint16_t tracks = Stored<uint16_t>(item, kTrackCountAt);
    if (!ListInside(item, available, kTracksAt, tracks, 4))
        return "an animation's track list lies outside its image";
    const uint32_t list = lip::StoredWordAt(item, kTracksAt);
    // The list joins the written ranges before the first track is checked, so a track that
    // overlaps the list is caught by CheckTrack.
    if (tracks != 0 && !written.Add(list, uint64_t(list) + 4 * tracks))
        return "an animation's track list lies over a record or list that loading rewrites";
    for (uint32_t i = 0; i < tracks; ++i)
    {
        // The list's words are still offsets from the item here, since the check runs before
        // relocation.
        if (const char* bad = CheckTrack(item, available, lip::StoredWordAt(item, uint64_t(list) + 4 * i), joints,
                                         jointTargets, written))
            return bad;
    }
    for (int c = 0; c < 3; ++c)
    {
        const uint16_t count = Stored<uint16_t>(item, kConstantCountAt[c]);
        if (!ListInside(item, available, kConstantAt[c], count, sizeof(AnimConstantEntry)))
            return "an animation's constant list lies outside its image";
        if (!ListIsClear(written, item, kConstantAt[c], count, sizeof(AnimConstantEntry)))
            return "an animation's constant list lies over a record or list that loading rewrites";
        const uint32_t at = lip::StoredWordAt(item, kConstantAt[c]);
        for (uint32_t i = 0; jointTargets && i < count; ++i)
        {
            // Byte 6 of the 8-byte entry is mucJoint, behind three 2-byte compressed floats.
            if (item[uint64_t(at) + 8 * i + 6] >= joints)
                return "an animation constant names a joint beyond the animation's joints";
        }
    }
    const uint16_t comps = Stored<uint16_t>(item, kScaleCompCountAt);
    if (!ListInside(item, available, kScaleCompAt, comps, sizeof(AnimScaleCompensation)))
        return "an animation's scale-compensation list lies outside its image";
    if (!ListIsClear(written, item, kScaleCompAt, comps, sizeof(AnimScaleCompensation)))
        return "an animation's scale-compensation list lies over a record or list that loading rewrites";
    const uint32_t at = lip::StoredWordAt(item, kScaleCompAt);
    for (uint32_t i = 0; jointTargets && i < comps; ++i)
    {
        // The first two bytes of an entry are the compensated joint and the source joint; both are
        // used as indexes, so both must be below the joint count.
        if (item[uint64_t(at) + 4 * i] >= joints || item[uint64_t(at) + 4 * i + 1] >= joints)
            return "an animation's scale compensation names a joint beyond the animation's joints";
    }
    return nullptr;
}
}  // namespace

// Gives at most one range, as start and end: 3 tracks listed at offset 200 give 200 to 212. The
// result is 1 even when room is 0 and nothing was written.
uint32_t TrackAnimationResourceBase::TrackPartRanges(const uint8_t* item, uint32_t (*ranges)[2], uint32_t room)
{
    const uint16_t tracks = Stored<uint16_t>(item, kTrackCountAt);
    if (tracks == 0)
        return 0;
    if (room > 0)
    {
        ranges[0][0] = lip::StoredWordAt(item, kTracksAt);
        ranges[0][1] = ranges[0][0] + 4u * tracks;
    }
    return 1;
}

JointAnimationResource::JointAnimationResource(const lip::RelocationContext& ctx) : TrackAnimationResourceBase(ctx)
{
    ctx.RelocateField(mpPrimAnimation);
    if (mpPrimAnimation != nullptr)
    {
        // Runs the constructor over the record already in the image, which relocates the command
        // list and each command's data pointer. mpPrimAnimation must be relocated first, because
        // it is the address being built on.
        new (mpPrimAnimation) CollisionPrimitiveAnimationResource(ctx);
    }
    ctx.RelocateField(mpEvents);
    ctx.RelocateField(mpTableA);
    ctx.RelocateField(mpTableB);
    ctx.RelocateField(mpUnread132);
    ctx.RelocateField(mpCustomFiles);
    ctx.RelocateField(mpCharAnimStream);
}

const char* JointAnimationResource::CheckLipItem(const uint8_t* item, unsigned long available)
{
    // The collision-primitive animation's record and command list are rewritten too: placed first, so that
    // every range read is held clear of them.
    WrittenRanges written(sizeof(JointAnimationResource));
    // Without a primitive animation, commands stays 0 and the command loop at the end does
    // nothing.
    const uint32_t prim = lip::StoredWordAt(item, kPrimAnimAt);
    uint32_t commands = 0;
    uint32_t list = 0;
    if (!lip::IsNullOffset(prim))
    {
        if (!lip::IsStoredSpanInside(prim, sizeof(CollisionPrimitiveAnimationResource), available, 4))
            return "a joint animation's collision-primitive animation lies outside its image";
        if (!written.Add(prim, uint64_t(prim) + sizeof(CollisionPrimitiveAnimationResource)))
            return "a joint animation's collision-primitive animation lies inside the animation's record";
        // The record is two words, the command count and then the list's offset, readable only now
        // that its span is known to be inside the image.
        commands = lip::StoredWordAt(item, prim);
        if (!ListInside(item, available, prim + 4, commands, sizeof(AnimPrimCommand)))
            return "a joint animation's collision-primitive commands lie outside its image";
        list = lip::StoredWordAt(item, prim + 4);
        if (commands != 0 && !written.Add(list, uint64_t(list) + uint64_t(commands) * sizeof(AnimPrimCommand)))
            return "a joint animation's collision-primitive commands lie inside the animation's record or lists";
    }
    // Runs after the primitive ranges are added, so tracks are compared with them, and adds the
    // track list itself. The event, table and command-data checks below rely on that complete set.
    if (const char* bad = CheckTracks(item, available, true, written))
        return bad;
    const uint16_t events = Stored<uint16_t>(item, kEventCountAt);
    if (!ListInside(item, available, kEventsAt, events, sizeof(AnimEventRecord)))
        return "a joint animation's events lie outside its image";
    if (!ListIsClear(written, item, kEventsAt, events, sizeof(AnimEventRecord)))
        return "a joint animation's events lie over a record or list that loading rewrites";
    const uint32_t at = lip::StoredWordAt(item, kEventsAt);
    for (uint32_t i = 0; i < events; ++i)
    {
        const float time = Stored<float>(item, uint64_t(at) + 16 * i);
        // Unlike track keys, events may share a time: 1.0 followed by 1.0 passes, 1.0 followed by
        // 0.9 does not.
        if (!std::isfinite(time) || (i > 0 && time < Stored<float>(item, uint64_t(at) + 16 * (i - 1))))
            return "a joint animation's events are not in time order";
    }
    // Pairs of list offset and count: 124 with 104 for table A, 128 with 106 for table B, and 136
    // with 108 for the custom files, which are 4-byte words.
    if (!ListInside(item, available, 124, Stored<uint16_t>(item, 104), sizeof(AnimTableARecord)) ||
        !ListInside(item, available, 128, Stored<uint16_t>(item, 106), sizeof(AnimTableBRecord)) ||
        !ListInside(item, available, 136, Stored<uint16_t>(item, 108), 4))
        return "a joint animation's event tables or custom files lie outside its image";
    if (!ListIsClear(written, item, 124, Stored<uint16_t>(item, 104), sizeof(AnimTableARecord)) ||
        !ListIsClear(written, item, 128, Stored<uint16_t>(item, 106), sizeof(AnimTableBRecord)) ||
        !ListIsClear(written, item, 136, Stored<uint16_t>(item, 108), 4))
        return "a joint animation's event tables or custom files lie over a record or list that loading rewrites";
    // Comes last because a command's data must also miss the track list, which is only recorded by
    // CheckTracks. In each 12-byte command the start is at 0, the type at 6 and the data offset at
    // 8.
    for (uint32_t i = 0; i < commands; ++i)
    {
        const uint64_t c = uint64_t(list) + 12 * i;
        const uint32_t words = CollisionPrimitiveAnimationResource::GetDataWords(Stored<uint16_t>(item, c + 6));
        if (words == 0xFFFFFFFFu)
            return "a collision-primitive command has a type that does not exist";
        const float start = Stored<float>(item, c);
        if (!std::isfinite(start) || (i > 0 && start < Stored<float>(item, c - 12)))
            return "collision-primitive commands are not in time order";
        const uint32_t data = lip::StoredWordAt(item, c + 8);
        // Types without data words skip both tests, so their data offset may hold anything.
        if (words != 0 && !lip::IsStoredSpanInside(data, 4 * words, available, 4))
            return "a collision-primitive command's data lies outside its image";
        if (words != 0 && !written.IsClear(data, uint64_t(data) + 4 * words))
            return "a collision-primitive command's data lies over a record or list that loading rewrites";
    }
    return nullptr;
}

uint32_t JointAnimationResource::LipItemOwnedRanges(const uint8_t* item, unsigned long available,
                                                    uint32_t (*ranges)[2], uint32_t room)
{
    (void)available;  // CheckLipItem has put every list inside it
    // Four slots cover the largest case: track list, events, primitive record and command list.
    // Absent parts leave no gap, so with no tracks the events take slot 0.
    uint32_t found[4][2];
    uint32_t n = TrackPartRanges(item, found, 1);
    // Events are reported here although the constructor leaves them alone, because they are
    // rewritten later, as mpEvents notes.
    const uint16_t events = Stored<uint16_t>(item, kEventCountAt);
    if (events != 0)
    {
        found[n][0] = lip::StoredWordAt(item, kEventsAt);
        found[n][1] = found[n][0] + 16u * events;
        ++n;
    }
    const uint32_t prim = lip::StoredWordAt(item, kPrimAnimAt);
    if (!lip::IsNullOffset(prim))
    {
        found[n][0] = prim;
        found[n][1] = prim + 8;
        ++n;
        const uint32_t commands = lip::StoredWordAt(item, prim);
        if (commands != 0)
        {
            found[n][0] = lip::StoredWordAt(item, prim + 4);
            found[n][1] = found[n][0] + 12u * commands;
            ++n;
        }
    }
    return HandRanges(found, n, ranges, room);
}

GlobalJointAnimationResource::RegistryHook GlobalJointAnimationResource::mspfnRegister = nullptr;
GlobalJointAnimationResource::RegistryHook GlobalJointAnimationResource::mspfnUnregister = nullptr;

// Replaces both hooks at once; null switches one off. Resources built earlier are not announced to
// a newly installed hook, yet their destructors call whichever unregister hook is set at that
// time.
void GlobalJointAnimationResource::SetRegistryHooks(RegistryHook onRegister, RegistryHook onUnregister)
{
    mspfnRegister = onRegister;
    mspfnUnregister = onUnregister;
}

GlobalJointAnimationResource::GlobalJointAnimationResource(const lip::RelocationContext& ctx)
    : JointAnimationResource(ctx)
{
    // The base constructor has finished by now, so the hook receives a resource whose pointers are
    // already relocated.
    if (mspfnRegister != nullptr)
        mspfnRegister(this);
}

GlobalJointAnimationResource::~GlobalJointAnimationResource()
{
    // Runs before the base class is destroyed, so the hook can still read the animation.
    if (mspfnUnregister != nullptr)
        mspfnUnregister(this);
}

namespace
{
// The pointer field holds a 32-bit name hash instead of an offset, so it must not go through
// RelocateField. All bits set means no resource and gives null without a query.
void* ResolveHash(const lip::RelocationContext& ctx, void* stored)
{
    const uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stored));
    return hash == 0xFFFFFFFFu ? nullptr : ctx.InternalQueryByHash(hash);
}
}  // namespace

UVMatrixAnimationResource::UVMatrixAnimationResource(const lip::RelocationContext& ctx) : TrackAnimationResourceBase(ctx)
{
    ctx.RelocateField(mpEntries);
    for (uint32_t i = 0; mpEntries != nullptr && i < muiEntryCount; ++i)
    {
        mpEntries[i].mpMaterial = ResolveHash(ctx, mpEntries[i].mpMaterial);
    }
}

const char* UVMatrixAnimationResource::CheckLipItem(const uint8_t* item, unsigned long available)
{
    WrittenRanges written(sizeof(UVMatrixAnimationResource));
    const uint32_t entries = lip::StoredWordAt(item, 100);
    if (!ListInside(item, available, 104, entries, sizeof(MaterialEntry)))
        return "a UV-matrix animation's material entries lie outside its image";
    const uint32_t at = lip::StoredWordAt(item, 104);
    // Added before CheckTracks runs, because the constructor overwrites each entry's hash with a
    // pointer and no track data may share those bytes.
    if (entries != 0 && !written.Add(at, uint64_t(at) + uint64_t(entries) * sizeof(MaterialEntry)))
        return "a UV-matrix animation's material entries lie inside its record";
    // Passing false skips the joint-index tests for tracks, constants and scale compensations;
    // bounds, overlap and key order are still checked.
    return CheckTracks(item, available, false, written);
}

uint32_t UVMatrixAnimationResource::LipItemOwnedRanges(const uint8_t* item, unsigned long available,
                                                       uint32_t (*ranges)[2], uint32_t room)
{
    (void)available;
    // At most two ranges: the track list and the material entries, 8 bytes each.
    uint32_t found[2][2];
    uint32_t n = TrackPartRanges(item, found, 1);
    const uint32_t entries = lip::StoredWordAt(item, 100);
    if (entries != 0)
    {
        found[n][0] = lip::StoredWordAt(item, 104);
        found[n][1] = found[n][0] + 8u * entries;
        ++n;
    }
    return HandRanges(found, n, ranges, room);
}

TextureAnimationResource::TextureAnimationResource(const lip::RelocationContext& ctx) : AnimationResourceBase(ctx)
{
    ctx.RelocateField(mpFrames);
    for (uint32_t i = 0; mpFrames != nullptr && i < muiFrameCount; ++i)
    {
        mpFrames[i].mpTexture = ResolveHash(ctx, mpFrames[i].mpTexture);
    }
    // A single hash in the record itself, resolved whether or not there are frames.
    mpReplacedTexture = ResolveHash(ctx, mpReplacedTexture);
}

const char* TextureAnimationResource::CheckLipItem(const uint8_t* item, unsigned long available)
{
    if (!std::isfinite(Stored<float>(item, 48)))
        return "a texture animation's duration is not a number";
    const uint32_t frames = lip::StoredWordAt(item, 64);
    if (!ListInside(item, available, 68, frames, sizeof(Frame)))
        return "a texture animation's frames lie outside its image";
    // The record and the frame list are all that construction writes here, and nothing else is
    // read through an offset, so a temporary holding just the record is enough.
    if (!ListIsClear(WrittenRanges(sizeof(TextureAnimationResource)), item, 68, frames, sizeof(Frame)))
        return "a texture animation's frames lie inside its record";
    return nullptr;
}

uint32_t TextureAnimationResource::LipItemOwnedRanges(const uint8_t* item, unsigned long available,
                                                      uint32_t (*ranges)[2], uint32_t room)
{
    (void)available;
    const uint32_t frames = lip::StoredWordAt(item, 64);
    if (frames == 0)
        return 0;
    if (room > 0)
    {
        ranges[0][0] = lip::StoredWordAt(item, 68);
        // For example, 5 frames at offset 80 give 80 to 120.
        ranges[0][1] = ranges[0][0] + 8u * frames;
    }
    return 1;
}

void RegisterAnimationTypes()
{
    RegisterLipItemType<TextureAnimationResource>(UIDTYPE_TEXTURE_ANIMATION_RESOURCE);
    // Camera and global joint animations declare no CheckLipItem or LipItemOwnedRanges, so those
    // names resolve to JointAnimationResource's. That check protects a record of
    // JointAnimationResource's size, so a field added to either class would need a check of its
    // own.
    RegisterLipItemType<CameraAnimationResource>(UIDTYPE_CAMERA_ANIMATION_RESOURCE);
    RegisterLipItemType<JointAnimationResource>(UIDTYPE_JOINT_ANIMATION_RESOURCE);
    RegisterLipItemType<GlobalJointAnimationResource>(UIDTYPE_GLOBAL_JOINT_ANIMATION_RESOURCE);
    RegisterLipItemType<UVMatrixAnimationResource>(UIDTYPE_UV_MATRIX_ANIMATION_RESOURCE);
    RegisterLipItemType<AnimationExtension>(UIDTYPE_ANIMATION_EXTENSION);
}

}  // namespace database
