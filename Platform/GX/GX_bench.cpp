// Cost of the graphics stand-in's recording, so that frames stay cheap as drawing grows: one recorded state
// call, and one call of a display list of 1,000 indexed vertices (walked, hashed and logged). Every 4096
// calls a frame is closed (draw-sync token and flush), as the engine does once per frame; that cost is
// included.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Platform/GX/GX.h"
#include "Platform/VI/VI.h"

namespace
{
struct Fifo
{
    Fifo()
    {
        platform::vi::Reset();
        platform::gx::Reset();
        memory.assign(kSize + 32, 0);
        GXInit(reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(memory.data()) + 31) & ~uintptr_t(31)), kSize);
    }
    ~Fifo() { platform::gx::Reset(); }
    static const uint32_t kSize = 1024 * 1024;
    std::vector<uint8_t> memory;
};

void EndFrameEvery4096(uint64_t i)
{
    if ((i & 4095) == 4095)
    {
        GXSetDrawSync(1);
        GXFlush();
    }
}

void BM_RecordedStateCall(benchmark::State& state)
{
    Fifo fifo;
    uint64_t i = 0;
    for (auto _ : state)
    {
        GXSetCullMode((i & 1) ? GX_CULL_BACK : GX_CULL_NONE);
        EndFrameEvery4096(i++);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordedStateCall);

void BM_DisplayListCallOf1000Vertices(benchmark::State& state)
{
    Fifo fifo;
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
    GXSetVtxDesc(GX_VA_TEX0, GX_INDEX16);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    static float positions[1000 * 3], normals[1000 * 3], coords[1000 * 2];
    GXSetArray(GX_VA_POS, positions, 12);
    GXSetArray(GX_VA_NRM, normals, 12);
    GXSetArray(GX_VA_TEX0, coords, 8);
    const uint32_t capacity = (3 + 1000 * 6 + 31) / 32 * 32;
    std::vector<uint8_t> storage(capacity + 32);
    uint8_t* list = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31));
    GXBeginDisplayList(list, capacity);
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 1000);
    for (uint16_t v = 0; v < 1000; ++v)
    {
        GXPosition1x16(v);
        GXNormal1x16(v);
        GXTexCoord1x16(v);
    }
    GXEnd();
    const uint32_t size = GXEndDisplayList();
    uint64_t i = 0;
    for (auto _ : state)
    {
        GXCallDisplayList(list, size);
        EndFrameEvery4096(i++);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["list bytes"] = size;
}
BENCHMARK(BM_DisplayListCallOf1000Vertices);
}  // namespace
