// The sphere and swept-sphere primitives against one environment collision polygon.
#include <cmath>

#include "Engine/framework/Collision/ObjCollision/EFCollisionMath.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Environment/CollisionPolygon.h"

namespace database
{

namespace
{
// The rules of a polygon's attribute bits for one test.
struct PolygonRules
{
    bool mbApply;       // the attribute checks apply at all
    uint32_t muiFlags;  // the attribute word (0 when not read)

    // A normal pointing behind the plane is refused unless back contacts are reported.
    bool RefusesBack(const DTVector3d& n, const DTVector3d& pn) const
    {
        // With the checks on and no back contacts reported, a normal exactly in the plane (dot
        // product 0) is still accepted.
        return mbApply && !(muiFlags & kEnvAttribBackContacts) && n * pn < 0.0f;
    }
    // A static result pointing behind the plane slides along it; false when nothing is left.
    bool Slide(DTVector3d& n, float& depth, const DTVector3d& pn) const
    {
        const float vn = n * pn;
        if (!mbApply || (muiFlags & kEnvAttribBackContacts) || vn >= 0.0f)
            return true;
        // Takes away the part of the push that goes against the plane's normal. With n = (0.6, 0,
        // -0.8), pn = (0, 0, 1) and depth 0.5, vn is -0.8 and the push left is (0.3, 0, 0): depth
        // 0.3 along x. A push straight back, n = -pn, leaves nothing and the contact is dropped.
        const DTVector3d slid = (n - pn * vn) * depth;
        depth = slid.Length();
        // This also keeps the division below away from zero. The depth has already been
        // overwritten when false is returned.
        if (depth <= 0.001f)
            return false;
        n = slid / depth;
        return true;
    }
};

uint32_t AttributeWord(const CollisionPolygon* polygon)
{
    // A polygon without attributes behaves as one with no bits set: neither front-only nor
    // reporting back contacts.
    return polygon->mpAttribs != nullptr ? polygon->mpAttribs->muiFlags : 0u;
}

bool IsOutsideEdge(const CollisionPolygon* polygon, unsigned i, const DTVector3d& p)
{
    // A point exactly on the edge plane counts as outside, so it is handled by the edge code and
    // not as a face contact.
    return EnvPlaneDistance(polygon->mpEdgePlanes[i], p) >= 0.0f;
}

bool IsInsideEveryEdge(const CollisionPolygon* polygon, const DTVector3d& p)
{
    for (unsigned i = 0; i < polygon->muiVertexCount; ++i)
    {
        if (IsOutsideEdge(polygon, i, p))
            return false;
    }
    return true;
}

// The edge p lies farthest outside of (a later edge wins a tie).
unsigned MostOutsideEdge(const CollisionPolygon* polygon, const DTVector3d& p)
{
    unsigned k = 0;
    float best = polygon->muiVertexCount != 0 ? EnvPlaneDistance(polygon->mpEdgePlanes[0], p) : 0.0f;
    for (unsigned i = 1; i < polygon->muiVertexCount; ++i)
    {
        const float e = EnvPlaneDistance(polygon->mpEdgePlanes[i], p);
        if (e >= best)
        {
            best = e;
            k = i;
        }
    }
    return k;
}

const DTVector3d& Vertex(const CollisionPolygon* polygon, unsigned i)
{
    // The index wraps round, so i + 1 gives the end of the last edge as vertex 0.
    return polygon->mpVertices[i % polygon->muiVertexCount];
}

void SetFaceNormal(EFCheckCollisionOut& out, const DTVector3d& pn, float d0)
{
    // The normal points to the side the centre is on; a centre exactly in the plane gets the
    // plane's own normal.
    out.mNormal = d0 < 0.0f ? -pn : pn;
}

// The motion onto the face plane: the primitive's nearest point `start` reaches the plane after covering
// gap along the normal. Returns true with *result set when the test ends here (no approach, too late, or a
// face contact); otherwise ref is the point on the plane whose outside edges the edge sweep tries.
bool FaceSweep(const CollisionPolygon* polygon, const PolygonRules& rules, const EFCheckCollisionIn& in, float d0,
               float gap, const DTVector3d& start, EFCheckCollisionOut& out, DTVector3d& ref, unsigned long* result)
{
    const DTVector3d& pn = polygon->mPlane.mNormal;
    const DTVector3d& V = in.mMotion;
    *result = EFCOLL_NONE;
    // A motion shorter than 0.01 per unit of time is treated as standing still. An equal sign
    // means the primitive moves away from the plane on its side, or along it.
    if (V * V < 1e-4f || SameSign(V * pn, d0))
        return true;
    // For a sphere of radius 1 at height 5 closing at 2 per unit of time, gap is 4 and t is 2. A
    // motion along the plane that gets past the sign check divides by zero, and a positive gap
    // then gives infinity, which the next check turns away as too late.
    const float t = gap / std::fabs(V * pn);
    if (t > in.mfMaxTime)
    {
        *result = EFCOLL_TOO_LATE;
        return true;
    }
    // The primitive's point at the moment its surface meets the plane. A sphere passes its centre
    // as start, so this point is then still a radius away from the plane, which does not matter to
    // edge planes standing upright on the face.
    ref = start + V * t;
    if (!IsInsideEveryEdge(polygon, ref))
        return false;
    SetFaceNormal(out, pn, d0);
    // *result is still EFCOLL_NONE here, so a refused back contact ends the test without trying
    // the edges.
    if (rules.RefusesBack(out.mNormal, pn))
        return true;
    out.mfTime = t;
    out.mDisplacement = V * t;
    *result = EFCOLL_MOVING;
    return true;
}
}  // namespace

unsigned long EFObjCollisionSphere::CheckEnvCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                                      CollisionPolygon* polygon)
{
    // The 1 turns the attribute rules on.
    return CheckSinglePolygonCollision(in, out, polygon, GetPos(), 1);
}

