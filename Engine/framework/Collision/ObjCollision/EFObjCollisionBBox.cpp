/*
 * Tests an oriented box against other primitives, environment polygons and rays, and gives polygon
 * objects their dispatch and ray test. The box contact tests use separating axes: an axis on which
 * the shapes overlap offers a depth, one on which they are apart offers an entry time. The
 * smallest depth wins while no axis is apart; otherwise the latest entry time does. Normals point
 * from the other shape toward this box, and the motion is this box's relative to that shape. The
 * contact tests read this box's cached matrices, which must be current, while the ray tests
 * refresh them first.
 */
#include <cmath>

#include "Engine/framework/Collision/ObjCollision/EFCollisionMath.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Environment/CollisionPolygon.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Math/HMMath.h"

namespace database
{

// Gives the box's reach from its centre along L, to either side. The result scales with L, so
// callers that compare it with distances pass a unit vector.
float EFObjCollisionBBox::ProjectionRadius(const DTVector3d& L) const
{
    DTVector3d p;
    HMTransformVector(&p, mShape.mpAxesMatrix->m[0], &L);
    return std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z);
}

// For the sphere kinds the other object runs its own box test, so the motion is negated before and
// the result mirrored after. The casts rely on GetShape naming the real class. Other shapes give
// no contact.
unsigned long EFObjCollisionBBox::CheckObjPrimCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                                        EFObjCollisionPrim* other)
{
    const unsigned long shape = other->GetShape();
    if (shape == EFPRIM_BBOX)
        return CheckBBoxCollision(in, out, static_cast<EFObjCollisionBBox*>(other));
    if (shape != EFPRIM_SPHERE && shape != EFPRIM_SWEPT_SPHERE)
        return EFCOLL_NONE;
    // The other kind's own box test, seen from it: mirrored back.
    EFCheckCollisionIn mirrored = {in.mfMaxTime, -in.mMotion};
    const unsigned long code =
        shape == EFPRIM_SPHERE
            ? static_cast<EFObjCollisionSphere*>(other)->CheckBBoxCollision(mirrored, out, this)
            : static_cast<EFObjCollisionSweptSphere*>(other)->CheckBBoxCollision(mirrored, out, this);
    return EFMirrorResult(code, out);
}

// Tests this box on the three face axes of other and narrows the times, depth and normal in rec,
// so a second call with the boxes swapped goes on from the first one's values. Returns 16 or 32
// when the boxes cannot meet, 1 or 2 when this call wrote the normal, and 0 when it left the
// normal alone.
unsigned long EFObjCollisionBBox::CheckBBPtBBCollision(EFCheckBBBBCollision& rec, EFObjCollisionBBox* other)
{
    const EFShapeBBox& B = other->GetShapeT();
    const DTMatrix& WB = *B.mpWorldMatrix;
    DTVector3d pA, v;
    HMTransformPoint(&pA, B.mpInvWorldMatrix->m[0], &GetPos());
    HMTransformVector(&v, B.mpInvWorldMatrix->m[0], &rec.mMotion);
    unsigned long result = 0;
    for (int k = 0; k < 3; ++k)
    {
        const float p = Axis(pA, k);
        const float vk = Axis(v, k);
        const float e = Axis(B.GetHalfExtents(), k);
        const float rA = ProjectionRadius(Row(WB, k));
        // Gap on this axis, negative when the boxes overlap. With half extents of 1, a box at -3
        // moving by 4 toward one at the origin has s = 3 - 1 - 1 = 1 and enters at 1 / 4 = 0.25.
        const float s = std::fabs(p) - rA - e;
        if (s < 0.0f)
        {
            if ((rec.muiFlags & 2) && -s < rec.mfDepth)
            {
                rec.mfDepth = -s;
                rec.mNormal = p <= 0.0f ? -Row(WB, k) : Row(WB, k);
                result = 2;
            }
        }
        else
        {
            // One axis apart means the boxes do not overlap now, which ends the depth search for
            // the rest of this call and for later steps that share rec.
            rec.muiFlags &= ~2u;
            result &= ~2ul;
            if (std::fabs(vk) < 0.001f)
                return 16;
            if (SameSign(vk, p))
                return 32;
            const float t = s / std::fabs(vk);
            if (t > rec.mfEnterTime)
            {
                if (t > rec.mfLeaveTime)
                    return 16;
                rec.mfEnterTime = t;
                rec.muiFlags = 1;
                result = 1;
                rec.mNormal = p <= 0.0f ? -Row(WB, k) : Row(WB, k);
            }
        }
        if (std::fabs(vk) > 0.0001f)
        {
            // Time at which the boxes have passed right through each other on this axis: from -3
            // with a speed of 4, (3 + 1 + 1) / 4 = 1.25.
            const float tx = vk < 0.0f ? (p + rA + e) / -vk : (-p + rA + e) / vk;
            if (tx < rec.mfLeaveTime)
            {
                if (tx < 0.0f)
                    return 32;
                rec.mfLeaveTime = tx;
                if (tx < rec.mfEnterTime)
                    return 16;
            }
        }
    }
    return result;
}

