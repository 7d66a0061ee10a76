// 10,000 screen-facing billboards of one group built and batched per frame (records filled from the group's
// arrays, corners computed by the billboard path, sent to the GX stand-in), against a minimal loop of the same
// table lookup and corner arithmetic into a plain array, and against the GX stand-in alone taking the same
// 40,000 vertices (so the engine's own share can be read off).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Engine/framework/Graphics/BatchStage_testutil.h"
#include "Engine/framework/Graphics/EFBillboardMgr.h"
#include "Libraries/Base/Math/DTTable.h"

namespace
{
// Drawn in batches of 64 this makes 156 full batches and a last one of 16, so a partly filled
// batch is measured too.
const uint32_t kBillboards = 10000;

// The input the three benchmarks share, so that their times can be set side by side.
struct Scene : batchtest::BatchStage
{
    Scene() : BatchStage(DTVector3d(1.0f, 2.0f, -10.0f), 0x00800321)
    {
        // The fixed seed gives every run and every benchmark the same sequence.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (uint32_t i = 0; i < kBillboards; ++i)
        {
            positions.push_back(DTVector3d(20 * u(rng), 20 * u(rng), 20 * u(rng)));
            // Angles are turns from -1 to 1, so negative ones that must wrap in the table are
            // covered.
            angles.push_back(u(rng));
            // Sizes stay between 0.5 and 1.5, so no billboard is empty or turned inside out.
            sizes.push_back(1.0f + 0.5f * u(rng));
        }
    }
    std::vector<DTVector3d> positions;
    std::vector<float> angles, sizes;
};

void BM_BillboardGroup10kBuiltAndBatched(benchmark::State& state)
{
    Scene scene;
    EFBillboardMgr mgr;
    // The budget has to be raised before the group is added: against the default of 500 it would
    // be refused and the arrays could not be written.
    mgr.moList.muiBudget = kBillboards;
    DTVector3d* pos;
    unsigned long* colours;
    float *angles, *w, *h;
    mgr.AddBillboardGroup(kBillboards, 0x00800321, kBillboardAlphaBlend, &pos, &colours, &angles, &w, &h);
    // The arrays are filled once, outside the timed loop; each frame still builds its records anew
    // from them.
    for (uint32_t i = 0; i < kBillboards; ++i)
    {
        pos[i] = scene.positions[i];
        colours[i] = 0xFF8040C0ul;
        angles[i] = scene.angles[i];
        w[i] = scene.sizes[i];
        h[i] = 0.5f * scene.sizes[i];
    }
    for (auto _ : state)
    {
        mgr.RenderTransparentBillBoard(0xFFFFFFFFul);
        // The frame is ended inside the timed loop here and in the GX benchmark, so both times
        // carry that cost.
        Scene::EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * kBillboards);
    mgr.Terminate();
}
BENCHMARK(BM_BillboardGroup10kBuiltAndBatched)->Unit(benchmark::kMicrosecond);

void BM_ReferenceCornerLoop10k(benchmark::State& state)
{
    Scene scene;
    const DTMatrix& cam = scene.transform.GetWMatrix();
    std::vector<float> out(kBillboards * 12);
    for (auto _ : state)
    {
        float* o = out.data();
        for (uint32_t i = 0; i < kBillboards; ++i)
        {
            // Turns become one of 2048 table entries: 0.25 gives 512, and -0.25 gives -512, which
            // the mask wraps to 1536. The cast goes through int32_t because converting a negative
            // float straight to unsigned is undefined.
            const uint32_t k = (uint32_t)(int32_t)(2048.0f * scene.angles[i]) & 2047u;
            const float s = DTTable::mTable[2][k], c = DTTable::mTable[3][k];
            const float wd = scene.sizes[i], ht = 0.5f * scene.sizes[i];
            // Two half diagonals are enough, as the other two corners are their negatives. At
            // angle 0 they are (wd, -ht) and (-wd, -ht).
            const float ax = wd * c + ht * s, ay = wd * s - ht * c, bx = -wd * c + ht * s, by = -wd * s - ht * c;
            const DTVector3d& p = scene.positions[i];
            for (int j = 0; j < 3; ++j)
            {
                const float a = ax * cam[0][j] + ay * cam[1][j], b = bx * cam[0][j] + by * cam[1][j];
                const float centre = (&p.x)[j];
                o[j] = centre + a;
                o[3 + j] = centre + b;
                o[6 + j] = centre - a;
                o[9 + j] = centre - b;
            }
            o += 12;
        }
        // Together with the clobber this keeps the compiler from dropping writes that nothing
        // reads.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBillboards);
}
BENCHMARK(BM_ReferenceCornerLoop10k)->Unit(benchmark::kMicrosecond);

void BM_GXStandIn40kBillboardVertices(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
    {
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_U16, 0);
        for (uint32_t b = 0; b < kBillboards; b += 64)
        {
            const uint32_t n = kBillboards - b < 64 ? kBillboards - b : 64;
            // The count must match the vertices sent before GXEnd: 256 for a full batch, 64 for
            // the last.
            GXBegin(GX_QUADS, GX_VTXFMT0, (uint16_t)(4 * n));
            for (uint32_t i = 0; i < 4 * n; ++i)
            {
                // All four vertices of a quad get the centre itself, so no corner arithmetic
                // enters this time.
                const DTVector3d& p = scene.positions[b + i / 4];
                GXPosition3f32(p.x, p.y, p.z);
                GXColor4u8(0xC0, 0x40, 0x80, 0xFF);
                GXTexCoord2u16(i & 1, (i >> 1) & 1);
            }
            GXEnd();
        }
        Scene::EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * kBillboards);
}
BENCHMARK(BM_GXStandIn40kBillboardVertices)->Unit(benchmark::kMicrosecond);
}  // namespace
