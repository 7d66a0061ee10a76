// The billboard batch layer and the billboard and trail paths, checked on the vertices the GX stand-in
// recorded against corners computed here in double precision.
#include <cmath>
#include <cstring>
#include <random>

#include "Engine/Libraries/H/Graphics/GraphicsFixture_testutil.h"
#include "Engine/Libraries/H/Graphics/WII/HGBillboard_SP.h"
#include "Engine/Libraries/H/Graphics/WII/HGMotionTrail.h"

namespace
{
// Reference values stay in double precision, so float rounding in the drawn vertices is not
// repeated in the corners they are compared with.
struct D3
{
    double x, y, z;
};

class BillboardTest : public gfxtest::PipelineTest
{
protected:
    // A camera at `pos` turned by yaw about y, then pitch about x; the matrix rows are kept as the
    // reference's camera axes.
    void PlaceCamera(double yaw, double pitch, D3 pos)
    {
        // Zero yaw and pitch give the identity rotation, so the camera's axes are then the
        // world's.
        const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
        // Rows: x, y, z axes of the camera in world space (row vectors, position last).
        const double rows[3][3] = {{cy, 0.0, -sy}, {sy * sp, cp, cy * sp}, {sy * cp, -sp, cy * cp}};
        DTMatrix& m = mCameraTransform.GetLMatrix();
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                m[r][c] = (float)rows[r][c];
                // The axis is read back from the float matrix rather than taken from rows, so the
                // reference starts from the same rounded camera as the code under test and the
                // 1e-4 tolerance covers only the corner arithmetic.
                mAxes[r][c] = (double)m[r][c];
            }
            m[r][3] = 0.0f;
        }
        m[3][0] = (float)pos.x;
        m[3][1] = (float)pos.y;
        m[3][2] = (float)pos.z;
        m[3][3] = 1.0f;
        mEye = {(double)m[3][0], (double)m[3][1], (double)m[3][2]};
        // The elements were written straight through the matrix reference, so the transform has to
        // be told that they changed.
        mCameraTransform.SetDirty();
    }
    D3 CameraDir(double x, double y) const
    {
        // Turns an offset along the camera's x and y axes into world space. The eye position is
        // left out because the result is a direction to add to a centre; an unturned camera gives
        // (x, y, 0).
        return {x * mAxes[0][0] + y * mAxes[1][0], x * mAxes[0][1] + y * mAxes[1][1],
                x * mAxes[0][2] + y * mAxes[1][2]};
    }
    // The four corners of a screen-aligned billboard, in the order they are to be sent.
    std::vector<D3> Reference(const sHGBillboardNormal& b) const
    {
        const D3 c = {b.maCentre[0], b.maCentre[1], b.maCentre[2]};
        const double w = b.mfHalfWidth, h = b.mfHalfHeight, co = b.mfCos, si = b.mfSin;
        auto add = [&](double s, D3 d) { return D3{c.x + s * d.x, c.y + s * d.y, c.z + s * d.z}; };
        // Tested before 0x80, so a record with both flags (0x180) is expected as a rotated square.
        if (b.muiFlags & 0x100)
        {
            // The two arms are perpendicular and both w long, and the height plays no part. With w
            // = 2, cosine 1 and sine 0 they are (2, 0) and (0, 2), so the corners run (-2, 0), (0,
            // 2), (2, 0), (0, -2).
            const D3 a = CameraDir(w * co, -w * si), bb = CameraDir(w * si, w * co);
            return {add(-1, a), add(1, bb), add(1, a), add(-1, bb)};
        }
        D3 a, bb;
        if (b.muiFlags & 0x80)
        {
            // The height difference is dropped so that the quad turns towards the eye but stays
            // vertical. The eye must not be straight above or below the centre, or l is 0 and the
            // direction is undefined.
            double dx = mEye.x - c.x, dz = mEye.z - c.z;
            const double l = std::sqrt(dx * dx + dz * dz);
            dx /= l;
            dz /= l;
            // The horizontal direction to the eye turned by a quarter: an eye straight towards -z
            // gives dz = -1 and r = (-1, 0, 0).
            const D3 r = {dz, 0.0, -dx};
            const double ka = w * co + h * si, kb = -w * co + h * si;
            a = {ka * r.x, w * si - h * co, ka * r.z};
            bb = {kb * r.x, -w * si - h * co, kb * r.z};
        }
        else
        {
            // These are the corners (w, -h) and (-w, -h) rotated by the angle. With w = 2, h = 1
            // and no rotation they are (2, -1) and (-2, -1).
            a = CameraDir(w * co + h * si, w * si - h * co);
            bb = CameraDir(-w * co + h * si, -w * si - h * co);
        }
        // The other two corners are the opposites of the first two, and this order walks round the
        // edge of the quad without crossing it.
        return {add(1, a), add(1, bb), add(-1, a), add(-1, bb)};
    }
    // A vertex of the last draw: position, colour bytes and the coordinate bytes that follow.
    struct Vertex
    {
        D3 mPos;
        uint8_t mColour[4];
        std::vector<uint8_t> mTex;
    };
    // Cuts the last draw into vertices of `stride` bytes: 12 of position, 4 of colour, the rest
    // coordinates. A stride of 20 leaves two 16-bit coordinates, 24 leaves two floats and 16 none.
    // An incomplete vertex at the end is dropped, so callers check the count before indexing.
    static std::vector<Vertex> Sent(size_t stride)
    {
        const std::vector<uint8_t> bytes = platform::gx::LastDrawVertices();
        std::vector<Vertex> out;
        for (size_t at = 0; at + stride <= bytes.size(); at += stride)
        {
            float p[3];
            std::memcpy(p, &bytes[at], 12);
            Vertex v;
            v.mPos = {p[0], p[1], p[2]};
            std::memcpy(v.mColour, &bytes[at + 12], 4);
            v.mTex.assign(bytes.begin() + at + 16, bytes.begin() + at + stride);
            out.push_back(v);
        }
        return out;
    }
    // The index counts elements of T, not bytes. The value is copied out because the byte vector
    // promises no alignment for T.
    template <class T>
    static T TexAt(const Vertex& v, size_t i)
    {
        T t;
        std::memcpy(&t, &v.mTex[i * sizeof(T)], sizeof(T));
        return t;
    }
    // The vertex counts of the draws of one primitive type since the mark.
    static std::vector<uint32_t> BeginCounts(size_t mark, uint32_t primitive)
    {
        std::vector<uint32_t> out;
        for (const platform::gx::Command& c : gfxtest::Calls("GXDraw", mark))
        {
            // A recorded draw has its primitive in args[0] and its vertex count in args[2]. Each
            // draw gives its own entry, so a batch split in two would show up as two counts.
            if (c.args[0] == primitive)
            {
                out.push_back(c.args[2]);
            }
        }
        return out;
    }
    double mAxes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    D3 mEye = {0, 0, -10};
};

