// Billboard groups: logic owns the data of many small quads in arrays inside a group and writes them when it
// likes; every frame the groups are drawn from the arrays as they stand, in batches of the billboard layer.
// Screen-facing groups (EFBillboardMgr) face the camera; 3D groups (EF3DBillboardMgr) are placed by a matrix
// per billboard. Both managers are made by the engine controller and drawn by the billboard phases.
#pragma once

#include <cstdint>

#include "Libraries/Base/Collections/DTSimpleLinkList.h"
#include "Libraries/Base/Math/DTVector2d.h"
#include "Libraries/Base/Math/DTVector3d.h"

class DTMatrix;
class HGTexture;

// Group flags, fixed at creation.
enum EFBillboardGroupFlags : unsigned long
{
    kBillboardNoStencilRead = 0x01,
    kBillboardNoZTest = 0x02,
    kBillboardAdditive = 0x04,
    kBillboardSubtractive = 0x08,  // wins over the other two
    kBillboardAlphaBlend = 0x10,   // wins over additive
    kBillboardOpaque = 0x20,       // the opaque phase; else the transparent one
    kBillboardUpright = 0x80,      // screen-facing groups
    kBillboardRotatedSquare = 0x100,  // screen-facing: rotated square; 3D: diamond corners
};

// What both kinds of group share: list link, size, texture, switches.
struct EFBillboardGroupBase
{
    static uint32_t BlendTypeOf(unsigned long flags);
    // The stencil and Z switches of the flags, before and after drawing.
    void BeginStates() const;
    void EndStates() const;
    // A billboard whose numbers are not finite is left out, said once until the managers terminate.
    static bool Finite(const float* values, uint32_t count);
    static bool sbReportedBadBillboard;

    uint32_t muiCount = 0;
    HGTexture* mpTexture = nullptr;
    unsigned long muiFlags = 0;
    uint32_t muiRenderSwitch = 1;
    unsigned long muiId = 0;
    uint32_t muiRenderGroupMask = 1;
    void* mpBlock = nullptr;  // the one data block of the arrays
};

class EFBillboardGroup : public EFBillboardGroupBase
{
public:
    EFBillboardGroup() = default;
    ~EFBillboardGroup();
    EFBillboardGroup(const EFBillboardGroup&) = delete;
    EFBillboardGroup& operator=(const EFBillboardGroup&) = delete;

    // 0, or -1 when the texture is unknown (the arrays written through the out-pointers are not to be used).
    int32_t Init(unsigned long count, unsigned long textureId, unsigned long flags, DTVector3d** positions,
                 unsigned long** colours, float** angles, float** halfWidths, float** halfHeights);
    void Render();
    void SetTexture(HGTexture* texture) { mpTexture = texture; }
    static void BeginRender();
    static void EndRender();

    EFBillboardGroup* mpNext = nullptr;
    DTVector3d* mpPositions = nullptr;
    unsigned long* mpColours = nullptr;
    float* mpAngles = nullptr;  // turns
    float* mpHalfWidths = nullptr;
    float* mpHalfHeights = nullptr;
};

class EF3DBillboardGroup : public EFBillboardGroupBase
{
public:
    EF3DBillboardGroup() = default;
    ~EF3DBillboardGroup();
    EF3DBillboardGroup(const EF3DBillboardGroup&) = delete;
    EF3DBillboardGroup& operator=(const EF3DBillboardGroup&) = delete;

    int32_t Init(unsigned long count, unsigned long textureId, unsigned long flags, DTMatrix** matrices,
                 unsigned long** colours, float** halfWidths, float** halfHeights, DTVector2d** firstUV,
                 DTVector2d** secondUV);
    void Render();
    void SetTexture(HGTexture* texture) { mpTexture = texture; }
    static void BeginRender();
    static void EndRender();

    EF3DBillboardGroup* mpNext = nullptr;
    DTMatrix* mpMatrices = nullptr;
    unsigned long* mpColours = nullptr;
    float* mpHalfWidths = nullptr;
    float* mpHalfHeights = nullptr;
    DTVector2d* mpFirstUV = nullptr;
    DTVector2d* mpSecondUV = nullptr;
};

// The bookkeeping both managers share: budget, list order (opaque groups first, newest first; transparent
// groups after them in creation order), ids and the two phases.
template <class Group>
class EFBillboardGroupList
{
public:
    EFBillboardGroupList(uint32_t defaultBudget, unsigned long idBase)
        : muiBudget(defaultBudget), mkDefaultBudget(defaultBudget), mkIdBase(idBase)
    {
    }
    ~EFBillboardGroupList() { Terminate(); }

