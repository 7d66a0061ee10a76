/*
 * Keeps groups of textured quads and turns them into draw batches. Adding a group allocates one
 * block, hands the caller pointers into it and registers the group under an id; the caller writes
 * places, colours and sizes straight into the block, and each draw reads them afresh. One list
 * template serves screen-facing and 3D groups alike, holding opaque groups ahead of transparent
 * ones so that a pass walks a single run. The pointers handed out die with the group, on removal
 * or Terminate.
 */
#include "Engine/framework/Graphics/EFBillboardMgr.h"

#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/WII/HGBillboard_SP.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/DTTable.h"
#include "Libraries/Base/Memory/MMMemory.h"

EFBillboardMgr* gpoBillboardMgr = nullptr;
EF3DBillboardMgr* gpo3DBillboardMgr = nullptr;

namespace
{
}  // namespace

// Shared by both kinds of group: the first rejected billboard sets it, so that bad data does not
// print a message each frame. Terminate on either list clears it.
bool EFBillboardGroupBase::sbReportedBadBillboard = false;

// Its corners would be garbage.
bool EFBillboardGroupBase::Finite(const float* values, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!std::isfinite(values[i]))
        {
            if (!sbReportedBadBillboard)
            {
                sbReportedBadBillboard = true;
                DTPrintf("EFBillboardMgr: a billboard with a size, angle or place that is not a number is not "
                         "drawn\n");
            }
            return false;
        }
    }
    return true;
}

namespace
{
HGBillboard_SP::eHGAlphaBlendType BlendOf(unsigned long flags)
{
    // A plain cast, so the numbers from BlendTypeOf have to stay equal to the values of this
    // enumeration.
    return (HGBillboard_SP::eHGAlphaBlendType)EFBillboardGroupBase::BlendTypeOf(flags);
}

uint32_t MaskOf(unsigned char group)
{
    // Shifting a 32-bit one by 32 or more is undefined, so such groups get an empty mask, which
    // matches no pass. Group 5 gives 0x20.
    return group < 32 ? 1u << group : 0u;
}
}  // namespace

// --- shared ---

uint32_t EFBillboardGroupBase::BlendTypeOf(unsigned long flags)
{
    // The order decides when several blend flags are set: subtractive wins over alpha blend, and
    // alpha blend over additive. With both additive and alpha blend set the result is 3.
    if ((flags & kBillboardSubtractive) != 0)
    {
        return 2;
    }
    if ((flags & kBillboardAlphaBlend) != 0)
    {
        return 3;
    }
    return (flags & kBillboardAdditive) != 0 ? 1 : 0;
}

void EFBillboardGroupBase::BeginStates() const
{
    if ((muiFlags & kBillboardNoStencilRead) != 0 && gpoGraphicsMgr != nullptr)
    {
        gpoGraphicsMgr->EnableStencilRead(0);
    }
    if ((muiFlags & kBillboardNoZTest) != 0)
    {
        goHGRenderStateMgr.EnableZTest(0);
    }
}

void EFBillboardGroupBase::EndStates() const
{
    // Depth testing is switched on rather than put back to an earlier value, so the code around a
    // group has to expect it on.
    if ((muiFlags & kBillboardNoZTest) != 0)
    {
        goHGRenderStateMgr.EnableZTest(1);
    }
    if ((muiFlags & kBillboardNoStencilRead) != 0 && gpoGraphicsMgr != nullptr)
    {
        gpoGraphicsMgr->EnableStencilRead(0);
    }
}

template <class Group>
unsigned long EFBillboardGroupList<Group>::Register(Group* group)
{
    ++muiCurrentGroupID;
    // The counter is raised before use, so the first group after Terminate gets mkIdBase | 1. Only
    // its low twelve bits enter the id.
    group->muiId = mkIdBase | (muiCurrentGroupID & 0xFFF);
    if ((group->muiFlags & kBillboardOpaque) != 0)
    {
        // Opaque groups go in at the front and transparent ones at the back, which keeps the two
        // runs apart in one list. Adding opaque A, transparent T, then opaque B gives B, A, T;
        // Render relies on this split.
        moGroups.PushFront(group);
        mpFirstOpaque = group;
        ++muiOpaques;
    }
    else
    {
        moGroups.PushBack(group);
        // Later transparent groups are appended behind, so the first one stays the start of the
        // run until it is removed.
        if (mpFirstTransparent == nullptr)
        {
            mpFirstTransparent = group;
        }
        ++muiTransparents;
    }
    muiInUse += group->muiCount;
    return group->muiId;
}

