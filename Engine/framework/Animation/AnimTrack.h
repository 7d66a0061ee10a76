// Key-frame tracks as load units store them, and their evaluation. A track animates one channel of one
// target through time-sorted keys; it is read in place (host byte order) and evaluation allocates nothing:
// only the two keys around the time are decoded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/Math/DTQuaternion.h"
#include "Libraries/Base/Math/DTVector3d.h"

// 16-bit float: sign bit 15, exponent bits 10-14 (bias 107, 0 = zero exponent field), mantissa bits 0-9.
struct CompressedFloat
{
    uint16_t muiBits;
    float Decode() const;
};
static_assert(sizeof(CompressedFloat) == 2, "a compressed float is 16 bits");

// Unit quaternion in 32 bits: three sign bits, w in 11 bits, two 9-bit angles of the vector part's direction.
struct CompressedQuat
{
    uint32_t muiBits;
    void Decode(DTQuaternion& out) const;
};
static_assert(sizeof(CompressedQuat) == 4, "a compressed quaternion is 32 bits");

// Unit quaternion in 64 bits: three 20-bit components, the index and sign of the omitted (largest) one.
struct CompressedQuat64
{
    uint32_t muiW0;
    uint32_t muiW1;
    void Decode(DTQuaternion& out) const;
};
static_assert(sizeof(CompressedQuat64) == 8 && alignof(CompressedQuat64) == 4, "a compressed quaternion is 64 bits");

template <class V>
struct AnimTrackKeyT
{
    float mfTime;
    V mValue;
};
template <class V>
struct LinearSegmentAnimTrackKeyT
{
    float mfTime;
    V mA, mB;
};
template <class V>
struct CubicSegmentAnimTrackKeyT
{
    float mfTime;
    V mA, mB, mC, mD;
};

// The 12-byte head of a track; the keys follow it directly.
struct AnimTrackBase
{
    enum : uint8_t
    {
        kKindMask = 0x07,
        kKindScalar = 0,
        kKindVector = 1,
        kKindQuaternion = 3,
        kEncodingMask = 0x18,
        kEncodingFloat = 0,
        kEncodingCompressed = 8,
        kEncodingCompressed64 = 16,
        kInterpolationMask = 0xE0,
        kStep = 0x20,
        kLinear = 0x40,
        kLinearSegment = 0x60,
        kCubicSegment = 0x80,
        kCycleBefore = 0x1,
        kCycleAfter = 0x4,
    };

    uint8_t mucTarget;   // joint index for joint animations
    uint8_t mucType;     // kind | encoding | interpolation
    uint8_t mucChannel;  // meaning belongs to the resource holding the track
    uint8_t mucCycle;
    float mfLength;  // seconds; scalar tracks only (continuous span)
    uint16_t muiReserved;
    uint16_t muiKeyCount;

    uint32_t GetKind() const { return mucType & kKindMask; }
    uint32_t GetEncoding() const { return mucType & kEncodingMask; }
    uint32_t GetInterpolation() const { return mucType & kInterpolationMask; }
    const uint8_t* GetKeys() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    // Bytes of one key of a type byte, 0 for a combination that does not exist.
    static uint32_t GetKeyStride(uint8_t type);
    // Bytes of the whole track (head and keys), 0 when its type does not exist.
    uint32_t GetSize() const { return GetKeyStride(mucType) == 0 ? 0 : 12u + GetKeyStride(mucType) * muiKeyCount; }
};
static_assert(sizeof(AnimTrackBase) == 12, "a track head is 12 bytes");
static_assert(offsetof(AnimTrackBase, mfLength) == 4, "track length");
static_assert(offsetof(AnimTrackBase, muiKeyCount) == 10, "track key count");

// The pair of keys around a time and the fraction between them. The hint receives the pair's index when
// the search runs. Continuous: scalar tracks, span [first, first + length]. Discrete: vector and quaternion
// tracks, span [first, last].
template <class K>
struct ContinuousAnimTrackKeyFinderT
{
    static void FindKeyAtTime(const K* keys, uint16_t count, float time, uint16_t* hint, float length,
                              bool cycleBefore, bool cycleAfter, const K** first, const K** second, float* t);
};
template <class K>
struct DiscreteAnimTrackKeyFinderT
{
    static void FindKeyAtTime(const K* keys, uint16_t count, float time, uint16_t* hint, float length,
                              bool cycleBefore, bool cycleAfter, const K** first, const K** second, float* t);
};

// Evaluates one track at a time into out. A type that does not exist, an interpolation outside the four
// modes or a track without keys writes nothing. interpolate = false asks vector and f32-quaternion tracks
// for the first key of the pair without blending; the float evaluator ignores it.
template <class T>
class AnimTrackEvaluatorT
{
public:
    explicit AnimTrackEvaluatorT(const AnimTrackBase* track) : mpTrack(track) {}
    virtual ~AnimTrackEvaluatorT() = default;
    virtual void Evaluate(float time, T& out, bool interpolate);

private:
    const AnimTrackBase* mpTrack;
};

// The quaternion evaluation of one stored encoding S (DTQuaternion, CompressedQuat or CompressedQuat64).
template <class S, class T>
void GenerateInterpolationT(float time, const AnimTrackBase* track, T& out);

// Joint channels of scalar and vector tracks.
enum AnimJointChannel_e : uint8_t
{
    ANIM_CHANNEL_SCALE_X = 0,
    ANIM_CHANNEL_TRANSLATION_X = 3,
    ANIM_CHANNEL_EULER_X = 6,
    ANIM_CHANNEL_VISIBILITY = 9,
    ANIM_CHANNEL_TRANSLATION = 23,
    ANIM_CHANNEL_SCALE = 24,
};
