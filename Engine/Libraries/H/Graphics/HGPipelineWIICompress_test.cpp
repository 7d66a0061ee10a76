// Vertex compression: meshes packed in place on their first draw, and the dequantisation the draws load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/GraphicsFixture_testutil.h"
#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Platform/GX/GX.h"

namespace
{
// The step a range of r units is stored with, from the rule of the Part: 65535 over the smallest power of
// two not below its ceiling (at least minRange), in whole steps.
double StepFor(double range, double minRange)
{
    // Starting at 1 means a range of 0 still gets a valid step, 1/65535. A range of 20 doubles p
    // up to 32.
    double p = 1;
    while (p < std::ceil(range))
    {
        p *= 2;
    }
    // A minRange of zero or less sets no lower limit.
    if (minRange > 0 && p < minRange)
    {
        p = minRange;
    }
    // The floor keeps the number of steps per unit whole: 65535 / 32 is 2047.97, so the step is
    // 1/2047.
    return 1.0 / std::floor(65535.0 / p);
}

// n vertices in one zig-zag strip.
lub::MeshDesc Strip(uint32_t n, uint32_t format)
{
    lub::MeshDesc m;
    m.mFormat = format;
    m.mStrips.resize(1);
    for (uint32_t i = 0; i < n; ++i)
    {
        // Integer division pairs the vertices: 4 and 5 become (2, 0, 2) and (2, 1, 2.5).
        m.mPositions.insert(m.mPositions.end(), {(float)(i / 2), (float)(i % 2), 0.5f * i});
        // Colours are filled in whatever the format says; the position-only cases pass a format
        // without the colour bit.
        m.mColors0.push_back(0x11223344u * i);
        m.mStrips[0].push_back((uint16_t)i);
    }
    return m;
}

// Copies the bytes because packed attributes can start at odd offsets, such as 9 for the first
// colour, where a direct 16-bit read would be misaligned.
uint16_t U16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Owns one surface at a time, built inside an item image and drawn through its material's
// pipeline. Build comes before Draw, and the first Draw may rewrite the vertex buffer in place.
class CompressionTest : public gfxtest::PipelineTest
{
protected:
    void SetUp() override
    {
        gfxtest::PipelineTest::SetUp();
        // Selects the mode in which unskinned meshes are packed on their first draw; it follows
        // the base set-up so that it has the last word.
        ResetPipelines(HGPipelineWII::kCompressUnskinned);
    }
    void TearDown() override
    {
        // The surface was made with placement new, so its destructor must be called by hand while
        // the image still holds its bytes. A null image means the test has already done this.
        if (mImage)
        {
            mImage->At<HGDynamicSurface>(mItem.mRecord)->~HGDynamicSurface();
        }
        gfxtest::PipelineTest::TearDown();
    }
    HGDynamicSurface* Build(const lub::MeshDesc& mesh)
    {
        lub::DynamicSurfaceDesc desc;
        desc.mMaterials.push_back(lub::MaterialDesc());
        desc.mMeshes.push_back(mesh);
        // Kept in a member because TearDown needs mRecord to find the surface again.
        mItem = gfxtest::MakeSurfaceItem(desc);
        mImage.reset(new gfxtest::ItemImage(*mItem.mItem));
        // The surface lives in the image's own bytes, so the image must outlive it.
        return new (mImage->Data() + mItem.mRecord) HGDynamicSurface(mImage->Context());
    }
    // Draws the surface's mesh with its pipeline: as a model mesh, or as an environment mesh.
    void Draw(HGDynamicSurface* surface, bool environment = false)
    {
        sHGMesh* mesh = surface->GetMesh(0);
        // Comes before Execute, which draws with the current material.
        HGMaterialMgr_SP::BeginMaterialRender(mesh->mpMaterial, mesh);
        const sHGRenderData rd = {};
        if (environment)
        {
            // The overload without a model matrix is the environment path, where the minimum range
            // applies to the quantisation.
            mesh->mpMaterial->mpPipeline->Execute(mesh, rd);
        }
        else
        {
            mesh->mpMaterial->mpPipeline->Execute(mesh, rd, &DTMatrix::Identity());
        }
    }