// Runs the face axes of both boxes, then the nine pairs of edge directions, on one shared record.
// Only the other box's cached data is refreshed here. out is written only on contact, and a static
// contact leaves mDisplacement untouched.
unsigned long EFObjCollisionBBox::CheckBBoxCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                                     EFObjCollisionBBox* other)
{
    EFCheckBBBBCollision rec = {in.mMotion, DTVector3d(0.0f, 0.0f, 1.0f), in.mfMaxTime, -100000.0f, 100000.0f, 2};
    other->PrecalcPrimData();
    const unsigned long kFail = 0x4 | 0x10 | 0x20;
    if (CheckBBPtBBCollision(rec, other) & kFail)
        return EFCOLL_NONE;
    rec.mMotion = -rec.mMotion;
    const unsigned long back = other->CheckBBPtBBCollision(rec, this);
    if (back & kFail)
        return EFCOLL_NONE;
    // The swapped call writes normals that point from this box to the other. A normal kept from
    // the first call already points at this box and must not be turned.
    if (back == 1 || back == 2)
        rec.mNormal = -rec.mNormal;

    const DTVector3d d = GetPos() - other->GetPos();
    const DTMatrix& WA = *mShape.mpWorldMatrix;
    const DTMatrix& WB = *other->GetShapeT().mpWorldMatrix;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            DTVector3d L = Row(WA, i).CrossProduct(Row(WB, j));
            const float LL = L * L;
            // Nearly parallel edges give no usable cross product; the face axes already cover that
            // case.
            if (LL <= 0.001f)
                continue;
            L = L / std::sqrt(LL);
            float s = d * L;
            // L is turned to point from the other box to this one, so a negative vL below means
            // approach and L can serve as the normal.
            if (s < 0.0f)
            {
                L = -L;
                s = -s;
            }
            const float r = ProjectionRadius(L) + other->ProjectionRadius(L);
            const float vL = in.mMotion * L;
            const float sep = s - r;
            if (sep < 0.0f)
            {
                if ((rec.muiFlags & 2) && -sep < rec.mfDepth)
                {
                    rec.mfDepth = -sep;
                    rec.mNormal = L;
                }
            }
            else
            {
                if (std::fabs(vL) < 0.001f || vL > 0.0f)
                    return EFCOLL_NONE;
                rec.muiFlags = 0;
                const float t = sep / -vL;
                if (t > rec.mfEnterTime)
                {
                    if (t > rec.mfLeaveTime)
                        return EFCOLL_NONE;
                    rec.mfEnterTime = t;
                    rec.mNormal = L;
                }
            }
            if (std::fabs(vL) > 0.0001f)
            {
                const float tx = vL < 0.0f ? (s + r) / -vL : (r - s) / vL;
                if (tx < rec.mfLeaveTime)
                {
                    if (tx < 0.0f)
                        return EFCOLL_NONE;
                    rec.mfLeaveTime = tx;
                    if (tx < rec.mfEnterTime)
                        return EFCOLL_NONE;
                }
            }
        }
    }
    out.mfTime = rec.mfEnterTime;
    out.mNormal = rec.mNormal;
    out.mfDepth = rec.mfDepth;
    if (rec.muiFlags & 2)
        return EFCOLL_STATIC;
    out.mDisplacement = in.mMotion * rec.mfEnterTime;
    return EFCOLL_MOVING;
}

unsigned long EFObjCollisionBBox::CheckEnvCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                                    CollisionPolygon* polygon)
{
    return CheckSinglePolygonCollision(in, out, polygon, nullptr, nullptr, 1);
}

