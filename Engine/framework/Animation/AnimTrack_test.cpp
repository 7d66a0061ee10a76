// Tracks of every kind, encoding and interpolation, written with the load-unit builder and evaluated over
// a seeded sweep of times, against a double-precision evaluation written here from the track format: a
// linear scan for the pair of keys, cycling by repeated whole spans, compressed values decoded from their
// bits.
#include "Engine/framework/Animation/AnimTrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "Engine/framework/Animation/AnimTrackEvaluation.h"
#include "Tools/LoadUnitBuilder/AnimationWriters.h"

namespace
{
// Kept as the float's value, about 4.4e-8 above the exact pi/2, so that both sides scale the 9-bit
// angles by the same constant: 511 gives this angle, 0 gives 0.
const double kHalfPi = 1.5707963705062866;  // the single-precision pi/2 of the format

// One logical value: 1, 3 or 4 doubles.
typedef std::vector<double> Value;

// Both members come from one draw: the bytes go to the track builder, the value to the reference
// track, so the engine's decoding is checked against the decoding written here.
struct Stored
{
    std::vector<uint8_t> bytes;  // the value part as stored
    Value value;                 // what it means, decoded here
};

// Example: 0x5200 has sign 0, exponent field 20 and mantissa 512, so the value is 1.5 * 2^(20 +
// 107 - 127) = 1.5. Field 31 is an ordinary exponent here, not infinity or NaN: 0x7FFF gives 4094.
double DecodeHalf(uint16_t bits)
{
    const int s = bits >> 15, e = (bits >> 10) & 31, m = bits & 1023;
    if (e == 0)
        return (s ? -1.0 : 1.0) * m * std::ldexp(1.0, -126 - 10);  // mantissa under a zero exponent field
    return (s ? -1.0 : 1.0) * std::ldexp(1.0 + m / 1024.0, e + 107 - 127);
}

// Rebuilds the vector part from two angles that cover one octant; the three top bits then mirror
// it into any of the eight. With w at its top step 2047, w is 1 and the vector part vanishes
// whatever the angles are.
Value DecodeQuat32(uint32_t b)
{
    const double w = 2.0 * ((b >> 18) & 2047) / 2047.0 - 1.0;
    const double a1 = kHalfPi * ((b >> 9) & 511) / 511.0, a2 = kHalfPi * (b & 511) / 511.0;
    // The direction below has length 1, so scaling it by sqrt(1 - w^2) makes the whole quaternion
    // unit length.
    const double s = std::sqrt(std::max(0.0, 1.0 - w * w));
    double x = std::cos(a1) * std::sin(a2), y = std::sin(a1), z = std::cos(a1) * std::cos(a2);
    if (b & 0x80000000u) x = -x;
    if (b & 0x40000000u) y = -y;
    if (b & 0x20000000u) z = -z;
    return {x * s, y * s, z * s, w};
}

Value DecodeQuat64(uint32_t w0, uint32_t w1)
{
    // The words are joined first because the second 20-bit component occupies bits 20 to 39 and so
    // crosses the word boundary.
    const uint64_t v = (uint64_t(w1) << 32) | w0;
    double c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = double((v >> (20 * i)) & 0xFFFFF) * 1.4142135 / 1048575.0 - 0.70710677;
    // Three stored components of up to 0.7071 each can have squares summing to as much as 1.5. The
    // clamp then yields 0 instead of the root of a negative number, and the result is not a unit
    // quaternion; RandomValue redraws such bits.
    double big = std::sqrt(std::max(0.0, 1.0 - c[0] * c[0] - c[1] * c[1] - c[2] * c[2]));
    if ((v >> 62) & 1)
        big = -big;
    const int omitted = int((v >> 60) & 3);
    Value q(4);
    // k moves on only when a stored component is taken. With omitted = 1 the result is c[0], big,
    // c[1], c[2].
    for (int i = 0, k = 0; i < 4; ++i)
        q[i] = i == omitted ? big : c[k++];
    return q;
}

// A random stored value of the kind/encoding bits.
Stored RandomValue(uint8_t kindEncoding, std::mt19937& rng)
{
    std::uniform_real_distribution<float> f(-4.0f, 4.0f);
    Stored s;
    // The labels are kind | encoding with the interpolation bits removed: 11 is a quaternion (3)
    // with the 32-bit encoding (8), 19 one with the 64-bit encoding (16). Any other value returns
    // an empty Stored.
    switch (kindEncoding)
    {
    case 0:
    {
        const float v = f(rng);
        lub::PackF32(s.bytes, v);
        s.value = {v};
        break;
    }
    case 8:
    {
        // Exponent fields 15 to 24 keep the magnitude between 2^-5 and just under 32, so that the
        // absolute and relative tolerances of the sweep stay meaningful. The zero exponent field
        // is not drawn.
        const uint16_t bits = uint16_t((rng() & 0x8000u) | ((15 + rng() % 10) << 10) | (rng() & 1023u));
        lub::PackU16(s.bytes, bits);
        s.value = {DecodeHalf(bits)};
        break;
    }
    case 1:
        for (int i = 0; i < 3; ++i)
        {
            const float v = f(rng);
            lub::PackF32(s.bytes, v);
            s.value.push_back(v);
        }
        break;
    case 3:
    {
        float q[4], n = 0;
        for (float& c : q)
        {
            c = f(rng);
            n += c * c;
        }
        // Bytes and reference take the same rounded float quotient, so the stored quaternion is
        // unit length only to float precision but identical on both sides.
        for (float c : q)
        {
            lub::PackF32(s.bytes, c / std::sqrt(n));
            s.value.push_back(c / std::sqrt(n));
        }
        break;
    }
    case 11:
    {
        // Every 32-bit pattern decodes to a unit quaternion, so raw random bits need no filtering,
        // unlike the 64-bit encoding below.
        const uint32_t bits = rng();
        lub::PackU32(s.bytes, bits);
        s.value = DecodeQuat32(bits);
        break;
    }
    case 19:
    {
        uint32_t w0, w1;
        Value v;
        do  // components whose squares leave room for the omitted one
        {
            w0 = rng();
            // Clears bit 63, which the decoding above does not read; bits 60 to 62 stay random, so
            // each component gets omitted, with either sign.
            w1 = rng() & 0x7FFFFFFFu;
            // The loop condition looks at the omitted component, whose index is in bits 28 and 29
            // of w1. Below 0.3 its square root would magnify rounding errors of the other three,
            // and a clamped 0 is rejected by the same test.
            v = DecodeQuat64(w0, w1);
        } while (std::fabs(v[int((w1 >> 28) & 3)]) < 0.3);
        lub::PackU32(s.bytes, w0);
        lub::PackU32(s.bytes, w1);
        s.value = v;
        break;
    }
    }
    return s;
}

// The reference's view of a track. The times are doubles but hold exact float values, since
// MakeTrack gives the same floats to the builder.
struct RefTrack
{
    uint8_t type, cycle;
    // Enters the evaluation of scalar tracks only; the discrete kinds take their span from the
    // first and last key.
    double length;
    std::vector<double> times;
    std::vector<std::vector<Value>> parts;  // per key: 1 value (plain), 2 (a, b) or 4 (a, b, c, d)
};

double Dot(const Value& a, const Value& b)
{
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        d += a[i] * b[i];
    return d;
}

// Applied after a linear blend and after a segment polynomial, the places where the engine
// normalises too. Scalars and vectors pass through unchanged, as their length is part of the
// value.
void NormaliseIfQuat(Value& v, bool quat)
{
    if (!quat)
        return;
    const double n = std::sqrt(Dot(v, v));
    for (double& c : v)
        c /= n;
}

// The pair (i, j) and fraction by the rules of the continuous (scalar) or discrete span.
void RefFind(const RefTrack& r, double time, size_t* i, size_t* j, double* t)
{
    const size_t n = r.times.size();
    const double first = r.times[0], last = r.times[n - 1];
    const bool scalar = (r.type & 7) == 0;
    // A lone vector or quaternion key has no neighbour, and n - 2 further down would wrap around,
    // so it is paired with itself before any span is computed.
    if (!scalar && n == 1)
    {
        *i = *j = 0;
        *t = 0;
        return;
    }
    const double span = scalar ? r.length : last - first;
    // The span's end as the stored single-precision fields add up.
    const double end = scalar ? double(float(first) + float(r.length)) : last;
    if (time < first)
    {
        // Clamping before the span: a scalar track pairs the first key with itself, a discrete one
        // uses the first real pair at fraction 0. Both give the value at the start of key 0.
        if (!(r.cycle & 1))
        {
            *i = 0;
            *j = scalar ? 0 : 1;
            *t = 0;
            return;
        }
        // Example: first key at 1, span 2, time -2.5 becomes -0.5 and then 1.5. The loop needs a
        // positive span, which MakeTrack ensures with key steps and a length of at least 0.1.
        while (time < first)
            time += span;
    }
    else if (time > end)
    {
        // Clamping after the span differs by kind. A scalar track runs its last key's own segment
        // to t = 1; a discrete one stays on the pair (n - 2, n - 1) at t = 1, so a segment is
        // taken from key n - 2 and the last key's coefficients are not used.
        if (!(r.cycle & 4))
        {
            *i = scalar ? n - 1 : n - 2;
            *j = n - 1;
            *t = 1;
            return;
        }
        while (time > end)
            time -= span;
    }
    // A scalar track's last key still covers the stretch up to the span's end: with the last key
    // at 2, the end at 2.5 and a time of 2.25 the fraction is 0.5. A discrete span ends at the
    // last key, hence the fixed fraction 1.
    if (time >= last)
    {
        *i = scalar ? n - 1 : n - 2;
        *j = n - 1;
        *t = scalar ? (time - last) / (end - last) : 1.0;
        return;
    }
    // Relies on first <= time < last, which the branches above establish; without it no pair would
    // stop the scan.
    size_t k = 0;
    while (!(r.times[k] <= time && time < r.times[k + 1]))
        ++k;
    *i = k;
    *j = k + 1;
    *t = (time - r.times[k]) / (r.times[k + 1] - r.times[k]);
}

// Finds the pair, then applies the mode to whole Values component by component, so one body serves
// scalars, vectors and quaternions. Only the linear mode reads the second key of the pair; step
// and segments depend on key i and t alone.
Value RefEvaluate(const RefTrack& r, double time, bool interpolate)
{
    const bool quat = (r.type & 7) == 3;
    size_t i, j;
    double t;
    RefFind(r, time, &i, &j, &t);
    const std::vector<Value>& k0 = r.parts[i];
    Value out = k0[0];
    switch (r.type & 0xE0)
    {
    case 0x20:
        break;
    case 0x40:
        if (interpolate)
        {
            // A copy, because it may be negated: q and -q are the same rotation, and a negative
            // dot product means the blend would otherwise take the long way round.
            Value b = r.parts[j][0];
            if (quat && Dot(k0[0], b) < 0)
                for (double& c : b)
                    c = -c;
            for (size_t c = 0; c < out.size(); ++c)
                out[c] = k0[0][c] * (1 - t) + b[c] * t;
            NormaliseIfQuat(out, quat);
        }
        break;
    case 0x60:
        if (!interpolate)
            t = 0;
        // At t = 0 this leaves the second part, b, which is therefore what a declined
        // interpolation returns, not the first part. For the cubic below it is the fourth part, d.
        for (size_t c = 0; c < out.size(); ++c)
            out[c] = k0[0][c] * t + k0[1][c];
        NormaliseIfQuat(out, quat);
        break;
    case 0x80:
        if (!interpolate)
            t = 0;
        for (size_t c = 0; c < out.size(); ++c)
            out[c] = ((k0[0][c] * t + k0[1][c]) * t + k0[2][c]) * t + k0[3][c];
        NormaliseIfQuat(out, quat);
        break;
    }
    return out;
}

struct Built
{
    RefTrack ref;
    std::vector<uint32_t> words;  // the track's bytes on a 4-byte boundary
    // Points into words, so it holds only while this Built lives and words is not resized.
    const AnimTrackBase* Track() const { return reinterpret_cast<const AnimTrackBase*>(words.data()); }
};

// Feeds the same random times, values and length to the builder's description and to the
// reference, then keeps the builder's bytes. Between 1 and 6 keys are made, so lone keys, which
// have special rules in both finders, come up as well.
Built MakeTrack(uint8_t type, uint8_t cycle, std::mt19937& rng)
{
    std::uniform_real_distribution<double> step(0.1, 1.0);
    Built b;
    b.ref.type = type;
    b.ref.cycle = cycle;
    const uint32_t keys = 1 + rng() % 6;
    // Coefficients per key: a linear segment stores 2, a cubic one 4, step and linear a single
    // value.
    const int parts = (type & 0xE0) == 0x60 ? 2 : (type & 0xE0) == 0x80 ? 4 : 1;
    lub::AnimTrackDesc d;
    d.mType = type;
    d.mCycle = cycle;
    d.mTarget = 3;
    float time = float(step(rng) * 2 - 1.0);
    for (uint32_t k = 0; k < keys; ++k)
    {
        d.mTimes.push_back(time);
        b.ref.times.push_back(time);
        // Steps of at least 0.1 keep the key times strictly increasing, which the key search and
        // the kept hint rely on.
        time += float(step(rng));
        std::vector<uint8_t> bytes;
        std::vector<Value> values;
        for (int p = 0; p < parts; ++p)
        {
            // The mask 0x1F removes the interpolation bits and leaves kind and encoding, the form
            // RandomValue switches on.
            Stored s = RandomValue(type & 0x1F, rng);
            bytes.insert(bytes.end(), s.bytes.begin(), s.bytes.end());
            values.push_back(s.value);
        }
        d.mValues.push_back(bytes);
        b.ref.parts.push_back(values);
    }
    // The length exceeds the distance between first and last key by 0.1 to 1, so a scalar track's
    // last key has a stretch of its own to be evaluated in.
    d.mLength = float(b.ref.times.back() - b.ref.times.front() + step(rng));
    // Read back from the rounded float rather than from the double expression, so the reference
    // uses the length that is stored.
    b.ref.length = d.mLength;
    const std::vector<uint8_t> bytes = lub::WriteAnimTrack(d);
    // Rounds up to whole words, so 14 bytes take 4 words. The word vector supplies the 4-byte
    // alignment that the track head's float needs and a byte vector does not promise.
    b.words.resize((bytes.size() + 3) / 4);
    std::memcpy(b.words.data(), bytes.data(), bytes.size());
    return b;
}

// The engine's value as doubles (quaternions x, y, z, w).
Value Evaluate(const AnimTrackBase* track, float time, bool interpolate)
{
    // Each output starts at -1234, a value the generated keys cannot produce, so an evaluation
    // that writes nothing is visible in the result. Kinds that do not exist take the quaternion
    // branch and come back as four such values.
    switch (track->GetKind())
    {
    case AnimTrackBase::kKindScalar:
    {
        float v = -1234.0f;
        AnimTrackEvaluatorT<float>(track).Evaluate(time, v, interpolate);
        return {v};
    }
    case AnimTrackBase::kKindVector:
    {
        DTVector3d v(-1234.0f, -1234.0f, -1234.0f);
        AnimTrackEvaluatorT<DTVector3d>(track).Evaluate(time, v, interpolate);
        return {v.x, v.y, v.z};
    }
    default:
    {
        DTQuaternion q(-1234.0f, -1234.0f, -1234.0f, -1234.0f);
        AnimTrackEvaluatorT<DTQuaternion>(track).Evaluate(time, q, interpolate);
        return {q.x, q.y, q.z, q.w};
    }
    }
}

// The six combinations of kind and encoding that exist, written as kind | encoding;
// TypesThatDoNotExistWriteNothing covers examples of the others.
const uint8_t kKindEncodings[] = {0, 8, 1, 3, 11, 19};
const uint8_t kModes[] = {0x20, 0x40, 0x60, 0x80};
// Bit 0 cycles before the span and bit 2 after it, so these are neither, before only, after only
// and both.
const uint8_t kCycles[] = {0, 1, 4, 5};
}  // namespace