    gfxtest::SurfaceItem mItem;
    std::unique_ptr<gfxtest::ItemImage> mImage;
};
}  // namespace

TEST(HGPipelineWIICompressFToUInt, StepsAndMinimaFollowTheRangeRule)
{
    struct Case
    {
        float mLow, mHigh;
        float mMinRange;
        float mStep;  // the Part's examples
    };
    // A minimum range of -1 sets no limit, while 512 raises the 64 that a range of 40 would
    // otherwise get.
    const Case cases[] = {
        {-3.2f, 5.6f, -1.0f, 1.0f / 4095.0f},  // range 8.8: 16, 4095
        {2.5f, 2.5f, -1.0f, 1.0f / 65535.0f},  // all equal: 1, 65535
        {0.0f, 40.0f, 512.0f, 1.0f / 127.0f},  // an environment mesh: 512, 127
        {0.0f, 40.0f, -1.0f, 1.0f / 1023.0f},  // a model mesh: 64, 1023
        {-16384.0f, 16384.0f, -1.0f, 1.0f / 1.0f},  // 32768: 1 unit per step
    };
    for (const Case& c : cases)
    {
        // Each record is two floats, 8 bytes apart from the next: the first is the source, and the
        // second leaves room for the 16-bit result at offset 4. The originals therefore survive
        // for the comparison. The third record is the midpoint, which must not affect the range.
        float records[3][2] = {{c.mLow, 0.0f}, {c.mHigh, 0.0f}, {(c.mLow + c.mHigh) * 0.5f, 0.0f}};
        float min[1], step[1];
        ASSERT_TRUE(HGPipelineWII::CompressFToUInt(&records[0][0], 3, 8, 1, min, step, 4, c.mMinRange)) << c.mHigh;
        EXPECT_FLOAT_EQ(step[0], c.mStep) << c.mLow << " " << c.mHigh;
        // The minimum is rounded down to a whole step, so that the lowest value never needs a
        // negative stored number.
        EXPECT_LE(min[0], c.mLow);
        for (const auto& r : records)
        {
            const double value = U16(reinterpret_cast<const uint8_t*>(r) + 4) * (double)step[0] + min[0];
            // Quantising may lose up to one step; the small excess allows for float rounding.
            EXPECT_NEAR(value, r[0], step[0] * 1.0001) << c.mHigh;
        }
    }
    // The Part's example: min' = floor(-13104.0) / 4095 and 5.6 stored as 36036.
    float xs[2][1] = {{-3.2f}, {5.6f}}, min[1], step[1];
    // Output offset 0 writes over the source floats, as packing in place does. With 4095 steps per
    // unit, 5.6 becomes 22932, and 22932 + 13104 = 36036.
    ASSERT_TRUE(HGPipelineWII::CompressFToUInt(&xs[0][0], 2, 4, 1, min, step, 0, -1.0f));
    EXPECT_FLOAT_EQ(min[0], -3.2f);
    EXPECT_EQ(U16(reinterpret_cast<const uint8_t*>(xs[1])), 36036u);
    // A range beyond 32768 units has no 16-bit power of two: nothing is written.
    float wide[2][1] = {{0.0f}, {40000.0f}};
    // 40000 would need 65536, and 65535 / 65536 floors to 0 steps per unit.
    EXPECT_FALSE(HGPipelineWII::CompressFToUInt(&wide[0][0], 2, 4, 1, min, step, 0, -1.0f));
    // The output offset is 0 again, so any write would have destroyed this float.
    EXPECT_EQ(wide[1][0], 40000.0f);
}

