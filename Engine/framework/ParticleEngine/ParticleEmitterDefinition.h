// What one kind of emitter does: its processes, emission timing, motion, look and culling. A load-unit item
// (checked before it is built, constructed in place) shared by every emitter made from it; logic reads and
// rewrites it through the flat record ParticleEmitterDefinitionCinfo_.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/framework/ParticleEngine/ParticleApiRecords.h"
#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"
#include "Libraries/Base/Math/DTVector3d.h"

class HGTexture;
namespace lip
{
class RelocationContext;
}

namespace particle_engine
{
// Spreads are stored divided by this: base + (rand() - 16383) x spread spans about base +- the authored spread.
constexpr float kSpreadScale = 16383.0f;
constexpr float kInvSpreadScale = 6.103701889514923e-05f;
constexpr uint32_t kMaxKeys = 6;

// One draw around a base value.
float DrawSpread(float base, float spread);

// A count of particles from a rate that data or logic can make any number: truncated, none for what is
// not positive (not a number included), the most a pool could ever ask past 4e9.
inline uint32_t ParticleCount(float n)
{
    return n > 0.0f && n < 4.0e9f ? uint32_t(n) : (n >= 4.0e9f ? 0xFFFFFFFFu : 0u);
}

// A per-particle start value plus a keyed curve over the normalised age.
struct RKFloat
{
    float mfBase;
    float mfSpread;
    float mfKeyTimes[kMaxKeys];
    float mfKeyValues[kMaxKeys];
    uint32_t muiNbKeys;

    float Evaluate(float t, float start) const;
};
static_assert(sizeof(RKFloat) == 60, "a random-keyed float is 60 bytes");

// The colour and alpha curves (the layout of a colour override too).
struct ColorCurves
{
    float mfColorTimes[kMaxKeys];
    float mColorKeys[kMaxKeys][3];
    uint32_t muiNbColorKeys;
    float mfAlphaTimes[kMaxKeys];
    float mfAlphaKeys[kMaxKeys];
    uint32_t muiNbAlphaKeys;

    // RGBA at normalised age t.
    void Evaluate(float t, float rgba[4]) const;
};
static_assert(sizeof(ColorCurves) == 152, "the colour block is 152 bytes");

// Value of a key curve at t: clamped to its first and last used keys, linear between.
float EvaluateKeys(const float* times, const float* values, uint32_t stride, uint32_t count, float t);

struct LODStruct
{
    float mfDistanceSq;
    float mfCountFactor;
    float mfWidthFactor;
    float mfHeightFactor;
};
static_assert(sizeof(LODStruct) == 16, "a level of detail is 16 bytes");

struct Attractor
{
    DTVector3d mPosition;
    float mfStrength;
    float mfMinDistSq;
};
static_assert(sizeof(Attractor) == 20, "an attractor is 20 bytes");

// Process flags.
enum ParticleProcessFlags : uint32_t
{
    kSourceStd = 0x1,
    kSourceInterpolating = 0x2,
    kSourceStateless = 0x4,
    kIntegratorEuler = 0x8,
    kIntegratorEulerAdvanced = 0x10,
    kOutput2D = 0x20,
    kOutput3D = 0x40,
    kOutput3DComplex = 0x80,
    kOutput2DStateless = 0x100,
    kOutputCloned = 0x200,
    kCollisionPlanes = 0x400,
    kTurbulence = 0x800,
    kWind = 0x1000,
    kBubbleMotion = 0x2000,
    kAttractor = 0x4000,
};

// The particle-state types of a definition.
enum ParticleStateType : uint32_t
{
    kStateStd = 1,
    kStateComplex = 2,
    kStateStateless = 3,
};

// Behaviour flags.
enum ParticleBehaviorFlags : uint32_t
{
    kBehaviorPauseWithWorld = 0x1,
    kBehaviorStartWhenCreated = 0x2,
    kBehaviorLoop = 0x4,
    kBehaviorDestroyWhenFinished = 0x8,
    kBehaviorCullOutOfBatch = 0x10,
    kBehaviorFreezeWhenHidden = 0x20,
    kBehaviorRetireWhenHidden = 0x40,
    kBehaviorInheritVelocity = 0x100,
    kBehaviorLateStart = 0x200,
    kBehaviorInterpolateOrientation = 0x400,
    kBehaviorEmitterSpace = 0x800,
};

// Render flags.
enum ParticleRenderFlags : uint32_t
{
    kRenderStencilRead = 0x1,
    kRenderNoZTest = 0x2,
    kRenderBlendField = 0x1C,
    kRenderRandomRotationDirection = 0x40,
    kRenderFaceCamera = 0x80,
    kRenderDiamond = 0x100,
    kRenderSquare = 0x200,
};

// Coordinate flags of planes and attractors.
enum ParticleCoordinateFlags : uint32_t
{
    kPlanesInEmitterSpace = 0x1,
    kRetireOnPlane = 0x2,
    kAttractorsInEmitterSpace = 0x4,
    kRetireOnAttractor = 0x8,
    kPlanesInOwnerSpace = 0x10,
};

class ParticleEmitterDefinition;

// The stored fields of a definition, after the item's virtual table word.
struct ParticleEmitterDefinitionFields
{
    // Null when the fields can be built and stepped safely; else the reason.
    const char* Check() const;
    uint32_t GetUid() const { return muiHead[2]; }
    const LODStruct* GetLOD(uint32_t i) const { return mpLODs[i]; }

