/*
 * Builds a shared geometry with levels of detail in place from its stored record, gathers the
 * geometries that want to be drawn with it, and draws them. CheckLipItem tests the raw bytes, the
 * constructor turns offsets into pointers and files the model with EFDynamicGeometryMgr, and the
 * destructor takes it out again. At run time Push chains geometries through their own
 * mpNextInLevel onto a level picked by squared distance, and Render walks and empties those
 * chains. Nothing is allocated here: tables, levels and surface records lie in the loaded image.
 */
#include "Engine/framework/Graphics/DynamicGeometryModel.h"

#include <cstring>
#include <new>

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/WII/HGFXMgr_SP.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Engine/framework/Graphics/EFDynamicGeometryMgr.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace database
{
// Shared by all models, so ContinueCreation counts correctly only if one model's run of calls ends
// before another's begins.
uint32_t DynamicGeometryModel::suiCreationCalls = 0;

namespace
{
// Byte offsets of muiLevelCount, mpThresholds and mppLevels in the stored record, for the static
// functions that read raw bytes instead of an object. They must change together with the offset
// asserts in the header.
constexpr uint32_t kLevelCountAt = 64;
constexpr uint32_t kThresholdsAt = 84;
constexpr uint32_t kLevelsAt = 88;
constexpr uint32_t kSurfaceSize = sizeof(HGDynamicSurface_BC);
}  // namespace

DynamicGeometryModel::DynamicGeometryModel(const lip::RelocationContext& ctx) : LoadInPlaceBase(ctx)
{
    // The tables come first because the loop reads mppLevels[i] through one of them; in the same
    // way each level pointer must be relocated before its mpSurface field can be reached.
    ctx.RelocateField(mpThresholds);
    ctx.RelocateField(mppLevels);
    for (uint32_t i = 0; i < muiLevelCount; ++i)
    {
        ctx.RelocateField(mppLevels[i]);
        Level& level = *mppLevels[i];
        ctx.RelocateField(level.mpSurface);
        if (level.mpSurface != nullptr)
        {
            // Placement new constructs the surface over its stored bytes, so it is ended by an
            // explicit destructor call and not by delete.
            new (level.mpSurface) HGDynamicSurface(ctx);
        }
        level.mpRenderList = nullptr;
        level.mpCullRenderList = nullptr;
    }
    // The link must be detached and name this model as its owner before the manager files it.
    mLink = {nullptr, nullptr, this};
    EFDynamicGeometryMgr::GetInstance()->AddDynamicGeometryModel(this);
}

DynamicGeometryModel::~DynamicGeometryModel()
{
    // The manager lets go of the model while the surfaces still exist, so it holds no model whose
    // surfaces are already destroyed.
    EFDynamicGeometryMgr::GetInstance()->RemoveDynamicGeometryModel(this);
    EFDynamicGeometryMgr::GetInstance()->ForgetModel(this);
    for (uint32_t i = 0; i < muiLevelCount; ++i)
    {
        if (mppLevels[i]->mpSurface != nullptr)
        {
            mppLevels[i]->mpSurface->~HGDynamicSurface();
        }
    }
}

// Returns null for a good record, else the reason for refusing it. Offsets count from item, and
// each step reads only bytes that an earlier test placed inside available: the fixed record, then
// the level table, then each level.
const char* DynamicGeometryModel::CheckLipItem(const uint8_t* item, unsigned long available)
{
    if (available < sizeof(DynamicGeometryModel))
    {
        return "a dynamic geometry model's record lies outside its image";
    }
    uint16_t levels;
    std::memcpy(&levels, item + kLevelCountAt, 2);
    const uint32_t thresholds = lip::StoredWordAt(item, kThresholdsAt);
    const uint32_t table = lip::StoredWordAt(item, kLevelsAt);
    if (levels == 0)
    {
        return "a dynamic geometry model has no level";
    }
    // Three levels need 2 thresholds (8 bytes) and 3 table entries (12 bytes). A single level has
    // no threshold, so that offset is then not tested.
    if ((levels > 1 && !lip::IsStoredSpanInside(thresholds, uint64_t(levels - 1) * 4, available, 4)) ||
        !lip::IsStoredSpanInside(table, uint64_t(levels) * 4, available, 4))
    {
        return "a dynamic geometry model's level tables lie outside its image";
    }
    for (uint32_t i = 0; i < levels; ++i)
    {
        const uint32_t level = lip::StoredWordAt(item, table + i * 4);
        if (!lip::IsStoredSpanInside(level, sizeof(Level), available, 4))
        {
            return "a dynamic geometry model's level lies outside its image";
        }
        // mpSurface is the first field of Level, so its stored word sits at the level's own
        // offset.
        const uint32_t surface = lip::StoredWordAt(item, level);
        if (lip::IsNullOffset(surface) || !lip::IsStoredSpanInside(surface, kSurfaceSize, available, 4))
        {
            return "a dynamic geometry model's level has no surface inside its image";
        }
    }
    return nullptr;
}

// Reads the level table without testing its offset, so the record must have passed CheckLipItem.
// The parts of a level's surface are listed only when Add accepts the level's own record.
uint32_t DynamicGeometryModel::LipItemOwnedRanges(const uint8_t* item, unsigned long available,
                                                  uint32_t (*ranges)[2], uint32_t room)
{
    lip::OwnedRangeList parts(available, ranges, room);
    uint16_t levels;
    std::memcpy(&levels, item + kLevelCountAt, 2);
    const uint32_t table = lip::StoredWordAt(item, kLevelsAt);
    for (uint32_t i = 0; i < levels; ++i)
    {
        const uint32_t level = lip::StoredWordAt(item, table + i * 4);
        // The level's surface is built in place.
        if (parts.Add(level, 1, sizeof(Level)))
        {
            HGDynamicSurface::AddStoredParts(item, lip::StoredWordAt(item, level), parts);
        }
    }
    return parts.GetCount();
}

int DynamicGeometryModel::ContinueCreation(const lip::RelocationContext& ctx)
{
    (void)ctx;  // the surfaces are built with the model
    // For a model with 3 levels the counter goes 1, 2, 3 and the results are 0, 0, 1; the reset
    // lets the next model start from zero.
    if (++suiCreationCalls >= muiLevelCount)
    {
        suiCreationCalls = 0;
        return 1;
    }
    return 0;
}

void DynamicGeometryModel::SetFlags(uint32_t f)
{
    // Worked out before muiFlags changes, because it needs the old transparent bit. From muiFlags
    // 0, f = 1 sets the bit and files the model again; f = 9 sets the same bit without filing, and
    // its 8 is masked off below, not stored.
    const bool refile = (f & kFlagAlwaysTransparent) == 0 && (f & kFlagTransparent) != 0 &&
                        (muiFlags & kFlagTransparent) == 0;
    muiFlags |= f & 3u;
    if (refile)
    {
        EFDynamicGeometryMgr::GetInstance()->RemoveDynamicGeometryModel(this);
        EFDynamicGeometryMgr::GetInstance()->AddDynamicGeometryModel(this);
    }
}

void DynamicGeometryModel::ResetFlags(uint32_t f)
{
    // The mirror of SetFlags: the bit must have been set before, so clearing a bit that is already
    // clear does not disturb the manager.
    const bool refile = (f & kFlagAlwaysTransparent) == 0 && (f & kFlagTransparent) != 0 &&
                        (muiFlags & kFlagTransparent) != 0;
    muiFlags &= ~(f & 3u);
    if (refile)
    {
        EFDynamicGeometryMgr::GetInstance()->RemoveDynamicGeometryModel(this);
        EFDynamicGeometryMgr::GetInstance()->AddDynamicGeometryModel(this);
    }
}

uint32_t DynamicGeometryModel::LevelFor(float distanceSquared) const
{
    // With 3 levels and thresholds 100 and 400, a squared distance of 50 gives level 0, 100 gives
    // level 1 because the comparison is strict, and 500 gives level 2. The loop stops before the
    // last level, which has no threshold. At least one level is required, or the final subtraction
    // would wrap.
    for (uint32_t i = 0; i + 1 < muiLevelCount; ++i)
    {
        if (mpThresholds[i] > distanceSquared)
        {
            return i;
        }
    }
    return muiLevelCount - 1u;
}

// The chain runs through the geometry itself, so a geometry can be on one list at a time; pushing
// it again before the lists are emptied would break the chain it is in. The newest comes first:
// after pushing A then B, B is drawn before A.
DynamicGeometryModel::Level* DynamicGeometryModel::Push(EFDynamicGeometry* geometry, float distanceSquared,
                                                        bool cull)
{
    Level* level = mppLevels[LevelFor(distanceSquared)];
    EFDynamicGeometry*& head = cull ? level->mpCullRenderList : level->mpRenderList;
    geometry->mpNextInLevel = head;
    head = geometry;
    return level;
}

DynamicGeometryModel::Level* DynamicGeometryModel::AddDynGeomToRenderList(EFDynamicGeometry* geometry,
                                                                          float distanceSquared)
{
    return Push(geometry, distanceSquared, false);
}

DynamicGeometryModel::Level* DynamicGeometryModel::AddDynGeomToCullAndRenderList(EFDynamicGeometry* geometry,
                                                                                 float distanceSquared)
{
    return Push(geometry, distanceSquared, true);
}

void DynamicGeometryModel::ResetRenderLists()
{
    // Only the heads are cleared. The geometries keep their old mpNextInLevel, which the next Push
    // overwrites.
    for (uint32_t i = 0; i < muiLevelCount; ++i)
    {
        mppLevels[i]->mpRenderList = nullptr;
        mppLevels[i]->mpCullRenderList = nullptr;
    }
}

void DynamicGeometryModel::Render(unsigned long long mask)
{
    sHGRenderData rd = {0, 0, 0, 0};
    if ((muiFlags & kFlagEffects) != 0)
    {
        rd.muiProjectorMask = 0xFFFF;
    }
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1)
        {
            // rd serves both passes, and these bits need no clearing because the cull lists come
            // last.
            rd.muiFlags |= 0xC000;
        }
        for (uint32_t i = 0; i < muiLevelCount; ++i)
        {
            Level& level = *mppLevels[i];
            EFDynamicGeometry*& head = pass == 0 ? level.mpRenderList : level.mpCullRenderList;
            EFDynamicGeometry* g = head;
            // The head is cleared before the walk, so a geometry whose groups miss the mask is
            // dropped too, and a second call draws nothing until the lists are filled again.
            head = nullptr;
            for (; g != nullptr; g = g->mpNextInLevel)
            {
                if ((g->muiRenderGroups & mask) != 0)
                {
                    RenderDynamicSurface(level.mpSurface, g, rd);
                }
            }
        }
    }
}