template <class Group>
Group* EFBillboardGroupList<Group>::Find(unsigned long id) const
{
    // A linear search over both runs; each call that takes an id pays for it.
    for (Group* g : moGroups)
    {
        if (g->muiId == id)
        {
            return g;
        }
    }
    return nullptr;
}

template <class Group>
unsigned long EFBillboardGroupList<Group>::Remove(unsigned long id)
{
    Group* g = Find(id);
    if (g == nullptr)
    {
        return 0xFFFFFFFFul;
    }
    if ((g->muiFlags & kBillboardOpaque) != 0)
    {
        if (g == mpFirstOpaque)
        {
            // The successor has to be read while the group is still linked, so the heads are moved
            // before the list removes it.
            mpFirstOpaque = g->mpNext;
        }
        --muiOpaques;
        // Once the last opaque group goes, its successor is the first transparent group or null,
        // and the opaque run is empty. In the list A, T, removing A moves the head to T, which
        // must not count as opaque.
        if (mpFirstOpaque == mpFirstTransparent)
        {
            mpFirstOpaque = nullptr;
        }
    }
    else
    {
        if (g == mpFirstTransparent)
        {
            mpFirstTransparent = g->mpNext;
        }
        --muiTransparents;
    }
    moGroups.Remove(g);
    // The count is still needed here, so the group is deleted only after its share has been given
    // back.
    muiInUse -= g->muiCount;
    delete g;
    return 0;
}

template <class Group>
void EFBillboardGroupList<Group>::Render(unsigned long mask, bool opaque) const
{
    Group::BeginRender();
    Group* g = opaque ? mpFirstOpaque : mpFirstTransparent;
    // The count ends the walk, because the last opaque group links straight on to the first
    // transparent one. With B, A, T and two opaque groups it stops after A. Groups that are
    // switched off or masked out still use up a step.
    for (uint32_t n = opaque ? muiOpaques : muiTransparents; n > 0 && g != nullptr; --n, g = g->mpNext)
    {
        if (g->muiRenderSwitch != 0 && (g->muiRenderGroupMask & mask) != 0)
        {
            g->Render();
        }
    }
    Group::EndRender();
}

template <class Group>
void EFBillboardGroupList<Group>::Terminate()
{
    // The list owns its groups: deleting them frees their blocks, so pointers and ids that callers
    // still hold are void from here on.
    while (Group* g = moGroups.PopFront())
    {
        delete g;
    }
    mpFirstOpaque = nullptr;
    mpFirstTransparent = nullptr;
    muiInUse = 0;
    muiOpaques = 0;
    muiTransparents = 0;
    muiCurrentGroupID = 0;
    muiBudget = mkDefaultBudget;
    EFBillboardGroupBase::sbReportedBadBillboard = false;
}

template <class Group>
unsigned long EFBillboardGroupList<Group>::Enable(unsigned long id, unsigned long on)
{
    Group* g = Find(id);
    if (g == nullptr)
    {
        return 0xFFFFFFFFul;
    }
    g->muiRenderSwitch = (uint32_t)on;
    return 0;
}

template <class Group>
void EFBillboardGroupList<Group>::SetTexture(unsigned long id, unsigned long textureId)
{
    HGTexture* texture = graphics::TextureDictionary::GetInstance().GetTexture((uint32_t)textureId);
    if (Group* g = Find(id))
    {
        g->SetTexture(texture);
    }
}

template <class Group>
void EFBillboardGroupList<Group>::SetRenderGroup(unsigned long id, unsigned char group)
{
    if (Group* g = Find(id))
    {
        // The mask is replaced, not extended, so a group belongs to one render group at a time.
        g->muiRenderGroupMask = MaskOf(group);
    }
}

// The template's members are defined in this source file, so both uses are instantiated here for
// other sources to link against. A new kind of group needs its own line.
template class EFBillboardGroupList<EFBillboardGroup>;
template class EFBillboardGroupList<EF3DBillboardGroup>;

// --- screen-facing groups ---

EFBillboardGroup::~EFBillboardGroup()
{
    // The arrays are all slices of this one block, so this single call releases them.
    MMFree(mpBlock);
}

