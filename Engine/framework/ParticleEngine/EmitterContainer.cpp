/*
 * Keeps one owner's emitters in a doubly linked list and passes start, stop, pause and enable
 * requests for them to the ParticleEngine singleton. Beside it stands a chained hash table of
 * per-emitter overrides. The table's static readers go through EntryOf, which wants both the
 * emitter's flag and a stored entry with the kind's bit; otherwise they use the emitter's
 * definition. They look entries up by the emitter's GetUid value, not by the per-owner id of the
 * list.
 */
#include "Engine/framework/ParticleEngine/EmitterContainer.h"

#include <cstring>
#include <initializer_list>

#include "Engine/framework/ParticleEngine/EmitterState.h"
#include "Engine/framework/ParticleEngine/ParticleEmitter.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"

namespace particle_engine
{
EmitterContainer::~EmitterContainer()
{
    // The nodes only; the emitters belong to the engine.
    for (Node* n = mpFirst; n != nullptr;)
    {
        Node* next = n->mpNext;
        delete n;
        n = next;
    }
}

EmitterContainer::Node* EmitterContainer::AddEmitter(ParticleEmitter* emitter, unsigned long id)
{
    Node* n = new Node{emitter, uint32_t(id), mpFirst, nullptr};
    if (mpFirst != nullptr)
    {
        mpFirst->mpPrev = n;
    }
    mpFirst = n;
    return n;
}

void EmitterContainer::RemoveEmitter(ParticleEmitter* emitter)
{
    // Terminate unlinks and deletes the nodes itself, so a call that arrives while it runs must
    // leave the list alone.
    if (mbTerminating != 0)
    {
        return;
    }
    for (Node* n = mpFirst; n != nullptr; n = n->mpNext)
    {
        if (n->mpEmitter == emitter)
        {
            (n->mpPrev != nullptr ? n->mpPrev->mpNext : mpFirst) = n->mpNext;
            if (n->mpNext != nullptr)
            {
                n->mpNext->mpPrev = n->mpPrev;
            }
            delete n;
            return;
        }
    }
}

uint32_t EmitterContainer::FindEmitter(long id) const
{
    for (Node* n = mpFirst; n != nullptr; n = n->mpNext)
    {
        if (n->muiId == uint32_t(id))
        {
            // The search ends at the first match: a null emitter there gives 0 even if an older
            // node has the same id.
            return n->mpEmitter != nullptr ? n->mpEmitter->GetUid() : 0;
        }
    }
    return 0;
}

// Stop-all ignores the id and visits the whole list. Start and stop act on the newest node of the
// id alone: after two AddEmitter calls with id 5, the older emitter is left as it was. Other types
// do nothing.
void EmitterContainer::ApplyEmitterCmd(unsigned long id, unsigned long type)
{
    ParticleEngine* engine = ParticleEngine::GetInstance();
    if (type == kEmitterCmdStopAll)
    {
        for (Node* n = mpFirst; n != nullptr; n = n->mpNext)
        {
            engine->StopEmitter(n->mpEmitter);
        }
        return;
    }
    if (type != kEmitterCmdStart && type != kEmitterCmdStop)
    {
        return;
    }
    for (Node* n = mpFirst; n != nullptr; n = n->mpNext)
    {
        if (n->muiId == uint32_t(id))
        {
            if (n->mpEmitter != nullptr)
            {
                type == kEmitterCmdStart ? engine->StartEmitter(n->mpEmitter) : engine->StopEmitter(n->mpEmitter);
            }
            return;
        }
    }
}

void EmitterContainer::Pause(bool pause)
{
    ParticleEngine* engine = ParticleEngine::GetInstance();
    for (Node* n = mpFirst; n != nullptr; n = n->mpNext)
    {
        pause ? engine->PauseEmitter(n->mpEmitter) : engine->ResumeEmitter(n->mpEmitter);
    }
}

void EmitterContainer::Enable(bool enable)
{
    ParticleEngine* engine = ParticleEngine::GetInstance();
    for (Node* n = mpFirst; n != nullptr; n = n->mpNext)
    {
        engine->EnableEmitter(n->mpEmitter, enable);
    }
}

void EmitterContainer::Terminate()
{
    // Set before the first engine call, so that RemoveEmitter on this container returns at once
    // from here on.
    mbTerminating = 1;
    ParticleEngine* engine = ParticleEngine::GetInstance();
    while (mpFirst != nullptr)
    {
        Node* n = mpFirst;
        // The node leaves the list before the engine runs, so the list is whole during the call.
        mpFirst = n->mpNext;
        if (n->mpEmitter != nullptr)
        {
            engine->RemoveEmitter(n->mpEmitter);
        }
        delete n;
    }
}

// ---- overrides

PECustomDataContainer::Entry* PECustomDataContainer::Find(unsigned long id) const
{
    // Ids equal modulo 37 share a chain: 3 and 40 both fall in bucket 3, so the id itself is
    // compared too.
    for (Entry* e = mpBuckets[id % kBuckets]; e != nullptr; e = e->mpNext)
    {
        if (e->muiId == uint32_t(id))
        {
            return e;
        }
    }
    return nullptr;
}

// Creates the entry on first use; later calls overwrite the given kind and leave the others as
// they were. For kRate and kColor, value is read as a pointer and must point to a live record of
// that type, whose contents are copied.
uint32_t PECustomDataContainer::SetCustomDataInMemory(unsigned long id, unsigned long kind, unsigned long value)
{
    // Turned away before the lookup, so an unknown kind leaves no entry without a kind bit.
    if (kind != kRate && kind != kColor && kind != kRenderGroup)
    {
        return 1;
    }
    Entry* e = Find(id);
    if (e == nullptr)
    {
        e = new Entry();
        e->muiId = uint32_t(id);
        e->mpNext = mpBuckets[id % kBuckets];
        mpBuckets[id % kBuckets] = e;
        ++muiCount;
    }
    if (kind == kRate)
    {
        const RFloatCinfo_* r = reinterpret_cast<const RFloatCinfo_*>(value);
        e->mfRate = r->fValue;
        e->mfRateSpread = r->fSpread * kInvSpreadScale;
    }
    else if (kind == kColor)
    {
        const KColorCinfo_* c = reinterpret_cast<const KColorCinfo_*>(value);
        // The clamped counts also size the copies: 9 alpha keys become 6, and 6 times and 6 values
        // are copied.
        const uint32_t na = c->uiNbAlphaKeys > kMaxKeys ? kMaxKeys : c->uiNbAlphaKeys;
        const uint32_t nc = c->uiNbColorKeys > kMaxKeys ? kMaxKeys : c->uiNbColorKeys;
        e->mColor.muiNbAlphaKeys = na;
        std::memcpy(e->mColor.mfAlphaTimes, c->fAlphaTimes, na * sizeof(float));
        std::memcpy(e->mColor.mfAlphaKeys, c->fAlphaKeys, na * sizeof(float));
        e->mColor.muiNbColorKeys = nc;
        std::memcpy(e->mColor.mfColorTimes, c->fColorTimes, nc * sizeof(float));
        std::memcpy(e->mColor.mColorKeys, c->fColorKeys, nc * 3 * sizeof(float));
    }
    else
    {
        e->muiGroup = uint32_t(value);
    }
    // kRate sets 2, kColor 4 and kRenderGroup 8. EntryOf still ignores the entry until the
    // emitter's own flag is set.
    e->muiKinds |= 1u << kind;
    return 1;
}

// mask holds bits (1 << kind), not the kind number that SetCustomDataInMemory takes. A missing
// kind makes the result 0, yet the others asked for still go: with the rate alone stored, mask 6
// clears the rate and returns 0.
uint32_t PECustomDataContainer::RemoveCustomData(unsigned long id, unsigned long mask)
{
    Entry* e = Find(id);
    if (e == nullptr)
    {
        return 0;
    }
    uint32_t result = 1;
    for (uint32_t bit : {1u << kColor, 1u << kRate, 1u << kRenderGroup})
    {
        if ((mask & bit) != 0)
        {
            if ((e->muiKinds & bit) == 0)
            {
                result = 0;
            }
            e->muiKinds &= ~bit;
        }
    }
    if (e->muiKinds == 0)
    {
        // Walks the links rather than the entries, so a bucket head and a link inside the chain
        // are rewritten the same way. Find has just met e in this bucket, so the walk ends.
        Entry** link = &mpBuckets[id % kBuckets];
        while (*link != e)
        {
            link = &(*link)->mpNext;
        }
        *link = e->mpNext;
        delete e;
        --muiCount;
    }
    return result;
}

uint32_t PECustomDataContainer::IsInCustomMap(unsigned long id, unsigned long mask) const
{
    const Entry* e = Find(id);
    if (e == nullptr)
    {
        return 0;
    }
    if ((mask & (1u << kRate)) != 0 && (e->muiKinds & (1u << kRate)) != 0)
    {
        return 1;
    }
    if ((mask & (1u << kColor)) != 0)
    {
        return (e->muiKinds & (1u << kColor)) != 0 ? 1 : 0;
    }
    if ((mask & (1u << kRenderGroup)) != 0)
    {
        return (e->muiKinds & (1u << kRenderGroup)) != 0 ? 1 : 0;
    }
    return 1;
}

void PECustomDataContainer::Clear()
{
    // head refers to the bucket slot itself, so the slot ends up null and the table can be filled
    // again.
    for (Entry*& head : mpBuckets)
    {
        while (head != nullptr)
        {
            Entry* next = head->mpNext;
            delete head;
            head = next;
        }
    }
    muiCount = 0;
}

// Null tells the caller to use the definition. The flag is tested first, which spares emitters
// without overrides the lookup; the entry's bit is tested as well, since flag and entry are set by
// separate calls.
const PECustomDataContainer::Entry* PECustomDataContainer::EntryOf(const ParticleEmitter* emitter, uint32_t kindBit)
{
    const EmitterState& state = emitter->GetEmitterState();
    if ((state.muiCustomDataFlags & kindBit) == 0 || EmitterState::mpCustomContainer == nullptr)
    {
        return nullptr;
    }
    const Entry* e = EmitterState::mpCustomContainer->Find(emitter->GetUid());
    return e != nullptr && (e->muiKinds & kindBit) != 0 ? e : nullptr;
}

void PECustomDataContainer::EvaluateCustomDataColor(ParticleEmitter* emitter, float rgba[4], float t)
{
    const Entry* e = EntryOf(emitter, 1u << kColor);
    (e != nullptr ? e->mColor : emitter->GetParticleEmitterDefinition()->mColor).Evaluate(t, rgba);
}

void PECustomDataContainer::EvaluateCustomDataEMRate(ParticleEmitter* emitter, float& rate)
{
    if (const Entry* e = EntryOf(emitter, 1u << kRate))
    {
        rate = DrawSpread(e->mfRate, e->mfRateSpread);
        return;
    }
    const ParticleEmitterDefinition* d = emitter->GetParticleEmitterDefinition();
    rate = DrawSpread(d->mfEmissionRate, d->mfEmissionRateSpread);
}

uint32_t PECustomDataContainer::EstimateNewMaxParticles(ParticleEmitter* emitter)
{
    const ParticleEmitterDefinition* d = emitter->GetParticleEmitterDefinition();
    const Entry* e = EntryOf(emitter, 1u << kRate);
    if (e == nullptr)
    {
        return d->muiMaxParticles;
    }
    // Takes the largest rate and the longest life. Rate 20 with a scaled spread of 5 and life 2
    // with a scaled spread of 1 give 10 + 25 * 3 = 85. If the shortest duration isn't above zero,
    // the rate is first multiplied by 60, which gives 4510.
    float r = e->mfRate + kSpreadScale * e->mfRateSpread;
    if (d->mfDuration - kSpreadScale * d->mfDurationSpread <= 0.0f)
    {
        r *= 60.0f;
    }
    const float t = d->mfLife + kSpreadScale * d->mfLifeSpread;
    const float n = 10.0f + r * t;
    return ParticleCount(n);  // a logic rate may be anything
}

void PECustomDataContainer::GetRunTimeRenderGroup(const ParticleEmitter* emitter, unsigned long& group)
{
    const Entry* e = EntryOf(emitter, 1u << kRenderGroup);
    // A stored mask of 0xFFFFFFFF counts as no override.
    group = e != nullptr && e->muiGroup != 0xFFFFFFFFu ? e->muiGroup
                                                        : emitter->GetParticleEmitterDefinition()->muiRenderGroupMask;
}
}  // namespace particle_engine
