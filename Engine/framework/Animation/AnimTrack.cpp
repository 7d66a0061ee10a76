#include "Engine/framework/Animation/AnimTrack.h"

#include <cmath>

float CompressedFloat::Decode() const
{
    const uint32_t sign = (muiBits & 0x8000u) << 16;
    const uint32_t exponent = (muiBits >> 10) & 0x1Fu;
    const uint32_t mantissa = muiBits & 0x3FFu;
    const uint32_t bits = sign | ((exponent != 0 ? exponent + 107u : 0u) << 23) | (mantissa << 13);
    float f;
    static_assert(sizeof(f) == sizeof(bits), "");
    __builtin_memcpy(&f, &bits, sizeof(f));
    return f;
}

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
    const float s = rest > 0.0f ? std::sqrt(rest) : 0.0f;
    out = DTQuaternion(x * s, y * s, z * s, w);
}

void CompressedQuat64::Decode(DTQuaternion& out) const
{
    const uint64_t v = (static_cast<uint64_t>(muiW1) << 32) | muiW0;
    float c[3];
    for (int i = 0; i < 3; ++i)
    {
        const uint32_t stored = static_cast<uint32_t>((v >> (20 * i)) & 0xFFFFFu);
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
        q[i] = i == omitted ? big : c[k++];
    }
    out = DTQuaternion(q[0], q[1], q[2], q[3]);
}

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

namespace
{
// Moves a time outside the span by whole spans until it is not below lo (up) or not above hi (down), as
// repeated addition does. A span that is not positive or a time that is not finite cannot be cycled: false.
bool CycleUp(float& time, float lo, float span)
{
    if (!(span > 0.0f) || !std::isfinite(time) || !std::isfinite(span))
        return false;
    for (int i = 0; i < 64 && time < lo; ++i)
        time += span;
    if (time < lo)
    {
        // Far away: the same place in one step (the repeated sum would take too long or stall).
        const double back = std::fmod(static_cast<double>(lo) - time, static_cast<double>(span));
        time = static_cast<float>(back > 0.0 ? lo + (span - back) : lo);
        if (time < lo)
            time = lo;
    }
    return true;
}

bool CycleDown(float& time, float hi, float span)
{
    if (!(span > 0.0f) || !std::isfinite(time) || !std::isfinite(span))
        return false;
    for (int i = 0; i < 64 && time > hi; ++i)
        time -= span;
    if (time > hi)
    {
        const double over = std::fmod(static_cast<double>(time) - hi, static_cast<double>(span));
        time = static_cast<float>(over > 0.0 ? hi - (span - over) : hi);
        if (time > hi)
            time = hi;
    }
    return true;
}

// The pair (i, i + 1) with time[i] <= time < time[i + 1] for first <= time < last, by interpolation
// search. Keys out of order cannot make it read outside the keys or loop.
template <class K>
uint32_t SearchKeys(const K* keys, uint32_t count, float time)
{
    uint32_t lo = 0;
    uint32_t hi = count - 1;
    while (lo < hi)
    {
        const float f = (time - keys[lo].mfTime) / (keys[hi].mfTime - keys[lo].mfTime) * static_cast<float>(hi - lo);
        uint32_t g = !(f >= 0.0f) ? lo : f >= static_cast<float>(hi - lo) ? hi : lo + static_cast<uint32_t>(f);
        if (g == hi)
            g = hi - 1;
        if (time < keys[g].mfTime)
            hi = g;
        else if (time >= keys[g + 1].mfTime)
            lo = g + 1;
        else
            return g;
    }
    return lo < count - 1 ? lo : count - 2;
}

template <class K>
float Fraction(const K& a, const K& b, float time)
{
    const float d = b.mfTime - a.mfTime;
    const float t = (time - a.mfTime) / d;
    return d > 0.0f && std::isfinite(t) ? t : 0.0f;
}
}  // namespace

template <class K>
void ContinuousAnimTrackKeyFinderT<K>::FindKeyAtTime(const K* keys, uint16_t count, float time, uint16_t* hint,
                                                     float length, bool cycleBefore, bool cycleAfter,
                                                     const K** first, const K** second, float* t)
{
    const K* last = &keys[count - 1];
    const float start = keys[0].mfTime;
    const float end = start + length;
    if (std::isnan(time))
        time = start;
    if (time < start)
    {
        if (!(cycleBefore && CycleUp(time, start, length)))
        {
            *first = *second = &keys[0];
            *t = 0.0f;
            return;
        }
    }
    else if (time > end)
    {
        if (!(cycleAfter && CycleDown(time, end, length)))
        {
            *first = *second = last;
            *t = 1.0f;
            return;
        }
    }
    if (time >= last->mfTime)
    {
        // The last key covers the rest of the span; a last key on the span's end is taken at its start.
        const float rest = end - last->mfTime;
        const float f = (time - last->mfTime) / rest;
        *first = *second = last;
        *t = rest > 0.0f && std::isfinite(f) ? f : 0.0f;
        return;
    }
    const uint32_t i = SearchKeys(keys, count, time);
    *hint = static_cast<uint16_t>(i);
    *first = &keys[i];
    *second = &keys[i + 1];
    *t = Fraction(keys[i], keys[i + 1], time);
}

