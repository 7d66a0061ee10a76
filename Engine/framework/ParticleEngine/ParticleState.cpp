/*
 * Keeps the live particles of an emitter as a linked list of nodes from one shared pool, and
 * supplies the random draws and space conversions that emission needs. A particle enters at the
 * head of the list, filled with drawn values, and leaves when its link is redirected and its node
 * goes back to the pool. Complex particles take two nodes in a row, and their death can emit new
 * particles into a linked emitter. The pool must be set before the first emission and stay until
 * the nodes are returned, while the limit follows an estimate that is renewed on each retirement.
 */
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
// Counts nodes, not particles: a complex particle adds two here but one to the complex count.
uint32_t ParticleStatistics::mui32NbUsageOfParticles = 0;
// The highest value reached by the node usage count above, complex blocks included.
uint32_t ParticleStatistics::mui32PeakNbStdParticles = 0;

namespace
{
uint32_t suParticleNext = 1;
}

// The unsigned state wraps modulo 2^32, and the result is taken from bits 16 to 30. From state 1
// the next state is 1103527590, which gives 16838.
int ParticlesRand()
{
    suParticleNext = suParticleNext * 1103515245u + 12345u;
    return static_cast<int>((suParticleNext / 65536u) % 32768u);
}

void SeedParticlesRand(unsigned int seed) { suParticleNext = seed; }

// Each component is divided by the length of the row with the same index, so a vector that a
// uniform scale of 2 has doubled gets its own length back.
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

DTVector3d PointToEmitterSpace(const DTMatrix& w, const DTVector3d& p)
{
    // A singular matrix has no inverse: the identity stays, and the point keeps its offset from the emitter.
    DTMatrix inv = DTMatrix::Identity();
    // The position is subtracted first, so the inverse has only a direction to turn.
    w.Invert(inv);
    return DirectionToWorld(inv, p - w.GetPos());
}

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

// Calls random in a fixed order: three for the box, one for the speed, then angle and cone.
// Another order would give different particles from the same seed.
void ParticleState::FindPosAndVel(const ParticleEmitterDefinition* def, DTVector3d& pos, DTVector3d& vel,
                                  int (*random)())
{
    // A box of the extent's size centred on the emitter.
    pos.x = def->mEmissionExtent.x * float(random() - 16383) / 32767.0f;
    pos.y = def->mEmissionExtent.y * float(random() - 16383) / 32767.0f;
    pos.z = def->mEmissionExtent.z * float(random() - 16383) / 32767.0f;
    // This spread multiplies the raw draw, -16383 to 16384, without dividing by 32767. Speed 5
    // with spread 0.0001 gives about 3.36 to 6.64.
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
    // The clamp keeps the square root below from getting a negative argument. With y = 0.6, s is
    // 0.8, so the direction has length 1 before the speed is applied.
    y = y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y);
    const float s = std::sqrt(1.0f - y * y);
    vel = DTVector3d(s * std::cos(a), y, s * std::sin(a)) * speed;
}

// Also serves complex particles: their blocks keep the link where plain nodes do, so the walk
// returns both nodes. It ends in UpdateLimit, which reads the emitter, so an emitter that was set
// must still be usable here.
ParticleStateStd::~ParticleStateStd() { ParticleStateStd::RetireAllParticles(); }

int ParticleStateStd::Init(ParticleEmitter* emitter)
{
    muiType = 1;
    ParticleState::Init(emitter);
    muiParticleLimit = emitter->GetParticleEmitterDefinition()->muiMaxParticles;
    return 0;
}

// Retiring comes first because it may move the limit; Init then sets it to the definition's
// maximum. Init is virtual, so a complex state gets its own type back.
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
    // With limit 100 and estimate 60, the limit stays at 100 while 60 or more particles live and
    // drops to 60 at 59.
    if (m < muiParticleLimit && muiNbParticles < m)
    {
        muiParticleLimit = m;
    }
    else if (m > muiParticleLimit)
    {
        muiParticleLimit = m;
    }
}

// Sets only the kind. The caller must link the node and fill the other fields before the list is
// walked.
ParticleStd_LL* ParticleStateStd::TakeNode(uint32_t kind)
{
    if (gpParticleNodePool == nullptr || gpParticleNodePool->IsDepleted())
    {
        return nullptr;
    }
    ParticleStd_LL* p = static_cast<ParticleStd_LL*>(gpParticleNodePool->Allocate(sizeof(ParticleStd_LL)));
    p->muiKind = kind;
    ++ParticleStatistics::mui32NbUsageOfParticles;
    if (kind == kStateComplex)
    {
        // The first node of a complex particle was already counted as a standard one, so this
        // moves that count over: the pair ends as zero standard and one complex. ReturnNode
        // reverses it, in either order of the two nodes.
        --ParticleStatistics::mui32CurrentNbStdParticles;
        ++ParticleStatistics::mui32CurrentNbComplexParticles;
    }
    else
    {
        ++ParticleStatistics::mui32CurrentNbStdParticles;
    }
    if (ParticleStatistics::mui32PeakNbStdParticles < ParticleStatistics::mui32NbUsageOfParticles)
    {
        ParticleStatistics::mui32PeakNbStdParticles = ParticleStatistics::mui32NbUsageOfParticles;
    }
    return p;
}

