// The shared, stateless processes of the particle engine: sources that emit, integrators and forces that
// move and retire particles, and outputs that draw them through the billboard batches. One object per class
// serves every emitter; per-emitter data lives in the emitter and its states.
#pragma once

#include <cstdint>

#include "Engine/framework/ParticleEngine/ParticleEmitterDefinition.h"

struct EFDeltaTime;
class DTMatrix;

namespace particle_engine
{
class EmitterState;
class ParticleEmitter;
class ParticleState;
class ParticleStateStd;
struct ParticleStd_LL;

class ParticleProcess
{
public:
    virtual unsigned long Step(const EFDeltaTime& t, ParticleEmitter* emitter, EmitterState& state,
                               ParticleState& particles, unsigned long slot) = 0;
    virtual unsigned long GetType() const = 0;

    // The transform from stored particle positions to the world; has-transform stays false when they are
    // world positions already.
    void FindRenderXForm(const EmitterState& state, const ParticleEmitterDefinition& def, ParticleEmitter* emitter,
                         bool& hasTransform, DTMatrix& transform) const;

    // The process object of one flag (null for a flag this engine does not run).
    static ParticleProcess* Get(uint32_t flag);

protected:
    ~ParticleProcess() = default;
};

// Runs the motion processes (integrator and forces) that lead the emitter's step chain in one walk over
// its particles, each particle through them in the chain's order: the results of running them one by one.
// Returns how many of the chain's processes it ran (0: the chain is left to run one by one).
uint32_t StepMotionProcesses(const EFDeltaTime& t, ParticleEmitter* emitter, ParticleState& particles);

// The drawn size at normalised age t.
void EvaluateScales(const ParticleStd_LL& p, const ParticleEmitterDefinition& def, float t, float widthFactor,
                    float heightFactor, float& width, float& height);

// A smooth noise table: two 1D lines through 512 smoothed random values.
class ChaoticField
{
public:
    static constexpr uint32_t kSize = 512;
    ChaoticField();
    float GetFieldValue(float a, float b, float c, float d) const;
    float Sample(float x) const;

    float mfTable[kSize];
    static const ChaoticField& Instance();
};
constexpr float kFieldOffsetY = 194.00858f;
constexpr float kFieldOffsetZ = 319.21973f;

// The matrix with its three axis rows rescaled to unit length (row 1, row 2, row 0).
void NormalizeRows(DTMatrix& m);

// Wind and turbulence keep one shared noise time; these reset them (start-up and tests).
void ResetProcessTimes();
}  // namespace particle_engine
