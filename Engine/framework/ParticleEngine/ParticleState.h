// An emitter's live particles: a singly linked list of pool nodes, newest first, with the particle limit,
// the per-camera level-of-detail values and the engine-wide particle statistics.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/framework/ParticleEngine/ParticleEmitterDefinition.h"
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

// The second node of a complex particle, linked right after it: its own quad axes (set in world
// orientation at emission), its bubble seed and its spawn generation. The kind and the link stay where
// every node keeps them, so a walk reads them from any node.
struct ParticleComplexInfo
{
    DTVector3d mQuadAxisV;
    DTVector3d mQuadAxisU;
    DTVector3d mRotationAxis;
    uint16_t mui16BubbleSeed;
    uint8_t mui8SpawnGeneration;
    uint8_t mui8Unused;
    uint32_t maUnused[4];
    uint32_t muiKind;  // 2 complex block
    ParticleStd_LL* mpNext;
};
static_assert(sizeof(ParticleComplexInfo) == sizeof(ParticleStd_LL), "a complex block is one particle node");
static_assert(offsetof(ParticleComplexInfo, muiKind) == offsetof(ParticleStd_LL, muiKind), "kind in every node");
static_assert(offsetof(ParticleComplexInfo, mpNext) == offsetof(ParticleStd_LL, mpNext), "link in every node");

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

protected:
    // Takes a node of the given kind from the pool (null when it is depleted), with the statistics.
    static ParticleStd_LL* TakeNode(uint32_t kind);
    // Gives a node back, counted by its own kind.
    static void ReturnNode(ParticleStd_LL* node);
    // A new particle's place, speed and age, then its seven draws in their order.
    void Fill(ParticleStd_LL& p, const DTVector3d& pos, const DTVector3d& vel, float age) const;
    bool LimitReached();
    void UpdateLimit();
};

// Stored particles each followed by its complex block; a particle that dies may spawn particles into the
// emitter its spawn link names (its own included, for a bounded number of generations).
class ParticleStateComplex : public ParticleStateStd
{
public:
    int Init(ParticleEmitter* emitter) override;
    int EmitParticle(const DTVector3d& pos, const DTVector3d& vel, float age, bool checkLimit) override;
    void RetireParticle(ParticleStd_LL** link, ParticleStd_LL* particle) override;
    // RetireParticle, spawning nothing when spawns is false.
    void RetireParticle(ParticleStd_LL** link, ParticleStd_LL* particle, bool spawns);
    ParticleStd_LL** GetNextParticle(ParticleStd_LL* particle) override { return &Info(particle)->mpNext; }

    static ParticleComplexInfo* Info(ParticleStd_LL* particle)
    {
        return reinterpret_cast<ParticleComplexInfo*>(particle->mpNext);
    }
    ParticleStd_LL** GetComplexInfo(ParticleStd_LL* particle) { return &particle->mpNext; }
    // Emits what a dying particle spawns (the particle and its block still intact).
    void SpawnOnDeath(const ParticleStd_LL* particle);
};

// Stores no particles: the stateless output recomputes them every frame from the time emitted.
class ParticleStateStateless : public ParticleState
{
public:
    ParticleStateStateless();
    int Init(ParticleEmitter* emitter) override;
    int RecreateFromPED(ParticleEmitter* emitter) override;
    int EmitParticle(const DTVector3d&, const DTVector3d&, float, bool) override { return 0; }
    void RetireAllParticles() override { muiNbParticles = 0; }
    uint32_t GetNbParticles() const override { return muiNbParticles; }

    uint32_t muiNbParticles = 0;  // counted by the output in the last frame
    uint32_t muiRandSeed = 0;
    uint32_t muiFirstLiveIndex = 0;
    float mfTime = 0.0f;  // seconds of emission time (the source adds each frame's)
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
// A world point into an emitter's space (its world matrix w).
DTVector3d PointToEmitterSpace(const DTMatrix& w, const DTVector3d& p);
// The particle engine's draws, 0 to 32767: the same generator as the engine's shared one, with a sequence
// of its own, so that what other subsystems draw (on other threads, or a number of times that depends on
// timing) never shifts the particles of a frame. Restarted by ParticleEngine::Initialize.
int ParticlesRand();
void SeedParticlesRand(unsigned int seed);
}  // namespace particle_engine
