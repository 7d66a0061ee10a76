#include <algorithm>
#include <cmath>

#include "Engine/framework/Collision/ObjCollision/EFCollisionMath.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Libraries/Base/Math/DTRandom.h"
#include "Libraries/Base/Math/HMMath.h"

namespace database
{

unsigned long EFObjCollisionSweptSphere::CheckObjPrimCollision(const EFCheckCollisionIn& in,
                                                               EFCheckCollisionOut& out, EFObjCollisionPrim* other)
{
    switch (other->GetShape())
    {
    case EFPRIM_SPHERE:
    {
        // The sphere's own test, seen from the sphere: mirrored back.
        EFCheckCollisionIn mirrored = {in.mfMaxTime, -in.mMotion};
        return EFMirrorResult(static_cast<EFObjCollisionSphere*>(other)->CheckSweptSphereCollision(mirrored, out, this),
                              out);
    }
    case EFPRIM_SWEPT_SPHERE:
        return CheckSweptSphereCollision(in, out, static_cast<EFObjCollisionSweptSphere*>(other));
    case EFPRIM_BBOX:
        return CheckBBoxCollision(in, out, static_cast<EFObjCollisionBBox*>(other));
    default:
        return EFCOLL_NONE;
    }
}

unsigned long EFObjCollisionSweptSphere::CheckSweptSphereCollision(const EFCheckCollisionIn& in,
                                                                   EFCheckCollisionOut& out,
                                                                   EFObjCollisionSweptSphere* other)
{
    const DTVector3d& w1 = mShape.GetWorldHalfVector();
    const DTVector3d& w2 = other->GetShapeT().GetWorldHalfVector();
    const float r = mShape.GetRadius() + other->GetShapeT().GetRadius();
    const DTVector3d A1 = w1 * 2.0f;
    const DTVector3d A2 = w2 * 2.0f;
    const DTVector3d d = (GetPos() - w1) - (other->GetPos() - w2);

    EFVectorVectorNearestPointIn nIn = {A2, A1, d, r};
    EFVectorVectorNearestPointOut nOut;
    if (GetVectorVectorNearestPoint(nIn, nOut) & EFSWEEP_DISTANCE)
    {
        out.mfDepth = r - nOut.mfDistance;
        out.mNormal = nOut.mNormal;
        return EFCOLL_STATIC;
    }
    EFCheckInfiniteVectorVectorCollisionIn cIn = {A2, A1, d, in.mMotion, r};
    EFCheckInfiniteVectorVectorCollisionOut cOut = {DTVector3d(0.0f, 0.0f, 1.0f), 0.0f};
    const unsigned long c = CheckInfiniteVectorVectorCollision(cIn, cOut);
    if (!(c & (EFSWEEP_CONTACT | EFSWEEP_INSIDE)))
        return EFCOLL_NONE;
    if ((c & EFSWEEP_CONTACT) && cOut.mfTime > in.mfMaxTime)
        return EFCOLL_NONE;
    EFCheckFiniteVectorVectorCollisionIn fIn = {A2, A1, d, in.mMotion, r, cOut.mNormal, cOut.mfTime, in.mfMaxTime};
    EFCheckFiniteVectorVectorCollisionOut fOut;
    if (!(CheckFiniteVectorVectorCollision(fIn, fOut, c) & EFSWEEP_CONTACT))
        return EFCOLL_NONE;
    out.mNormal = fOut.mNormal;
    out.mfTime = fOut.mfTime;
    out.mDisplacement = in.mMotion * fOut.mfTime;
    return EFCOLL_MOVING;
}

// The capsule against a box, worked in the box's space: the box is centred at the origin with half extents e
// along the axes, the capsule's segment runs from c - w to c + w. The capsule centres at which the segment
// meets the box form the box grown by the segment, a polytope whose faces are normal to the box's axes and
// to those axes crossed with w; the capsule touches the box when its centre comes within its radius of that
// polytope. Its flat parts are an end of the segment over a box face or the segment's side over a box edge
// it does not run along; its rounded parts an end against an edge or a corner, or a corner against the side.
namespace
{
DTVector3d AxisVector(int k, float length)
{
    DTVector3d v(0.0f, 0.0f, 0.0f);
    Axis(v, k) = length;
    return v;
}

// Half the box's extent along a direction.
float BoxRadiusAcross(const DTVector3d& e, const DTVector3d& n)
{
    return e.x * std::fabs(n.x) + e.y * std::fabs(n.y) + e.z * std::fabs(n.z);
}

// The face directions of the grown box (unit) and how far it reaches along each from its centre.
struct GrownBox
{
    DTVector3d maAxis[6];
    float mafReach[6];
    int miCount;
    bool mabCrossed[3];  // w crosses box axis k: the segment's side over an edge along k is flat

