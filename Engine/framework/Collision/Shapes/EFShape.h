// The geometry of a primitive: a box, a polygon set, a sphere or a swept sphere (capsule), placed at an
// offset on a transform of its game object. Shapes answer point tests, keep a tag, a maximum radius and a
// cached world position, and own the matrices their tests need. Built in place inside a primitive record
// of a load unit, or at run time on a transform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/framework/Collision/CollisionTypes.h"
#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/DTVector3d.h"

class DTTransfo;

namespace lip
{
class RelocationContext;
}

namespace database
{
class CollisionPolygon;
}

// Cached position of a shape built at run time until it is first computed.
constexpr float kEFShapeUnsetPosX = 3.4028235e38f;

// True for a size a shape can hold: finite and not negative.
inline bool IsValidShapeSize(float size)
{
    return size >= 0.0f && size <= 3.4028235e38f;
}
bool IsFiniteVector(const DTVector3d& v);

// Checks the kind fields of a stored shape record (sizes finite and not negative, vectors finite) before
// it is built in place; null when it can be built, else why not.
const char* CheckShapeRecord(uint32_t shapeCode, const uint8_t* record);

class EFShape
{
public:
    // In place: stored values kept, no transform, a new identity local matrix.
    explicit EFShape(const lip::RelocationContext& ctx);
    // At run time: the tag, position unset, offset zero, the transform, an identity local matrix.
    explicit EFShape(DTTransfo* transfo);
    EFShape(unsigned long tag, DTTransfo* transfo);
    EFShape(const EFShape&) = delete;
    EFShape& operator=(const EFShape&) = delete;

    // True when the world point lies inside the shape (on the surface counts as inside).
    virtual bool CheckPointIntersection(const DTVector3d& point) = 0;
    // No kind answers segment tests: always false.
    virtual bool CheckLineIntersection(const DTVector3d& from, const DTVector3d& to);
    // Translation row of the local matrix and offset := offset; the offset is also added to the cached
    // position until the next PrecalcPrimData.
    virtual void SetTrans(const DTVector3d& offset);
    virtual float GetMinRadius() = 0;
    virtual unsigned long GetShape() const = 0;
    // Frees the local matrix.
    virtual ~EFShape();

    // Cached position := transform's world translation + offset turned by its 3x3 part (the world matrix
    // is brought up to date first). The shape must have a transform.
    void PrecalcPrimData();
    // Turns the local matrix so that its Y axis is along up; its translation row stays.
    void AlignUpLocalMatrix(const DTVector3d& up);
    // Adds delta to the cached position.
    void Translate(const DTVector3d& delta) { mPos += delta; }

    unsigned long GetTag() const { return muiTag; }
    void SetTag(unsigned long tag) { muiTag = static_cast<uint32_t>(tag); }
    float GetMaxRadius() const { return mfMaxRadius; }
    // Refuses (with a message) a negative or non-finite radius.
    void SetMaxRadius(float radius);
    DTVector3d& GetPos() { return mPos; }
    const DTVector3d& GetPos() const { return mPos; }
    DTVector3d& GetTrans() { return mOffset; }
    const DTVector3d& GetTrans() const { return mOffset; }
    DTTransfo* GetTransfo() const { return mpTransfo; }
    void SetTransfo(DTTransfo* transfo) { mpTransfo = transfo; }
    DTMatrix* GetLocalMatrix() const { return mpLocalMatrix; }

    // The record as stored in load units (public so its layout can be pinned).
    uint32_t maReserved[2];
    uint32_t muiTag;
    float mfMaxRadius;
    DTVector3d mPos;
    DTVector3d mOffset;
    DTTransfo* mpTransfo;
    DTMatrix* mpLocalMatrix;
};
static_assert(sizeof(EFShape) == kEFShapeHeadSize, "EFShape is 52 bytes");
LIP_STATIC_ASSERT_OFFSET(EFShape, muiTag, 12)
LIP_STATIC_ASSERT_OFFSET(EFShape, mfMaxRadius, 16)
LIP_STATIC_ASSERT_OFFSET(EFShape, mPos, 20)
LIP_STATIC_ASSERT_OFFSET(EFShape, mOffset, 32)
LIP_STATIC_ASSERT_OFFSET(EFShape, mpTransfo, 44)
LIP_STATIC_ASSERT_OFFSET(EFShape, mpLocalMatrix, 48)

// Oriented box on its transform (the local matrix is not used), half extents along the transform's axes.
class EFShapeBBox : public EFShape
{
public:
    explicit EFShapeBBox(const lip::RelocationContext& ctx);
    explicit EFShapeBBox(DTTransfo* transfo);
    EFShapeBBox(unsigned long tag, DTTransfo* transfo);
    ~EFShapeBBox() override;

    // Rebuilds the matrices (BuildMatrices), then tests the point in box space.
    bool CheckPointIntersection(const DTVector3d& point) override;
    float GetMinRadius() override;
    unsigned long GetShape() const override { return EFPRIM_BBOX; }

    // PrecalcPrimData, then world := transform's world with the cached position as translation, inverse
    // world := its inverse, axes := transform's world with its 3x3 part transposed and its columns scaled
    // by the half extents (a unit vector times it sums, in absolute value, to the projection radius).
    void BuildMatrices();
    // Adds delta to the cached position and moves the world and inverse world matrices with it.
    void Translate(const DTVector3d& delta);
    // Half extents and maximum radius := their length; refuses (with a message) negative or non-finite ones.
    void SetHalfExtents(const DTVector3d& halfExtents);
    const DTVector3d& GetHalfExtents() const { return mHalfExtents; }