unsigned long EFObjCollisionSphere::CheckSinglePolygonCollision(const EFCheckCollisionIn& in,
                                                                EFCheckCollisionOut& out, CollisionPolygon* polygon,
                                                                DTVector3d& centre, unsigned long useAttributes)
{
    const PolygonRules rules = {useAttributes != 0, useAttributes != 0 ? AttributeWord(polygon) : 0u};
    const DTVector3d& pn = polygon->mPlane.mNormal;
    const DTVector3d& p = centre;
    const DTVector3d& V = in.mMotion;
    const float T = in.mfMaxTime;
    const float r = GetRadius();
    // The change in height over the whole allowed time; positive means moving along the face
    // normal.
    const float reach = (V * pn) * T;
    // Front-only polygons ignore whatever moves out along their normal, even when it already
    // overlaps them.
    if (rules.mbApply && (rules.muiFlags & kEnvAttribFrontOnly) && reach > 0.0f)
        return EFCOLL_NONE;
    const float d0 = EnvPlaneDistance(polygon->mPlane, p);
    const float d1 = d0 + reach;
    // Both the start and the end lie beyond the radius on the same side, so the plane is not
    // reached. Starting at 3 and ending at -3 with radius 1 passes this check, because the sphere
    // crosses the plane.
    if ((d0 > r && d1 > r) || (d0 < -r && d1 < -r))
        return EFCOLL_NONE;

    DTVector3d ref = p;  // the point whose outside edges the sweep tries
    // The sphere already cuts the plane: it either overlaps the polygon now or can only meet its
    // edges. Otherwise FaceSweep first tries to bring it to the face.
    if (std::fabs(d0) < r)
    {
        if (IsInsideEveryEdge(polygon, p))
        {
            SetFaceNormal(out, pn, d0);
            out.mfDepth = r - std::fabs(d0);
            return rules.Slide(out.mNormal, out.mfDepth, pn) ? EFCOLL_STATIC : EFCOLL_NONE;
        }
        const unsigned k = MostOutsideEdge(polygon, p);
        const DTVector3d& a = Vertex(polygon, k);
        const DTVector3d ab = Vertex(polygon, k + 1) - a;
        const float abab = ab * ab;
        // Where along the edge the centre projects, held between its two ends. An edge of zero
        // length uses its first vertex.
        float s = abab > 0.0f ? ((p - a) * ab) / abab : 0.0f;
        s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
        const DTVector3d u = p - (a + ab * s);
        const float ul = u.Length();
        // With radius 1, height 0.6 and the centre 0.3 outside the edge, ul is about 0.67 and the
        // depth about 0.33. If the edge is out of reach, control goes on to the edge sweep with
        // ref still at the centre.
        if (r - ul > 0.0f)
        {
            out.mfDepth = r - ul;
            // A centre exactly on the edge has no direction of its own: the face's side serves.
            if (ul > 0.0f)
                out.mNormal = u / ul;
            else
                SetFaceNormal(out, pn, d0);
            return rules.Slide(out.mNormal, out.mfDepth, pn) ? EFCOLL_STATIC : EFCOLL_NONE;
        }
    }
    else
    {
        unsigned long result;
        if (FaceSweep(polygon, rules, in, d0, std::fabs(d0) - r, p, out, ref, &result))
            return result;
    }

    // Sweep against the edges the reference point is outside of.
    out.mfTime = T;
    // out.mfTime serves as the time limit and as the earliest contact so far, so each accepted
    // edge shortens the search for the rest. A contact at T or later is not taken from the corner
    // test.
    unsigned long result = EFCOLL_NONE;
    for (unsigned i = 0; i < polygon->muiVertexCount; ++i)
    {
        if (!IsOutsideEdge(polygon, i, ref))
            continue;
        const DTVector3d& a = Vertex(polygon, i);
        const DTVector3d& b = Vertex(polygon, i + 1);
        // Positions are taken relative to the edge's start a. The edge is tried first as a line;
        // the bits that come back tell whether the contact falls within it or past one of its
        // ends.
        EFCheckSphereVectorCollisionIn cIn = {b - a, p - a, V, r};
        EFCheckSphereVectorCollisionOut cOut;
        const unsigned long c = CheckSphereVectorCollision(cIn, cOut);
        if (c & (EFSWEEP_NO_CONTACT | EFSWEEP_BEHIND))
            continue;
        if (!(c & EFSWEEP_INSIDE) && !((c & EFSWEEP_CONTACT) && cOut.mfTime < out.mfTime))
            continue;
        // The contact lies within the edge itself, so no corner needs testing.
        if (c & EFSWEEP_SEG1_INSIDE)
        {
            if (rules.RefusesBack(cOut.mNormal, pn))
                continue;
            out.mfTime = cOut.mfTime;
            out.mNormal = cOut.mNormal;
            out.mDisplacement = cOut.mDisplacement;
            result = EFCOLL_MOVING;
            continue;
        }
        // Past an end of the edge only its corner can be hit. The moving sphere is tested against
        // that vertex, the start or the end as the code tells.
        EFCheckSphereSphereCollisionIn sIn = {p - ((c & EFSWEEP_SEG1_START) ? a : b), V, r};
        EFCheckSphereSphereCollisionOut sOut;
        if ((CheckSphereSphereCollision(sIn, sOut) & EFSWEEP_CONTACT) && sOut.mfTime < out.mfTime &&
            !rules.RefusesBack(sOut.mNormal, pn))
        {
            out.mfTime = sOut.mfTime;
            out.mNormal = sOut.mNormal;
            out.mDisplacement = sOut.mDisplacement;
            result = EFCOLL_MOVING;
        }
    }
    return result;
}

