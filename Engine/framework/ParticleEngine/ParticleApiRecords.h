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
