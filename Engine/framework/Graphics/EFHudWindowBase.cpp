/*
 * Implements what HUD windows share: tree links, layout, timers and backgrounds, with
 * SpecificUpdate and SpecificRender called for the rest. Positions and sizes are fractions;
 * UpdateDirty turns them into pixels, and ComputeDimensions derives the final rectangle, render
 * priority and clip box. Layout setters only mark the window and its descendants dirty, and Update
 * does the work later, parents before children. Changes to the tree or a priority also tell
 * gpoHudMgr that its render list is stale. A valid window stays in the manager's map until it is
 * destroyed, with or without a parent.
 */
#include "Engine/framework/Graphics/EFHudWindowBase.h"

#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/WII/HGHud_SP.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/QuadPalette.h"
#include "Engine/framework/Database/Text/Font.h"
#include "Engine/framework/Graphics/EFHudMgr.h"

namespace
{
// 1.333333 as the float 0x3FAAAAA8.
const float kAspect = 1.333333f;

float AspectScaleFactor()
{
    return HGGraphicsMgr::GetInstance()->GetAspectScaleFactor();
}

void SetSubtreeDirty(EFHudWindowBase* w)
{
    if (w != nullptr)
    {
        w->SetDirty();
    }
}

void RenderOrderDirty()
{
    if (gpoHudMgr != nullptr)
    {
        gpoHudMgr->SetRenderOrderDirty();
    }
}
}  // namespace

uint32_t HudColor(const uint8_t rgba[4])
{
    // Red lands in the top byte and alpha in the lowest: {255, 128, 0, 255} gives 0xFF8000FF. The
    // casts matter because a uint8_t promotes to int, where 255 << 24 does not fit.
    return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
}

// Checks all four channels before writing, so a refused colour leaves out untouched.
bool HudColorBytes(const float rgba[4], uint8_t out[4])
{
    for (int k = 0; k < 4; ++k)
    {
        // Written as a negated range test so that a NaN is refused as well.
        if (!(rgba[k] >= 0.0f && rgba[k] <= 1.0f))
        {
            return false;
        }
    }
    for (int k = 0; k < 4; ++k)
    {
        // Truncates: 0.5 gives 127, and only 1.0 gives 255.
        out[k] = static_cast<uint8_t>(255.0f * rgba[k]);
    }
    return true;
}

EFHudWindowBase::EFHudWindowBase(HudWinType_e kind, EFHudWindowBase* parent, unsigned long flags, short priority)
    : muHandle(0),
      muId(0),
      meKind(kind),
      muFlags(static_cast<uint32_t>(flags)),
      miPriority(priority),
      miRenderPriority(priority),
      mpParent(nullptr),
      mpNextSibling(nullptr),
      mpFirstChild(nullptr),
      mpNextInRenderList(nullptr),
      mbBackgroundFromPalette(1),
      muBackgroundColorIndex(0),
      mfBorderX(0.0f),
      mfBorderY(0.0f),
      mfTimer(0.0f),
      mfX(0.0f),
      mfY(0.0f),
      mfWidth(1.0f),
      mfHeight(1.0f),
      mfPixelX(0.0f),
      mfPixelY(0.0f),
      mfPixelWidth(0.0f),
      mfPixelHeight(0.0f),
      mfRectX(0.0f),
      mfRectY(0.0f),
      mfRectWidth(0.0f),
      mfRectHeight(0.0f),
      mfClipX(0.0f),
      mfClipY(0.0f),
      mfClipWidth(0.0f),
      mfClipHeight(0.0f),
      mbDirty(true),
      mbValid(false)
{
    std::memset(maBackgroundColors, 0, sizeof(maBackgroundColors));
    // Written after the memset because the index shares its storage with the colour bytes, and a
    // new window starts in palette mode.
    muBackgroundColorIndex = 0;
    if (gpoHudMgr == nullptr || !gpoHudMgr->ReserveHandle(&muHandle))
    {
        return;  // no handle: the manager destroys the window again
    }
    mbValid = true;
    muId = gpoHudMgr->NextWindowId();
    gpoHudMgr->AddHudWindow(this);
    EFHudWindowBase* to = parent != nullptr ? parent : gpoHudMgr->GetRoot();
    if (to != nullptr && to != this)
    {
        to->AddChild(this);
    }
}