// Crosses 6 kind and encoding pairs, 4 modes and 4 cycle settings with 12 random tracks each, 1152
// tracks in all. The seed is fixed, so a failing combination comes up again on the next run.
TEST(AnimTrack, EveryKindEncodingAndModeMatchesTheDoublePrecisionEvaluation)
{
    std::mt19937 rng(20261219);
    for (uint8_t ke : kKindEncodings)
        for (uint8_t mode : kModes)
            for (uint8_t cycle : kCycles)
                for (int round = 0; round < 12; ++round)
                {
                    const uint8_t type = uint8_t(ke | mode);
                    Built b = MakeTrack(type, cycle, rng);
                    const RefTrack& r = b.ref;
                    const bool scalar = (type & 7) == 0;
                    const double first = r.times.front();
                    const double end = scalar ? double(float(first) + float(r.length)) : r.times.back();
                    // A lone vector or quaternion key has a span of 0; the lower bound of 0.1
                    // still spreads the sample times around it.
                    const double span = std::max(end - first, 0.1);
                    // The exact key times are included because the pair changes there: a time
                    // equal to a key belongs to the pair that starts with it, except at the end of
                    // the keys.
                    std::vector<double> times(r.times.begin(), r.times.end());
                    times.push_back(end);
                    times.push_back(first - 0.01);
                    // With cycling this takes three subtractions of the span and lands in its
                    // middle; without it the time clamps to the end.
                    times.push_back(end + 2.5 * span);
                    std::uniform_real_distribution<double> any(first - 3 * span, end + 3 * span);
                    for (int s = 0; s < 40; ++s)
                        times.push_back(float(any(rng)));
                    for (double time : times)
                        for (bool interpolate : {true, false})
                        {
                            // Interpolation can be declined only by f32 vector and quaternion tracks.
                            const bool honoured = type == (1 | mode) || type == (3 | mode);
                            // Both sides receive the time after the same rounding to float, since
                            // sums such as first - 0.01 are generally not floats. Where the flag
                            // is not honoured the reference blends regardless.
                            const Value want = RefEvaluate(r, float(time), interpolate || !honoured);
                            if ((type & 7) == 3 && (mode & 0x60) == 0x60 && std::fabs(Dot(want, want) - 1) > 1e-9)
                                continue;  // a segment polynomial near zero has no stable direction
                            const Value got = Evaluate(b.Track(), float(time), interpolate);
                            ASSERT_EQ(got.size(), want.size());
                            for (size_t c = 0; c < want.size(); ++c)
                            {
                                // The relative part matters for large values: at 30 the allowance
                                // is 2e-4 + 6e-4 = 8e-4, while near zero the absolute part alone
                                // applies.
                                ASSERT_NEAR(got[c], want[c], 2e-4 + 2e-5 * std::fabs(want[c]))
                                    << "type 0x" << std::hex << int(type) << " cycle " << int(cycle) << std::dec
                                    << " keys " << r.times.size() << " time " << time << " interpolate "
                                    << interpolate << " component " << c << " first " << r.times.front() << " last " << r.times.back() << " length " << r.length;
                            }
                        }
                }
}

