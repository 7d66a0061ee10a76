// A stored placed emitter (item type 70) from the input, checked as a load unit checks it; when accepted it
// is built in place over a definition of the builder's (the hash the item stores for its definition
// resolves to it, every other hash to nothing), stepped and drawn for a camera for frames whose times come from
// the rest of the input, then destroyed as its load unit would destroy it.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Engine/framework/ParticleEngine/ParticleEmitter.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Engine/framework/ParticleEngine/ParticleFuzz_testutil.h"
#include "Engine/framework/Database/PlacedParticleEmitter.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Math/EGFrustum.h"
#include "Libraries/Base/Memory/ObjectPool.h"
#include "Testing/FuzzTarget.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"
#include "Tools/LoadUnitBuilder/ParticleWriters.h"

using namespace particle_engine;
using database::PlacedParticleEmitter;

namespace
{
class OneDefinitionContext : public lip::RelocationContext
{
public:
    OneDefinitionContext(ParticleEmitterDefinition* d, uint32_t hash) : mpDefinition(d), muiHash(hash) {}
    void* InternalQueryByHash(unsigned long hash) const override
    {
        return uint32_t(hash) == muiHash ? mpDefinition : nullptr;
    }

private:
    ParticleEmitterDefinition* mpDefinition;
    uint32_t muiHash;
};

ParticleEmitterDefinition& Definition()
{
    static ParticleEmitterDefinition sDef;
    static bool sMade = false;
    if (!sMade)
    {
        sMade = true;
        static_cast<ParticleEmitterDefinitionFields&>(sDef) = lub::DefaultParticleEmitterDefinition().mFields;
        sDef.muiHead[2] = lip::MakeUid(UIDTYPE_PARTICLE_EMITTER_DEFINITION, 3, 1);
        sDef.mfDuration = 5.0f;
        sDef.mfEmissionRate = 40.0f;
    }
    return sDef;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static particlefuzz::Stage stage;
    testutil::FuzzInput in(data, size);
    const std::string record = in.Piece();
    std::unique_ptr<uint32_t[]> words;
    uint8_t* item = particlefuzz::AcceptedItem<PlacedParticleEmitter>(record, words);
    if (item == nullptr)
    {
        return 0;
    }
    memory::ObjectPool<ParticleStd_LL> nodes(2048, 0.0f);
    memory::ObjectPoolGeneric emitters(sizeof(ParticleEmitter), 4, 0.0f);
    ParticleEngine::SetPools(&nodes, &emitters);
    uint32_t definitionHash;
    std::memcpy(&definitionHash, item + 0x6C, 4);
    OneDefinitionContext ctx(&Definition(), definitionHash);
    ctx.SetBaseAddress(item);
    ctx.SetDataExtent(item, item + record.size());
    PlacedParticleEmitter* placed = new (item) PlacedParticleEmitter(ctx);
    for (int frame = 0; frame < 60 && in.Left() > 0; ++frame)
    {
        const float dt = float(in.Byte()) / 1024.0f;
        stage.Frame(dt, in.Byte());
    }
    placed->~PlacedParticleEmitter();
    ParticleEngine::GetInstance()->Terminate();
    ParticleEngine::SetPools(nullptr, nullptr);
    return 0;
}

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    // Placed emitters written by the builder: plain, paused and fast, and one whose state names a clone
    // source (refused at construction: nothing placed is built before it).
    std::vector<lub::PlacedParticleEmitterDesc> descs(3);
    for (lub::PlacedParticleEmitterDesc& d : descs)
    {
        d.mDefinition = "DEF";
        d.mMatrix[13] = 1.0f;
    }
    descs[1].mControlFlags = ParticleEmitter::kPaused;
    descs[1].mSpeedModifier = 3.0f;
    descs[2].mCloneSource = "OTHER";
    descs[2].mNbStepProcesses = 0;
    const char* names[] = {"plain", "paused", "clone"};
    for (size_t i = 0; i < descs.size(); ++i)
    {
        lub::LoadUnitBuilder lu("SEED", 1);
        const lub::Item& item = lub::AddPlacedParticleEmitter(lu, "EMITTER", descs[i]);
        const std::vector<uint8_t>& bytes = item.Bytes();
        std::string s;
        const uint32_t length = uint32_t(bytes.size());
        s.append(reinterpret_cast<const char*>(&length), 4);
        s.append(bytes.begin(), bytes.end());
        const uint8_t frames[] = {16, 0, 16, 0, 32, 0x20, 16, 0, 255, 0, 16, 0};
        s.append(reinterpret_cast<const char*>(frames), sizeof frames);
        seeds.Add(names[i], s);
    }
}
