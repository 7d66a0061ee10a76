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

namespace
{
DTVector3d AxisVector(int k, float length)
{
    DTVector3d v(0.0f, 0.0f, 0.0f);
    Axis(v, k) = length;
    return v;
}

// Half the box's extent along a direction (box space).
float BoxRadiusAcross(const DTVector3d& e, const DTVector3d& n)
{
    return e.x * std::fabs(n.x) + e.y * std::fabs(n.y) + e.z * std::fabs(n.z);
}

// -1, 0 or +1: where coordinate i of x lies against the slab [-e_i, e_i].
int SlabCode(const DTVector3d& x, const DTVector3d& e, int i)
{
    return Axis(x, i) > Axis(e, i) ? 1 : (Axis(x, i) < -Axis(e, i) ? -1 : 0);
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
    DTVector3d pc, vl, wl;
    HMTransformPoint(&pc, inv, &GetPos());
    HMTransformVector(&vl, inv, &in.mMotion);
    HMTransformVector(&wl, inv, &mShape.GetWorldHalfVector());

    // 1. Face axes.
    int best = 0;
    int enterAxis = 0;
    bool isStatic = true;
    float maxSep = -10000.0f;
    float tEnter = -10000.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float s = std::fabs(Axis(pc, i)) - Axis(e, i) - std::fabs(Axis(wl, i));
        if (s < R)
        {
            if (s > maxSep)
            {
                maxSep = s;
                best = i;
            }
            continue;
        }
        isStatic = false;
        if (std::fabs(Axis(vl, i)) < 0.001f || SameSign(Axis(vl, i), Axis(pc, i)))
            return EFCOLL_NONE;
        const float ti = std::fabs((s - R) / Axis(vl, i));
        if (ti > tEnter)
        {
            if (ti > in.mfMaxTime)
                return EFCOLL_NONE;
            tEnter = ti;
            enterAxis = i;
        }
    }

    // 2. Axes across a box axis and the capsule's axis.
    float crossSep = -10000.0f;
    DTVector3d crossNormal(0.0f, 0.0f, 1.0f);
    float sep[3];
    for (int k = 0; k < 3; ++k)
    {
        EFGetVectorVectorDistanceIn gIn = {AxisVector(k, 1.0f), wl, pc};
        EFGetVectorVectorDistanceOut gOut;
        if (!(GetVectorVectorDistance(gIn, gOut) & EFSWEEP_DISTANCE))
        {
            sep[k] = -10000.0f;
            continue;
        }
        // The box's own extent along that axis (the bound sqrt(e.e - e_k^2) overstates it, and with it the
        // depth of an overlap).
        sep[k] = gOut.mfDistance - BoxRadiusAcross(e, gOut.mNormal);
        if (sep[k] < R)
        {
            if (sep[k] > crossSep)
            {
                crossSep = sep[k];
                crossNormal = gOut.mNormal;
            }
            continue;
        }
        isStatic = false;
        const float vn = gOut.mNormal * vl;
        if (std::fabs(vn) <= 1e-7f || vn >= 0.0f)
            return EFCOLL_NONE;
    }

    // 3. Overlap at the start.
    if (isStatic)
    {
        if (crossSep < 0.0f || maxSep < 0.0f)
        {
            if (maxSep >= crossSep)
            {
                out.mfDepth = R - maxSep;
                out.mNormal = Axis(pc, best) < 0.0f ? -Row(W, best) : Row(W, best);
            }
            else
            {
                out.mfDepth = R - crossSep;
                HMTransformVector(&out.mNormal, W.m[0], &crossNormal);
            }
            return EFCOLL_STATIC;
        }
        const DTVector3d Q = SameSign(Axis(wl, best), Axis(pc, best)) ? pc - wl : pc + wl;
        int count = 0;
        int taken = 0;
        float takenSep = -10000.0f;
        for (int i = 0; i < 3; ++i)
        {
            if (i == best)
                continue;
            if (std::fabs(Axis(Q, i)) - Axis(e, i) < 0.0f)
            {
                ++count;
                continue;
            }
            const int k = 3 - i - best;
            if (sep[k] > takenSep)
            {
                takenSep = sep[k];
                taken = k;
            }
        }
        if (count == 2)
        {
            out.mfDepth = R - maxSep;
            out.mNormal = Axis(pc, best) < 0.0f ? -Row(W, best) : Row(W, best);
            return EFCOLL_STATIC;
        }
        DTVector3d G;
        for (int i = 0; i < 3; ++i)
            Axis(G, i) = i == taken ? -Axis(e, i) : (Axis(Q, i) > 0.0f ? Axis(e, i) : -Axis(e, i));
        EFVectorVectorNearestPointIn mIn = {AxisVector(taken, 2.0f * Axis(e, taken)), wl * 2.0f, pc - wl - G, R};
        EFVectorVectorNearestPointOut mOut;
        if (GetVectorVectorNearestPoint(mIn, mOut) & EFSWEEP_DISTANCE)
        {
            out.mfDepth = R - mOut.mfDistance;
            HMTransformVector(&out.mNormal, W.m[0], &mOut.mNormal);
            return EFCOLL_STATIC;
        }
    }

