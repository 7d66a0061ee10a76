/*
 * Turns a HUD window's rectangle, texture, texture coordinates and colours into four vertices and
 * draws them as one quad. The setters mostly just store values; the bits of muFlags decide in
 * PrepareRender which coordinates count. SpecificRender calls the virtual PrepareRender, so the
 * rotatable variant turns the finished vertices and needs no draw code of its own. Vertices run
 * left then right at mfRectY, then left then right at mfRectY + mfRectHeight, and colours,
 * four-corner coordinates and the rotation all rely on that order.
 */
#include "Engine/framework/Graphics/EF2DHudWindow.h"

#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/WII/HGHud_SP.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/Math/DTVector2d.h"

EF2DHudWindow::EF2DHudWindow(EFHudWindowBase* parent, unsigned long flags, unsigned long priority)
    : EFHudWindowBase(HUD_WINDOW_2D, parent, flags, static_cast<short>(priority)),
      mfTilingU(1.0f),
      mfTilingV(1.0f),
      maUVs(),
      mbColorsFromPalette(1),
      muColorIndex(0)
{
    // maColors shares its storage with muColorIndex, so the index is zeroed here as well.
    std::memset(maColors, 0, sizeof(maColors));
    std::memset(static_cast<void*>(&moLayer), 0, sizeof(moLayer));
}

bool EF2DHudWindow::IsUsingUnloadingResource(unsigned short loadUnitIndex)
{
    return moLayer.mpTexture != nullptr && lip::UidLoadUnitIndex(moLayer.mpTexture->GetUid()) == loadUnitIndex;
}

void EF2DHudWindow::SetTexture(unsigned long textureId)
{
    moLayer.mpTexture = graphics::TextureDictionary::GetInstance().GetTexture(static_cast<uint32_t>(textureId));
}

// a belongs to the left edge at mfRectY + mfRectHeight and b to the right edge at mfRectY. Rows 2
// and 3 of maUVs keep their old values.
void EF2DHudWindow::SetUVs(const DTVector2d* a, const DTVector2d* b)
{
    maUVs[0][0] = a->x, maUVs[0][1] = a->y;
    maUVs[1][0] = b->x, maUVs[1][1] = b->y;
}