// Deletes the whole subtree. The window leaves its parent first, while its sibling link is still
// intact.
EFHudWindowBase::~EFHudWindowBase()
{
    if (mpParent != nullptr)
    {
        mpParent->RemoveChild(this);
    }
    while (mpFirstChild != nullptr)
    {
        EFHudWindowBase* child = mpFirstChild;
        // The child is cut loose by hand, so its destructor finds no parent and does not call
        // RemoveChild on a window that is already being destroyed.
        mpFirstChild = child->mpNextSibling;
        child->mpNextSibling = nullptr;
        child->mpParent = nullptr;
        delete child;
    }
    RenderOrderDirty();
    // An invalid window never got a handle; releasing its 0 would upset the manager's count.
    if (mbValid && gpoHudMgr != nullptr)
    {
        gpoHudMgr->RemoveHudWindow(muHandle);
        gpoHudMgr->ReleaseHandle(muHandle);
    }
}

void EFHudWindowBase::Unlink(EFHudWindowBase* child)
{
    // Walking the links rather than the windows lets the first child and a later one be removed in
    // the same way. A window that is not a child changes nothing.
    for (EFHudWindowBase** link = &mpFirstChild; *link != nullptr; link = &(*link)->mpNextSibling)
    {
        if (*link == child)
        {
            *link = child->mpNextSibling;
            child->mpNextSibling = nullptr;
            child->mpParent = nullptr;
            return;
        }
    }
}

// The walk up starts at window itself, so a window holds itself and AddChild refuses to put it
// under itself.
bool EFHudWindowBase::Holds(const EFHudWindowBase* window) const
{
    for (const EFHudWindowBase* w = window; w != nullptr; w = w->mpParent)
    {
        if (w == this)
        {
            return true;
        }
    }
    return false;
}

void EFHudWindowBase::AddChild(EFHudWindowBase* child)
{
    // A window placed under its own descendant would leave the tree as a loop no walk ends.
    if (child == nullptr || child->mpParent == this || child->Holds(this))
    {
        return;
    }
    // A window that moves leaves its old parent first; otherwise overwriting its sibling link
    // would cut the old parent's list short.
    if (child->mpParent != nullptr)
    {
        EFHudWindowBase* old = child->mpParent;
        old->Unlink(child);
        SetSubtreeDirty(child);
        SetSubtreeDirty(old);
        RenderOrderDirty();
    }
    child->mpParent = this;
    // New children go to the front, so mpFirstChild is the one added last.
    child->mpNextSibling = mpFirstChild;
    mpFirstChild = child;
    SetSubtreeDirty(child);
    SetDirty();
    RenderOrderDirty();
}

// Only detaches: the window keeps its handle and its place in the manager's map, so it can be
// found and attached again.
void EFHudWindowBase::RemoveChild(EFHudWindowBase* child)
{
    if (child == nullptr || child->mpParent != this)
    {
        return;
    }
    Unlink(child);
    SetSubtreeDirty(child);
    SetDirty();
    RenderOrderDirty();
}

// The render priority holds the raw value until ComputeDimensions clamps it. Children with
// kRelativePriority add it to their own, so they have to be laid out again too.
void EFHudWindowBase::SetPriority(short priority)
{
    miPriority = miRenderPriority = priority;
    RenderOrderDirty();
    SetDirty();
}

void EFHudWindowBase::SetDirty()
{
    mbDirty = true;
    for (EFHudWindowBase* c = mpFirstChild; c != nullptr; c = c->mpNextSibling)
    {
        c->SetDirty();
    }
}

// The window that layout is measured against: the parent, or the root for a detached window. The
// root gets itself, so callers must be ready for a result equal to this.
const EFHudWindowBase* EFHudWindowBase::Reference() const
{
    if (mpParent != nullptr)
    {
        return mpParent;
    }
    return gpoHudMgr != nullptr && gpoHudMgr->GetRoot() != nullptr ? gpoHudMgr->GetRoot() : this;
}

void EFHudWindowBase::UpdateDirty()
{
    if (!mbDirty)
    {
        return;
    }
    EFHudWindowBase* parent = const_cast<EFHudWindowBase*>(Reference());
    // The root is its own reference and would call itself without end if this were not tested.
    if (parent != this)
    {
        parent->UpdateDirty();
    }
    const float s = AspectScaleFactor();
    const float w = gpoHudMgr != nullptr ? gpoHudMgr->GetScreenWidth() : 0.0f;
    const float h = gpoHudMgr != nullptr ? gpoHudMgr->GetScreenHeight() : 0.0f;
    mfPixelX = mfX * w;
    mfPixelY = mfY * h;
    mfPixelWidth = mfWidth * w;
    // On a 640 pixel wide screen a width of 0.5 is 320 pixels, and this correction makes it 240.
    // With a scale factor of 1 only the height correction below can apply; at kAspect only this
    // one can.
    if ((muFlags & kWideScreenWidth) != 0 && s > 1.0f)
    {
        mfPixelWidth /= kAspect;
    }
    mfPixelHeight = mfHeight * h;
    if ((muFlags & kNarrowScreenHeight) != 0 && s < kAspect)
    {
        mfPixelHeight /= kAspect;
    }
    ComputeDimensions(parent);
    mbDirty = false;
}

