#include "DemoParticles.h"

namespace
{
EFApiSlot* gCons = nullptr;
unsigned long gBurst = 0;
long gMarkers = -1;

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
// Five markers in a row over the field, through gApiParticle's billboard groups: camera-facing squares of
// the scales texture, blended, from warm to cold.
void StartMarkers()
{
    const unsigned long texture = Db().GetUIDFromHash(Db().GenerateHash(UIDTYPE_TEXTURE, "scales"));
    const unsigned long kCount = 5;
    DTVector3d* at = nullptr;
    unsigned long* colours = nullptr;
    float* angles = nullptr;
    float* widths = nullptr;
    float* heights = nullptr;
    gMarkers = Particles().CreateBillboardGroup(kCount, texture, 0x10, &at, &colours, &angles, &widths, &heights);
    if (gMarkers == -1)
    {
        return;
    }
    static const unsigned long kColours[kCount] = {0xFF2040FFul, 0xFF20A0FFul, 0xFF40FFC0ul, 0xFFFFC040ul,
                                                   0xFFFF6020ul};
    for (unsigned long i = 0; i < kCount; ++i)
    {
        at[i] = DTVector3d(-6.0f + 3.0f * float(i), 3.5f, 14.0f);
        colours[i] = kColours[i];
        angles[i] = 0.15f * float(i);
        widths[i] = 0.35f;
        heights[i] = 0.35f;
    }
    Particles().SetBillboardRenderGroup(static_cast<unsigned long>(gMarkers), 0);
    Particles().RenderBillboardGroup(static_cast<unsigned long>(gMarkers), 1);
}
}  // namespace

void DemoParticlesStart(EFApiSlot* cons)
{
    gCons = cons;
    gBurst = Definition("burst");
    // The fountain stands in the drones' field, in the camera's view.
    EmitAt(Definition("fountain"), DTVector3d(-2.0f, 0.0f, 10.0f));
    StartMarkers();
}

long DemoParticlesMarkers() { return gMarkers; }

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
