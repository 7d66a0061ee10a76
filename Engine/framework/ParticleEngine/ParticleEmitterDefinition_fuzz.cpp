// A stored emitter definition (with its level-of-detail table) from the input, checked as a load unit
// checks it; when accepted it is built in place and a script of emitter operations and frame times from the
// rest of the input runs over it: emitters and clones made, started, stopped, paused, disabled, given
// overrides and destroyed, every frame stepped for a camera and drawn through the billboard batches into the GX stand-in.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Engine/framework/ParticleEngine/ParticleEmitter.h"
#include "Engine/framework/ParticleEngine/ParticleEmitterDefinition.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Engine/framework/ParticleEngine/ParticleFuzz_testutil.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Math/EGFrustum.h"
#include "Libraries/Base/Memory/ObjectPool.h"
#include "Testing/FuzzTarget.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"
#include "Tools/LoadUnitBuilder/ParticleWriters.h"

using namespace particle_engine;

namespace
{
float Float(testutil::FuzzInput& in)
{
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
    {
        bits |= uint32_t(in.Byte()) << (8 * i);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static particlefuzz::Stage stage;
    testutil::FuzzInput in(data, size);
    const std::string record = in.Piece();
    std::unique_ptr<uint32_t[]> words;
    uint8_t* item = particlefuzz::AcceptedItem<ParticleEmitterDefinition>(record, words);
    if (item == nullptr)
    {
        return 0;
    }
    uint32_t spawnHash;
    std::memcpy(&spawnHash, item + 4 + offsetof(ParticleEmitterDefinitionFields, mSpawnDefinition), 4);
    lip::RelocationContext ctx;
    ctx.SetBaseAddress(item);
    ctx.SetDataExtent(item, item + record.size());
    ParticleEmitterDefinition* def = new (item) ParticleEmitterDefinition(ctx);
    // No other definition is loaded: one that names a spawn definition spawns into its own emitters.
    if (spawnHash != 0xFFFFFFFFu)
    {
        def->mSpawnDefinition = def;
    }

    memory::ObjectPool<ParticleStd_LL> nodes(4096, 0.0f);
    memory::ObjectPoolGeneric emitters(sizeof(ParticleEmitter), 16, 0.0f);
    ParticleEngine::SetPools(&nodes, &emitters);
    ParticleEngine& engine = *ParticleEngine::GetInstance();
    std::vector<uint32_t> ids;
    for (int step = 0; step < 200 && in.Left() > 0; ++step)
    {
        ParticleEmitter* e = ids.empty() ? nullptr : engine.GetEmitter(ids[in.Byte() % ids.size()]);
        switch (in.Byte() % 11)
        {
            case 0:
            {
                DTMatrix m = DTMatrix::Identity();
                m[3][0] = float(int8_t(in.Byte()));
                ParticleEmitter* made = engine.AddEmitter(def, &m, nullptr, nullptr, in.Byte(), false, nullptr);
                if (made != nullptr)
                {
                    ids.push_back(made->GetUid());
                }
                break;
            }
            case 1:
                if (e != nullptr)
                    engine.StartEmitter(e);
                break;
            case 2:
                if (e != nullptr)
                    engine.StopEmitter(e);
                break;
            case 3:
                if (e != nullptr)
                    in.Byte() & 1 ? engine.PauseEmitter(e) : engine.ResumeEmitter(e);
                break;
            case 4:
                if (e != nullptr)
                    engine.EnableEmitter(e, in.Byte() & 1);
                break;
            case 5:
                if (e != nullptr)
                {
                    const RFloatCinfo_ rate = {Float(in), Float(in)};
                    engine.SetCustomData(e->GetUid(), 1, (unsigned long)&rate);
                }
                break;
            case 6:
                if (e != nullptr)
                    engine.UnSetCustomData(e->GetUid(), in.Byte() % 4);
                break;
            case 7:
                if (e != nullptr)
                    engine.RemoveEmitter(e);
                break;
            case 10:
                // A clone of one of them, placed beside it.
                if (e != nullptr)
                {
                    DTMatrix m = DTMatrix::Identity();
                    m[3][2] = float(int8_t(in.Byte()));
                    ParticleEmitter* made = engine.AddEmitter(def, &m, nullptr, nullptr, 0, false, e);
                    if (made != nullptr)
                    {
                        ids.push_back(made->GetUid());
                    }
                }
                break;
            default:
            {
                // Frame times as the engine's timer gives them: finite, 0 to a quarter second.
                const float dt = float(in.Byte()) / 1024.0f;
                stage.Frame(dt, in.Byte());
                break;
            }
        }
    }
    engine.Terminate();
    ParticleEngine::SetPools(nullptr, nullptr);
    EmitterState::mpCustomContainer = nullptr;
    def->~ParticleEmitterDefinition();
    return 0;
}

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    // Definitions written by the builder: the default, one with forces and levels of detail, one in the
    // emitter's space with 3D quads.
    std::vector<lub::ParticleEmitterDefinitionDesc> descs(3, lub::DefaultParticleEmitterDefinition());
    descs[1].mFields.muiProcessFlags |= kCollisionPlanes | kWind | kTurbulence | kAttractor;
    descs[1].mFields.muiNbStepProcesses = 6;
    descs[1].mFields.muiNbCollisionPlanes = 1;
    descs[1].mFields.mCollisionPlaneNormals[0] = DTVector3d(0, 1, 0);
    descs[1].mFields.muiNbAttractors = 1;
    descs[1].mFields.mAttractors[0] = {DTVector3d(0, 2, 0), 4.0f, 0.5f};
    descs[1].mFields.mWindVelocity = DTVector3d(1, 0, 0);
    descs[1].mFields.mTurbulenceAmplitude = DTVector3d(1, 1, 1);
    descs[1].mFields.mTurbulenceScale = DTVector3d(0.5f, 0.5f, 0.5f);
    descs[1].mFields.muiLODFlags = 0x2 | 0x4;
    descs[1].mLODs = {{25.0f, 0.5f, 2.0f, 1.0f}, {400.0f, 0.25f, 3.0f, 1.0f}};
    descs[2].mFields.muiProcessFlags = kSourceStd | kIntegratorEulerAdvanced | kOutput3D;
    descs[2].mFields.mfDrag = 0.5f;
    descs[2].mFields.muiBehaviorFlags |= kBehaviorEmitterSpace | kBehaviorLoop;
    descs[2].mFields.mfLoopPeriod = 1.5f;
    descs[2].mFields.muiRenderFlags |= kRenderFaceCamera;
    // Complex particles that bubble and spawn into their own emitter, drawn as their own quads; stateless
    // particles; the interpolating source following its emitter's turn.
    descs.resize(6, lub::DefaultParticleEmitterDefinition());
    descs[3].mFields.muiProcessFlags = kSourceStd | kIntegratorEuler | kBubbleMotion | kOutput3DComplex;
    descs[3].mFields.muiNbStepProcesses = 3;
    descs[3].mFields.muiParticleStateType = kStateComplex;
    descs[3].mFields.mBubbleAmplitude = DTVector3d(1, 1, 1);
    descs[3].mFields.mfBubbleFrequency = 2.0f;
    descs[3].mFields.mfSpawnValue = 1.5f;
    descs[3].mFields.muiSpawnCount = 2;
    descs[3].mSpawnDefinition = "DEF";
    descs[4].mFields.muiProcessFlags = kSourceStateless | kOutput2DStateless;
    descs[4].mFields.muiNbStepProcesses = 1;
    descs[4].mFields.muiParticleStateType = kStateStateless;
    descs[5].mFields.muiProcessFlags = kSourceInterpolating | kIntegratorEuler | kOutput2D;
    descs[5].mFields.muiBehaviorFlags |= kBehaviorInheritVelocity | kBehaviorLateStart | kBehaviorInterpolateOrientation;
    const char* names[] = {"default", "forces", "local3d", "complex", "stateless", "interpolating"};
    for (size_t i = 0; i < descs.size(); ++i)
    {
        lub::LoadUnitBuilder lu("SEED", 1);
        const lub::Item& item = lub::AddParticleEmitterDefinition(lu, "DEF", descs[i]);
        const std::vector<uint8_t>& bytes = item.Bytes();
        std::string s;
        const uint32_t length = uint32_t(bytes.size());
        s.append(reinterpret_cast<const char*>(&length), 4);
        s.append(bytes.begin(), bytes.end());
        // Emitters made and started, then frames with a pause, an override and a stop in between.
        const uint8_t script[] = {0, 0, 0, 0, 0, 3, 0, 0, 9, 0, 10, 5, 8, 64, 0, 8, 64, 0, 1, 3, 1, 8, 64, 0x20,
                                  1, 5, 0, 0, 0x20, 0x41, 0, 0, 0, 0, 1, 8, 64, 0, 2, 2, 8, 255, 0, 2, 7, 8, 64, 0};
        s.append(reinterpret_cast<const char*>(script), sizeof script);
        seeds.Add(names[i], s);
    }
}
