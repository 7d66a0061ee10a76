/*
 * Works out in double precision what a collision test should report and checks a result against
 * it. The distance functions measure the gap of two shapes, and some go negative on overlap.
 * Reference takes such a distance as a function of the offset and decides between no contact,
 * overlap, contact and no verdict; Compare puts a disagreement into words. Scene and TestPolygon
 * build the shapes under test, and ToRef, CapsuleEnd and Ref read them back as doubles, so the
 * reference starts from the same float data. The searches rely on the distance being convex along
 * a straight line.
 */
#include "Engine/framework/Collision/ObjCollision/EFCollisionReference_testutil.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace colltest
{

namespace
{
double Clamp01(double s)
{
    return s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
}

// Minimum of a convex function over [lo, hi] by golden-section search.
double MinimiseConvex(const std::function<double(double)>& f, double lo, double hi, double* at)
{
    // The golden ratio's inverse satisfies g * g = 1 - g, so after one end is cut off, one of the
    // two inner points lands where the next step needs it and only one new call of f is made per
    // step.
    const double g = 0.6180339887498949;
    double a = lo, b = hi;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = f(c), fd = f(d);
    // 0.618^80 of the interval is below a double's resolution.
    for (int i = 0; i < 80; ++i)
    {
        if (fc < fd)
        {
            // The minimum cannot lie beyond d. The old c becomes the new d, so d and fd must take
            // their values before c and fc are recomputed.
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = f(c);
        }
        else
        {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = f(d);
        }
    }
    double best = (a + b) * 0.5;
    double fb = f(best);
    // The search only closes in on an end of the range without evaluating it, so both ends are
    // tried as well. A function that is flat over the whole range reports lo, the earliest place.
    const double flo = f(lo), fhi = f(hi);
    if (flo <= fb)
    {
        best = lo;
        fb = flo;
    }
    if (fhi < fb)
    {
        best = hi;
        fb = fhi;
    }
    if (at != nullptr)
        *at = best;
    return fb;
}

DV Unit(DV v)
{
    const double l = Len(v);
    // A zero vector stays zero instead of dividing by zero. Its dot product with any normal is
    // then 0, which fails a normal comparison.
    return l > 0.0 ? v * (1.0 / l) : DV{0.0, 0.0, 0.0};
}
}  // namespace

double PointSegmentDistance(DV p, DV a, DV b)
{
    const DV ab = b - a;
    const double l = Dot(ab, ab);
    // A segment of zero length is treated as the point a.
    const double s = l > 0.0 ? Clamp01(Dot(p - a, ab) / l) : 0.0;
    return Len(p - (a + ab * s));
}

double SegmentSegmentDistance(DV p1, DV q1, DV p2, DV q2)
{
    // Closest points of two segments (clamping one parameter, then the other from it).
    const DV d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    // With p1 = (0,0,0), q1 = (4,0,0), p2 = (1,2,0), q2 = (1,5,0): a = 16, e = 9, f = -6, c = -4
    // and b = 0, so s = 36 / 144 = 0.25 and t = -6 / 9. As t is below 0 it becomes 0, s is taken
    // again as 4 / 16 = 0.25, and the distance is 2.
    const double a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r);
    double s, t;
    if (a <= 1e-300 && e <= 1e-300)
        return Len(r);
    if (a <= 1e-300)
    {
        s = 0.0;
        t = Clamp01(f / e);
    }
    else
    {
        const double c = Dot(d1, r);
        if (e <= 1e-300)
        {
            t = 0.0;
            s = Clamp01(-c / a);
        }
        else
        {
            const double b = Dot(d1, d2);
            const double denom = a * e - b * b;
            // Parallel segments have no single closest pair, so s starts at 0 and the steps for t
            // below correct it where needed.
            s = denom > 1e-300 ? Clamp01((b * f - c * e) / denom) : 0.0;
            t = (b * s + f) / e;
            if (t < 0.0)
            {
                t = 0.0;
                // Once t is clamped, the old s belongs to a point off the second segment, so s is
                // solved again for the end that was chosen.
                s = Clamp01(-c / a);
            }
            else if (t > 1.0)
            {
                t = 1.0;
                s = Clamp01((b - c) / a);
            }
        }
    }
    return Len((p1 + d1 * s) - (p2 + d2 * t));
}

