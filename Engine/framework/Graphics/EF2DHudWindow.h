// The textured-quad window (HUD kind 2): one quadrilateral over the window's rectangle with a texture of
// the texture dictionary, tiled, sized from the texture's pixels or given corners, in four vertex
// colours; the rotatable variant turns it about the rectangle's centre.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGHud_BC.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/framework/Graphics/EFHudWindowBase.h"

struct DTVector2d;

class EF2DHudWindow : public EFHudWindowBase
{
public:
    enum : uint32_t
    {
        kPixelTiling = 0x00010000,
        kSizeFromTexture = 0x00020000,
        kVideoTexture = 0x00040000,
        kWrapRepeat = 0x00080000,
        kTwoCornerUVs = 0x00100000,
        kFourCornerUVs = 0x00200000,
        kRotatable = 0x00400000,
        kNearestFilter = 0x01000000,
    };

    EF2DHudWindow(EFHudWindowBase* parent, unsigned long flags, unsigned long priority);

    bool IsUsingUnloadingResource(unsigned short loadUnitIndex) override;
    uint32_t SpecificUpdate(float dt) override;
    void SpecificRender(EFCamera* camera) override;
    // Fills four vertices; 0 when there is nothing to draw.
    virtual uint32_t PrepareRender(HGHud_BC::sHGHudVertex* vertices);
    // The rotatable window this is, or null: the class is fixed at creation, while logic may set or clear
    // the kRotatable bit of the flags afterwards.
    virtual class EF2DHudWindowRotatable* AsRotatable() { return nullptr; }

    void SetTexture(unsigned long textureId);
    void SetUVs(const DTVector2d* a, const DTVector2d* b);
    void SetUVs(const DTVector2d* a, const DTVector2d* b, const DTVector2d* c, const DTVector2d* d);
    void SetTiling(float u, float v);
    void SetColorIndex(uint32_t index);
    // False (nothing changed) for a mask outside 1-15 or a component outside 0-1.
    bool SetVertexColors(uint32_t mask, const float rgba[4]);

    float mfTilingU, mfTilingV;
    float maUVs[4][2];
    uint32_t mbColorsFromPalette;
    union
    {
        uint32_t muColorIndex;
        uint8_t maColors[4][4];
    };
    HGTextureParam moLayer;
};

class EF2DHudWindowRotatable : public EF2DHudWindow
{
public:
    EF2DHudWindowRotatable(EFHudWindowBase* parent, unsigned long flags, unsigned long priority)
        : EF2DHudWindow(parent, flags, priority), mfRotation(0.0f)
    {
    }
    uint32_t PrepareRender(HGHud_BC::sHGHudVertex* vertices) override;
    EF2DHudWindowRotatable* AsRotatable() override { return this; }
    void SetRotation(float radians) { mfRotation = radians; }

    float mfRotation;
};
