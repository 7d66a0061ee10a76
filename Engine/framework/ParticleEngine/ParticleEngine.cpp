/*
 * Keeps the live particle emitters and drives them once a frame. EnlistEmitter enters an emitter
 * in three places: a linked list ordered by render group, a hash lookup by unique id, and its
 * owner's container, or the engine itself when it has no owner. DelistEmitter undoes all three.
 * Step sets up one batch per camera and passes the batches to each active emitter, Render draws
 * the batch of one camera, and PostRender empties them, so a frame runs in that order. Terminate
 * destroys what is left and resets the lookup, after which the engine can be used again.
 */
#include "Engine/framework/ParticleEngine/ParticleEngine.h"

#include <new>

#include "Engine/Libraries/H/Graphics/WII/HGBillboard_SP.h"
#include "Engine/framework/ParticleEngine/ParticleEmitter.h"
#include "Engine/framework/ParticleEngine/ParticleEmitterDefinition.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/ObjectPool.h"

namespace particle_engine
{
uint32_t ParticleEngine::msuiEmitterBudget = 256;
memory::ObjectPoolGeneric* ParticleEngine::spEmitterPool = nullptr;

void ParticleEmitterBatch::Initialize(const ParticleCameraView& view)
{
    // The list of emitters is not cleared here. Uninitialize, called from PostRender, empties it
    // between one Step and the next.
    mpCamera = view.mpKey;
    mCameraPos = view.mPos;
    mpFrustum = view.mpFrustum;
    // Uninitialize clears the vector but keeps its capacity, so this reservation is made once for
    // a batch and not every frame.
    if (mEmitters.capacity() < 128)
    {
        mEmitters.reserve(128);
    }
}

void ParticleEmitterBatch::Uninitialize()
{
    mpCamera = nullptr;
    mpFrustum = nullptr;
    mEmitters.clear();
}

ParticleEngine::ParticleEngine()
    : mpEmitterList(nullptr),
      muiLookupCount(0),
      maBuckets(),
      mpReserve(nullptr),
      muiReserveSize(msuiEmitterBudget > 0 ? msuiEmitterBudget : 1),
      mpFreeNodes(nullptr),
      mbSuspended(false),
      mbReportedReserve(false)
{
    // The budget is read only at construction, so changing msuiEmitterBudget later does not resize
    // the reserve. A budget of 0 still gives one node.
    mpReserve = new LookupNode[muiReserveSize];
    ResetNodes();
}

ParticleEngine::~ParticleEngine()
{
    // Terminate has to come first: it tells reserve nodes from heap nodes by address and then
    // rewrites the whole reserve, so the array must still exist.
    Terminate();
    delete[] mpReserve;
}

uint32_t ParticleEngine::Initialize()
{
    // The fixed seed makes the random sequence the same after each Initialize.
    SeedParticlesRand(1);
    return 1;
}

void ParticleEngine::SetPools(memory::ObjectPoolGeneric* particles, memory::ObjectPoolGeneric* emitters)
{
    gpParticleNodePool = particles;
    spEmitterPool = emitters;
}

void ParticleEngine::ResetNodes()
{
    // Chains are dropped here without being freed. Terminate deletes the heap nodes before it
    // calls this.
    for (LookupNode& b : maBuckets)
    {
        b = LookupNode{0, nullptr, nullptr};
    }
    // Threads the reserve into one free list in array order. With three nodes, 0 points to 1, 1 to
    // 2, and 2 ends the list with null.
    for (uint32_t i = 0; i < muiReserveSize; ++i)
    {
        mpReserve[i] = LookupNode{0, nullptr, i + 1 < muiReserveSize ? &mpReserve[i + 1] : nullptr};
    }
    mpFreeNodes = mpReserve;
    muiLookupCount = 0;
}

void ParticleEngine::LookupInsert(uint32_t key, ParticleEmitter* value)
{
    // kBuckets is a power of two, so the mask is the key modulo 256: keys 5, 261 and 517 all land
    // in bucket 5. The first is stored in the bucket itself, and only collisions use a chained
    // node. A key must not be 0, since that marks an empty bucket. Duplicates are not checked for:
    // a second insert of a key adds a second entry.
    LookupNode& bucket = maBuckets[key & (kBuckets - 1)];
    if (bucket.muiKey == 0)
    {
        bucket.muiKey = key;
        bucket.mpValue = value;
    }
    else
    {
        LookupNode* node = mpFreeNodes;
        if (node == nullptr)
        {
            // Every reserve node is chained: the reserve grows by half (lookups keep working).
            const uint32_t more = muiReserveSize / 2 + 1;
            if (!mbReportedReserve)
            {
                mbReportedReserve = true;
                DTPrintf("ParticleEngine: the emitter lookup's %u reserve nodes are in use; %u more are made\n",
                         muiReserveSize, more);
            }
            // With the free list empty, each further collision takes a single node from the heap.
            // It lies outside the reserve array, which is how LookupErase and Terminate know to
            // delete it.
            node = new LookupNode{0, nullptr, nullptr};
        }
        else
        {
            mpFreeNodes = node->mpNext;
        }
        node->muiKey = key;
        node->mpValue = value;
        // New nodes go directly behind the bucket, so inserting 5, 261 and 517 gives the order 5,
        // 517, 261.
        node->mpNext = bucket.mpNext;
        bucket.mpNext = node;
    }
    ++muiLookupCount;
}

void ParticleEngine::LookupErase(uint32_t key)
{
    LookupNode& bucket = maBuckets[key & (kBuckets - 1)];
    if (bucket.muiKey == 0)
    {
        return;
    }
    // A node inside the reserve array returns to the free list, and one outside it came from the
    // heap and is deleted.
    auto release = [this](LookupNode* node) {
        if (node >= mpReserve && node < mpReserve + muiReserveSize)
        {
            node->mpNext = mpFreeNodes;
            mpFreeNodes = node;
        }
        else
        {
            delete node;
        }
    };
    if (bucket.muiKey == key)
    {
        // The bucket is part of maBuckets and cannot be unlinked, so the first chained entry is
        // copied into it and that entry's node is released. Erasing 5 from 5, 517, 261 leaves 517
        // in the bucket with 261 behind it. This keeps the rule that a bucket with key 0 has no
        // chain, on which the early exits here and in GetEmitter rely.
        if (LookupNode* next = bucket.mpNext)
        {
            bucket.muiKey = next->muiKey;
            bucket.mpValue = next->mpValue;
            bucket.mpNext = next->mpNext;
            release(next);
        }
        else
        {
            bucket.muiKey = 0;
            bucket.mpValue = nullptr;
        }
        --muiLookupCount;
        return;
    }
    // Starts at the bucket so that the first chained node has a predecessor to relink. A key that
    // is not found leaves the lookup and its count unchanged.
    for (LookupNode* prev = &bucket; prev->mpNext != nullptr; prev = prev->mpNext)
    {
        LookupNode* node = prev->mpNext;
        if (node->muiKey == key)
        {
            prev->mpNext = node->mpNext;
            release(node);
            --muiLookupCount;
            return;
        }
    }
}

ParticleEmitter* ParticleEngine::GetEmitter(unsigned long uid) const
{
    if (uid == 0)
    {
        return nullptr;
    }
    const LookupNode* node = &maBuckets[uid & (kBuckets - 1)];
    if (node->muiKey == 0)
    {
        return nullptr;
    }
    for (; node != nullptr; node = node->mpNext)
    {
        // Keys are stored as 32 bits, so only the low 32 bits of uid are compared where unsigned
        // long is wider.
        if (node->muiKey == uint32_t(uid))
        {
            return node->mpValue;
        }
    }
    return nullptr;
}

void ParticleEngine::InsertSorted(ParticleEmitter* emitter)
{
    // Starts at 0 so that the group has a defined value even if the call leaves it unwritten.
    unsigned long g = 0;
    PECustomDataContainer::GetRunTimeRenderGroup(emitter, g);
    ParticleEmitter* prev = nullptr;
    ParticleEmitter* at = mpEmitterList;
    while (at != nullptr)
    {
        unsigned long other = 0;
        PECustomDataContainer::GetRunTimeRenderGroup(at, other);
        // Stops at the first group that is not lower, so a new emitter goes in front of those with
        // an equal group. Adding group 2 to 1, 2, 4 places it between 1 and the old 2.
        if (uint32_t(other) >= uint32_t(g))
        {
            break;
        }
        prev = at;
        at = at->mpNext;
    }
    emitter->mpPrev = prev;
    emitter->mpNext = at;
    (prev != nullptr ? prev->mpNext : mpEmitterList) = emitter;
    if (at != nullptr)
    {
        at->mpPrev = emitter;
    }
}

void ParticleEngine::EnlistEmitter(ParticleEmitter* emitter, unsigned long id)
{
    // The group is read here, at insertion, and fixes the emitter's place in the list.
    InsertSorted(emitter);
    LookupInsert(emitter->GetUid(), emitter);
    EmitterContainer* owner = emitter->GetOwnerContainer();
    (owner != nullptr ? owner : static_cast<EmitterContainer*>(this))->AddEmitter(emitter, id);
}

void ParticleEngine::DropOverrides(ParticleEmitter* emitter)
{
    // The flags tell the container which of the emitter's overrides to look for, so this has to
    // run while the emitter can still be read.
    const uint32_t flags = emitter->GetEmitterState().muiCustomDataFlags;
    if (mCustomData.IsInCustomMap(emitter->GetUid(), flags) != 0)
    {
        mCustomData.RemoveCustomData(emitter->GetUid(), flags);
    }
}

void ParticleEngine::DelistEmitter(ParticleEmitter* emitter)
{
    // A locked emitter stays in the list, the lookup and its container.
    if ((emitter->GetEmitterState().muiFlags & EmitterState::kLocked) != 0)
    {
        return;
    }
    if (mpEmitterList != nullptr)
    {
        (emitter->mpPrev != nullptr ? emitter->mpPrev->mpNext : mpEmitterList) = emitter->mpNext;
        if (emitter->mpNext != nullptr)
        {
            emitter->mpNext->mpPrev = emitter->mpPrev;
        }
        // Cleared links keep the removed emitter from pointing at neighbours that may be destroyed
        // before it.
        emitter->mpNext = emitter->mpPrev = nullptr;
    }
    LookupErase(emitter->GetUid());
    DropOverrides(emitter);
    EmitterContainer* owner = emitter->GetOwnerContainer();
    (owner != nullptr ? owner : static_cast<EmitterContainer*>(this))->RemoveEmitter(emitter);
    // A batch of this frame may still name it: it is drawn no more.
    for (ParticleEmitterBatch& batch : mBatches)
    {
        // The index moves on only when nothing was erased, because erasing shifts the next entry
        // into the current position.
        for (size_t i = 0; i < batch.mEmitters.size();)
        {
            if (batch.mEmitters[i] == emitter)
            {
                batch.mEmitters.erase(batch.mEmitters.begin() + long(i));
            }
            else
            {
                ++i;
            }
        }
    }
}

void ParticleEngine::RemoveEmitter(ParticleEmitter* emitter)
{
    // Must precede Destroy, since it reads the emitter's id and flags.
    DropOverrides(emitter);
    emitter->Destroy();
}

ParticleEmitter* ParticleEngine::AddEmitter(const ParticleEmitterDefinition* definition, const DTMatrix* matrix,
                                            DTTransfo* parent, EmitterContainer* owner, unsigned long id,
                                            bool spawned, ParticleEmitter* cloneSource)
{
    void* block = nullptr;
    if (spEmitterPool != nullptr)
    {
        // A depleted pool means failure, with no fallback to the heap, so callers must handle
        // null. Only when no pool is set does the memory come from operator new.
        if (spEmitterPool->IsDepleted())
        {
            return nullptr;
        }
        block = spEmitterPool->Allocate(sizeof(ParticleEmitter));
    }
    else
    {
        block = ::operator new(sizeof(ParticleEmitter));
    }
    return new (block) ParticleEmitter(owner, matrix, parent, definition, id, spawned, cloneSource);
}

ParticleEmitter* ParticleEngine::AddPlacedEmitter(const ParticleEmitterDefinition* definition, DTTransfo* transform,
                                                  unsigned long uid, ParticleEmitter* cloneSource)
{
    if (spEmitterPool != nullptr && spEmitterPool->IsDepleted())
    {
        return nullptr;
    }
    void* block = spEmitterPool != nullptr ? spEmitterPool->Allocate(sizeof(ParticleEmitter))
                                           : ::operator new(sizeof(ParticleEmitter));
    // A placed emitter has no owner container and no matrix of its own. Its given uid is passed on
    // to the constructor, which AddEmitter does not do.
    return new (block) ParticleEmitter(nullptr, nullptr, transform, definition, 0xFFFFFFFFul, false, cloneSource, uid);
}

void ParticleEngine::ActivateEmitter(ParticleEmitter* emitter)
{
    // The previous position is reset only on the change from inactive to active, so starting an
    // emitter that already runs leaves it alone.
    if (emitter->mbActive == 0)
    {
        emitter->mbActive = 1;
        emitter->GetEmitterState().ResetPrevPos();
    }
}

void ParticleEngine::StartEmitter(ParticleEmitter* emitter)
{
    emitter->StartEmitter();
    ActivateEmitter(emitter);
}

void ParticleEngine::StopEmitter(ParticleEmitter* emitter) { emitter->StopEmitter(); }
void ParticleEngine::PauseEmitter(ParticleEmitter* emitter) { emitter->PauseEmitter(); }
void ParticleEngine::ResumeEmitter(ParticleEmitter* emitter) { emitter->ResumeEmitter(); }

void ParticleEngine::EnableEmitter(ParticleEmitter* emitter, bool enable)
{
    emitter->EnableEmitter(enable);
    if (enable)
    {
        ActivateEmitter(emitter);
    }
    else
    {
        // Step skips an inactive emitter altogether, so its particles stop advancing as well.
        emitter->mbActive = 0;
    }
}

void ParticleEngine::PauseEmission(ParticleEmitter* emitter) { emitter->PauseEmission(); }

void ParticleEngine::ResumeEmission(ParticleEmitter* emitter)
{
    emitter->ResumeEmission();
    // Step may have put the emitter to sleep while emission was paused and its last particles
    // died, so it has to be woken here.
    ActivateEmitter(emitter);
}

void ParticleEngine::PauseAllEmitters()
{
    for (ParticleEmitter* e = mpEmitterList; e != nullptr; e = e->mpNext)
    {
        PauseEmitter(e);
    }
}

void ParticleEngine::ResumeAllEmitters()
{
    for (ParticleEmitter* e = mpEmitterList; e != nullptr; e = e->mpNext)
    {
        ResumeEmitter(e);
    }
}

unsigned long ParticleEngine::SetCustomData(unsigned long uid, unsigned long kind, unsigned long value)
{
    ParticleEmitter* emitter = GetEmitter(uid);
    if (emitter == nullptr)
    {
        return 0;
    }
    // The value is stored and the container made reachable before the flag is set, so a set flag
    // has a value behind it.
    mCustomData.SetCustomDataInMemory(uid, kind, value);
    if (EmitterState::mpCustomContainer == nullptr)
    {
        EmitterState::mpCustomContainer = &mCustomData;
    }
    emitter->SetESCustomValueFlag(kind);
    return 1;
}

unsigned long ParticleEngine::UnSetCustomData(unsigned long uid, unsigned long kind)
{
    ParticleEmitter* emitter = GetEmitter(uid);
    if (emitter == nullptr)
    {
        return 0;
    }
    emitter->UnSetESCustomValueFlag(kind);
    unsigned long mask;
    if (kind == 0xFFFFFFFFul)
    {
        mask = 0xFFFFFFFFul;
    }
    else
    {
        // Turns a kind into its flag bit: kind 5 gives 0x20, while kind 40 gives 0 and so names no
        // override. 0xFFFFFFFF is handled above and selects every bit.
        mask = (kind & 63) < 32 ? 1ul << (kind & 31) : 0ul;
    }
    return mCustomData.RemoveCustomData(emitter->GetUid(), mask);
}

void ParticleEngine::Terminate()
{
    for (ParticleEmitter* e = mpEmitterList; e != nullptr;)
    {
        // Read before Destroy, after which e can no longer be used.
        ParticleEmitter* next = e->mpNext;
        e->Destroy();
        e = next;
    }
    mpEmitterList = nullptr;
    // Nodes made past the reserve go back to the allocator.
    for (LookupNode& b : maBuckets)
    {
        // Starts behind the bucket, which is an array element and must not be deleted. These
        // deletes come before ResetNodes, which overwrites the only pointers to the chains.
        for (LookupNode* n = b.mpNext; n != nullptr;)
        {
            LookupNode* next = n->mpNext;
            if (!(n >= mpReserve && n < mpReserve + muiReserveSize))
            {
                delete n;
            }
            n = next;
        }
    }
    ResetNodes();
    mCustomData.Clear();
    EmitterState::sbReportedCameraSlots = false;
    // The batches' arrays go too: the engine outlives the heaps it was given (they regrow in the next Step).
    std::vector<ParticleEmitterBatch>().swap(mBatches);
}

void ParticleEngine::Step(const EFDeltaTime& times, const ParticleCameraView* cameras, uint32_t cameraCount,
                          uint32_t worldPauseFlags)
{
    if (mbSuspended)
    {
        return;
    }
    // Batch i belongs to camera i for the frame. With a count of 0 all batches go and the cameras
    // pointer is never read, so it may be null.
    if (mBatches.size() > cameraCount)
    {
        mBatches.erase(mBatches.begin() + cameraCount, mBatches.end());
    }
    while (mBatches.size() < cameraCount)
    {
        mBatches.emplace_back();
    }
    for (uint32_t i = 0; i < cameraCount; ++i)
    {
        mBatches[i].Initialize(cameras[i]);
    }
    // One frame's stepped bits, cleared before any emitter runs: a clone may step its source before the
    // source's own turn in the list, and the source then does not run twice.
    for (ParticleEmitter* e = mpEmitterList; e != nullptr; e = e->mpNext)
    {
        e->ClearStepped();
    }
    for (ParticleEmitter* e = mpEmitterList; e != nullptr;)
    {
        // Saved first because RemoveEmitter may destroy e.
        ParticleEmitter* next = e->mpNext;
        if (e->mbActive != 0)
        {
            // The spawned emitters' particles count: they go with their spawner.
            const uint32_t n = e->GetNbChainParticles();
            const EmitterState& state = e->GetEmitterState();
            // Destroyed only when finished, without particles in its whole chain, and if its
            // definition asks for it. A finished emitter with particles left is still stepped
            // until they are gone.
            if ((state.muiFlags & EmitterState::kFinished) != 0 && n == 0 &&
                (e->GetParticleEmitterDefinition()->muiBehaviorFlags & kBehaviorDestroyWhenFinished) != 0)
            {
                RemoveEmitter(e);
            }
            else if ((state.muiFlags & (EmitterState::kEmitting | EmitterState::kLocked)) == 0 && n == 0)
            {
                // Nothing to emit and nothing to move: the emitter stays enlisted but is skipped
                // until ActivateEmitter wakes it.
                e->mbActive = 0;
            }
            else
            {
                e->Step(mBatches, times, 0, worldPauseFlags);
            }
        }
        e = next;
    }
}

void ParticleEngine::PostRender()
{
    for (ParticleEmitterBatch& batch : mBatches)
    {
        // Runs even while suspended, and also clears the camera key, so a Render after this finds
        // no batch.
        batch.Uninitialize();
    }
}

void ParticleEngine::Render(const void* camera, unsigned long mask)
{
    if (mbSuspended || camera == nullptr)
    {
        return;
    }
    for (size_t i = 0; i < mBatches.size(); ++i)
    {
        if (mBatches[i].mpCamera != camera)
        {
            continue;
        }
        HGBillboard_SP::BeginRender();
        for (ParticleEmitter* e : mBatches[i].mEmitters)
        {
            unsigned long group = 0;
            PECustomDataContainer::GetRunTimeRenderGroup(e, group);
            // Groups are bit sets: mask 6 draws an emitter of group 2 and skips one of group 8.
            // Group 0 matches no mask.
            if ((mask & group) != 0)
            {
                e->Render(i);
            }
        }
        HGBillboard_SP::EndRender();
        // Only the first batch with this camera key is drawn. The batch stays filled, so the same
        // camera can be rendered again with another mask before PostRender.
        return;
    }
}
}  // namespace particle_engine
