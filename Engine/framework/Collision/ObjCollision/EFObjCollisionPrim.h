// The common base of the object-collision primitives: one collision volume of a game object. It adds to
// EFPrimitive eleven attribute words with an override layer that logic locks bit by bit (word 0 is the
// collision flag word: actor kind, motion type, disabled), the link to the physics actor built on it,
// and the collision interface of the kinds (pairwise, environment polygon, ray, escape direction) with
// the geometric routines they share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/framework/Collision/Primitives/EFPrimitive.h"

class EFPhysic;

namespace Tesmora
{
class CollisionPrimitiveActor;
}

namespace database
{
class CollisionPolygon;
class EFObjCollisionPrim;
}

// Input of the pairwise and environment tests.
struct EFCheckCollisionIn
{
    float mfMaxTime;     // the contact must happen no later than this fraction of the motion
    DTVector3d mMotion;  // displacement of this primitive relative to the other over the step, world space
};

// Output of the pairwise and environment tests.
struct EFCheckCollisionOut
{
    DTVector3d mNormal;        // unit, world space, from the other primitive (or polygon) toward this one
    DTVector3d mDisplacement;  // motion x time of impact (result 1)
    float mfDepth;             // penetration of a static overlap (result 2)
    float mfTime;              // time of impact as a fraction of the motion (result 1)
};

// Results of the pairwise and environment tests.
enum EFCollisionResult_e : unsigned long
{
    EFCOLL_NONE = 0,
    EFCOLL_MOVING = 1,   // contact while moving: normal, displacement and time set
    EFCOLL_STATIC = 2,   // overlap at the start: normal and depth set
    EFCOLL_TOO_LATE = 4  // the contact lies later than the maximum time
};

// Ray query of logic (44 bytes): the ray is origin + vector x t, t a fraction of the vector.
struct RayIntersectIn_
{
    DTVector3d mOrigin;
    DTVector3d mVector;
    uint32_t maUnread[4];
    uint32_t muiObjectUid;  // 0x2AFFFFFF: the object whose logic is running
};
static_assert(sizeof(RayIntersectIn_) == 44, "RayIntersectIn_ is 44 bytes");
static_assert(offsetof(RayIntersectIn_, mVector) == 12, "ray vector at 12");
static_assert(offsetof(RayIntersectIn_, muiObjectUid) == 40, "object uid at 40");

struct EFRayIntersectOut
{
    uint32_t muiKind;
    DTVector3d mPoint;
    DTVector3d mNormal;  // unit surface normal at the hit
    EFPhysic* mpPhysic;
    database::EFObjCollisionPrim* mpPrimitive;
    database::CollisionPolygon* mpPolygon;
};

// Records of the shared routines (vectors in world or box space as the caller chooses; times are
// fractions of the motion; a radius already holds the sum of both bodies' radii).
struct EFCheckSphereSphereCollisionIn
{
    DTVector3d mOffset;  // centre of the moving sphere minus centre of the fixed one
    DTVector3d mMotion;
    float mfRadius;
};
struct EFCheckSphereSphereCollisionOut
{
    DTVector3d mNormal;
    DTVector3d mDisplacement;
    float mfTime;
};
struct EFCheckSphereVectorCollisionIn
{
    DTVector3d mSegment;  // from the segment's start
    DTVector3d mCentre;   // relative to the segment's start
    DTVector3d mMotion;
    float mfRadius;
};
struct EFCheckSphereVectorCollisionOut
{
    DTVector3d mNormal;
    DTVector3d mDisplacement;
    float mfTime;
};
struct EFCheckSphereSweepCollisionIn
{
    DTVector3d mSegment;
    DTVector3d mCentre;
    DTVector3d mMotion;
    float mfRadius;
    float mfMaxTime;
};
struct EFCheckSphereSweepCollisionOut
{
    DTVector3d mNormal;
    float mfTime;
};
struct EFGetVectorVectorDistanceIn
{
    DTVector3d mA;       // first direction
    DTVector3d mB;       // second direction
    DTVector3d mOffset;  // a point of the second line relative to a point of the first
};
struct EFGetVectorVectorDistanceOut
{
    float mfDistance;
    DTVector3d mNormal;
};
struct EFVectorVectorNearestPointIn
{
    DTVector3d mA;       // segment 1, from the origin
    DTVector3d mB;       // segment 2, from mOffset
    DTVector3d mOffset;
    float mfMaxDistance;
};
struct EFVectorVectorNearestPointOut
{
    DTVector3d mNormal;  // from segment 1 toward segment 2
    float mfDistance;
};
struct EFCheckInfiniteVectorVectorCollisionIn
{
    DTVector3d mA;
    DTVector3d mB;
    DTVector3d mOffset;
    DTVector3d mMotion;  // of the second line relative to the first
    float mfRadius;
};
struct EFCheckInfiniteVectorVectorCollisionOut
{
    DTVector3d mNormal;
    float mfTime;
};
struct EFCheckFiniteVectorVectorCollisionIn
{
    DTVector3d mA;
    DTVector3d mB;
    DTVector3d mOffset;
    DTVector3d mMotion;
    float mfRadius;
    DTVector3d mLineNormal;
    float mfLineTime;
    float mfMaxTime;
};
struct EFCheckFiniteVectorVectorCollisionOut
{
    DTVector3d mNormal;
    float mfTime;
};