void ParticleStateStd::ReturnNode(ParticleStd_LL* node)
{
    --ParticleStatistics::mui32NbUsageOfParticles;
    if (node->muiKind == kStateComplex)
    {
        ++ParticleStatistics::mui32CurrentNbStdParticles;
        --ParticleStatistics::mui32CurrentNbComplexParticles;
    }
    else
    {
        --ParticleStatistics::mui32CurrentNbStdParticles;
    }
    gpParticleNodePool->Free(node);
}

bool ParticleStateStd::LimitReached()
{
    // Greater-than: a state fills up to its limit + 1.
    if (muiNbParticles > muiParticleLimit)
    {
        // Before refusing, the limit is raised to the definition's maximum and the test repeated.
        // With 11 particles, limit 10 and maximum 50, the limit becomes 50 and the emission goes
        // ahead.
        const uint32_t max = mpEmitter->GetParticleEmitterDefinition()->muiMaxParticles;
        if (max > muiParticleLimit)
        {
            muiParticleLimit = max;
        }
    }
    return muiNbParticles > muiParticleLimit;
}

void ParticleStateStd::Fill(ParticleStd_LL& p, const DTVector3d& pos, const DTVector3d& vel, float age) const
{
    p.mPos = pos;
    p.mVel = vel;
    p.mfAge = age;
    const ParticleEmitterDefinition* def = mpEmitter->GetParticleEmitterDefinition();
    p.mfLifeSpan = DrawSpread(def->mfLife, def->mfLifeSpread);
    p.mfXScaleStart = DrawSpread(def->mXScale.mfBase, def->mXScale.mfSpread);
    // A square particle skips the height draw, which shifts the draws that follow it.
    p.mfYScaleStart = (def->muiRenderFlags & kRenderSquare) != 0
                          ? p.mfXScaleStart
                          : DrawSpread(def->mYScale.mfBase, def->mYScale.mfSpread);
    p.mfRotationStart = DrawSpread(def->mRotation.mfBase, def->mRotation.mfSpread);
    const float d = float(ParticlesRand() - 16383);
    p.mfRotationFactor = 1.0f + d * def->mfRotationVariation;
    // The draw that varies the rate also picks the direction: values 16384 to 32767, half of the
    // range, turn the other way. With no variation the factor is then 1 or -1.
    if ((def->muiRenderFlags & kRenderRandomRotationDirection) != 0 && d > 0.0f)
    {
        p.mfRotationFactor = -p.mfRotationFactor;
    }
    p.mfXScaleFactor = DrawSpread(1.0f, def->mfXScaleVariation);
    p.mfYScaleFactor = DrawSpread(1.0f, def->mfYScaleVariation);
}

int ParticleStateStd::EmitParticle(const DTVector3d& pos, const DTVector3d& vel, float age, bool checkLimit)
{
    if (checkLimit && LimitReached())
    {
        return 1;
    }
    ParticleStd_LL* p = TakeNode(kStateStd);
    if (p == nullptr)
    {
        return 1;
    }
    p->mpNext = mpFirstParticle;
    mpFirstParticle = p;
    Fill(*p, pos, vel, age);
    ++muiNbParticles;
    return 0;
}

void ParticleStateStd::RetireParticle(ParticleStd_LL** link, ParticleStd_LL* particle)
{
    *link = particle->mpNext;
    ReturnNode(particle);
    --muiNbParticles;
    UpdateLimit();
}

void ParticleStateStd::RetireAllParticles()
{
    ParticleStd_LL* p = mpFirstParticle;
    while (p != nullptr)
    {
        // Read before the node is returned, since its memory belongs to the pool afterwards.
        ParticleStd_LL* next = p->mpNext;
        ReturnNode(p);
        p = next;
    }
    mpFirstParticle = nullptr;
    muiNbParticles = 0;
    UpdateLimit();
}

int ParticleStateComplex::Init(ParticleEmitter* emitter)
{
    ParticleStateStd::Init(emitter);
    // Set after the base Init, which writes the standard type.
    muiType = kStateComplex;
    return 0;
}

int ParticleStateComplex::EmitParticle(const DTVector3d& pos, const DTVector3d& vel, float age, bool checkLimit)
{
    if (checkLimit && LimitReached())
    {
        return 1;
    }
    ParticleStd_LL* a = TakeNode(kStateStd);
    // The block must directly follow its particle, because Info and GetNextParticle find it
    // through the particle's own link.
    ParticleStd_LL* b = a != nullptr ? TakeNode(kStateComplex) : nullptr;
    if (b == nullptr)
    {
        // No half particle stays.
        if (a != nullptr)
        {
            ReturnNode(a);
        }
        return 1;
    }
    a->mpNext = b;
    b->mpNext = mpFirstParticle;
    mpFirstParticle = a;
    Fill(*a, pos, vel, age);
    const ParticleEmitterDefinition* def = mpEmitter->GetParticleEmitterDefinition();
    ParticleComplexInfo* info = reinterpret_cast<ParticleComplexInfo*>(b);
    // The axes in world orientation, whatever the particle space.
    const DTMatrix& w = mpEmitter->GetTransfo()->GetWMatrix();
    info->mQuadAxisV = DirectionToWorld(w, def->mAxisB);
    info->mQuadAxisU = DirectionToWorld(w, def->mAxisA);
    info->mRotationAxis = DirectionToWorld(w, def->mAxisC);
    info->mui16BubbleSeed = 0;
    info->mui8SpawnGeneration = 0;
    ++muiNbParticles;
    return 0;
}