double SignedPointBoxDistance(DV p, const RefBox& box)
{
    const DV q = p - box.mCentre;
    double outside = 0.0, inside = -1e300;
    for (int i = 0; i < 3; ++i)
    {
        // How far the point lies beyond the pair of faces on this axis, negative between them.
        // With half extents of 1, offsets (4, 5, 0) give 3, 4 and -1, hence a distance of 5;
        // offsets (0.7, 0, 0) give -0.3, -1 and -1, hence -0.3.
        const double d = std::fabs(Dot(q, box.mAxis[i])) - box.mExtent[i];
        inside = std::max(inside, d);
        if (d > 0.0)
            outside += d * d;
    }
    return outside > 0.0 ? std::sqrt(outside) : inside;
}

namespace
{
// Half the length of the box's shadow on the line along L. L must have unit length, or the result
// is scaled by it.
double BoxRadius(const RefBox& b, DV L)
{
    return b.mExtent[0] * std::fabs(Dot(b.mAxis[0], L)) + b.mExtent[1] * std::fabs(Dot(b.mAxis[1], L)) +
           b.mExtent[2] * std::fabs(Dot(b.mAxis[2], L));
}

// The box's axes, then each direction crossed with each of them (nearly parallel pairs left out).
std::vector<DV> AxesCrossedWith(const RefBox& box, const std::vector<DV>& directions)
{
    std::vector<DV> axes(box.mAxis, box.mAxis + 3);
    for (const DV& d : directions)
        for (const DV& u : box.mAxis)
        {
            const DV c = Cross(d, u);
            // The limit is relative to the length of d, so it bounds the angle and not the size. A
            // zero direction fails it too, so a segment of no length leaves just the box's own
            // three axes.
            if (Len(c) > 1e-6 * Len(d))
                axes.push_back(Unit(c));
        }
    return axes;
}
}  // namespace

double SignedSegmentBoxDistance(DV a, DV b, const RefBox& box)
{
    const double apart =
        MinimiseConvex([&](double s) { return SignedPointBoxDistance(a + (b - a) * s, box); }, 0.0, 1.0, nullptr);
    // The negative value of the deepest point is not enough on overlap, because the whole segment
    // has to leave the box. That depth is computed separately below.
    if (apart > 0.0)
        return apart;
    // They meet: the shortest move that parts them is along a face normal of the box swept by the segment,
    // which are the box's axes and the box's axes crossed with the segment.
    const DV mid = (a + b) * 0.5, half = (b - a) * 0.5;
    // For a box of half extents 1 and a segment of half length 5 through its centre along x, the x
    // axis gives 0 - 1 - 5 = -6 and the y axis gives -1. The largest, -1, is the shortest way out.
    double best = -1e300;
    for (const DV& L : AxesCrossedWith(box, {half}))
        best = std::max(best, std::fabs(Dot(mid - box.mCentre, L)) - BoxRadius(box, L) - std::fabs(Dot(half, L)));
    return best;
}

double BoxBoxSeparation(const RefBox& a, const RefBox& b)
{
    double best = -1e300;
    const DV d = a.mCentre - b.mCentre;
    // Three axes of a and up to nine cross products; the axes of b are added next. One axis with a
    // positive gap proves the boxes apart, so the largest value decides. Between two corners it
    // can be less than the true distance, but its sign still tells overlap from separation.
    std::vector<DV> axes = AxesCrossedWith(a, std::vector<DV>(b.mAxis, b.mAxis + 3));
    axes.insert(axes.end(), b.mAxis, b.mAxis + 3);
    for (const DV& L : axes)
        best = std::max(best, std::fabs(Dot(d, L)) - BoxRadius(a, L) - BoxRadius(b, L));
    return best;
}