int32_t EFBillboardGroup::Init(unsigned long count, unsigned long textureId, unsigned long flags,
                               DTVector3d** positions, unsigned long** colours, float** angles, float** halfWidths,
                               float** halfHeights)
{
    muiCount = (uint32_t)count;
    muiFlags = flags;
    // Each billboard takes 28 bytes, stored as separate arrays: 12 for the place and 4 each for
    // colour, angle, half width and half height. For 10 billboards the arrays start at 0, 120,
    // 160, 200 and 240, and the block ends at 280. The colour slice relies on a 4-byte unsigned
    // long.
    mpBlock = MMMalloc(28 * count);
    uint8_t* at = static_cast<uint8_t*>(mpBlock);
    // A null block is a failure only when something was asked for; an empty group may go without
    // one.
    if (at == nullptr && count != 0)
    {
        return -1;
    }
    mpPositions = reinterpret_cast<DTVector3d*>(at);
    mpColours = reinterpret_cast<unsigned long*>(at + 12 * count);
    mpAngles = reinterpret_cast<float*>(at + 16 * count);
    mpHalfWidths = reinterpret_cast<float*>(at + 20 * count);
    // A caller that passes the same variable for both sizes wants squares: heights then read the
    // width array, and one write sets both. The block keeps its full size either way.
    mpHalfHeights = halfWidths == halfHeights ? mpHalfWidths : reinterpret_cast<float*>(at + 24 * count);
    if (at != nullptr)
    {
        // Billboards the caller has not filled yet have zero size, so they cover nothing.
        std::memset(at, 0, 28 * count);
    }
    *positions = mpPositions;
    *colours = mpColours;
    *angles = mpAngles;
    *halfWidths = mpHalfWidths;
    *halfHeights = mpHalfHeights;
    mpTexture = graphics::TextureDictionary::GetInstance().GetTexture((uint32_t)textureId);
    // An unknown texture fails the whole group. The caller's pointers are already written by then
    // and the block is freed with the group, so they may be used only after the add has returned
    // an id.
    return mpTexture != nullptr ? 0 : -1;
}

void EFBillboardGroup::BeginRender()
{
    HGBillboard_SP::BeginRender();
}

void EFBillboardGroup::EndRender()
{
    HGBillboard_SP::EndRender();
}

void EFBillboardGroup::Render()
{
    BeginStates();
    HGBillboard_SP::BeginNormal(mpTexture, BlendOf(muiFlags), (uint32_t)muiFlags);
    const float* sine = DTTable::mTable[2];
    const float* cosine = DTTable::mTable[3];
    uint32_t i = 0;
    while (i < muiCount)
    {
        // Large groups are split to fit the batch buffer: with a capacity of 100, 250 billboards
        // would go out as 100, 100 and 50.
        const uint32_t n = muiCount - i < HGBillboard_SP::kBatchCapacity ? muiCount - i : HGBillboard_SP::kBatchCapacity;
        sHGBillboardNormal* out = HGBillboard_SP::BeginNormalBatch(n);
        uint32_t filled = 0;
        for (uint32_t end = i + n; i < end; ++i)
        {
            const float numbers[6] = {mpPositions[i].x, mpPositions[i].y, mpPositions[i].z, mpAngles[i],
                                      mpHalfWidths[i], mpHalfHeights[i]};
            if (!Finite(numbers, 6))
            {
                continue;
            }
            // Records are packed: a skipped billboard leaves no gap, since the output index
            // advances only here.
            sHGBillboardNormal& b = out[filled++];
            b.maCentre[0] = mpPositions[i].x;
            b.maCentre[1] = mpPositions[i].y;
            b.maCentre[2] = mpPositions[i].z;
            const unsigned long c = mpColours[i];
            // The lowest byte is the first channel: 0x80FF4020 gives 0x20, 0x40, 0xFF, 0x80.
            b.maColor[0] = (uint8_t)c;
            b.maColor[1] = (uint8_t)(c >> 8);
            b.maColor[2] = (uint8_t)(c >> 16);
            b.maColor[3] = (uint8_t)(c >> 24);
            // 1/2048 of a turn; negative angles wrap through the low eleven bits. The product is held to
            // the int range first (large angles only lose turns).
            const float scaled = 2048.0f * mpAngles[i];  // infinite for angles beyond the float range
            // The divisor is 1024 whole turns, so the remainder keeps the same direction while
            // fitting an int.
            const float turns = std::isfinite(scaled) ? std::fmod(scaled, 2048.0f * 1024.0f) : 0.0f;
            // Angles are in turns: 0.25 gives entry 512, a quarter turn, and -0.25 gives -512,
            // which the mask turns into 1536, three quarters.
            const uint32_t k = (uint32_t)(int32_t)turns & 2047u;
            b.mfSin = sine[k];
            b.mfCos = cosine[k];
            b.mfHalfWidth = mpHalfWidths[i];
            b.mfHalfHeight = mpHalfHeights[i];
            b.muiFlags = (uint32_t)muiFlags;
        }
        // The batch was opened for n records, but rejected billboards may have left fewer; the
        // real number has to be set before the batch is closed.
        HGBillboard_SP::muiLastBatchCount = filled;
        HGBillboard_SP::EndNormalBatch();
    }
    HGBillboard_SP::EndNormal();
    EndStates();
}

