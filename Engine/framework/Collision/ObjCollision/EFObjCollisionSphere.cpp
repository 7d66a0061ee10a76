/*
 * Tests a sphere against another sphere, a swept sphere, a box or a ray, and picks a horizontal
 * way out of it. CheckObjPrimCollision dispatches on the other primitive's shape, and the test it
 * chooses looks for an overlap at the start before it sweeps the motion. Static results carry a
 * normal and depth, moving ones a normal, time and displacement, so callers must read the fields
 * that match the returned code. The sweeps themselves are left to the base class's shared
 * routines, with the radii summed so that a point moves against an enlarged shape.
 */
#include <cmath>

#include "Engine/framework/Collision/ObjCollision/EFCollisionMath.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Environment/CollisionPolygon.h"
#include "Libraries/Base/Math/DTRandom.h"
#include "Libraries/Base/Math/HMMath.h"

namespace database
{

// Turns a result computed with the two primitives swapped into the caller's view: normal and
// displacement flip, while depth and time are the same from both sides. Other codes pass through
// with out untouched.
unsigned long EFMirrorResult(unsigned long code, EFCheckCollisionOut& out)
{
    if (code == EFCOLL_MOVING || code == EFCOLL_STATIC)
    {
        out.mNormal = -out.mNormal;
        out.mDisplacement = -out.mDisplacement;
    }
    return code;
}

DTVector3d EFRandomEscapeDirection()
{
    // The low eight bits choose one of 256 equal steps of a turn, so 64 gives a quarter turn and
    // the direction (1, 0, 0) up to rounding.
    const float a = float(DTRand() & 255) * (1.0f / 256.0f) * 6.2831854820251465f;
    return DTVector3d(std::sin(a), 0.0f, std::cos(a));
}

unsigned long EFObjCollisionSphere::CheckObjPrimCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                                          EFObjCollisionPrim* other)
{
    // The casts below rely on GetShape matching the object's real class. A shape without a case
    // leaves out unwritten.
    switch (other->GetShape())
    {
    case EFPRIM_SPHERE:
        return CheckSphereCollision(in, out, static_cast<EFObjCollisionSphere*>(other));
    case EFPRIM_SWEPT_SPHERE:
        return CheckSweptSphereCollision(in, out, static_cast<EFObjCollisionSweptSphere*>(other));
    case EFPRIM_BBOX:
        return CheckBBoxCollision(in, out, static_cast<EFObjCollisionBBox*>(other));
    default:
        return EFCOLL_NONE;
    }
}

unsigned long EFObjCollisionSphere::CheckSphereCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                                         EFObjCollisionSphere* other)
{
    const DTVector3d p = GetPos() - other->GetPos();
    const float r = GetRadius() + other->GetRadius();
    const float pp = p * p;
    // Squares are compared so the root is taken just for real overlaps. Radii 1 and 2 with centres
    // 2 apart give 4 < 9 and a depth of 1; exact touching goes on to the sweep.
    if (pp < r * r)
    {
        const float length = std::sqrt(pp);
        // Coinciding centres give no usable direction and could divide by zero, so straight up
        // serves as the normal.
        const bool centred =
            std::fabs(p.x) <= gfDTEpsilon && std::fabs(p.y) <= gfDTEpsilon && std::fabs(p.z) <= gfDTEpsilon;
        out.mNormal = centred ? DTVector3d(0.0f, 1.0f, 0.0f) : p / length;
        out.mfDepth = r - length;
        return EFCOLL_STATIC;
    }
    EFCheckSphereSphereCollisionIn sIn = {p, in.mMotion, r};
    EFCheckSphereSphereCollisionOut sOut;
    const unsigned long s = CheckSphereSphereCollision(sIn, sOut);
    if (s & (EFSWEEP_NO_CONTACT | EFSWEEP_BEHIND))
    {
        return s;
    }
    if (!(s & EFSWEEP_CONTACT))
    {
        return EFCOLL_NONE;
    }
    // The sphere-sphere record has no maximum time, so the limit is applied here.
    if (sOut.mfTime > in.mfMaxTime)
    {
        return EFCOLL_TOO_LATE;
    }
    out.mNormal = sOut.mNormal;
    out.mfTime = sOut.mfTime;
    out.mDisplacement = sOut.mDisplacement;
    return EFCOLL_MOVING;
}