TEST(HGPipelineWIISettings, TheEnvironmentScaleIsRoundedUpToAPowerOfTwo)
{
    // The result stays within 1 to 32768: 0.5 and -7 are raised to 1, and 40000 is held at 32768,
    // the largest power that still leaves one whole step per unit.
    const std::pair<float, uint32_t> cases[] = {{300.0f, 512}, {512.0f, 512}, {513.0f, 1024}, {0.5f, 1},
                                                {-7.0f, 1}, {40000.0f, 32768}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(HGPipelineWII::EnvMinFixedScaleFor(c.first), c.second) << c.first;
    }
    // Neither key in the settings: CPU skinning, no compression, 512.
    HGPipelineWII::sbWiiSpecificFlagsCached = false;
    HGPipelineWII::sVertexCompressMode = 0;
    // Starts at a value other than the default, so the 512 expected below can only come from
    // CacheWiiSpecificFlags.
    HGPipelineWII::HGPIPELINEWII_ENV_MIN_FIXED_SCALE = 1;
    HGPipelineWII::CacheWiiSpecificFlags();
    EXPECT_EQ(HGPipelineWII::sVertexCompressMode, 0u);
    EXPECT_EQ(HGPipelineWII::HGPIPELINEWII_ENV_MIN_FIXED_SCALE, 512u);
}