double PointPolygonDistance(DV p, const std::vector<DV>& poly)
{
    // The first three vertices must not lie on one line, since they define the plane. Either
    // winding works, because the inside test below uses this same normal.
    const DV n = Unit(Cross(poly[1] - poly[0], poly[2] - poly[0]));
    const double h = Dot(p - poly[0], n);
    const DV q = p - n * h;
    bool inside = true;
    for (size_t i = 0; i < poly.size(); ++i)
    {
        const DV a = poly[i], b = poly[(i + 1) % poly.size()];
        if (Dot(Cross(b - a, q - a), n) < 0.0)
            inside = false;
    }
    if (inside)
        return std::fabs(h);
    double best = 1e300;
    // The distance is taken from p and not from its projection q, so the height above the plane is
    // included.
    for (size_t i = 0; i < poly.size(); ++i)
        best = std::min(best, PointSegmentDistance(p, poly[i], poly[(i + 1) % poly.size()]));
    return best;
}

double SegmentPolygonDistance(DV a, DV b, const std::vector<DV>& poly)
{
    // A distance to a flat polygon has no sign, so a segment passing through it gives about 0 and
    // not a depth.
    return MinimiseConvex([&](double s) { return PointPolygonDistance(a + (b - a) * s, poly); }, 0.0, 1.0, nullptr);
}

double BoxPolygonSeparation(const RefBox& box, const std::vector<DV>& poly)
{
    std::vector<DV> edges;
    for (size_t i = 0; i < poly.size(); ++i)
        edges.push_back(poly[(i + 1) % poly.size()] - poly[i]);
    std::vector<DV> axes = AxesCrossedWith(box, edges);
    axes.push_back(Unit(Cross(poly[1] - poly[0], poly[2] - poly[0])));
    double best = -1e300;
    for (const DV& L : axes)
    {
        // The polygon's shadow [lo, hi] is compared with the box's [c - r, c + r]. For [2, 5]
        // against c = 0 and r = 1.5 the gap is 0.5; with c = 1 it is -0.5, an overlap.
        double lo = 1e300, hi = -1e300;
        for (const DV& v : poly)
        {
            lo = std::min(lo, Dot(v, L));
            hi = std::max(hi, Dot(v, L));
        }
        const double c = Dot(box.mCentre, L), r = BoxRadius(box, L);
        best = std::max(best, std::max(lo - (c + r), (c - r) - hi));
    }
    return best;
}

Expected Reference(const Distance& distance, DV motion, double maxTime, double margin)
{
    Expected e = {Expected::kAmbiguous, 0.0, 0.0, {0.0, 0.0, 0.0}};
    auto f = [&](double t) { return distance(motion * t); };
    auto gradient = [&](DV at) {
        // Central differences, not divided by 2h because Unit removes the scale anyway.
        const double h = 1e-6;
        DV g;
        g.x = distance(at + DV{h, 0, 0}) - distance(at - DV{h, 0, 0});
        g.y = distance(at + DV{0, h, 0}) - distance(at - DV{0, h, 0});
        g.z = distance(at + DV{0, 0, h}) - distance(at - DV{0, 0, h});
        return Unit(g);
    };
    const double f0 = f(0.0);
    // Too close to touching for float code to be held to either answer.
    if (std::fabs(f0) <= margin)
        return e;
    if (f0 < 0.0)
    {
        e.mKind = Expected::kStatic;
        e.mfDepth = -f0;
        e.mNormal = gradient(DV{0, 0, 0});
        return e;
    }
    double tMin = 0.0;
    const double fMin = MinimiseConvex(f, 0.0, maxTime, &tMin);
    if (fMin > margin)
    {
        e.mKind = Expected::kNone;
        return e;
    }
    if (fMin >= -margin)
        return e;
    // The distance is convex, positive at 0 and negative at tMin, so it crosses zero once in
    // between. hi stays on the touching side throughout.
    double lo = 0.0, hi = tMin;
    // 2^-64 of the interval is below a double's resolution.
    for (int i = 0; i < 64; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (f(mid) > 0.0 ? lo : hi) = mid;
    }
    // This verdict is withdrawn below if the last thousandth of the way closes too little
    // distance. Head on, that share is 0.001 * hi * Len(motion), so a contact earlier than about
    // hi = 0.001 also ends up ambiguous.
    e.mKind = Expected::kMoving;
    e.mfTime = hi;
    e.mNormal = gradient(motion * hi);
    // A contact reached while grazing (the distance barely falling) gives no reliable time or normal.
    if ((f(hi * 0.999) - f(hi)) < 1e-6 * Len(motion))
        e.mKind = Expected::kAmbiguous;
    return e;
}

