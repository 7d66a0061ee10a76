/*
 * Keeps a doubly linked list of texture cross-fades and turns them into records for drawing.
 * FadeTo adds or restarts an entry, Update moves its two values along, BeginFade copies them out
 * for one model and level, and EndFade deals with entries whose elapsed time has reached the
 * duration. BeginFade should come before EndFade, because it stores the slot from which EndFade
 * takes the material and target. Entries hold plain pointers to models, materials and textures, so
 * DestroyEntry and ForgetTexture have to run before a model or texture goes.
 */
#include "Engine/framework/Graphics/EFTexFader.h"

#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Engine/framework/World/ModelInstanceSeam.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace
{
const uint32_t kFadeState = 0x40;           // object state of a level that fades
const uint32_t kWorldPauseFlag = 16;        // the world's global pause flag the pausable fades obey

const world::ModelInstanceSeam* Models()
{
    return world::ModelInstanceSeam::Get();
}

HGTexture* TextureOf(uint32_t id)
{
    return id == 0 ? nullptr : graphics::TextureDictionary::GetInstance().GetTexture(id);
}

// Both comparisons are false for a NaN, which would come back unchanged.
float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}
}  // namespace

sHGMaterial* EFTexFader::FindMaterial(EF3dObj* model, unsigned long textureId)
{
    HGTexture* t = TextureOf((uint32_t)textureId);
    return model != nullptr && t != nullptr && Models() != nullptr ? Models()->FindMaterialShowing(*model, t)
                                                                    : nullptr;
}

bool EFTexFader::FadeTo(EF3dObj* model, const _sTexFaderParams* params)
{
    if (model == nullptr || params == nullptr || Models() == nullptr || Models()->GetLodCount(*model) == 0)
    {
        DTPrintf("EFTexFader: a fade for no model instance (or one without levels) is refused\n");
        return false;
    }
    const _sTexFaderParams& p = *params;
    // Writing the test as !(x >= 0) also catches a NaN duration, while 0 is accepted. The checks
    // come before the list is touched, so a refused request leaves running fades as they were.
    if (p.mauiTextureIds[0] == 0 || !(p.mfDuration >= 0.0f) || !std::isfinite(p.mfDuration) ||
        !std::isfinite(p.mfStartA) || !std::isfinite(p.mfEndA) || !std::isfinite(p.mfStartB) ||
        !std::isfinite(p.mfEndB))
    {
        DTPrintf("EFTexFader: a fade that names no texture, or whose duration (%g) or values are negative or not "
                 "numbers, is refused\n",
                 (double)p.mfDuration);
        return false;
    }
    // The entry whose slot-0 material shows the request's first texture is restarted.
    HGTexture* first = TextureOf(p.mauiTextureIds[0]);
    Entry* e = nullptr;
    for (Entry* x = mpHead; x != nullptr && e == nullptr; x = x->mpNext)
    {
        // An entry whose slot-0 material was not found cannot match, so repeating a request for a
        // texture that no material shows adds a further entry each time.
        if (x->mpModel == model && x->mapMaterials[0] != nullptr && first != nullptr)
        {
            sHGMaterialData md;
            // The material is asked what it shows now; the source stored in the entry is not
            // consulted.
            HGGetMaterialData(*x->mapMaterials[0], md);
            e = md.mpTexture == first ? x : nullptr;
        }
    }
    if (e == nullptr)
    {
        e = static_cast<Entry*>(MMMalloc(sizeof(Entry)));
        // The zeroes matter: they give null links, null slots beyond those the request fills, and
        // level 0 until BeginFade sets one.
        std::memset(static_cast<void*>(e), 0, sizeof(Entry));
        e->mpModel = model;
        // New entries go in front, so BeginFade lists a model's newest fade first.
        e->mpNext = mpHead;
        if (mpHead != nullptr)
        {
            mpHead->mpPrevious = e;
        }
        mpHead = e;
    }
    const uint32_t levels = Models()->GetLodCount(*model);
    // The slot index doubles as the level index. Ids {a, b, 0, c, d} fill slots 0 and 1 only. On a
    // model with one level, slot 1 would still get its pointers, but no state bit is set for it.
    for (uint32_t i = 0; i < kLevels && p.mauiTextureIds[i] != 0; ++i)
    {
        if (i < levels)
        {
            Models()->SetLodStateBits(*model, i, kFadeState, true);
        }
        // The search covers the whole model, not just level i, and leaves null when no material
        // shows the texture.
        e->mapMaterials[i] = FindMaterial(model, p.mauiTextureIds[i]);
        e->mapSources[i] = TextureOf(p.mauiTextureIds[i]);
        e->mapTargets[i] = TextureOf(p.mauiTargetIds[i]);
    }
    e->mfValueA = p.mfStartA;
    e->mfValueB = p.mfStartB;
    // A duration of 0 finishes at once: the rates are never used.
    e->mfRateA = p.mfDuration > 0.0f ? (p.mfEndA - p.mfStartA) / p.mfDuration : 0.0f;
    // For example, 0.2 to 0.9 over 0.7 s gives a rate of 1 per second.
    e->mfRateB = p.mfDuration > 0.0f ? (p.mfEndB - p.mfStartB) / p.mfDuration : 0.0f;
    e->mfEndA = p.mfEndA;
    e->mfEndB = p.mfEndB;
    e->mfDuration = p.mfDuration;
    e->muiFlags = p.muiFlags;
    e->muiNotificationValue = p.muiNotificationValue;
    e->mfElapsed = 0.0f;
    return true;
}