// With attributes nonzero, the plane, vertices and contact rules come from the polygon; with 0 the
// caller supplies plane and vertices and both rules are off. The vertex count is the polygon's
// either way, so the caller's array must hold that many.
unsigned long EFObjCollisionBBox::CheckSinglePolygonCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                                              CollisionPolygon* polygon, const EGPlane* plane,
                                                              const DTVector3d* vertices, unsigned long attributes)
{
    bool noBack = false;
    bool frontOnly = false;
    if (attributes != 0)
    {
        plane = &polygon->mPlane;
        vertices = polygon->mpVertices;
        const uint32_t flags = polygon->mpAttribs != nullptr ? polygon->mpAttribs->muiFlags : 0u;
        noBack = (flags & kEnvAttribBackContacts) == 0;
        frontOnly = (flags & kEnvAttribFrontOnly) != 0;
    }
    const unsigned n = polygon->muiVertexCount;
    if (n > kEFBoxPolygonMaxVertices)
    {
        DTPrintf("collision box: polygon of %u vertices refused (at most %u)\n", n, kEFBoxPolygonMaxVertices);
        return EFCOLL_NONE;
    }
    const DTVector3d& pn = plane->mNormal;
    const float T = in.mfMaxTime;
    const DTVector3d& V = in.mMotion;
    const float reach = (V * T) * pn;
    if (frontOnly && reach > 0.0f)
        return EFCOLL_NONE;
    const DTVector3d& pos = GetPos();
    const float d0 = EnvPlaneDistance(*plane, pos);
    const float r = GetMaxRadius();
    // The motion is straight, so a box beyond its greatest radius on the same side at both ends
    // cannot reach the plane in between.
    if ((d0 > r && d0 + reach > r) || (d0 < -r && d0 + reach < -r))
        return EFCOLL_NONE;

    float sep = std::fabs(d0) - ProjectionRadius(pn);
    // A box resting within 0.001 of the plane counts as touching, not overlapping: it hits at time
    // 0 if it moves toward the plane and has no contact otherwise.
    if (std::fabs(sep) < 0.001f)
        sep = 0.0f;
    DTVector3d normal = d0 <= 0.0f ? -pn : pn;
    float time = -100000.0f;
    float depth = 0.0f;
    bool isStatic = sep < 0.0f;
    if (isStatic)
    {
        depth = -sep;
    }
    else
    {
        const float vn = V * normal;
        if (vn >= 0.0f)
            return EFCOLL_NONE;
        time = -sep / vn;
        if (time > T)
            return EFCOLL_NONE;
    }

    // The box's own axes, against the polygon's bounds in box space.
    const float* inv = mShape.mpInvWorldMatrix->m[0];
    const DTMatrix& W = *mShape.mpWorldMatrix;
    const DTVector3d& e = mShape.GetHalfExtents();
    DTVector3d local[kEFBoxPolygonMaxVertices];
    HMTransformPoints(local, inv, vertices, n);
    DTVector3d lo(10000.0f, 10000.0f, 10000.0f), hi(-10000.0f, -10000.0f, -10000.0f);
    for (unsigned i = 0; i < n; ++i)
    {
        lo = DTVector3d(std::fmin(lo.x, local[i].x), std::fmin(lo.y, local[i].y), std::fmin(lo.z, local[i].z));
        hi = DTVector3d(std::fmax(hi.x, local[i].x), std::fmax(hi.y, local[i].y), std::fmax(hi.z, local[i].z));
    }
    const DTVector3d c = (lo + hi) * 0.5f;
    const DTVector3d h = (hi - lo) * 0.5f;
    DTVector3d v;
    HMTransformVector(&v, inv, &V);
    int bestAxis = -1;
    for (int i = 0; i < 3; ++i)
    {
        // Overlap of the box with the polygon's bounds on this axis. At zero or less they are
        // apart, and since c is the polygon's middle seen from the box, the box closes in only if
        // v has the sign of c.
        const float o = Axis(h, i) + Axis(e, i) - std::fabs(Axis(c, i));
        if (o > 0.0f)
        {
            if (isStatic && o < depth)
            {
                depth = o;
                bestAxis = i;
            }
            continue;
        }
        if (std::fabs(Axis(v, i)) < 0.0001f || !SameSign(Axis(v, i), Axis(c, i)))
            return EFCOLL_NONE;
        const float t = -o / std::fabs(Axis(v, i));
        if (t > T)
            return EFCOLL_NONE;
        if (t > time)
        {
            time = t;
            bestAxis = i;
        }
        isStatic = false;
    }
    // A positive c puts the polygon on the positive side of the box, so the box is pushed the
    // other way.
    if (bestAxis >= 0)
        normal = Axis(c, bestAxis) > 0.0f ? -Row(W, bestAxis) : Row(W, bestAxis);

    // Axes across each polygon edge and each box axis.
    for (unsigned k = 0; k < n; ++k)
    {
        const DTVector3d& a = vertices[k];
        const DTVector3d& b = vertices[(k + 1) % n];
        const DTVector3d edge = b - a;
        const DTVector3d next = vertices[(k + 2) % n] - b;
        for (int axis = 0; axis < 3; ++axis)
        {
            DTVector3d L = edge.CrossProduct(Row(W, axis));
            const float LL = L * L;
            if (LL <= 0.0001f)
                continue;
            L = L / std::sqrt(LL);
            // The next edge leads into the polygon, so L is turned away from it. For a convex
            // polygon all of it then lies at or below the edge along L, and the distance from a
            // alone decides the overlap.
            if (L * next > 0.0f)
                L = -L;
            const float s = (pos - a) * L;
            const float o = ProjectionRadius(L) - s;
            if (o > 0.0f)
            {
                if (isStatic && o < depth)
                {
                    depth = o;
                    normal = L;
                }
                continue;
            }
            const float vL = V * L;
            if (vL >= 0.0f || std::fabs(vL) < 0.0001f)
                return EFCOLL_NONE;
            const float t = o / vL;
            if (t > T)
                return EFCOLL_NONE;
            if (t > time)
            {
                time = t;
                normal = L;
            }
            isStatic = false;
        }
    }

    const float np = normal * pn;
    if (isStatic)
    {
        // A push out through the back is reduced to its part along the plane. With pn (0, 1, 0),
        // normal (0.8, -0.6, 0) and depth 0.5, np is -0.6, the slide is (0.4, 0, 0), and the
        // result is depth 0.4 along x. If almost nothing remains there is no contact.
        if (noBack && np < 0.0f)
        {
            const DTVector3d slid = (normal - pn * np) * depth;
            depth = slid.Length();
            if (depth <= 0.001f)
                return EFCOLL_NONE;
            normal = slid / depth;
        }
        out.mNormal = normal;
        out.mfDepth = depth;
        out.mfTime = 0.0f;
        return EFCOLL_STATIC;
    }
    if (time > T || (noBack && np < 0.0f))
        return EFCOLL_NONE;
    out.mNormal = normal;
    out.mfTime = time;
    out.mDisplacement = V * time;
    return EFCOLL_MOVING;
}