unsigned long EFObjCollisionSphere::CheckSweptSphereCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                                              EFObjCollisionSweptSphere* other)
{
    const DTVector3d& w = other->GetShapeT().GetWorldHalfVector();
    const DTVector3d D = w * 2.0f;
    // GetPos is the middle of the swept sphere; subtracting the half vector puts the origin at the
    // segment's start, as the sweep record expects.
    const DTVector3d P = GetPos() - (other->GetPos() - w);
    const float r = GetRadius() + other->GetShapeT().GetRadius();
    const float DD = D * D;
    const DTVector3d c = P.CrossProduct(D);
    // The squared distance to the infinite line is a cheap first test: a centre out of reach of
    // the line cannot overlap the segment.
    if ((c * c) / DD < r * r)
    {
        const float s = P * D;
        // Q runs from the segment's nearest point to the centre. With D = (0, 0, 4) and P = (1, 0,
        // 5), s is 20, above DD = 16, so the end is nearest and Q = (1, 0, 1).
        const DTVector3d Q = s < 0.0f ? P : (s > DD ? P - D : P - D * (s / DD));
        const float q = Q.Length();
        if (q < r)
        {
            out.mfDepth = r - q;
            out.mNormal = q > 0.0f ? Q / q : DTVector3d(0.0f, 0.0f, 1.0f);
            return EFCOLL_STATIC;
        }
    }
    EFCheckSphereSweepCollisionIn eIn = {D, P, in.mMotion, r, in.mfMaxTime};
    EFCheckSphereSweepCollisionOut eOut;
    if (CheckSphereSweepCollision(eIn, eOut) & EFSWEEP_CONTACT)
    {
        out.mNormal = eOut.mNormal;
        out.mfTime = eOut.mfTime;
        out.mDisplacement = in.mMotion * eOut.mfTime;
        return EFCOLL_MOVING;
    }
    return EFCOLL_NONE;
}

unsigned long EFObjCollisionSphere::CheckBBoxCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                                       EFObjCollisionBBox* other)
{
    const EFShapeBBox& box = other->GetShapeT();
    const DTMatrix& W = *box.mpWorldMatrix;
    const DTVector3d& e = box.GetHalfExtents();
    DTVector3d pc, vl;
    // In box space the faces are axis-aligned and symmetric about zero. The radius is used there
    // unchanged, so the matrices must not scale.
    HMTransformPoint(&pc, box.mpInvWorldMatrix->m[0], &GetPos());
    HMTransformVector(&vl, box.mpInvWorldMatrix->m[0], &in.mMotion);
    const float r = GetRadius();

    int best = 0;
    int enterAxis = -1;
    int inSlab = 0;
    int near = 0;
    bool isStatic = true;
    float maxSep = -100000.0f;
    float sumSq = 0.0f;
    float tEnter = -1000.0f;
    DTVector3d dist(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i)
    {
        // Distance of the centre beyond the nearer face plane on this axis, negative between the
        // two planes.
        const float s = std::fabs(Axis(pc, i)) - Axis(e, i);
        if (s < r)
        {
            ++near;
            if (s < 0.0f)
            {
                ++inSlab;
            }
            else
            {
                Axis(dist, i) = std::copysign(s, Axis(pc, i));
                sumSq += s * s;
                // Each axis alone may be within reach while the corner distance is not:
                // separations 0.8 and 0.8 with radius 1 sum to 1.28, so there is no overlap.
                if (sumSq > r * r)
                    isStatic = false;
            }
            if (s > maxSep)
            {
                maxSep = s;
                best = i;
            }
        }
        else
        {
            isStatic = false;
            if (SameSign(Axis(vl, i), Axis(pc, i)))
                return EFCOLL_NONE;
            // Time at which the sphere reaches this face plane. Half extent 1, radius 0.5, centre
            // at 3 and motion -2 give (2 - 0.5) / 2 = 0.75. The latest such time counts, since
            // before it some axis still separates the bodies.
            const float ti = (s - r) / std::fabs(Axis(vl, i));
            if (ti > tEnter)
            {
                tEnter = ti;
                enterAxis = i;
                if (ti > in.mfMaxTime)
                    return EFCOLL_NONE;
            }
        }
    }

    if (isStatic)
    {
        // A centre exactly on an edge or a corner leaves no direction: the face of largest separation serves.
        if (inSlab >= 2 || maxSep < 0.0f || sumSq == 0.0f)
        {
            out.mNormal = Row(W, best);
            if (Axis(pc, best) < 0.0f)
                out.mNormal = -out.mNormal;
            out.mfDepth = r - maxSep;
            return EFCOLL_STATIC;
        }
        // Nearest feature is an edge or corner: separations 0.3 and 0.4 with radius 1 give
        // distance 0.5 and depth 0.5.
        out.mfDepth = r - std::sqrt(sumSq);
        const DTVector3d unit = dist / dist.Length();
        HMTransformVector(&out.mNormal, W.m[0], &unit);
        return EFCOLL_STATIC;
    }

    // With all three axes near at the start there is no entering axis and tEnter still holds its
    // initial -1000, so the starting centre is used.
    const DTVector3d pe = near < 3 ? pc + vl * tEnter : pc;
    int outside = 0;
    int last = -1;
    bool isOut[3];
    for (int i = 0; i < 3; ++i)
    {
        // The entering axis is outside by the radius at the entering time, also when rounding says 0.
        isOut[i] = std::fabs(Axis(pe, i)) - Axis(e, i) > 0.0f || i == enterAxis;
        if (isOut[i])
        {
            ++outside;
            last = i;
        }
    }
    // A face contact. tEnter is a real time here, because a start with all axes near but no
    // overlap has at least two axes outside.
    if (outside == 1)
    {
        out.mNormal = Row(W, last);
        if (Axis(pc, last) < 0.0f)
            out.mNormal = -out.mNormal;
        out.mfTime = tEnter;
        out.mDisplacement = in.mMotion * tEnter;
        return EFCOLL_MOVING;
    }

    // Beside an edge or a corner the first contact is with one of the edges between the outside faces,
    // each swept as a capsule whose end spheres are the box's corners: the earliest one wins. (Ending the
    // test at the first edge line the sphere misses, or taking the latest line contact, loses contacts
    // of a sphere that passes one edge of a corner and strikes another.)
    static const int kPairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
    bool found = false;
    bool late = false;
    EFCheckSphereSweepCollisionOut first = {DTVector3d(0.0f, 0.0f, 1.0f), 0.0f};
    for (const int* pair : kPairs)
    {
        const int i = pair[0], j = pair[1], k = pair[2];
        if (!isOut[i] || !isOut[j])
            continue;
        DTVector3d E;
        // The edge on the side where the sphere is when it reaches the box's reach (it may have crossed a
        // slab since the start).
        Axis(E, i) = Axis(pe, i) > 0.0f ? Axis(e, i) : -Axis(e, i);
        Axis(E, j) = Axis(pe, j) > 0.0f ? Axis(e, j) : -Axis(e, j);
        Axis(E, k) = -Axis(e, k);
        DTVector3d D(0.0f, 0.0f, 0.0f);
        Axis(D, k) = 2.0f * Axis(e, k);
        // The sweep starts from pc, not pe, so its time stays a fraction of the whole motion. For
        // half extents (1, 2, 3) and pe = (2, 3, 0), E is (1, 2, -3) and D is (0, 0, 6).
        EFCheckSphereSweepCollisionIn cIn = {D, pc - E, vl, r, in.mfMaxTime};
        EFCheckSphereSweepCollisionOut cOut;
        const unsigned long c = CheckSphereSweepCollision(cIn, cOut);
        late |= (c & EFSWEEP_BEYOND_MAX) != 0;
        if ((c & EFSWEEP_CONTACT) && (!found || cOut.mfTime < first.mfTime))
        {
            found = true;
            first = cOut;
        }
    }
    // Too late is reported just when no edge gave a contact in time.
    if (!found)
        return late ? EFCOLL_TOO_LATE : EFCOLL_NONE;
    HMTransformVector(&out.mNormal, W.m[0], &first.mNormal);
    out.mfTime = first.mfTime;
    out.mDisplacement = in.mMotion * first.mfTime;
    return EFCOLL_MOVING;
}