void DynamicGeometryModel::RenderDynamicSurface(HGDynamicSurface* surface, const EFDynamicGeometry* geometry,
                                                sHGRenderData& rd) const
{
    if (surface == nullptr)
    {
        return;
    }
    rd.muiLightMask = geometry->muiLightMask;
    // rd is reused from one geometry to the next, so bit 0x4 has to be cleared as well as set;
    // otherwise a geometry with no light mask would inherit it from the one before.
    rd.muiFlags = static_cast<uint16_t>(geometry->muiLightMask != 0 ? (rd.muiFlags | 0x4) : (rd.muiFlags & ~0x4));
    const DTMatrix* matrices[1] = {&geometry->GetTransfo()->GetWMatrix()};
    DTColor add;
    add.SetRGBA(0, 0, 0, 0);
    goHGRenderStateMgr.SetColorModifiers(geometry->mColor, add);
    if ((geometry->muiFlags & EFDynamicGeometry::kFlagNoZWrite) != 0)
    {
        goHGRenderStateMgr.EnableAutoNoZWrite(0);
    }
    if ((geometry->muiFlags & EFDynamicGeometry::kFlagNoZTest) != 0)
    {
        goHGRenderStateMgr.EnableZTest(0);
    }
    geometry->ApplyTextureSelectors();
    // A model with the effects flag receives the frame's projected textures: its surface is bracketed.
    const bool effects = (muiFlags & kFlagEffects) != 0;
    if (effects)
    {
        // The brackets nest: projector mapping opens inside BeginRender and closes before
        // EndRender.
        HGFXMgr_SP::BeginRender(*surface, rd, matrices, geometry->mpEffectMatrix);
        HGFXMgr_SP::BeginProjectorMapping();
    }
    surface->Render(rd, matrices, geometry->mpEffectMatrix, true, 0, HGDynamicSurface_BC::kAllGroups);
    if (effects)
    {
        HGFXMgr_SP::EndProjectorMapping();
        HGFXMgr_SP::EndRender(*surface);
    }
    geometry->UnapplyTextureSelectors();
    if ((geometry->muiFlags & EFDynamicGeometry::kFlagNoZWrite) != 0)
    {
        goHGRenderStateMgr.EnableAutoNoZWrite(1);
    }
    if ((geometry->muiFlags & EFDynamicGeometry::kFlagNoZTest) != 0)
    {
        goHGRenderStateMgr.EnableZTest(1);
    }
    // White together with the zero still held in add is the neutral pair, so this geometry's
    // colour does not tint whatever is drawn next.
    DTColor white;
    white.SetRGBA(1, 1, 1, 1);
    goHGRenderStateMgr.SetColorModifiers(white, add);
}

namespace
{
// Adapts the member function's int result to the plain function that SetItemCreationStep is given.
bool ContinueModelCreation(void* item, const lip::RelocationContext& ctx)
{
    return static_cast<DynamicGeometryModel*>(item)->ContinueCreation(ctx) != 0;
}
}  // namespace

void RegisterDynamicGeometryTypes()
{
    RegisterLipItemType<DynamicGeometryModel>(UIDTYPE_DYNAMIC_GEOMETRY_MODEL);
    SetItemCreationStep(UIDTYPE_DYNAMIC_GEOMETRY_MODEL, &ContinueModelCreation);
}
}  // namespace database
