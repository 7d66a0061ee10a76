#include "DemoParticles.h"

namespace
{
EFApiSlot* gCons = nullptr;
unsigned long gBurst = 0;

const ApiCons_& Cons() { return *reinterpret_cast<const ApiCons_*>(gCons); }
const ApiParticle_& Particles() { return *reinterpret_cast<const ApiParticle_*>(Cons().GetApiParticle()); }
const ApiDatabase_& Db() { return *reinterpret_cast<const ApiDatabase_*>(Cons().GetApiDatabase()); }
const ApiGameObj_& Obj() { return *reinterpret_cast<const ApiGameObj_*>(Cons().GetApiGameObj()); }

unsigned long Definition(const char* name)
{
    return Db().GetUIDFromHash(Db().GenerateHash(UIDTYPE_PARTICLE_EMITTER_DEFINITION, name));
}

// A free emitter of a definition at a place.
unsigned long EmitAt(unsigned long definition, const DTVector3d& at)
{
    DTMatrix m = {};
    m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
    m[3][0] = at.x;
    m[3][1] = at.y;
    m[3][2] = at.z;
    ParticleEmitterCinfo_ info = {};
    info.uiDefinitionUid = static_cast<uint32_t>(definition);
    info.pMatrix = &m;
    return Particles().EmitterCreate(&info);
}
}  // namespace

void DemoParticlesStart(EFApiSlot* cons)
{
    gCons = cons;
    gBurst = Definition("burst");
    // The fountain stands in the drones' field, in the camera's view.
    EmitAt(Definition("fountain"), DTVector3d(-2.0f, 0.0f, 10.0f));
}

void DemoParticlesBurst(unsigned long drone)
{
    if (gCons == nullptr || gBurst == 0)
    {
        return;
    }
    DTVector3d at;
    Obj().GetPosition(drone, 0x7FFFFFFF, &at);
    // The burst emits once and is destroyed by the engine when its particles are gone.
    EmitAt(gBurst, at);
}

unsigned DemoParticlesEmitters()
{
    if (gCons == nullptr)
    {
        return 0;
    }
    uint32_t ids[64];
    ParticleEmitterListQueryContext_ q = {64, nullptr, ids, 0};
    Particles().QueryFreeEmitters(&q);
    return q.uiNbEmitters;
}