unsigned long EFObjCollisionSphere::RayIntersect(const RayIntersectIn_& ray, EFRayIntersectOut& out, float& t)
{
    PrecalcPrimData();
    // The ray is a moving point, a sphere of radius zero, so the sphere's own radius is the whole
    // sum.
    EFCheckSphereSphereCollisionIn sIn = {ray.mOrigin - GetPos(), ray.mVector, GetRadius()};
    EFCheckSphereSphereCollisionOut sOut;
    const unsigned long s = CheckSphereSphereCollision(sIn, sOut);
    // An origin within the sphere hits at time 0 whatever limit t held.
    if (s & EFSWEEP_INSIDE)
    {
        t = 0.0f;
        out.mNormal = sOut.mNormal;
        return 1;
    }
    // On a miss t keeps the caller's limit, so one t can be passed along several primitives to
    // find the nearest hit.
    if (!(s & EFSWEEP_CONTACT) || sOut.mfTime > t)
        return 0;
    t = sOut.mfTime;
    out.mNormal = sOut.mNormal;
    return 1;
}

void EFObjCollisionSphere::GetEscapeNoPF(const DTVector3d&, DTVector3d& escape, DTVector3d& direction) const
{
    const float h = direction.x * direction.x + direction.z * direction.z;
    // Requires a horizontal length above 0.1, so a nearly vertical direction is not blown up into
    // an arbitrary heading. (0.3, 5, 0.4) gives h = 0.25 and escape (0.6, 0, 0.8).
    if (h > 0.01f)
    {
        const float length = std::sqrt(h);
        escape = DTVector3d(direction.x / length, 0.0f, direction.z / length);
        return;
    }
    escape = EFRandomEscapeDirection();
}

}  // namespace database
