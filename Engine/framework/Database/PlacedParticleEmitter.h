// An emitter placed in a load unit (item type 70): the spatial item with its transform, its definition, its
// stored control flags, active flag and emission-state and particle-state records. Constructed in place, it
// builds the engine's emitter for its definition under its own transform and unique id (so logic finds it
// by the item's id), with the stored flags and speed, a clone of another placed emitter when its state
// names one; the emitter goes when the item does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/framework/Database/SpatialInstance.h"

namespace particle_engine
{
class ParticleEmitter;
class ParticleEmitterDefinition;
}  // namespace database

namespace database
{
class PlacedParticleEmitter : public SpatialInstance
{
public:
    static constexpr uint32_t kItemSize = 140;
    // Stored words the check reads (pinned below).
    static constexpr uint32_t kTransfoAt = 64;
    static constexpr uint32_t kEmitterStateAt = 0x74;
    static constexpr uint32_t kParticleStateAt = 0x78;
    static constexpr uint32_t kNbStepAt = 0x7C;
    static constexpr uint32_t kStepsAt = 0x80;
    static constexpr uint32_t kNbOutputAt = 0x84;
    static constexpr uint32_t kOutputsAt = 0x88;
    static constexpr uint32_t kEmitterStateSize = 112;
    // Fields of the stored emission state read here.
    static constexpr uint32_t kStateSpeedModifierAt = 0x30;
    static constexpr uint32_t kStateCloneSourceAt = 0x6C;
    // Run-time type ids of the stored particle states: standard, complex, stateless.
    static constexpr uint32_t kStdStateId = 23;
    static constexpr uint32_t kComplexStateId = 25;
    static constexpr uint32_t kStatelessStateId = 26;

    explicit PlacedParticleEmitter(const lip::RelocationContext& ctx);
    ~PlacedParticleEmitter() override;

    // Refuses an item whose spatial part, records or process arrays lie outside the image, whose particle
    // state is not an empty one of a known type, whose process arrays hold more than an emitter runs, or
    // whose speed is not a finite number.
    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    // Null when the item could not build its emitter (the reason was said).
    particle_engine::ParticleEmitter* GetEmitter() const { return mpEmitter; }

    uint32_t muiControlFlags;                // 0x60: 0x1 paused, 0x2 disabled
    particle_engine::ParticleEmitter* mpEmitter;  // 0x64: run time
    PlacedParticleEmitter* mpNextPlaced;     // 0x68: run time, the live placed emitters
    particle_engine::ParticleEmitterDefinition* mpDefinition;  // 0x6C: a name hash in the file
    uint32_t mbActive;                       // 0x70
    uint8_t* mpEmitterState;                 // 0x74: offsets in the file
    uint8_t* mpParticleState;                // 0x78
    uint32_t muiNbStepProcesses;             // 0x7C
    uint32_t* mpStepProcesses;               // 0x80
    uint32_t muiNbOutputProcesses;           // 0x84
    uint32_t* mpOutputProcesses;             // 0x88

private:
    // The emitter this item's state names as its clone source: a placed emitter built before it.
    particle_engine::ParticleEmitter* ResolveCloneSource(const lip::RelocationContext& ctx) const;
    // Null when the stored records agree with the definition; else the reason.
    const char* Disagreement(bool clone) const;

    static PlacedParticleEmitter* spFirstPlaced;
};
static_assert(sizeof(PlacedParticleEmitter) == PlacedParticleEmitter::kItemSize, "a placed emitter is 140 bytes");
LIP_STATIC_ASSERT_OFFSET(PlacedParticleEmitter, muiControlFlags, 0x60)
LIP_STATIC_ASSERT_OFFSET(PlacedParticleEmitter, mpDefinition, 0x6C)
LIP_STATIC_ASSERT_OFFSET(PlacedParticleEmitter, mbActive, 0x70)
LIP_STATIC_ASSERT_OFFSET(PlacedParticleEmitter, mpEmitterState, 0x74)
LIP_STATIC_ASSERT_OFFSET(PlacedParticleEmitter, mpParticleState, 0x78)
LIP_STATIC_ASSERT_OFFSET(PlacedParticleEmitter, muiNbStepProcesses, 0x7C)
LIP_STATIC_ASSERT_OFFSET(PlacedParticleEmitter, mpStepProcesses, 0x80)
LIP_STATIC_ASSERT_OFFSET(PlacedParticleEmitter, muiNbOutputProcesses, 0x84)
LIP_STATIC_ASSERT_OFFSET(PlacedParticleEmitter, mpOutputProcesses, 0x88)
}  // namespace database
