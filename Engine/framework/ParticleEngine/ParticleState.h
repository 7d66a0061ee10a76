// An emitter's live particles: a singly linked list of pool nodes, newest first, with the particle limit,
// the per-camera level-of-detail values and the engine-wide particle statistics.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/Math/DTVector3d.h"

class DTMatrix;
namespace memory
{
class ObjectPoolGeneric;
}

namespace particle_engine
{
class ParticleEmitter;
class ParticleEmitterDefinition;

// One pool element (64 bytes).
struct ParticleStd_LL
{
    DTVector3d mPos;  // in particle space
    DTVector3d mVel;
    float mfAge;
    float mfLifeSpan;
    float mfXScaleStart;
    float mfYScaleStart;
    float mfRotationStart;
    float mfXScaleFactor;
    float mfYScaleFactor;
    float mfRotationFactor;
    uint32_t muiKind;  // 1 particle
    ParticleStd_LL* mpNext;
};
static_assert(sizeof(ParticleStd_LL) == 64, "a particle node is 64 bytes");

// Camera slots with level-of-detail values. The engine steps particles for at most this many cameras.
constexpr uint32_t kCameraSlots = 4;

class ParticleState
{
public:
    virtual ~ParticleState() = default;
    // 0 done, 1 failed.
    virtual int Init(ParticleEmitter* emitter);
    virtual int RecreateFromPED(ParticleEmitter* emitter) = 0;
    // 0 added, 1 refused (limit reached with checkLimit, or the pool is empty).
    virtual int EmitParticle(const DTVector3d& pos, const DTVector3d& vel, float age, bool checkLimit) = 0;
    virtual void RetireAllParticles() = 0;
    virtual uint32_t GetNbLODParticles(unsigned long slot) const
    {
        // Cameras past the slots draw without level of detail.
        return slot < kCameraSlots ? muiNbLODParticles[slot] : GetNbParticles();
    }
    virtual uint32_t GetNbParticles() const = 0;

    float GetXScaleFactor(unsigned long slot) const { return slot < kCameraSlots ? mfXScaleFactors[slot] : 1.0f; }
    float GetYScaleFactor(unsigned long slot) const { return slot < kCameraSlots ? mfYScaleFactors[slot] : 1.0f; }

    // The emission shape in the definition's frame: a point of the emission box and a direction from the
    // cone and angle, times a drawn speed.
    static void FindPosAndVel(const ParticleEmitterDefinition* def, DTVector3d& pos, DTVector3d& vel,
                              int (*random)());

    uint32_t muiType = 0;
    uint32_t muiNbLODParticles[kCameraSlots] = {};
    float mfXScaleFactors[kCameraSlots] = {1.0f, 1.0f, 1.0f, 1.0f};
    float mfYScaleFactors[kCameraSlots] = {1.0f, 1.0f, 1.0f, 1.0f};
    ParticleEmitter* mpEmitter = nullptr;
};

class ParticleStateStd : public ParticleState
{
public:
    ~ParticleStateStd() override;
    int Init(ParticleEmitter* emitter) override;
    int RecreateFromPED(ParticleEmitter* emitter) override;
    int EmitParticle(const DTVector3d& pos, const DTVector3d& vel, float age, bool checkLimit) override;
    void RetireAllParticles() override;
    uint32_t GetNbLODParticles(unsigned long slot) const override;
    uint32_t GetNbParticles() const override { return muiNbParticles; }

    // Removes the particle the link holds; the link then holds its successor.
    virtual void RetireParticle(ParticleStd_LL** link, ParticleStd_LL* particle);
    virtual ParticleStd_LL** GetFirstParticle() { return &mpFirstParticle; }
    virtual ParticleStd_LL** GetNextParticle(ParticleStd_LL* particle) { return &particle->mpNext; }

    uint32_t muiParticleLimit = 0;
    ParticleStd_LL* mpFirstParticle = nullptr;
    uint32_t muiNbParticles = 0;

private:
    void UpdateLimit();
};

// The pool the particle nodes come from (set by the engine controller; tests set their own).
extern memory::ObjectPoolGeneric* gpParticleNodePool;

// Particle statistics.
struct ParticleStatistics
{
    static uint32_t mui32CurrentNbStdParticles;
    static uint32_t mui32CurrentNbComplexParticles;
    static uint32_t mui32NbUsageOfParticles;
    static uint32_t mui32PeakNbStdParticles;
};

// v / the lengths of m's first three rows, component by component (a row of length 0 leaves its
// component as it is).
void CorrectVecScale(const DTMatrix* m, DTVector3d& v);
// Direction or point of an emitter's space into the world.
DTVector3d DirectionToWorld(const DTMatrix& w, const DTVector3d& v);
DTVector3d PointToWorld(const DTMatrix& w, const DTVector3d& p);
// The particle engine's draws, 0 to 32767: the same generator as the engine's shared one, with a sequence
// of its own, so that what other subsystems draw (on other threads, or a number of times that depends on
// timing) never shifts the particles of a frame. Restarted by ParticleEngine::Initialize.
int ParticlesRand();
void SeedParticlesRand(unsigned int seed);
}  // namespace particle_engine
