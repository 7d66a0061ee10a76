/*
 * Turns a model stored in a load unit's image into a live object without copying it: offsets
 * become pointers, surfaces and primitives are constructed on their own bytes, and emitter name
 * hashes become definitions. The constructor runs Check first, while every field still holds an
 * offset, and a model that fails is emptied by Refuse, so later loops over levels and joints find
 * nothing to walk. The look-ups and the joint hierarchy rely on what Check established, such as
 * sorted hashes and parents that precede their children, and do not test it again.
 * ContinueCreation keeps its position in counters shared by all models.
 */
#include "Engine/framework/Database/ModelResource.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/framework/Database/PrimitiveResource.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

// The surface record is polymorphic; its layout is pinned by the static_asserts of its class.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace database
{
namespace
{
// The address a stored offset of the item names (before it is relocated in place).
template <class T>
T* At(const lip::RelocationContext& ctx, T* stored)
{
    // The field's bits are taken as a 32-bit offset, so a field that RelocateField has already
    // turned into a pointer must not come through here.
    return static_cast<T*>(ctx.RelocateOffset((uint32_t)reinterpret_cast<uintptr_t>(stored)));
}


// count records of size bytes at p, 4-byte aligned, inside the data.
bool IsInside(const lip::RelocationContext& ctx, const void* p, uint64_t count, uint64_t size)
{
    return ctx.IsArrayInsideData(p, count, size, 4);
}

// A stored word of a record not built yet.
uint32_t ReadWord(const uint8_t* record, size_t at)
{
    uint32_t v;
    // Copied as bytes because no object lives at the record yet.
    std::memcpy(&v, record + at, 4);
    return v;
}

// The walk of ContinueCreation: one model at a time.
uint32_t gCreationLevel = 0;
// Shared by all models together with the level counter: one model's walk has to reach its final 1
// before another's begins, or the second would start in the middle.
uint32_t gCreationPart = 0;
}  // namespace

// Returns null when the record can be built, otherwise why, filled with the reason. It changes
// nothing in the image and reads each field through At. Every table is bounds-checked before its
// entries are read, and every entry before what it points to, so the order of the tests matters.
const char* ModelResource::Check(const lip::RelocationContext& ctx, char* why, size_t size) const
{
    const Joint* joints = At(ctx, mpJoints);
    if (!IsInside(ctx, joints, muiJointCount, sizeof(Joint)) ||
        !IsInside(ctx, At(ctx, mpBindMatrices), muiJointCount, sizeof(DTMatrix)))
    {
        std::snprintf(why, size, "its %u joints or bind matrices lie outside the data", muiJointCount);
        return why;
    }
    const DTMatrix* binds = At(ctx, mpBindMatrices);
    for (uint32_t i = 0; i < muiJointCount; ++i)
    {
        // A parent must have a lower index, so joint 3 may name 0, 1 or 2, and joint 0 can only be
        // a root. This rules out cycles and lets BuildJointHierarchy attach each joint to a
        // transform it has already initialised.
        if (joints[i].muiParent != kNoParent && joints[i].muiParent >= i)
        {
            std::snprintf(why, size, "joint %u names parent %u, which does not come before it", i,
                          joints[i].muiParent);
            return why;
        }
        // Joint matrices become the GPU's position matrices.
        if (!lip::AreStoredFloatsFinite(reinterpret_cast<const uint8_t*>(&joints[i].mLocal), 0, 16) ||
            (binds != nullptr &&
             !lip::AreStoredFloatsFinite(reinterpret_cast<const uint8_t*>(&binds[i]), 0, 16)))
        {
            std::snprintf(why, size, "joint %u has a matrix that is not finite", i);
            return why;
        }
    }
    // Thresholds separate neighbouring levels, so there is one fewer than levels: three levels
    // need two. With a single level the table is never read and is not checked.
    if (mucLevelCount > 1 && !IsInside(ctx, At(ctx, mpLevelThresholds), mucLevelCount - 1u, 4))
    {
        std::snprintf(why, size, "its level thresholds lie outside the data");
        return why;
    }
    // kLastLevel is a marker rather than an index and passes with any level count; other values
    // must name a level, 0 to 2 when there are three.
    if (muiShadowLevel != kLastLevel && muiShadowLevel >= mucLevelCount)
    {
        std::snprintf(why, size, "shadow level %u of %u levels", muiShadowLevel, mucLevelCount);
        return why;
    }
    ModelGeometryResource* const* levels = At(ctx, mppLevels);
    if (!IsInside(ctx, levels, mucLevelCount, 4))
    {
        std::snprintf(why, size, "its level table lies outside the data");
        return why;
    }
    for (uint32_t l = 0; l < mucLevelCount; ++l)
    {
        const ModelGeometryResource* level = At(ctx, levels[l]);
        if (!IsInside(ctx, level, 1, sizeof(ModelGeometryResource)) ||
            !IsInside(ctx, At(ctx, level->mppParts), level->muiPartCount, 4))
        {
            std::snprintf(why, size, "level %u lies outside the data", l);
            return why;
        }
        ModelGeometryPart* const* parts = At(ctx, level->mppParts);
        for (uint32_t p = 0; p < level->muiPartCount; ++p)
        {
            const ModelGeometryPart* part = At(ctx, parts[p]);
            if (!IsInside(ctx, part, 1, sizeof(ModelGeometryPart)))
            {
                std::snprintf(why, size, "part %u of level %u lies outside the data", p, l);
                return why;
            }
            const uint16_t* indices = At(ctx, part->mpJointIndices);
            const uint32_t jointCount = part->GetJointCount();
            // Joint indices are 16-bit, so they need only 2-byte alignment, unlike the tables that
            // go through IsInside.
            if (!ctx.IsArrayInsideData(indices, jointCount, 2, 2))
            {
                std::snprintf(why, size, "the joint indices of part %u of level %u lie outside the data", p, l);
                return why;
            }
            for (uint32_t j = 0; j < jointCount; ++j)
            {
                if (indices[j] >= muiJointCount)
                {
                    std::snprintf(why, size, "part %u of level %u names joint %u of %u", p, l, indices[j],
                                  muiJointCount);
                    return why;
                }
            }
            const uint8_t* surface = At(ctx, reinterpret_cast<const uint8_t*>(part->mpSurface));
            // A part may have no surface; the constructor, the destructor and SetTransparency all
            // test for this.
            if (surface == nullptr)
            {
                continue;
            }
            if (!IsInside(ctx, surface, 1, sizeof(HGDynamicSurface_BC)))
            {
                std::snprintf(why, size, "the surface of part %u of level %u lies outside the data", p, l);
                return why;
            }
            // The model instance hands a surface one matrix per joint its part lists. The surface is not built
            // yet: its words are read as stored.
            const bool skinned = part->muiKind == ModelGeometryPart::kSkinned;
            // The kind of part decides which count applies: bone matrices for a skinned part,
            // groups for any other. A skinned part listing 4 joints with a surface that wants 5
            // matrices is refused, since the fifth would be read past the end of the list; a
            // surface that wants fewer is fine.
            const uint32_t needed = ReadWord(surface, skinned ? offsetof(HGDynamicSurface_BC, muiBoneMatrixCount)
                                                              : offsetof(HGDynamicSurface_BC, muiGroupCount));
            if (needed > jointCount)
            {
                std::snprintf(why, size, "the surface of part %u of level %u needs %u matrices, its part lists %u "
                              "joints", p, l, needed, jointCount);
                return why;
            }
        }
    }
    const PrimitiveList* primitives = At(ctx, mpPrimitives);
    if (primitives != nullptr &&
        (!IsInside(ctx, primitives, 1, sizeof(PrimitiveList)) ||
         !IsInside(ctx, At(ctx, primitives->mppPrimitives), primitives->muiCount, 4)))
    {
        std::snprintf(why, size, "its primitive list lies outside the data");
        return why;
    }
    // Each primitive is built in place: two sharing a byte, or one over the list, would be built over
    // each other (a pointer relocated twice, an object's memory lost).
    std::vector<std::pair<uintptr_t, uintptr_t>> built;
    // The list header and its pointer table take part in the overlap test too, because the
    // constructor writes relocated pointers into both.
    if (primitives != nullptr)
    {
        const uintptr_t list = reinterpret_cast<uintptr_t>(primitives);
        const uintptr_t pointers = reinterpret_cast<uintptr_t>(At(ctx, primitives->mppPrimitives));
        built.push_back({list, list + sizeof(PrimitiveList)});
        built.push_back({pointers, pointers + 4u * primitives->muiCount});
    }
    for (uint32_t i = 0; primitives != nullptr && i < primitives->muiCount; ++i)
    {
        const void* primitive = At(ctx, At(ctx, primitives->mppPrimitives)[i]);
        // The physics layer's resources are longer than the head; the type word is read once it is inside.
        if (primitive != nullptr &&
            (!IsInside(ctx, primitive, 1, PrimitiveResourceBase::kMinSize) ||
             !IsInside(ctx, primitive, 1, EFPrimitiveResourceSize(*static_cast<const uint32_t*>(primitive)))))
        {
            std::snprintf(why, size, "primitive %u lies outside the data", i);
            return why;
        }
        // A null entry is allowed and occupies no bytes.
        if (primitive != nullptr)
        {
            const uintptr_t at = reinterpret_cast<uintptr_t>(primitive);
            built.push_back({at, at + EFPrimitiveResourceSize(*static_cast<const uint32_t*>(primitive))});
        }
    }
    // Once sorted by start, comparing neighbours is enough: if each range ends no later than the
    // next begins, no two can overlap. Ranges 100 to 140 and 140 to 180 pass; 100 to 140 and 136
    // to 170 do not. The same primitive listed twice is caught as well, as its two ranges are
    // equal.
    std::sort(built.begin(), built.end());
    for (size_t i = 1; i < built.size(); ++i)
    {
        if (built[i].first < built[i - 1].second)
        {
            std::snprintf(why, size, "its primitives or their list share bytes");
            return why;
        }
    }
    if (!IsInside(ctx, At(ctx, mpEmitters), muiEmitterCount, kEmitterRecordSize))
    {
        std::snprintf(why, size, "its %u particle-emitter records lie outside the data", muiEmitterCount);
        return why;
    }
    const JointHash* hashes = At(ctx, mpJointHashes);
    if (!IsInside(ctx, hashes, muiJointCount, sizeof(JointHash)))
    {
        std::snprintf(why, size, "its joint hash table lies outside the data");
        return why;
    }
    for (uint32_t i = 0; i < muiJointCount; ++i)
    {
        // GetJointIndexFromHash does a binary search here, so hashes must not decrease; equal
        // neighbours are accepted. The index is bounded because callers receive it unchecked.
        if (hashes[i].muiIndex >= muiJointCount || (i > 0 && hashes[i - 1].muiHash > hashes[i].muiHash))
        {
            std::snprintf(why, size, "its joint hash table is not sorted or names a joint it lacks (entry %u)", i);
            return why;
        }
    }
    return nullptr;
}

// Lists the byte ranges of the parts that building this item writes to, working on the stored
// image alone, with offsets counted from the item's start. A table is followed only after Add has
// accepted its range, so no word is read from a refused one. Joints, bind matrices, thresholds,
// joint indices and joint hashes are not written while building and are left out. Returns the
// count held by the range list.
uint32_t ModelResource::LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                           uint32_t room)
{
    lip::OwnedRangeList parts(available, ranges, room);
    const uint32_t levels = item[offsetof(ModelResource, mucLevelCount)];
    const uint32_t levelTable = lip::StoredWordAt(item, offsetof(ModelResource, mppLevels));
    if (parts.Add(levelTable, levels, 4))
    {
        for (uint32_t l = 0; l < levels; ++l)
        {
            const uint32_t level = lip::StoredWordAt(item, levelTable + l * 4);
            if (!parts.Add(level, 1, sizeof(ModelGeometryResource)))
            {
                continue;
            }
            const uint32_t count = lip::StoredWordAt(item, level + offsetof(ModelGeometryResource, muiPartCount));
            const uint32_t partTable = lip::StoredWordAt(item, level + offsetof(ModelGeometryResource, mppParts));
            if (!parts.Add(partTable, count, 4))
            {
                continue;
            }
            for (uint32_t p = 0; p < count; ++p)
            {
                // Widened to 64 bits so that a large p cannot wrap the offset back to the front of
                // the item.
                const uint32_t part = lip::StoredWordAt(item, partTable + uint64_t(p) * 4);
                if (parts.Add(part, 1, sizeof(ModelGeometryPart)))
                {
                    HGDynamicSurface::AddStoredParts(
                        item, lip::StoredWordAt(item, part + offsetof(ModelGeometryPart, mpSurface)), parts);
                }
            }
        }
    }
    const uint32_t list = lip::StoredWordAt(item, offsetof(ModelResource, mpPrimitives));
    if (parts.Add(list, 1, sizeof(PrimitiveList)))
    {
        const uint32_t count = lip::StoredWordAt(item, list + offsetof(PrimitiveList, muiCount));
        const uint32_t table = lip::StoredWordAt(item, list + offsetof(PrimitiveList, mppPrimitives));
        if (parts.Add(table, count, 4))
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                // Each is built in place by its class; its size follows from its type word.
                const uint32_t primitive = lip::StoredWordAt(item, table + uint64_t(i) * 4);
                // The size depends on the type word, so the smallest primitive must fit before
                // that word is read; Add then tests the full size.
                if (lip::IsStoredSpanInside(primitive, PrimitiveResourceBase::kMinSize, available, 4))
                {
                    parts.Add(primitive, 1, EFPrimitiveResourceSize(lip::StoredWordAt(item, primitive)));
                }
            }
        }
    }
    parts.Add(lip::StoredWordAt(item, offsetof(ModelResource, mpEmitters)),
              lip::StoredWordAt(item, offsetof(ModelResource, muiEmitterCount)), kEmitterRecordSize);
    return parts.GetCount();
}