TEST(AnimTrack, CompressedValuesDecodeAsTheFormatGives)
{
    // Exactly representable values, so the decoder and the builder's encoder can both be compared
    // without tolerance. 0x7FFF is the largest value and 0x0400 the smallest with a nonzero
    // exponent field, 2^(1 + 107 - 127) = 2^-19.
    const struct
    {
        uint16_t bits;
        float value;
    } halves[] = {{0x5000, 1.0f}, {0xD000, -1.0f}, {0x4C00, 0.5f}, {0x5200, 1.5f}, {0x7FFF, 4094.0f},
                  {0x0400, std::ldexp(1.0f, -19)}, {0x0000, 0.0f}};
    for (const auto& h : halves)
    {
        EXPECT_EQ(CompressedFloat{h.bits}.Decode(), h.value) << std::hex << h.bits;
        EXPECT_EQ(lub::CompressFloat(h.value), h.bits) << h.value;
    }
    DTQuaternion q;
    // With w at its top step the vector part has length 0, so neither the angles nor the three
    // sign bits may leave a trace in it. The sum uses magnitudes because a mirrored zero may be
    // -0.
    for (uint32_t angles : {0u, 0x1FFu, 0x3FFFFu, 0x12345u})
    {
        CompressedQuat{(2047u << 18) | angles | 0xE0000000u}.Decode(q);
        EXPECT_EQ(q.w, 1.0f);
        EXPECT_EQ(std::fabs(q.x) + std::fabs(q.y) + std::fabs(q.z), 0.0f);
    }
    // w has the largest magnitude, so it is the one omitted; decoding recovers it as -sqrt(1 -
    // 0.01 - 0.04 - 0.09), about -0.927, with the sign taken from its own bit.
    const std::array<uint32_t, 2> negW = lub::CompressQuat64(0.1f, 0.2f, 0.3f, -0.927f);
    EXPECT_EQ(negW[1] >> 28, 0x7u);  // index 3, sign bit 30 set
    CompressedQuat64{negW[0], negW[1]}.Decode(q);
    EXPECT_LT(q.w, -0.9f);
    EXPECT_NEAR(q.z, 0.3f, 1e-5f);
    // The builder's encoders land within the formats' resolution.
    CompressedQuat{lub::CompressQuat(0.48f, -0.6f, 0.64f, 0.0f)}.Decode(q);
    // The tolerance follows from the coarse steps: pi/2 / 511 is about 0.003 per angle step, and w
    // = 0 falls between two steps, so it comes back as about 0.0005 in magnitude.
    EXPECT_NEAR(q.x, 0.48f, 4e-3f);
    EXPECT_NEAR(q.y, -0.6f, 4e-3f);
    EXPECT_NEAR(q.z, 0.64f, 4e-3f);
}