    // Item head (after the virtual table word): unique id at 0x0C, name at 0x10.
    uint32_t muiHead[11];
    uint32_t muiProcessFlags;
    uint32_t muiNbStepProcesses;
    uint32_t muiNbOutputProcesses;
    uint32_t muiEmitterStateType;
    uint32_t muiParticleStateType;
    uint32_t muiRenderFlags;
    uint32_t muiBlendMode;
    HGTexture* mTexture;
    ColorCurves mColor;
    RKFloat mXScale;
    float mfXScaleVariation;
    RKFloat mYScale;
    float mfYScaleVariation;
    RKFloat mRotation;
    float mfRotationVariation;
    uint32_t muiRenderGroupMask;
    DTVector3d mAxisA;
    DTVector3d mAxisB;
    DTVector3d mAxisC;
    DTVector3d mAcceleration;
    float mfDrag;
    uint32_t muiNbCollisionPlanes;
    DTVector3d mCollisionPlaneNormals[2];
    float mfCollisionPlaneDist[2];
    float mfCollisionPlaneBounce[2];
    uint32_t muiCoordinateFlags;
    ParticleEmitterDefinition* mSpawnDefinition;
    float mfSpawnValue;
    uint32_t muiSpawnCount;
    uint32_t muiBehaviorFlags;
    float mfDelay, mfDelaySpread;
    float mfDuration, mfDurationSpread;
    float mfLoopPeriod, mfLoopPeriodSpread;
    float mfEmissionRate, mfEmissionRateSpread;
    float mfLife, mfLifeSpread;
    uint32_t muiReserved;
    uint32_t muiEmissionShape;
    float mfSpeed, mfSpeedSpread;
    float mfCone, mfConeSpread;
    float mfAngle;
    DTVector3d mEmissionExtent;
    uint32_t muiAutomaticFlags;
    float mfRadius;
    float mfFarCullDistSq;
    float mfNearCullDistSq;
    uint32_t muiMaxParticles;
    DTVector3d mBubbleAmplitude;
    float mfBubbleFrequency;
    DTVector3d mWindVelocity;
    DTVector3d mWindNoise;
    float mfWindGust;
    float mfWindFrequency;
    DTVector3d mTurbulenceAmplitude;
    DTVector3d mTurbulenceScale;
    float mfTurbulenceFrequency;
    uint32_t muiNbAttractors;
    Attractor mAttractors[2];
    uint32_t muiLODFlags;
    uint32_t muiNbLODs;
    LODStruct** mpLODs;
};
// Offsets in the item: 4 more than in the fields.
static_assert(sizeof(ParticleEmitterDefinitionFields) == 772, "an emitter definition is 776 bytes");
static_assert(offsetof(ParticleEmitterDefinitionFields, muiProcessFlags) == 0x30 - 4, "definition process flags");
static_assert(offsetof(ParticleEmitterDefinitionFields, mColor) == 0x50 - 4, "definition colour block");
static_assert(offsetof(ParticleEmitterDefinitionFields, mXScale) == 0xE8 - 4, "definition width curve");
static_assert(offsetof(ParticleEmitterDefinitionFields, muiRenderGroupMask) == 0x1A8 - 4, "definition groups");
static_assert(offsetof(ParticleEmitterDefinitionFields, muiCoordinateFlags) == 0x20C - 4, "definition coordinates");
static_assert(offsetof(ParticleEmitterDefinitionFields, mfDelay) == 0x220 - 4, "definition timing");
static_assert(offsetof(ParticleEmitterDefinitionFields, muiMaxParticles) == 0x280 - 4, "definition limit");
static_assert(offsetof(ParticleEmitterDefinitionFields, muiNbAttractors) == 0x2D0 - 4, "definition attractors");
static_assert(offsetof(ParticleEmitterDefinitionFields, mpLODs) == 0x304 - 4, "definition levels of detail");

class ParticleEmitterDefinition : public lip::LoadInPlaceBase, public ParticleEmitterDefinitionFields
{
public:
    static constexpr uint32_t kItemSize = 776;

    explicit ParticleEmitterDefinition(const lip::RelocationContext& context);
    // A definition built in memory (tests, tools): every field zero but what the caller sets.
    ParticleEmitterDefinition();

    // Null when the stored record can be built and stepped safely; else the reason. The load unit's check
    // calls it before construction.
    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    // Logic's flat record: 0 valid, 1 invalid (the first failing check decides; key counts past 6 fail).
    static uint32_t ValidateCinfo(const ParticleEmitterDefinitionCinfo_& record);
    // Rebuilds the fields from a valid record, with the texture and spawn definition its ids name (the
    // caller looks them up). Emitters made before keep their chains; those made after follow the record.
    void Init(const ParticleEmitterDefinitionCinfo_& record, HGTexture* texture,
              ParticleEmitterDefinition* spawnDefinition);
    void GetCinfo(ParticleEmitterDefinitionCinfo_& record) const;
};
static_assert(sizeof(ParticleEmitterDefinition) == ParticleEmitterDefinition::kItemSize,
              "an emitter definition is 776 bytes");

// The processes of a set of flags, as an emitter's chains hold them; false when the flags are not a valid
// set (or name a process this build does not run).
bool ChooseProcessFlags(uint32_t flags, uint32_t* stepFlags, uint32_t* nbStep, uint32_t* outputFlag);
}  // namespace particle_engine