TEST_F(BillboardTest, ScreenAlignedCornersMatchTheReferenceInEveryModeForSeededCameras)
{
    // The expected corners are computed from the records themselves, so the checks don't depend on
    // which values the generator gives.
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const uint32_t modes[] = {0, 0x80, 0x100, 0x180};
    for (int seed = 0; seed < 6; ++seed)
    {
        PlaceCamera(3.0 * u(rng), 1.2 * u(rng), {20 * u(rng), 5 * u(rng), 20 * u(rng)});
        HGBillboard_SP::BeginNormal(nullptr, HGBillboard_SP::kAlphaBlend, 0);
        const size_t mark = gfxtest::Mark();
        sHGBillboardNormal* buffer = HGBillboard_SP::BeginNormalBatch(4);
        for (uint32_t i = 0; i < 4; ++i)
        {
            sHGBillboardNormal& b = buffer[i];
            const double angle = 3.14159 * u(rng);
            // Half widths fall between 0.5 and 2.5 and half heights between 0.5 and 1.5, so no
            // quad collapses and hides a wrong corner.
            b = {{(float)(5 * u(rng)), (float)(5 * u(rng)), (float)(5 * u(rng))}, {10, 20, 30, 40},
                 (float)std::cos(angle), (float)std::sin(angle), (float)(1.5 + u(rng)), (float)(1.0 + 0.5 * u(rng)),
                 modes[i]};
        }
        // Copied before the batch ends, because the buffer belongs to the batch layer and the
        // reference needs the records as they were filled in.
        std::vector<sHGBillboardNormal> records(buffer, buffer + 4);
        HGBillboard_SP::EndNormalBatch();
        HGBillboard_SP::EndNormal();
        const std::vector<Vertex> sent = Sent(20);
        ASSERT_EQ(sent.size(), 16u);
        // All four billboards go out in one draw of 4 * 4 vertices.
        EXPECT_EQ(BeginCounts(mark, GX_QUADS), std::vector<uint32_t>{16});
        for (uint32_t i = 0; i < 4; ++i)
        {
            const std::vector<D3> ref = Reference(records[i]);
            for (uint32_t k = 0; k < 4; ++k)
            {
                const D3& s = sent[4 * i + k].mPos;
                EXPECT_NEAR(s.x, ref[k].x, 1e-4) << "seed " << seed << " mode " << modes[i] << " corner " << k;
                EXPECT_NEAR(s.y, ref[k].y, 1e-4) << "seed " << seed << " mode " << modes[i] << " corner " << k;
                EXPECT_NEAR(s.z, ref[k].z, 1e-4) << "seed " << seed << " mode " << modes[i] << " corner " << k;
            }
        }
        EXPECT_EQ(std::vector<uint8_t>(sent[5].mColour, sent[5].mColour + 4), (std::vector<uint8_t>{10, 20, 30, 40}));
        // Coordinates are whole 16-bit numbers, and the same four repeat for each quad.
        const uint16_t uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (uint32_t k = 0; k < 16; ++k)
        {
            EXPECT_EQ(TexAt<uint16_t>(sent[k], 0), uv[k % 4][0]) << k;
            EXPECT_EQ(TexAt<uint16_t>(sent[k], 1), uv[k % 4][1]) << k;
        }
    }
}

