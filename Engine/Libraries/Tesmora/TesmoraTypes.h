// The physics layer's shared values: actor kinds, motion types, the step record handed through every
// step, and the records it exchanges with logic (their layouts are fixed: logic reads them by offset).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/Math/DTVector3d.h"

namespace Tesmora
{
class Actor;

// The kind of an actor; 0: no actor.
enum ActorType : int32_t
{
    ACTORTYPE_NONE = 0,
    ACTORTYPE_RIGID_BODY = 1,
    ACTORTYPE_PHANTOM = 2,
    ACTORTYPE_CHARACTER_PROXY = 3,
    ACTORTYPE_STATIC_COLLISION = 4,
};

// The running time of a system or world, in seconds.
struct StepInfo
{
    // All zero.
    StepInfo() : mfTime(0.0f), mfNextTime(0.0f), mfDeltaTime(0.0f), mfInvDeltaTime(0.0f) {}
    // A first step of dt: time 0, next time dt, inverse 1/dt (single precision).
    explicit StepInfo(float dt) : mfTime(0.0f), mfNextTime(dt), mfDeltaTime(dt), mfInvDeltaTime(1.0f / dt) {}
    // The next step of dt; a dt of exactly 0 keeps the previous inverse.
    void Update(float dt)
    {
        mfDeltaTime = dt;
        mfTime += dt;
        mfNextTime = mfTime + dt;
        if (dt != 0.0f)
            mfInvDeltaTime = 1.0f / dt;
    }

    float mfTime;          // at the start of the step
    float mfNextTime;      // time + delta time
    float mfDeltaTime;     // length of the step
    float mfInvDeltaTime;  // 1 / delta time
};
static_assert(sizeof(StepInfo) == 16, "StepInfo is four floats");

}  // namespace Tesmora

// Motion type of a rigid body: 1-5 and 8 dynamic (simulated, written back after each step), 6
// key-framed (driven by its transform before each step), 7 fixed; 0 none.
enum TesmoraMotionType_e : uint32_t
{
    TESMORA_MOTION_NONE = 0,
    TESMORA_MOTION_DYNAMIC = 1,
    TESMORA_MOTION_KEYFRAMED = 6,
    TESMORA_MOTION_FIXED = 7,
};
static_assert(sizeof(TesmoraMotionType_e) == 4, "motion types are 32-bit");

// World parameters; the engine reads and writes gravity, tau and iterations only.
struct TesmoraWorldCinfo_
{
    DTVector3d mGravity;  // world units per second squared
    uint8_t maUnread0[24];
    float mfSolverTau;  // the backend's fixed sub-step, seconds
    uint8_t maUnread1[4];
    uint32_t muiSolverIterations;  // the backend's largest number of sub-steps per step
};
static_assert(sizeof(TesmoraWorldCinfo_) == 48, "TesmoraWorldCinfo_ layout");
static_assert(offsetof(TesmoraWorldCinfo_, mfSolverTau) == 36, "solver tau at 36");
static_assert(offsetof(TesmoraWorldCinfo_, muiSolverIterations) == 44, "solver iterations at 44");

// One ray hit.
struct TesmoraRayCastResult_
{
    uint32_t muiHit;     // 1: a hit
    DTVector3d mNormal;  // world space
    float mfFraction;    // 0 at the start, 1 at the end
    Tesmora::Actor* mpActor;
    uint32_t muiTriangle;  // triangle of a mesh, else 0xFFFFFFFF
};
static_assert(sizeof(TesmoraRayCastResult_) == 28, "TesmoraRayCastResult_ is 28 bytes");
static_assert(offsetof(TesmoraRayCastResult_, mNormal) == 4, "normal at 4");
static_assert(offsetof(TesmoraRayCastResult_, mfFraction) == 16, "fraction at 16");
static_assert(offsetof(TesmoraRayCastResult_, mpActor) == 20, "actor at 20");
static_assert(offsetof(TesmoraRayCastResult_, muiTriangle) == 24, "triangle at 24");

// A per-cast actor filter of logic: 0 from the callback rejects the actor; the callback also gets the
// filter record itself.
struct TesmoraActorFilter_
{
    uint32_t muiContext;
    int32_t (*mpfnFilter)(uint32_t context, Tesmora::Actor* actor, TesmoraActorFilter_* filter);
};
static_assert(sizeof(TesmoraActorFilter_) == 8, "TesmoraActorFilter_ is two words");

// What a logic filter is asked: two filter words and, for a triangle of a static collision, its attribute
// record's address (0 for queries about actors).
struct TesmoraFilterQuery_
{
    uint32_t muiWord0;
    uint32_t muiWord1;
    uint32_t muiAttributes;
};
static_assert(sizeof(TesmoraFilterQuery_) == 12, "filter queries are three words");

