/*
 * Turns animation descriptions into the binary records of load-unit items: joint, UV-matrix and
 * texture animations, and animation extensions. The writers set fixed fields by byte offset,
 * append variable-length lists behind them and store the lists' offsets, with null standing for an
 * empty list. Joint and UV-matrix animations share the fields from byte 48 to 91 through
 * WriteTrackPart, which serialises tracks with WriteAnimTrack and packs constant values with
 * CompressFloat. ScalarTrack, VectorTrack and QuaternionTrack prepare track descriptions whose
 * type byte decides, through AnimTrackKeyStride, how many bytes a key takes.
 */
#include "Tools/LoadUnitBuilder/AnimationWriters.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "Tools/LoadUnitBuilder/GameObjectWriter.h"

namespace lub
{

// Copies the value's bytes in the host's order without swapping, as PackU16 and PackU32 do.
void PackF32(std::vector<uint8_t>& out, float v)
{
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

void PackU16(std::vector<uint8_t>& out, uint16_t v)
{
    uint8_t b[2];
    std::memcpy(b, &v, 2);
    out.insert(out.end(), b, b + 2);
}

void PackU32(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// Packs a float into a sign bit, a 5-bit exponent and a 10-bit mantissa. The exponent is rebiased
// by 107, so 1.0 gets 127 - 107 = 20 and becomes 0x5000, and -1.5 becomes 0xD200.
uint16_t CompressFloat(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFFu);
    uint32_t mantissa = ((bits & 0x7FFFFFu) + 0x1000u) >> 13;  // rounded to 10 bits
    int32_t e = exponent - 107;
    // Rounding can carry out of the 10 bits: 1.9999 rounds to 0x400, which turns into mantissa 0
    // with exponent 21, giving 0x5400, that is 2.0. Left in place, the carry would vanish in the
    // final OR whenever the exponent is odd.
    if (mantissa == 0x400u)
    {
        mantissa = 0;
        ++e;
    }
    if (exponent == 0 || e <= 0)
        return static_cast<uint16_t>(sign);  // below the smallest exponent: zero
    // Exponent 31 encodes ordinary values here, so the largest magnitude is 4094. Larger input
    // saturates to it with its sign kept, infinity and NaN included.
    if (e > 31)
        return static_cast<uint16_t>(sign | 0x7FFFu);
    return static_cast<uint16_t>(sign | (static_cast<uint32_t>(e) << 10) | mantissa);
}

// Stores w in 11 bits and the direction of (x, y, z) as two 9-bit angles with three sign bits: 3 +
// 11 + 9 + 9 = 32. The vector's length is not stored, so the input must be a unit quaternion for
// the length to follow from w. The identity gives 2047 << 18 = 0x1FFC0000.
uint32_t CompressQuat(float x, float y, float z, float w)
{
    const double halfPi = 1.5707963705062866;
    uint32_t u = static_cast<uint32_t>(std::lround((w + 1.0) * 2047.0 / 2.0));
    // A w slightly above 1 would otherwise run into the sign bits.
    if (u > 2047)
        u = 2047;
    const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    // A zero vector has no direction; +z stands in for it, because both of its angles are 0, and
    // the division by zero is avoided.
    double dx = 0, dy = 0, dz = 1;
    if (len > 0)
    {
        dx = std::fabs(x) / len;
        dy = std::fabs(y) / len;
        dz = std::fabs(z) / len;
    }
    // a1 is the rise towards y and a2 the turn from z towards x. Taking absolute values first
    // keeps both between 0 and 90 degrees, which map to 0 and 511. The clamp is there because
    // rounding may leave dy just above 1, where asin returns NaN.
    const double a1 = std::asin(dy > 1 ? 1 : dy);
    const double a2 = std::atan2(dx, dz);
    const uint32_t q1 = static_cast<uint32_t>(std::lround(a1 / halfPi * 511.0)) & 0x1FFu;
    const uint32_t q2 = static_cast<uint32_t>(std::lround(a2 / halfPi * 511.0)) & 0x1FFu;
    return (x < 0 ? 0x80000000u : 0u) | (y < 0 ? 0x40000000u : 0u) | (z < 0 ? 0x20000000u : 0u) | (u << 18) |
           (q1 << 9) | q2;
}

// Drops the component of largest magnitude and stores the other three in 20 bits each, then the
// dropped index in bits 60 and 61 and its sign in bit 62. Its magnitude follows from the unit
// length, so the input must be normalised. The low word is returned first: the identity gives
// 0x00080000, 0x38000080.
std::array<uint32_t, 2> CompressQuat64(float x, float y, float z, float w)
{
    const float q[4] = {x, y, z, w};
    uint32_t big = 0;
    for (uint32_t i = 1; i < 4; ++i)
    {
        // The strict comparison keeps the lowest index when magnitudes tie.
        if (std::fabs(q[i]) > std::fabs(q[big]))
            big = i;
    }
    uint64_t v = 0;
    for (uint32_t i = 0, k = 0; i < 4; ++i)
    {
        if (i == big)
            continue;
        // In a unit quaternion the components that are not the largest lie within 1/sqrt(2) of
        // zero, and that range is spread over 0 to 1048575. The clamp stops a slight excess from
        // spilling into the neighbouring field.
        double c = (q[i] + 0.70710677) * 1048575.0 / 1.4142135;
        c = c < 0 ? 0 : c > 1048575.0 ? 1048575.0 : c;
        // k advances only for stored components, so with y dropped, x, z and w land at bits 0, 20
        // and 40.
        v |= static_cast<uint64_t>(std::llround(c)) << (20 * k++);
    }
    v |= static_cast<uint64_t>(big) << 60;
    if (q[big] < 0)
        v |= 1ull << 62;
    return {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}

// Bytes per key, including the 4-byte time. The low five bits of the type choose the row and the
// high three the column: 0x43 gives row 3, column 0, so 20 bytes, a time and four floats. Unknown
// combinations return 0, which WriteAnimTrack rejects.
uint32_t AnimTrackKeyStride(uint8_t type)
{
    static const uint8_t kStrides[6][3] = {
        {8, 12, 20}, {8, 8, 12}, {16, 28, 52}, {20, 36, 68}, {8, 12, 20}, {12, 20, 36},
    };
    int row;
    switch (type & 0x1F)
    {
    case 0: row = 0; break;
    case 8: row = 1; break;
    case 1: row = 2; break;
    case 3: row = 3; break;
    case 11: row = 4; break;
    case 19: row = 5; break;
    default: return 0;
    }
    switch (type & 0xE0)
    {
    case 0x20:
    case 0x40: return kStrides[row][0];
    case 0x60: return kStrides[row][1];
    case 0x80: return kStrides[row][2];
    default: return 0;
    }
}

std::vector<uint8_t> WriteAnimTrack(const AnimTrackDesc& desc)
{
    const uint32_t stride = AnimTrackKeyStride(desc.mType);
    if (stride == 0)
        throw std::logic_error("WriteAnimTrack: no such track type");
    // The key count is stored in 16 bits, hence the upper limit.
    if (desc.mTimes.size() != desc.mValues.size() || desc.mTimes.size() > 0xFFFF)
        throw std::logic_error("WriteAnimTrack: one value part per key time");
    std::vector<uint8_t> out = {desc.mTarget, desc.mType, desc.mChannel, desc.mCycle};
    PackF32(out, desc.mLength);
    // These two half-words complete a 12-byte header, so a type 0x41 track with two keys takes 12
    // + 2 * 16 = 44 bytes.
    PackU16(out, 0);
    PackU16(out, static_cast<uint16_t>(desc.mTimes.size()));
    for (size_t k = 0; k < desc.mTimes.size(); ++k)
    {
        // Checking before the padding is computed keeps the unsigned subtraction below from
        // wrapping. Shorter value parts are filled up with zeros.
        if (desc.mValues[k].size() + 4 > stride)
            throw std::logic_error("WriteAnimTrack: a value part longer than the key");
        PackF32(out, desc.mTimes[k]);
        out.insert(out.end(), desc.mValues[k].begin(), desc.mValues[k].end());
        out.resize(out.size() + (stride - 4 - desc.mValues[k].size()), 0);
    }
    return out;
}

// Type 0x40 means 8-byte keys, a time and one float. Differing numbers of times and values are not
// noticed here but make WriteAnimTrack throw.
AnimTrackDesc ScalarTrack(uint8_t joint, uint8_t channel, const std::vector<float>& times,
                          const std::vector<float>& values, float length)
{
    AnimTrackDesc d;
    d.mTarget = joint;
    d.mType = 0x40;
    d.mChannel = channel;
    d.mLength = length;
    d.mTimes = times;
    for (float v : values)
    {
        d.mValues.emplace_back();
        PackF32(d.mValues.back(), v);
    }
    return d;
}

AnimTrackDesc VectorTrack(uint8_t joint, uint8_t channel, const std::vector<float>& times,
                          const std::vector<std::array<float, 3>>& values)
{
    AnimTrackDesc d;
    d.mTarget = joint;
    d.mType = 0x41;
    d.mChannel = channel;
    d.mTimes = times;
    for (const auto& v : values)
    {
        d.mValues.emplace_back();
        for (float c : v)
            PackF32(d.mValues.back(), c);
    }
    return d;
}

// Type 0x43 stores the four floats uncompressed, in the order given. The channel and length keep
// the description's defaults.
AnimTrackDesc QuaternionTrack(uint8_t joint, const std::vector<float>& times,
                              const std::vector<std::array<float, 4>>& values)
{
    AnimTrackDesc d;
    d.mTarget = joint;
    d.mType = 0x43;
    d.mTimes = times;
    for (const auto& v : values)
    {
        d.mValues.emplace_back();
        for (float c : v)
            PackF32(d.mValues.back(), c);
    }
    return d;
}

// The caller chooses the item type, while the record layout is the same for each.
Item& AddJointAnimation(LoadUnitBuilder& lu, const std::string& name, const JointAnimationDesc& desc, uint32_t type)
{
    Item& item = lu.AddItem(type, name, kJointAnimationRecordSize);
    WriteJointAnimation(item, desc);
    return item;
}

namespace
{
// Appends count records through fill(bytes, i) and stores the list's offset at `at` (null when empty).
template <class Fill>
void AppendList(Item& item, size_t at, size_t count, Fill fill)
{
    // The count is not stored here: the caller writes it into its own field, and it must match the
    // list. The fill callback has to add exactly one whole record per call.
    if (count == 0)
    {
        item.SetNull(at);
        return;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i)
        fill(bytes, i);
    item.SetOffset(at, item.Append(bytes.data(), bytes.size(), 4));
}

void AppendConstants(Item& item, size_t at, const std::vector<TrackPartDesc::Constant>& list)
{
    AppendList(item, at, list.size(), [&](std::vector<uint8_t>& b, size_t i) {
        // Components take two bytes each; the joint and a zero byte follow, so the record size
        // stays even. Three components make 3 * 2 + 2 = 8 bytes.
        for (float v : list[i].mValue)
            PackU16(b, CompressFloat(v));
        b.push_back(list[i].mJoint);
        b.push_back(0);
    });
}
}  // namespace

// Fills bytes 48 to 91 of the record, leaving what lies before and after to the callers. The five
// list counts sit together at 60 to 68 and their offsets at 72 to 88, in the same order.
static void WriteTrackPart(Item& item, const TrackPartDesc& d)
{
    item.SetF32(48, d.mDuration).SetU32(52, d.mNoInterpolation);
    item.SetU8(56, d.mJointGroup).SetU8(57, d.mBlendKind).SetU8(58, d.mRootFlag).SetU8(59, d.mJointCount);
    item.SetU16(60, static_cast<uint16_t>(d.mTracks.size()));
    item.SetU16(62, static_cast<uint16_t>(d.mTranslations.size()));
    item.SetU16(64, static_cast<uint16_t>(d.mEulers.size()));
    item.SetU16(66, static_cast<uint16_t>(d.mScales.size()));
    item.SetU16(68, static_cast<uint16_t>(d.mScaleCompensations.size()));
    if (d.mTracks.empty())
    {
        item.SetNull(72);
    }
    else
    {
        // Tracks differ in length, so an array of offsets is reserved first and each track is
        // appended behind it.
        const std::vector<uint8_t> zeros(4 * d.mTracks.size(), 0);
        const uint32_t array = item.Append(zeros.data(), zeros.size(), 4);
        item.SetOffset(72, array);
        for (size_t i = 0; i < d.mTracks.size(); ++i)
        {
            const std::vector<uint8_t> track = WriteAnimTrack(d.mTracks[i]);
            item.SetOffset(array + 4 * i, item.Append(track.data(), track.size(), 4));
        }
    }
    AppendConstants(item, 76, d.mTranslations);
    AppendConstants(item, 80, d.mEulers);
    AppendConstants(item, 84, d.mScales);
    AppendList(item, 88, d.mScaleCompensations.size(), [&](std::vector<uint8_t>& b, size_t i) {
        b.push_back(d.mScaleCompensations[i].mJoint);
        b.push_back(d.mScaleCompensations[i].mSource);
        b.push_back(0);
        b.push_back(0);
    });
}

void WriteJointAnimation(Item& item, const JointAnimationDesc& d)
{
    // This must come before WriteTrackPart, whose appends enlarge the item and could hide a record
    // that was too small.
    if (item.GetSize() < kJointAnimationRecordSize)
        throw std::logic_error("WriteJointAnimation: the item is smaller than the record");
    WriteTrackPart(item, d);
    item.SetF32(92, d.mSpeed).SetU16(96, d.mLoop);
    item.SetU16(100, static_cast<uint16_t>(d.mEvents.size()));
    item.SetU16(104, static_cast<uint16_t>(d.mTableA.size()));
    item.SetU16(106, static_cast<uint16_t>(d.mTableB.size()));
    item.SetU16(108, static_cast<uint16_t>(d.mCustomFiles.size()));
    item.SetU16(110, d.mCharAnimFrames);


    // Having no primitive animation and having one without commands are stored differently: a null
    // at 116 for the first, an 8-byte record with count 0 and a null list for the second.
    if (!d.mHasPrimAnimation)
    {
        item.SetNull(116);
    }
    else
    {
        std::vector<uint8_t> head(8, 0);
        const uint32_t record = item.Append(head.data(), head.size(), 4);
        item.SetU32(record, static_cast<uint32_t>(d.mPrimCommands.size()));
        item.SetOffset(116, record);
        if (d.mPrimCommands.empty())
        {
            item.SetNull(record + 4);
        }
        else
        {
            // The 12-byte commands are reserved as one block so that they stay contiguous while
            // their data words are appended behind them. Command 1 starts at at + 12.
            std::vector<uint8_t> commands(12 * d.mPrimCommands.size(), 0);
            const uint32_t at = item.Append(commands.data(), commands.size(), 4);
            item.SetOffset(record + 4, at);
            for (size_t i = 0; i < d.mPrimCommands.size(); ++i)
            {
                const auto& c = d.mPrimCommands[i];
                const uint32_t cmd = at + static_cast<uint32_t>(12 * i);
                item.SetF32(cmd, c.mStart).SetU16(cmd + 4, c.mPrimitive).SetU16(cmd + 6, c.mType);
                if (c.mData.empty())
                {
                    item.SetNull(cmd + 8);
                }
                else
                {
                    item.SetOffset(cmd + 8, item.Append(c.mData.data(), 4 * c.mData.size(), 4));
                }
            }
        }
    }
    // The counts set above lie apart from these offsets: 100 belongs to 120, 104 to 124, 106 to
    // 128 and 108 to 136. An event takes 16 bytes.
    AppendList(item, 120, d.mEvents.size(), [&](std::vector<uint8_t>& b, size_t i) {
        PackF32(b, d.mEvents[i].mTime);
        PackU32(b, d.mEvents[i].mType);
        PackU32(b, d.mEvents[i].mParameter);
        PackU32(b, d.mEvents[i].mFlags);
    });
    AppendList(item, 124, d.mTableA.size(), [&](std::vector<uint8_t>& b, size_t i) {
        for (uint32_t w : d.mTableA[i])
            PackU32(b, w);
    });
    AppendList(item, 128, d.mTableB.size(), [&](std::vector<uint8_t>& b, size_t i) {
        for (uint32_t w : d.mTableB[i])
            PackU32(b, w);
    });
    item.SetNull(132);
    AppendList(item, 136, d.mCustomFiles.size(), [&](std::vector<uint8_t>& b, size_t i) { PackU32(b, d.mCustomFiles[i]); });
    item.SetNull(140);
}

namespace
{
// A list of 8-byte records {texture reference, word} at the item's count and offset fields.
void WriteTextureRefList(Item& item, size_t countAt, size_t listAt, const std::vector<std::pair<std::string, uint32_t>>& records)
{
    item.SetU32(countAt, static_cast<uint32_t>(records.size()));
    if (records.empty())
    {
        item.SetNull(listAt);
        return;
    }
    // Unlike in AppendList, the records are reserved inside the item first, because SetHashRef
    // works on a position in the item.
    const std::vector<uint8_t> zeros(8 * records.size(), 0);
    const uint32_t list = item.Append(zeros.data(), zeros.size(), 4);
    item.SetOffset(listAt, list);
    for (size_t i = 0; i < records.size(); ++i)
    {
        item.SetHashRef(list + 8 * i, UIDTYPE_TEXTURE, records[i].first);
        item.SetU32(list + 8 * i + 4, records[i].second);
    }
}
}  // namespace

Item& AddUVMatrixAnimation(LoadUnitBuilder& lu, const std::string& name, const UVMatrixAnimationDesc& desc)
{
    Item& item = lu.AddItem(UIDTYPE_UV_MATRIX_ANIMATION_RESOURCE, name, kUVMatrixAnimationRecordSize);
    WriteTrackPart(item, desc);
    // From byte 92 on, this record's layout differs from the joint animation's, although the track
    // part before it is the same.
    item.SetU32(92, desc.mAutoPlay).SetU32(96, desc.mLevel).SetU32(108, desc.mRandomStart);
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (const UVMatrixAnimationDesc::Entry& e : desc.mEntries)
        entries.push_back({e.mTexture, e.mChannel});
    WriteTextureRefList(item, 100, 104, entries);
    return item;
}

Item& AddTextureAnimation(LoadUnitBuilder& lu, const std::string& name, const TextureAnimationDesc& desc)
{
    Item& item = lu.AddItem(UIDTYPE_TEXTURE_ANIMATION_RESOURCE, name, kTextureAnimationRecordSize);
    item.SetF32(48, desc.mDuration).SetU32(52, 0).SetU32(56, 0).SetU32(60, desc.mAutoPlay);
    // Without a texture name the field holds 0xFFFFFFFF instead of a reference.
    if (desc.mReplacedTexture.empty())
        item.SetU32(72, 0xFFFFFFFFu);
    else
        item.SetHashRef(72, UIDTYPE_TEXTURE, desc.mReplacedTexture);
    std::vector<std::pair<std::string, uint32_t>> frames;
    for (const TextureAnimationDesc::Frame& f : desc.mFrames)
    {
        // The shared list writer takes a plain word, so the end time travels as its raw bits: 0.5
        // becomes 0x3F000000, where a numeric conversion would give 0.
        uint32_t bits = 0;
        std::memcpy(&bits, &f.mEndTime, 4);
        frames.push_back({f.mTexture, bits});
    }
    WriteTextureRefList(item, 64, 68, frames);
    return item;
}

Item& AddAnimationExtension(LoadUnitBuilder& lu, const std::string& name, const AnimationExtensionDesc& desc)
{
    Item& item = lu.AddItem(UIDTYPE_ANIMATION_EXTENSION, name, kAnimationExtensionRecordSize);
    // The order of this array fixes the layout: the count and offset pairs go to 48, 56, 64 and
    // 72, so reordering the entries would swap the lists in the record.
    const std::vector<AnimationExtensionDesc::Record>* lists[] = {&desc.mJoint, &desc.mUVMatrix, &desc.mTexture,
                                                                  &desc.mSecondJoint};
    for (size_t l = 0; l < 4; ++l)
    {
        const size_t at = 48 + 8 * l;
        item.SetU32(at, static_cast<uint32_t>(lists[l]->size()));
        if (lists[l]->empty())
        {
            item.SetNull(at + 4);
            continue;
        }
        const std::vector<uint8_t> zeros(16 * lists[l]->size(), 0);
        const uint32_t list = item.Append(zeros.data(), zeros.size(), 4);
        item.SetOffset(at + 4, list);
        for (size_t i = 0; i < lists[l]->size(); ++i)
        {
            const AnimationExtensionDesc::Record& r = (*lists[l])[i];
            // A record takes 16 bytes: the slot name's hash, then the resource reference or
            // 0xFFFFFFFF when no resource is named. The last 8 bytes stay zero.
            item.SetU32(list + 16 * i, AnimationSlotHash(r.mSlotName));
            if (r.mResource.empty())
                item.SetU32(list + 16 * i + 4, 0xFFFFFFFFu);
            else
                item.SetHashRef(list + 16 * i + 4, r.mResourceType, r.mResource);
        }
    }
    return item;
}

}  // namespace lub