template <class K>
void DiscreteAnimTrackKeyFinderT<K>::FindKeyAtTime(const K* keys, uint16_t count, float time, uint16_t* hint,
                                                   float length, bool cycleBefore, bool cycleAfter,
                                                   const K** first, const K** second, float* t)
{
    (void)length;
    if (count == 1)
    {
        *first = *second = &keys[0];
        *t = 0.0f;
        return;
    }
    const float start = keys[0].mfTime;
    const float last = keys[count - 1].mfTime;
    const float span = last - start;
    if (std::isnan(time))
        time = start;
    if (time < start)
    {
        if (!(cycleBefore && CycleUp(time, start, span)))
        {
            *first = &keys[0];
            *second = &keys[1];
            *t = 0.0f;
            return;
        }
    }
    else if (time > last)
    {
        if (!(cycleAfter && CycleDown(time, last, span)))
        {
            *first = &keys[count - 2];
            *second = &keys[count - 1];
            *t = 1.0f;
            return;
        }
    }
    if (time >= last)
    {
        *first = &keys[count - 2];
        *second = &keys[count - 1];
        *t = 1.0f;
        return;
    }
    const uint32_t i = SearchKeys(keys, count, time);
    *hint = static_cast<uint16_t>(i);
    *first = &keys[i];
    *second = &keys[i + 1];
    *t = Fraction(keys[i], keys[i + 1], time);
}

namespace
{
inline void Decode(float s, float& out) { out = s; }
inline void Decode(const CompressedFloat& s, float& out) { out = s.Decode(); }
inline void Decode(const DTVector3d& s, DTVector3d& out) { out = s; }
inline void Decode(const DTQuaternion& s, DTQuaternion& out) { out = s; }
inline void Decode(const CompressedQuat& s, DTQuaternion& out) { s.Decode(out); }
inline void Decode(const CompressedQuat64& s, DTQuaternion& out) { s.Decode(out); }

inline float Blend(float a, float b, float t) { return a * (1.0f - t) + b * t; }
inline DTVector3d Blend(const DTVector3d& a, const DTVector3d& b, float t)
{
    return DTVector3d(Blend(a.x, b.x, t), Blend(a.y, b.y, t), Blend(a.z, b.z, t));
}
inline DTQuaternion Blend(const DTQuaternion& a, const DTQuaternion& b, float t)
{
    DTQuaternion q;
    q.Lerp(a, b, t);
    q.Normalize();
    return q;
}

// Segment polynomials; quaternions are evaluated per component and normalised.
inline float Linear(float a, float b, float t) { return a * t + b; }
inline float Cubic(float a, float b, float c, float d, float t) { return ((a * t + b) * t + c) * t + d; }
inline DTVector3d Linear(const DTVector3d& a, const DTVector3d& b, float t)
{
    return DTVector3d(Linear(a.x, b.x, t), Linear(a.y, b.y, t), Linear(a.z, b.z, t));
}
inline DTVector3d Cubic(const DTVector3d& a, const DTVector3d& b, const DTVector3d& c, const DTVector3d& d, float t)
{
    return DTVector3d(Cubic(a.x, b.x, c.x, d.x, t), Cubic(a.y, b.y, c.y, d.y, t), Cubic(a.z, b.z, c.z, d.z, t));
}
inline DTQuaternion Linear(const DTQuaternion& a, const DTQuaternion& b, float t)
{
    DTQuaternion q(Linear(a.x, b.x, t), Linear(a.y, b.y, t), Linear(a.z, b.z, t), Linear(a.w, b.w, t));
    q.Normalize();
    return q;
}
inline DTQuaternion Cubic(const DTQuaternion& a, const DTQuaternion& b, const DTQuaternion& c,
                          const DTQuaternion& d, float t)
{
    DTQuaternion q(Cubic(a.x, b.x, c.x, d.x, t), Cubic(a.y, b.y, c.y, d.y, t), Cubic(a.z, b.z, c.z, d.z, t),
                   Cubic(a.w, b.w, c.w, d.w, t));
    q.Normalize();
    return q;
}

template <template <class> class Finder, class K>
void Find(const AnimTrackBase* track, float time, const K** a, const K** b, float* t)
{
    uint16_t hint = 0;
    Finder<K>::FindKeyAtTime(reinterpret_cast<const K*>(track->GetKeys()), track->muiKeyCount, time, &hint,
                             track->mfLength, (track->mucCycle & AnimTrackBase::kCycleBefore) != 0,
                             (track->mucCycle & AnimTrackBase::kCycleAfter) != 0, a, b, t);
}

// One stored value type S into the output type T by the track's interpolation. blend = false takes the
// first key of the pair as it starts (a segment at t = 0).
template <class S, class T, template <class> class Finder>
void EvaluateTrack(const AnimTrackBase* track, float time, T& out, bool blend)
{
    if (track->muiKeyCount == 0)
        return;
    float t = 0.0f;
    switch (track->GetInterpolation())
    {
    case AnimTrackBase::kStep:
    case AnimTrackBase::kLinear:
    {
        const AnimTrackKeyT<S>* a;
        const AnimTrackKeyT<S>* b;
        Find<Finder>(track, time, &a, &b, &t);
        T va;
        Decode(a->mValue, va);
        if (track->GetInterpolation() == AnimTrackBase::kLinear && blend)
        {
            T vb;
            Decode(b->mValue, vb);
            out = Blend(va, vb, t);
        }
        else
        {
            out = va;
        }
        break;
    }
    case AnimTrackBase::kLinearSegment:
    {
        const LinearSegmentAnimTrackKeyT<S>* a;
        const LinearSegmentAnimTrackKeyT<S>* b;
        Find<Finder>(track, time, &a, &b, &t);
        T ca, cb;
        Decode(a->mA, ca);
        Decode(a->mB, cb);
        out = Linear(ca, cb, blend ? t : 0.0f);
        break;
    }
    case AnimTrackBase::kCubicSegment:
    {
        const CubicSegmentAnimTrackKeyT<S>* a;
        const CubicSegmentAnimTrackKeyT<S>* b;
        Find<Finder>(track, time, &a, &b, &t);
        T ca, cb, cc, cd;
        Decode(a->mA, ca);
        Decode(a->mB, cb);
        Decode(a->mC, cc);
        Decode(a->mD, cd);
        out = Cubic(ca, cb, cc, cd, blend ? t : 0.0f);
        break;
    }
    default:
        break;
    }
}
}  // namespace