void EF2DHudWindow::SetUVs(const DTVector2d* a, const DTVector2d* b, const DTVector2d* c, const DTVector2d* d)
{
    const DTVector2d* v[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
    {
        maUVs[i][0] = v[i]->x;
        maUVs[i][1] = v[i]->y;
    }
}

void EF2DHudWindow::SetTiling(float u, float v)
{
    mfTilingU = u;
    mfTilingV = v;
}

// The index overwrites maColors[0] through the union, so a vertex colour set earlier does not
// survive the return to the palette.
void EF2DHudWindow::SetColorIndex(uint32_t index)
{
    mbColorsFromPalette = 1;
    muColorIndex = index;
}

bool EF2DHudWindow::SetVertexColors(uint32_t mask, const float rgba[4])
{
    uint8_t bytes[4];
    if (mask < 1 || mask > 15 || !HudColorBytes(rgba, bytes))
    {
        return false;
    }
    if (mbColorsFromPalette != 0)
    {
        // When the palette mode is left, the first bytes still hold the index and would show up as
        // the colour of vertex 0. Later calls skip the clear, so vertices outside the mask keep
        // their colours.
        std::memset(maColors, 0, sizeof(maColors));
    }
    mbColorsFromPalette = 0;
    for (int k = 0; k < 4; ++k)
    {
        // Mask 5 is binary 0101 and recolours vertices 0 and 2.
        if ((mask & (1u << k)) != 0)
        {
            std::memcpy(maColors[k], bytes, 4);
        }
    }
    return true;
}

uint32_t EF2DHudWindow::SpecificUpdate(float)
{
    if ((muFlags & kSizeFromTexture) == 0)
    {
        return 0;
    }
    if ((muFlags & kVideoTexture) != 0)
    {
        return 0;  // no video player plays here yet
    }
    if (moLayer.mpTexture == nullptr)
    {
        return 0;
    }
    // A 64 x 32 texture with tiling 2 and 1 makes the window 128 x 32 pixels.
    mfPixelWidth = float(moLayer.mpTexture->GetWidth()) * mfTilingU;
    mfPixelHeight = float(moLayer.mpTexture->GetHeight()) * mfTilingV;
    return 2;
}

uint32_t EF2DHudWindow::PrepareRender(HGHud_BC::sHGHudVertex* v)
{
    float uLeft, uRight, vTop, vBottom;
    HGTexture* texture = moLayer.mpTexture;
    // Pixel tiling is tested first and repeats the texture by its own size: a rectangle 256 wide
    // over a texture 64 wide, with tiling 1, runs u from 0 to 4. A null texture or a zero
    // dimension falls through to the later cases, which avoids a division by zero.
    if ((muFlags & kPixelTiling) != 0 && texture != nullptr && texture->GetWidth() != 0 && texture->GetHeight() != 0)
    {
        uLeft = 0.0f;
        vBottom = 0.0f;
        uRight = mfRectWidth * mfTilingU / float(texture->GetWidth());
        vTop = mfRectHeight * mfTilingV / float(texture->GetHeight());
    }
    else if ((muFlags & kVideoTexture) != 0)
    {
        return 0;  // no video player: nothing is drawn
    }
    else if ((muFlags & kTwoCornerUVs) != 0)
    {
        uLeft = maUVs[0][0];
        vBottom = maUVs[0][1];
        uRight = maUVs[1][0];
        vTop = maUVs[1][1];
    }
    else
    {
        uLeft = 0.0f;
        uRight = mfTilingU;
        vTop = mfTilingV;
        vBottom = 0.0f;
    }
    uint32_t c[4];
    ChooseColors(mbColorsFromPalette, muColorIndex, maColors, c);
    const float uv[4][2] = {{uLeft, vTop}, {uRight, vTop}, {uLeft, vBottom}, {uRight, vBottom}};
    const float x[4] = {mfRectX, mfRectX + mfRectWidth, mfRectX, mfRectX + mfRectWidth};
    const float y[4] = {mfRectY, mfRectY, mfRectY + mfRectHeight, mfRectY + mfRectHeight};
    for (int i = 0; i < 4; ++i)
    {
        // Four-corner coordinates replace whichever range was chosen above.
        const bool perVertex = (muFlags & kFourCornerUVs) != 0;
        v[i].u = perVertex ? maUVs[i][0] : uv[i][0];
        v[i].v = perVertex ? maUVs[i][1] : uv[i][1];
        v[i].x = x[i];
        v[i].y = y[i];
        v[i].color = c[i];
        v[i].depth = static_cast<uint32_t>(miRenderPriority);
    }
    const uint32_t wrap = (muFlags & kWrapRepeat) != 0 ? 1 : 0;
    const uint32_t filter = (muFlags & kNearestFilter) != 0 ? 1 : 0;
    // Written on each call, so a change of the flags takes effect at the next draw.
    moLayer.muWrapS = moLayer.muWrapT = wrap;
    moLayer.muMinFilter = moLayer.muMagFilter = filter;
    return 1;
}

void EF2DHudWindow::SpecificRender(EFCamera*)
{
    HGHud_BC::sHGHudVertex v[4];
    if (PrepareRender(v) != 0)
    {
        HGHud_SP::RenderQuad(v, moLayer.mpTexture != nullptr ? &moLayer : nullptr);
    }
}

uint32_t EF2DHudWindowRotatable::PrepareRender(HGHud_BC::sHGHudVertex* v)
{
    const float s = std::sin(mfRotation);
    const float c = std::cos(mfRotation);
    if (EF2DHudWindow::PrepareRender(v) == 0)
    {
        return 0;
    }
    const HGGraphicsMgr* mgr = HGGraphicsMgr::GetInstance();
    const float hardware = mgr->GetHardwareAspectRatio();
    // x is scaled by k before the turn and divided by it afterwards, so that differing aspect
    // ratios do not skew the turned quad. With k = 0.5 and a quarter turn, the offset (2, 0) from
    // the centre becomes (0, 1) and (0, 2) becomes (-4, 0).
    const float k = hardware != 0.0f ? mgr->GetSoftwareAspectRatio() / hardware : 1.0f;
    // Vertex 0 is the corner at mfRectX, mfRectY, so adding half the size gives the centre. It
    // must be taken before the loop overwrites v[0].
    const float cx = mfRectWidth * 0.5f + v[0].x;
    const float cy = mfRectHeight * 0.5f + v[0].y;
    for (int i = 0; i < 4; ++i)
    {
        const float dx = k * (v[i].x - cx);
        const float dy = v[i].y - cy;
        v[i].x = (dx * c - dy * s) / k + cx;
        v[i].y = dy * c + dx * s + cy;
    }
    return 1;
}
