/*
 * Builds particle-emitter definitions and the placed emitters that use them as load unit items. A
 * definition is mostly a byte copy of the caller's fields, after which the texture, the spawn
 * definition and the level-of-detail table are written over it. A placed emitter is written field
 * by field, with its emission state, particle state and process arrays appended behind the fixed
 * part and reached by offsets. Emitters name their definition, so the two are joined by a hashed
 * name and not by position.
 */
#include "Tools/LoadUnitBuilder/ParticleWriters.h"

#include <cstddef>
#include <cstring>

#include "Engine/framework/Database/PlacedParticleEmitter.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Tools/LoadUnitBuilder/GameObjectWriter.h"

namespace lub
{
ParticleEmitterDefinitionDesc DefaultParticleEmitterDefinition()
{
    using namespace particle_engine;
    // The fields start zeroed by the struct's initialiser, so only values other than zero need
    // setting below.
    ParticleEmitterDefinitionDesc d;
    ParticleEmitterDefinitionFields& f = d.mFields;
    f.muiProcessFlags = kSourceStd | kIntegratorEuler | kOutput2D;
    // This count and the particle state type below agree with the defaults of
    // PlacedParticleEmitterDesc. A caller who changes one here must change it there too.
    f.muiNbStepProcesses = 2;
    f.muiNbOutputProcesses = 1;
    f.muiEmitterStateType = 1;
    f.muiParticleStateType = 1;
    f.muiRenderFlags = 0x10;
    f.muiBlendMode = 3;
    // The key counts must match the keys filled in: one colour key and one alpha key, both at
    // index 0.
    f.mColor.muiNbColorKeys = 1;
    f.mColor.mColorKeys[0][0] = f.mColor.mColorKeys[0][1] = f.mColor.mColorKeys[0][2] = 1.0f;
    f.mColor.muiNbAlphaKeys = 1;
    f.mColor.mfAlphaKeys[0] = 1.0f;
    f.mXScale.mfBase = 1.0f;
    f.mYScale.mfBase = 1.0f;
    f.muiRenderGroupMask = 1;
    f.mAxisA = DTVector3d(1, 0, 0);
    f.mAxisB = DTVector3d(0, 1, 0);
    f.mAxisC = DTVector3d(0, 0, 1);
    f.muiBehaviorFlags = kBehaviorStartWhenCreated;
    f.mfDuration = 1.0f;
    f.mfEmissionRate = 10.0f;
    f.mfLife = 1.0f;
    f.muiReserved = 1;
    f.muiEmissionShape = 1;
    f.mfCone = 1.0f;
    f.mfRadius = 1.0f;
    // A squared distance cannot be negative, so -1 can stand for no culling.
    f.mfFarCullDistSq = -1.0f;
    f.mfNearCullDistSq = -1.0f;
    f.muiMaxParticles = 100;
    return d;
}

Item& AddParticleEmitterDefinition(LoadUnitBuilder& lu, const std::string& name,
                                   const ParticleEmitterDefinitionDesc& desc)
{
    using particle_engine::ParticleEmitterDefinitionFields;
    Item& item = lu.AddItem(UIDTYPE_PARTICLE_EMITTER_DEFINITION, name, particle_engine::ParticleEmitterDefinition::kItemSize);
    // The fields after the head, as the engine's record lays them out (4 bytes past the fields' offsets).
    const size_t first = offsetof(ParticleEmitterDefinitionFields, muiProcessFlags);
    // Copies everything from muiProcessFlags to the end of the struct, shifted by 4: a field at
    // struct offset 60 lands at 64 in the item. This also copies the caller's reference, count and
    // pointer fields, so the writes below must come after it.
    item.SetBytes(4 + first, reinterpret_cast<const uint8_t*>(&desc.mFields) + first,
                  sizeof(ParticleEmitterDefinitionFields) - first);
    const size_t texture = 4 + offsetof(ParticleEmitterDefinitionFields, mTexture);
    // An empty name is stored as all ones in place of a hash reference. The casts give both arms
    // of the conditional the same type, void.
    desc.mTexture.empty() ? (void)item.SetU32(texture, 0xFFFFFFFFu)
                          : (void)item.SetHashRef(texture, UIDTYPE_TEXTURE, desc.mTexture);
    const size_t spawn = 4 + offsetof(ParticleEmitterDefinitionFields, mSpawnDefinition);
    desc.mSpawnDefinition.empty()
        ? (void)item.SetU32(spawn, 0xFFFFFFFFu)
        : (void)item.SetHashRef(spawn, UIDTYPE_PARTICLE_EMITTER_DEFINITION, desc.mSpawnDefinition);
    const size_t count = 4 + offsetof(ParticleEmitterDefinitionFields, muiNbLODs);
    const size_t table = 4 + offsetof(ParticleEmitterDefinitionFields, mpLODs);
    // The count comes from the mLODs vector and replaces whatever the caller left in mFields.
    item.SetU32(count, static_cast<uint32_t>(desc.mLODs.size()));
    if (desc.mLODs.empty())
    {
        item.SetNull(table);
        return item;
    }
    // The table is appended as zeros first, since the offsets of its entries are not known yet.
    // Each entry is then appended and its offset written into the table's word. With two levels
    // the table takes 8 bytes, and words tableAt and tableAt + 4 lead to the entries.
    const std::vector<uint32_t> zeros(desc.mLODs.size(), 0);
    const uint32_t tableAt = item.Append(zeros.data(), zeros.size() * 4, 4);
    for (size_t i = 0; i < desc.mLODs.size(); ++i)
    {
        const uint32_t at = item.Append(&desc.mLODs[i], sizeof(particle_engine::LODStruct), 4);
        item.SetOffset(tableAt + 4 * i, at);
    }
    item.SetOffset(table, tableAt);
    return item;
}

Item& AddPlacedParticleEmitter(LoadUnitBuilder& lu, const std::string& name, const PlacedParticleEmitterDesc& desc)
{
    using database::PlacedParticleEmitter;
    Item& item = lu.AddItem(UIDTYPE_PARTICLE_EMITTER, name, PlacedParticleEmitter::kItemSize);
    item.SetU32(48, 0xFFFFFFFFu);  // no owner
    AppendSpatialTransfo(item, desc.mMatrix);
    item.SetU32(0x60, desc.mControlFlags).SetU32(0x64, 0).SetU32(0x68, 0);
    item.SetHashRef(0x6C, UIDTYPE_PARTICLE_EMITTER_DEFINITION, desc.mDefinition);
    item.SetU32(0x70, desc.mActive);
    // The emission state: type 1, its emitter, speed, no links.
    const std::vector<uint8_t> state(PlacedParticleEmitter::kEmitterStateSize, 0);
    // The state starts as zeros, so words not set below stay 0. Its own offsets are added to
    // stateAt, because the setters count from the item's start.
    const uint32_t stateAt = item.Append(state.data(), state.size(), 4);
    // The state refers back to its emitter by this item's own type and name.
    item.SetU32(stateAt + 0x04, 1).SetHashRef(stateAt + 0x0C, UIDTYPE_PARTICLE_EMITTER, name);
    item.SetF32(stateAt + PlacedParticleEmitter::kStateSpeedModifierAt, desc.mSpeedModifier);
    item.SetU32(stateAt + 0x64, 0xFFFFFFFFu).SetU32(stateAt + 0x68, 0xFFFFFFFFu);
    desc.mCloneSource.empty()
        ? (void)item.SetU32(stateAt + PlacedParticleEmitter::kStateCloneSourceAt, 0xFFFFFFFFu)
        : (void)item.SetHashRef(stateAt + PlacedParticleEmitter::kStateCloneSourceAt, UIDTYPE_PARTICLE_EMITTER,
                                desc.mCloneSource);
    item.SetOffset(0x74, stateAt);
    // The particle state: empty, level-of-detail factors 1.
    static const uint32_t kIds[4] = {0, PlacedParticleEmitter::kStdStateId, PlacedParticleEmitter::kComplexStateId,
                                     PlacedParticleEmitter::kStatelessStateId};
    const std::vector<uint8_t> particles(76, 0);
    const uint32_t particlesAt = item.Append(particles.data(), particles.size(), 4);
    // The mask keeps the table index within 0 to 3, while the second word holds the type unmasked.
    // Type 2 picks kComplexStateId.
    item.SetU32(particlesAt, kIds[desc.mParticleStateType & 3]).SetU32(particlesAt + 4, desc.mParticleStateType);
    for (uint32_t i = 0; i < 8; ++i)
    {
        // The eight floats fill bytes 24 to 55, ending just where the emitter reference at 56
        // begins.
        item.SetF32(particlesAt + 24 + 4 * i, 1.0f);
    }
    item.SetHashRef(particlesAt + 56, UIDTYPE_PARTICLE_EMITTER, name);
    item.SetOffset(0x78, particlesAt);
    // The process arrays, filled by the engine.
    const std::vector<uint32_t> words(desc.mNbStepProcesses + 1, 0);
    const uint32_t stepsAt = item.Append(words.data(), words.size() * 4, 4);
    item.SetU32(0x7C, desc.mNbStepProcesses);
    desc.mNbStepProcesses > 0 ? (void)item.SetOffset(0x80, stepsAt) : (void)item.SetNull(0x80);
    item.SetU32(0x84, 1).SetOffset(0x88, stepsAt + 4 * desc.mNbStepProcesses);
    return item;
}
}  // namespace lub
