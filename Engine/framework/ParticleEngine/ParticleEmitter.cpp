/*
 * Builds, steps and draws one emitter. The constructor obtains an id, links the transform to its
 * parent and has InitDynamic check the definition, build a particle state inside the object and
 * turn flag bits into an ordered array of shared processes. Each frame ClearStepped must come
 * first; Step then decides from visibility, pauses and the clone link whether StepInternal runs
 * the step chain, and Render runs the output chain over the particles. These calls walk the
 * spawned emitters linked behind this one, and the kStepped bit keeps a source shared by several
 * clones from moving twice in a frame.
 */
#include "Engine/framework/ParticleEngine/ParticleEmitter.h"

#include <new>
#include <initializer_list>

#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/framework/ParticleEngine/ParticleEmitterDefinition.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Engine/framework/ParticleEngine/ParticleProcess.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/UidAllocContext.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Memory/ObjectPool.h"

namespace particle_engine
{
namespace
{
lip::UidAllocContext& UidContext()
{
    // A function-local static is built on the first call, so the context exists whenever the first
    // emitter asks for an id.
    static lip::UidAllocContext sPeiUidAllocCtx("dynamic particle emitter instances", 4096);
    return sPeiUidAllocCtx;
}
}  // namespace

ParticleEmitter::ParticleEmitter(EmitterContainer* owner, const DTMatrix* matrix, DTTransfo* parent,
                                 const ParticleEmitterDefinition* definition, unsigned long id, bool spawned,
                                 ParticleEmitter* cloneSource, unsigned long placedUid)
    : mpOwner(owner), moEmitterState(cloneSource)
{
    if (placedUid != 0)
    {
        muiUid = uint32_t(placedUid);
    }
    else
    {
        const unsigned short index = UidContext().Reserve();
        // Bits 12 to 22 come from the definition's id and the low 12 bits from the index:
        // definition 0x00345678 and index 5 give 0x46800000 | 0x00345000 | 5 = 0x46B45005.
        const uint32_t unit = definition != nullptr ? (definition->GetUid() & 0x007FF000u) : 0u;
        // A real id is never 0 because kUidBase is not, so 0 can stand for "no index left".
        // mbRuntimeUid then stays false and the destructor releases nothing.
        muiUid = index == lip::UidAllocContext::kNoIndex ? 0u : (kUidBase | unit | index);
        mbRuntimeUid = muiUid != 0;
    }
    if (parent != nullptr)
    {
        parent->AddChild(&moTransfo);
    }
    if (matrix != nullptr)
    {
        moTransfo.GetLMatrix() = *matrix;
        moTransfo.SetDirty();
    }
    if (muiUid == 0)
    {
        DTPrintf("ParticleEngine: all 4096 run-time emitter ids are in use; the emitter is not started\n");
        return;
    }
    // A spawned emitter is built but not enlisted: Step and Render reach it through its spawner's
    // links, and the engine's list would reach it a second time.
    if (InitDynamic(definition, cloneSource) != 0 || spawned)
    {
        return;
    }
    ParticleEngine::GetInstance()->EnlistEmitter(this, id);
    mbEnlisted = true;
    // The definition cannot be null here, since InitDynamic returns 1 for a null one.
    if ((definition->muiBehaviorFlags & kBehaviorStartWhenCreated) != 0)
    {
        moEmitterState.StartEmitter();
    }
}

ParticleEmitter::~ParticleEmitter()
{
    // Whoever placed the emitter may still hold a pointer to it; clearing that pointer keeps it
    // from outliving the object.
    if (mppHolder != nullptr)
    {
        *mppHolder = nullptr;
    }
    if (mbEnlisted)
    {
        ParticleEngine::GetInstance()->DelistEmitter(this);
    }
    // Only a source marked by SetAsCloned pays for the walk over the engine's list.
    if ((moEmitterState.muiFlags & EmitterState::kCloned) != 0)
    {
        // Its clones draw nothing from now on rather than read a source that is gone.
        for (ParticleEmitter* e = ParticleEngine::GetInstance()->GetFirstEmitter(); e != nullptr; e = e->mpNext)
        {
            if (e->moEmitterState.mpCloneSource == this)
            {
                e->moEmitterState.mpCloneSource = nullptr;
            }
        }
    }
    if (mpParticleState != nullptr)
    {
        // The state was built by placement new in maParticleStorage, so its destructor is called
        // by hand and no memory is freed.
        mpParticleState->~ParticleState();
        mpParticleState = nullptr;
    }
    if (mbRuntimeUid)
    {
        // The low 12 bits are the reserved index: 0x46B45005 gives back 5.
        UidContext().Release(static_cast<unsigned short>(muiUid & 0xFFFu));
    }
}

void ParticleEmitter::Destroy()
{
    // The block does not come from a plain new, so destruction and release are separate steps.
    // Nothing may touch the members after the destructor call; only the address is still used.
    memory::ObjectPoolGeneric* pool = ParticleEngine::GetEmitterPool();
    this->~ParticleEmitter();
    if (pool != nullptr)
    {
        pool->Free(this);
    }
    else
    {
        ::operator delete(this);
    }
}

// Works in stages and returns 1 at the first that fails. A refused definition stays in
// mpDefinition, so IsBuilt, not a non-null definition, tells whether the emitter can run.
int ParticleEmitter::InitDynamic(const ParticleEmitterDefinition* definition, ParticleEmitter* cloneSource)
{
    mpDefinition = definition;
    if (definition == nullptr)
    {
        return 1;
    }
    // A rebuilt or damaged definition is checked again: nothing is stepped that could not be.
    if (const char* why = definition->Check())
    {
        DTPrintf("ParticleEngine: emitter definition 0x%08X refused: %s\n", definition->GetUid(), why);
        return 1;
    }
    mbActive = (definition->muiBehaviorFlags & kBehaviorStartWhenCreated) != 0 ? 1 : 0;
    if (cloneSource != nullptr)
    {
        // A clone draws its source's particles at its own place; it has none of its own.
        moEmitterState.Init(this, false);
        InitCloneProcesses();
        mbBuilt = true;
        return 0;
    }
    moEmitterState.Init(this, true);
    switch (definition->muiParticleStateType)
    {
    case kStateStd:
        mpParticleState = new (maParticleStorage) ParticleStateStd();
        break;
    case kStateComplex:
        mpParticleState = new (maParticleStorage) ParticleStateComplex();
        break;
    // Check has already limited the type to the three known kinds, so only the stateless one
    // arrives here.
    default:
        mpParticleState = new (maParticleStorage) ParticleStateStateless();
        break;
    }
    mpParticleState->Init(this);
    if (InitProcesses(definition, true) != 0)
    {
        // Clearing the pointer keeps the destructor from ending the state twice, and a null state
        // makes StepInternal and RenderOwn do nothing.
        mpParticleState->~ParticleState();
        mpParticleState = nullptr;
        return 1;
    }
    mbBuilt = true;
    return 0;
}

int ParticleEmitter::InitProcesses(const ParticleEmitterDefinition* definition, bool storeCounts)
{
    uint32_t steps = 0, nb = 0, output = 0;
    // At most one integrator, five forces and one source can be chosen, seven in all, which fits
    // the array of eight. On refusal the output count is zeroed so nothing is drawn.
    if (!ChooseProcessFlags(definition->muiProcessFlags, &steps, &nb, &output) || nb > kMaxStepProcesses)
    {
        muiNbOutputProcesses = 0;
        return 1;
    }
    uint32_t n = 0;
    // Integrate, then the forces, then emit last.
    for (uint32_t flag : {uint32_t(kIntegratorEuler), uint32_t(kIntegratorEulerAdvanced), uint32_t(kCollisionPlanes),
                          uint32_t(kWind), uint32_t(kBubbleMotion), uint32_t(kTurbulence), uint32_t(kAttractor),
                          uint32_t(kSourceStd), uint32_t(kSourceInterpolating), uint32_t(kSourceStateless)})
    {
        if ((steps & flag) != 0)
        {
            // The order of the list above, not the bit values, sets the running order. Euler, wind
            // and the standard source fill slots 0, 1 and 2; emitting last keeps the chain from
            // moving a particle in the step that creates it.
            mapStepProcesses[n++] = ParticleProcess::Get(flag);
        }
    }
    mapOutputProcesses[0] = ParticleProcess::Get(output);
    if (storeCounts)
    {
        muiNbStepProcesses = n;
        muiNbOutputProcesses = 1;
    }
    return 0;
}

void ParticleEmitter::InitCloneProcesses()
{
    // No step processes: the source's own chain moves the particles that a clone draws.
    muiNbStepProcesses = 0;
    mapOutputProcesses[0] = ParticleProcess::Get(kOutputCloned);
    muiNbOutputProcesses = 1;
}

void ParticleEmitter::EnableEmitter(bool enable)
{
    moEmitterState.EnableEmission(enable);
    if (enable)
    {
        muiControlFlags &= ~kDisabled;
    }
    else
    {
        // Disabling also drops this emitter's living particles, which enabling does not bring
        // back. The spawned chain is left alone.
        muiControlFlags |= kDisabled;
        if (mpParticleState != nullptr)
        {
            mpParticleState->RetireAllParticles();
        }
    }
}

void ParticleEmitter::Step(std::vector<ParticleEmitterBatch>& batches, const EFDeltaTime& t, unsigned long slot,
                           uint32_t worldPauseFlags)
{
    // Only the copy is scaled, because a clone's source needs the unscaled time below: 0.02 at a
    // speed modifier of 0.5 becomes 0.01 here.
    EFDeltaTime scaled = t;
    scaled.mfDeltaTime *= moEmitterState.mfSpeedModifier;
    // The frustum update precedes every return, so a paused or frozen emitter is still tested
    // against the cameras.
    moEmitterState.UpdateFrustum(batches, true);
    // The spawned emitters are drawn with this one: their levels of detail follow the same cameras.
    for (ParticleEmitter* s = SpawnLink(); s != nullptr; s = s->SpawnLink())
    {
        s->moEmitterState.UpdateFrustum(batches, false);
    }
    const uint32_t b = mpDefinition->muiBehaviorFlags;
    // The mask must cover each hidden-behaviour bit tested inside, or that test is not reached.
    if ((b & 0x70) != 0)
    {
        // A cloned source keeps its particles because its clones draw them, perhaps where they can
        // be seen; a clone has none to retire.
        if ((b & kBehaviorRetireWhenHidden) != 0 && (moEmitterState.muiVisibility & 0x2) != 0 &&
            (moEmitterState.muiFlags & (EmitterState::kLocked | EmitterState::kCloned)) == 0 &&
            moEmitterState.mpCloneSource == nullptr)
        {
            for (ParticleEmitter* e = this; e != nullptr; e = e->SpawnLink())
            {
                if (e->mpParticleState != nullptr)
                {
                    e->mpParticleState->RetireAllParticles();
                }
            }
        }
        if ((b & kBehaviorFreezeWhenHidden) != 0 && (moEmitterState.muiVisibility & 0x1) != 0)
        {
            return;
        }
    }
    if ((worldPauseFlags & ParticleEngine::kGlobalPauseParticles) != 0 && (b & kBehaviorPauseWithWorld) != 0)
    {
        return;
    }
    if ((muiControlFlags & (kPaused | kDisabled)) != 0)
    {
        return;
    }
    // The stepped bits were cleared for the whole frame by the engine (ClearStepped), so a source that a
    // clone stepped earlier in the list is not stepped again.
    if (ParticleEmitter* source = moEmitterState.mpCloneSource)
    {
        // At the source's own speed: which of the two the list reaches first must not change it.
        if ((source->moEmitterState.muiFlags & EmitterState::kStepped) == 0)
        {
            EFDeltaTime own = t;
            own.mfDeltaTime *= source->moEmitterState.mfSpeedModifier;
            source->StepInternal(own, slot);
        }
        return;
    }
    if (moEmitterState.mpCloneSource == nullptr && mpParticleState == nullptr)
    {
        return;
    }
    StepInternal(scaled, slot);
}

void ParticleEmitter::ClearStepped()
{
    // A bit left over from the last frame would make StepInternal return at once, and the emitter
    // would stand still.
    moEmitterState.muiFlags &= ~EmitterState::kStepped;
    for (ParticleEmitter* s = SpawnLink(); s != nullptr; s = s->SpawnLink())
    {
        s->moEmitterState.muiFlags &= ~EmitterState::kStepped;
    }
}

uint32_t ParticleEmitter::GetNbChainParticles()
{
    uint32_t n = 0;
    for (ParticleEmitter* e = this; e != nullptr; e = e->SpawnLink())
    {
        // A clone adds 0, as it has no particle state, so shared particles are counted at their
        // source alone.
        n += e->mpParticleState != nullptr ? e->mpParticleState->GetNbParticles() : 0;
    }
    return n;
}

void ParticleEmitter::StepInternal(const EFDeltaTime& t, unsigned long slot)
{
    // A spawned chain is a line of distinct emitters ending in none or in one linked to itself.
    for (ParticleEmitter* e = this; e != nullptr; e = e->SpawnLink())
    {
        // Returning ends the whole walk: the pass that set the bit also went on to the emitters
        // behind it.
        if ((e->moEmitterState.muiFlags & EmitterState::kStepped) != 0 || e->mpParticleState == nullptr)
        {
            return;
        }
        // StepMotionProcesses returns the index to go on from, so processes before it are not run
        // again here.
        for (uint32_t i = StepMotionProcesses(t, e, *e->mpParticleState); i < e->muiNbStepProcesses; ++i)
        {
            e->mapStepProcesses[i]->Step(t, e, e->moEmitterState, *e->mpParticleState, slot);
        }
        e->moEmitterState.muiFlags |= EmitterState::kStepped;
    }
}

void ParticleEmitter::Render(unsigned long slot)
{
    for (ParticleEmitter* e = this; e != nullptr; e = e->SpawnLink())
    {
        e->RenderOwn(slot);
    }
}

void ParticleEmitter::RenderOwn(unsigned long slot)
{
    ParticleEmitter* source = moEmitterState.mpCloneSource;
    // A clone hands over its source's particles, but itself and its own emission state, which is
    // how they appear at its own place.
    ParticleState* particles = source != nullptr ? source->mpParticleState : mpParticleState;
    if (particles == nullptr || mpDefinition == nullptr)
    {
        return;
    }
    const uint32_t flags = mpDefinition->muiRenderFlags;
    if ((flags & kRenderNoZTest) != 0)
    {
        goHGRenderStateMgr.EnableZTest(0);
    }
    if ((flags & kRenderStencilRead) != 0)
    {
        goHGRenderStateMgr.EnableStencilRead(1);
    }
    // Output processes share the Step signature with the movers, so drawing passes a time step of
    // zero.
    const EFDeltaTime zero = {0.0f, 0.0f, 0.0f, 1.0f};
    for (uint32_t i = 0; i < muiNbOutputProcesses; ++i)
    {
        mapOutputProcesses[i]->Step(zero, this, moEmitterState, *particles, slot);
    }
    // The render state manager is shared, so each switch changed above is put back for whatever
    // draws next.
    if ((flags & kRenderStencilRead) != 0)
    {
        goHGRenderStateMgr.EnableStencilRead(0);
    }
    if ((flags & kRenderNoZTest) != 0)
    {
        goHGRenderStateMgr.EnableZTest(1);
    }
}
}  // namespace particle_engine