// Clips the ray against the three slabs in box space. On entry t is the furthest fraction of
// mVector to accept; on a hit it becomes the entry fraction, which is 0 for an origin inside. A
// miss leaves t and out unchanged.
unsigned long EFObjCollisionBBox::RayIntersect(const RayIntersectIn_& ray, EFRayIntersectOut& out, float& t)
{
    PrecalcPrimData();
    const float* inv = mShape.mpInvWorldMatrix->m[0];
    const DTVector3d& e = mShape.GetHalfExtents();
    DTVector3d o, v;
    HMTransformPoint(&o, inv, &ray.mOrigin);
    HMTransformVector(&v, inv, &ray.mVector);
    float tEnter = 0.0f;
    float tLeave = t;
    float bestSlab = -10000.0f;
    int hit = 0;
    for (int i = 0; i < 3; ++i)
    {
        const float oi = Axis(o, i);
        const float vi = Axis(v, i);
        const float s = std::fabs(oi) - Axis(e, i);
        if (s > 0.0f)
        {
            if (SameSign(oi, vi) || std::fabs(vi) <= gfDTEpsilon)
                return 0;
            const float ti = s / std::fabs(vi);
            if (ti > tEnter)
            {
                if (ti > tLeave)
                    return 0;
                tEnter = ti;
                // Until some slab is entered at a positive time, the branch below picks the face
                // nearest to the origin, so a ray that starts inside still gets a normal.
                hit = i;
            }
        }
        else if (std::fabs(tEnter) <= gfDTEpsilon && s > bestSlab)
        {
            bestSlab = s;
            hit = i;
        }
        if (std::fabs(vi) > gfDTEpsilon)
        {
            const float tx = vi < 0.0f ? -(oi + Axis(e, i)) / vi : (Axis(e, i) - oi) / vi;
            if (tx < tLeave)
            {
                if (tEnter > tx)
                    return 0;
                tLeave = tx;
            }
        }
    }
    const DTVector3d& axis = Row(*mShape.mpWorldMatrix, hit);
    out.mNormal = NormalizeOrZ(Axis(o, hit) < 0.0f ? -axis : axis);
    t = tEnter;
    return 1;
}