// Reports the reason and leaves an empty model behind. With the counts at zero the destructor has
// nothing to destroy, joint look-ups find nothing, GetLODIndexAtDistSqr gives 0, and no stored
// offset is left in a pointer field for someone to follow.
void ModelResource::Refuse(const char* why)
{
    // Names are the image's bytes: reports show them escaped, never raw.
    DTPrintf("ModelResource: model \"%s\" (id 0x%08x) is refused: %s\n", DTPrintable::Field(GetName(), 32).c_str(),
             GetUid(), why);
    muiPartFlags = 0;
    muiJointCount = 0;
    mucLevelCount = 0;
    muiSkinnedGeometry = muiRigidGeometry = 0;
    mpJoints = nullptr;
    mpBindMatrices = nullptr;
    mpLevelThresholds = nullptr;
    mppLevels = nullptr;
    muiShadowLevel = kLastLevel;
    mpPrimitives = nullptr;
    muiEmitterCount = 0;
    mpEmitters = nullptr;
    mpJointHashes = nullptr;
}

// Members are left out of the initialiser list on purpose: the record keeps the image's bytes.
ModelResource::ModelResource(const lip::RelocationContext& ctx) : LoadInPlaceBase(ctx)
{
    char why[192];
    // Has to come before the first RelocateField, since Check takes the fields as offsets.
    if (Check(ctx, why, sizeof(why)) != nullptr)
    {
        Refuse(why);
        return;
    }
    // From here on the order is from the outside in: a pointer is relocated before anything is
    // reached through it, and each field exactly once.
    ctx.RelocateField(mpJoints);
    ctx.RelocateField(mpBindMatrices);
    ctx.RelocateField(mpLevelThresholds);
    ctx.RelocateField(mppLevels);
    for (uint32_t l = 0; l < mucLevelCount; ++l)
    {
        ctx.RelocateField(mppLevels[l]);
        ModelGeometryResource& level = *mppLevels[l];
        ctx.RelocateField(level.mppParts);
        for (uint32_t p = 0; p < level.muiPartCount; ++p)
        {
            ctx.RelocateField(level.mppParts[p]);
            ModelGeometryPart& part = *level.mppParts[p];
            ctx.RelocateField(part.mpJointIndices);
            ctx.RelocateField(part.mpSurface);
            if (part.mpSurface != nullptr)
            {
                // Constructed on the bytes already in the image, so no memory is allocated for the
                // object itself; the destructor has to end its life by hand.
                new (part.mpSurface) HGDynamicSurface(ctx);
            }
        }
    }
    ctx.RelocateField(mpPrimitives);
    if (mpPrimitives != nullptr)
    {
        ctx.RelocateField(mpPrimitives->mppPrimitives);
        for (uint32_t i = 0; i < mpPrimitives->muiCount; ++i)
        {
            // A reference to the table entry, so that relocating it updates the table and not a
            // local copy.
            PrimitiveResourceBase*& primitive = mpPrimitives->mppPrimitives[i];
            ctx.RelocateField(primitive);
            if (primitive == nullptr)
            {
                continue;
            }
            // Read before construction, while the stored word is still there, because it selects
            // the class to build.
            const uint32_t id = *reinterpret_cast<const uint32_t*>(primitive);
            // Another registered class built there would be read as a primitive (and never destroyed).
            if (!EFIsPrimitiveResourceType(id) ||
                !lip::LipObjectFactory::GetInstance().CreateAbstractLipObject(primitive, ctx))
            {
                DTPrintf("ModelResource: primitive %u of model \"%s\" has run-time type %u, which no primitive "
                         "class registers; it is left unbuilt\n",
                         i, DTPrintable::Field(GetName(), 32).c_str(), id);
                // Its offsets stay unrelocated: no reader may take it for a primitive of a known shape. No
                // object lives there, so the word is cleared as bytes (the shape code is word 1).
                std::memset(reinterpret_cast<uint8_t*>(primitive) + sizeof(uint32_t), 0, sizeof(uint32_t));
            }
        }
    }
    ctx.RelocateField(mpEmitters);
    for (uint32_t i = 0; i < muiEmitterCount; ++i)
    {
        // The definition's name hash becomes the definition (none for 0xFFFFFFFF or one not loaded).
        EmitterRecord* r = reinterpret_cast<EmitterRecord*>(mpEmitters) + i;
        // Until this loop has run, the pointer field holds a 32-bit name hash. It is overwritten
        // below, so the conversion can be done only once.
        const uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r->mpDefinition));
        // A name hash carries its item's type in its top byte: only definitions are taken.
        void* item = hash == 0xFFFFFFFFu || lip::UidType(hash) != UIDTYPE_PARTICLE_EMITTER_DEFINITION
                         ? nullptr
                         : ctx.InternalQueryByHash(hash);
        // 0xFFFFFFFF means that no emitter is wanted and passes silently; any other hash without a
        // definition is reported. Both end with a null definition, which users of the record must
        // expect.
        if (item == nullptr && hash != 0xFFFFFFFFu)
        {
            DTPrintf("ModelResource: model \"%s\": particle emitter %u names no loaded emitter definition "
                     "(0x%08X); it is not made\n",
                     DTPrintable::Field(GetName(), 32).c_str(), i, hash);
        }
        r->mpDefinition = static_cast<particle_engine::ParticleEmitterDefinition*>(item);
    }
    ctx.RelocateField(mpJointHashes);
}

