#include "Engine/framework/ParticleEngine/ParticleState.h"

#include <cmath>

#include "Engine/framework/ParticleEngine/EmitterContainer.h"
#include "Engine/framework/ParticleEngine/ParticleEmitter.h"
#include "Engine/framework/ParticleEngine/ParticleEmitterDefinition.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/HMMath.h"
#include "Libraries/Base/Memory/ObjectPool.h"

namespace particle_engine
{
memory::ObjectPoolGeneric* gpParticleNodePool = nullptr;

uint32_t ParticleStatistics::mui32CurrentNbStdParticles = 0;
uint32_t ParticleStatistics::mui32CurrentNbComplexParticles = 0;
uint32_t ParticleStatistics::mui32NbUsageOfParticles = 0;
uint32_t ParticleStatistics::mui32PeakNbStdParticles = 0;

namespace
{
uint32_t suParticleNext = 1;
}

int ParticlesRand()
{
    suParticleNext = suParticleNext * 1103515245u + 12345u;
    return static_cast<int>((suParticleNext / 65536u) % 32768u);
}

void SeedParticlesRand(unsigned int seed) { suParticleNext = seed; }

void CorrectVecScale(const DTMatrix* m, DTVector3d& v)
{
    float* c[3] = {&v.x, &v.y, &v.z};
    for (int i = 0; i < 3; ++i)
    {
        const float len = std::sqrt((*m)[i][0] * (*m)[i][0] + (*m)[i][1] * (*m)[i][1] + (*m)[i][2] * (*m)[i][2]);
        if (len > 0.0f)
        {
            *c[i] /= len;
        }
    }
}

DTVector3d DirectionToWorld(const DTMatrix& w, const DTVector3d& v)
{
    DTVector3d out;
    HMTransformVector(&out, &w[0][0], &v);
    CorrectVecScale(&w, out);
    return out;
}

DTVector3d PointToWorld(const DTMatrix& w, const DTVector3d& p) { return DirectionToWorld(w, p) + w.GetPos(); }

int ParticleState::Init(ParticleEmitter* emitter)
{
    mpEmitter = emitter;
    for (uint32_t i = 0; i < kCameraSlots; ++i)
    {
        muiNbLODParticles[i] = 0;
        mfXScaleFactors[i] = 1.0f;
        mfYScaleFactors[i] = 1.0f;
    }
    return 0;
}

void ParticleState::FindPosAndVel(const ParticleEmitterDefinition* def, DTVector3d& pos, DTVector3d& vel,
                                  int (*random)())
{
    // A box of the extent's size centred on the emitter.
    pos.x = def->mEmissionExtent.x * float(random() - 16383) / 32767.0f;
    pos.y = def->mEmissionExtent.y * float(random() - 16383) / 32767.0f;
    pos.z = def->mEmissionExtent.z * float(random() - 16383) / 32767.0f;
    const float speed = def->mfSpeed + float(random() - 16383) * def->mfSpeedSpread;
    if (def->muiEmissionShape != 1)
    {
        // Definitions carry shape 1 only (the check refuses others); no direction without it.
        vel = DTVector3d(0.0f, 0.0f, 0.0f);
        return;
    }
    // The azimuth within the angle's range centred on x, the height from the cone.
    const float a = def->mfAngle * float(random() - 16383) / 32767.0f;
    float y = def->mfCone + float(random() - 16383) * def->mfConeSpread;
    y = y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y);
    const float s = std::sqrt(1.0f - y * y);
    vel = DTVector3d(s * std::cos(a), y, s * std::sin(a)) * speed;
}

ParticleStateStd::~ParticleStateStd() { ParticleStateStd::RetireAllParticles(); }

int ParticleStateStd::Init(ParticleEmitter* emitter)
{
    muiType = 1;
    ParticleState::Init(emitter);
    muiParticleLimit = emitter->GetParticleEmitterDefinition()->muiMaxParticles;
    return 0;
}

int ParticleStateStd::RecreateFromPED(ParticleEmitter* emitter)
{
    RetireAllParticles();
    return Init(emitter);
}