// Starts from the pixel values each time and not from the last rectangle, so Update can call it
// twice in a frame without offsets adding up. p must already be laid out.
void EFHudWindowBase::ComputeDimensions(const EFHudWindowBase* p)
{
    mfRectX = mfPixelX;
    mfRectY = mfPixelY;
    mfRectWidth = mfPixelWidth;
    mfRectHeight = mfPixelHeight;
    // kRelativeSize brings relative position with it. With a parent at x 100 and 200 wide, mfX 0.5
    // gives 0.5 * 200 + 100 = 200.
    if ((muFlags & (kRelativePosition | kRelativeSize)) != 0)
    {
        mfRectX = mfX * p->mfRectWidth + p->mfRectX;
        mfRectY = mfY * p->mfRectHeight + p->mfRectY;
        if ((muFlags & kRelativeSize) != 0)
        {
            const float s = AspectScaleFactor();
            mfRectWidth = mfWidth * p->mfRectWidth;
            if ((muFlags & kWideScreenWidth) != 0 && s > 1.0f)
            {
                mfRectWidth /= kAspect;
            }
            mfRectHeight = mfHeight * p->mfRectHeight;
            if ((muFlags & kNarrowScreenHeight) != 0 && s < kAspect)
            {
                mfRectHeight /= kAspect;
            }
        }
    }
    if ((muFlags & kCentreX) != 0)
    {
        // Adds half of the free space to the position already set: a width of 100 in a parent of
        // 200 moves by 50. Aligning right, below, adds all 100.
        mfRectX += 0.5f * (p->mfRectWidth - mfRectWidth);
    }
    if ((muFlags & kCentreY) != 0)
    {
        mfRectY += 0.5f * (p->mfRectHeight - mfRectHeight);
    }
    if ((muFlags & kAlignRight) != 0)
    {
        mfRectX += p->mfRectWidth - mfRectWidth;
    }
    if ((muFlags & kAlignBottom) != 0)
    {
        mfRectY += p->mfRectHeight - mfRectHeight;
    }
    // Summed in 32 bits, so two large 16-bit priorities cannot wrap before the clamp to
    // 0..kMaxRenderPriority.
    int32_t priority = miPriority;
    if ((muFlags & kRelativePriority) != 0 && p != this)
    {
        priority += p->miRenderPriority;
    }
    miRenderPriority = static_cast<int16_t>(priority < 0 ? 0 : priority > kMaxRenderPriority ? kMaxRenderPriority
                                                                                              : priority);
    mfClipX = mfRectX;
    mfClipY = mfRectY;
    mfClipWidth = mfRectWidth;
    mfClipHeight = mfRectHeight;
    // Cuts the box down to the parent's clip box, which already carries the limits of the windows
    // above it. With a parent clip of 0 to 100, a child at -20 and 50 wide is clipped to x 0,
    // width 30; one at 80 and 50 wide to width 20. A window without a parent keeps its full
    // rectangle.
    if (mpParent != nullptr)
    {
        const EFHudWindowBase& c = *mpParent;
        if (mfClipX < c.mfClipX)
        {
            mfClipWidth -= c.mfClipX - mfClipX;
            mfClipX = c.mfClipX;
        }
        if (mfClipY < c.mfClipY)
        {
            mfClipHeight -= c.mfClipY - mfClipY;
            mfClipY = c.mfClipY;
        }
        if (mfClipX + mfClipWidth > c.mfClipX + c.mfClipWidth)
        {
            mfClipWidth = c.mfClipX + c.mfClipWidth - mfClipX;
        }
        if (mfClipY + mfClipHeight > c.mfClipY + c.mfClipHeight)
        {
            mfClipHeight = c.mfClipY + c.mfClipHeight - mfClipY;
        }
    }
}

