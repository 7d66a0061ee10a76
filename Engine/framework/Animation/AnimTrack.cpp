/*
 * Unpacks compressed floats and quaternions, gives the size in bytes of a key for each track type,
 * and evaluates tracks at a given time. Each evaluator reads the kind and encoding bits of the
 * track's type byte, picks the stored type and the key finder that go with them, and leaves the
 * rest to EvaluateTrack. An evaluator given a type it does not handle leaves the output as it was,
 * so callers should set it beforehand.
 */
#include "Engine/framework/Animation/AnimTrack.h"
#include "Engine/framework/Animation/AnimTrackEvaluation.h"

#include <cmath>

// Widens 1 sign, 5 exponent and 10 mantissa bits to a 32-bit float by moving the fields, without
// arithmetic on the value.
float CompressedFloat::Decode() const
{
    const uint32_t sign = (muiBits & 0x8000u) << 16;
    const uint32_t exponent = (muiBits >> 10) & 0x1Fu;
    const uint32_t mantissa = muiBits & 0x3FFu;
    // Adding 107 to the exponent, against the float bias of 127, gives a scale of 2^(exponent -
    // 20): 0x5000 has exponent 20 and decodes to 1.0. Exponent 31 is an ordinary value here, so
    // the largest result is 4094 and there is no infinity or NaN. Exponent 0 stays 0, which gives
    // zero or a vanishingly small denormal.
    const uint32_t bits = sign | ((exponent != 0 ? exponent + 107u : 0u) << 23) | (mantissa << 13);
    float f;
    static_assert(sizeof(f) == sizeof(bits), "");
    __builtin_memcpy(&f, &bits, sizeof(f));
    return f;
}

// Stores w in 11 bits and the direction of the vector part as two 9-bit angles within a quarter
// turn, with three sign bits to choose the octant. The direction has length 1, so scaling it by
// sqrt(1 - w * w) makes a unit quaternion.
void CompressedQuat::Decode(DTQuaternion& out) const
{
    const float halfPi = 1.5707963705062866f;
    const uint32_t u = (muiBits >> 18) & 0x7FFu;
    const uint32_t a1 = (muiBits >> 9) & 0x1FFu;
    const uint32_t a2 = muiBits & 0x1FFu;
    const float w = 2.0f * static_cast<float>(u) / 2047.0f - 1.0f;
    const float angle1 = halfPi * static_cast<float>(a1) / 511.0f;
    const float angle2 = halfPi * static_cast<float>(a2) / 511.0f;
    float x = std::cos(angle1) * std::sin(angle2);
    float y = std::sin(angle1);
    float z = std::cos(angle1) * std::cos(angle2);
    if ((muiBits & 0x80000000u) != 0)
        x = -x;
    if ((muiBits & 0x40000000u) != 0)
        y = -y;
    if ((muiBits & 0x20000000u) != 0)
        z = -z;
    const float rest = 1.0f - w * w;
    // The test keeps rounding from putting a negative number under the root when w is near 1 or
    // -1. With 2047 stored, w is 1, the scale is 0 and the result is (0, 0, 0, 1).
    const float s = rest > 0.0f ? std::sqrt(rest) : 0.0f;
    out = DTQuaternion(x * s, y * s, z * s, w);
}

// Three components are stored in 20 bits each; the fourth follows from the unit length, up to its
// sign, which has its own bit.
void CompressedQuat64::Decode(DTQuaternion& out) const
{
    // Joined into one value because the second component, bits 20 to 39, lies across both words.
    const uint64_t v = (static_cast<uint64_t>(muiW1) << 32) | muiW0;
    float c[3];
    for (int i = 0; i < 3; ++i)
    {
        const uint32_t stored = static_cast<uint32_t>((v >> (20 * i)) & 0xFFFFFu);
        // Maps 0 to about -0.7071 and 1048575 to about 0.7071. That range is enough when the
        // omitted component is the largest, as no other can then exceed 1/sqrt(2).
        c[i] = static_cast<float>(stored) * 1.4142135f / 1048575.0f - 0.70710677f;
    }
    const uint32_t omitted = static_cast<uint32_t>((v >> 60) & 0x3u);
    const float rest = 1.0f - c[0] * c[0] - c[1] * c[1] - c[2] * c[2];
    float big = rest > 0.0f ? std::sqrt(rest) : 0.0f;
    if (((v >> 62) & 0x1u) != 0)
        big = -big;
    float q[4];
    for (uint32_t i = 0, k = 0; i < 4; ++i)
    {
        // The stored components fill the other places in order: with omitted 1, the result is
        // c[0], big, c[1], c[2].
        q[i] = i == omitted ? big : c[k++];
    }
    out = DTQuaternion(q[0], q[1], q[2], q[3]);
}