bool EFTexFader::Update(const EFDeltaTime& dt)
{
    // Read once, so all entries see the same pause state in a frame; without a world nothing is
    // paused.
    const bool paused =
        gpoWorldMgr.Get() != nullptr && gpoWorldMgr->IsGlobalPauseFlagSet(kWorldPauseFlag);
    for (Entry* e = mpHead; e != nullptr; e = e->mpNext)
    {
        // Finished entries are skipped. A duration of 0 counts as finished from the start (0 < 0
        // is false), so such an entry keeps its start values.
        if (!(e->mfElapsed < e->mfDuration) || ((e->muiFlags & kPausable) != 0 && paused))
        {
            continue;
        }
        const database::GameObjectInstance* owner = Models() != nullptr ? Models()->GetOwner(*e->mpModel) : nullptr;
        const bool scaled =
            owner != nullptr && (owner->GetGameObjFlags() & database::GameObjectInstance::kFlagScaledTime) != 0;
        // With a real step of 0.25 and a scaled one of 0.125, a rate of 1 adds 0.25 or 0.125. A
        // model without an owner runs on real time.
        const float t = scaled ? dt.mfDeltaTime : dt.mfRealDeltaTime;
        e->mfValueA += e->mfRateA * t;
        e->mfValueB += e->mfRateB * t;
        e->mfElapsed += t;
        // Snapping removes overshoot and rounding. From 1 to 0 over 0.7 s in steps of 0.3, the
        // third step brings elapsed to 0.9 and the value to about -0.29; they become 0.7 and 0.
        if (e->mfElapsed >= e->mfDuration)
        {
            e->mfValueA = e->mfEndA;
            e->mfValueB = e->mfEndB;
            e->mfElapsed = e->mfDuration;
        }
    }
    return true;
}

void EFTexFader::BeginFade(EF3dObj* model, unsigned long level, sEFTexFaderMaterialData* records,
                           unsigned long* count, unsigned long capacity)
{
    *count = 0;
    // Levels past the last slot share it: level 6 uses slot 4.
    const uint32_t slot = level < kLevels ? (uint32_t)level : kLevels - 1;
    for (Entry* e = mpHead; e != nullptr; e = e->mpNext)
    {
        if (e->mpModel != model)
        {
            continue;
        }
        // Checked only when another entry of this model turns up, so exactly `capacity` fades fit
        // without a message. Entries past that keep their stored level and unclamped values.
        if (*count >= capacity)
        {
            if (!mbReportedRoom)
            {
                mbReportedRoom = true;
                DTPrintf("EFTexFader: a model has more than %lu fades; those past them are not drawn\n", capacity);
            }
            return;
        }
        e->muiCurrentLevel = slot;
        // Storing the clamp changes the run itself. From -1 to 1 over 2 s, a draw at the start
        // stores 0, so a step of 0.5 then gives 0.5 instead of -0.5.
        e->mfValueA = Clamp01(e->mfValueA);
        e->mfValueB = Clamp01(e->mfValueB);
        sEFTexFaderMaterialData& r = records[(*count)++];
        r.muiFlags = (e->muiFlags & kFadeByAlpha) != 0 ? 1u : 0u;
        r.mpMaterial = e->mapMaterials[slot];
        r.mpSource = e->mapSources[slot];
        r.mpTarget = e->mapTargets[slot];
        r.mfValueA = e->mfValueA;
        r.mfValueB = e->mfValueB;
    }
}

