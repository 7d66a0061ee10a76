// The mesh pipeline's per-vertex work: CPU skinning of 10,000 vertices with four weights each (positions and
// normals), against a minimal loop doing the same arithmetic over the same vertices; and the one-time
// packing of a 10,000-vertex mesh (normals, a colour and coordinates).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Libraries/Base/Math/DTVector3d.h"
#include "Platform/GX/GX.h"
#include "Tools/LoadUnitBuilder/GraphicsWriters.h"

namespace
{
const uint32_t kVertices = 10000;
// Bone indices are stored as single bytes in the vertex, so this count must stay at or below 256.
const uint32_t kBones = 32;

// Builds one interleaved skinned mesh, its bone matrices and the output arrays. `mesh` and
// `pointers` borrow storage from `bytes` and `bones`, so those two vectors must not be resized
// after construction, and a copied fixture would still point into the original.
struct SkinFixture
{
    SkinFixture()
    {
        // The fixed seed gives both skinning benchmarks identical vertices and bones, because each
        // one builds its own fixture.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        lub::MeshDesc desc;
        desc.mFormat = kHGVertexSkin | kHGVertexNormal;
        for (uint32_t v = 0; v < kVertices; ++v)
        {
            desc.mPositions.insert(desc.mPositions.end(), {u(rng), u(rng), u(rng)});
            desc.mNormals.insert(desc.mNormals.end(), {u(rng), u(rng), u(rng)});
            // The weights sum to one, so a blended position receives a full share of translation
            // and not a scaled one.
            desc.mWeights.insert(desc.mWeights.end(), {0.4f, 0.3f, 0.2f, 0.1f});
            for (int k = 0; k < 4; ++k)
            {
                desc.mBones.push_back((uint8_t)(rng() % kBones));
            }
        }
        bytes = lub::VertexBytes(desc);
        // Clears the fields that are not assigned below. The format, count, stride and data
        // pointer have to be in place before the layout is derived from the mesh.
        std::memset(static_cast<void*>(&mesh), 0, sizeof(mesh));
        mesh.muiVertexFormat = desc.mFormat;
        mesh.muiVertexCount = kVertices;
        mesh.muiStride = (uint32_t)(bytes.size() / kVertices);
        mesh.mpVertexData = bytes.data();
        HGPipelineWII::GetVertexDataFormat(&mesh, layout);
        // Sized before the loop takes addresses: growing `bones` later would leave `pointers`
        // dangling.
        bones.resize(kBones);
        for (DTMatrix& b : bones)
        {
            b = DTMatrix::Identity();
            b.Rotate(DTVector3d(0.0f, 1.0f, 0.0f), u(rng));
            // Row 3 holds the translation, which matches the `x[3][c]` term of the reference loop.
            b[3][0] = u(rng), b[3][1] = u(rng), b[3][2] = u(rng);
            pointers.push_back(&b);
        }
        positions.resize(kVertices);
        normals.resize(kVertices);
    }
    std::vector<uint8_t> bytes;
    sHGMesh mesh;
    HGPipelineWII::VertexDataFormat layout;
    std::vector<DTMatrix> bones;
    std::vector<const DTMatrix*> pointers;
    std::vector<DTVector3d> positions, normals;
};

void BM_CpuSkinning10kVertices4Weights(benchmark::State& state)
{
    SkinFixture f;
    for (auto _ : state)
    {
        // Passing `kBones` covers the stored indices, which were reduced modulo 32 and so run from
        // 0 to 31.
        const bool ok = HGPipelineWII::UpdateSkinnedVertices(&f.mesh, f.positions.data(), f.normals.data(), f.layout,
                                                             f.pointers.data(), kBones);
        benchmark::DoNotOptimize(ok);
        // Forces pending writes to memory, so the compiler cannot drop the skinned output that
        // nothing here reads.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_CpuSkinning10kVertices4Weights);

// The peer: the same sums over the same interleaved vertices, with no weight or bone checks.
void BM_ReferenceSkinningLoop10kVertices4Weights(benchmark::State& state)
{
    SkinFixture f;
    const uint32_t stride = f.mesh.muiStride;
    for (auto _ : state)
    {
        for (uint32_t v = 0; v < kVertices; ++v)
        {
            // The offsets below fix the vertex layout: position at byte 0, normal at 12, four
            // float weights at 24 and four bone bytes at 40. A change of the fixture's format
            // means changing them too.
            const uint8_t* vertex = f.bytes.data() + v * stride;
            const float* p = reinterpret_cast<const float*>(vertex);
            const float* n = p + 3;
            const float* w = p + 6;
            const uint8_t* b = vertex + 40;
            float o[3] = {0, 0, 0}, m[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k)
            {
                const DTMatrix& x = *f.pointers[b[k]];
                for (int c = 0; c < 3; ++c)
                {
                    // Row vector times matrix: each bone's transformed position, translation
                    // included, is added in proportion to its weight.
                    o[c] += w[k] * (p[0] * x[0][c] + p[1] * x[1][c] + p[2] * x[2][c] + x[3][c]);
                    // Normals are directions, so row 3 is left out. The sum is not brought back to
                    // unit length.
                    m[c] += w[k] * (n[0] * x[0][c] + n[1] * x[1][c] + n[2] * x[2][c]);
                }
            }
            f.positions[v] = DTVector3d(o[0], o[1], o[2]);
            f.normals[v] = DTVector3d(m[0], m[1], m[2]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_ReferenceSkinningLoop10kVertices4Weights);

// Packs a fresh copy of the mesh each time (the copy is not timed).
void BM_CompressVertices10kVertexMesh(benchmark::State& state)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    lub::MeshDesc desc;
    desc.mFormat = kHGVertexNormal | kHGVertexColor0 | kHGVertexTexCoord0;
    for (uint32_t v = 0; v < kVertices; ++v)
    {
        desc.mPositions.insert(desc.mPositions.end(), {u(rng), u(rng), u(rng)});
        // Dividing by 50 brings the components into -1 to 1; the coordinates below are divided by
        // 10 and span -5 to 5.
        desc.mNormals.insert(desc.mNormals.end(), {u(rng) / 50.0f, u(rng) / 50.0f, u(rng) / 50.0f});
        desc.mColors0.push_back((uint32_t)rng());
        desc.mTexCoords0.insert(desc.mTexCoords0.end(), {u(rng) / 10.0f, u(rng) / 10.0f});
    }
    // `plain` stays untouched as the source, so each iteration packs the same input from `work`.
    const std::vector<uint8_t> plain = lub::VertexBytes(desc);
    std::vector<uint8_t> work(plain.size());
    sHGMesh mesh;
    HGPipelineWII::VertexDataFormat layout;
    // The mode is a static shared by the whole program, so it is set back to 0 after the loop.
    HGPipelineWII::sVertexCompressMode = HGPipelineWII::kCompressUnskinned;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::memcpy(work.data(), plain.data(), plain.size());
        // Zeroing also clears the runtime header pointer left by the previous iteration, so the
        // mesh starts out as unpacked again.
        std::memset(static_cast<void*>(&mesh), 0, sizeof(mesh));
        mesh.muiVertexFormat = desc.mFormat;
        mesh.muiVertexCount = kVertices;
        mesh.muiStride = (uint32_t)(plain.size() / kVertices);
        mesh.mpVertexData = work.data();
        HGPipelineWII::GetVertexDataFormat(&mesh, layout);
        state.ResumeTiming();
        HGPipelineWII::CompressVertices(&mesh, layout, false);
        benchmark::DoNotOptimize(mesh.mpRuntimeHeader);
    }
    mesh.mpRuntimeHeader = nullptr;
    HGPipelineWII::sVertexCompressMode = 0;
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_CompressVertices10kVertexMesh);
}  // namespace

BENCHMARK_MAIN();
