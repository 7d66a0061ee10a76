/*
 * Places collision shapes in the world and tests points against them. A shape keeps an offset from
 * its object's transform; PrecalcPrimData turns it into the cached world position, which the box,
 * sphere and capsule point tests refresh before they measure. Size setters refuse values that fail
 * the check and keep the old ones, and the box and capsule setters also keep the maximum radius in
 * step. Polygon sets use a list they do not free and derive a bounding radius from it. The
 * transform must be set before any call that reads the world matrix.
 */
#include "Engine/framework/Collision/Shapes/EFShape.h"

#include <cmath>
#include <cstring>

#include "Engine/framework/Environment/CollisionPolygon.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Math/HMMath.h"

namespace
{
// Each call allocates a separate matrix, which the calling shape owns and deletes in its
// destructor.
DTMatrix* NewIdentity()
{
    return new DTInitializedMatrix();
}

float ReadF32(const uint8_t* record, size_t at)
{
    float f;
    // Copying the bytes works at any alignment and before a shape object exists there; the caller
    // must supply enough bytes.
    std::memcpy(&f, record + at, sizeof(f));
    return f;
}

DTVector3d ReadVector(const uint8_t* record, size_t at)
{
    return DTVector3d(ReadF32(record, at), ReadF32(record, at + 4), ReadF32(record, at + 8));
}
}  // namespace

bool IsFiniteVector(const DTVector3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Judges a stored shape from its raw bytes, returning nullptr when it passes and the reason when
// it does not. The maximum radius at 16 and the offset at 32 are common to all kinds, while a
// kind's own fields start at 52. The record must be long enough for its kind: a swept sphere's
// vector ends at byte 80.
const char* CheckShapeRecord(uint32_t shapeCode, const uint8_t* record)
{
    if (!IsValidShapeSize(ReadF32(record, 16)))
    {
        return "maximum radius is negative or not a number";
    }
    if (!IsFiniteVector(ReadVector(record, 32)))
    {
        return "offset is not finite";
    }
    switch (shapeCode)
    {
    case EFPRIM_BBOX:
    {
        const DTVector3d e = ReadVector(record, 52);
        if (!IsValidShapeSize(e.x) || !IsValidShapeSize(e.y) || !IsValidShapeSize(e.z))
        {
            return "half extents are negative or not numbers";
        }
        return nullptr;
    }
    case EFPRIM_SWEPT_SPHERE:
        if (!IsValidShapeSize(ReadF32(record, 64)))
        {
            return "radius is negative or not a number";
        }
        return IsFiniteVector(ReadVector(record, 68)) ? nullptr : "half-segment vector is not finite";
    case EFPRIM_SPHERE:
    case EFPRIM_POLYGON:
    case EFPRIM_CONVEX_HULL:
        // Nothing more is checked here for these kinds; a polygon set's list is range-checked by
        // the EFShapePolygon constructor.
        return nullptr;
    default:
        return "unknown shape";
    }
}

bool InvertTransform(const DTMatrix& m, DTMatrix& out)
{
    const DTVector3d& x = m.GetRight();
    const DTVector3d& y = m.GetUp();
    const DTVector3d& z = m.GetAt();
    const float kTolerance = 0.0001f;
    const bool orthonormal = std::fabs(x * x - 1.0f) <= kTolerance && std::fabs(y * y - 1.0f) <= kTolerance &&
                             std::fabs(z * z - 1.0f) <= kTolerance && std::fabs(x * y) <= kTolerance &&
                             std::fabs(x * z) <= kTolerance && std::fabs(y * z) <= kTolerance;
    DTMatrix r = DTMatrix::Identity();
    // Perpendicular unit axes make the transpose the inverse. Scaled or skewed axes fail the
    // tolerance test and go through the cofactors and the determinant instead.
    if (orthonormal)
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m.m[j][i];
    }
    else
    {
        const float(*a)[4] = m.m;
        const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
        const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
        const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
        const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
        if (det == 0.0f)
        {
            return false;
        }
        const float inv = 1.0f / det;
        r.m[0][0] = c00 * inv;
        r.m[1][0] = c01 * inv;
        r.m[2][0] = c02 * inv;
        r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
        r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
        r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
        r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
        r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
        r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    }
    // The inverse position is the negated position turned by the inverted axes. With x scaled by 2
    // and the position at (6, 0, 0), the determinant is 2, the inverse x scale 0.5 and the inverse
    // position (-3, 0, 0).
    const DTVector3d negated = -m.GetPos();
    HMTransformVector(&r.GetPos(), r.m[0], &negated);
    // The result is written last, so out may be the same matrix as m, and a zero determinant
    // leaves out untouched.
    out = r;
    return true;
}