// Surfaces were made with placement new, so their destructors are called directly and their bytes
// stay part of the image. A refused model has no levels and skips the loop.
ModelResource::~ModelResource()
{
    for (uint32_t l = 0; l < mucLevelCount; ++l)
    {
        const ModelGeometryResource& level = *mppLevels[l];
        for (uint32_t p = 0; p < level.muiPartCount; ++p)
        {
            if (level.mppParts[p]->mpSurface != nullptr)
            {
                level.mppParts[p]->mpSurface->~HGDynamicSurface();
            }
        }
    }
}

// Each call steps over one part and returns 0; the call that finds no part left returns 1. With
// levels of 2 and 1 parts, three calls return 0 and the fourth returns 1.
int ModelResource::ContinueCreation(const lip::RelocationContext&)
{
    // A loop rather than a single test, so that levels without parts are passed over within the
    // same call.
    while (gCreationLevel < mucLevelCount && gCreationPart >= mppLevels[gCreationLevel]->muiPartCount)
    {
        ++gCreationLevel;
        gCreationPart = 0;
    }
    if (gCreationLevel >= mucLevelCount)
    {
        // Rewinds the shared counters so that the next model starts at its first part.
        gCreationLevel = 0;
        gCreationPart = 0;
        return 1;
    }
    ++gCreationPart;
    return 0;
}