    // True when `count` more billboards fit the budget left.
    bool Fits(unsigned long count) const
    {
        const uint32_t left = muiInUse >= muiBudget ? 0 : muiBudget - muiInUse;
        return count <= left;
    }
    // Files an initialised group; returns its id.
    unsigned long Register(Group* group);
    Group* Find(unsigned long id) const;
    // 0, or -1 when no group has the id.
    unsigned long Remove(unsigned long id);
    void Render(unsigned long mask, bool opaque) const;
    void Terminate();
    // The operations of the managers on the first group of the id: the enable answers 0, or -1 for no
    // group; the texture (null when unknown) and the render group (a mask no phase matches from 32 on)
    // change nothing without a group.
    unsigned long Enable(unsigned long id, unsigned long on);
    void SetTexture(unsigned long id, unsigned long textureId);
    void SetRenderGroup(unsigned long id, unsigned char group);

    uint32_t muiBudget;
    Group* mpFirstOpaque = nullptr;
    Group* mpFirstTransparent = nullptr;
    DTSimpleLinkList<Group> moGroups;
    uint32_t muiInUse = 0;
    uint32_t muiOpaques = 0;
    uint32_t muiTransparents = 0;
    uint32_t muiCurrentGroupID = 0;

private:
    const uint32_t mkDefaultBudget;
    const unsigned long mkIdBase;
};

class EFBillboardMgr
{
public:
    static constexpr uint32_t kDefaultBudget = 500;
    static constexpr unsigned long kIdBase = 0x66800000;

    EFBillboardMgr() : moList(kDefaultBudget, kIdBase) {}

    // The id, or -1 (0xFFFFFFFF) when the group does not fit the budget or its texture is unknown.
    unsigned long AddBillboardGroup(unsigned long count, unsigned long textureId, unsigned long flags,
                                    DTVector3d** positions, unsigned long** colours, float** angles,
                                    float** halfWidths, float** halfHeights);
    unsigned long RemoveBillboardGroup(unsigned long id) { return moList.Remove(id); }
    unsigned long EnableBillboardGroupRender(unsigned long id, unsigned long on) { return moList.Enable(id, on); }
    void SetBillboardGroupTexture(unsigned long id, unsigned long textureId) { moList.SetTexture(id, textureId); }
    void SetBillboardRenderGroup(unsigned long id, unsigned char group) { moList.SetRenderGroup(id, group); }
    void RenderOpaqueBillBoard(unsigned long mask) { moList.Render(mask, true); }
    void RenderTransparentBillBoard(unsigned long mask) { moList.Render(mask, false); }
    void Terminate() { moList.Terminate(); }

    EFBillboardGroupList<EFBillboardGroup> moList;
};

class EF3DBillboardMgr
{
public:
    static constexpr uint32_t kDefaultBudget = 50;
    static constexpr unsigned long kIdBase = 0x67800000;

    EF3DBillboardMgr() : moList(kDefaultBudget, kIdBase) {}

    unsigned long Add3DBillboardGroup(unsigned long count, unsigned long textureId, unsigned long flags,
                                      DTMatrix** matrices, unsigned long** colours, float** halfWidths,
                                      float** halfHeights, DTVector2d** firstUV, DTVector2d** secondUV);
    unsigned long Remove3DBillboardGroup(unsigned long id) { return moList.Remove(id); }
    unsigned long Enable3DBillboardGroupRender(unsigned long id, unsigned long on) { return moList.Enable(id, on); }
    void Set3DBillboardGroupTexture(unsigned long id, unsigned long textureId) { moList.SetTexture(id, textureId); }
    void Set3DBillboardRenderGroup(unsigned long id, unsigned char group) { moList.SetRenderGroup(id, group); }
    void RenderOpaqueBillBoard(unsigned long mask) { moList.Render(mask, true); }
    void RenderTransparentBillBoard(unsigned long mask) { moList.Render(mask, false); }
    void Terminate() { moList.Terminate(); }

    EFBillboardGroupList<EF3DBillboardGroup> moList;
};

extern EFBillboardMgr* gpoBillboardMgr;
extern EF3DBillboardMgr* gpo3DBillboardMgr;
