// Pixels per second of the rasterizer on a textured, lit, blended, depth-tested triangle stream that covers
// the frame buffer, against a minimal loop of the same arithmetic (interpolation, a bilinear texel, the
// modulation, the depth test and the blend) over the same pixels, in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/GX/GX.h"
#include "Platform/VI/VI.h"

namespace
{
// Sends one fixed grid of triangles through GX under three render states, runs a plain C++ loop
// beside them, and reports each as a pixels/s counter. The three GX benchmarks share one routine
// that resets the platform, sets the common state, lets the chosen pass override part of it, and
// then times only the submission and the wait for completion. The override has to follow the
// common set-up, because it replaces the same texture map, coordinate generators and stages. The
// loop keeps its own buffers and makes no GX calls.
const int kW = 640, kH = 456;

// The stream's pixels as the scene pass draws them (one stage modulating the lit colour by a texel, blended
// over), as the projected light draws them (the lit colour times a register, then times a projected texel,
// added to the frame buffer where the depth is less or equal, without writing it), or as the glow's filter
// draws them (five stages summing a texture at five shifted coordinates, each weighted by a K colour channel,
// halved at the last, stored without depth, blending or lighting).
enum class Pass
{
    kScene,
    kProjectedLight,
    kFiveTaps,
};
void DrawStream(benchmark::State& state, Pass pass)
{
    platform::vi::Reset();
    platform::gx::Reset();
    std::vector<uint8_t> fifo(1024 * 1024 + 32);
    // The vector has 32 spare bytes, so rounding its address up to a multiple of 32 moves it by at
    // most 31 and still leaves the full 1 MiB given to GXInit.
    GXInit(reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(fifo.data()) + 31) & ~uintptr_t(31)), 1024 * 1024);
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    GXSetViewport(0, 0, kW, kH, 0, 1);
    GXSetScissor(0, 0, kW, kH);
    // Lets vertices be given in pixels with y down: x = 640 becomes 2 - 1 = 1 and y = 456 becomes
    // -2 + 1 = -1. A vertex z of 0 lands at depth 0.5.
    Mtx44 ortho = {{2.0f / kW, 0, 0, -1}, {0, -2.0f / kH, 0, 1}, {0, 0, 1, -0.5f}, {0, 0, 0, 1}};
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXLoadNrmMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_VTX, 1, GX_DF_CLAMP, GX_AF_NONE);
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{40, 40, 40, 255});
    GXLightObj light;
    GXInitLightColor(&light, GXColor{255, 240, 200, 255});
    GXInitLightPos(&light, 320, 200, 500);
    GXLoadLightObjImm(&light, GX_LIGHT0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    static std::vector<uint8_t> texels(64 * 64 * 4 + 32);
    uint8_t* image = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(texels.data()) + 31) & ~uintptr_t(31));
    for (size_t i = 0; i < 64 * 64 * 4; ++i)
    {
        image[i] = (uint8_t)(i * 37);
    }
    GXTexObj obj;
    GXInitTexObj(&obj, image, 64, 64, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    if (pass == Pass::kScene)
    {
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
        // The whole grid lies at one depth, so from the second iteration on each pixel meets its
        // own stored value. The test must accept equality, or later iterations would draw nothing.
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    }
    else if (pass == Pass::kProjectedLight)
    {
        // With z = 0 this gives s = x / 64, t = y / 64 and q = 1, so pixel 32 samples the middle
        // of the map and pixels past 64 take its clamped border.
        Mtx projection = {{0.5f / 32.0f, 0, 0.5f, 0}, {0, 0.5f / 32.0f, 0.5f, 0}, {0, 0, 1, 1}};
        GXLoadTexMtxImm(projection, GX_TEXMTX0, GX_MTX3x4);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX0);
        GXInitTexObj(&obj, image, 16, 16, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        GXSetTevColor(GX_TEVREG0, GXColor{200, 180, 160, 255});
        GXSetNumTevStages(2);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        // A stage computes d + (1 - c) * a + c * b, so zero in a and d leaves the product b * c:
        // here the register times the lit colour, in the next stage the texel times that result.
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_C0, GX_CC_RASC, GX_CC_ZERO);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_A0, GX_CA_RASA, GX_CA_ZERO);
        GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO);
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_FALSE);
    }
    else
    {
        GXInitTexObj(&obj, image, 64, 64, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        GXSetNumChans(0);
        GXSetNumTexGens(5);
        GXSetNumTevStages(5);
        // Each channel is 102 / 255 = 0.4, so the stages select different channels of the constant
        // but apply the same weight.
        GXSetTevKColor(GX_KCOLOR0, GXColor{102, 102, 102, 102});
        const float shifts[5] = {-5.0f / 64, -3.0f / 64, 0, 3.0f / 64, 5.0f / 64};
        const uint32_t weights[5] = {0x10, 0x14, 0x18, 0x14, 0x10};  // K0's red, green, blue, green, red
        for (int i = 0; i < 5; ++i)
        {
            Mtx shift = {{1, 0, 0, shifts[i]}, {0, 1, 0, 0}, {0, 0, 1, 0}};
            // Texture matrix ids advance by three, one per matrix row, hence the factor 3. The
            // fourth column adds the shift to s, and 5 / 64 is five texels of this 64-texel map.
            GXLoadTexMtxImm(shift, GX_TEXMTX0 + 3 * (uint32_t)i, GX_MTX2x4);
            GXSetTexCoordGen((GXTexCoordID)i, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0 + 3 * (uint32_t)i);
            const GXTevStageID stage = (GXTevStageID)i;
            GXSetTevOrder(stage, (GXTexCoordID)i, GX_TEXMAP0, GX_COLOR_NULL);
            GXSetTevKColorSel(stage, (GXTevKColorSel)weights[i]);
            // The first stage adds zero because no earlier stage has written the previous-colour
            // register; the others add their tap to the running sum.
            GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, i == 0 ? GX_CC_ZERO : GX_CC_CPREV);
            GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
            GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, i == 4 ? GX_CS_DIVIDE_2 : GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
            GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        }
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        // This is not set back afterwards, so a following run relies on the reset and GXInit at
        // the top of this function.
        GXSetAlphaUpdate(GX_FALSE);
    }
    GXSetCullMode(GX_CULL_NONE);
    const int cols = 16, rows = 12;
    // The cells are 40 x 38 pixels, and 16 x 12 of them cover the 640 x 456 area exactly.
    const float cw = (float)kW / cols, ch = (float)kH / rows;
    // The calls must keep the order position, normal, colour, texture coordinate, and match the
    // enabled descriptors, because the vertex stream carries no tags. All passes send the same
    // data, even where a pass ignores the normal or colour.
    auto vertex = [](float x, float y)
    {
        GXPosition3f32(x, y, 0);
        GXNormal3f32(0, 0, 1);
        GXColor1u32(0xFFFFFF90);
        GXTexCoord2f32(x / 32.0f, y / 32.0f);
    };
    const uint64_t before = platform::gx::PixelsShaded();
    for (auto _ : state)
    {
        // The count must equal the vertices sent below, 16 * 12 * 6 = 1152, and a finer grid must
        // keep it within 16 bits.
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, (uint16_t)(cols * rows * 6));
        for (int r = 0; r < rows; ++r)
        {
            for (int c = 0; c < cols; ++c)
            {
                const float x0 = c * cw, y0 = r * ch, x1 = x0 + cw, y1 = y0 + ch;
                vertex(x0, y0), vertex(x1, y0), vertex(x1, y1);
                vertex(x0, y0), vertex(x1, y1), vertex(x0, y1);
            }
        }
        GXEnd();
        // Waits until the drawing is finished, so that each iteration's time includes the
        // rasterizing and not just the queuing of commands.
        GXDrawDone();
    }
    const double pixels = (double)(platform::gx::PixelsShaded() - before);
    state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
    // Must run before the function returns, since GX still refers to the FIFO memory that the
    // local vector frees.
    platform::gx::Reset();
}
void BM_RasterTexturedLitBlendedTriangles(benchmark::State& state)
{
    DrawStream(state, Pass::kScene);
}
BENCHMARK(BM_RasterTexturedLitBlendedTriangles)->Unit(benchmark::kMillisecond);
void BM_RasterProjectedLightTriangles(benchmark::State& state)
{
    DrawStream(state, Pass::kProjectedLight);
}
BENCHMARK(BM_RasterProjectedLightTriangles)->Unit(benchmark::kMillisecond);
void BM_RasterFiveTapFilterTriangles(benchmark::State& state)
{
    DrawStream(state, Pass::kFiveTaps);
}
BENCHMARK(BM_RasterFiveTapFilterTriangles)->Unit(benchmark::kMillisecond);

