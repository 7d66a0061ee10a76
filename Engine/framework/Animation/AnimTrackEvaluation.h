// The evaluation of tracks as inline templates, for the evaluators and for the joint node, which
// evaluates every track of its animation each frame, and the blend node's per-joint quaternion blend. Not
// for other users: AnimTrack.h is the interface.
#pragma once

#include <cmath>

#include "Engine/framework/Animation/AnimTrack.h"

// The joint node evaluates every track of its animation per frame: the finder and the key search are
// inlined into the evaluation.
#define ANIM_TRACK_INLINE inline __attribute__((always_inline))

namespace animtrack
{
// Moves a time outside the span by whole spans until it is not below lo (up) or not above hi (down), as
// repeated addition does. A span that is not positive or a time that is not finite cannot be cycled: false.
inline bool CycleUp(float& time, float lo, float span)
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

inline bool CycleDown(float& time, float hi, float span)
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
ANIM_TRACK_INLINE uint32_t SearchKeys(const K* keys, uint32_t count, float time)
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
ANIM_TRACK_INLINE float Fraction(const K& a, const K& b, float time)
{
    const float d = b.mfTime - a.mfTime;
    const float t = (time - a.mfTime) / d;
    return d > 0.0f && std::isfinite(t) ? t : 0.0f;
}
}  // namespace animtrack

template <class K>
inline void ContinuousAnimTrackKeyFinderT<K>::FindKeyAtTime(const K* keys, uint16_t count, float time, uint16_t* hint,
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
        if (!(cycleBefore && animtrack::CycleUp(time, start, length)))
        {
            *first = *second = &keys[0];
            *t = 0.0f;
            return;
        }
    }
    else if (time > end)
    {
        if (!(cycleAfter && animtrack::CycleDown(time, end, length)))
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
    if (count < 2)
    {
        // Cycling down by the span can round to just before a lone key: there is no pair to search.
        *first = *second = last;
        *t = 0.0f;
        return;
    }
    const uint32_t i = animtrack::SearchKeys(keys, count, time);
    *hint = static_cast<uint16_t>(i);
    *first = &keys[i];
    *second = &keys[i + 1];
    *t = animtrack::Fraction(keys[i], keys[i + 1], time);
}

template <class K>
ANIM_TRACK_INLINE void DiscreteAnimTrackKeyFinderT<K>::FindKeyAtTime(const K* keys, uint16_t count, float time, uint16_t* hint,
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
        if (!(cycleBefore && animtrack::CycleUp(time, start, span)))
        {
            *first = &keys[0];
            *second = &keys[1];
            *t = 0.0f;
            return;
        }
    }
    else if (time > last)
    {
        if (!(cycleAfter && animtrack::CycleDown(time, last, span)))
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
    // The pair of the last evaluation, or the one after it, is the likely one (keys are in strictly
    // increasing time, so the pair that holds the time is the one the search would find).
    uint32_t i = *hint;
    if (i + 1u < count && keys[i].mfTime <= time && time < keys[i + 1].mfTime)
    {
    }
    else if (i + 2u < count && keys[i + 1].mfTime <= time && time < keys[i + 2].mfTime)
    {
        ++i;
    }
    else
    {
        i = animtrack::SearchKeys(keys, count, time);
    }
    *hint = static_cast<uint16_t>(i);
    *first = &keys[i];
    *second = &keys[i + 1];
    *t = animtrack::Fraction(keys[i], keys[i + 1], time);
}

namespace animtrack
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
// Divides by the length (a zero quaternion is left as it is).
inline void Normalise(DTQuaternion& q)
{
    const float d = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (d > 0.0f)
    {
        const float inv = 1.0f / std::sqrt(d);
        q = DTQuaternion(q.x * inv, q.y * inv, q.z * inv, q.w * inv);
    }
}
// DTQuaternion::Lerp's arithmetic (the shortest arc), inlined: the joint node runs it for every rotation
// track every frame.
ANIM_TRACK_INLINE DTQuaternion Blend(const DTQuaternion& a, const DTQuaternion& b, float t)
{
    const float sign = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0.0f ? -1.0f : 1.0f;
    DTQuaternion q(a.x + t * (sign * b.x - a.x), a.y + t * (sign * b.y - a.y), a.z + t * (sign * b.z - a.z),
                   a.w + t * (sign * b.w - a.w));
    Normalise(q);
    return q;
}

