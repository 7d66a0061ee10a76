// Writers of animation records: key-frame tracks in every encoding and interpolation, the encoders of the
// compressed key values, and joint animation resources (item types 79, 96 and 73 share the layout) with
// their constants, events, event tables, custom files and collision-primitive commands. Every offset they
// store counts from the start of the item they are written into.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{

// Value parts of keys, appended to a byte list as the engine reads them (host order).
void PackF32(std::vector<uint8_t>& out, float v);
void PackU16(std::vector<uint8_t>& out, uint16_t v);
void PackU32(std::vector<uint8_t>& out, uint32_t v);

// Encoders of the compressed key values (nearest representable value).
uint16_t CompressFloat(float v);
uint32_t CompressQuat(float x, float y, float z, float w);
std::array<uint32_t, 2> CompressQuat64(float x, float y, float z, float w);

// One track: the head's bytes and one value part per key (without the time; padded to the stride).
struct AnimTrackDesc
{
    uint8_t mTarget = 0;
    uint8_t mType = 0;  // kind | encoding | interpolation
    uint8_t mChannel = 0;
    uint8_t mCycle = 0;
    float mLength = 0.0f;
    std::vector<float> mTimes;
    std::vector<std::vector<uint8_t>> mValues;
};
// Bytes of one key of a type, 0 for a type that does not exist.
uint32_t AnimTrackKeyStride(uint8_t type);
// The track's bytes: the 12-byte head and the keys. Throws std::logic_error on a value part longer than
// the stride or on a type that does not exist.
std::vector<uint8_t> WriteAnimTrack(const AnimTrackDesc& desc);

// Common f32 tracks of joint animations, linear interpolation: a scalar channel, a vector channel
// (23 translation, 24 scale) and an f32 quaternion (x, y, z, w per key).
AnimTrackDesc ScalarTrack(uint8_t joint, uint8_t channel, const std::vector<float>& times,
                          const std::vector<float>& values, float length);
AnimTrackDesc VectorTrack(uint8_t joint, uint8_t channel, const std::vector<float>& times,
                          const std::vector<std::array<float, 3>>& values);
AnimTrackDesc QuaternionTrack(uint8_t joint, const std::vector<float>& times,
                              const std::vector<std::array<float, 4>>& values);

// The track part that joint, camera and UV-matrix animation resources share (bytes 48 to 92).
struct TrackPartDesc
{
    struct Constant
    {
        float mValue[3];
        uint8_t mJoint;
    };
    struct ScaleCompensation
    {
        uint8_t mJoint;
        uint8_t mSource;
    };

    float mDuration = 1.0f;
    uint32_t mNoInterpolation = 0;
    uint8_t mJointGroup = 0;
    uint8_t mBlendKind = 0;  // 8: additive
    uint8_t mRootFlag = 0;
    uint8_t mJointCount = 0;
    std::vector<AnimTrackDesc> mTracks;
    std::vector<Constant> mTranslations, mEulers, mScales;
    std::vector<ScaleCompensation> mScaleCompensations;
};

struct JointAnimationDesc : TrackPartDesc
{
    struct Event
    {
        float mTime;
        uint32_t mType;
        uint32_t mParameter;
        uint32_t mFlags;
    };
    struct PrimCommand
    {
        float mStart;
        uint16_t mPrimitive;
        uint16_t mType;
        std::vector<uint32_t> mData;  // the command's data words (f32 values as their bits)
    };

    float mSpeed = 1.0f;
    uint16_t mLoop = 0;
    std::vector<Event> mEvents;
    std::vector<std::array<uint32_t, 4>> mTableA;  // three words for logic, then the key
    std::vector<std::array<uint32_t, 3>> mTableB;  // custom type, value, key
    std::vector<uint32_t> mCustomFiles;
    uint16_t mCharAnimFrames = 0;
    bool mHasPrimAnimation = false;
    std::vector<PrimCommand> mPrimCommands;
};

// Size of the fixed part of a joint animation resource.
constexpr size_t kJointAnimationRecordSize = 144;

// Adds a joint animation resource item (type 79 by default; 96 and 73 share the layout) and returns it.
Item& AddJointAnimation(LoadUnitBuilder& lu, const std::string& name, const JointAnimationDesc& desc,
                        uint32_t type = 79);
// Writes the resource into an item made by the caller (at least kJointAnimationRecordSize bytes).
void WriteJointAnimation(Item& item, const JointAnimationDesc& desc);

// UV-matrix animation resource (item type 104): the track part, then the material entries {texture by
// name, channel}. A track's target byte selects the entries of that channel, its channel byte the
// component (0-2 scale, 3-5 translation, 6-8 Euler angles).
struct UVMatrixAnimationDesc : TrackPartDesc
{
    struct Entry
    {
        std::string mTexture;
        uint32_t mChannel;
    };
    uint32_t mAutoPlay = 0;
    uint32_t mLevel = 1;  // materials of level mLevel - 1; levels 0 to mLevel switched on
    std::vector<Entry> mEntries;
    uint32_t mRandomStart = 0;
};
constexpr size_t kUVMatrixAnimationRecordSize = 112;
Item& AddUVMatrixAnimation(LoadUnitBuilder& lu, const std::string& name, const UVMatrixAnimationDesc& desc);

// Texture-swap animation resource (item type 44): the frames {texture by name, end time in seconds} over
// the material that shows the replaced texture.
struct TextureAnimationDesc
{
    struct Frame
    {
        std::string mTexture;
        float mEndTime;
    };
    float mDuration = 1.0f;
    uint32_t mAutoPlay = 0;
    std::vector<Frame> mFrames;
    std::string mReplacedTexture;
};
constexpr size_t kTextureAnimationRecordSize = 76;
Item& AddTextureAnimation(LoadUnitBuilder& lu, const std::string& name, const TextureAnimationDesc& desc);

// Animation extension (item type 80): four lists of records {slot's animation name (AnimationSlotHash),
// resource by name and item type}; an empty resource name stores none.
struct AnimationExtensionDesc
{
    struct Record
    {
        std::string mSlotName;
        std::string mResource;
        uint32_t mResourceType;
    };
    std::vector<Record> mJoint, mUVMatrix, mTexture, mSecondJoint;
};
constexpr size_t kAnimationExtensionRecordSize = 80;
Item& AddAnimationExtension(LoadUnitBuilder& lu, const std::string& name, const AnimationExtensionDesc& desc);

}  // namespace lub