// The caller supplies at least muiJointCount transforms, in joint order. Joints without a parent
// are left unattached, for the caller to place.
void ModelResource::BuildJointHierarchy(DTTransfo* transforms) const
{
    for (uint32_t i = 0; i < muiJointCount; ++i)
    {
        DTTransfo& t = transforms[i];
        // A parent has a lower index, so its own Init has already run when the child is added and
        // cannot disturb that link afterwards.
        t.Init();
        t.GetLMatrix() = mpJoints[i].mLocal;
        // The local matrix was written through a reference, so the transform has to be told that
        // it changed.
        t.InternalSetDirty();
        if (mpJoints[i].muiParent != kNoParent)
        {
            transforms[mpJoints[i].muiParent].AddChild(&t);
        }
    }
}

// Searches the joints in their own order and takes the first match. Returns 0 when found and 1
// when not, in which case the caller's index is not written.
uint32_t ModelResource::GetJointIndex(uint32_t hash, uint32_t* index) const
{
    for (uint32_t i = 0; i < muiJointCount; ++i)
    {
        if (mpJoints[i].muiNameHash == hash)
        {
            *index = i;
            return 0;
        }
    }
    return 1;
}

// Binary search for the first entry whose hash is not below the one asked for. With hashes 10, 20,
// 20, 40 and 20 wanted, the range 0 to 4 shrinks to 0 to 2, then 0 to 1, and ends at entry 1, the
// first of the equal ones. Gives 0xFFFFFFFF when the hash is absent.
uint32_t ModelResource::GetJointIndexFromHash(uint32_t hash) const
{
    uint32_t low = 0, high = muiJointCount;
    while (low < high)
    {
        const uint32_t mid = low + (high - low) / 2;
        if (mpJointHashes[mid].muiHash < hash)
        {
            low = mid + 1;
        }
        else
        {
            high = mid;
        }
    }
    // low equals the count when every hash is smaller or there are no joints, so it is tested
    // before the entry is read.
    return low < muiJointCount && mpJointHashes[low].muiHash == hash ? mpJointHashes[low].muiIndex : 0xFFFFFFFFu;
}

