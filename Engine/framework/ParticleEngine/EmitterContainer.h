// The emitters of one owner under per-owner ids (a game object's, or the engine's own for emitters without
// one), and the engine's store of per-emitter overrides: emission rate (kind 1), colour curves (kind 2)
// and run-time render group (kind 3).
#pragma once

#include <cstdint>

#include "Engine/framework/ParticleEngine/ParticleApiRecords.h"
#include "Engine/framework/ParticleEngine/ParticleEmitterDefinition.h"

namespace particle_engine
{
class ParticleEmitter;

// Animation event types that reach emitters.
enum EmitterCommand : unsigned long
{
    kEmitterCmdStopAll = 2,
    kEmitterCmdStart = 6,
    kEmitterCmdStop = 7,
};

class EmitterContainer
{
public:
    struct Node
    {
        ParticleEmitter* mpEmitter;
        uint32_t muiId;
        Node* mpNext;
        Node* mpPrev;
    };

    EmitterContainer() = default;
    virtual ~EmitterContainer();
    EmitterContainer(const EmitterContainer&) = delete;
    EmitterContainer& operator=(const EmitterContainer&) = delete;

    // New nodes go to the front: a search finds the newest emitter of an id first.
    Node* AddEmitter(ParticleEmitter* emitter, unsigned long id);
    // Unless terminating: the first node of the emitter goes.
    void RemoveEmitter(ParticleEmitter* emitter);
    // The emitter's unique id, 0 when none.
    uint32_t FindEmitter(long id) const;
    void ApplyEmitterCmd(unsigned long id, unsigned long type);
    void Pause(bool pause);
    void Enable(bool enable);
    // Destroys every emitter of the container (with its owner).
    void Terminate();

    Node* GetFirstNode() const { return mpFirst; }
    bool IsTerminating() const { return mbTerminating != 0; }

private:
    Node* mpFirst = nullptr;
    uint32_t mbTerminating = 0;
};

class PECustomDataContainer
{
public:
    static constexpr uint32_t kBuckets = 37;
    enum Kind : unsigned long
    {
        kRate = 1,
        kColor = 2,
        kRenderGroup = 3,
    };

    PECustomDataContainer() = default;
    ~PECustomDataContainer() { Clear(); }
    PECustomDataContainer(const PECustomDataContainer&) = delete;
    PECustomDataContainer& operator=(const PECustomDataContainer&) = delete;

    // value: a RFloatCinfo_* (kind 1), a KColorCinfo_* (kind 2) or the mask (kind 3). Returns 1. Key
    // counts past 6 are held to 6 (the records hold 6 keys); another kind stores nothing.
    uint32_t SetCustomDataInMemory(unsigned long id, unsigned long kind, unsigned long value);
    // 1 when every kind of the mask was there and was removed, else 0.
    uint32_t RemoveCustomData(unsigned long id, unsigned long mask);
    uint32_t IsInCustomMap(unsigned long id, unsigned long mask) const;
    void Clear();

    // Read through EmitterState::mpCustomContainer; without a container (or the emitter's flag) the
    // definition's values.
    static void EvaluateCustomDataColor(ParticleEmitter* emitter, float rgba[4], float t);
    static void EvaluateCustomDataEMRate(ParticleEmitter* emitter, float& rate);
    static uint32_t EstimateNewMaxParticles(ParticleEmitter* emitter);
    static void GetRunTimeRenderGroup(const ParticleEmitter* emitter, unsigned long& group);

    uint32_t GetEntryCount() const { return muiCount; }

private:
    struct Entry
    {
        uint32_t muiId;
        Entry* mpNext;
        uint32_t muiKinds;  // bit (1 << kind)
        float mfRate;
        float mfRateSpread;  // divided by 16383
        ColorCurves mColor;
        uint32_t muiGroup;
    };
    Entry* Find(unsigned long id) const;
    static const Entry* EntryOf(const ParticleEmitter* emitter, uint32_t kindBit);

    Entry* mpBuckets[kBuckets] = {};
    uint32_t muiCount = 0;
};
}  // namespace particle_engine
