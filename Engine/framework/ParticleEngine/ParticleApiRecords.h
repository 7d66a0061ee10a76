// The records logic exchanges with the particle engine (binary interfaces: fields, widths and offsets are
// fixed). Seen by logic modules through the logic API's header; nothing here needs the engine.
#pragma once

#include <cstddef>
#include <cstdint>

class DTMatrix;
class DTTransfo;

// A colour override: colour and alpha key curves over the normalised particle age.
struct KColorCinfo_
{
    uint32_t uiNbColorKeys;  // 1 to 6
    float fColorTimes[6];
    float fColorKeys[18];  // red, green, blue per key
    float fAlphaTimes[6];
    float fAlphaKeys[6];
    uint32_t uiNbAlphaKeys;  // 1 to 6
};
static_assert(sizeof(KColorCinfo_) == 152, "a colour override record is 152 bytes");
static_assert(offsetof(KColorCinfo_, fAlphaTimes) == 100, "colour override alpha times");

// An emission-rate override: particles per second and the spread around it.
struct RFloatCinfo_
{
    float fValue;
    float fSpread;
};
static_assert(sizeof(RFloatCinfo_) == 8, "a rate override record is 8 bytes");

// A run-time emitter to create.
struct ParticleEmitterCinfo_
{
    uint32_t uiDefinitionUid;
    uint32_t uiGameObjectId;   // 0: no owner
    DTTransfo* pParentTransfo;  // required with an owner
    const DTMatrix* pMatrix;    // null: identity
};
static_assert(sizeof(ParticleEmitterCinfo_) == 16, "an emitter creation record is 16 bytes");

// A walk over a container's emitters, continued call after call.
struct ParticleEmitterListQueryContext_
{
    uint32_t uiMaxEmitters;
    void* pCursor;  // 0 to start
    uint32_t* puiEmitterIds;
    uint32_t uiNbEmitters;
};
static_assert(sizeof(ParticleEmitterListQueryContext_) == 16, "an emitter list query is 16 bytes");

// A random-keyed float as logic exchanges it: base, spread (not divided), keys over the normalised age.
struct RKFloatCinfo_
{
    float fBase;
    float fSpread;
    float fKeyTimes[6];
    float fKeyValues[6];
    uint32_t uiNbKeys;
};
static_assert(sizeof(RKFloatCinfo_) == 60, "a random-keyed float record is 60 bytes");

struct AttractorCinfo_
{
    float oPosition[3];
    float fStrength;
    float fMinDistSq;
};
static_assert(sizeof(AttractorCinfo_) == 20, "an attractor record is 20 bytes");

// An emitter definition as logic reads and rewrites it (spreads not divided).
struct ParticleEmitterDefinitionCinfo_
{
    uint32_t uiOutputType;  // 1 2D, 2 3D, 3 3D complex, 4 2D stateless
    uint32_t uiRenderFlags;
    uint32_t uiTextureUid;
    KColorCinfo_ oColor;
    RKFloatCinfo_ oXScale;
    RKFloatCinfo_ oYScale;
    RKFloatCinfo_ oRotation;
    float fXScaleVariation;
    float fYScaleVariation;
    float fRotationVariation;
    uint32_t uiRenderGroupMask;
    float oAxisA[3];
    float oAxisB[3];
    float oAxisC[3];
    float oAcceleration[3];
    float fDrag;  // 0: the plain integrator; not written back
    uint32_t uiNbCollisionPlanes;
    float oCollisionPlaneNormals[2][3];
    float fCollisionPlaneDist[2];
    float fCollisionPlaneBounce[2];
    uint32_t uiCoordinateFlags;
    uint32_t uiSpawnDefinitionUid;
    float fSpawnValue;
    uint32_t uiSpawnCount;
    uint32_t uiBehaviorFlags;
    float fRadius;  // negative: computed
    float fFarCullDistSq;
    float fNearCullDistSq;
    float fDelay, fDelaySpread;
    float fDuration, fDurationSpread;
    float fLoopPeriod, fLoopPeriodSpread;
    float fEmissionRate, fEmissionRateSpread;
    float fLife, fLifeSpread;
    uint32_t uiMaxParticles;  // 0: computed
    uint32_t uiEmissionShape;
    float fSpeed, fSpeedSpread;
    float fCone, fConeSpread;
    float fAngle;
    float oEmissionExtent[3];
    uint32_t uiBubbleMotion;
    float oBubbleAmplitude[3];
    float fBubbleFrequency;
    uint32_t uiWind;
    float oWindVelocity[3];
    float oWindNoise[3];
    float fWindGust;
    float fWindFrequency;
    uint32_t uiTurbulence;
    float oTurbulenceAmplitude[3];
    float oTurbulenceScale[3];
    float fTurbulenceFrequency;
    uint32_t uiNbAttractors;
    AttractorCinfo_ oAttractors[2];
};
static_assert(sizeof(ParticleEmitterDefinitionCinfo_) == 700, "an emitter definition record is 700 bytes");
static_assert(offsetof(ParticleEmitterDefinitionCinfo_, oXScale) == 0xA4 &&
                  offsetof(ParticleEmitterDefinitionCinfo_, fDrag) == 0x198 &&
                  offsetof(ParticleEmitterDefinitionCinfo_, fDelay) == 0x1E8 &&
                  offsetof(ParticleEmitterDefinitionCinfo_, uiBubbleMotion) == 0x238 &&
                  offsetof(ParticleEmitterDefinitionCinfo_, oAttractors) == 0x294,
              "emitter definition record layout");