TEST_F(BillboardTest, KnownCornersOfAnUnturnedCamera)
{
    // The fixture's camera looks along +z without rotation: camera and world axes agree.
    struct Case
    {
        uint32_t mFlags;
        float mW, mH;
        float mCorners[4][2];
    };
    // Corners are offsets from the centre (1, 2, 3), with cosine 1 and sine 0. The square's height
    // of 7 differs from its width so that any use of it would show.
    const Case cases[] = {
        {0, 2.0f, 1.0f, {{2, -1}, {-2, -1}, {-2, 1}, {2, 1}}},
        {0x100, 2.0f, 7.0f, {{-2, 0}, {0, 2}, {2, 0}, {0, -2}}},  // H is not used
    };
    for (const Case& c : cases)
    {
        HGBillboard_SP::BeginNormal(nullptr, HGBillboard_SP::kNoBlend, 0);
        *HGBillboard_SP::BeginNormalBatch(1) = {{1, 2, 3}, {255, 255, 255, 255}, 1.0f, 0.0f, c.mW, c.mH, c.mFlags};
        HGBillboard_SP::EndNormalBatch();
        const std::vector<Vertex> sent = Sent(20);
        ASSERT_EQ(sent.size(), 4u);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_FLOAT_EQ(sent[k].mPos.x - 1.0, c.mCorners[k][0]) << c.mFlags << " corner " << k;
            EXPECT_FLOAT_EQ(sent[k].mPos.y - 2.0, c.mCorners[k][1]) << c.mFlags << " corner " << k;
            EXPECT_FLOAT_EQ(sent[k].mPos.z, 3.0) << c.mFlags << " corner " << k;
        }
    }
}

