// Shadow volumes and the stencil composition: the silhouettes and extrusions of seeded closed meshes against
// an independent computation, the alpha counts the volumes leave, and the darkened (and blurred) frame, all
// read from the frame buffer the GPU stand-in fills.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "Engine/Libraries/H/Graphics/GraphicsFixture_testutil.h"
#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGShadowVolume.h"
#include "Engine/Libraries/H/Graphics/ShadowStage_testutil.h"
#include "Engine/Libraries/H/Graphics/WII/HGStencilShadows_SP.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Platform/GX/GX.h"

namespace
{
struct V3
{
    double x, y, z;
};
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Mul(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A closed, star-shaped mesh round `centre`: a sphere of rings x segments with radii varied by the seed,
// its triangles wound so that (p2 - p0) x (p1 - p0) points out.
struct Closed
{
    std::vector<V3> points;
    std::vector<uint16_t> triangles;
};
Closed Sphere(uint32_t seed, V3 centre, double radius, uint32_t rings = 6, uint32_t segments = 9)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> wobble(0.8, 1.2);
    Closed c;
    const double pi = 3.14159265358979323846;
    c.points.push_back(Add(centre, {0, radius * wobble(random), 0}));
    for (uint32_t r = 1; r < rings; ++r)
    {
        const double phi = pi * r / rings;
        for (uint32_t s = 0; s < segments; ++s)
        {
            const double theta = 2 * pi * s / segments, k = radius * wobble(random);
            c.points.push_back(Add(centre, {k * std::sin(phi) * std::cos(theta), k * std::cos(phi),
                                            k * std::sin(phi) * std::sin(theta)}));
        }
    }
    c.points.push_back(Add(centre, {0, -radius * wobble(random), 0}));
    const uint16_t bottom = (uint16_t)(c.points.size() - 1);
    auto ring = [&](uint32_t r, uint32_t s) { return (uint16_t)(1 + (r - 1) * segments + s % segments); };
    auto add = [&](uint16_t a, uint16_t b, uint16_t d)
    {
        const V3 n = Cross(Sub(c.points[d], c.points[a]), Sub(c.points[b], c.points[a]));
        const V3 mid = Sub(Mul(Add(Add(c.points[a], c.points[b]), c.points[d]), 1.0 / 3), centre);
        if (Dot(n, mid) < 0)
        {
            std::swap(b, d);
        }
        c.triangles.insert(c.triangles.end(), {a, b, d});
    };
    for (uint32_t s = 0; s < segments; ++s)
    {
        add(0, ring(1, s), ring(1, s + 1));
        add(bottom, ring(rings - 1, s), ring(rings - 1, s + 1));
        for (uint32_t r = 1; r + 1 < rings; ++r)
        {
            add(ring(r, s), ring(r + 1, s), ring(r + 1, s + 1));
            add(ring(r, s), ring(r + 1, s + 1), ring(r, s + 1));
        }
    }
    return c;
}

lub::MeshDesc SkinnedMesh(const Closed& c)
{
    lub::MeshDesc m;
    m.mFormat = kHGVertexSkin;
    for (const V3& p : c.points)
    {
        m.mPositions.insert(m.mPositions.end(), {(float)p.x, (float)p.y, (float)p.z});
        m.mWeights.insert(m.mWeights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        m.mBones.insert(m.mBones.end(), {0, 0, 0, 0});
    }
    for (size_t t = 0; t < c.triangles.size(); t += 3)
    {
        m.mStrips.push_back({c.triangles[t], c.triangles[t + 1], c.triangles[t + 2]});
    }
    m.mDisplayList = false;
    m.mShadowTriangles = c.triangles;
    return m;
}

// A grey wall in the z = 0 plane from (-4, -4) to (4, 4), facing the fixture's camera.
lub::MeshDesc Wall(uint32_t grey)
{
    lub::MeshDesc m;
    m.mFormat = kHGVertexColor0;
    m.mPositions = {-4, -4, 0, 4, -4, 0, -4, 4, 0, 4, 4, 0};
    m.mColors0.assign(4, grey << 24 | grey << 16 | grey << 8 | 0xFF);
    m.mStrips = {{2, 0, 3, 1}};
    return m;
}

class ShadowVolumeTest : public gfxtest::PipelineTest
{
protected:
    void SetUp() override
    {
        gfxtest::PipelineTest::SetUp();
        mWork.reset(new DTAlignedWorkMemory<1>(mWorkBuffer, sizeof(mWorkBuffer)));
        memory::gpWorkMemory = mWork.get();
        uiDrawStencilPolys = 0;
    }
    void TearDown() override
    {
        mSurfaces.clear();
        HGStencilShadows_SP::Terminate();
        memory::gpWorkMemory = nullptr;
        uiDrawStencilPolys = 0;
        gfxtest::PipelineTest::TearDown();
    }
    HGDynamicSurface* Build(const lub::MeshDesc& mesh, uint32_t codeLow, uint32_t bones, uint32_t culling = 2)
    {
        mSurfaces.emplace_back(new shadowtest::PlacedSurface(mesh, codeLow, bones, culling));
        return mSurfaces.back()->Get();
    }
    // The caster's volume drawn with the light's parameters (identity bone: the mesh's own positions).
    void DrawVolume(HGDynamicSurface* caster, sHGShadowVolumeData& light)
    {
        caster->GetMesh(0)->mpEffectData->mpShadow = &light;
        const DTMatrix* bones[1] = {&DTMatrix::Identity()};
        caster->Render(sHGRenderData(), bones, nullptr, false, 0, HGDynamicSurface::kAllGroups);
        GXDrawDone();
    }
    void DrawWall(HGDynamicSurface* wall)
    {
        const DTMatrix* matrices[1] = {&DTMatrix::Identity()};
        wall->Render(sHGRenderData(), matrices, nullptr, false, 0, HGDynamicSurface::kAllGroups);
        GXDrawDone();
    }
    // The pixel (x, y) of the frame that world point (wx, wy, 0) lands on through the fixture's camera.
    static void PixelOf(double wx, double wy, int& x, int& y)
    {
        const float* vp = platform::gx::GetState().viewport;
        x = (int)std::floor(vp[0] + (0.5 - wx / 10.0) * vp[2]);
        y = (int)std::floor(vp[1] + (0.5 - wy / 8.0) * vp[3]);
    }
    // The wall point at the centre of pixel (x, y).
    static V3 WallPoint(int x, int y)
    {
        const float* vp = platform::gx::GetState().viewport;
        return {(0.5 - (x + 0.5 - vp[0]) / vp[2]) * 10.0, (0.5 - (y + 0.5 - vp[1]) / vp[3]) * 8.0, 0.0};
    }

    alignas(16) uint8_t mWorkBuffer[256 * 1024];
    std::unique_ptr<DTAlignedWorkMemory<1>> mWork;
    std::vector<std::unique_ptr<shadowtest::PlacedSurface>> mSurfaces;
};

const uint32_t kVolumeCode = kHGCodeShadowVolume | 0x2;

// How many times the segment from p towards the light (against the direction it travels, or towards its
// position) enters the closed mesh: a ray against every triangle, in double precision. A convex caster
// shadows a point once; folds of a dented one can shadow it twice.
int Crossings(const Closed& c, V3 p, const sHGShadowVolumeData& light)
{
    int hits = 0;
    const bool directional = (light.muiFlags & sHGShadowVolumeData::kDirectional) != 0;
    const V3 lp = {light.mPosition.x, light.mPosition.y, light.mPosition.z};
    const V3 d = directional ? Mul(V3{light.mDirection.x, light.mDirection.y, light.mDirection.z}, -1.0) : Sub(lp, p);
    const double reach = directional ? 1e9 : 1.0;
    for (size_t t = 0; t < c.triangles.size(); t += 3)
    {
        const V3 a = c.points[c.triangles[t]], b = c.points[c.triangles[t + 1]], e = c.points[c.triangles[t + 2]];
        const V3 e1 = Sub(b, a), e2 = Sub(e, a), h = Cross(d, e2);
        const double det = Dot(e1, h);
        if (std::fabs(det) < 1e-12)
        {
            continue;
        }
        const V3 s = Sub(p, a);
        const double u = Dot(s, h) / det;
        const V3 q = Cross(s, e1);
        const double v = Dot(d, q) / det, k = Dot(e2, q) / det;
        hits += u >= 0 && v >= 0 && u + v <= 1 && k > 0 && k < reach;
    }
    return hits / 2;
}
bool InShadow(const Closed& c, V3 p, const sHGShadowVolumeData& light)
{
    return Crossings(c, p, light) > 0;
}
}  // namespace

TEST_F(ShadowVolumeTest, SilhouettesAndExtrusionsOfSeededClosedMeshesMatchAnIndependentComputation)
{
    std::mt19937 random(143);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    DTMatrix world = DTMatrix::Identity();
    for (uint32_t seed = 1; seed <= 6; ++seed)
    {
        const V3 centre = {u(random), u(random), -3.0 + u(random)};
        const Closed c = Sphere(seed, centre, 1.0 + 0.3 * u(random));
        HGDynamicSurface* caster = Build(SkinnedMesh(c), kVolumeCode, 1);
        sHGShadowVolumeData light = {};
        const bool directional = seed % 2 == 0;
        V3 d = {u(random) * 0.5, u(random) * 0.5, 1.0};
        d = Mul(d, 1.0 / std::sqrt(Dot(d, d)));
        const V3 lp = Add(centre, {u(random) * 2, u(random) * 2, -4.0});
        light.muiFlags = directional ? sHGShadowVolumeData::kDirectional : 0;
        light.mfLength = 12.0f;
        light.mDirection = DTVector3d((float)d.x, (float)d.y, (float)d.z);
        light.mPosition = DTVector3d((float)lp.x, (float)lp.y, (float)lp.z);
        world.GetPos() = DTVector3d((float)centre.x, (float)centre.y, (float)centre.z);
        light.mpWorld = &world;

        // Independent: each triangle's side from its corners, the edges from the triangle list.
        std::vector<bool> away;
        bool marginal = false;
        for (size_t t = 0; t < c.triangles.size(); t += 3)
        {
            const V3 p0 = c.points[c.triangles[t]], p1 = c.points[c.triangles[t + 1]], p2 = c.points[c.triangles[t + 2]];
            const V3 n = Cross(Sub(p2, p0), Sub(p1, p0));
            const double f = directional ? Dot(n, d) : -Dot(n, Sub(lp, p0));
            marginal = marginal || std::fabs(f) < 1e-4 * std::sqrt(Dot(n, n));
            away.push_back(f > 0);
        }
        ASSERT_FALSE(marginal) << "seed " << seed << " has a triangle edge-on to its light";
        std::map<std::pair<int, int>, std::vector<size_t>> sharing;
        for (size_t t = 0; t < c.triangles.size(); t += 3)
        {
            for (int k = 0; k < 3; ++k)
            {
                const int a = c.triangles[t + k], b = c.triangles[t + (k + 1) % 3];
                sharing[{std::min(a, b), std::max(a, b)}].push_back(t / 3);
            }
        }
        std::set<std::pair<int, int>> expected;
        for (const auto& e : sharing)
        {
            ASSERT_EQ(e.second.size(), 2u) << "the mesh is closed";
            if (away[e.second[0]] != away[e.second[1]])
            {
                expected.insert(e.first);
            }
        }
        ASSERT_FALSE(expected.empty());

        DrawVolume(caster, light);
        // The last immediate draw is the second pass's quads: an edge, then its two extruded ends.
        const std::vector<uint8_t> bytes = platform::gx::LastDrawVertices();
        ASSERT_EQ(bytes.size(), expected.size() * 4 * 12) << "seed " << seed;
        auto vertex = [&](size_t i)
        {
            float f[3];
            std::memcpy(f, &bytes[i * 12], 12);
            return V3{f[0], f[1], f[2]};
        };
        auto index = [&](V3 p)
        {
            for (size_t i = 0; i < c.points.size(); ++i)
            {
                if (std::fabs(c.points[i].x - p.x) + std::fabs(c.points[i].y - p.y) + std::fabs(c.points[i].z - p.z) < 1e-5)
                {
                    return (int)i;
                }
            }
            return -1;
        };
        const double dc = std::sqrt(Dot(Sub(centre, lp), Sub(centre, lp)));
        auto extruded = [&](V3 p)
        {
            return directional ? Add(p, Mul(d, 12.0)) : Add(lp, Mul(Sub(p, lp), (dc + 12.0) / dc));
        };
        std::set<std::pair<int, int>> found;
        for (size_t q = 0; q < expected.size(); ++q)
        {
            const int a = index(vertex(4 * q)), b = index(vertex(4 * q + 1));
            ASSERT_GE(a, 0);
            ASSERT_GE(b, 0);
            found.insert({std::min(a, b), std::max(a, b)});
            const V3 qb = extruded(c.points[b]), qa = extruded(c.points[a]);
            const V3 v2 = vertex(4 * q + 2), v3 = vertex(4 * q + 3);
            EXPECT_NEAR(v2.x, qb.x, 1e-3) << seed;
            EXPECT_NEAR(v2.z, qb.z, 1e-3) << seed;
            EXPECT_NEAR(v3.y, qa.y, 1e-3) << seed;
        }
        EXPECT_EQ(found, expected) << "seed " << seed;
        // The triangles' normals are written back into the records.
        const sHGShadowTriangle* tri = static_cast<const sHGShadowTriangle*>(caster->GetMesh(0)->mpShadowTriangles);
        const V3 p0 = c.points[c.triangles[0]], p1 = c.points[c.triangles[1]], p2 = c.points[c.triangles[2]];
        const V3 n = Cross(Sub(p2, p0), Sub(p1, p0));
        EXPECT_NEAR(tri[0].mafNormal[0], n.x, 1e-4);
        EXPECT_NEAR(tri[0].mafNormal[2], n.z, 1e-4);
    }
    EXPECT_TRUE(gfxtest::TakeReports().empty()) << gfxtest::TakeReports();
}

namespace
{
// What the frame buffer keeps of an 8-bit value (six bits a channel).
int32_t Stored(int32_t v)
{
    const int32_t c = v < 0 ? 0 : v > 255 ? 255 : v;
    return (c & 0xFC) | (c >> 6);
}

// The scene of the pixel tests: a wall of grey 200 at z = 0 and, between it and the camera, a caster whose
// volume a light throws onto it (the caster itself is not drawn, so its whole shadow shows on the wall).
struct ShadowScene
{
    Closed mCaster = Sphere(7, {0.3, -0.2, -3.0}, 1.2);
    sHGShadowVolumeData mLight = {};
    DTMatrix mWorld = DTMatrix::Identity();
    ShadowScene()
    {
        mLight.muiFlags = sHGShadowVolumeData::kDirectional;
        mLight.mfLength = 12.0f;
        const double k = 1.0 / std::sqrt(0.15 * 0.15 + 0.1 * 0.1 + 1.0);
        mLight.mDirection = DTVector3d((float)(0.15 * k), (float)(0.1 * k), (float)k);
        mWorld.GetPos() = DTVector3d(0.3f, -0.2f, -3.0f);
        mLight.mpWorld = &mWorld;
    }
};
}  // namespace

class StencilShadowTest : public ShadowVolumeTest
{
protected:
    // Wall, layer and volume: the alpha counts are in the frame buffer afterwards.
    void DrawScene(ShadowScene& scene, const HGStencilShadows_SP::sHGFXStencilShadowsOptions& options)
    {
        HGDynamicSurface* wall = Build(Wall(200), 0, 0);
        HGDynamicSurface* caster = Build(SkinnedMesh(scene.mCaster), kVolumeCode, 1);
        DrawWall(wall);
        HGStencilShadows_SP::BeginStencilShadows(options);
        DrawVolume(caster, scene.mLight);
    }
    // Visits the wall's pixels on a grid, with whether their point is shadowed; pixels within two of the
    // shadow's edge are left out (`edge` true for them instead when asked).
    template <class F>
    void ForEachPixel(const ShadowScene& scene, F f, bool withEdge = false)
    {
        int x0, y0, x1, y1;
        PixelOf(3.5, 3.5, x0, y0);
        PixelOf(-3.5, -3.5, x1, y1);
        for (int y = y0; y <= y1; y += 3)
        {
            for (int x = x0; x <= x1; x += 3)
            {
                const bool in = InShadow(scene.mCaster, WallPoint(x, y), scene.mLight);
                bool edge = false;
                for (int dy = -2; dy <= 2 && !edge; dy += 2)
                {
                    for (int dx = -2; dx <= 2 && !edge; dx += 2)
                    {
                        edge = InShadow(scene.mCaster, WallPoint(x + dx, y + dy), scene.mLight) != in;
                    }
                }
                if (!edge || withEdge)
                {
                    f((uint32_t)x, (uint32_t)y, in, edge);
                }
            }
        }
    }
    static uint64_t FrameDigest()
    {
        uint64_t h = 1469598103934665603ull;
        for (uint32_t y = 0; y < 480; ++y)
        {
            for (uint32_t x = 0; x < 640; ++x)
            {
                h = (h ^ platform::gx::EfbPixel(x, y)) * 1099511628211ull;
            }
        }
        return h;
    }
};

TEST_F(StencilShadowTest, AVolumeLowersTheAlphaOfExactlyThePixelsInsideIt)
{
    ShadowScene scene;
    const platform::gx::State& gx = platform::gx::GetState();
    HGDynamicSurface* wall = Build(Wall(200), 0, 0);
    HGDynamicSurface* caster = Build(SkinnedMesh(scene.mCaster), kVolumeCode, 1);
    DrawWall(wall);
    HGStencilShadows_SP::BeginStencilShadows({0, 0.5f, DTColor()});
    goHGRenderStateMgr.SetZMode(1, GX_LEQUAL, 1);
    goHGRenderStateMgr.SetCullingMode(GX_CULL_FRONT);
    DrawVolume(caster, scene.mLight);
    // 127 (six bits keep 125) less one step of 4 for each time the light's way crosses into the caster.
    uint32_t counted[3] = {0, 0, 0}, wrong = 0;
    ForEachPixel(scene, [&](uint32_t x, uint32_t y, bool, bool)
    {
        const uint32_t alpha = platform::gx::EfbPixel(x, y) & 0xFF;
        const int n = Crossings(scene.mCaster, WallPoint((int)x, (int)y), scene.mLight);
        counted[n < 2 ? n : 2]++;
        wrong += (int32_t)alpha != Stored(125 - 4 * n);
    });
    EXPECT_GT(counted[1], 300u);
    EXPECT_GT(counted[2], 0u) << "the dented caster folds over itself somewhere";
    EXPECT_EQ(wrong, 0u);
    // The path leaves Z mode and culling as it found them, alpha writes off and colour writes on.
    EXPECT_EQ(gx.zMode[1], (uint8_t)GX_LEQUAL);
    EXPECT_EQ(gx.zMode[2], 1u);
    EXPECT_EQ(goHGRenderStateMgr.GetCullingMode(), GX_CULL_FRONT);
    EXPECT_TRUE(gx.colorUpdate);
    EXPECT_FALSE(gx.alphaUpdate);
    EXPECT_TRUE(gfxtest::TakeReports().empty());
}

TEST_F(StencilShadowTest, TheCompositionDarkensTheShadowByItsStrength)
{
    const int32_t wall = Stored(200);
    for (float strength : {0.0f, 0.625f, 1.0f})
    {
        platform::gx::Reset();
        Start();
        mCamera.Begin(&mCameraTransform);
        ShadowScene scene;
        const HGStencilShadows_SP::sHGFXStencilShadowsOptions options = {0, strength, DTColor()};
        DrawScene(scene, options);
        HGStencilShadows_SP::EndStencilShadows(options);
        GXDrawDone();
        const int32_t a = (int32_t)(255.0f * strength);
        const int32_t dark = Stored((wall * a + 127) / 255);
        uint32_t wrong = 0;
        ForEachPixel(scene, [&](uint32_t x, uint32_t y, bool in, bool)
        {
            const int32_t r = (int32_t)(platform::gx::EfbPixel(x, y) >> 24);
            wrong += std::abs(r - (in ? dark : wall)) > 2;
        });
        EXPECT_EQ(wrong, 0u) << "strength " << strength;
    }
}

TEST_F(StencilShadowTest, TheDarkenedFrameIsTheSameInEveryRunAndMatchesItsGoldenDigest)
{
    std::vector<uint64_t> digests;
    for (int run = 0; run < 2; ++run)
    {
        platform::gx::Reset();
        Start();
        mCamera.Begin(&mCameraTransform);
        ShadowScene scene;
        const HGStencilShadows_SP::sHGFXStencilShadowsOptions options = {0, 0.625f, DTColor()};
        DrawScene(scene, options);
        HGStencilShadows_SP::EndStencilShadows(options);
        GXDrawDone();
        digests.push_back(FrameDigest());
    }
    EXPECT_EQ(digests[0], digests[1]);
    // The frame this test first drew, checked by the pixel tests above (shadow where the double-precision
    // ray test says, at the strength's level): its digest pins every pixel.
    EXPECT_EQ(digests[0], 0xbe80c815dbd5cd27ull) << std::hex << digests[0];
}

TEST_F(StencilShadowTest, TheBlurredShadowIsDarkestInsideAndSpreadsIntoTheLitSide)
{
    ShadowScene scene;
    const HGStencilShadows_SP::sHGFXStencilShadowsOptions options = {HGStencilShadows_SP::sHGFXStencilShadowsOptions::kBlur,
                                                                      0.5f, DTColor()};
    DrawScene(scene, options);
    HGStencilShadows_SP::EndStencilShadows(options);
    GXDrawDone();
    // Mask mode: colours untouched, alpha 255 lit and 0 shadowed.
    const int32_t wall = Stored(200);
    uint32_t wrongMask = 0;
    ForEachPixel(scene, [&](uint32_t x, uint32_t y, bool in, bool)
    {
        const uint32_t p = platform::gx::EfbPixel(x, y);
        wrongMask += (int32_t)(p >> 24) != wall || (p & 0xFF) != (in ? 0u : 255u);
    });
    EXPECT_EQ(wrongMask, 0u);

    HGStencilShadows_SP::BeginStencilShadowBlur(options);
    HGStencilShadows_SP::RenderStencilShadowBlur(options);
    GXDrawDone();
    const int32_t dark = (wall * 127 + 127) / 255;
    uint32_t wrong = 0, penumbra = 0;
    ForEachPixel(scene, [&](uint32_t x, uint32_t y, bool in, bool edge)
    {
        const int32_t r = (int32_t)(platform::gx::EfbPixel(x, y) >> 24);
        wrong += r < dark - 3 || r > wall + 2;  // never below the strength, never above the wall
        penumbra += edge && !in && r < wall - 8;
    }, true);
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(penumbra, 5u) << "the soft edge reaches into the lit side";
    // Deep inside and far outside.
    int x, y;
    PixelOf(0.3 + 0.15 * 3 / 1.0, -0.2 + 0.1 * 3, x, y);
    EXPECT_NEAR((double)(platform::gx::EfbPixel((uint32_t)x, (uint32_t)y) >> 24), (double)dark, 4.0);
    PixelOf(3.0, 3.0, x, y);
    EXPECT_NEAR((double)(platform::gx::EfbPixel((uint32_t)x, (uint32_t)y) >> 24), (double)wall, 2.0);
}

TEST_F(StencilShadowTest, TheDebugSwitchShowsTheVolumesInColourAndLeavesTheLayerAlone)
{
    ShadowScene scene;
    uiDrawStencilPolys = 1;
    DrawScene(scene, {0, 0.5f, DTColor()});
    uint32_t coloured = 0, alphaChanged = 0;
    ForEachPixel(scene, [&](uint32_t x, uint32_t y, bool, bool)
    {
        const uint32_t p = platform::gx::EfbPixel(x, y);
        coloured += (p >> 24) != (p >> 8 & 255);  // red or blue, no longer grey
        alphaChanged += (p & 0xFF) != 125u;
    });
    EXPECT_GT(coloured, 100u);
    EXPECT_EQ(alphaChanged, 0u);
    // The composition leaves the frame as drawn.
    const uint64_t before = FrameDigest();
    HGStencilShadows_SP::EndStencilShadows({0, 0.5f, DTColor()});
    GXDrawDone();
    EXPECT_EQ(FrameDigest(), before);
}

TEST_F(ShadowVolumeTest, DamagedOrMissingVolumeDataIsReportedAndNothingIsDrawnFromIt)
{
    const Closed c = Sphere(3, {0, 0, -3}, 1.0);
    // Triangles naming a vertex the mesh does not have: the mesh keeps drawing, its volume data is dropped.
    lub::MeshDesc bad = SkinnedMesh(c);
    bad.mShadowTriangles[4] = (uint16_t)c.points.size();
    HGDynamicSurface* dropped = Build(bad, kVolumeCode, 1);
    EXPECT_NE(gfxtest::TakeReports().find("drops its shadow-volume data"), std::string::npos);
    EXPECT_EQ(dropped->GetMeshCount(), 1u);
    EXPECT_EQ(dropped->GetMesh(0)->mpShadowTriangles, nullptr);
    EXPECT_EQ(dropped->GetMesh(0)->muiShadowEdgeCount, 0u);

    sHGShadowVolumeData light = {};
    light.muiFlags = sHGShadowVolumeData::kDirectional;
    light.mfLength = 5.0f;
    light.mDirection = DTVector3d(0.0f, 0.0f, 1.0f);
    DTMatrix world = DTMatrix::Identity();
    light.mpWorld = &world;
    struct Case
    {
        const char* what;
        HGDynamicSurface* surface;
        bool params;
        bool pointAtCentre;
        const char* report;
    };
    HGDynamicSurface* sound = Build(SkinnedMesh(c), kVolumeCode, 1);
    const Case cases[] = {
        {"dropped data", dropped, true, false, "without its triangles"},
        {"no parameters", sound, false, false, nullptr},  // the same message: said once per pipeline
        {"a point light at the caster's centre", Build(SkinnedMesh(c), kVolumeCode, 1), true, true,
         "lies at the caster's centre"},
    };
    for (const Case& k : cases)
    {
        sHGShadowVolumeData l = light;
        if (k.pointAtCentre)
        {
            l.muiFlags = 0;
            l.mPosition = world.GetPos();
        }
        k.surface->GetMesh(0)->mpEffectData->mpShadow = k.params ? &l : nullptr;
        const size_t mark = gfxtest::Mark();
        const DTMatrix* bones[1] = {&DTMatrix::Identity()};
        k.surface->Render(sHGRenderData(), bones, nullptr, false, 0, HGDynamicSurface::kAllGroups);
        EXPECT_TRUE(gfxtest::Calls("GXDraw", mark).empty()) << k.what;
        const std::string reports = gfxtest::TakeReports();
        if (k.report != nullptr)
        {
            EXPECT_NE(reports.find(k.report), std::string::npos) << k.what << ": " << reports;
        }
        EXPECT_FALSE(platform::gx::GetState().alphaUpdate) << k.what;
    }
    // The work memory is given back whatever happened.
    EXPECT_EQ(mWork->GetUsed(), 0);
}
