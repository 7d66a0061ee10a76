// One source of particles in the world: its own transform (under a parent's when it has one), its
// definition, its emission state, its particle list and two short chains of shared processes, the step
// chain (integrator, forces, source) and the output chain. Made by the particle engine in a block of the
// run-time emitter pool.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/framework/ParticleEngine/EmitterState.h"
#include "Engine/framework/ParticleEngine/ParticleState.h"
#include "Libraries/Base/Anim/DTTransfo.h"

struct EFDeltaTime;
class DTMatrix;

namespace particle_engine
{
class EmitterContainer;
class ParticleEmitterDefinition;
class ParticleProcess;
struct ParticleEmitterBatch;

class ParticleEmitter
{
public:
    // Control flags.
    enum : uint32_t
    {
        kPaused = 0x1,
        kDisabled = 0x2,
    };
    static constexpr uint32_t kMaxStepProcesses = 8;
    // Type byte and run-time bit of a run-time emitter's unique id.
    static constexpr uint32_t kUidBase = 0x46800000u;

    // owner: the container of the owning game object (null: the engine's own). A definition whose
    // processes or states this engine cannot build leaves an emitter that is neither enlisted nor started.
    // placedUid: the unique id of the load-unit item that places it (0: a run-time id is reserved).
    ParticleEmitter(EmitterContainer* owner, const DTMatrix* matrix, DTTransfo* parent,
                    const ParticleEmitterDefinition* definition, unsigned long id, bool spawned,
                    ParticleEmitter* cloneSource, unsigned long placedUid = 0);
    virtual ~ParticleEmitter();
    // Runs the destructor and gives the block back to the emitter pool.
    virtual void Destroy();

    // 0 built, 1 failed.
    int InitDynamic(const ParticleEmitterDefinition* definition, ParticleEmitter* cloneSource);
    // 0 valid, 1 invalid flags.
    int InitProcesses(const ParticleEmitterDefinition* definition, bool storeCounts);

    // Output chain of a clone: the clone output alone.
    void InitCloneProcesses();

    void Step(std::vector<ParticleEmitterBatch>& batches, const EFDeltaTime& t, unsigned long slot,
              uint32_t worldPauseFlags);
    // Runs the step chain of this emitter and of its spawned chain, each at most once a frame.
    void StepInternal(const EFDeltaTime& t, unsigned long slot);
    // Draws this emitter and its spawned chain.
    void Render(unsigned long slot);
    // Clears the stepped bits of this emitter and its spawned chain (the engine, once a frame).
    void ClearStepped();
    // The particles of this emitter and of its spawned chain.
    uint32_t GetNbChainParticles();
    // The next emitter of the spawned chain (none for a link to itself).
    ParticleEmitter* SpawnLink() const
    {
        ParticleEmitter* s = moEmitterState.mpSpawnLink;
        return s != this ? s : nullptr;
    }

    void StartEmitter() { moEmitterState.StartEmitter(); }
    void StopEmitter() { moEmitterState.StopEmitter(); }
    void PauseEmitter() { muiControlFlags |= kPaused; }
    void ResumeEmitter() { muiControlFlags &= ~kPaused; }
    void PauseEmission() { moEmitterState.PauseEmission(); }
    void ResumeEmission() { moEmitterState.ResumeEmission(); }
    void EnableEmitter(bool enable);
    void SetAsSpawned(ParticleEmitter* spawner) { moEmitterState.SetAsSpawned(spawner); }
    void SetAsCloned() { moEmitterState.muiFlags |= EmitterState::kCloned; }
    void SetESCustomValueFlag(unsigned long kind) { moEmitterState.SetCustomDataFlag(kind); }
    void UnSetESCustomValueFlag(unsigned long kind) { moEmitterState.UnSetCustomDataFlag(kind); }

    const ParticleEmitterDefinition* GetParticleEmitterDefinition() const { return mpDefinition; }
    EmitterState& GetEmitterState() { return moEmitterState; }
    const EmitterState& GetEmitterState() const { return moEmitterState; }
    // Null when the emitter failed to build, or is a clone.
    ParticleState* GetParticleState() { return mpParticleState; }
    // The stored particles (standard and complex states); null for a stateless emitter.
    ParticleStateStd* GetParticleList()
    {
        return mpParticleState != nullptr && mpParticleState->muiType != kStateStateless
                   ? static_cast<ParticleStateStd*>(mpParticleState)
                   : nullptr;
    }
    DTTransfo* GetTransfo() { return &moTransfo; }
    const DTTransfo* GetTransfo() const { return &moTransfo; }
    uint32_t GetUid() const { return muiUid; }
    EmitterContainer* GetOwnerContainer() const { return mpOwner; }
    // A pointer that the emitter clears when it is destroyed, by whoever destroys it (the item that placed
    // it holds one).
    void SetHolder(ParticleEmitter** holder) { mppHolder = holder; }
    bool IsBuilt() const { return mbBuilt; }

    uint32_t muiControlFlags = 0;
    ParticleEmitter* mpNext = nullptr;
    ParticleEmitter* mpPrev = nullptr;
    const ParticleEmitterDefinition* mpDefinition = nullptr;
    uint32_t mbActive = 0;
    uint32_t muiNbStepProcesses = 0;
    ParticleProcess* mapStepProcesses[kMaxStepProcesses] = {};
    uint32_t muiNbOutputProcesses = 0;
    ParticleProcess* mapOutputProcesses[1] = {};

private:
    void RenderOwn(unsigned long slot);

    uint32_t muiUid = 0;
    EmitterContainer* mpOwner = nullptr;
    ParticleEmitter** mppHolder = nullptr;
    bool mbBuilt = false;
    bool mbEnlisted = false;
    bool mbRuntimeUid = false;
    DTTransfo moTransfo;
    EmitterState moEmitterState;
    // The particle state of the definition's kind, built in place here (no allocation per emitter).
    static constexpr size_t kStateBytes = sizeof(ParticleStateComplex) > sizeof(ParticleStateStateless)
                                              ? sizeof(ParticleStateComplex)
                                              : sizeof(ParticleStateStateless);
    alignas(ParticleStateComplex) alignas(ParticleStateStateless) unsigned char maParticleStorage[kStateBytes];
    ParticleState* mpParticleState = nullptr;
};
}  // namespace particle_engine