TEST_F(BillboardTest, PipelinesAreMadeOnceBlendTypesMapAndTerminateForgetsThem)
{
    // Nothing is made up front: the first begin of each kind creates its pipeline.
    EXPECT_EQ(goHGPipelineMgr.GetPipelineCount(), 0u);
    // 7 is outside the known blend types and has to end up as 0.
    HGBillboard_SP::BeginNormal(nullptr, (HGBillboard_SP::eHGAlphaBlendType)7, 0);
    HGPipeline* first = HGBillboard_SP::mNormalMaterial.mpPipeline;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetCode(), HGMakePipelineCode(0, 0x20));
    EXPECT_EQ(HGBillboard_SP::mNormalMaterial.muBlendType, 0u);
    EXPECT_EQ(HGMaterialMgr_SP::GetCurrentMaterial().mpPipeline, first);
    for (uint32_t blend : {1u, 2u, 3u})
    {
        HGBillboard_SP::BeginNormal(nullptr, (HGBillboard_SP::eHGAlphaBlendType)blend, 0);
        EXPECT_EQ(HGBillboard_SP::mNormalMaterial.muBlendType, blend);
    }
    // Three more begins have kept the same pipeline; only the blend type changed.
    EXPECT_EQ(HGBillboard_SP::mNormalMaterial.mpPipeline, first);
    HGBillboard_SP::Begin3D(nullptr, HGBillboard_SP::kAdditive);
    EXPECT_EQ(HGBillboard_SP::m3DMaterial.mpPipeline->GetCode(), HGMakePipelineCode(0, 0x80));
    EXPECT_EQ(goHGPipelineMgr.GetPipelineCount(), 2u);

    // The billboard materials drop their pipeline pointers before the manager lets the pipelines
    // go, the same order as in the fixture's reset.
    HGBillboard_SP::Terminate();
    goHGPipelineMgr.Terminate();
    HGBillboard_SP::BeginNormal(nullptr, HGBillboard_SP::kNoBlend, 0);
    EXPECT_NE(HGBillboard_SP::mNormalMaterial.mpPipeline, nullptr);
    // A stale pointer would also pass the null check above; the count shows that a new pipeline
    // was really made.
    EXPECT_EQ(goHGPipelineMgr.GetPipelineCount(), 1u);
}

TEST_F(BillboardTest, ABatchAboveCapacityDrawsSixtyFourAndSaysSoOnce)
{
    HGBillboard_SP::BeginNormal(nullptr, HGBillboard_SP::kNoBlend, 0);
    const size_t mark = gfxtest::Mark();
    // The second round must be cut to 64 again, but without a second report.
    for (int round = 0; round < 2; ++round)
    {
        sHGBillboardNormal* b = HGBillboard_SP::BeginNormalBatch(70);
        // Only 64 records are written although 70 were asked for, since the buffer holds no more.
        // They draw as 64 * 4 = 256 vertices.
        for (uint32_t i = 0; i < HGBillboard_SP::kBatchCapacity; ++i)
        {
            b[i] = {{0, 0, 0}, {1, 2, 3, 4}, 1.0f, 0.0f, 1.0f, 1.0f, 0};
        }
        HGBillboard_SP::EndNormalBatch();
    }
    EXPECT_EQ(BeginCounts(mark, GX_QUADS), (std::vector<uint32_t>{256, 256}));
    const std::string reports = gfxtest::TakeReports();
    const size_t at = reports.find("holds only 64");
    EXPECT_NE(at, std::string::npos) << reports;
    EXPECT_EQ(reports.find("holds only 64", at + 1), std::string::npos) << reports;
}

TEST_F(BillboardTest, ThreeDBatchesSendCornersInClosingOrderWithOrWithoutAMatrix)
{
    HGBillboard_SP::Begin3D(nullptr, HGBillboard_SP::kAlphaBlend);
    DTMatrix shift = DTMatrix::Identity();
    // Vectors are rows here, so the translation sits in the last row.
    shift[3][0] = 100.0f;
    for (const DTMatrix* matrix : {(const DTMatrix*)nullptr, (const DTMatrix*)&shift})
    {
        const size_t mark = gfxtest::Mark();
        sHGBillboard3D* b = HGBillboard_SP::Begin3DBatch(1, matrix);
        for (uint32_t k = 0; k < 4; ++k)
        {
            // The x position and the u coordinate identify the corner, so the sent order can be
            // read off them. Red and alpha carry a bit above the low eight, which must be dropped:
            // 0x103 becomes 3 and 0x1FF becomes 0xFF.
            b->maCorners[k] = {{(float)k, 0, 0}, {0x100u + k, 2, 3, 0x1FF}, {0.5f * k, 1.0f}};
        }
        HGBillboard_SP::End3DBatch();
        const std::vector<Vertex> sent = Sent(24);
        ASSERT_EQ(sent.size(), 4u);
        // The last two corners are swapped on the way out, so corners given in strip order close
        // into a quad.
        const uint32_t order[4] = {0, 1, 3, 2};
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(sent[k].mPos.x, order[k]);
            EXPECT_EQ(TexAt<float>(sent[k], 0), 0.5f * order[k]);
        }
        EXPECT_EQ(std::vector<uint8_t>(sent[2].mColour, sent[2].mColour + 4), (std::vector<uint8_t>{3, 2, 3, 0xFF}));
        // The model matrix goes into the loaded position matrix, not into the corners.
        const std::vector<platform::gx::Command> loads = gfxtest::Calls("GXLoadPosMtxImm", mark);
        // The last load since the mark is the one looked at. Index 3 of its floats is the x
        // translation, and only its size is compared.
        ASSERT_FALSE(loads.empty());
        const float tx = gfxtest::Floats(loads.back(), 1)[3];  // after the matrix id
        EXPECT_NEAR(std::fabs(tx), matrix != nullptr ? 100.0f : 0.0f, 1e-3) << "(the view mirrors x)";
    }
}

