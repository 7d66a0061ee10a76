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
    ParticleEmitter(EmitterContainer* owner, const DTMatrix* matrix, DTTransfo* parent,
                    const ParticleEmitterDefinition* definition, unsigned long id, bool spawned,
                    ParticleEmitter* cloneSource);
    virtual ~ParticleEmitter();
    // Runs the destructor and gives the block back to the emitter pool.
    virtual void Destroy();

    // 0 built, 1 failed.
    int InitDynamic(const ParticleEmitterDefinition* definition, ParticleEmitter* cloneSource);
    // 0 valid, 1 invalid flags.
    int InitProcesses(const ParticleEmitterDefinition* definition, bool storeCounts);

    void Step(std::vector<ParticleEmitterBatch>& batches, const EFDeltaTime& t, unsigned long slot,
              uint32_t worldPauseFlags);
    void StepInternal(const EFDeltaTime& t, unsigned long slot);
    void Render(unsigned long slot);

    void StartEmitter() { moEmitterState.StartEmitter(); }
    void StopEmitter() { moEmitterState.StopEmitter(); }
    void PauseEmitter() { muiControlFlags |= kPaused; }
    void ResumeEmitter() { muiControlFlags &= ~kPaused; }
    void PauseEmission() { moEmitterState.PauseEmission(); }
    void ResumeEmission() { moEmitterState.ResumeEmission(); }
    void EnableEmitter(bool enable);
    void SetESCustomValueFlag(unsigned long kind) { moEmitterState.SetCustomDataFlag(kind); }
    void UnSetESCustomValueFlag(unsigned long kind) { moEmitterState.UnSetCustomDataFlag(kind); }

    const ParticleEmitterDefinition* GetParticleEmitterDefinition() const { return mpDefinition; }
    EmitterState& GetEmitterState() { return moEmitterState; }
    const EmitterState& GetEmitterState() const { return moEmitterState; }
    // Null when the emitter failed to build.
    ParticleStateStd* GetParticleState() { return mpParticleState; }
    DTTransfo* GetTransfo() { return &moTransfo; }
    const DTTransfo* GetTransfo() const { return &moTransfo; }
    uint32_t GetUid() const { return muiUid; }
    EmitterContainer* GetOwnerContainer() const { return mpOwner; }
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
    uint32_t muiUid = 0;
    EmitterContainer* mpOwner = nullptr;
    bool mbBuilt = false;
    bool mbEnlisted = false;
    DTTransfo moTransfo;
    EmitterState moEmitterState;
    ParticleStateStd moParticleStorage;
    ParticleStateStd* mpParticleState = nullptr;
};
}  // namespace particle_engine
