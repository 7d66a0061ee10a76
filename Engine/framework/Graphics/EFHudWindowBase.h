// A node of the HUD window tree: a rectangle over the 3D scene in screen pixels, placed in fractions of
// the screen or of its parent, with an optional background, timers and deferred deletion. Windows are
// made only through the HUD manager and addressed by logic through their handle.
#pragma once

#include <cstdint>

class EFCamera;

enum HudWinType_e : uint32_t
{
    HUD_WINDOW_PLAIN = 0,
    HUD_WINDOW_TEXT = 1,
    HUD_WINDOW_2D = 2,
    HUD_WINDOW_3D = 3,
};

class EFHudWindowBase
{
public:
    enum : uint32_t
    {
        kRelativePosition = 0x00000001,
        kRelativeSize = 0x00000002,
        kRelativePriority = 0x00000004,
        kCentreX = 0x00000008,
        kCentreY = 0x00000010,
        kAlignRight = 0x00000020,
        kAlignBottom = 0x00000040,
        kHidden = 0x00000100,
        kHideOnTimer = 0x00000200,
        kDeleteOnTimer = 0x00000400,
        kBackground = 0x00000800,
        kBorderFromParent = 0x00001000,
        kWideScreenWidth = 0x04000000,
        kNarrowScreenHeight = 0x08000000,
        kDeletePending = 0x40000000,
        kTimerRunning = 0x80000000,
    };
    static constexpr uint32_t kHandleBase = 0x65FFF000u;
    static constexpr uint32_t kRootHandle = 0xFFFFFFFFu;
    static constexpr int16_t kMaxRenderPriority = 1024;

    // Handles come from the manager's allocator: IsValid is false when every handle was taken, and such
    // a window must be destroyed at once.
    EFHudWindowBase(HudWinType_e kind, EFHudWindowBase* parent, unsigned long flags, short priority);
    virtual ~EFHudWindowBase();
    EFHudWindowBase(const EFHudWindowBase&) = delete;
    EFHudWindowBase& operator=(const EFHudWindowBase&) = delete;

    virtual bool IsUsingUnloadingResource(unsigned short loadUnitIndex) { return (void)loadUnitIndex, false; }
    // Bit 0x2 of the result: the size changed and the rectangle is computed again.
    virtual uint32_t SpecificUpdate(float dt) { return (void)dt, 0; }
    virtual void SpecificRender(EFCamera* camera) { (void)camera; }
    virtual void ComputeDimensions(const EFHudWindowBase* parent);

    bool IsValid() const { return mbValid; }
    void AddChild(EFHudWindowBase* child);
    void RemoveChild(EFHudWindowBase* child);
    void SetPriority(short priority);
    void SetDirty();
    void UpdateDirty();
    void Update(float dt);
    void Render(EFCamera* camera);
    void DrawBackGround();
    void ClearChildPriorityList();
    EFHudWindowBase* FindHudWindow(unsigned long id);

    // What logic changes through the HUD group.
    void SetFlags(uint32_t mask);
    void ResetFlags(uint32_t mask);
    void SetTimer(float seconds);
    void SetPosition(float x, float y);
    void SetDimensions(float width, float height);
    void SetBackground(uint32_t paletteIndex, float borderX, float borderY);
    void SetBackgroundBorder(float borderX, float borderY);
    // False (nothing changed) for a mask outside 1-15 or a component outside 0-1.
    bool SetBackgroundColors(uint32_t mask, const float rgba[4]);
    // This window's subtree holds `window`.
    bool Holds(const EFHudWindowBase* window) const;

    uint32_t GetHandle() const { return muHandle; }
    HudWinType_e GetKind() const { return meKind; }
    EFHudWindowBase* GetParent() const { return mpParent; }
    EFHudWindowBase* GetFirstChild() const { return mpFirstChild; }
    EFHudWindowBase* GetNextSibling() const { return mpNextSibling; }
    EFHudWindowBase*& RenderLink() { return mpNextInRenderList; }

    // Members in their order.
    uint32_t muHandle;
    uint32_t muId;
    HudWinType_e meKind;
    uint32_t muFlags;
    int16_t miPriority;
    int16_t miRenderPriority;
    EFHudWindowBase* mpParent;
    EFHudWindowBase* mpNextSibling;
    EFHudWindowBase* mpFirstChild;
    EFHudWindowBase* mpNextInRenderList;
    uint32_t mbBackgroundFromPalette;
    union
    {
        uint32_t muBackgroundColorIndex;
        uint8_t maBackgroundColors[4][4];
    };
    float mfBorderX, mfBorderY;
    float mfTimer;
    float mfX, mfY, mfWidth, mfHeight;
    float mfPixelX, mfPixelY, mfPixelWidth, mfPixelHeight;
    float mfRectX, mfRectY, mfRectWidth, mfRectHeight;
    float mfClipX, mfClipY, mfClipWidth, mfClipHeight;
    bool mbDirty;

protected:
    // The parent, or the root for a window without one.
    const EFHudWindowBase* Reference() const;
    // Colours of the background or of a quad from the debug font's palette entry, or the own colours.
    static void ChooseColors(uint32_t fromPalette, uint32_t index, const uint8_t own[4][4], uint32_t out[4]);

private:
    void Unlink(EFHudWindowBase* child);
    bool mbValid;
};

// The plain window: a container that can only draw its background.
class EFHudWindow : public EFHudWindowBase
{
public:
    EFHudWindow(EFHudWindowBase* parent, unsigned long flags, short priority)
        : EFHudWindowBase(HUD_WINDOW_PLAIN, parent, flags, priority)
    {
    }
};

// An RGBA8 colour as the HUD's vertices take it (red in the top byte).
uint32_t HudColor(const uint8_t rgba[4]);
// Components in 0-1 to bytes (times 255, truncated); false when one is outside 0-1 or not a number.
bool HudColorBytes(const float rgba[4], uint8_t out[4]);