    GrownBox(const DTVector3d& w, const DTVector3d& e) : miCount(3), mabCrossed{false, false, false}
    {
        for (int k = 0; k < 3; ++k)
        {
            maAxis[k] = AxisVector(k, 1.0f);
            mafReach[k] = Axis(e, k) + std::fabs(Axis(w, k));
        }
        // Box axis k crossed with w.
        const DTVector3d crossed[3] = {{0.0f, -w.z, w.y}, {w.z, 0.0f, -w.x}, {-w.y, w.x, 0.0f}};
        const float ww = w * w;
        for (int k = 0; k < 3; ++k)
        {
            const float LL = crossed[k] * crossed[k];
            // A segment along box axis k adds no faces of its own (nor does one of no length).
            if (LL <= 1e-12f * ww)
                continue;
            const DTVector3d L = crossed[k] * (1.0f / std::sqrt(LL));
            mabCrossed[k] = true;
            maAxis[miCount] = L;
            // |w.L| is 0 up to rounding: kept so that every axis bounds the set.
            mafReach[miCount] = BoxRadiusAcross(e, L) + std::fabs(w * L);
            ++miCount;
        }
    }

    // Axis i turned toward the side of the box where p lies.
    DTVector3d Facing(int i, const DTVector3d& p) const { return p * maAxis[i] < 0.0f ? -maAxis[i] : maAxis[i]; }

    // How far the centre c lies outside the grown box along its axes: the distance of segment and box when
    // they are apart (a lower bound of it), minus how far the segment must move to leave the box when they
    // meet (exact). *axis takes the axis of the largest separation.
    float Separation(const DTVector3d& c, int* axis) const
    {
        float best = -1e30f;
        for (int i = 0; i < miCount; ++i)
        {
            const float s = std::fabs(c * maAxis[i]) - mafReach[i];
            if (s > best)
            {
                best = s;
                *axis = i;
            }
        }
        return best;
    }

    // The centre moving from c by v x t comes within r of the grown box along every axis from *enter on
    // (*axis the last one it reaches, -1 when it is within reach of every one at the start), and stays so
    // at least until maxTime: false when that never happens by maxTime. The contact comes no earlier.
    bool Enter(const DTVector3d& c, const DTVector3d& v, float r, float maxTime, float* enter, int* axis) const
    {
        float tEnter = -1.0f;
        float tExit = maxTime;
        *axis = -1;
        for (int i = 0; i < miCount; ++i)
        {
            const float p = c * maAxis[i];
            const float vi = v * maAxis[i];
            const float reach = mafReach[i] + r;
            if (std::fabs(p) >= reach)
            {
                const float closing = p > 0.0f ? -vi : vi;
                if (closing <= 0.0f)
                    return false;
                const float t0 = (std::fabs(p) - reach) / closing;
                if (t0 > tEnter)
                {
                    tEnter = t0;
                    *axis = i;
                }
                tExit = std::min(tExit, (std::fabs(p) + reach) / closing);
            }
            else if (vi != 0.0f)
            {
                tExit = std::min(tExit, (reach - (vi > 0.0f ? p : -p)) / std::fabs(vi));
            }
            if (tEnter > tExit)
                return false;
        }
        *enter = std::max(tEnter, 0.0f);
        return true;
    }
};

// Slope of half the squared distance from the box of the point c + w x s.
float DistanceSlope(const DTVector3d& c, const DTVector3d& w, const DTVector3d& e, float s)
{
    float slope = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float x = Axis(c, i) + s * Axis(w, i);
        if (x > Axis(e, i))
            slope += (x - Axis(e, i)) * Axis(w, i);
        else if (x < -Axis(e, i))
            slope += (x + Axis(e, i)) * Axis(w, i);
    }
    return slope;
}

// The points of segment and box nearest each other.
struct SegmentBoxNearest
{
    float mfS;         // the segment's point is c + w x s, s in [-1, 1]
    DTVector3d mGap;   // from the box's point to the segment's: zero where they meet
    int miOutside;     // coordinates of the segment's point beyond the box: 1 over a face, 2 an edge, 3 a corner