// ---------------------------------------------------------------------------------------------------------

EFShape::EFShape(const lip::RelocationContext&) : mpTransfo(nullptr), mpLocalMatrix(NewIdentity())
{
}

EFShape::EFShape(DTTransfo* transfo) : EFShape(0, transfo)
{
}

// The position is only a starting marker; PrecalcPrimData computes the real one from the
// transform, which the shape refers to but does not delete.
EFShape::EFShape(unsigned long tag, DTTransfo* transfo)
    : maReserved{0, 0},
      muiTag(static_cast<uint32_t>(tag)),
      mfMaxRadius(0.0f),
      mPos(kEFShapeUnsetPosX, 0.0f, 0.0f),
      mOffset(0.0f, 0.0f, 0.0f),
      mpTransfo(transfo),
      mpLocalMatrix(NewIdentity())
{
}

EFShape::~EFShape()
{
    delete mpLocalMatrix;
}

bool EFShape::CheckLineIntersection(const DTVector3d&, const DTVector3d&)
{
    return false;
}

void EFShape::SetTrans(const DTVector3d& offset)
{
    // The offset is held twice, in the local matrix and in mOffset. PrecalcPrimData reads mOffset,
    // so both must change together.
    mpLocalMatrix->GetPos() = offset;
    mOffset = offset;
    mPos += offset;
}

void EFShape::SetMaxRadius(float radius)
{
    if (!IsValidShapeSize(radius))
    {
        DTPrintf("collision shape: radius %g refused\n", double(radius));
        return;
    }
    mfMaxRadius = radius;
}

void EFShape::PrecalcPrimData()
{
    DTASSERT_MSG(mpTransfo != nullptr, "collision shape (tag 0x%08X) used before it was placed", muiTag);
    const DTMatrix& world = mpTransfo->GetWMatrix();
    DTVector3d turned;
    // The offset is only turned here and the world position added afterwards, so the translation
    // counts once. An unrotated object at (10, 0, 0) with offset (0, 2, 0) gives (10, 2, 0).
    HMTransformVector(&turned, world.m[0], &mOffset);
    mPos = world.GetPos() + turned;
}

// Rebuilds the three local axes around the given up direction, staying near the old right axis and
// leaving the position alone. The vector is divided by its length, so that must not be zero.
void EFShape::AlignUpLocalMatrix(const DTVector3d& up)
{
    DTMatrix& l = *mpLocalMatrix;
    const DTVector3d u = up / up.Length();
    DTVector3d x = l.GetRight();
    DTVector3d z = x.CrossProduct(u);
    // A right axis parallel to the new up gives a zero cross product, so the negated old up
    // replaces it. From identity axes with up (1, 0, 0), the new right becomes (0, -1, 0).
    if (std::fabs(z.x) <= gfDTEpsilon && std::fabs(z.y) <= gfDTEpsilon && std::fabs(z.z) <= gfDTEpsilon)
    {
        x = -l.GetUp();
        z = x.CrossProduct(u);
    }
    z.Normalize();
    DTVector3d xn = u.CrossProduct(z);
    xn.Normalize();
    l.GetRight() = xn;
    l.GetUp() = u;
    l.GetAt() = z;
}

// ---------------------------------------------------------------------------------------------------------