TEST_F(CompressionTest, PackedAttributesStayWithinTheirStepOfTheOriginals)
{
    const uint32_t format = kHGVertexNormal | kHGVertexColor0 | kHGVertexColor1 | kHGVertexTexCoord0 |
                            kHGVertexTexCoord1;
    lub::MeshDesc desc = gfxtest::Grid(9, 3, format, 5);  // 40 vertices
    // A negative, fractional minimum makes the offset matter as well as the step.
    desc.mPositions[0] = -3.2f;
    desc.mColors0[0] = 0xFF80170Fu;
    desc.mNormals[0] = 1.0f, desc.mNormals[1] = -1.0f;
    HGDynamicSurface* surface = Build(desc);
    sHGMesh* mesh = surface->GetMesh(0);
    uint8_t* data = mesh->mpVertexData;
    const uint32_t n = mesh->muiVertexCount;
    ASSERT_EQ(n, 40u);
    // Packs the buffer in place, so from here on desc holds the only copy of the original values.
    Draw(surface);

    // 6 + 3 + 2 + 2 + 4 + 4 bytes rounded to 24; the header right behind the vertices, the rest free.
    ASSERT_NE(mesh->mpRuntimeHeader, nullptr);
    EXPECT_EQ(mesh->muiStride, 24u);
    const sHGMeshRuntimeHeader& h = *mesh->mpRuntimeHeader;
    // In numbers: 40 vertices take 1920 bytes as loaded and 960 packed. The header sits at 960,
    // the free space starts at 1032 and 888 bytes are left.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&h), data + n * 24);
    EXPECT_EQ(h.mpHWSkin, nullptr);
    EXPECT_EQ(h.muiLoadedSize, n * 48);
    EXPECT_EQ(h.mpFree, data + n * 24 + 72);
    EXPECT_EQ(h.muiFreeBytes, n * 48 - n * 24 - 72);

    double range[3] = {0, 0, 0}, lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    for (uint32_t v = 0; v < n; ++v)
    {
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], (double)desc.mPositions[3 * v + k]);
            hi[k] = std::max(hi[k], (double)desc.mPositions[3 * v + k]);
        }
    }
    for (int k = 0; k < 3; ++k)
    {
        range[k] = hi[k] - lo[k];
    }
    // The three axes share one step, taken from the widest of them; only their minima differ.
    const double step = StepFor(std::max(range[0], std::max(range[1], range[2])), -1);
    const platform::gx::State& gx = platform::gx::GetState();
    for (uint32_t v = 0; v < n; ++v)
    {
        const uint8_t* p = data + v * 24;
        double q[3];
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(h.mafPosStep[k], step, 1e-9);
            q[k] = U16(p + 2 * k);
            EXPECT_NEAR(q[k] * h.mafPosStep[k] + h.mafPosMin[k], desc.mPositions[3 * v + k], step * 1.001) << v;
        }
        // The loaded matrix puts the stored values where the view puts the originals: (-x, y, -(z + 10)).
        const double view[3] = {-desc.mPositions[3 * v], desc.mPositions[3 * v + 1], -(desc.mPositions[3 * v + 2] + 10)};
        for (int r = 0; r < 3; ++r)
        {
            // Multiplies the stored integers directly by the loaded matrix, which passes only if
            // the dequantisation step and minimum are already folded into it.
            const double got = gx.posMtx[1][r][0] * q[0] + gx.posMtx[1][r][1] * q[1] + gx.posMtx[1][r][2] * q[2] +
                               gx.posMtx[1][r][3];
            EXPECT_NEAR(got, view[r], step * 1.01) << v;
        }
        for (int k = 0; k < 3; ++k)
        {
            // Normals follow the six position bytes as signed bytes with 64 to the unit, so 0.5
            // would be stored as 32.
            const int8_t s = (int8_t)p[6 + k];
            EXPECT_NEAR(s / 64.0, desc.mNormals[3 * v + k], 1.0 / 64.0) << v;
        }
        for (int c = 0; c < 2; ++c)
        {
            const uint32_t rgba = (c == 0 ? desc.mColors0 : desc.mColors1)[v];
            const uint16_t packed = U16(p + 9 + 2 * c);
            // Each channel keeps its top four bits. The rest is dropped, not rounded, so 0x0F
            // becomes 0 and not 1.
            EXPECT_EQ(packed, (uint16_t)((rgba >> 28) << 12 | ((rgba >> 20) & 15) << 8 | ((rgba >> 12) & 15) << 4 |
                                         ((rgba >> 4) & 15)))
                << v;
        }
        for (int set = 0; set < 2; ++set)
        {
            const float* uv = (set == 0 ? desc.mTexCoords0 : desc.mTexCoords1).data() + 2 * v;
            // Set 0 occupies bytes 13 to 16 and set 1 bytes 17 to 20, each as U then V.
            const uint16_t su = U16(p + 13 + 4 * set), sv = U16(p + 15 + 4 * set);
            const float(&t)[3][4] = gx.texMtx[set];
            // The matrix scale is the coordinate's quantisation step, so it also serves as the
            // tolerance.
            EXPECT_NEAR(t[0][0] * su + t[0][3], uv[0], t[0][0] * 1.001) << v;
            EXPECT_NEAR(t[1][1] * sv + t[1][3], uv[1], t[1][1] * 1.001) << v;
        }
    }
    // The Part's examples in the first vertex: a normal of 1.0 stored as 64, -1.0 as 0xC0, a colour
    // (0xFF, 0x80, 0x17, 0x0F) as 0xF810.
    EXPECT_EQ(data[6], 64u);
    // -64 as a signed byte is 256 - 64 = 192, or 0xC0.
    EXPECT_EQ(data[7], 0xC0u);
    EXPECT_EQ(U16(data + 9), 0xF810u);

    // Compressed once: later draws find the header and leave the bytes as they are.
    const std::vector<uint8_t> packed(data, data + n * 48);
    Draw(surface);
    EXPECT_EQ(mesh->mpRuntimeHeader, &h);
    EXPECT_EQ(mesh->muiStride, 24u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + n * 48), packed);
    EXPECT_TRUE(mImage->GuardsIntact());
}

