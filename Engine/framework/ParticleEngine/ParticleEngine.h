// The particle singleton: knows every enlisted emitter (a list sorted by run-time render group and a lookup
// by unique id), holds the per-emitter overrides, steps every emitter once per frame, files them per active
// camera and draws a camera's emitters for a render-group mask. Created on first use.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/framework/ParticleEngine/EmitterContainer.h"
#include "Libraries/Base/Collections/Singleton.h"
#include "Libraries/Base/Math/DTVector3d.h"

struct EFDeltaTime;
class DTMatrix;
class DTTransfo;
class EGFrustum;
namespace memory
{
class ObjectPoolGeneric;
}

namespace particle_engine
{
class ParticleEmitter;
class ParticleEmitterDefinition;

// One active camera as the particle engine sees it: the key the render phase names it by, its position
// and its world-space frustum (brought up to date by the caller).
struct ParticleCameraView
{
    const void* mpKey;
    DTVector3d mPos;
    const EGFrustum* mpFrustum;
};

// One camera's emitters of the frame.
struct ParticleEmitterBatch
{
    const void* mpCamera = nullptr;
    DTVector3d mCameraPos = DTVector3d(0.0f, 0.0f, 0.0f);
    const EGFrustum* mpFrustum = nullptr;
    std::vector<ParticleEmitter*> mEmitters;

    void Initialize(const ParticleCameraView& view);
    void Uninitialize();
};

class ParticleEngine : public DPStaticSingleton<ParticleEngine>, public EmitterContainer
{
public:
    static constexpr uint32_t kBuckets = 256;
    static constexpr uint32_t kGlobalPauseParticles = 0x20;

    // Restarts the particles' random sequence; 1: success.
    uint32_t Initialize();
    // Destroys every emitter, empties the lookup and clears every override.
    void Terminate();
    // The frame's stepping for the active cameras (in index order) under the world's global pause flags.
    void Step(const EFDeltaTime& times, const ParticleCameraView* cameras, uint32_t cameraCount,
              uint32_t worldPauseFlags);
    void Step(const EFDeltaTime& times) { Step(times, nullptr, 0, 0); }
    void PostRender();
    // Draws the emitters of the camera's batch whose run-time group shares a bit with the mask.
    void Render(const void* camera, unsigned long mask);

    // A run-time emitter from the emitter pool; null when the pool gives no block. owner: the emitter
    // container of the owning game object, null for none.
    ParticleEmitter* AddEmitter(const ParticleEmitterDefinition* definition, const DTMatrix* matrix,
                                DTTransfo* parent, EmitterContainer* owner, unsigned long id, bool spawned,
                                ParticleEmitter* cloneSource);
    // The emitter of a placed load-unit item: hung under its transform and known by its unique id.
    ParticleEmitter* AddPlacedEmitter(const ParticleEmitterDefinition* definition, DTTransfo* transform,
                                      unsigned long uid, ParticleEmitter* cloneSource);
    void EnlistEmitter(ParticleEmitter* emitter, unsigned long id);
    void DelistEmitter(ParticleEmitter* emitter);
    // Drops the emitter's overrides and destroys it.
    void RemoveEmitter(ParticleEmitter* emitter);

    void StartEmitter(ParticleEmitter* emitter);
    void StopEmitter(ParticleEmitter* emitter);
    void PauseEmitter(ParticleEmitter* emitter);
    void ResumeEmitter(ParticleEmitter* emitter);
    void EnableEmitter(ParticleEmitter* emitter, bool enable);
    void PauseEmission(ParticleEmitter* emitter);
    void ResumeEmission(ParticleEmitter* emitter);
    void PauseAllEmitters();
    void ResumeAllEmitters();

    ParticleEmitter* GetEmitter(unsigned long uid) const;
    unsigned long SetCustomData(unsigned long uid, unsigned long kind, unsigned long value);
    unsigned long UnSetCustomData(unsigned long uid, unsigned long kind);
    PECustomDataContainer& GetCustomData() { return mCustomData; }

    ParticleEmitter* GetFirstEmitter() const { return mpEmitterList; }
    uint32_t GetLookupCount() const { return muiLookupCount; }
    const std::vector<ParticleEmitterBatch>& GetBatches() const { return mBatches; }

    // While suspended, emitters are neither stepped nor drawn.
    void SetSuspended(bool on) { mbSuspended = on; }
    bool IsSuspended() const { return mbSuspended; }

    // The pools of particle nodes and run-time emitters (the engine controller's; null: none).
    static void SetPools(memory::ObjectPoolGeneric* particles, memory::ObjectPoolGeneric* emitters);
    static memory::ObjectPoolGeneric* GetEmitterPool() { return spEmitterPool; }

    static uint32_t msuiEmitterBudget;  // "ParticleEmitterPoolSize", read at creation

    ~ParticleEngine() override;

private:
    friend class DPStaticSingleton<ParticleEngine>;
    ParticleEngine();

    struct LookupNode
    {
        uint32_t muiKey;  // 0: an empty bucket
        ParticleEmitter* mpValue;
        LookupNode* mpNext;
    };
    void LookupInsert(uint32_t key, ParticleEmitter* value);
    void LookupErase(uint32_t key);
    void ResetNodes();
    void ActivateEmitter(ParticleEmitter* emitter);
    void DropOverrides(ParticleEmitter* emitter);
    void InsertSorted(ParticleEmitter* emitter);

    ParticleEmitter* mpEmitterList;
    uint32_t muiLookupCount;
    LookupNode maBuckets[kBuckets];
    LookupNode* mpReserve;
    uint32_t muiReserveSize;
    LookupNode* mpFreeNodes;
    PECustomDataContainer mCustomData;
    bool mbSuspended;
    bool mbReportedReserve;
    std::vector<ParticleEmitterBatch> mBatches;

    static memory::ObjectPoolGeneric* spEmitterPool;
};
}  // namespace particle_engine