TEST_F(BillboardTest, TrailBatchesKeepTheMaterialWhileTheChoiceStaysAndHoldFiftyVertices)
{
    // Values that differ from the trail's own, so that both the change at the start and the
    // restoring at the end can be seen.
    goHGRenderStateMgr.SetZMode(1, GX_GREATER, 1);
    HGMotionTrail::BeginRender();
    uint8_t test, update;
    GXCompare compare;
    goHGRenderStateMgr.GetZMode(test, compare, update);
    EXPECT_EQ(test, 1);
    EXPECT_EQ(compare, GX_LEQUAL);
    // Trails are tested against depth but do not write it.
    EXPECT_EQ(update, 0);
    ASSERT_NE(HGMotionTrail::mMaterial.mpPipeline, nullptr);
    EXPECT_EQ(HGMotionTrail::mMaterial.mpPipeline->GetCode(), HGMakePipelineCode(2, 0));

    // The counter is static, so the checks compare against its value here instead of assuming a
    // start at 0.
    const uint32_t starts = HGMotionTrail::muiMaterialStarts;
    const size_t mark = gfxtest::Mark();
    for (int i = 0; i < 2; ++i)
    {
        sHGTrailVertex* v = HGMotionTrail::BeginBatch(4, nullptr, true);
        for (uint32_t k = 0; k < 4; ++k)
        {
            v[k] = {{(float)k, (float)(k & 1), 0}, {9, 8, 7, 6}, {0.25f, 0.5f}};
        }
        HGMotionTrail::EndBatch();
    }
    EXPECT_EQ(HGMotionTrail::muiMaterialStarts, starts + 1) << "only the first batch changes the blend choice";
    EXPECT_EQ(HGMotionTrail::mMaterial.muBlendType, 3u);
    EXPECT_EQ(BeginCounts(mark, GX_TRIANGLESTRIP), (std::vector<uint32_t>{4, 4}));
    // 16 bytes are 12 of position and 4 of colour; the coordinates filled in above are left out
    // because no texture was given.
    EXPECT_EQ(platform::gx::LastDrawVertices().size(), 4u * 16u) << "an untextured trail sends no coordinates";

    const size_t mark2 = gfxtest::Mark();
    // Turning the last argument to false changes the blend choice, which starts the material once
    // more. The vertices are left unfilled because only the count is checked: 60 asked for, 50
    // drawn.
    HGMotionTrail::BeginBatch(60, nullptr, false);
    HGMotionTrail::EndBatch();
    EXPECT_EQ(HGMotionTrail::muiMaterialStarts, starts + 2);
    EXPECT_EQ(BeginCounts(mark2, GX_TRIANGLESTRIP), std::vector<uint32_t>{50});
    EXPECT_NE(gfxtest::TakeReports().find("holds only 50"), std::string::npos);

    HGMotionTrail::EndRender();
    goHGRenderStateMgr.GetZMode(test, compare, update);
    EXPECT_EQ(compare, GX_GREATER);
    EXPECT_EQ(update, 1);
}
}  // namespace