std::string Compare(unsigned long code, const EFCheckCollisionOut& out, const Expected& e, DV motion,
                    const Tolerance& tol)
{
    std::ostringstream why;
    const DV n = D(out.mNormal);
    switch (e.mKind)
    {
    case Expected::kAmbiguous:
        return "";
    case Expected::kNone:
        // Other codes, such as EFCOLL_TOO_LATE, also count as no contact.
        if (code == EFCOLL_MOVING || code == EFCOLL_STATIC)
            why << "expected no contact, got code " << code << " time " << out.mfTime;
        break;
    case Expected::kStatic:
        if (code != EFCOLL_STATIC)
            why << "expected overlap of depth " << e.mfDepth << ", got code " << code;
        else if (tol.mbCheckStaticDepth && std::fabs(out.mfDepth - e.mfDepth) > tol.mfDepth)
            why << "depth " << out.mfDepth << ", expected " << e.mfDepth;
        else if (tol.mbCheckStaticNormal && Dot(n, e.mNormal) < tol.mfNormalDot)
            why << "overlap normal (" << n.x << ", " << n.y << ", " << n.z << "), expected (" << e.mNormal.x << ", "
                << e.mNormal.y << ", " << e.mNormal.z << ")";
        break;
    case Expected::kMoving:
        // The first check that fails is the one reported. The time error is turned into length
        // along the motion: an error of 0.001 with a motion of length 5 is 0.005, over the default
        // 0.002.
        if (code != EFCOLL_MOVING)
            why << "expected contact at " << e.mfTime << ", got code " << code;
        else if (std::fabs(out.mfTime - e.mfTime) * Len(motion) > tol.mfTime)
            why << "time " << out.mfTime << ", expected " << e.mfTime;
        else if (Dot(n, e.mNormal) < tol.mfNormalDot)
            why << "contact normal (" << n.x << ", " << n.y << ", " << n.z << "), expected (" << e.mNormal.x << ", "
                << e.mNormal.y << ", " << e.mNormal.z << ")";
        else if (Len(D(out.mDisplacement) - motion * out.mfTime) > 1e-4 * (1.0 + Len(motion)))
            why << "displacement is not motion x time";
        break;
    }
    return why.str();
}

DTTransfo* Scene::NewTransfo(DV position, bool rotated)
{
    // The scene owns the transform through a pointer, so its address holds when the list grows.
    // Primitives refer to these transforms and are destroyed first, as mPrims is declared after
    // mTransfos.
    mTransfos.emplace_back(new DTTransfo());
    DTTransfo* t = mTransfos.back().get();
    if (rotated)
    {
        DV axis = RandomVector(1.0);
        // A very short vector gives a poorly defined direction, so it is drawn again.
        while (Len(axis) < 0.1)
            axis = RandomVector(1.0);
        t->GetLMatrix().Rotate(F(Unit(axis)), float(Uniform(0.0, 6.283185307179586)));
    }
    t->GetLMatrix().GetPos() = F(position);
    t->InternalSetDirty();
    return t;
}

database::EFObjCollisionSphere* Scene::Sphere(DV centre, float radius)
{
    auto* s = new database::EFObjCollisionSphere(NewTransfo(centre, false));
    mPrims.emplace_back(s);
    s->SetMaxRadius(radius);
    // Runs after the radius is set, so that the prepared data is made from it.
    s->PrecalcPrimData();
    return s;
}