TEST_F(CompressionTest, SmallMeshesStayPlainAndPositionOnlyMeshesPackToEightBytes)
{
    struct Case
    {
        uint32_t mVertices;
        uint32_t mFormat;
        bool mPacked;
        uint32_t mStride;
    };
    // 18 is where a position-only mesh just fits: 18 x 12 = 216 bytes loaded, against 18 x 8 + 72
    // = 216 packed with the header. At 17 it would need 208 bytes and have 204. The coloured mesh
    // of 17 stays plain although its 208 bytes would fit in 272, so the limit is on the vertex
    // count.
    const Case cases[] = {{17, kHGVertexColor0, false, 16}, {18, kHGVertexColor0, true, 8}, {18, 0, true, 8},
                          {40, 0, true, 8}};
    for (const Case& c : cases)
    {
        HGDynamicSurface* surface = Build(Strip(c.mVertices, c.mFormat));
        sHGMesh* mesh = surface->GetMesh(0);
        Draw(surface);
        EXPECT_EQ(mesh->mpRuntimeHeader != nullptr, c.mPacked) << mesh->muiVertexCount;
        EXPECT_EQ(mesh->muiStride, c.mStride) << mesh->muiVertexCount;
        if (!c.mPacked)
        {
            // The identity dequantisation: the position matrix is the view's.
            EXPECT_FLOAT_EQ(platform::gx::GetState().posMtx[1][2][3], -10.0f);
            EXPECT_FLOAT_EQ(platform::gx::GetState().posMtx[1][0][0], -1.0f);
        }
        surface->~HGDynamicSurface();
        // Clearing the image tells TearDown that the surface is already destroyed; otherwise its
        // destructor would run twice.
        mImage.reset();
    }
}

TEST_F(CompressionTest, EnvironmentMeshesQuantiseOverTheirMinimumRange)
{
    lub::MeshDesc desc = gfxtest::Grid(9, 3, 0);
    // Steps by three floats, so only x is stretched and it sets the widest range.
    for (size_t i = 0; i < desc.mPositions.size(); i += 3)
    {
        desc.mPositions[i] = desc.mPositions[i] * 4.0f;  // 36 units across, 40 with the wave: P 64
    }
    for (bool environment : {false, true})
    {
        // Built anew for each path, because a mesh is packed once and keeps the step of its first
        // draw.
        HGDynamicSurface* surface = Build(desc);
        Draw(surface, environment);
        const sHGMeshRuntimeHeader* h = surface->GetMesh(0)->mpRuntimeHeader;
        ASSERT_NE(h, nullptr);
        // Both paths see the same positions; only the environment path lifts the power of two from
        // 64 to 512, which makes its step about eight times coarser.
        EXPECT_FLOAT_EQ(h->mafPosStep[0], environment ? 1.0f / 127.0f : 1.0f / 1023.0f);
        surface->~HGDynamicSurface();
        mImage.reset();
    }
}

TEST_F(CompressionTest, AMeshWiderThan32768UnitsIsDrawnUnpackedAndReportedOnce)
{
    lub::MeshDesc desc = gfxtest::Grid(9, 3, 0);
    // Elements 0 and 3 are the x of the first two vertices, which makes the span 40000 units.
    desc.mPositions[0] = -20000.0f;
    desc.mPositions[3] = 20000.0f;
    HGDynamicSurface* surface = Build(desc);
    // 40 vertices of 12 bytes, position only, copied before a draw can touch them.
    const std::vector<uint8_t> before(surface->GetMesh(0)->mpVertexData,
                                      surface->GetMesh(0)->mpVertexData + 40 * 12);
    Draw(surface);
    // The second draw meets the same unpackable mesh, which is what shows that the report is not
    // repeated.
    Draw(surface);
    const sHGMesh* mesh = surface->GetMesh(0);
    EXPECT_EQ(std::vector<uint8_t>(mesh->mpVertexData, mesh->mpVertexData + 40 * 12), before);
    EXPECT_EQ(mesh->muiStride, 12u);
    // Failing to pack does not stop the drawing: both draws still send the display list.
    EXPECT_EQ(gfxtest::Calls("GXCallDisplayList").size(), 2u);
    // Positions are still declared as floats, matching the untouched buffer and its stride of 12.
    EXPECT_EQ(platform::gx::GetState().vtxFmt[0][GX_VA_POS].type, (uint8_t)GX_F32);
    const std::string reports = gfxtest::TakeReports();
    const size_t at = reports.find("spans more than 32768 units");
    EXPECT_NE(at, std::string::npos) << reports;
    // Searching from one character past the first match finds only a second report.
    EXPECT_EQ(reports.find("spans more than", at + 1), std::string::npos);
}