void EFHudWindowBase::Update(float dt)
{
    // Nothing below a hidden window is updated either, and its timer stands still.
    if ((muFlags & (kDeletePending | kHidden)) != 0)
    {
        return;
    }
    UpdateDirty();
    if (std::fabs(mfClipWidth) >= 0.5f && std::fabs(mfClipHeight) >= 0.5f)
    {
        // Bit 0x2 of the result asks for the layout to be done again after the window changed
        // itself.
        if ((SpecificUpdate(dt) & 0x2) != 0)
        {
            ComputeDimensions(Reference());
        }
    }
    for (EFHudWindowBase* c = mpFirstChild; c != nullptr; c = c->mpNextSibling)
    {
        c->Update(dt);
    }
    if ((muFlags & kTimerRunning) != 0)
    {
        mfTimer -= dt;
        // With 0.05 s left and a dt of 0.03 the timer ends in the second update, at -0.01. Without
        // either timer flag it simply stops.
        if (mfTimer <= 0.0f)
        {
            if ((muFlags & kHideOnTimer) != 0)
            {
                muFlags |= kHidden;
            }
            if ((muFlags & kDeleteOnTimer) != 0)
            {
                muFlags |= kDeletePending;
            }
            muFlags &= ~kTimerRunning;
        }
    }
    // Windows only mark themselves for deletion and the parent deletes them here, once the loop
    // above no longer needs their sibling links. A child whose timer ran out is therefore gone in
    // the same update.
    for (EFHudWindowBase* c = mpFirstChild; c != nullptr;)
    {
        EFHudWindowBase* next = c->mpNextSibling;
        if ((c->muFlags & kDeletePending) != 0)
        {
            delete c;  // its destructor unlinks it
        }
        c = next;
    }
}

void EFHudWindowBase::Render(EFCamera* camera)
{
    // Tested again here because a timer can hide a window without marking the render list stale.
    if ((muFlags & kHidden) != 0 || std::fabs(mfClipWidth) < 0.5f || std::fabs(mfClipHeight) < 0.5f)
    {
        return;
    }
    if ((muFlags & kBackground) != 0)
    {
        DrawBackGround();
    }
    SpecificRender(camera);
}

// Fills out with one packed colour per corner, either from the window's own bytes or from the
// palette entry.
void EFHudWindowBase::ChooseColors(uint32_t fromPalette, uint32_t index, const uint8_t own[4][4], uint32_t out[4])
{
    database::QuadPalette* palette =
        database::gpDebugFont != nullptr ? database::gpDebugFont->GetPalette() : nullptr;
    database::QuadPalette::Entry* entry = fromPalette != 0 && palette != nullptr ? palette->GetEntry(index) : nullptr;
    for (int k = 0; k < 4; ++k)
    {
        // Without the debug font's palette a palette colour is white.
        static const uint8_t kWhite[4] = {255, 255, 255, 255};
        out[k] = HudColor(fromPalette == 0 ? own[k] : entry != nullptr ? entry->maColors[k] : kWhite);
    }
}