TEST(AnimTrack, TimesThatCannotAdvanceGiveADefinedValue)
{
    const float inf = std::numeric_limits<float>::infinity();
    // At 3e7 neighbouring floats are 2 apart, so subtracting a span below 1 would not move the
    // time at all; it and 1e30 need the single fmod step. Infinities cannot be cycled and clamp,
    // and NaN is taken as the first key's time.
    const float times[] = {1e30f, -1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 3e7f};
    std::mt19937 rng(7);
    for (uint8_t ke : kKindEncodings)
        for (uint8_t cycle : kCycles)
        {
            Built b = MakeTrack(uint8_t(ke | 0x40), cycle, rng);
            for (float t : times)
            {
                // A finite value other than -1234 shows that the evaluation both ended and wrote
                // its output.
                const Value v = Evaluate(b.Track(), t, true);
                for (double c : v)
                    EXPECT_TRUE(std::isfinite(c) && c != -1234.0) << int(ke) << " " << t;
            }
            const Value nan = Evaluate(b.Track(), std::numeric_limits<float>::quiet_NaN(), true);
            EXPECT_EQ(nan, Evaluate(b.Track(), float(b.ref.times.front()), true));
        }
    // Spans that are zero or negative with the cycle flags set: clamped, never shifted for ever.
    lub::AnimTrackDesc d = lub::ScalarTrack(0, 3, {0.5f, 1.0f}, {2.0f, 3.0f}, -1.0f);
    d.mCycle = 5;
    for (float length : {0.0f, -1.0f})
    {
        // Length 0 puts the span's end on the first key at 0.5, and length -1 puts it at -0.5,
        // before the first key. CycleUp and CycleDown refuse both spans, so -5 gives the first
        // key's value 2 and 9 the last key's value 3.
        d.mLength = length;
        std::vector<uint8_t> bytes = lub::WriteAnimTrack(d);
        std::vector<uint32_t> words((bytes.size() + 3) / 4);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        const AnimTrackBase* track = reinterpret_cast<const AnimTrackBase*>(words.data());
        EXPECT_EQ(Evaluate(track, -5.0f, true), Value{2.0});
        EXPECT_EQ(Evaluate(track, 9.0f, true), Value{3.0});
    }
    // A lone key whose span is below the time's precision: cycling up, then down, leaves the time just
    // before the key, where there is no pair of keys to search.
    // Spans from a few hundredths of an ulp to a few ulps of the key's time, times a few ulps around it.
    for (float length = 1e-8f; length < 1e-6f; length *= 1.37f)
    {
        lub::AnimTrackDesc lone = lub::ScalarTrack(0, 3, {2.0f}, {7.0f}, length);
        lone.mCycle = 5;
        std::vector<uint8_t> bytes = lub::WriteAnimTrack(lone);
        std::vector<uint32_t> words((bytes.size() + 3) / 4);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        // Starts about eight floats below the key at 2 and steps one float at a time to beyond it,
        // so times before, on and after the key are tried with each length. A lone key must give
        // its value 7 at all of them.
        float time = 1.9999990f;
        for (int step = 0; step < 24; ++step, time = std::nextafter(time, 3.0f))
        {
            EXPECT_EQ(Evaluate(reinterpret_cast<const AnimTrackBase*>(words.data()), time, true), Value{7.0})
                << length << " " << time;
        }
    }
}

