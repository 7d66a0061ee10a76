// Records of game objects that logic reads and writes as they are stored in the object: its clipping
// parameters and its shadow parameters, and the per-frame pipelines that culling fills. Logic modules see
// them through the logic API's header.
#pragma once

#include <cstddef>
#include <cstdint>

// One distance band of the clipping parameters: a far distance (negative: the band is not used) and the
// clip flags culling applies out of view and in view.
struct EFClippingBand
{
    float mfDistance;
    uint32_t muiClipFlagsOutOfView;
    uint32_t muiClipFlagsInView;
};

// A game object's clipping parameters (16 words): hysteresis, then five distance bands.
struct EFClippingParams
{
    static constexpr unsigned kBandCount = 5;
    float mfHysteresis;
    EFClippingBand maBands[kBandCount];
};
static_assert(sizeof(EFClippingParams) == 64, "EFClippingParams is sixteen words");
static_assert(offsetof(EFClippingParams, maBands) == 4, "EFClippingParams: bands follow the hysteresis");

// Clip flags that the game-object layer acts on.
const uint32_t kClipNotDrawnMask = 0x7;
const uint32_t kClipPhysics = 0x80;
const uint32_t kClipPhysicsB = 0x100;
const uint32_t kClipTimersHeld = 0x200;
const uint32_t kClipLogic = 0x400;
const uint32_t kClipAnimationMask = 0x3F000;

// A game object's shadow parameters (13 words); word 0 selects casting (0x80000000: none), the others
// are read by the shadow manager.
struct ShadowParams_
{
    uint32_t muiMode;
    float mfParam1;
    float mfParam2;
    float mfParam3;
    uint32_t muiParam4;
    uint32_t muiJoint;  // 0x7FFFFFFF: the object itself
    float mfDirection[3];
    float mfParam9;
    float mfParam10;
    uint32_t muiParam11;
    float mfFadeRatio;  // distance ratio at which the shadow starts to fade
};
static_assert(sizeof(ShadowParams_) == 52, "ShadowParams_ is thirteen words");
const uint32_t kShadowNone = 0x80000000u;

// A model instance's render states: per-object fog, depth and culling overrides around its draw
// (gApiGameObj 70 and 71 write and read them whole).
struct _EFObjectRenderStates
{
    // Override bits of muiFlags.
    static constexpr uint32_t kFogOverride = 0x1;
    static constexpr uint32_t kKeepAutoNoZWrite = 0x2;  // clear: the automatic depth-write switch goes off
    static constexpr uint32_t kNoZTest = 0x4;
    static constexpr uint32_t kCull = 0x8;  // front faces, back faces when mirrored
    static constexpr uint32_t kNoFog = 0x10;
    static constexpr uint32_t kTransparent = 0x20;
    static constexpr uint32_t kNoOverride = 0x2;  // exactly 2: nothing overridden

    uint32_t muiFlags;
    float mfFogNear;
    float mfFogFar;
    float mfFogColor[4];
};
static_assert(sizeof(_EFObjectRenderStates) == 28, "_EFObjectRenderStates is seven words");

// The three per-frame lists of game objects that culling fills.
enum PipelineListType_e_
{
    PIPELINE_IN_VIEW = 0,  // their logic runs next frame
    PIPELINE_PHYSICS = 1,
    PIPELINE_ANIMATION = 2,
    PIPELINE_COUNT = 3
};