// Thresholds are compared with the squared distance, so no root is taken. With three levels and
// thresholds 100 and 400, a value of 50 gives level 0, exactly 100 gives level 1, and 900 gives
// level 2.
uint32_t ModelResource::GetLODIndexAtDistSqr(float distanceSquared, uint32_t) const
{
    const uint32_t n = mucLevelCount;
    // Written as i + 1 < n because n - 1 would wrap to a huge count for a model without levels.
    for (uint32_t i = 0; i + 1 < n; ++i)
    {
        if (distanceSquared < mpLevelThresholds[i])
        {
            return i;
        }
    }
    return n == 0 ? 0 : n - 1;
}

// The surfaces belong to the model, so the change shows wherever this model is drawn, not for one
// user of it. Mode 0 clears the transparent flag but still sets every surface to the plain alpha
// value.
void ModelResource::SetTransparency(TransparencyMode_e_ mode) const
{
    meTransparencyMode = mode;
    static const uint8_t kFlag[5] = {0, 1, 1, 1, 1};
    static const eHGMaterialTransparency kValue[5] = {kHGTransparencyAlpha, kHGTransparencyAlpha,
                                                       kHGTransparencyAdditive, kHGTransparencySubtractive,
                                                       kHGTransparencyAlpha5};
    // Both tables are indexed by mode, so this test has to stay ahead of the first look-up, and a
    // new mode needs an entry in each table before the limit is raised.
    if (mode > TRANSPARENCY_ALPHA_5)
    {
        return;  // stored only: higher modes set nothing
    }
    mucTransparent = kFlag[mode];
    for (uint32_t l = 0; l < mucLevelCount; ++l)
    {
        const ModelGeometryResource& level = *mppLevels[l];
        for (uint32_t p = 0; p < level.muiPartCount; ++p)
        {
            if (level.mppParts[p]->mpSurface != nullptr)
            {
                level.mppParts[p]->mpSurface->SetTransparency(kValue[mode]);
            }
        }
    }
}
}  // namespace database