    DTVector3d mHalfExtents;
    DTMatrix* mpWorldMatrix;
    DTMatrix* mpInvWorldMatrix;
    DTMatrix* mpAxesMatrix;
};
static_assert(sizeof(EFShapeBBox) == kEFShapeBBoxSize, "EFShapeBBox is 76 bytes");
LIP_STATIC_ASSERT_OFFSET(EFShapeBBox, mHalfExtents, 52)
LIP_STATIC_ASSERT_OFFSET(EFShapeBBox, mpWorldMatrix, 64)
LIP_STATIC_ASSERT_OFFSET(EFShapeBBox, mpAxesMatrix, 72)

// A set of environment-style polygons in the shape's space; answers no point test.
class EFShapePolygon : public EFShape
{
public:
    // In place: the polygon array and each polygon relocated (an entry reaching outside the load unit is
    // dropped with a message); identity matrices until Init.
    explicit EFShapePolygon(const lip::RelocationContext& ctx);
    explicit EFShapePolygon(DTTransfo* transfo);
    EFShapePolygon(unsigned long tag, DTTransfo* transfo);
    ~EFShapePolygon() override;

    bool CheckPointIntersection(const DTVector3d&) override { return false; }
    float GetMinRadius() override { return mfBoundingRadius; }
    unsigned long GetShape() const override { return EFPRIM_POLYGON; }

    // Keeps the array (not owned), builds the matrices from the transform and the bounding radius.
    void Init(unsigned long count, database::CollisionPolygon** polygons);
    // World := the transform's world matrix; inverse := transposed rotation when orthonormal within
    // 0.0001, else the cofactor inverse (a zero determinant keeps the previous inverse).
    void BuildMatrices();
    // Bounding and maximum radius := half the diagonal of the vertices' bounding box (0 without vertices).
    void ComputePolyBSphere();
    unsigned long GetPolygonCount() const { return muiPolygonCount; }
    database::CollisionPolygon* GetPolygon(unsigned long i) const { return mppPolygons[i]; }

    DTMatrix* mpWorldMatrix;
    DTMatrix* mpInvWorldMatrix;
    float mfBoundingRadius;
    uint32_t muiPolygonCount;
    database::CollisionPolygon** mppPolygons;
};
static_assert(sizeof(EFShapePolygon) == kEFShapePolygonSize, "EFShapePolygon is 72 bytes");
LIP_STATIC_ASSERT_OFFSET(EFShapePolygon, mpWorldMatrix, 52)
LIP_STATIC_ASSERT_OFFSET(EFShapePolygon, mfBoundingRadius, 60)
LIP_STATIC_ASSERT_OFFSET(EFShapePolygon, muiPolygonCount, 64)
LIP_STATIC_ASSERT_OFFSET(EFShapePolygon, mppPolygons, 68)

// Sphere: its radius is the maximum radius, its centre the cached position.
class EFShapeSphere : public EFShape
{
public:
    explicit EFShapeSphere(const lip::RelocationContext& ctx) : EFShape(ctx) {}
    explicit EFShapeSphere(DTTransfo* transfo);
    EFShapeSphere(unsigned long tag, DTTransfo* transfo);

    bool CheckPointIntersection(const DTVector3d& point) override;
    float GetMinRadius() override { return mfMaxRadius; }
    unsigned long GetShape() const override { return EFPRIM_SPHERE; }
};
static_assert(sizeof(EFShapeSphere) == kEFShapeSphereSize, "EFShapeSphere is 52 bytes");

// Capsule: every point within the radius of the segment from pos - w to pos + w, w the half-segment
// vector turned into world space (refreshed by the point test, read as stored by the collision tests).
class EFShapeSweptSphere : public EFShape
{
public:
    explicit EFShapeSweptSphere(const lip::RelocationContext& ctx) : EFShape(ctx) {}
    explicit EFShapeSweptSphere(DTTransfo* transfo);
    EFShapeSweptSphere(unsigned long tag, DTTransfo* transfo);

    bool CheckPointIntersection(const DTVector3d& point) override;
    float GetMinRadius() override { return mfRadius; }
    unsigned long GetShape() const override { return EFPRIM_SWEPT_SPHERE; }

    // Half-segment vector and maximum radius (radius + its length); a vector shorter than 0.01 becomes
    // 0.01 long ((0, 0.01, 0) for zero). Refuses (with a message) a non-finite vector.
    void SetVector(const DTVector3d& vector);
    // Radius and maximum radius; refuses (with a message) a negative or non-finite radius.
    void SetRadius(float radius);
    // World half vector := half vector turned by the transform's world matrix.
    void UpdateWorldHalfVector();
    const DTVector3d& GetVector() const { return mHalfVector; }
    const DTVector3d& GetWorldHalfVector() const { return mWorldHalfVector; }
    float GetRadius() const { return mfRadius; }

    DTVector3d mWorldHalfVector;
    float mfRadius;
    DTVector3d mHalfVector;
};
static_assert(sizeof(EFShapeSweptSphere) == kEFShapeSweptSphereSize, "EFShapeSweptSphere is 80 bytes");
LIP_STATIC_ASSERT_OFFSET(EFShapeSweptSphere, mWorldHalfVector, 52)
LIP_STATIC_ASSERT_OFFSET(EFShapeSweptSphere, mfRadius, 64)
LIP_STATIC_ASSERT_OFFSET(EFShapeSweptSphere, mHalfVector, 68)

// Inverse of a transform matrix: the transposed rotation when its axes are unit and pairwise orthogonal
// within 0.0001, else the cofactor inverse of the 3x3 part; the position row follows. A zero determinant
// leaves out unchanged and returns false.
bool InvertTransform(const DTMatrix& m, DTMatrix& out);