unsigned long EFObjCollisionSweptSphere::CheckEnvCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                                           CollisionPolygon* polygon)
{
    DTVector3d halfVector = mShape.GetWorldHalfVector();
    // The world half vector is copied into a local because the check takes it by reference.
    return CheckSinglePolygonCollision(in, out, polygon, GetPos(), halfVector, 1);
}

unsigned long EFObjCollisionSweptSphere::CheckSinglePolygonCollision(const EFCheckCollisionIn& in,
                                                                     EFCheckCollisionOut& out,
                                                                     CollisionPolygon* polygon, DTVector3d& centre,
                                                                     DTVector3d& halfVector,
                                                                     unsigned long useAttributes)
{
    // Any nonzero useAttributes applies the rules, but the polygon's word is read just for 1.
    // Another value works with no bits set, so results behind the plane are refused or slid.
    const PolygonRules rules = {useAttributes != 0, useAttributes == 1 ? AttributeWord(polygon) : 0u};
    const DTVector3d& pn = polygon->mPlane.mNormal;
    const DTVector3d& p = centre;
    const DTVector3d& w = halfVector;
    const DTVector3d& V = in.mMotion;
    const float T = in.mfMaxTime;
    const float r = mShape.GetRadius();
    const float R = GetMaxRadius();
    const float reach = (V * T) * pn;
    if (rules.mbApply && (rules.muiFlags & kEnvAttribFrontOnly) && reach > 0.0f)
        return EFCOLL_NONE;
    const float d0 = EnvPlaneDistance(polygon->mPlane, p);
    const float d1 = d0 + reach;
    // This early check uses the primitive's maximum radius, not the capsule radius r, since the
    // ends can reach far beyond r from the centre.
    if ((d0 > R && d1 > R) || (d0 < -R && d1 < -R))
        return EFCOLL_NONE;

    // wd is the half vector turned so that p + wd is the end nearer the plane; wn is its height
    // change and then has the opposite sign to d0.
    float wn = w * pn;
    DTVector3d wd = w;
    if (SameSign(wn, d0))
    {
        wd = -w;
        wn = -wn;
    }
    // Free space between the nearer end and the plane. With d0 = 5, wn = -3 and r = 1 the end is
    // at height 2 and the gap is 1. Below zero, the capsule already cuts the plane.
    const float gap = std::fabs(d0) - std::fabs(wn) - r;

    DTVector3d ref;
    if (gap < 0.0f)
    {
        // The point of the axis nearest the plane. If the axis crosses the plane, it is the
        // crossing: with d0 = 1 and wn = -3 the factor is 1/3, which brings the height to 0.
        // Otherwise it is the nearer end.
        const DTVector3d Pc = std::fabs(wn) > std::fabs(d0) ? p + wd * (d0 / -wn) : p + wd;
        if (IsInsideEveryEdge(polygon, Pc))
        {
            SetFaceNormal(out, pn, d0);
            // An axis that crosses the plane gives a depth of about r, however far its end has
            // gone through.
            out.mfDepth = r - std::fabs(EnvPlaneDistance(polygon->mPlane, Pc));
            return rules.Slide(out.mNormal, out.mfDepth, pn) ? EFCOLL_STATIC : EFCOLL_NONE;
        }
        // Beside the polygon the segment is nearest one of its edges, not always the one its point nearest
        // the plane lies farthest outside of: the nearest edge within reach gives depth and normal.
        out.mfDepth = 0.0f;
        // Starting from r lets only edges closer than the radius count, and the strict comparison
        // keeps the first of equal ones.
        float nearest = r;
        for (unsigned i = 0; i < polygon->muiVertexCount; ++i)
        {
            const DTVector3d& a = Vertex(polygon, i);
            // The whole axis as a segment: it starts at p - wd, taken relative to a, and runs
            // along 2 * wd.
            EFVectorVectorNearestPointIn mIn = {Vertex(polygon, i + 1) - a, wd * 2.0f, p - a - wd, r};
            EFVectorVectorNearestPointOut mOut;
            if (!(GetVectorVectorNearestPoint(mIn, mOut) & EFSWEEP_BEYOND_MAX) && mOut.mfDistance < nearest)
            {
                nearest = mOut.mfDistance;
                out.mNormal = mOut.mNormal;
            }
        }
        if (nearest < r)
        {
            out.mfDepth = r - nearest;
            return rules.Slide(out.mNormal, out.mfDepth, pn) ? EFCOLL_STATIC : EFCOLL_NONE;
        }
        // Nothing overlaps yet, so the edges that this point is outside of are swept.
        ref = Pc;
    }
    else
    {
        unsigned long result;
        // The nearer end is the point that meets the plane first. On a miss beside the face, ref
        // comes back as where that end would arrive.
        if (FaceSweep(polygon, rules, in, d0, gap, p + wd, out, ref, &result))
            return result;
    }

    out.mfTime = T;
    unsigned long result = EFCOLL_NONE;
    for (unsigned i = 0; i < polygon->muiVertexCount; ++i)
    {
        if (!IsOutsideEdge(polygon, i, ref))
            continue;
        const DTVector3d& a = Vertex(polygon, i);
        const DTVector3d A = Vertex(polygon, i + 1) - a;
        EFCheckInfiniteVectorVectorCollisionIn cIn = {A, w, p - a, V, r};
        // Given starting values because the normal is handed on to the finite test below, whatever
        // the first test has written.
        EFCheckInfiniteVectorVectorCollisionOut cOut = {DTVector3d(0.0f, 0.0f, 1.0f), 0.0f};
        const unsigned long c = CheckInfiniteVectorVectorCollision(cIn, cOut);
        if (c & (EFSWEEP_NO_CONTACT | EFSWEEP_BEHIND))
            continue;
        // Lines already within reach go on regardless of time; the others must meet before the
        // best contact so far.
        if (!(c & EFSWEEP_INSIDE) && !((c & EFSWEEP_CONTACT) && cOut.mfTime < out.mfTime))
            continue;
        // The first test treats the edge and the axis as endless lines, so its contact may lie
        // past their ends. This one uses the real lengths, with the axis starting at p - w, and
        // starts from the time and normal just found, or from time 0 when the lines were already
        // inside.
        EFCheckFiniteVectorVectorCollisionIn fIn = {A, w * 2.0f, p - a - w, V, r, cOut.mNormal,
                                                    (c & EFSWEEP_INSIDE) ? 0.0f : cOut.mfTime, T};
        EFCheckFiniteVectorVectorCollisionOut fOut;
        if ((CheckFiniteVectorVectorCollision(fIn, fOut, c) & EFSWEEP_CONTACT) && fOut.mfTime < out.mfTime &&
            !rules.RefusesBack(fOut.mNormal, pn))
        {
            // Only a contact earlier than the previous best gets here, so the result does not
            // depend on the order of the edges except for equal times, where the first one stays.
            out.mfTime = fOut.mfTime;
            out.mNormal = fOut.mNormal;
            out.mDisplacement = V * fOut.mfTime;
            result = EFCOLL_MOVING;
        }
    }
    return result;
}

}  // namespace database