    SegmentBoxNearest(const DTVector3d& c, const DTVector3d& w, const DTVector3d& e)
    {
        // The squared distance along the segment is convex and quadratic between the breaks where a
        // coordinate crosses a face plane: the minimum lies between the last break at which it still falls
        // and the first at which it rises, where its slope is linear.
        float lo = -1.0f, hi = 1.0f;
        float slopeLo = DistanceSlope(c, w, e, lo), slopeHi = DistanceSlope(c, w, e, hi);
        if (slopeLo >= 0.0f)
        {
            mfS = -1.0f;
        }
        else if (slopeHi <= 0.0f)
        {
            mfS = 1.0f;
        }
        else
        {
            for (int i = 0; i < 6; ++i)
            {
                const float wi = Axis(w, i % 3);
                if (wi == 0.0f)
                    continue;
                const float face = i < 3 ? Axis(e, i) : -Axis(e, i - 3);
                const float b = (face - Axis(c, i % 3)) / wi;
                if (b <= lo || b >= hi)
                    continue;
                const float slope = DistanceSlope(c, w, e, b);
                if (slope <= 0.0f)
                {
                    lo = b;
                    slopeLo = slope;
                }
                else
                {
                    hi = b;
                    slopeHi = slope;
                }
            }
            mfS = std::min(hi, std::max(lo, lo - slopeLo * (hi - lo) / (slopeHi - slopeLo)));
        }
        const DTVector3d q = c + w * mfS;
        miOutside = 0;
        for (int i = 0; i < 3; ++i)
        {
            const float x = Axis(q, i);
            Axis(mGap, i) = x > Axis(e, i) ? x - Axis(e, i) : (x < -Axis(e, i) ? x + Axis(e, i) : 0.0f);
            miOutside += Axis(mGap, i) != 0.0f;
        }
    }