void EFTexFader::EndFade(EF3dObj* model, unsigned long)
{
    for (Entry* e = mpHead; e != nullptr;)
    {
        // Fetched first because Unlink frees the entry.
        Entry* next = e->mpNext;
        if (e->mpModel != model || e->mfElapsed < e->mfDuration)
        {
            e = next;
            continue;
        }
        // Copied out because the entry may be freed before the notification is sent.
        const uint32_t flags = e->muiFlags;
        const uint32_t value = e->muiNotificationValue;
        if ((flags & kKeepTarget) != 0)
        {
            if (Models() != nullptr)
            {
                for (uint32_t l = 0; l < Models()->GetLodCount(*model); ++l)
                {
                    Models()->SetLodStateBits(*model, l, kFadeState, false);
                }
            }
            const uint32_t level = e->muiCurrentLevel;
            if (e->mapMaterials[level] != nullptr)
            {
                // Read, change and write back, so the material's other data stays as it was.
                sHGMaterialData md;
                HGGetMaterialData(*e->mapMaterials[level], md);
                md.mpTexture = e->mapTargets[level];
                HGSetMaterialData(*e->mapMaterials[level], md);
            }
            Unlink(e);
        }
        if ((flags & kNotifyAtEnd) != 0)
        {
            EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry();
            const database::GameObjectInstance* owner = Models() != nullptr ? Models()->GetOwner(*model) : nullptr;
            if (registry != nullptr && owner != nullptr)
            {
                // The request's value travels in the pointer argument as a plain integer; a
                // listener casts it back and must not dereference it.
                const unsigned long uid = owner->GetUid();
                registry->Notify(EF_NOTIFY_TEXTURE_FADE_END, uid, uid, reinterpret_cast<void*>(uintptr_t(value)),
                                 false);
            }
        }
        e = next;
    }
}

// The head is the entry without a predecessor, so removing it moves mpHead instead of a
// neighbour's link. The entry is freed here, and callers must read what they need from it
// beforehand.
void EFTexFader::Unlink(Entry* e)
{
    (e->mpPrevious != nullptr ? e->mpPrevious->mpNext : mpHead) = e->mpNext;
    if (e->mpNext != nullptr)
    {
        e->mpNext->mpPrevious = e->mpPrevious;
    }
    MMFree(e);
}

// The model pointer is only compared, never dereferenced.
void EFTexFader::DestroyEntry(EF3dObj* model)
{
    for (Entry* e = mpHead; e != nullptr;)
    {
        Entry* next = e->mpNext;
        if (e->mpModel == model)
        {
            Unlink(e);
        }
        e = next;
    }
}

void EFTexFader::ForgetTexture(const HGTexture_BC* texture)
{
    for (Entry* e = mpHead; e != nullptr;)
    {
        Entry* next = e->mpNext;
        bool uses = false;
        for (uint32_t i = 0; i < kLevels; ++i)
        {
            // Every slot counts, not just the level last drawn, since a later draw may pick any of
            // them.
            uses = uses || (texture != nullptr && (e->mapSources[i] == texture || e->mapTargets[i] == texture));
        }
        if (uses)
        {
            // Saved before Unlink frees the entry. The count that follows must come after the
            // removal, or it would still include this one.
            EF3dObj* model = e->mpModel;
            Unlink(e);
            // The model's levels stop fading once no entry of it is left.
            if (GetEntryCount(model) == 0 && Models() != nullptr)
            {
                for (uint32_t l = 0; l < Models()->GetLodCount(*model); ++l)
                {
                    Models()->SetLodStateBits(*model, l, kFadeState, false);
                }
            }
        }
        e = next;
    }
}

uint32_t EFTexFader::GetEntryCount(const EF3dObj* model) const
{
    uint32_t n = 0;
    for (const Entry* e = mpHead; e != nullptr; e = e->mpNext)
    {
        n += e->mpModel == model;
    }
    return n;
}

void EFTexFader::Terminate()
{
    // Each Unlink moves mpHead on until the list is empty, so a repeated call, such as the
    // destructor's, finds nothing to free.
    while (mpHead != nullptr)
    {
        Unlink(mpHead);
    }
    // Lets the message about too many fades appear once more.
    mbReportedRoom = false;
}