    // 4. Moving onto a face.
    DTVector3d pe = pc;
    if (tEnter >= 0.0f)
    {
        pe = pc + vl * tEnter;
        const int a = enterAxis;
        const DTVector3d F = SameSign(Axis(wl, a), Axis(pc, a)) ? pe - wl : pe + wl;
        bool overFace = true;
        for (int i = 0; i < 3; ++i)
        {
            if (i != a && std::fabs(Axis(F, i)) > Axis(e, i))
                overFace = false;
        }
        if (overFace)
        {
            out.mNormal = Axis(pe, a) > 0.0f ? Row(W, a) : -Row(W, a);
            out.mfTime = tEnter;
            out.mDisplacement = in.mMotion * tEnter;
            return EFCOLL_MOVING;
        }
        Axis(pe, a) = Axis(pe, a) > 0.0f ? Axis(e, a) + R : -Axis(e, a) - R;
    }

    // 5. Moving onto an edge.
    const DTVector3d E0 = pe - wl;
    const DTVector3d E1 = pe + wl;
    static const int kPairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
    bool selected = false;
    unsigned long selCode = 0;
    float selTime = 0.0f;
    DTVector3d selEdge(0.0f, 0.0f, 0.0f), selP(0.0f, 0.0f, 0.0f), selNormal(0.0f, 0.0f, 1.0f);
    for (const int* pair : kPairs)
    {
        const int i = pair[0], j = pair[1], k = pair[2];
        int ci, cj;
        if (SlabCode(E0, e, i) != 0 && SlabCode(E1, e, j) != 0)
        {
            ci = SlabCode(E0, e, i);
            cj = SlabCode(E1, e, j);
        }
        else if (SlabCode(E1, e, i) != 0 && SlabCode(E0, e, j) != 0)
        {
            ci = SlabCode(E1, e, i);
            cj = SlabCode(E0, e, j);
        }
        else
        {
            continue;
        }
        DTVector3d G;
        Axis(G, i) = ci * Axis(e, i);
        Axis(G, j) = cj * Axis(e, j);
        Axis(G, k) = -Axis(e, k);
        const DTVector3d edge = AxisVector(k, 2.0f * Axis(e, k));
        EFCheckInfiniteVectorVectorCollisionIn cIn = {edge, wl, pc - G, vl, R};
        EFCheckInfiniteVectorVectorCollisionOut cOut = {DTVector3d(0.0f, 0.0f, 1.0f), 0.0f};
        const unsigned long c = CheckInfiniteVectorVectorCollision(cIn, cOut);
        // A line this capsule misses says nothing of the other edges.
        if (c & (EFSWEEP_NO_CONTACT | EFSWEEP_BEHIND))
            continue;
        const bool takeInside = (c & EFSWEEP_INSIDE) && !(selCode & EFSWEEP_CONTACT);
        const bool takeMoving =
            (c & EFSWEEP_CONTACT) && (!(selCode & EFSWEEP_CONTACT) || cOut.mfTime > selTime);
        if (takeInside || takeMoving)
        {
            selected = true;
            selCode = c;
            selEdge = edge;
            selP = pc - G;
            selNormal = cOut.mNormal;
            selTime = (c & EFSWEEP_INSIDE) ? 0.0f : cOut.mfTime;
            if (!(c & EFSWEEP_INSIDE) && selTime > in.mfMaxTime)
                return EFCOLL_NONE;
        }
    }
    if (!selected)
        return EFCOLL_NONE;

    // 6-7. The segments themselves.
    EFCheckFiniteVectorVectorCollisionIn fIn = {selEdge, wl * 2.0f, selP - wl, vl, R, selNormal, selTime,
                                                in.mfMaxTime};
    EFCheckFiniteVectorVectorCollisionOut fOut;
    if (!(CheckFiniteVectorVectorCollision(fIn, fOut, selCode) & EFSWEEP_CONTACT))
        return EFCOLL_NONE;
    DTVector3d normal;
    HMTransformVector(&normal, W.m[0], &fOut.mNormal);
    const float nn = normal * normal;
    if (std::fabs(nn - 1.0f) > 1.5e-6f)
    {
        const bool tiny = std::fabs(normal.x) <= 1.5e-6f && std::fabs(normal.y) <= 1.5e-6f &&
                          std::fabs(normal.z) <= 1.5e-6f;
        normal = tiny ? DTVector3d(0.0f, 1.0f, 0.0f) : normal / std::sqrt(nn);
    }
    out.mNormal = normal;
    out.mfTime = fOut.mfTime;
    out.mDisplacement = in.mMotion * fOut.mfTime;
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