// --- 3D groups ---

EF3DBillboardGroup::~EF3DBillboardGroup()
{
    MMFree(mpBlock);
}

int32_t EF3DBillboardGroup::Init(unsigned long count, unsigned long textureId, unsigned long flags,
                                 DTMatrix** matrices, unsigned long** colours, float** halfWidths,
                                 float** halfHeights, DTVector2d** firstUV, DTVector2d** secondUV)
{
    muiCount = (uint32_t)count;
    muiFlags = flags;
    // Each billboard takes 92 bytes: 64 for the matrix, 4 each for colour, half width and half
    // height, and 8 for each of the two texture corners. For 10 billboards the arrays start at 0,
    // 640, 680, 720, 760 and 840, ending at 920.
    mpBlock = MMMalloc(92 * count);
    uint8_t* at = static_cast<uint8_t*>(mpBlock);
    if (at == nullptr && count != 0)
    {
        return -1;
    }
    mpMatrices = reinterpret_cast<DTMatrix*>(at);
    mpColours = reinterpret_cast<unsigned long*>(at + 64 * count);
    mpHalfWidths = reinterpret_cast<float*>(at + 68 * count);
    // As for screen-facing groups, passing one variable for both sizes makes the heights share the
    // width array.
    mpHalfHeights = halfWidths == halfHeights ? mpHalfWidths : reinterpret_cast<float*>(at + 72 * count);
    mpFirstUV = reinterpret_cast<DTVector2d*>(at + 76 * count);
    mpSecondUV = reinterpret_cast<DTVector2d*>(at + 84 * count);
    if (at != nullptr)
    {
        std::memset(at, 0, 92 * count);
    }
    *matrices = mpMatrices;
    *colours = mpColours;
    *halfWidths = mpHalfWidths;
    *halfHeights = mpHalfHeights;
    *firstUV = mpFirstUV;
    *secondUV = mpSecondUV;
    mpTexture = graphics::TextureDictionary::GetInstance().GetTexture((uint32_t)textureId);
    return mpTexture != nullptr ? 0 : -1;
}

void EF3DBillboardGroup::BeginRender()
{
    HGBillboard_SP::BeginRender();
}

void EF3DBillboardGroup::EndRender()
{
    HGBillboard_SP::EndRender();
}