EFShapeBBox::EFShapeBBox(const lip::RelocationContext& ctx)
    : EFShape(ctx), mpWorldMatrix(NewIdentity()), mpInvWorldMatrix(NewIdentity()), mpAxesMatrix(NewIdentity())
{
}

EFShapeBBox::EFShapeBBox(DTTransfo* transfo) : EFShapeBBox(0, transfo)
{
}

EFShapeBBox::EFShapeBBox(unsigned long tag, DTTransfo* transfo)
    : EFShape(tag, transfo),
      mHalfExtents(0.0f, 0.0f, 0.0f),
      mpWorldMatrix(NewIdentity()),
      mpInvWorldMatrix(NewIdentity()),
      mpAxesMatrix(NewIdentity())
{
}

EFShapeBBox::~EFShapeBBox()
{
    delete mpWorldMatrix;
    delete mpInvWorldMatrix;
    delete mpAxesMatrix;
}

void EFShapeBBox::BuildMatrices()
{
    // This must come first, because the matrix below takes mPos as the box centre. The inverse
    // then carries a world point into a space centred on the box.
    PrecalcPrimData();
    const DTMatrix& world = mpTransfo->GetWMatrix();
    *mpWorldMatrix = world;
    mpWorldMatrix->GetPos() = mPos;
    mpWorldMatrix->Invert(*mpInvWorldMatrix);
    *mpAxesMatrix = world;
    // The transpose has to precede the column scale; the other order would apply the half extents
    // along the other index.
    mpAxesMatrix->Transpose();
    mpAxesMatrix->Scale(mHalfExtents, DT_MAT_SCALE_COLUMNS);
}

bool EFShapeBBox::CheckPointIntersection(const DTVector3d& point)
{
    BuildMatrices();
    DTVector3d q;
    HMTransformPoint(&q, mpInvWorldMatrix->m[0], &point);
    // A point on a face counts as inside. With half extents (1, 2, 3), a local point (1, 0, 0)
    // passes and (1.01, 0, 0) fails.
    return std::fabs(q.x) <= mHalfExtents.x && std::fabs(q.y) <= mHalfExtents.y && std::fabs(q.z) <= mHalfExtents.z;
}

// The smallest half extent is the radius of the largest centred sphere that fits in the box: (2,
// 1, 3) gives 1.
float EFShapeBBox::GetMinRadius()
{
    float r = mHalfExtents.x;
    if (mHalfExtents.y < r)
        r = mHalfExtents.y;
    if (mHalfExtents.z < r)
        r = mHalfExtents.z;
    return r;
}

void EFShapeBBox::Translate(const DTVector3d& delta)
{
    mPos += delta;
    mpWorldMatrix->GetPos() = mPos;
    DTVector3d turned;
    // A move leaves the inverse axes as they were, so only the inverse position is recomputed and
    // no full inversion is needed. The axes are those of the last BuildMatrices call.
    HMTransformVector(&turned, mpInvWorldMatrix->m[0], &mPos);
    mpInvWorldMatrix->GetPos() = -turned;
}

void EFShapeBBox::SetHalfExtents(const DTVector3d& halfExtents)
{
    if (!IsValidShapeSize(halfExtents.x) || !IsValidShapeSize(halfExtents.y) || !IsValidShapeSize(halfExtents.z))
    {
        DTPrintf("collision box: half extents (%g, %g, %g) refused\n", double(halfExtents.x),
                 double(halfExtents.y), double(halfExtents.z));
        return;
    }
    mHalfExtents = halfExtents;
    // The half diagonal reaches the corners, so the sphere of this radius encloses the box: (1, 2,
    // 2) gives 3.
    mfMaxRadius = halfExtents.Length();
}

// ---------------------------------------------------------------------------------------------------------