template <class S, class T>
void GenerateInterpolationT(float time, const AnimTrackBase* track, T& out)
{
    EvaluateTrack<S, T, DiscreteAnimTrackKeyFinderT>(track, time, out, true);
}

template <>
void AnimTrackEvaluatorT<float>::Evaluate(float time, float& out, bool interpolate)
{
    (void)interpolate;
    switch (mpTrack->mucType & (AnimTrackBase::kKindMask | AnimTrackBase::kEncodingMask))
    {
    case AnimTrackBase::kKindScalar | AnimTrackBase::kEncodingFloat:
        EvaluateTrack<float, float, ContinuousAnimTrackKeyFinderT>(mpTrack, time, out, true);
        break;
    case AnimTrackBase::kKindScalar | AnimTrackBase::kEncodingCompressed:
        EvaluateTrack<CompressedFloat, float, ContinuousAnimTrackKeyFinderT>(mpTrack, time, out, true);
        break;
    default:
        break;
    }
}

template <>
void AnimTrackEvaluatorT<DTVector3d>::Evaluate(float time, DTVector3d& out, bool interpolate)
{
    if ((mpTrack->mucType & (AnimTrackBase::kKindMask | AnimTrackBase::kEncodingMask)) ==
        (AnimTrackBase::kKindVector | AnimTrackBase::kEncodingFloat))
    {
        EvaluateTrack<DTVector3d, DTVector3d, DiscreteAnimTrackKeyFinderT>(mpTrack, time, out, interpolate);
    }
}

template <>
void AnimTrackEvaluatorT<DTQuaternion>::Evaluate(float time, DTQuaternion& out, bool interpolate)
{
    switch (mpTrack->mucType & (AnimTrackBase::kKindMask | AnimTrackBase::kEncodingMask))
    {
    case AnimTrackBase::kKindQuaternion | AnimTrackBase::kEncodingFloat:
        EvaluateTrack<DTQuaternion, DTQuaternion, DiscreteAnimTrackKeyFinderT>(mpTrack, time, out, interpolate);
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

template struct ContinuousAnimTrackKeyFinderT<AnimTrackKeyT<float>>;
template struct DiscreteAnimTrackKeyFinderT<AnimTrackKeyT<DTVector3d>>;
template void GenerateInterpolationT<DTQuaternion, DTQuaternion>(float, const AnimTrackBase*, DTQuaternion&);
template void GenerateInterpolationT<CompressedQuat, DTQuaternion>(float, const AnimTrackBase*, DTQuaternion&);
template void GenerateInterpolationT<CompressedQuat64, DTQuaternion>(float, const AnimTrackBase*, DTQuaternion&);