// Result bits of the shared routines.
enum EFSweepResult_e : unsigned long
{
    EFSWEEP_CONTACT = 0x1,
    EFSWEEP_BEYOND_MAX = 0x4,
    EFSWEEP_INSIDE = 0x8,       // within reach at the start
    EFSWEEP_NO_CONTACT = 0x10,
    EFSWEEP_BEHIND = 0x20,      // the contact lies before the start: the bodies separate
    EFSWEEP_SEG1_START = 0x40,  // before the segment's start / nearest point: start of segment 1
    EFSWEEP_SEG1_END = 0x80,
    EFSWEEP_SEG1_INSIDE = 0x100,
    EFSWEEP_PARALLEL = 0x200,
    EFSWEEP_DISTANCE = 0x400,
    EFSWEEP_SEG2_START = 0x800,
    EFSWEEP_SEG2_END = 0x1000,
    EFSWEEP_SEG2_INSIDE = 0x2000,
};

// Collision flag word (effective attribute word 0).
constexpr uint32_t kEFCollMotionMask = 0x003;
constexpr uint32_t kEFCollDisabled = 0x010;
constexpr uint32_t kEFCollKeyframed = 0x200;
constexpr uint32_t kEFCollRigidBody = 0x400;

namespace database
{

class EFObjCollisionSweptSphere;
class EFObjCollisionBBox;
class EFObjCollisionPolygon;

class EFObjCollisionPrim : public EFPrimitive
{
public:
    ~EFObjCollisionPrim() override = default;

    // Slot 4: the shape's translation row and offset := offset, added to its cached position.
    void SetTrans(const DTVector3d& offset) override;

    // This primitive against one environment polygon, against another primitive, against a ray (1 when
    // it hits no later than t, which then takes the time), and a horizontal unit direction out of it.
    virtual unsigned long CheckEnvCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                            CollisionPolygon* polygon) = 0;
    virtual unsigned long CheckObjPrimCollision(const EFCheckCollisionIn& in, EFCheckCollisionOut& out,
                                                EFObjCollisionPrim* other) = 0;
    virtual unsigned long RayIntersect(const RayIntersectIn_& ray, EFRayIntersectOut& out, float& t) = 0;
    virtual void GetEscapeNoPF(const DTVector3d& position, DTVector3d& escape, DTVector3d& direction) const = 0;

    bool IsDisabled() const { return (maAttributes[0] & kEFCollDisabled) != 0; }

    // Attribute words 0-10. An index of 11 or more is refused with a message (reads give 0).
    uint32_t GetIntAttrib(unsigned long i) const;
    // Logic's overrides: set the bits in the override and the mask; clear them in the override and set
    // them in the mask; take the whole value; release the bits from the mask. Each recomputes word i.
    void SetIntAttribBits(unsigned long i, uint32_t bits);
    void ResetIntAttribBits(unsigned long i, uint32_t bits);
    void SetIntAttribValue(unsigned long i, uint32_t value);
    void UnlockIntAttrib(unsigned long i, uint32_t bits);
    // The eleven authored words (the model's or an animation's); the effective words are recomputed so
    // that the overridden bits keep their override.
    void SetDefaultAttribs(const uint32_t* words);
    const uint32_t* GetDefaultAttribs() const { return maDefaultAttributes; }