TEST(AnimTrack, TypesThatDoNotExistWriteNothing)
{
    // Kinds 2 and 4-7, interpolation 0 and 0xA0-0xE0, and the combinations the format lacks.
    for (uint8_t type : {0x42, 0x44, 0x47, 0x00, 0x03, 0xA0, 0xC3, 0xE1, 0x49, 0x51, 0x50})
    {
        // Zeroed room for the head and 20 bytes of key data. With the key count set to 1, it is
        // the type and not an empty track that has to stop the evaluation.
        uint32_t words[8] = {};
        AnimTrackBase* track = reinterpret_cast<AnimTrackBase*>(words);
        track->mucType = type;
        track->muiKeyCount = 1;
        EXPECT_EQ(AnimTrackBase::GetKeyStride(type), 0u);
        for (const Value& v : {Evaluate(track, 0.0f, true)})
            for (double c : v)
                EXPECT_EQ(c, -1234.0) << std::hex << int(type);
    }
    uint32_t words[4] = {};
    AnimTrackBase* empty = reinterpret_cast<AnimTrackBase*>(words);
    // 0x43 is a valid float linear quaternion type, and the zeroed head gives it a key count of 0:
    // here the missing keys are what prevents the write.
    empty->mucType = 0x43;
    EXPECT_EQ(Evaluate(empty, 0.0f, true), (Value{-1234.0, -1234.0, -1234.0, -1234.0}));
}