void ParticleStateComplex::RetireParticle(ParticleStd_LL** link, ParticleStd_LL* particle)
{
    RetireParticle(link, particle, true);
}

// The pair is unlinked before it spawns, because a spawn into this same state writes a new list
// head; relinking later through a link to the head would lose those particles. The nodes go back
// after the spawn, which still reads both.
void ParticleStateComplex::RetireParticle(ParticleStd_LL** link, ParticleStd_LL* particle, bool spawns)
{
    ParticleStd_LL* block = particle->mpNext;
    *link = block->mpNext;
    --muiNbParticles;
    if (spawns && mpEmitter->GetEmitterState().mpSpawnLink != nullptr)
    {
        SpawnOnDeath(particle);
    }
    ReturnNode(particle);
    ReturnNode(block);
    UpdateLimit();
}

void ParticleStateComplex::SpawnOnDeath(const ParticleStd_LL* particle)
{
    const ParticleEmitterDefinition* d = mpEmitter->GetParticleEmitterDefinition();
    const ParticleComplexInfo* info = reinterpret_cast<const ParticleComplexInfo*>(particle->mpNext);
    // With a spawn count of 2, generations 0 and 1 spawn and generation 2 does not, which ends a
    // chain within one emitter.
    if (info->mui8SpawnGeneration >= d->muiSpawnCount)
    {
        return;
    }
    ParticleEmitter* target = mpEmitter->GetEmitterState().mpSpawnLink;
    const ParticleEmitterDefinition* sd = d->mSpawnDefinition;
    // Only a list state takes spawned particles (a stateless one would accept them all and keep none).
    ParticleState* into = target != nullptr ? target->GetParticleState() : nullptr;
    if (sd == nullptr || into == nullptr || (into->muiType != kStateStd && into->muiType != kStateComplex))
    {
        return;
    }
    const DTMatrix& ownWorld = mpEmitter->GetTransfo()->GetWMatrix();
    const DTMatrix& targetWorld = target->GetTransfo()->GetWMatrix();
    float n = d->mfSpawnValue;
    // A value of 2.5 spawns two particles for certain and a third with a chance of about one half.
    while (n > 0.0f)
    {
        // The fraction is a probability.
        if (n < 1.0f && !(float(ParticlesRand()) / 32767.0f <= n))
        {
            break;
        }
        n -= 1.0f;
        DTVector3d offset, vel;
        ParticleState::FindPosAndVel(sd, offset, vel, ParticlesRand);
        DTVector3d q = particle->mPos;
        if ((d->muiBehaviorFlags & kBehaviorEmitterSpace) != 0)
        {
            // The world is the common ground between the two emitters: the position goes there
            // first, then into the target's space if its particles are stored that way.
            q = PointToWorld(ownWorld, q);
        }
        if ((sd->muiBehaviorFlags & kBehaviorEmitterSpace) != 0)
        {
            q = PointToEmitterSpace(targetWorld, q);
        }
        else
        {
            offset = DirectionToWorld(targetWorld, offset);
        }
        q += offset;
        if ((sd->muiBehaviorFlags & kBehaviorInheritVelocity) != 0)
        {
            vel += particle->mVel;
        }
        // Spawning skips the limit check, so an empty pool is what stops it early.
        if (into->EmitParticle(q, vel, 0.0f, false) != 0)
        {
            break;
        }
        if (into == this)
        {
            // EmitParticle has just put the new particle at the head with generation 0. In another
            // emitter's state it keeps that 0.
            Info(mpFirstParticle)->mui8SpawnGeneration = uint8_t(info->mui8SpawnGeneration + 1);
        }
    }
}

// Takes one draw from the shared sequence, so creating a stateless state shifts the particles
// emitted after it.
ParticleStateStateless::ParticleStateStateless() : muiRandSeed(uint32_t(ParticlesRand())) {}

int ParticleStateStateless::Init(ParticleEmitter* emitter)
{
    ParticleState::Init(emitter);
    muiType = kStateStateless;
    return 0;
}

// The random seed is kept, while emission time and the live index start again from zero.
int ParticleStateStateless::RecreateFromPED(ParticleEmitter*)
{
    muiNbParticles = 0;
    muiFirstLiveIndex = 0;
    mfTime = 0.0f;
    return 0;
}

// The level-of-detail value may exceed what is stored: 50 with 20 particles gives 20.
uint32_t ParticleStateStd::GetNbLODParticles(unsigned long slot) const
{
    const uint32_t lod = ParticleState::GetNbLODParticles(slot);
    return lod < muiNbParticles ? lod : muiNbParticles;
}
}  // namespace particle_engine