    Tesmora::CollisionPrimitiveActor* GetActorLink() const { return mpActor; }
    void SetActorLink(Tesmora::CollisionPrimitiveActor* actor) { mpActor = actor; }

    // The routines shared by the kinds (all single precision; normals unit vectors). Each returns a
    // combination of EFSweepResult_e bits.
    static unsigned long CheckSphereSphereCollision(EFCheckSphereSphereCollisionIn& in,
                                                    EFCheckSphereSphereCollisionOut& out);
    static unsigned long CheckSphereVectorCollision(EFCheckSphereVectorCollisionIn& in,
                                                    EFCheckSphereVectorCollisionOut& out);
    static unsigned long CheckSphereSweepCollision(EFCheckSphereSweepCollisionIn& in,
                                                   EFCheckSphereSweepCollisionOut& out);
    static unsigned long GetVectorVectorDistance(EFGetVectorVectorDistanceIn& in, EFGetVectorVectorDistanceOut& out);
    static unsigned long GetVectorVectorNearestPoint(EFVectorVectorNearestPointIn& in,
                                                     EFVectorVectorNearestPointOut& out);
    static unsigned long CheckInfiniteVectorVectorCollision(EFCheckInfiniteVectorVectorCollisionIn& in,
                                                            EFCheckInfiniteVectorVectorCollisionOut& out);
    // lineResult: what CheckInfiniteVectorVectorCollision returned for the same two segments.
    static unsigned long CheckFiniteVectorVectorCollision(EFCheckFiniteVectorVectorCollisionIn& in,
                                                          EFCheckFiniteVectorVectorCollisionOut& out,
                                                          unsigned long lineResult);

    // The record after EFPrimitive's (public so its layout can be pinned).
    uint32_t maAttributes[kEFAttributeWordCount];          // effective: every reader uses these
    uint32_t maDefaultAttributes[kEFAttributeWordCount];   // authored by the data
    uint32_t maOverrideValues[kEFAttributeWordCount];      // set by logic
    uint32_t maOverrideMask[kEFAttributeWordCount];        // per word, the bits taken from the override
    Tesmora::CollisionPrimitiveActor* mpActor;

protected:
    // In place: logic attributes relocated, actor link cleared, every other word as stored.
    explicit EFObjCollisionPrim(const lip::RelocationContext& ctx);
    // At run time: collision flag 1, every attribute word 0, no actor.
    EFObjCollisionPrim();

private:
    bool CheckIndex(unsigned long i) const;
    void Recompute(unsigned long i);
};

// The object-collision kinds embed their shape at the end of the 204-byte record.
template <class Shape>
class EFObjCollisionPrimT : public EFObjCollisionPrim
{
public:
    EFShape* GetShapeModel() override { return &mShape; }
    const EFShape* GetShapeModel() const override { return &mShape; }
    Shape& GetShapeT() { return mShape; }
    const Shape& GetShapeT() const { return mShape; }

    Shape mShape;

protected:
    explicit EFObjCollisionPrimT(const lip::RelocationContext& ctx) : EFObjCollisionPrim(ctx), mShape(ctx) {}
    explicit EFObjCollisionPrimT(DTTransfo* transfo) : mShape(transfo) {}
};

}  // namespace database

LIP_STATIC_ASSERT_OFFSET(database::EFObjCollisionPrim, maAttributes, 24)
LIP_STATIC_ASSERT_OFFSET(database::EFObjCollisionPrim, maDefaultAttributes, 68)
LIP_STATIC_ASSERT_OFFSET(database::EFObjCollisionPrim, maOverrideValues, 112)
LIP_STATIC_ASSERT_OFFSET(database::EFObjCollisionPrim, maOverrideMask, 156)
LIP_STATIC_ASSERT_OFFSET(database::EFObjCollisionPrim, mpActor, 200)
static_assert(sizeof(database::EFObjCollisionPrim) == kEFObjCollisionHeadSize, "the record before the shape");