// The joint node keeps the key pair of each track from one evaluation to the next: whatever the times
// that follow (steps forward and back, jumps, times outside the keys), the value is the one a fresh
// search gives, bit for bit.
TEST(AnimTrack, AKeptKeyPairGivesTheValueOfAFreshSearch)
{
    std::mt19937 rng(11);
    std::vector<float> times;
    std::vector<std::array<float, 4>> quats;
    std::vector<std::array<float, 3>> vectors;
    for (int k = 0; k < 9; ++k)
    {
        // Every third key is 0.05 late, so the intervals are 0.30, 0.20 and 0.25 in turn. Uneven
        // spacing makes the interpolation search's first guess miss at times.
        times.push_back(0.25f * float(k) + (k % 3 == 1 ? 0.05f : 0.0f));
        quats.push_back({0.1f * float(k), 0.2f, -0.05f * float(k), 1.0f});
        vectors.push_back({float(k), float(k * k), -float(k)});
    }
    for (uint8_t cycle : {uint8_t(0), uint8_t(5)})
    {
        lub::AnimTrackDesc q = lub::QuaternionTrack(0, times, quats);
        lub::AnimTrackDesc v = lub::VectorTrack(0, 23, times, vectors);
        q.mCycle = v.mCycle = cycle;
        std::vector<uint32_t> qw, vw;
        for (auto [desc, words] : {std::pair<lub::AnimTrackDesc*, std::vector<uint32_t>*>{&q, &qw}, {&v, &vw}})
        {
            const std::vector<uint8_t> bytes = lub::WriteAnimTrack(*desc);
            words->resize((bytes.size() + 3) / 4);
            std::memcpy(words->data(), bytes.data(), bytes.size());
        }
        const AnimTrackBase* qt = reinterpret_cast<const AnimTrackBase*>(qw.data());
        const AnimTrackBase* vt = reinterpret_cast<const AnimTrackBase*>(vw.data());
        // The hints carry over through all 2000 times, so each evaluation starts from whatever
        // pair the one before it left.
        uint16_t qHint = 0, vHint = 0;
        float t = 0.0f;
        std::uniform_real_distribution<float> small(-0.05f, 0.2f), jump(-4.0f, 6.0f);
        for (int i = 0; i < 2000; ++i)
        {
            // Every 17th time is a jump that may leave the keys' range of 0 to 2, every 13th falls
            // exactly on a key, and the rest are small steps that drift forward, as playback does.
            t = i % 17 == 0 ? jump(rng) : i % 13 == 0 ? times[size_t(i) % times.size()] : t + small(rng);
            DTQuaternion kept(9, 9, 9, 9), fresh(9, 9, 9, 9);
            animtrack::EvaluateTrack<DTQuaternion, DTQuaternion, DiscreteAnimTrackKeyFinderT>(qt, t, kept, true, &qHint);
            animtrack::EvaluateTrack<DTQuaternion, DTQuaternion, DiscreteAnimTrackKeyFinderT>(qt, t, fresh, true);
            // Compares bytes, so even a difference between 0 and -0 fails.
            ASSERT_EQ(std::memcmp(&kept, &fresh, sizeof(kept)), 0) << t;
            // Nine keys form eight pairs, so a usable hint is 0 to 7 and leaves a key after it.
            ASSERT_LT(qHint, 8u);
            DTVector3d keptV(9, 9, 9), freshV(9, 9, 9);
            animtrack::EvaluateTrack<DTVector3d, DTVector3d, DiscreteAnimTrackKeyFinderT>(vt, t, keptV, true, &vHint);
            animtrack::EvaluateTrack<DTVector3d, DTVector3d, DiscreteAnimTrackKeyFinderT>(vt, t, freshV, true);
            ASSERT_EQ(std::memcmp(&keptV, &freshV, sizeof(keptV)), 0) << t;
            // The joint node's short way, from the pair before: the same bits when it answers, nothing
            // written (and the search left to the full evaluation) when the time left the pair or the next.
            for (uint16_t back : {uint16_t(1), uint16_t(2)})
            {
                // Steps the hint back by one pair, which the short way can make up, or by two,
                // which it cannot; near the start it stops at 0 instead of wrapping.
                const uint16_t from = uint16_t(qHint >= back ? qHint - back : 0);
                uint16_t shortHint = from;
                DTQuaternion shortQ(9, 9, 9, 9);
                // The short way reaches the pair at from and the next one. From pair 7 the index
                // is held at 8, the last key, so only that one pair counts.
                const bool inReach = times[from] <= t && t < times[std::min<size_t>(from + 2u, times.size() - 1)];
                ASSERT_EQ(animtrack::LinearAtHint(qt, t, shortHint, shortQ), inReach) << t;
                if (inReach)
                {
                    ASSERT_EQ(std::memcmp(&shortQ, &fresh, sizeof(fresh)), 0) << t;
                    ASSERT_EQ(shortHint, qHint) << t;
                }
                else
                {
                    ASSERT_EQ(shortQ.x, 9.0f) << t;
                }
            }
            // This hint was just updated by the full evaluation and already holds any time within
            // the keys, so the short way may decline only times before the first key or from the
            // last key on.
            uint16_t shortVHint = vHint;
            DTVector3d shortV(9, 9, 9);
            if (animtrack::LinearAtHint(vt, t, shortVHint, shortV))
                ASSERT_EQ(std::memcmp(&shortV, &freshV, sizeof(freshV)), 0) << t;
            else
                ASSERT_TRUE(t < times.front() || t >= times.back()) << t;
        }
    }
}