// Non-zero: collide (or hit).
typedef int32_t (*TesmoraFilterCallback)(const TesmoraFilterQuery_* query);

// Logic's four filters.
struct TesmoraCollisionFilters_
{
    TesmoraFilterCallback mpfnActorActor;          // broad phase, pairs of actors
    TesmoraFilterCallback mpfnRayActor;            // casts, each candidate actor
    TesmoraFilterCallback mpfnShapeCollection;     // new contact points against a static triangle
    TesmoraFilterCallback mpfnRayShapeCollection;  // cast hits on a static triangle
};
static_assert(sizeof(TesmoraCollisionFilters_) == 16, "TesmoraCollisionFilters_ is four callbacks");

// Rigid-body properties: the engine uses mass and motion type; the others are reported fixed.
struct TesmoraRigidBodyCinfo_
{
    float mfMass;
    float mafUnused[4];   // reported 0
    DTVector3d mUnused;   // reported 0
    uint32_t muiUnused2;  // reported 2
    uint32_t muiMotionType;
    uint32_t muiUnused4;  // reported 4
};
static_assert(sizeof(TesmoraRigidBodyCinfo_) == 44, "TesmoraRigidBodyCinfo_ is 44 bytes");
static_assert(offsetof(TesmoraRigidBodyCinfo_, mUnused) == 20, "vector at 20");
static_assert(offsetof(TesmoraRigidBodyCinfo_, muiUnused2) == 32, "word at 32");
static_assert(offsetof(TesmoraRigidBodyCinfo_, muiMotionType) == 36, "motion type at 36");
static_assert(offsetof(TesmoraRigidBodyCinfo_, muiUnused4) == 40, "word at 40");

// Character-proxy construction record: the engine uses the margin and the slope cosine.
struct TesmoraCharacterProxyCinfo_
{
    float mafUnused0[4];  // reported 1, 0, 0, 1
    float mfUnused1;
    uint32_t muiUnused2;
    float mafUnused3[2];
    float mfMargin;       // of the proxy's shape at creation
    float mfMaxSlopeCos;  // cosine of the steepest supporting slope
};
static_assert(sizeof(TesmoraCharacterProxyCinfo_) == 40, "TesmoraCharacterProxyCinfo_ is 40 bytes");
static_assert(offsetof(TesmoraCharacterProxyCinfo_, mfMargin) == 32, "margin at 32");
static_assert(offsetof(TesmoraCharacterProxyCinfo_, mfMaxSlopeCos) == 36, "slope cosine at 36");

// Result of a support check, cleared before it is filled.
struct TesmoraSupportSurfaceInfo_
{
    uint32_t muiState;  // 0 unsupported, 1 supported, 2 sliding
    uint32_t muiZero;
    DTVector3d mNormal;
    DTVector3d mVelocity;
};
static_assert(sizeof(TesmoraSupportSurfaceInfo_) == 32, "TesmoraSupportSurfaceInfo_ is 32 bytes");
static_assert(offsetof(TesmoraSupportSurfaceInfo_, mNormal) == 8, "normal at 8");
static_assert(offsetof(TesmoraSupportSurfaceInfo_, mVelocity) == 20, "velocity at 20");

// A linear cast: the engine reads the two positions.
struct TesmoraLinearCastCinfo_
{
    DTVector3d mStart;
    DTVector3d mEnd;
};
static_assert(offsetof(TesmoraLinearCastCinfo_, mEnd) == 12, "end position at 12");

// One linear-cast hit or penetration.
struct TesmoraLinearCastResult_
{
    Tesmora::Actor* mpActor;
    uint32_t muiTriangle;
    DTVector3d mPoint;   // world space
    DTVector3d mNormal;  // world space
    float mfValue;       // filled by the search; 0 for a closest hit
};
static_assert(sizeof(TesmoraLinearCastResult_) == 36, "TesmoraLinearCastResult_ is 36 bytes");
static_assert(offsetof(TesmoraLinearCastResult_, mPoint) == 8, "point at 8");
static_assert(offsetof(TesmoraLinearCastResult_, mNormal) == 20, "normal at 20");
static_assert(offsetof(TesmoraLinearCastResult_, mfValue) == 32, "value at 32");

// One contact of a character proxy; its words belong to the proxy's backend.
struct TesmoraCharacterManifoldInfo_
{
    uint32_t mauiWords[8];
};
static_assert(sizeof(TesmoraCharacterManifoldInfo_) == 32, "TesmoraCharacterManifoldInfo_ is 32 bytes");
