// Independent double-precision geometry for the collision tests: signed distances between the shapes
// (closed forms where simple, convex minimisation where not), times of impact found by bisection on those
// distances, and builders of primitives on seeded random transforms.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Environment/CollisionPolygon.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace colltest
{

struct DV
{
    double x, y, z;
};
inline DV operator+(DV a, DV b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline DV operator-(DV a, DV b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline DV operator*(DV a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(DV a, DV b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline DV Cross(DV a, DV b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Len(DV a) { return std::sqrt(Dot(a, a)); }
inline DV D(const DTVector3d& v) { return {v.x, v.y, v.z}; }
inline DTVector3d F(DV v) { return DTVector3d(float(v.x), float(v.y), float(v.z)); }

// The shapes as the reference sees them.
struct RefBox
{
    DV mCentre;
    DV mAxis[3];  // unit
    double mExtent[3];
};
double PointSegmentDistance(DV p, DV a, DV b);
double SegmentSegmentDistance(DV p1, DV q1, DV p2, DV q2);
// Negative inside the box (minus the distance to the nearest face).
double SignedPointBoxDistance(DV p, const RefBox& box);
// Distance of a segment and a box when they are apart; when they meet, minus the length of the shortest
// move that parts them.
double SignedSegmentBoxDistance(DV a, DV b, const RefBox& box);
// Largest separation over the boxes' fifteen separating axes: negative (minus the penetration) when they
// overlap, positive when separated.
double BoxBoxSeparation(const RefBox& a, const RefBox& b);
// Distance from a point to a convex planar polygon.
double PointPolygonDistance(DV p, const std::vector<DV>& polygon);
double SegmentPolygonDistance(DV a, DV b, const std::vector<DV>& polygon);
// Largest separation of a box and a convex planar polygon over their separating axes.
double BoxPolygonSeparation(const RefBox& box, const std::vector<DV>& polygon);

// A signed distance of the pair when this primitive is moved by an offset.
typedef std::function<double(DV offset)> Distance;

// What the reference expects of one moving pair over [0, maxTime] of the motion.
struct Expected
{
    enum Kind
    {
        kNone,
        kStatic,
        kMoving,
        kAmbiguous  // within the margin of touching: no verdict
    } mKind;
    double mfDepth;  // static
    double mfTime;   // moving
    DV mNormal;      // the direction in which the distance grows fastest, at the contact
};
Expected Reference(const Distance& distance, DV motion, double maxTime, double margin = 1e-3);

// Compares a test's result with the reference; an empty string when they agree.
struct Tolerance
{
    double mfTime = 2e-3;    // in units of length along the motion
    double mfDepth = 2e-3;
    double mfNormalDot = 0.99;
    bool mbCheckStaticNormal = true;
    bool mbCheckStaticDepth = true;
};
std::string Compare(unsigned long code, const EFCheckCollisionOut& out, const Expected& e, DV motion,
                    const Tolerance& tol = Tolerance());

// Primitives on transforms of their own, placed and prepared as the tests read them.
class Scene
{
public:
    explicit Scene(uint32_t seed) : mRandom(seed) {}

    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(mRandom); }
    DV RandomVector(double extent) { return {Uniform(-extent, extent), Uniform(-extent, extent), Uniform(-extent, extent)}; }
    // A random rotation (or the identity) with the position.
    DTTransfo* NewTransfo(DV position, bool rotated);

    database::EFObjCollisionSphere* Sphere(DV centre, float radius);
    database::EFObjCollisionSweptSphere* Capsule(DV centre, DV halfVector, float radius, bool rotated = false);
    database::EFObjCollisionBBox* Box(DV centre, DV halfExtents, bool rotated);

    static RefBox ToRef(const database::EFObjCollisionBBox& box);
    static DV CapsuleEnd(const database::EFObjCollisionSweptSphere& c, double sign);

    std::mt19937& Random() { return mRandom; }

private:
    std::mt19937 mRandom;
    std::vector<std::unique_ptr<DTTransfo>> mTransfos;
    std::vector<std::unique_ptr<database::EFObjCollisionPrim>> mPrims;
};

// A convex polygon with its plane and outward edge planes, as the environment stores one.
class TestPolygon
{
public:
    // Vertices in order; the face normal follows the right-hand rule.
    TestPolygon(const std::vector<DTVector3d>& vertices, uint32_t attributes);
    database::CollisionPolygon* Get() { return &mPolygon; }
    std::vector<DV> Ref() const;

private:
    std::vector<DTVector3d> mVertices;
    std::vector<EGPlane> mEdges;
    EnvPrimAttribs_ mAttribs;
    database::CollisionPolygon mPolygon;
};

}  // namespace colltest