void EF3DBillboardGroup::Render()
{
    if ((muiFlags & kBillboardNoStencilRead) != 0 && gpoGraphicsMgr != nullptr)
    {
        gpoGraphicsMgr->EnableStencilRead(0);
    }
    HGBillboard_SP::Begin3D(mpTexture, BlendOf(muiFlags));
    if ((muiFlags & kBillboardNoZTest) != 0)
    {
        goHGRenderStateMgr.EnableZTest(0);
    }
    const bool diamond = (muiFlags & kBillboardRotatedSquare) != 0;
    uint32_t i = 0;
    while (i < muiCount)
    {
        const uint32_t n = muiCount - i < HGBillboard_SP::kBatchCapacity ? muiCount - i : HGBillboard_SP::kBatchCapacity;
        sHGBillboard3D* out = HGBillboard_SP::Begin3DBatch(n, nullptr);
        uint32_t filled = 0;
        for (uint32_t end = i + n; i < end; ++i)
        {
            const DTMatrix& m = mpMatrices[i];
            const float w = mpHalfWidths[i], h = mpHalfHeights[i];
            // A diamond takes its size from the width alone, so a bad height must not reject it;
            // zero stands in for the check.
            const float numbers[2] = {w, diamond ? 0.0f : h};
            if (!Finite(numbers, 2) || !Finite(&m.m[0][0], 16))
            {
                continue;
            }
            // Rows 0 and 1 are the quad's axes and row 3 its centre. The axes are not normalised,
            // so scale in the matrix also scales the quad.
            const float* x = m[0];
            const float* y = m[1];
            const float* p = m[3];
            float corner[4][3];
            if (diamond)
            {
                // Half the diagonal of a square with half side w is w times the root of 2. With
                // unit axes and w = 1 the corners lie 1.414 from the centre and the sides are 2
                // long, the same square turned by 45 degrees.
                const float d = 1.4142135f * w;
                for (int k = 0; k < 3; ++k)
                {
                    corner[0][k] = p[k] + d * x[k];
                    corner[1][k] = p[k] + d * y[k];
                    corner[2][k] = p[k] - d * y[k];
                    corner[3][k] = p[k] - d * x[k];
                }
            }
            else
            {
                for (int k = 0; k < 3; ++k)
                {
                    const float a = w * x[k], b = h * y[k];
                    // With w = 2, h = 1 and unit axes, the corners lie at (2, -1), (-2, -1), (2,
                    // 1) and (-2, 1) from the centre. Corners 0 and 3 are opposite each other, as
                    // they are in the diamond.
                    corner[0][k] = p[k] + a - b;
                    corner[1][k] = p[k] - a - b;
                    corner[2][k] = p[k] + a + b;
                    corner[3][k] = p[k] - a + b;
                }
            }
            const DTVector2d& uv0 = mpFirstUV[i];
            const DTVector2d& uv1 = mpSecondUV[i];
            // Same order as the corners: the first U goes to the +x side and the first V to the -y
            // side. Changing either order alone would twist the picture.
            const float uv[4][2] = {{uv0.x, uv0.y}, {uv1.x, uv0.y}, {uv0.x, uv1.y}, {uv1.x, uv1.y}};
            const unsigned long c = mpColours[i];
            sHGBillboard3D& b = out[filled++];
            for (int k = 0; k < 4; ++k)
            {
                sHGBillboard3D::Corner& o = b.maCorners[k];
                std::memcpy(o.maPos, corner[k], sizeof(o.maPos));
                // The 3D vertex takes one 32-bit value per channel, unlike the bytes of the
                // screen-facing record, and the colour is repeated for each corner.
                o.maColor[0] = (uint32_t)(c & 0xFF);
                o.maColor[1] = (uint32_t)((c >> 8) & 0xFF);
                o.maColor[2] = (uint32_t)((c >> 16) & 0xFF);
                o.maColor[3] = (uint32_t)((c >> 24) & 0xFF);
                o.maUV[0] = uv[k][0];
                o.maUV[1] = uv[k][1];
            }
        }
        HGBillboard_SP::muiLastBatchCount = filled;
        HGBillboard_SP::End3DBatch();
    }
    HGBillboard_SP::End3D();
    if ((muiFlags & kBillboardNoZTest) != 0)
    {
        goHGRenderStateMgr.EnableZTest(1);
    }
    if ((muiFlags & kBillboardNoStencilRead) != 0 && gpoGraphicsMgr != nullptr)
    {
        gpoGraphicsMgr->EnableStencilRead(0);
    }
}

// --- managers ---

unsigned long EFBillboardMgr::AddBillboardGroup(unsigned long count, unsigned long textureId, unsigned long flags,
                                                DTVector3d** positions, unsigned long** colours, float** angles,
                                                float** halfWidths, float** halfHeights)
{
    // Checked before anything is allocated; a refusal leaves the caller's pointers unwritten.
    if (!moList.Fits(count))
    {
        return 0xFFFFFFFFul;
    }
    EFBillboardGroup* g = new EFBillboardGroup();
    if (g->Init(count, textureId, flags, positions, colours, angles, halfWidths, halfHeights) != 0)
    {
        // The group is not registered yet, so it is deleted directly; the list's totals were not
        // touched.
        delete g;
        return 0xFFFFFFFFul;
    }
    return moList.Register(g);
}

unsigned long EF3DBillboardMgr::Add3DBillboardGroup(unsigned long count, unsigned long textureId,
                                                    unsigned long flags, DTMatrix** matrices,
                                                    unsigned long** colours, float** halfWidths,
                                                    float** halfHeights, DTVector2d** firstUV,
                                                    DTVector2d** secondUV)
{
    if (!moList.Fits(count))
    {
        return 0xFFFFFFFFul;
    }
    EF3DBillboardGroup* g = new EF3DBillboardGroup();
    if (g->Init(count, textureId, flags, matrices, colours, halfWidths, halfHeights, firstUV, secondUV) != 0)
    {
        delete g;
        return 0xFFFFFFFFul;
    }
    // Registered only after Init has succeeded, so the list never holds a half-built group; from
    // here the list owns it.
    return moList.Register(g);
}