void ParticleStateStd::UpdateLimit()
{
    // The limit rises at once and falls only once the particles have dropped below the new estimate.
    if (mpEmitter == nullptr || mpEmitter->GetParticleEmitterDefinition() == nullptr)
    {
        return;
    }
    const uint32_t m = PECustomDataContainer::EstimateNewMaxParticles(mpEmitter);
    if (m < muiParticleLimit && muiNbParticles < m)
    {
        muiParticleLimit = m;
    }
    else if (m > muiParticleLimit)
    {
        muiParticleLimit = m;
    }
}

int ParticleStateStd::EmitParticle(const DTVector3d& pos, const DTVector3d& vel, float age, bool checkLimit)
{
    const ParticleEmitterDefinition* def = mpEmitter->GetParticleEmitterDefinition();
    if (checkLimit && muiNbParticles > muiParticleLimit)
    {
        if (def->muiMaxParticles > muiParticleLimit)
        {
            muiParticleLimit = def->muiMaxParticles;
        }
        if (muiNbParticles > muiParticleLimit)
        {
            return 1;
        }
    }
    if (gpParticleNodePool == nullptr || gpParticleNodePool->IsDepleted())
    {
        return 1;
    }
    ParticleStd_LL* p = static_cast<ParticleStd_LL*>(gpParticleNodePool->Allocate(sizeof(ParticleStd_LL)));
    p->muiKind = 1;
    ++ParticleStatistics::mui32NbUsageOfParticles;
    ++ParticleStatistics::mui32CurrentNbStdParticles;
    if (ParticleStatistics::mui32PeakNbStdParticles < ParticleStatistics::mui32NbUsageOfParticles)
    {
        ParticleStatistics::mui32PeakNbStdParticles = ParticleStatistics::mui32NbUsageOfParticles;
    }
    p->mpNext = mpFirstParticle;
    mpFirstParticle = p;
    p->mPos = pos;
    p->mVel = vel;
    p->mfAge = age;
    p->mfLifeSpan = DrawSpread(def->mfLife, def->mfLifeSpread);
    p->mfXScaleStart = DrawSpread(def->mXScale.mfBase, def->mXScale.mfSpread);
    p->mfYScaleStart = (def->muiRenderFlags & kRenderSquare) != 0
                           ? p->mfXScaleStart
                           : DrawSpread(def->mYScale.mfBase, def->mYScale.mfSpread);
    p->mfRotationStart = DrawSpread(def->mRotation.mfBase, def->mRotation.mfSpread);
    const float d = float(ParticlesRand() - 16383);
    p->mfRotationFactor = 1.0f + d * def->mfRotationVariation;
    if ((def->muiRenderFlags & kRenderRandomRotationDirection) != 0 && d > 0.0f)
    {
        p->mfRotationFactor = -p->mfRotationFactor;
    }
    p->mfXScaleFactor = DrawSpread(1.0f, def->mfXScaleVariation);
    p->mfYScaleFactor = DrawSpread(1.0f, def->mfYScaleVariation);
    ++muiNbParticles;
    return 0;
}

void ParticleStateStd::RetireParticle(ParticleStd_LL** link, ParticleStd_LL* particle)
{
    *link = particle->mpNext;
    gpParticleNodePool->Free(particle);
    --ParticleStatistics::mui32NbUsageOfParticles;
    --ParticleStatistics::mui32CurrentNbStdParticles;
    --muiNbParticles;
    UpdateLimit();
}

void ParticleStateStd::RetireAllParticles()
{
    ParticleStd_LL* p = mpFirstParticle;
    while (p != nullptr)
    {
        ParticleStd_LL* next = p->mpNext;
        gpParticleNodePool->Free(p);
        --ParticleStatistics::mui32NbUsageOfParticles;
        --ParticleStatistics::mui32CurrentNbStdParticles;
        p = next;
    }
    mpFirstParticle = nullptr;
    muiNbParticles = 0;
    UpdateLimit();
}

uint32_t ParticleStateStd::GetNbLODParticles(unsigned long slot) const
{
    const uint32_t lod = ParticleState::GetNbLODParticles(slot);
    return lod < muiNbParticles ? lod : muiNbParticles;
}
}  // namespace particle_engine