    bool AtAnEnd() const { return mfS <= -1.0f || mfS >= 1.0f; }
    // Over an edge (miOutside 2): the box axis it runs along.
    int EdgeAxis() const { return mGap.x == 0.0f ? 0 : (mGap.y == 0.0f ? 1 : 2); }
};

// The first contact, no later than *time, of a sphere clear of the box at c moving by v x t (*time and
// *normal then take it, the normal from the box toward the sphere): through a face, or else against one of
// the edges between the faces it lies beyond once it is within reach of them all.
bool SphereFirstContact(const DTVector3d& c, const DTVector3d& v, const DTVector3d& e, float r, float* time,
                        DTVector3d* normal)
{
    const GrownBox point(DTVector3d(0.0f, 0.0f, 0.0f), e);
    float t;
    int axis;
    if (!point.Enter(c, v, r, *time, &t, &axis))
        return false;
    const DTVector3d at = c + v * t;
    bool beyond[3];
    for (int i = 0; i < 3; ++i)
        beyond[i] = std::fabs(Axis(at, i)) > Axis(e, i) || i == axis;
    if (beyond[0] + beyond[1] + beyond[2] <= 1)
    {
        // Over a face from the start, the sphere only touches it.
        if (axis < 0)
            return false;
        *time = t;
        *normal = point.Facing(axis, c);
        return true;
    }
    bool found = false;
    for (int k = 0; k < 3; ++k)
    {
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        if (!beyond[i] || !beyond[j])
            continue;
        // The edge on the side the sphere has reached (it may have crossed a slab since the start).
        DTVector3d G = -e;
        Axis(G, i) = Axis(at, i) > 0.0f ? Axis(e, i) : -Axis(e, i);
        Axis(G, j) = Axis(at, j) > 0.0f ? Axis(e, j) : -Axis(e, j);
        EFCheckSphereSweepCollisionIn sIn = {AxisVector(k, 2.0f * Axis(e, k)), c - G, v, r, *time};
        EFCheckSphereSweepCollisionOut sOut;
        if ((database::EFObjCollisionPrim::CheckSphereSweepCollision(sIn, sOut) & EFSWEEP_CONTACT) &&
            (!found || sOut.mfTime < *time))
        {
            found = true;
            *time = sOut.mfTime;
            *normal = sOut.mNormal;
        }
    }
    return found;
}

// The first contact on the rounded parts of the grown box no later than *time (which it then takes, with the
// normal from the box toward the capsule): an end sphere against the box, or a corner against the side. The
// first contact of all is among these once the flat parts are ruled out, and none of them comes earlier than
// it: the earliest one is taken.
bool FirstRoundedContact(const DTVector3d& c, const DTVector3d& w, const DTVector3d& v, const DTVector3d& e, float r,
                         float* time, DTVector3d* normal)
{
    bool found = SphereFirstContact(c - w, v, e, r, time, normal);
    if (w * w == 0.0f)
        return found;
    found |= SphereFirstContact(c + w, v, e, r, time, normal);
    for (int corner = 0; corner < 8; ++corner)
    {
        const DTVector3d K((corner & 1) ? e.x : -e.x, (corner & 2) ? e.y : -e.y, (corner & 4) ? e.z : -e.z);
        // The corner seen from the capsule, moving against its side.
        EFCheckSphereVectorCollisionIn cIn = {w * 2.0f, K - (c - w), -v, r};
        EFCheckSphereVectorCollisionOut cOut;
        const unsigned long code = database::EFObjCollisionPrim::CheckSphereVectorCollision(cIn, cOut);
        if ((code & EFSWEEP_CONTACT) && (code & EFSWEEP_SEG1_INSIDE) && cOut.mfTime <= *time &&
            (!found || cOut.mfTime < *time))
        {
            found = true;
            *time = cOut.mfTime;
            *normal = -cOut.mNormal;
        }
    }
    return found;
}
}  // namespace