// DTQuaternion::QLerp's arithmetic, inlined for the blend node's per-joint loop: the corrected parameter,
// the shortest-arc blend and the normalisation without square root or division.
ANIM_TRACK_INLINE float FastInvSqrtStep(float v) { return 1.0214351f - 0.5325156f * (v - 0.959066f); }
ANIM_TRACK_INLINE DTQuaternion QLerp(const DTQuaternion& a, const DTQuaternion& b, float t)
{
    const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const float e = 1.0f - 0.8227969f * d;
    const float k = 0.5854922f * e * e;
    float tc;
    if (t <= 0.5f)
    {
        tc = t + k * t * (2.0f * t - 1.0f) * (t - 1.0f);
    }
    else
    {
        const float u = 1.0f - t;
        tc = 1.0f - (u + k * u * (2.0f * u - 1.0f) * (u - 1.0f));
    }
    const float sign = d < 0.0f ? -1.0f : 1.0f;
    DTQuaternion q(a.x + tc * (sign * b.x - a.x), a.y + tc * (sign * b.y - a.y), a.z + tc * (sign * b.z - a.z),
                   a.w + tc * (sign * b.w - a.w));
    const float s = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    float f = FastInvSqrtStep(s);
    if (s <= 0.915212f)
    {
        f = f * FastInvSqrtStep(s * f * f);
        if (s <= 0.6521197f)
            f = f * FastInvSqrtStep(s * f * f);
    }
    return DTQuaternion(q.x * f, q.y * f, q.z * f, q.w * f);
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
    Normalise(q);
    return q;
}
inline DTQuaternion Cubic(const DTQuaternion& a, const DTQuaternion& b, const DTQuaternion& c,
                          const DTQuaternion& d, float t)
{
    DTQuaternion q(Cubic(a.x, b.x, c.x, d.x, t), Cubic(a.y, b.y, c.y, d.y, t), Cubic(a.z, b.z, c.z, d.z, t),
                   Cubic(a.w, b.w, c.w, d.w, t));
    Normalise(q);
    return q;
}

// The linear blend of a float track of AnimTrackKeyT<V> keys when the time lies in the key pair of the hint
// or the one after it (the hint then moves on); false, with nothing written, for any other time. Keys are
// in strictly increasing time (checked when the resource loads), so this is the pair the key finder would
// find and the value is the one EvaluateTrack gives.
template <class V>
ANIM_TRACK_INLINE bool LinearAtHint(const AnimTrackBase* track, float time, uint16_t& hint, V& out)
{
    const AnimTrackKeyT<V>* keys = reinterpret_cast<const AnimTrackKeyT<V>*>(track->GetKeys());
    const uint32_t count = track->muiKeyCount;
    uint32_t i = hint;
    if (!(i + 1u < count && keys[i].mfTime <= time))
        return false;
    if (!(time < keys[i + 1].mfTime))
    {
        ++i;
        if (!(i + 1u < count && time < keys[i + 1].mfTime))
            return false;
        hint = static_cast<uint16_t>(i);
    }
    // keys[i] <= time < keys[i + 1]: the span is positive and the fraction lies in [0, 1], so Fraction's
    // guards cannot change it.
    out = Blend(keys[i].mValue, keys[i + 1].mValue, (time - keys[i].mfTime) / (keys[i + 1].mfTime - keys[i].mfTime));
    return true;
}

template <template <class> class Finder, class K>
ANIM_TRACK_INLINE void Find(const AnimTrackBase* track, float time, const K** a, const K** b, float* t, uint16_t* hint)
{
    Finder<K>::FindKeyAtTime(reinterpret_cast<const K*>(track->GetKeys()), track->muiKeyCount, time, hint,
                             track->mfLength, (track->mucCycle & AnimTrackBase::kCycleBefore) != 0,
                             (track->mucCycle & AnimTrackBase::kCycleAfter) != 0, a, b, t);
}