// Returns 0 for a combination without a row or column, so callers must check before dividing by
// the stride or stepping with it. In the vector row, the sizes are 4 + 12, 4 + 24 and 4 + 48: four
// bytes and one, two or four vectors.
uint32_t AnimTrackBase::GetKeyStride(uint8_t type)
{
    // Rows: kind/encoding; columns: plain, linear segment, cubic segment.
    static const uint8_t kStrides[6][3] = {
        {8, 12, 20}, {8, 8, 12}, {16, 28, 52}, {20, 36, 68}, {8, 12, 20}, {12, 20, 36},
    };
    int row;
    switch (type & (kKindMask | kEncodingMask))
    {
    case kKindScalar | kEncodingFloat: row = 0; break;
    case kKindScalar | kEncodingCompressed: row = 1; break;
    case kKindVector | kEncodingFloat: row = 2; break;
    case kKindQuaternion | kEncodingFloat: row = 3; break;
    case kKindQuaternion | kEncodingCompressed: row = 4; break;
    case kKindQuaternion | kEncodingCompressed64: row = 5; break;
    default: return 0;
    }
    switch (type & kInterpolationMask)
    {
    case kStep:
    case kLinear: return kStrides[row][0];
    case kLinearSegment: return kStrides[row][1];
    case kCubicSegment: return kStrides[row][2];
    default: return 0;
    }
}

// Passes true for interpolation, so the compressed quaternion tracks that come through here do not
// follow the evaluator's interpolate argument.
template <class S, class T>
void GenerateInterpolationT(float time, const AnimTrackBase* track, T& out)
{
    animtrack::EvaluateTrack<S, T, DiscreteAnimTrackKeyFinderT>(track, time, out, true);
}

// Float tracks use the continuous key finder, unlike vectors and quaternions, and are evaluated
// with interpolation on whatever the caller passes.
template <>
void AnimTrackEvaluatorT<float>::Evaluate(float time, float& out, bool interpolate)
{
    (void)interpolate;
    switch (mpTrack->mucType & (AnimTrackBase::kKindMask | AnimTrackBase::kEncodingMask))
    {
    case AnimTrackBase::kKindScalar | AnimTrackBase::kEncodingFloat:
        animtrack::EvaluateTrack<float, float, ContinuousAnimTrackKeyFinderT>(mpTrack, time, out, true);
        break;
    case AnimTrackBase::kKindScalar | AnimTrackBase::kEncodingCompressed:
        animtrack::EvaluateTrack<CompressedFloat, float, ContinuousAnimTrackKeyFinderT>(mpTrack, time, out, true);
        break;
    default:
        break;
    }
}

template <>
void AnimTrackEvaluatorT<DTVector3d>::Evaluate(float time, DTVector3d& out, bool interpolate)
{
    // Plain float vectors are the only encoding handled for this kind.
    if ((mpTrack->mucType & (AnimTrackBase::kKindMask | AnimTrackBase::kEncodingMask)) ==
        (AnimTrackBase::kKindVector | AnimTrackBase::kEncodingFloat))
    {
        animtrack::EvaluateTrack<DTVector3d, DTVector3d, DiscreteAnimTrackKeyFinderT>(mpTrack, time, out, interpolate);
    }
}

template <>
void AnimTrackEvaluatorT<DTQuaternion>::Evaluate(float time, DTQuaternion& out, bool interpolate)
{
    switch (mpTrack->mucType & (AnimTrackBase::kKindMask | AnimTrackBase::kEncodingMask))
    {
    case AnimTrackBase::kKindQuaternion | AnimTrackBase::kEncodingFloat:
        animtrack::EvaluateTrack<DTQuaternion, DTQuaternion, DiscreteAnimTrackKeyFinderT>(mpTrack, time, out, interpolate);
        break;
    case AnimTrackBase::kKindQuaternion | AnimTrackBase::kEncodingCompressed:
        GenerateInterpolationT<CompressedQuat, DTQuaternion>(time, mpTrack, out);
        break;
    case AnimTrackBase::kKindQuaternion | AnimTrackBase::kEncodingCompressed64:
        GenerateInterpolationT<CompressedQuat64, DTQuaternion>(time, mpTrack, out);
        break;
    default:
        break;
    }
}

// Explicit instantiations emit these templates here, so other sources can link to them without
// seeing the definitions; the uncompressed quaternion version below is not called in this source
// at all.
template struct ContinuousAnimTrackKeyFinderT<AnimTrackKeyT<float>>;
template struct DiscreteAnimTrackKeyFinderT<AnimTrackKeyT<DTVector3d>>;
template void GenerateInterpolationT<DTQuaternion, DTQuaternion>(float, const AnimTrackBase*, DTQuaternion&);
template void GenerateInterpolationT<CompressedQuat, DTQuaternion>(float, const AnimTrackBase*, DTQuaternion&);
template void GenerateInterpolationT<CompressedQuat64, DTQuaternion>(float, const AnimTrackBase*, DTQuaternion&);
