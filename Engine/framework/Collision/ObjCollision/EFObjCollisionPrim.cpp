/*
 * Maintains the attribute words of a collision primitive and supplies the sweep and distance
 * routines for spheres and segments. An attribute word in force is rebuilt from its default,
 * override value and override mask whenever one of them is changed here. The geometry is relative:
 * one shape rests with its centre or segment start at the origin, and the other is given by an
 * offset, a motion and one combined radius. Results are EFSWEEP flag bits, to be read before the
 * outputs, because several outcomes leave outputs unwritten. For two segments, the infinite-line
 * test yields the result, time and normal that the finite test takes as input.
 */
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionPrim.h"

#include <cmath>
#include <cstring>

#include "Engine/framework/Collision/ObjCollision/EFCollisionMath.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace database
{

// Sets mpActor only; unlike the default constructor, it does not name the attribute arrays, so it
// does not clear them.
EFObjCollisionPrim::EFObjCollisionPrim(const lip::RelocationContext& ctx) : EFPrimitive(ctx), mpActor(nullptr)
{
}

EFObjCollisionPrim::EFObjCollisionPrim()
    : EFPrimitive(1u), maAttributes{}, maDefaultAttributes{}, maOverrideValues{}, maOverrideMask{}, mpActor(nullptr)
{
}

void EFObjCollisionPrim::SetTrans(const DTVector3d& offset)
{
    // The qualified call runs EFShape's own SetTrans even if the concrete shape overrides it.
    GetShapeModel()->EFShape::SetTrans(offset);
}

// Guards the public accessors that take a word index. A bad index is logged and refused: reads
// then give 0 and writes change nothing. The range in the message is spelled out by hand, so it
// must follow kEFAttributeWordCount.
bool EFObjCollisionPrim::CheckIndex(unsigned long i) const
{
    if (i < kEFAttributeWordCount)
    {
        return true;
    }
    DTPrintf("collision primitive (tag 0x%08lX): attribute word %lu does not exist (0-10)\n", GetTag(), i);
    return false;
}

// A set mask bit takes its value from the override, a clear one from the default. With default
// 1100, mask 0110 and override 0010 the word becomes 1000 | 0010 = 1010. The index is not checked
// here, and any change to the three source arrays must be followed by this call, or maAttributes
// goes stale.
void EFObjCollisionPrim::Recompute(unsigned long i)
{
    maAttributes[i] = (maDefaultAttributes[i] & ~maOverrideMask[i]) | (maOverrideValues[i] & maOverrideMask[i]);
}

uint32_t EFObjCollisionPrim::GetIntAttrib(unsigned long i) const
{
    return CheckIndex(i) ? maAttributes[i] : 0u;
}

// Forces the given bits to 1 whatever the default says, until they are unlocked or overridden
// again.
void EFObjCollisionPrim::SetIntAttribBits(unsigned long i, uint32_t bits)
{
    if (CheckIndex(i))
    {
        maOverrideValues[i] |= bits;
        maOverrideMask[i] |= bits;
        Recompute(i);
    }
}

// Forces the bits to 0 instead of returning them to their defaults: the mask bits are set too, so
// a default of 1 stays hidden. UnlockIntAttrib is what gives the defaults back.
void EFObjCollisionPrim::ResetIntAttribBits(unsigned long i, uint32_t bits)
{
    if (CheckIndex(i))
    {
        maOverrideValues[i] &= ~bits;
        maOverrideMask[i] |= bits;
        Recompute(i);
    }
}

void EFObjCollisionPrim::SetIntAttribValue(unsigned long i, uint32_t value)
{
    if (CheckIndex(i))
    {
        maOverrideValues[i] = value;
        // A full mask locks the whole word, so later defaults do not show through until bits are
        // unlocked.
        maOverrideMask[i] = 0xFFFFFFFFu;
        Recompute(i);
    }
}

void EFObjCollisionPrim::UnlockIntAttrib(unsigned long i, uint32_t bits)
{
    if (CheckIndex(i))
    {
        // The old override values stay stored but have no effect. They cannot resurface, because
        // each method that sets a mask bit also writes that bit's value.
        maOverrideMask[i] &= ~bits;
        Recompute(i);
    }
}

// Copies as many words as maDefaultAttributes holds, so the source must be at least that long.
// Overrides survive: new defaults show only in bits whose mask is clear.
void EFObjCollisionPrim::SetDefaultAttribs(const uint32_t* words)
{
    std::memcpy(maDefaultAttributes, words, sizeof(maDefaultAttributes));
    for (unsigned long i = 0; i < kEFAttributeWordCount; ++i)
    {
        Recompute(i);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Shared routines.

unsigned long EFObjCollisionPrim::CheckSphereSphereCollision(EFCheckSphereSphereCollisionIn& in,
                                                             EFCheckSphereSphereCollisionOut& out)
{
    // Solves |p + v*t| = radius for the earlier root. With p = (5,0,0), v = (-10,0,0) and radius
    // 1: pp = 25, pv = -50, vv = 100, disc = 2500 - 100*24 = 100, so t = (50 - 10)/100 = 0.4 and
    // the normal is (1,0,0). No maximum time is applied; the caller compares.
    const DTVector3d& p = in.mOffset;
    const DTVector3d& v = in.mMotion;
    const float pp = p * p;
    const float pv = p * v;
    const float vv = v * v;
    const float rr = in.mfRadius * in.mfRadius;
    // The comparison is strict, so spheres that just touch go on to the sweep: closing in gives
    // contact at time 0, moving apart gives a negative root and EFSWEEP_BEHIND.
    if (pp < rr)
    {
        out.mfTime = 0.0f;
        out.mNormal = NormalizeOrZ(p);
        return EFSWEEP_INSIDE;
    }
    // Without motion there is nothing to solve, and vv is a divisor below.
    if (vv <= 0.0f)
    {
        return EFSWEEP_NO_CONTACT;
    }
    const float disc = pv * pv - vv * (pp - rr);
    if (disc < 0.0f)
    {
        return EFSWEEP_NO_CONTACT;
    }
    const float t = (-pv - std::sqrt(disc)) / vv;
    out.mfTime = t;
    // The spheres are apart now, so a negative earlier root means that the meeting lies in the
    // past. The negative time has been written, but the normal and displacement have not.
    if (t < 0.0f)
    {
        return EFSWEEP_BEHIND;
    }
    out.mDisplacement = v * t;
    // With a zero radius the contact point is the centre itself: the fallback keeps the normal finite.
    out.mNormal = NormalizeOrZ(p + v * t);
    return EFSWEEP_CONTACT;
}

unsigned long EFObjCollisionPrim::CheckSphereVectorCollision(EFCheckSphereVectorCollisionIn& in,
                                                             EFCheckSphereVectorCollisionOut& out)
{
    const DTVector3d& D = in.mSegment;
    const DTVector3d& P = in.mCentre;
    const DTVector3d& V = in.mMotion;
    const float r = in.mfRadius;
    // |P x D| / |D| is the distance from P to the infinite line, so the contact condition is |A +
    // B*t|^2 = r^2 * DD, with no division by DD. For D = (0,2,0), P = (5,0.5,0), V = (-10,0,0) and
    // r = 1: A = (0,0,10), B = (0,0,-20), disc = 40000 - 400*96 = 1600 and t = (200 - 40)/400 =
    // 0.4.
    const DTVector3d A = P.CrossProduct(D);
    const DTVector3d B = V.CrossProduct(D);
    const float DD = D * D;
    unsigned long result;
    DTVector3d Pc;
    if (DD * r * r > A * A)
    {
        result = EFSWEEP_INSIDE;
        out.mDisplacement = DTVector3d(0.0f, 0.0f, 0.0f);
        out.mfTime = 0.0f;
        Pc = P;
    }
    else
    {
        const float BB = B * B;
        // B vanishes when the motion runs along the line, so the distance never changes. A segment
        // of zero length also leaves here, before the division by DD.
        if (BB < 1e-11f)
        {
            return EFSWEEP_NO_CONTACT;
        }
        const float AB = A * B;
        const float disc = AB * AB - BB * (A * A - r * r * DD);
        if (disc < 0.0f)
        {
            return EFSWEEP_NO_CONTACT;
        }
        const float t = (-AB - std::sqrt(disc)) / BB;
        if (t < 0.0f)
        {
            return EFSWEEP_BEHIND;
        }
        out.mfTime = t;
        result = EFSWEEP_CONTACT;
        out.mDisplacement = V * t;
        Pc = P + V * t;
    }
    // Position of the contact along the segment, 0 at its start and 1 at its end. The hit is on
    // the infinite line, so s may fall outside that range; the flag tells the caller whether the
    // segment itself was reached. In the example above Pc = (1,0.5,0) and s = 1/4.
    const float s = (Pc * D) / DD;
    if (s < 0.0f)
        result |= EFSWEEP_SEG1_START;
    else if (s > 1.0f)
        result |= EFSWEEP_SEG1_END;
    else
        result |= EFSWEEP_SEG1_INSIDE;
    out.mNormal = NormalizeOrZ(Pc - D * s);
    return result;
}

unsigned long EFObjCollisionPrim::CheckSphereSweepCollision(EFCheckSphereSweepCollisionIn& in,
                                                            EFCheckSphereSweepCollisionOut& out)
{
    DTVector3d cap = in.mCentre;
    // A segment of no length has no side: the capsule is its end sphere.
    if (in.mSegment * in.mSegment > 0.0f)
    {
        EFCheckSphereVectorCollisionIn lineIn = {in.mSegment, in.mCentre, in.mMotion, in.mfRadius};
        EFCheckSphereVectorCollisionOut lineOut;
        const unsigned long c = CheckSphereVectorCollision(lineIn, lineOut);
        // The end spheres lie within the infinite cylinder around the line, so missing the
        // cylinder, or having already left it behind, rules out the whole capsule.
        if (c & (EFSWEEP_NO_CONTACT | EFSWEEP_BEHIND))
        {
            return c;
        }
        // The cylinder is entered no later than the capsule, so an entry past the maximum time
        // settles the matter.
        if (lineOut.mfTime > in.mfMaxTime)
        {
            return EFSWEEP_BEYOND_MAX;
        }
        // An overlap beside the segment also ends here, as a contact at time 0.
        if (c & EFSWEEP_SEG1_INSIDE)
        {
            out.mfTime = lineOut.mfTime;
            out.mNormal = lineOut.mNormal;
            return EFSWEEP_CONTACT | EFSWEEP_SEG1_INSIDE;
        }
        if (c & EFSWEEP_SEG1_END)
        {
            // Moves the origin to the segment's far end, so that the sphere test sees that end's
            // cap. In the other case the start cap is already at the origin.
            cap = in.mCentre - in.mSegment;
        }
    }
    EFCheckSphereSphereCollisionIn capIn = {cap, in.mMotion, in.mfRadius};
    EFCheckSphereSphereCollisionOut capOut;
    const unsigned long s = CheckSphereSphereCollision(capIn, capOut);
    // These outcomes return the flag alone; time and normal are not copied to out.
    if (s & (EFSWEEP_INSIDE | EFSWEEP_NO_CONTACT | EFSWEEP_BEHIND))
    {
        return s;
    }
    if (capOut.mfTime > in.mfMaxTime)
    {
        return EFSWEEP_BEYOND_MAX;
    }
    out.mfTime = capOut.mfTime;
    out.mNormal = capOut.mNormal;
    return EFSWEEP_CONTACT;
}

unsigned long EFObjCollisionPrim::GetVectorVectorDistance(EFGetVectorVectorDistanceIn& in,
                                                          EFGetVectorVectorDistanceOut& out)
{
    const DTVector3d& A = in.mA;
    const DTVector3d& B = in.mB;
    const DTVector3d& d = in.mOffset;
    const DTVector3d N = A.CrossProduct(B);
    const float NN = N * N;
    // NN is |A|^2 |B|^2 sin^2 of the angle between them, so this limit depends on the lengths as
    // well as on the angle.
    if (NN >= 1e-5f)
    {
        out.mNormal = N / std::sqrt(NN);
        out.mfDistance = d * out.mNormal;
        // The cross product's sign depends on the order of A and B; flipping it makes the normal
        // point from the first line toward the second and the distance non-negative.
        if (out.mfDistance < 0.0f)
        {
            out.mfDistance = -out.mfDistance;
            out.mNormal = -out.mNormal;
        }
        return EFSWEEP_DISTANCE;
    }
    // Parallel. A first line of no length is a point: measure from it to the second line instead.
    const bool firstIsPoint = A * A == 0.0f;
    const DTVector3d& L = firstIsPoint ? B : A;
    const float LL = L * L;
    // Both lines are points, so the distance is simply the length of the offset.
    if (LL == 0.0f)
    {
        out.mfDistance = d.Length();
        out.mNormal = NormalizeOrZ(d);
        return EFSWEEP_PARALLEL;
    }
    const DTVector3d c = L.CrossProduct(d);
    out.mfDistance = std::sqrt((c * c) / LL);
    const float s = (d * L) / LL;
    out.mNormal = NormalizeOrZ(d - L * s);
    return EFSWEEP_PARALLEL;
}

namespace
{
// Nearest point of segment 2 {d, d + B} to p: its flag (start, end or inside) and the point.
unsigned long ProjectOnSegment2(const DTVector3d& p, const DTVector3d& d, const DTVector3d& B, DTVector3d& p2)
{
    // w and BB are left undivided so that a segment of zero length is caught before the division.
    // For p = (1,0,0), d = (0,2,0), B = (4,0,0): w = 4, BB = 16 and the point is (1,2,0).
    const float BB = B * B;
    const float w = (p - d) * B;
    if (BB == 0.0f || w < 0.0f)
    {
        p2 = d;
        return EFSWEEP_SEG2_START;
    }
    if (w > BB)
    {
        p2 = d + B;
        return EFSWEEP_SEG2_END;
    }
    p2 = d + B * (w / BB);
    return EFSWEEP_SEG2_INSIDE;
}
}  // namespace

unsigned long EFObjCollisionPrim::GetVectorVectorNearestPoint(EFVectorVectorNearestPointIn& in,
                                                              EFVectorVectorNearestPointOut& out)
{
    const DTVector3d& A = in.mA;
    const DTVector3d& B = in.mB;
    const DTVector3d& d = in.mOffset;
    EFGetVectorVectorDistanceIn distIn = {A, B, d};
    EFGetVectorVectorDistanceOut distOut;
    const unsigned long g = GetVectorVectorDistance(distIn, distOut);
    // Infinite lines come at least as close as the segments on them, so lines already too far
    // apart spare the rest of the work.
    if (distOut.mfDistance > in.mfMaxDistance)
    {
        return EFSWEEP_BEYOND_MAX;
    }
    const float AA = A * A;
    DTVector3d p1(0.0f, 0.0f, 0.0f);
    DTVector3d p2;
    unsigned long flags;
    if (AA == 0.0f)
    {
        // Segment 1 is a point: its nearest point is the origin.
        flags = EFSWEEP_SEG1_START | ProjectOnSegment2(p1, d, B, p2);
    }
    else if (g & EFSWEEP_PARALLEL)
    {
        // Projections of segment 2's two ends on A, scaled so that segment 1 covers 0 to AA. For A
        // = (2,0,0), d = (5,1,0), B = (-2,0,0) they are 10 and 6 against AA = 4: both lie past the
        // end, so p1 = A, and as d * B is negative p2 = d + B = (3,1,0).
        const float a0 = d * A;
        const float a1 = (d + B) * A;
        if (a0 < 0.0f && a1 < 0.0f)
        {
            flags = EFSWEEP_SEG1_START;
        }
        else if (a0 > AA && a1 > AA)
        {
            p1 = A;
            flags = EFSWEEP_SEG1_END;
        }
        else
        {
            // p2 - p1 becomes the part of d perpendicular to A, which is the gap between the
            // parallel lines. p1 may lie off segment 1, but neither point is returned, only their
            // difference.
            p1 = A * (a0 / AA);
            p2 = d;
            flags = EFSWEEP_SEG2_INSIDE | EFSWEEP_SEG1_INSIDE;
        }
        if (flags & (EFSWEEP_SEG1_START | EFSWEEP_SEG1_END))
        {
            if (-(d * B) > 0.0f)
            {
                p2 = d + B;
                flags |= EFSWEEP_SEG2_END;
            }
            else
            {
                p2 = d;
                flags |= EFSWEEP_SEG2_START;
            }
        }
    }
    else
    {
        // The squared distance from d + B*t to line A is |K + M*t|^2 / AA, smallest at t = -(M *
        // K)/MM. Comparing u with 0 and MM clamps t to segment 2 without dividing first.
        const DTVector3d M = B.CrossProduct(A);
        const DTVector3d K = d.CrossProduct(A);
        const float MM = M * M;
        const float u = -(M * K);
        if (u < 0.0f)
        {
            p2 = d;
            flags = EFSWEEP_SEG2_START;
        }
        else if (u > MM)
        {
            p2 = d + B;
            flags = EFSWEEP_SEG2_END;
        }
        else
        {
            p2 = d + B * (u / MM);
            flags = EFSWEEP_SEG2_INSIDE;
        }
        const float q = p2 * A;
        if (q < 0.0f)
        {
            flags |= EFSWEEP_SEG1_START;
        }
        else if (q > AA)
        {
            p1 = A;
            flags |= EFSWEEP_SEG1_END;
        }
        else
        {
            p1 = A * (q / AA);
            flags |= EFSWEEP_SEG1_INSIDE;
        }
        // Once segment 1's point is clamped to an end, segment 2's point is the one nearest that end,
        // whether or not it was clamped before (else a pair of ends can be kept that is not the nearest).
        if (flags & (EFSWEEP_SEG1_START | EFSWEEP_SEG1_END))
        {
            flags = (flags & ~(EFSWEEP_SEG2_START | EFSWEEP_SEG2_END | EFSWEEP_SEG2_INSIDE)) |
                    ProjectOnSegment2(p1, d, B, p2);
        }
    }
    const DTVector3d v = p2 - p1;
    const float distance = v.Length();
    // Clamping to the ends can make the segments further apart than their lines, so the limit is
    // tested again.
    if (distance > in.mfMaxDistance)
    {
        return EFSWEEP_BEYOND_MAX;
    }
    out.mfDistance = distance;
    out.mNormal = NormalizeOrZ(v);
    return flags | EFSWEEP_DISTANCE;
}

unsigned long EFObjCollisionPrim::CheckInfiniteVectorVectorCollision(EFCheckInfiniteVectorVectorCollisionIn& in,
                                                                     EFCheckInfiniteVectorVectorCollisionOut& out)
{
    const DTVector3d N = in.mA.CrossProduct(in.mB);
    const float NN = N * N;
    // For skew lines the gap along the common normal changes at a constant rate, so the contact
    // time is a plain division: distance 3, radius 1 and a normal speed of -4 give (3 - 1)/4 =
    // 0.5.
    if (NN >= 1e-5f)
    {
        DTVector3d normal = N / std::sqrt(NN);
        float dist = in.mOffset * normal;
        if (dist < 0.0f)
        {
            dist = -dist;
            normal = -normal;
        }
        out.mNormal = normal;
        // Overlap now. The normal is set but the time is not, so go by the flag.
        if (dist < in.mfRadius)
        {
            return EFSWEEP_INSIDE;
        }
        const float vn = in.mMotion * normal;
        if (std::fabs(vn) < 1e-4f)
        {
            return EFSWEEP_NO_CONTACT;
        }
        // The normal points toward the second line, so a positive speed along it means that the
        // lines are separating.
        if (vn > 0.0f)
        {
            return EFSWEEP_BEHIND;
        }
        out.mfTime = (dist - in.mfRadius) / -vn;
        return EFSWEEP_CONTACT;
    }
    // Between parallel lines the gap is the same all along, so one point of the second line stands
    // for the whole of it.
    EFCheckSphereVectorCollisionIn lineIn = {in.mA, in.mOffset, in.mMotion, in.mfRadius};
    EFCheckSphereVectorCollisionOut lineOut;
    const unsigned long c = CheckSphereVectorCollision(lineIn, lineOut);
    if (c & (EFSWEEP_CONTACT | EFSWEEP_INSIDE))
    {
        out.mfTime = lineOut.mfTime;
        out.mNormal = lineOut.mNormal;
    }
    return c;
}

// Decides whether the contact found for the infinite lines holds for the segments. lineResult,
// mfLineTime and mLineNormal must come from the same line test; they are passed through unchanged
// when the nearest points lie inside both segments.
unsigned long EFObjCollisionPrim::CheckFiniteVectorVectorCollision(EFCheckFiniteVectorVectorCollisionIn& in,
                                                                   EFCheckFiniteVectorVectorCollisionOut& out,
                                                                   unsigned long lineResult)
{
    const DTVector3d& A = in.mA;
    const DTVector3d& B = in.mB;
    const DTVector3d& d = in.mOffset;
    // Places segment 2 where the line contact happens. When the lines overlap from the start, the
    // present offset is used.
    const DTVector3d moved = (lineResult & EFSWEEP_INSIDE) ? d : d + in.mMotion * in.mfLineTime;
    EFVectorVectorNearestPointIn nearIn = {A, B, moved, 1000000.0f};
    EFVectorVectorNearestPointOut nearOut;
    const unsigned long f = GetVectorVectorNearestPoint(nearIn, nearOut);
    if ((f & EFSWEEP_SEG1_INSIDE) && (f & EFSWEEP_SEG2_INSIDE))
    {
        out.mfTime = in.mfLineTime;
        out.mNormal = in.mLineNormal;
        return lineResult;
    }
    // Otherwise the first contact is an end of one segment against the other: every end is swept (the
    // ends nearest at the line contact are not always the ones that touch first).
    out.mfTime = 10000.0f;
    unsigned long result = EFSWEEP_NO_CONTACT;
    // The first two are segment 2's ends seen from segment 1's start, the last two segment 1's
    // ends seen from segment 2's start. In the second view the resting segment is B, so the motion
    // is negated and the normal is turned back afterwards.
    const DTVector3d ends[4] = {d, d + B, -d, A - d};
    for (int i = 0; i < 4; ++i)
    {
        const bool ofSegment2 = i < 2;
        EFCheckSphereSweepCollisionIn sweepIn = {ofSegment2 ? A : B, ends[i], ofSegment2 ? in.mMotion : -in.mMotion,
                                                 in.mfRadius, in.mfMaxTime};
        EFCheckSphereSweepCollisionOut sweepOut;
        // Keeps the earliest contact of the four. The sweep itself applies the maximum time, and
        // when no end touches, the time stays at 10000 with EFSWEEP_NO_CONTACT.
        if ((CheckSphereSweepCollision(sweepIn, sweepOut) & EFSWEEP_CONTACT) && sweepOut.mfTime < out.mfTime)
        {
            out.mfTime = sweepOut.mfTime;
            out.mNormal = ofSegment2 ? sweepOut.mNormal : -sweepOut.mNormal;
            result = EFSWEEP_CONTACT;
        }
    }
    return result;
}

}  // namespace database
