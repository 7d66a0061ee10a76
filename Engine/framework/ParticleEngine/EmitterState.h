// What changes while one emitter runs: its emission timers and flags, the particles it owes, its rate and
// speed modifier, its previous place (for the sources), its visibility, its override flags and its links.
#pragma once

#include <cstdint>
#include <vector>

#include "Libraries/Base/Math/DTQuaternion.h"
#include "Libraries/Base/Math/DTVector3d.h"

struct EFDeltaTime;

namespace particle_engine
{
class ParticleEmitter;
class PECustomDataContainer;
struct ParticleEmitterBatch;

class EmitterState
{
public:
    // Emission flags (the high half holds a saved copy while emission is disabled).
    enum : uint32_t
    {
        kEmitting = 0x1,
        kArmed = 0x2,
        kInWindow = 0x4,
        kFinished = 0x8,
        kPositionTaken = 0x10,
        kLocked = 0x20,
        kStepped = 0x40,
        kCloned = 0x80,
    };
    // Visibility.
    enum : uint32_t
    {
        kSeen = 0,
        kHidden = 1,
        kHiddenSinceThisFrame = 3,
    };

    explicit EmitterState(ParticleEmitter* cloneSource);
    virtual ~EmitterState();

    // withSpawnChain: build the spawned emitters the definition's spawn definition asks for (not for clones).
    int Init(ParticleEmitter* emitter, bool withSpawnChain);
    // The spawn link: the own emitter when the spawn definition is its own, else a new spawned emitter
    // (whose own set-up goes on down the chain while the depth lasts).
    void SetupSpawnedEmitter();
    // dt already scaled by the speed modifier.
    void Step(const EFDeltaTime& t, ParticleEmitter* emitter);
    void StartEmitter();
    void StopEmitter();
    void PauseEmission() { muiFlags &= ~kEmitting; }
    void ResumeEmission() { muiFlags |= kEmitting; }
    void EnableEmission(bool enable);
    void SetAsSpawned(ParticleEmitter* spawner);
    void SetCustomDataFlag(unsigned long kind);
    void UnSetCustomDataFlag(unsigned long kind);
    // Visibility from every camera of the batches, filing into them, level of detail per camera slot.
    // file: append to the batches (a spawned emitter only takes its level of detail).
    void UpdateFrustum(std::vector<ParticleEmitterBatch>& batches, bool file);
    void ResetPrevPos();

    float& GetAge() { return mfAge; }
    float& GetNbLagging() { return mfNbLagging; }
    DTVector3d& GetPrevPos() { return mPrevPos; }
    DTQuaternion& GetPrevOrientation() { return mPrevOrientation; }
    DTVector3d& GetPrevVel() { return mPrevVel; }
    float& GetMaxSpeed() { return mfMaxSpeed; }
    float& GetLastEmissionAge() { return mfLastEmissionAge; }
    float GetCurrentEmissionRate() const { return mfCurrentEmissionRate; }
    static PECustomDataContainer* GetCustomContainer() { return mpCustomContainer; }

    uint32_t muiType = 0;
    uint32_t muiCustomDataFlags = 0;
    ParticleEmitter* mpEmitter = nullptr;
    float mfStartTime = 0.0f;
    float mfStopTime = 0.0f;
    float mfLoopTime = 0.0f;
    uint32_t muiVisibility = 0;
    uint32_t muiFlags = 0;
    float mfAge = 0.0f;
    float mfNbLagging = 0.0f;
    float mfCurrentEmissionRate = 0.0f;
    float mfSpeedModifier = 1.0f;
    float mfLastEmissionAge = 0.0f;
    DTVector3d mPrevPos = DTVector3d(0.0f, 0.0f, 0.0f);
    DTQuaternion mPrevOrientation;
    DTVector3d mPrevVel = DTVector3d(0.0f, 0.0f, 0.0f);
    float mfMaxSpeed = 0.0f;
    ParticleEmitter* mpSpawner = nullptr;
    ParticleEmitter* mpSpawnLink = nullptr;
    ParticleEmitter* mpCloneSource = nullptr;

    static PECustomDataContainer* mpCustomContainer;
    // The levels left while a spawned chain is built; 0xFFFFFFFF when none is.
    static uint32_t mui32SpawnDepth;
    // More cameras were active than particle states keep level-of-detail values for: said once until the
    // engine terminates.
    static bool sbReportedCameraSlots;

private:
    void DrawTimers();
    void Accrue(ParticleEmitter* emitter, float dt);
    void Restart(ParticleEmitter* emitter, float dt);
    void TakePosition();
};
}  // namespace particle_engine