// One stored value type S into the output type T by the track's interpolation. blend = false takes the
// first key of the pair as it starts (a segment at t = 0). hint: the key pair the last evaluation of the
// track found, kept by the caller from frame to frame (null: none).
template <class S, class T, template <class> class Finder>
ANIM_TRACK_INLINE void EvaluateTrack(const AnimTrackBase* track, float time, T& out, bool blend, uint16_t* hint = nullptr)
{
    if (track->muiKeyCount == 0)
        return;
    uint16_t none = 0;
    if (hint == nullptr)
        hint = &none;
    float t = 0.0f;
    switch (track->GetInterpolation())
    {
    case AnimTrackBase::kStep:
    case AnimTrackBase::kLinear:
    {
        const AnimTrackKeyT<S>* a;
        const AnimTrackKeyT<S>* b;
        Find<Finder>(track, time, &a, &b, &t, hint);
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
        Find<Finder>(track, time, &a, &b, &t, hint);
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
        Find<Finder>(track, time, &a, &b, &t, hint);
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

// One joint of the usual layout (a float linear rotation track and a float linear translation track) at a
// time: the short way from the hints, else the key search. hints: the two tracks' hints.
ANIM_TRACK_INLINE void SamplePairedJoint(const AnimTrackBase* rotation, const AnimTrackBase* translation, float time,
                                         uint16_t* hints, DTQuaternion& q, DTVector3d& v)
{
    if (!LinearAtHint(rotation, time, hints[0], q))
    {
        q = DTQuaternion(0.0f, 0.0f, 0.0f, 0.0f);
        EvaluateTrack<DTQuaternion, DTQuaternion, DiscreteAnimTrackKeyFinderT>(rotation, time, q, true, &hints[0]);
    }
    if (!LinearAtHint(translation, time, hints[1], v))
    {
        v = DTVector3d(0.0f, 0.0f, 0.0f);
        EvaluateTrack<DTVector3d, DTVector3d, DiscreteAnimTrackKeyFinderT>(translation, time, v, true, &hints[1]);
    }
}

// The key pair and fraction at a time of a float linear track, by its hint as LinearAtHint, else by the key
// search as EvaluateTrack: what every track with the same key times blends by (its value is
// Blend(keys[a], keys[b], t)). The track has keys.
ANIM_TRACK_INLINE void FindLinearKeys(const AnimTrackBase* track, float time, uint16_t& hint, uint32_t& a, uint32_t& b, float& t)
{
    const AnimTrackKeyT<DTQuaternion>* keys = reinterpret_cast<const AnimTrackKeyT<DTQuaternion>*>(track->GetKeys());
    const uint32_t count = track->muiKeyCount;
    uint32_t i = hint;
    if (i + 1u < count && keys[i].mfTime <= time)
    {
        bool held = time < keys[i + 1].mfTime;
        if (!held)
        {
            ++i;
            held = i + 1u < count && time < keys[i + 1].mfTime;
            if (held)
                hint = static_cast<uint16_t>(i);
        }
        if (held)
        {
            a = i;
            b = i + 1;
            t = (time - keys[i].mfTime) / (keys[i + 1].mfTime - keys[i].mfTime);
            return;
        }
    }
    const AnimTrackKeyT<DTQuaternion>* ka;
    const AnimTrackKeyT<DTQuaternion>* kb;
    Find<DiscreteAnimTrackKeyFinderT>(track, time, &ka, &kb, &t, &hint);
    a = static_cast<uint32_t>(ka - keys);
    b = static_cast<uint32_t>(kb - keys);
}

// Joint j of the usual layout whose tracks share their key times, at the pair and fraction FindLinearKeys
// gave for one of them.
ANIM_TRACK_INLINE void SamplePairedJointAt(const AnimTrackBase* const* tracks, uint32_t j, uint32_t a, uint32_t b, float t,
                                           DTQuaternion& q, DTVector3d& v)
{
    const AnimTrackKeyT<DTQuaternion>* qk = reinterpret_cast<const AnimTrackKeyT<DTQuaternion>*>(tracks[2 * j]->GetKeys());
    const AnimTrackKeyT<DTVector3d>* vk = reinterpret_cast<const AnimTrackKeyT<DTVector3d>*>(tracks[2 * j + 1]->GetKeys());
    q = Blend(qk[a].mValue, qk[b].mValue, t);
    v = Blend(vk[a].mValue, vk[b].mValue, t);
}
}  // namespace animtrack