// The peer: the same per-pixel arithmetic written as one loop over the frame buffer.
void BM_MinimalLoopOfTheSameArithmetic(benchmark::State& state)
{
    std::vector<uint32_t> texture(64 * 64), colour(kW * kH, 0x203040FF), depth(kW * kH, 0xFFFFFF);
    for (size_t i = 0; i < texture.size(); ++i)
    {
        // The product wraps at 32 bits. As the multiplier is odd, the 4096 texels all differ.
        texture[i] = (uint32_t)(i * 2654435761u);
    }
    const int32_t lit[4] = {240, 230, 200, 144};
    for (auto _ : state)
    {
        for (int y = 0; y < kH; ++y)
        {
            const float v = (y + 0.5f) / 32.0f * 64.0f - 0.5f;
            for (int x = 0; x < kW; ++x)
            {
                // Depends on x so that the division stays in the inner loop, yet it is so close to
                // 1 that u moves by less than a thousandth of a texel.
                const float w = 1.0f / (1.0f + (float)x * 1e-9f);  // the perspective divide
                const float u = ((x + 0.5f) / 32.0f * 64.0f - 0.5f) * w;
                const float fu = std::floor(u), fv = std::floor(v);
                const int32_t wu = (int32_t)((u - fu) * 256), wv = (int32_t)((v - fv) * 256);
                // The mask repeats the texture and works only because 64 is a power of two: the
                // right neighbour of texel 63 is texel 0.
                const int32_t x0 = (int32_t)fu & 63, y0 = (int32_t)fv & 63, x1 = (x0 + 1) & 63, y1 = (y0 + 1) & 63;
                const uint32_t p00 = texture[y0 * 64 + x0], p10 = texture[y0 * 64 + x1];
                const uint32_t p01 = texture[y1 * 64 + x0], p11 = texture[y1 * 64 + x1];
                int32_t src[4];
                for (int c = 0; c < 4; ++c)
                {
                    const int sh = 24 - 8 * c;
                    const int32_t top = (int32_t)(p00 >> sh & 255) * (256 - wu) + (int32_t)(p10 >> sh & 255) * wu;
                    const int32_t bottom = (int32_t)(p01 >> sh & 255) * (256 - wu) + (int32_t)(p11 >> sh & 255) * wu;
                    // Each direction's weights add up to 256, so the sum carries a factor of
                    // 65536; adding 32768 rounds the shift to nearest. The largest value, 255 *
                    // 65536 + 32768, fits in 32 bits.
                    const int32_t t = (top * (256 - wv) + bottom * wv + 32768) >> 16;
                    src[c] = (t * lit[c] + 128) >> 8;
                }
                const uint32_t at = (uint32_t)(y * kW + x);
                const uint32_t z = 0x800000;
                // Stored depth starts at the farthest value and then equals z, so no pixel is
                // rejected. The counter below relies on this when it counts the full frame per
                // iteration.
                if (z > depth[at])  // less or equal passes
                {
                    continue;
                }
                depth[at] = z;
                const uint32_t d = colour[at];
                uint32_t out = 0;
                for (int c = 0; c < 4; ++c)
                {
                    const int32_t dc = (int32_t)(d >> (24 - 8 * c) & 255);
                    // Adding 127 rounds the division to nearest: source 239 with alpha 143 over 32
                    // gives (34177 + 3584 + 127) / 255 = 148.
                    const int32_t b = (src[c] * src[3] + dc * (255 - src[3]) + 127) / 255;
                    out |= (uint32_t)(b > 255 ? 255 : b) << (24 - 8 * c);
                }
                colour[at] = out;
            }
        }
        // Makes the result count as used; otherwise the compiler could drop the work that produced
        // it.
        benchmark::DoNotOptimize(colour.data());
    }
    state.counters["pixels/s"] =
        benchmark::Counter((double)state.iterations() * kW * kH, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MinimalLoopOfTheSameArithmetic)->Unit(benchmark::kMillisecond);
}  // namespace
