// The GPU side of the graphics stand-in: what consumes the FIFO and draws into the embedded frame buffer.
// Everything here runs on the engine's thread, inside the simulated GPU's consumption of the FIFO.
#pragma once

#include <cstdint>

#include "Platform/GX/GXInternal.h"

namespace platform
{
namespace gx
{
const uint32_t kEfbWidth = 640;
const uint32_t kEfbHeight = 528;

// One vertex after the transform unit: clip-space position, eye-space depth, lit colours (0..1) and
// generated texture coordinates (s, t, q).
struct RasterVertex
{
    float clip[4];
    float eyeZ;
    float color[2][4];
    float tex[GX_MAX_TEXCOORD][3];
};

// The GPU's own copy of the state, built from the FIFO's packets; the calls' state (GetState) runs ahead.
State& GpuState();
// Replays the FIFO from the GPU's read position up to at most target; returns where it stopped (at a
// packet or vertex boundary: a draw still being written is consumed vertex by vertex).
uint64_t GpuConsume(const uint8_t* ring, uint32_t ringSize, uint64_t from, uint64_t target);
// Power-on state of the GPU side (frame buffer cleared, state as GXInit leaves it).
void GpuReset();

// The rasterizer.
void RasterTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);
void RasterLine(const RasterVertex& a, const RasterVertex& b);
void RasterPoint(const RasterVertex& a);
void ClearEfb();
bool RasterEnabled();

// Textures and copies.
void TexturesDirty();  // a load, TLUT or copy may have changed what a map samples
void PrepareTextures(const State& s, uint32_t mapsUsed);
// Samples map at texel-space (u, v) with the level of detail lod; out is RGBA 0..255.
void SampleTexture(uint32_t map, float u, float v, float lod, int32_t out[4]);
// SampleTexture of a map that does not use levels of detail (TextureUsesLod false), whatever the lod.
void SampleTextureLevelZero(uint32_t map, float u, float v, int32_t out[4]);
uint32_t TextureWidth(uint32_t map);
uint32_t TextureHeight(uint32_t map);
bool TextureUsesLod(uint32_t map);
void CopyDisplay(void* dest, bool clear);
void CopyTexture(void* dest, bool clear);
// Bytes the digest takes of a texture map (image and palette entries), for the draw about to be recorded:
// read again at the map's first draw of the frame and after TextureDigestsStale.
uint64_t HashTextureMap(const char* call, const GXTexObj& obj, const GXTlutObj* tluts, uint64_t hash);
// The GPU fetches texture memory anew: a new frame, GXInvalidateTexAll, a copy, a TLUT load, a reset.
void TextureDigestsStale();
// Why a copy cannot be made with this state and destination; null when it can.
const char* DisplayCopyFault(const State& s, const void* dest);
const char* TextureCopyFault(const State& s, const void* dest);

// The frame buffer's pixels (RGBA) and depths.
uint32_t* EfbColor();
uint32_t* EfbDepth();
// Checks that [p, p + size) lies in one memory bank (memory outside both banks is the host's, unchecked).
bool InOneBank(const void* p, uint32_t size);
}  // namespace gx
}  // namespace platform