// The inlined blends the joint and blend nodes run per joint are the quaternion class's own, bit for bit.
TEST(AnimTrack, InlinedQuaternionBlendsAreTheQuaternionClasssOwn)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> c(-1.0f, 1.0f), u(0.0f, 1.0f);
    for (int i = 0; i < 20000; ++i)
    {
        const DTQuaternion a(c(rng), c(rng), c(rng), c(rng));
        // Near, opposite and equal partners; the parameter's ends and middle as well as random ones.
        const DTQuaternion b = i % 3 == 0 ? DTQuaternion(-a.x, -a.y, -a.z, -a.w + 0.01f * c(rng))
                               : i % 7 == 0 ? a
                                            : DTQuaternion(c(rng), c(rng), c(rng), c(rng));
        // Every fifth round uses exactly 0, 0.5 or 1; 0.5 is where QLerp changes from one branch
        // of its corrected parameter to the other.
        const float t = i % 5 == 0 ? float(i % 3) * 0.5f : u(rng);
        DTQuaternion lerp;
        lerp.Lerp(a, b, t);
        // Blend normalises its result itself, so the class's Lerp is normalised here before the
        // two are compared; QLerp below is compared as it is returned.
        animtrack::Normalise(lerp);
        const DTQuaternion blend = animtrack::Blend(a, b, t);
        ASSERT_EQ(std::memcmp(&blend, &lerp, sizeof(lerp)), 0) << i;
        DTQuaternion qlerp;
        qlerp.QLerp(a, b, t);
        const DTQuaternion inlined = animtrack::QLerp(a, b, t);
        ASSERT_EQ(std::memcmp(&inlined, &qlerp, sizeof(qlerp)), 0) << i;
    }
}
