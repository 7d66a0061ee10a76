#include "Tools/LoadUnitBuilder/ParticleWriters.h"

#include <cstddef>
#include <cstring>

#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace lub
{
ParticleEmitterDefinitionDesc DefaultParticleEmitterDefinition()
{
    using namespace particle_engine;
    ParticleEmitterDefinitionDesc d;
    ParticleEmitterDefinitionFields& f = d.mFields;
    f.muiProcessFlags = kSourceStd | kIntegratorEuler | kOutput2D;
    f.muiNbStepProcesses = 2;
    f.muiNbOutputProcesses = 1;
    f.muiEmitterStateType = 1;
    f.muiParticleStateType = 1;
    f.muiRenderFlags = 0x10;
    f.muiBlendMode = 3;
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
    item.SetBytes(4 + first, reinterpret_cast<const uint8_t*>(&desc.mFields) + first,
                  sizeof(ParticleEmitterDefinitionFields) - first);
    const size_t texture = 4 + offsetof(ParticleEmitterDefinitionFields, mTexture);
    desc.mTexture.empty() ? (void)item.SetU32(texture, 0xFFFFFFFFu)
                          : (void)item.SetHashRef(texture, UIDTYPE_TEXTURE, desc.mTexture);
    const size_t spawn = 4 + offsetof(ParticleEmitterDefinitionFields, mSpawnDefinition);
    desc.mSpawnDefinition.empty()
        ? (void)item.SetU32(spawn, 0xFFFFFFFFu)
        : (void)item.SetHashRef(spawn, UIDTYPE_PARTICLE_EMITTER_DEFINITION, desc.mSpawnDefinition);
    const size_t count = 4 + offsetof(ParticleEmitterDefinitionFields, muiNbLODs);
    const size_t table = 4 + offsetof(ParticleEmitterDefinitionFields, mpLODs);
    item.SetU32(count, static_cast<uint32_t>(desc.mLODs.size()));
    if (desc.mLODs.empty())
    {
        item.SetNull(table);
        return item;
    }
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
}  // namespace lub
