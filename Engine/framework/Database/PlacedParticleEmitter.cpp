/*
 * Checks a stored emitter item while it is still raw bytes, then builds it in place and starts an
 * engine emitter for it. The check has to pass before construction, because the constructor
 * follows the stored offsets without testing them again. Construction resolves the definition and
 * the optional clone source, compares the stored records with the definition, and only then asks
 * the engine for an emitter. When one of these steps fails, the item stays constructed with a null
 * emitter. Constructed items share one linked list, through which a clone finds its source and
 * from which the destructor removes the item.
 */
#include "Engine/framework/Database/PlacedParticleEmitter.h"

#include <cmath>
#include <cstring>

#include "Engine/framework/ParticleEngine/ParticleEmitter.h"
#include "Engine/framework/ParticleEngine/ParticleEmitterDefinition.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace database
{
using particle_engine::ParticleEmitter;
using particle_engine::ParticleEmitterDefinition;
using particle_engine::ParticleEngine;
using particle_engine::kStateStd;
using particle_engine::kStateComplex;
using particle_engine::kStateStateless;

// Items enter at the front even when their emitter is not started, so being in the list means
// constructed, not running.
PlacedParticleEmitter* PlacedParticleEmitter::spFirstPlaced = nullptr;

namespace
{
// Bytes of a stored particle state: type id, type, 4 counts and 8 factors of the levels of detail, the
// emitter's hash, then three words (a fourth, the time, for the stateless one).
constexpr uint32_t kListStateSize = 72;
// The common part is 2 + 4 + 8 + 1 + 3 = 18 words, or 72 bytes; the time word makes it 76.
constexpr uint32_t kStatelessStateSize = 76;

// Gives 0 for an unknown id, which CheckLipItem turns into a refusal.
uint32_t StateTypeOf(uint32_t runtimeId)
{
    switch (runtimeId)
    {
    case PlacedParticleEmitter::kStdStateId:
        return kStateStd;
    case PlacedParticleEmitter::kComplexStateId:
        return kStateComplex;
    case PlacedParticleEmitter::kStatelessStateId:
        return kStateStateless;
    default:
        return 0;
    }
}

}  // namespace

const char* PlacedParticleEmitter::CheckLipItem(const uint8_t* item, unsigned long available)
{
    // Has to come first: the fixed words read below reach up to 0x88 + 4 = 140, the item's size.
    if (available < kItemSize)
    {
        return "a placed particle emitter is cut short";
    }
    if (const char* why = CheckStoredPlacement(item, available))
    {
        return why;
    }
    const uint32_t state = lip::StoredWordAt(item, kEmitterStateAt);
    // The 112 bytes also cover the clone-source word at 0x6C, the last in the record, which the
    // constructor reads without a check.
    if (lip::IsNullOffset(state) || !lip::IsStoredSpanInside(state, kEmitterStateSize, available, 4))
    {
        return "a placed particle emitter's emission state is missing or lies outside its image";
    }
    // The sum is made in 64 bits so that a large offset cannot wrap. The constructor later copies
    // this speed unchanged into the running emitter, so infinities and NaN are stopped here.
    uint32_t speedBits = lip::StoredWordAt(item, uint64_t(state) + kStateSpeedModifierAt);
    float speed;
    std::memcpy(&speed, &speedBits, 4);
    if (!std::isfinite(speed))
    {
        return "a placed particle emitter's speed modifier is not a finite number";
    }
    const uint32_t particles = lip::StoredWordAt(item, kParticleStateAt);
    // The smaller size is tested first because the type word must be readable before it can tell
    // whether the state needs 76 bytes.
    if (lip::IsNullOffset(particles) || !lip::IsStoredSpanInside(particles, kListStateSize, available, 4))
    {
        return "a placed particle emitter's particle state is missing or lies outside its image";
    }
    const uint32_t type = StateTypeOf(lip::StoredWordAt(item, particles));
    if (type == 0)
    {
        return "a placed particle emitter's particle state is of no known type (23, 25 or 26)";
    }
    if (type == kStateStateless && !lip::IsStoredSpanInside(particles, kStatelessStateSize, available, 4))
    {
        return "a placed particle emitter's stateless state lies outside its image";
    }
    // A stored list holds no particle: its nodes would be pool elements.
    if (type != kStateStateless &&
        (lip::StoredWordAt(item, uint64_t(particles) + 64) != 0 || lip::StoredWordAt(item, uint64_t(particles) + 68) != 0))
    {
        return "a placed particle emitter's particle list is not empty";
    }
    const uint32_t nbStep = lip::StoredWordAt(item, kNbStepAt);
    const uint32_t nbOutput = lip::StoredWordAt(item, kNbOutputAt);
    // Zero step processes are allowed, as a clone has none, but there must be exactly one output
    // process.
    if (nbStep > ParticleEmitter::kMaxStepProcesses || nbOutput != 1)
    {
        return "a placed particle emitter's process arrays hold more than an emitter runs";
    }
    const uint32_t steps = lip::StoredWordAt(item, kStepsAt);
    const uint32_t outputs = lip::StoredWordAt(item, kOutputsAt);
    // With no steps their offset is not looked at, so it may hold anything.
    if ((nbStep > 0 && !lip::IsStoredSpanInside(steps, 4ull * nbStep, available, 4)) ||
        !lip::IsStoredSpanInside(outputs, 4, available, 4))
    {
        return "a placed particle emitter's process arrays lie outside its image";
    }
    return nullptr;
}

// Reports the item's own range as start and end offsets. The count returned is 1 even when room is
// 0 and nothing was written, so it tells how many ranges exist, not how many were stored.
uint32_t PlacedParticleEmitter::LipItemOwnedRanges(const uint8_t* item, unsigned long available,
                                                   uint32_t (*ranges)[2], uint32_t room)
{
    // Only the transform is built in place; the records are read.
    if (available < kItemSize)
    {
        return 0;
    }
    const uint32_t transfo = lip::StoredWordAt(item, kTransfoAt);
    if (lip::IsNullOffset(transfo))
    {
        return 0;
    }
    if (room >= 1)
    {
        ranges[0][0] = transfo;
        ranges[0][1] = uint32_t(transfo + sizeof(DTTransfo));
    }
    return 1;
}

PlacedParticleEmitter::PlacedParticleEmitter(const lip::RelocationContext& ctx) : SpatialInstance(ctx)
{
    // In the file this field holds a name hash, not an offset, so it is read as a number and
    // replaced by the looked-up pointer; 0xFFFFFFFF means no name.
    const uint32_t hash = uint32_t(reinterpret_cast<uintptr_t>(mpDefinition));
    mpDefinition = hash == 0xFFFFFFFFu ? nullptr : static_cast<ParticleEmitterDefinition*>(ctx.InternalQueryByHash(hash));
    // The lookup returns an untyped pointer, so an item of another type with that hash is dropped
    // here before it is used as a definition.
    if (mpDefinition != nullptr && lip::UidType(mpDefinition->GetUid()) != UIDTYPE_PARTICLE_EMITTER_DEFINITION)
    {
        mpDefinition = nullptr;
    }
    // These turn stored offsets into pointers and must run before the emission state is read
    // below.
    ctx.RelocateField(mpEmitterState);
    ctx.RelocateField(mpParticleState);
    ctx.RelocateField(mpStepProcesses);
    ctx.RelocateField(mpOutputProcesses);
    // Cleared and linked ahead of the early returns, so the destructor finds a valid state
    // whichever way construction ends.
    mpEmitter = nullptr;
    mpNextPlaced = spFirstPlaced;
    spFirstPlaced = this;
    if (mpDefinition == nullptr)
    {
        DTPrintf("ParticleEngine: placed emitter 0x%08X names no loaded emitter definition; not started\n", GetUid());
        return;
    }
    const uint32_t sourceHash = lip::StoredWordAt(mpEmitterState, kStateCloneSourceAt);
    ParticleEmitter* source = sourceHash == 0xFFFFFFFFu ? nullptr : ResolveCloneSource(ctx);
    // A named source that cannot be had stops the item instead of letting it run as an ordinary
    // emitter. This includes a source item that was built but has no emitter.
    if (sourceHash != 0xFFFFFFFFu && source == nullptr)
    {
        DTPrintf("ParticleEngine: placed emitter 0x%08X is a clone of no emitter placed before it; not started\n",
                 GetUid());
        return;
    }
    if (const char* why = Disagreement(source != nullptr))
    {
        DTPrintf("ParticleEngine: placed emitter 0x%08X refused: %s\n", GetUid(), why);
        return;
    }
    DTTransfo* transfo = CreateTransfo(nullptr);
    ParticleEmitter* e = ParticleEngine::GetInstance()->AddPlacedEmitter(mpDefinition, transfo, GetUid(), source);
    if (e == nullptr)
    {
        DTPrintf("ParticleEngine: no emitter block is free for placed emitter 0x%08X; not started\n", GetUid());
        return;
    }
    // The engine can hand back an emitter that failed to build; it is destroyed here and mpEmitter
    // stays null.
    if (!e->IsBuilt())
    {
        e->Destroy();
        return;
    }
    mpEmitter = e;
    e->SetHolder(&mpEmitter);
    // Only the paused and disabled bits are taken over: a stored 0x7 arrives as 0x3.
    e->muiControlFlags = muiControlFlags & (ParticleEmitter::kPaused | ParticleEmitter::kDisabled);
    e->mbActive = mbActive != 0 ? 1 : 0;
    float speed;
    std::memcpy(&speed, mpEmitterState + kStateSpeedModifierAt, 4);
    e->GetEmitterState().mfSpeedModifier = speed;
}

PlacedParticleEmitter::~PlacedParticleEmitter()
{
    if (mpEmitter != nullptr)
    {
        ParticleEngine::GetInstance()->RemoveEmitter(mpEmitter);
        mpEmitter = nullptr;
    }
    // Walks the addresses of the links rather than the items, so removing the first item updates
    // spFirstPlaced with no special case.
    for (PlacedParticleEmitter** at = &spFirstPlaced; *at != nullptr; at = &(*at)->mpNextPlaced)
    {
        if (*at == this)
        {
            *at = mpNextPlaced;
            break;
        }
    }
}

ParticleEmitter* PlacedParticleEmitter::ResolveCloneSource(const lip::RelocationContext& ctx) const
{
    const void* named = ctx.InternalQueryByHash(lip::StoredWordAt(mpEmitterState, kStateCloneSourceAt));
    // Only a placed emitter already built is a source: one later in the unit is still raw bytes.
    for (const PlacedParticleEmitter* p = spFirstPlaced; p != nullptr; p = p->mpNextPlaced)
    {
        // Only addresses are compared, and named is never dereferenced, since it may be an item
        // not yet constructed or of another type.
        if (p == named && p != this)
        {
            return p->mpEmitter;
        }
    }
    return nullptr;
}

const char* PlacedParticleEmitter::Disagreement(bool clone) const
{
    if (const char* why = mpDefinition->Check())
    {
        return why;
    }
    if (StateTypeOf(lip::StoredWordAt(mpParticleState, 0)) != mpDefinition->muiParticleStateType)
    {
        return "its particle state is not of its definition's kind";
    }
    // A clone runs no step process of its own.
    const uint32_t steps = clone ? 0 : mpDefinition->muiNbStepProcesses;
    // For a definition with 3 step processes, an ordinary item must store 3 and a clone 0.
    if (muiNbStepProcesses != steps || muiNbOutputProcesses != 1)
    {
        return "its process counts are not those of its definition";
    }
    return nullptr;
}
}  // namespace database
