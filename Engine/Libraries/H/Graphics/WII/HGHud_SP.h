// 2D HUD drawing of this platform: coloured, optionally textured rectangles and quadrilaterals in
// frame-buffer pixels, written straight into the command FIFO.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGHud_BC.h"

class HGTextureParam;

class HGHud_SP : public HGHud_BC
{
public:
    static void Initialize() {}
    static void Terminate() {}
    static void End() {}
    // Transparency on.
    static void Begin();
    // count rectangles, each from two vertices at opposite corners (A, normally top left, then B), in A's
    // colour and depth; texture coordinates are sent only with a texture parameter.
    static void RenderRect(uint32_t count, sHGHudVertex* vertices, HGTextureParam* texture);
    // One quadrilateral from four vertices (top left, top right, bottom left, bottom right).
    static void RenderQuad(sHGHudVertex* vertices, HGTextureParam* texture);
};