EFShapePolygon::EFShapePolygon(const lip::RelocationContext& ctx)
    : EFShape(ctx), mpWorldMatrix(NewIdentity()), mpInvWorldMatrix(NewIdentity())
{
    ctx.RelocateField(mppPolygons);
    if (!ctx.IsInsideDataFor(mppPolygons, muiPolygonCount) ||
        (muiPolygonCount != 0 && mppPolygons == nullptr))
    {
        DTPrintf("collision polygon shape: %u polygons reach outside the load unit: refused\n", muiPolygonCount);
        mppPolygons = nullptr;
        // A zero count makes the loop below and later walks over the list do nothing.
        muiPolygonCount = 0;
    }
    for (uint32_t i = 0; i < muiPolygonCount; ++i)
    {
        ctx.RelocateField(mppPolygons[i]);
        database::CollisionPolygon* polygon = mppPolygons[i];
        if (polygon != nullptr &&
            (!ctx.IsInsideDataFor(polygon) || !polygon->Relocate(ctx)))
        {
            DTPrintf("collision polygon shape: polygon %u refused\n", i);
            // A refused polygon becomes a null entry, so the others keep their indices; code that
            // walks the list has to skip nulls.
            mppPolygons[i] = nullptr;
        }
    }
    ComputePolyBSphere();
}

EFShapePolygon::EFShapePolygon(DTTransfo* transfo) : EFShapePolygon(0, transfo)
{
}

EFShapePolygon::EFShapePolygon(unsigned long tag, DTTransfo* transfo)
    : EFShape(tag, transfo),
      mpWorldMatrix(NewIdentity()),
      mpInvWorldMatrix(NewIdentity()),
      mfBoundingRadius(0.0f),
      muiPolygonCount(0),
      mppPolygons(nullptr)
{
}

EFShapePolygon::~EFShapePolygon()
{
    delete mpWorldMatrix;
    delete mpInvWorldMatrix;
}

// The list is used where it lies, so it must outlive the shape. A null list forces the count to 0,
// and the transform must already be set for BuildMatrices.
void EFShapePolygon::Init(unsigned long count, database::CollisionPolygon** polygons)
{
    muiPolygonCount = static_cast<uint32_t>(polygons != nullptr ? count : 0);
    mppPolygons = polygons;
    BuildMatrices();
    ComputePolyBSphere();
}

void EFShapePolygon::BuildMatrices()
{
    DTASSERT_MSG(mpTransfo != nullptr, "collision polygon shape (tag 0x%08X) used before it was placed", muiTag);
    *mpWorldMatrix = mpTransfo->GetWMatrix();
    InvertTransform(*mpWorldMatrix, *mpInvWorldMatrix);
}

