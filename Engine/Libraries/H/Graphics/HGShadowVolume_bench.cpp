// Shadow volumes: the per-draw work of a dynamic volume on a 10,000-triangle caster (each triangle's normal
// and side, then the silhouette edges) against a minimal loop of the same test over the same data; the
// whole dynamic volume drawn through the GX stand-in; and the frame cost of 64 stencil shadows (64 volumes
// and the composition) in the rasterizer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGShadowVolume.h"
#include "Engine/Libraries/H/Graphics/ShadowStage_testutil.h"
#include "Engine/Libraries/H/Graphics/WII/HGStencilShadows_SP.h"

namespace
{
// A closed sphere of rings x segments (2 x segments x (rings - 1) triangles) round `centre`.
lub::MeshDesc Sphere(uint32_t rings, uint32_t segments, DTVector3d centre, float radius)
{
    // Vertex 0 is the top pole, then come the rings from top to bottom, and the bottom pole is
    // last.
    lub::MeshDesc m;
    m.mFormat = kHGVertexSkin;
    auto add = [&](float x, float y, float z)
    {
        m.mPositions.insert(m.mPositions.end(), {centre.x + x, centre.y + y, centre.z + z});
        // All the weight is on bone 0, so a single matrix poses the whole mesh.
        m.mWeights.insert(m.mWeights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        m.mBones.insert(m.mBones.end(), {0, 0, 0, 0});
    };
    add(0.0f, radius, 0.0f);
    for (uint32_t r = 1; r < rings; ++r)
    {
        const float phi = 3.14159265f * r / rings;
        for (uint32_t s = 0; s < segments; ++s)
        {
            const float theta = 6.2831853f * s / segments;
            add(radius * std::sin(phi) * std::cos(theta), radius * std::cos(phi), radius * std::sin(phi) * std::sin(theta));
        }
    }
    add(0.0f, -radius, 0.0f);
    const uint16_t bottom = (uint16_t)(m.mPositions.size() / 3 - 1);
    // The modulo closes the seam: with 100 segments, ring(1, 100) gives vertex 1, the same as
    // ring(1, 0). Neighbours therefore share vertices and no edge is left open.
    auto ring = [&](uint32_t r, uint32_t s) { return (uint16_t)(1 + (r - 1) * segments + s % segments); };
    // Stores the last two corners swapped. In that order (p2 - p0) x (p1 - p0) points out of the
    // sphere, which the side test depends on.
    auto tri = [&](uint16_t a, uint16_t b, uint16_t c) { m.mShadowTriangles.insert(m.mShadowTriangles.end(), {a, c, b}); };
    for (uint32_t s = 0; s < segments; ++s)
    {
        tri(0, ring(1, s + 1), ring(1, s));
        tri(bottom, ring(rings - 1, s), ring(rings - 1, s + 1));
        for (uint32_t r = 1; r + 1 < rings; ++r)
        {
            tri(ring(r, s), ring(r + 1, s + 1), ring(r + 1, s));
            tri(ring(r, s), ring(r, s + 1), ring(r + 1, s + 1));
        }
    }
    // Each shadow triangle is also drawn as a strip of three, so the visible mesh and the shadow
    // mesh are the same surface.
    for (size_t t = 0; t < m.mShadowTriangles.size(); t += 3)
    {
        m.mStrips.push_back({m.mShadowTriangles[t], m.mShadowTriangles[t + 1], m.mShadowTriangles[t + 2]});
    }
    m.mDisplayList = false;
    return m;
}

// 2 x 100 x 50 triangles on 1 + 50 x 100 + 1 = 5,002 vertices. The closed mesh has 15,000 edges,
// so both vertex and edge indices fit in 16 bits.
const uint32_t kRings = 51, kSegments = 100;  // 10,000 triangles

// One placed sphere with its light and the buffers the silhouette loops fill. The buffers get
// their size here, so the timed loops do not allocate.
struct Caster
{
    Caster() : placed(Sphere(kRings, kSegments, DTVector3d(0.0f, 0.0f, -3.0f), 1.0f), kHGCodeShadowVolume | 0x2, 1)
    {
        mesh = placed.Get()->GetMesh(0);
        const float* p = reinterpret_cast<const float*>(mesh->mpVertexData);
        // The stride is in bytes; divided by 4 it steps through floats. The position is the first
        // three floats of a vertex.
        const uint32_t stride = mesh->muiStride / 4;
        for (uint32_t v = 0; v < mesh->muiVertexCount; ++v)
        {
            positions.push_back(DTVector3d(p[v * stride], p[v * stride + 1], p[v * stride + 2]));
        }
        light.muiFlags = sHGShadowVolumeData::kDirectional;
        light.mfLength = 10.0f;
        // Close to unit length: 0.09 + 0.16 + 0.75 is about 1.
        light.mDirection = DTVector3d(0.3f, -0.4f, 0.866f);
        light.mpWorld = &DTMatrix::Identity();
        away.resize(mesh->muiShadowTriangleCount);
        // Room for the worst case, in which every edge is on the silhouette.
        silhouette.resize(mesh->muiShadowEdgeCount);
    }
    // Declared ahead of the surface, so it is built before it and destroyed after it.
    shadowtest::Stage stage;
    shadowtest::PlacedSurface placed;
    sHGMesh* mesh;
    std::vector<DTVector3d> positions;
    sHGShadowVolumeData light = {};
    std::vector<uint8_t> away;
    std::vector<uint16_t> silhouette;
};

// Writes the indices of the edges whose two triangles lie on different sides and returns their
// number. Sides 1 and 0 record the edge, 1 and 1 skip it. The sides are compared as bytes, so they
// must be exactly 0 or 1, and `out` needs room for every edge.
uint32_t Silhouette(const sHGMesh* mesh, const uint8_t* away, uint16_t* out)
{
    const sHGShadowEdge* e = static_cast<const sHGShadowEdge*>(mesh->mpShadowEdges);
    uint32_t n = 0;
    for (uint32_t i = 0; i < mesh->muiShadowEdgeCount; ++i)
    {
        if (away[e[i].muiT0] != away[e[i].muiT1])
        {
            out[n++] = (uint16_t)i;
        }
    }
    return n;
}

void BM_ShadowVolumeSilhouette_Engine(benchmark::State& state)
{
    Caster c;
    for (auto _ : state)
    {
        // Fills the side of each triangle, which the edge walk below then reads.
        HGPipelineWII::BuildShadowVolume(c.mesh, c.positions.data(), c.light, c.away.data());
        benchmark::DoNotOptimize(Silhouette(c.mesh, c.away.data(), c.silhouette.data()));
    }
    // Items are triangles in both silhouette benchmarks, so their rates compare directly.
    state.SetItemsProcessed(state.iterations() * c.mesh->muiShadowTriangleCount);
}
BENCHMARK(BM_ShadowVolumeSilhouette_Engine);

// The same normals, sides and silhouette in the plainest loop over plain arrays.
void BM_ShadowVolumeSilhouette_MinimalLoop(benchmark::State& state)
{
    Caster c;
    const sHGShadowTriangle* tri = static_cast<const sHGShadowTriangle*>(c.mesh->mpShadowTriangles);
    const uint32_t count = c.mesh->muiShadowTriangleCount;
    std::vector<uint16_t> corners;
    for (uint32_t t = 0; t < count; ++t)
    {
        // Corners and positions are flattened before timing starts, so the loop does not step over
        // the other fields of the records.
        corners.insert(corners.end(), {tri[t].maVertex[0], tri[t].maVertex[1], tri[t].maVertex[2]});
    }
    std::vector<float> p;
    for (const DTVector3d& v : c.positions)
    {
        p.insert(p.end(), {v.x, v.y, v.z});
    }
    std::vector<float> normals(3 * count);
    const float dx = c.light.mDirection.x, dy = c.light.mDirection.y, dz = c.light.mDirection.z;
    for (auto _ : state)
    {
        for (uint32_t t = 0; t < count; ++t)
        {
            const float* p0 = &p[3 * corners[3 * t]];
            const float* p1 = &p[3 * corners[3 * t + 1]];
            const float* p2 = &p[3 * corners[3 * t + 2]];
            const float ax = p2[0] - p0[0], ay = p2[1] - p0[1], az = p2[2] - p0[2];
            const float bx = p1[0] - p0[0], by = p1[1] - p0[1], bz = p1[2] - p0[2];
            // The cross product is left unnormalised, since the side test needs only its sign.
            const float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
            normals[3 * t] = nx, normals[3 * t + 1] = ny, normals[3 * t + 2] = nz;
            // 1 means that the triangle faces away from the light. A normal of (0, 0, 1) gives
            // 0.866 and so 1; (0, 1, 0) gives -0.4 and so 0. An edge-on triangle counts as 0.
            c.away[t] = nx * dx + ny * dy + nz * dz > 0.0f;
        }
        benchmark::DoNotOptimize(Silhouette(c.mesh, c.away.data(), c.silhouette.data()));
        // Nothing reads the normals, so without this the compiler could drop the work of storing
        // them.
        benchmark::DoNotOptimize(normals.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ShadowVolumeSilhouette_MinimalLoop);

// The whole dynamic volume of the 10,000-triangle caster: skinning, the test above, and both passes of
// caps and silhouette quads through the GX stand-in (recorded and rasterized).
void BM_ShadowVolumeDraw_Engine(benchmark::State& state)
{
    Caster c;
    // The effect block only points at the light, which lives in the caster and so outlasts the
    // loop.
    c.mesh->mpEffectData->mpShadow = &c.light;
    const DTMatrix* bones[1] = {&DTMatrix::Identity()};
    for (auto _ : state)
    {
        c.placed.Get()->Render(sHGRenderData(), bones, nullptr, false, 0, HGDynamicSurface::kAllGroups);
        // Finishing the drawing, ending the frame and resetting the work store are all inside the
        // timed loop, so their cost is part of the figure.
        GXDrawDone();
        shadowtest::Stage::EndFrame();
        c.stage.work.Reset();
    }
}
BENCHMARK(BM_ShadowVolumeDraw_Engine)->Unit(benchmark::kMillisecond);

// 64 stencil shadows in one camera: 64 small casters' volumes into the layer, then the darkening.
void BM_SixtyFourStencilShadows(benchmark::State& state)
{
    shadowtest::Stage stage;
    std::vector<std::unique_ptr<shadowtest::PlacedSurface>> casters;
    // Sized once and never grown, because the effect blocks keep pointers to its elements.
    std::vector<sHGShadowVolumeData> lights(64);
    for (uint32_t i = 0; i < 64; ++i)
    {
        // An 8 x 8 grid: i = 10 is column 2, row 1, at (-1.5, -1.8, -3). Steps of 1 and 0.7 keep
        // spheres of diameter 0.6 apart.
        const DTVector3d at(-3.5f + (float)(i % 8), -2.5f + 0.7f * (float)(i / 8), -3.0f);
        // Each sphere has 2 x 12 x 7 = 168 triangles.
        casters.emplace_back(new shadowtest::PlacedSurface(Sphere(8, 12, at, 0.3f), kHGCodeShadowVolume | 0x2, 1));
        lights[i].muiFlags = sHGShadowVolumeData::kDirectional;
        lights[i].mfLength = 20.0f;
        lights[i].mDirection = DTVector3d(0.1f, -0.2f, 0.97f);
        lights[i].mpWorld = &DTMatrix::Identity();
        casters[i]->Get()->GetMesh(0)->mpEffectData->mpShadow = &lights[i];
    }
    const DTMatrix* bones[1] = {&DTMatrix::Identity()};
    const HGStencilShadows_SP::sHGFXStencilShadowsOptions options = {0, 0.625f, DTColor()};
    for (auto _ : state)
    {
        // All volumes must be drawn between Begin and End, which get the same options.
        HGStencilShadows_SP::BeginStencilShadows(options);
        for (auto& c : casters)
        {
            c->Get()->Render(sHGRenderData(), bones, nullptr, false, 0, HGDynamicSurface::kAllGroups);
        }
        HGStencilShadows_SP::EndStencilShadows(options);
        GXDrawDone();
        shadowtest::Stage::EndFrame();
        stage.work.Reset();
    }
    // Runs once after the timed loop, while the stage still exists.
    HGStencilShadows_SP::Terminate();
}
BENCHMARK(BM_SixtyFourStencilShadows)->Unit(benchmark::kMillisecond);
}  // namespace