// Gives a unit direction out of the box along its two less vertical axes. It reads the transform
// itself, not the cached matrices, so no PrecalcPrimData call is needed. The axis with the largest
// y part is left out, and on a tie the lower index is.
void EFObjCollisionBBox::GetEscapeNoPF(const DTVector3d& position, DTVector3d& escape, DTVector3d&) const
{
    const DTMatrix& W = mShape.GetTransfo()->GetWMatrix();
    int up = 0;
    for (int i = 1; i < 3; ++i)
    {
        if (std::fabs(W.m[i][1]) > std::fabs(W.m[up][1]))
            up = i;
    }
    // A transform with no inverse keeps the identity: the position is then read as it stands.
    DTMatrix inv = DTMatrix::Identity();
    InvertTransform(W, inv);
    DTVector3d q;
    HMTransformPoint(&q, inv.m[0], &position);
    const DTVector3d& e = mShape.GetHalfExtents();
    DTVector3d direction(0.0f, 0.0f, 0.0f);
    int counted = 0;
    int remembered = up == 0 ? 1 : 0;
    float best = -10000.0f;
    for (int i = 0; i < 3; ++i)
    {
        if (i == up)
            continue;
        const float s = std::fabs(Axis(q, i)) - Axis(e, i);
        if (s > 0.0f)
        {
            Axis(direction, i) = std::copysign(s, Axis(q, i));
            ++counted;
        }
        if (s > best)
        {
            best = s;
            remembered = i;
        }
    }
    // Outside on both axes means the position is off a corner, so the escape runs diagonally away
    // from it. Otherwise the axis with the largest s, the nearest way out when inside, is used.
    if (counted == 2)
    {
        const DTVector3d unit = direction / direction.Length();
        HMTransformVector(&escape, W.m[0], &unit);
        return;
    }
    escape = Axis(q, remembered) <= 0.0f ? -Row(W, remembered) : Row(W, remembered);
}

// ---------------------------------------------------------------------------------------------------------

unsigned long EFObjCollisionPolygon::CheckObjPrimCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                                           EFObjCollisionPrim* other)
{
    // The query and the returned code pass through unchanged, with no mirroring here. Kinds not
    // listed give no contact.
    switch (other->GetShape())
    {
    case EFPRIM_SPHERE:
        return static_cast<EFObjCollisionSphere*>(other)->CheckPolygonCollision(in, out, this);
    case EFPRIM_SWEPT_SPHERE:
        return static_cast<EFObjCollisionSweptSphere*>(other)->CheckPolygonCollision(in, out, this);
    case EFPRIM_BBOX:
        return static_cast<EFObjCollisionBBox*>(other)->CheckPolygonCollision(in, out, this);
    default:
        return EFCOLL_NONE;
    }
}

// Finds the nearest polygon crossed by the ray, from either side. The ray is moved into the
// object's space once; a linear transform keeps the fraction along it, so ti compares directly
// with the caller's t.
unsigned long EFObjCollisionPolygon::RayIntersect(const RayIntersectIn_& ray, EFRayIntersectOut& out, float& t)
{
    PrecalcPrimData();
    DTVector3d o, v;
    HMTransformPoint(&o, mShape.mpInvWorldMatrix->m[0], &ray.mOrigin);
    HMTransformVector(&v, mShape.mpInvWorldMatrix->m[0], &ray.mVector);
    float best = t;
    DTVector3d normal(0.0f, 0.0f, 1.0f);
    for (unsigned long i = 0; i < mShape.GetPolygonCount(); ++i)
    {
        const CollisionPolygon* polygon = mShape.GetPolygon(i);
        if (polygon == nullptr)
            continue;
        const float nv = polygon->mPlane.mNormal * v;
        if (nv == 0.0f)
            continue;
        const float ti = EnvPlaneDistance(polygon->mPlane, o) / -nv;
        // A plane through the origin of the ray is not hit, and ti may not pass 1 even if t does.
        // The strict comparison with best keeps the first of two equal hits and leaves CheckPoint,
        // run last, to the candidates that could win.
        if (ti > 0.0f && ti <= 1.0f && ti < best && polygon->CheckPoint(o + v * ti))
        {
            best = ti;
            HMTransformVector(&normal, mShape.mpWorldMatrix->m[0], &polygon->mPlane.mNormal);
        }
    }
    if (best < t)
    {
        out.mNormal = normal;
        t = best;
        return 1;
    }
    return 0;
}

}  // namespace database