unsigned long EFObjCollisionSweptSphere::CheckBBoxCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                                            EFObjCollisionBBox* other)
{
    const EFShapeBBox& box = other->GetShapeT();
    const DTMatrix& W = *box.mpWorldMatrix;
    const float* inv = box.mpInvWorldMatrix->m[0];
    const DTVector3d& e = box.GetHalfExtents();
    const float R = mShape.GetRadius();
    {
        // Bounding spheres that stay apart over the whole step.
        const DTVector3d d = GetPos() - DTVector3d(W.m[3][0], W.m[3][1], W.m[3][2]);
        const DTVector3d& V = in.mMotion;
        const float VV = V * V;
        const float t = VV > 0.0f ? std::min(in.mfMaxTime, std::max(0.0f, -(d * V) / VV)) : 0.0f;
        const DTVector3d closest = d + V * t;
        const float reach = R + mShape.GetWorldHalfVector().Length() + e.Length();
        if (closest * closest > reach * reach)
            return EFCOLL_NONE;
    }
    DTVector3d pc, vl, wl;
    HMTransformPoint(&pc, inv, &GetPos());
    HMTransformVector(&vl, inv, &in.mMotion);
    HMTransformVector(&wl, inv, &mShape.GetWorldHalfVector());
    const GrownBox grown(wl, e);
    DTVector3d normal;

    // Overlap at the start: the distance of segment and box where they are apart, minus the depth of the
    // segment in the box where they meet.
    int axis = 0;
    float distance = grown.Separation(pc, &axis);
    if (distance < R)
    {
        normal = grown.Facing(axis, pc);
        if (distance > 0.0f)
        {
            const SegmentBoxNearest nearest(pc, wl, e);
            distance = nearest.mGap.Length();
            if (distance > 0.0f)
                normal = nearest.mGap / distance;
        }
        if (distance < R)
        {
            out.mfDepth = R - distance;
            HMTransformVector(&out.mNormal, W.m[0], &normal);
            return EFCOLL_STATIC;
        }
    }

    // Moving: no contact before the centre is within the radius of every face plane of the grown box. There
    // it touches the grown box unless it lies over a rounded part.
    float time;
    int enterAxis;
    if (!grown.Enter(pc, vl, R, in.mfMaxTime, &time, &enterAxis))
        return EFCOLL_NONE;
    const DTVector3d at = pc + vl * time;
    const SegmentBoxNearest nearest(at, wl, e);
    const float gap = nearest.mGap.Length();
    const bool flat = R == 0.0f || nearest.miOutside <= 1 ||
                      (nearest.miOutside == 2 && !nearest.AtAnEnd() && grown.mabCrossed[nearest.EdgeAxis()]);
    if (flat)
    {
        // The face the centre came through. Within reach of every face at the start it is touching (a
        // contact only when closing in): the direction apart, or without a radius the largest separation.
        if (enterAxis >= 0)
        {
            normal = grown.Facing(enterAxis, pc);
        }
        else if (gap > 0.0f)
        {
            normal = nearest.mGap / gap;
        }
        else
        {
            grown.Separation(at, &axis);
            normal = grown.Facing(axis, at);
        }
        if (enterAxis < 0 && normal * vl >= 0.0f)
            return EFCOLL_NONE;
    }
    else
    {
        time = in.mfMaxTime;
        if (!FirstRoundedContact(pc, wl, vl, e, R, &time, &normal))
            return EFCOLL_NONE;
    }
    HMTransformVector(&out.mNormal, W.m[0], &normal);
    out.mfTime = time;
    out.mDisplacement = in.mMotion * time;
    return EFCOLL_MOVING;
}

unsigned long EFObjCollisionSweptSphere::RayIntersect(const RayIntersectIn_& ray, EFRayIntersectOut& out, float& t)
{
    PrecalcPrimData();
    const DTVector3d& w = mShape.GetWorldHalfVector();
    EFCheckSphereSweepCollisionIn eIn = {w * 2.0f, ray.mOrigin - (GetPos() - w), ray.mVector, mShape.GetRadius(), t};
    EFCheckSphereSweepCollisionOut eOut;
    const unsigned long e = CheckSphereSweepCollision(eIn, eOut);
    if (!(e & (EFSWEEP_CONTACT | EFSWEEP_INSIDE)))
        return 0;
    if (e & EFSWEEP_INSIDE)
    {
        out.mNormal = NormalizeOrZ(-ray.mVector);
        t = 0.0f;
        return 1;
    }
    t = eOut.mfTime;
    out.mNormal = eOut.mNormal;
    return 1;
}

void EFObjCollisionSweptSphere::GetEscapeNoPF(const DTVector3d& position, DTVector3d& escape, DTVector3d&) const
{
    const DTVector3d q = position - GetPos();
    const DTVector3d& w = mShape.GetWorldHalfVector();
    if (std::fabs(q * w) >= w * w)
    {
        escape = EFRandomEscapeDirection();
        return;
    }
    const float cr = q.x * w.z - q.z * w.x;
    const float h = w.x * w.x + w.z * w.z;
    const bool side = std::fabs(cr) > 0.01f * h ? cr < 0.0f : (DTRand() & 1) != 0;
    const float length = std::sqrt(h);
    escape = side ? DTVector3d(-w.z / length, 0.0f, w.x / length) : DTVector3d(w.z / length, 0.0f, -w.x / length);
}

}  // namespace database