// Corners are numbered left to right, then top to bottom: 0 and 1 above, 2 and 3 below. Every
// vertex takes the render priority as its depth.
void EFHudWindowBase::DrawBackGround()
{
    uint32_t c[4];
    ChooseColors(mbBackgroundFromPalette, muBackgroundColorIndex, maBackgroundColors, c);
    const float x = mfRectX, y = mfRectY, w = mfRectWidth, h = mfRectHeight;
    const uint32_t depth = static_cast<uint32_t>(miRenderPriority);
    auto vertex = [&](float vx, float vy, uint32_t colour) {
        HGHud_BC::sHGHudVertex v = {0.0f, 0.0f, colour, vx, vy, depth};
        return v;
    };
    HGHud_BC::sHGHudVertex quad[4] = {vertex(x, y, c[0]), vertex(x + w, y, c[1]), vertex(x, y + h, c[2]),
                                      vertex(x + w, y + h, c[3])};
    HGHud_SP::RenderQuad(quad, nullptr);
    if (mfBorderX == 0.0f && mfBorderY == 0.0f)
    {
        return;
    }
    const EFHudWindowBase* p = Reference();
    float bx, by;
    if ((muFlags & kBorderFromParent) != 0)
    {
        bx = mfBorderX * p->mfRectWidth;
        by = mfBorderY * p->mfRectHeight;
    }
    else
    {
        // Here the border values give the size of the outer frame as a fraction of the parent: 0.5
        // of 400 is 200, so a window 160 wide gets (200 - 160) / 2 = 20 pixels on each side. With
        // kBorderFromParent the fraction is the border's own thickness.
        bx = (mfBorderX * p->mfRectWidth - w) * 0.5f;
        by = (mfBorderY * p->mfRectHeight - h) * 0.5f;
    }
    const float ox[4] = {x - bx, x + w + bx, x - bx, x + w + bx};
    const float oy[4] = {y - by, y - by, y + h + by, y + h + by};
    const float ix[4] = {x, x + w, x, x + w};
    const float iy[4] = {y, y, y + h, y + h};
    // Corner pairs for the top, right, bottom and left strips. Each strip runs from colour 0, with
    // alpha 0, on the outer frame to the corner colours on the window's edge.
    const int edges[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
    for (const auto& e : edges)
    {
        HGHud_BC::sHGHudVertex edge[4] = {vertex(ox[e[0]], oy[e[0]], 0), vertex(ox[e[1]], oy[e[1]], 0),
                                          vertex(ix[e[0]], iy[e[0]], c[e[0]]), vertex(ix[e[1]], iy[e[1]], c[e[1]])};
        HGHud_SP::RenderQuad(edge, nullptr);
    }
}

// RenderSort inserts into whatever the links hold, so they are emptied over the subtree before a
// new list is built.
void EFHudWindowBase::ClearChildPriorityList()
{
    mpNextInRenderList = nullptr;
    for (EFHudWindowBase* c = mpFirstChild; c != nullptr; c = c->mpNextSibling)
    {
        c->ClearChildPriorityList();
    }
}

// Also searches the siblings that follow this window, and does so before its children; only a call
// on the root covers exactly the tree.
EFHudWindowBase* EFHudWindowBase::FindHudWindow(unsigned long id)
{
    if (muId == id)
    {
        return this;
    }
    if (mpNextSibling != nullptr)
    {
        if (EFHudWindowBase* found = mpNextSibling->FindHudWindow(id))
        {
            return found;
        }
    }
    return mpFirstChild != nullptr ? mpFirstChild->FindHudWindow(id) : nullptr;
}

void EFHudWindowBase::SetFlags(uint32_t mask)
{
    const uint32_t before = muFlags;
    muFlags |= mask;
    // Setting a flag that is already set costs no rebuild of the render list. A real change does,
    // since kHidden decides which windows are listed.
    if (muFlags != before)
    {
        RenderOrderDirty();
    }
}

void EFHudWindowBase::ResetFlags(uint32_t mask)
{
    const uint32_t before = muFlags;
    muFlags &= ~mask;
    if (muFlags != before)
    {
        RenderOrderDirty();
    }
}

// The flag is set directly, as a running timer does not affect the render order. Zero or less runs
// out in the next Update that reaches the window.
void EFHudWindowBase::SetTimer(float seconds)
{
    mfTimer = seconds;
    muFlags |= kTimerRunning;
}

void EFHudWindowBase::SetPosition(float x, float y)
{
    mfX = x;
    mfY = y;
    SetDirty();
}

void EFHudWindowBase::SetDimensions(float width, float height)
{
    mfWidth = width;
    mfHeight = height;
    SetDirty();
}

// Nothing is marked dirty, because DrawBackGround reads these values at each draw. The background
// shows only while kBackground is set.
void EFHudWindowBase::SetBackground(uint32_t paletteIndex, float borderX, float borderY)
{
    mbBackgroundFromPalette = 1;
    muBackgroundColorIndex = paletteIndex;
    mfBorderX = borderX;
    mfBorderY = borderY;
}

void EFHudWindowBase::SetBackgroundBorder(float borderX, float borderY)
{
    mfBorderX = borderX;
    mfBorderY = borderY;
}

// Bit k of mask stands for corner k: 3 colours the two upper corners, 15 all four. A bad mask or
// colour returns false and changes nothing.
bool EFHudWindowBase::SetBackgroundColors(uint32_t mask, const float rgba[4])
{
    uint8_t bytes[4];
    if (mask < 1 || mask > 15 || !HudColorBytes(rgba, bytes))
    {
        return false;
    }
    if (mbBackgroundFromPalette != 0)
    {
        std::memset(maBackgroundColors, 0, sizeof(maBackgroundColors));  // the index shares the bytes
    }
    mbBackgroundFromPalette = 0;
    for (int k = 0; k < 4; ++k)
    {
        if ((mask & (1u << k)) != 0)
        {
            std::memcpy(maBackgroundColors[k], bytes, 4);
        }
    }
    return true;
}