// The radius is half the diagonal of the box around all vertices: bounds from (0, 0, 0) to (2, 4,
// 4) have diagonal 6 and give 3. The bounds start inverted so that the first vertex replaces both.
void EFShapePolygon::ComputePolyBSphere()
{
    DTVector3d lo(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    DTVector3d hi(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    bool any = false;
    for (uint32_t i = 0; i < muiPolygonCount; ++i)
    {
        const database::CollisionPolygon* polygon = mppPolygons[i];
        if (polygon == nullptr)
            continue;
        for (unsigned v = 0; v < polygon->muiVertexCount; ++v)
        {
            const DTVector3d& p = polygon->mpVertices[v];
            // When one operand is not a number, fmin and fmax return the other, so such a
            // coordinate leaves the bounds as they were.
            lo = DTVector3d(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
            hi = DTVector3d(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
            any = true;
        }
    }
    // Without vertices the empty box would give an infinite radius.
    mfBoundingRadius = any ? (hi - lo).Length() * 0.5f : 0.0f;
    mfMaxRadius = mfBoundingRadius;
}

// ---------------------------------------------------------------------------------------------------------

EFShapeSphere::EFShapeSphere(DTTransfo* transfo) : EFShape(0, transfo)
{
}

EFShapeSphere::EFShapeSphere(unsigned long tag, DTTransfo* transfo) : EFShape(tag, transfo)
{
}

bool EFShapeSphere::CheckPointIntersection(const DTVector3d& point)
{
    PrecalcPrimData();
    const DTVector3d d = mPos - point;
    // Comparing squares avoids a root, and a point exactly on the surface counts as inside.
    return d * d <= mfMaxRadius * mfMaxRadius;
}

// ---------------------------------------------------------------------------------------------------------

EFShapeSweptSphere::EFShapeSweptSphere(DTTransfo* transfo) : EFShapeSweptSphere(0, transfo)
{
}

EFShapeSweptSphere::EFShapeSweptSphere(unsigned long tag, DTTransfo* transfo)
    : EFShape(tag, transfo),
      mWorldHalfVector(0.0f, 0.1f, 0.0f),
      mfRadius(0.0f),
      mHalfVector(0.0f, 0.1f, 0.0f)
{
    // This equals the zero radius plus the 0.1 length of the half vector, the sum that SetVector
    // and SetRadius also maintain.
    mfMaxRadius = 0.1f;
}

void EFShapeSweptSphere::UpdateWorldHalfVector()
{
    DTASSERT_MSG(mpTransfo != nullptr, "collision capsule (tag 0x%08X) used before it was placed", muiTag);
    HMTransformVector(&mWorldHalfVector, mpTransfo->GetWMatrix().m[0], &mHalfVector);
}

// The capsule's segment runs from mPos - h to mPos + h. The bounding sphere rejects distant points
// first, then the distance to the segment's infinite line is tested, and the end caps matter only
// for points past an end.
bool EFShapeSweptSphere::CheckPointIntersection(const DTVector3d& point)
{
    PrecalcPrimData();
    UpdateWorldHalfVector();
    const DTVector3d& h = mWorldHalfVector;
    const DTVector3d d = mPos - point;
    if (d * d > mfMaxRadius * mfMaxRadius)
        return false;
    // The difference runs from the point to the centre, so t below -1 means past the mPos + h end.
    // The division relies on SetVector never storing a zero vector.
    const float t = (d * h) / (h * h);
    const DTVector3d e = d - h * t;
    if (e * e > mfRadius * mfRadius)
        return false;
    if (t < -1.0f)
    {
        // With the centre at the origin, h (0, 2, 0) and radius 1, the point (0.8, 2.8, 0) has t
        // -1.4 and lies 0.8 from the line, yet its squared distance to the end is 1.28, so it is
        // outside.
        const DTVector3d c = d + h;
        return c * c <= mfRadius * mfRadius;
    }
    if (t > 1.0f)
    {
        const DTVector3d c = d - h;
        return c * c <= mfRadius * mfRadius;
    }
    return true;
}

void EFShapeSweptSphere::SetVector(const DTVector3d& vector)
{
    if (!IsFiniteVector(vector))
    {
        DTPrintf("collision capsule: segment vector refused (not finite)\n");
        return;
    }
    // Vectors shorter than 0.01 are stretched to that length, so the point test can divide by the
    // squared length. The direction is kept, (0.002, 0, 0) becoming (0.01, 0, 0), and a zero
    // vector is given the y axis.
    if (vector * vector < 0.0001f)
    {
        if (vector.x == 0.0f && vector.y == 0.0f && vector.z == 0.0f)
        {
            mHalfVector = DTVector3d(0.0f, 0.01f, 0.0f);
        }
        else
        {
            mHalfVector = vector * (0.01f / vector.Length());
        }
        mfMaxRadius = mfRadius + 0.01f;
        return;
    }
    mHalfVector = vector;
    mfMaxRadius = mfRadius + vector.Length();
}

void EFShapeSweptSphere::SetRadius(float radius)
{
    if (!IsValidShapeSize(radius))
    {
        DTPrintf("collision capsule: radius %g refused\n", double(radius));
        return;
    }
    mfRadius = radius;
    // Each setter adds the other's stored value, so they may be called in either order: radius 0.5
    // with vector (0, 2, 0) gives 2.5 both ways.
    mfMaxRadius = radius + mHalfVector.Length();
}