database::EFObjCollisionSweptSphere* Scene::Capsule(DV centre, DV halfVector, float radius, bool)
{
    // The transform is not rotated; the capsule's direction comes from halfVector alone.
    auto* c = new database::EFObjCollisionSweptSphere(NewTransfo(centre, false));
    mPrims.emplace_back(c);
    c->SetRadius(radius);
    c->SetVector(F(halfVector));
    c->PrecalcPrimData();
    c->GetShapeT().UpdateWorldHalfVector();
    return c;
}

database::EFObjCollisionBBox* Scene::Box(DV centre, DV halfExtents, bool rotated)
{
    auto* b = new database::EFObjCollisionBBox(NewTransfo(centre, rotated));
    mPrims.emplace_back(b);
    b->GetShapeT().SetHalfExtents(F(halfExtents));
    // Must follow the half extents. ToRef later reads the world matrix of this shape.
    b->GetShapeT().BuildMatrices();
    return b;
}

RefBox Scene::ToRef(const database::EFObjCollisionBBox& box)
{
    const EFShapeBBox& s = box.GetShapeT();
    RefBox r;
    r.mCentre = D(s.GetPos());
    for (int i = 0; i < 3; ++i)
        r.mAxis[i] = D(*reinterpret_cast<const DTVector3d*>(s.mpWorldMatrix->m[i]));
    // The float axes are orthonormal only to rounding; the reference's box is exactly a box (its faces
    // normal to its axes), else its separating axes and its point distances would disagree.
    r.mAxis[0] = Unit(r.mAxis[0]);
    // The part along the first axis is removed before normalising, which makes the two exactly
    // perpendicular up to double rounding.
    r.mAxis[1] = Unit(r.mAxis[1] - r.mAxis[0] * Dot(r.mAxis[1], r.mAxis[0]));
    // The third axis is rebuilt from the other two, and the sign keeps it on the side where the
    // float axis pointed.
    r.mAxis[2] = Cross(r.mAxis[0], r.mAxis[1]) * (Dot(Cross(r.mAxis[0], r.mAxis[1]), r.mAxis[2]) < 0.0 ? -1.0 : 1.0);
    r.mExtent[0] = s.GetHalfExtents().x;
    r.mExtent[1] = s.GetHalfExtents().y;
    r.mExtent[2] = s.GetHalfExtents().z;
    return r;
}

DV Scene::CapsuleEnd(const database::EFObjCollisionSweptSphere& c, double sign)
{
    // A sign of 1 or -1 picks the end. The world half vector must be up to date, which Capsule
    // sees to.
    return D(c.GetPos()) + D(c.GetShapeT().GetWorldHalfVector()) * sign;
}

// The polygon points into this object's own vectors and attributes, so the object must outlive,
// and stay in place during, any use of what Get returns. At least three vertices are needed, the
// first three not on one line.
TestPolygon::TestPolygon(const std::vector<DTVector3d>& vertices, uint32_t attributes)
    : mVertices(vertices), mEdges(vertices.size()), mAttribs{attributes, 0, 0, {0, 0, 0, 0, 0}}, mPolygon()
{
    const size_t n = vertices.size();
    DV normal = Unit(Cross(D(vertices[1]) - D(vertices[0]), D(vertices[2]) - D(vertices[0])));
    for (size_t i = 0; i < n; ++i)
    {
        const DV a = D(vertices[i]), b = D(vertices[(i + 1) % n]);
        // Points outward for this winding: the edge from (0,0,0) to (1,0,0) with normal (0,0,1)
        // gives (0,-1,0), away from a square lying at positive y.
        const DV m = Unit(Cross(b - a, normal));
        mEdges[i] = EGPlane(F(m), float(-Dot(m, a)));
    }
    mPolygon.mpAttribs = &mAttribs;
    mPolygon.muiVertexCount = static_cast<uint16_t>(n);
    mPolygon.mPlane = EGPlane(F(normal), float(-Dot(normal, D(vertices[0]))));
    mPolygon.mpVertices = mVertices.data();
    mPolygon.mpEdgePlanes = mEdges.data();
}

std::vector<DV> TestPolygon::Ref() const
{
    std::vector<DV> r;
    for (const DTVector3d& v : mVertices)
        r.push_back(D(v));
    return r;
}

}  // namespace colltest
