// Projected textures: the graphics layer's projector list and its range matrices, and the pass that redraws
// a receiving mesh once per projection, tested on the frame buffer's pixels and the texture matrices it loads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "Engine/Libraries/H/Graphics/GraphicsFixture_testutil.h"
#include "Engine/Libraries/H/Graphics/HGCamera.h"
#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Engine/Libraries/H/Graphics/HGProjectorMgr_BC.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Platform/GX/GX.h"

namespace
{
struct V3
{
    double x, y, z;
};
// These helpers work in double, so the error the tolerances below have to absorb comes mainly from
// the float matrices under test.
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Scale(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
// The first three numbers of a row: rows 0 to 2 of a world matrix are its axes and row 3 is its
// position.
V3 Row(const DTMatrix& m, int r) { return {m[r][0], m[r][1], m[r][2]}; }

// An entry running from start to end with its unit direction as the near plane's normal.
HGProjectorMgr_BC::sHGProjectorEntry Entry(V3 start, V3 end)
{
    HGProjectorMgr_BC::sHGProjectorEntry e;
    // The entry's constructor sets nothing, so zeroing gives known values to whatever is not
    // filled below: a null texture, a null camera and blend type 0. The start must differ from the
    // end, because the direction is divided by their distance.
    std::memset(static_cast<void*>(&e), 0, sizeof(e));
    const V3 d = Sub(end, start);
    const double l = std::sqrt(Dot(d, d));
    e.mafNearPlane[0] = (float)(d.x / l), e.mafNearPlane[1] = (float)(d.y / l), e.mafNearPlane[2] = (float)(d.z / l);
    e.mafStart[0] = (float)start.x, e.mafStart[1] = (float)start.y, e.mafStart[2] = (float)start.z;
    e.mafEnd[0] = (float)end.x, e.mafEnd[1] = (float)end.y, e.mafEnd[2] = (float)end.z;
    return e;
}

// Multiplies a point as a row vector, so the translation is read from row 3. The matrices loaded
// into GX are laid out the other way, as three rows of four with the translation in the last
// column.
V3 Transform(const DTMatrix& m, V3 p)
{
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}
}  // namespace

// Checks the range matrix against plain vector arithmetic on random spans: a point's offset from
// the centre is split into the part along the direction, which has to come out divided by half the
// length, and the part across it, whose length has to survive unchanged.
TEST(HGProjectorMgr, RangeMatricesTakeTheReachToMinusOneToOneAndKeepDistancesAcrossIt)
{
    HGProjectorMgr_BC::Begin();
    // The fixed seed repeats the same cases on every run, so the k printed by a failure identifies
    // the case.
    std::mt19937 random(30);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 200; ++k)
    {
        HGProjectorMgr_BC::Begin();
        const V3 start = {u(random) * 20, u(random) * 20, u(random) * 20};
        V3 d = {u(random), u(random), u(random)};
        // A direction this short is dropped, since normalising it would divide by nearly zero.
        if (Dot(d, d) < 1e-3)
        {
            continue;
        }
        d = Scale(d, 1.0 / std::sqrt(Dot(d, d)));
        // u + 1 runs from 0 to 2, so lengths lie between 0.5 and 20.5 and the scale stays finite.
        const double length = 0.5 + (u(random) + 1.0) * 10.0;
        HGProjectorMgr_BC::sHGProjectorEntry e = Entry(start, {start.x + d.x * length, start.y + d.y * length,
                                                               start.z + d.z * length});
        HGProjectorMgr_BC::AddProjectorEntry(&e);
        const V3 centre = {start.x + d.x * length / 2, start.y + d.y * length / 2, start.z + d.z * length / 2};
        for (int j = 0; j < 5; ++j)
        {
            const V3 p = {centre.x + u(random) * 15, centre.y + u(random) * 15, centre.z + u(random) * 15};
            const V3 q = Transform(e.mRangeMatrix, p);
            const V3 c = Sub(p, centre);
            const double along = Dot(c, d);
            const V3 across = Sub(c, Scale(d, along));
            // The tolerance grows with the result because short spans magnify rounding: at length
            // 0.5, a point 20 units along maps to 20 / 0.25 = 80 and is allowed an error of about
            // 0.016.
            EXPECT_NEAR(q.z, along / (length / 2), 2e-4 * (1 + std::fabs(q.z))) << k;
            // Only the distance from the axis is compared, not x and y separately, because the
            // roll about the direction is left open.
            EXPECT_NEAR(std::sqrt(q.x * q.x + q.y * q.y), std::sqrt(Dot(across, across)), 2e-3) << k;
        }
        HGProjectorMgr_BC::sHGProjectorEntry stored;
        HGProjectorMgr_BC::GetProjectorEntry(&stored, 0);
        EXPECT_EQ(std::memcmp(&stored, &e, sizeof(e)), 0) << "the table holds the caller's entry with its matrix";
    }
}

// The near plane's direction is replaced after the entry is built, so it mostly disagrees with the
// line from start to end. This shows that the centre and the scale come from the two points while
// the rotation comes from the near plane alone.
TEST(HGProjectorMgr, AReachFromTheOriginAlongZCentresAtTwoAndScalesByAHalfWhateverTheDirection)
{
    // Unit directions, including ones where an angle is taken with a zero argument: (0, -1, 0)
    // gives ax = atan2(-1, 0), a quarter turn, and (1, 0, 0) gives ax = atan2(0, 0) = 0 and leaves
    // the whole turn to ay.
    const V3 directions[] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0.6, 0, 0.8}};
    for (V3 d : directions)
    {
        HGProjectorMgr_BC::Begin();
        HGProjectorMgr_BC::sHGProjectorEntry e = Entry({0, 0, 0}, {0, 0, 4});
        e.mafNearPlane[0] = (float)d.x, e.mafNearPlane[1] = (float)d.y, e.mafNearPlane[2] = (float)d.z;
        HGProjectorMgr_BC::AddProjectorEntry(&e);
        // The centre (0, 0, 2) goes to the origin; the rotation keeps lengths, so column 2 is 0.5 long.
        const V3 c = Transform(e.mRangeMatrix, {0, 0, 2});
        EXPECT_NEAR(c.x * c.x + c.y * c.y + c.z * c.z, 0.0, 1e-10) << d.x << d.y << d.z;
        // With row vectors, the factors that make up the third coordinate stand in a column: a
        // unit column of the rotation times 1 / (0.5 * 4).
        const V3 column2 = {e.mRangeMatrix[0][2], e.mRangeMatrix[1][2], e.mRangeMatrix[2][2]};
        EXPECT_NEAR(std::sqrt(Dot(column2, column2)), 0.5, 1e-6);
    }
}

TEST(HGProjectorMgr, ANinthEntryOfAFrameChangesNothingAndBeginEmptiesTheList)
{
    HGProjectorMgr_BC::Begin();
    for (int i = 0; i < 8; ++i)
    {
        // Each entry starts one unit further along z, so the entries differ and an overwritten or
        // shifted slot would show in the comparison of the whole table.
        HGProjectorMgr_BC::sHGProjectorEntry e = Entry({0, 0, (double)i}, {0, 0, i + 2.0});
        HGProjectorMgr_BC::AddProjectorEntry(&e);
    }
    ASSERT_EQ(HGProjectorMgr_BC::GetProjectorsCount(), 8u);
    HGProjectorMgr_BC::sHGProjectorEntry table[8];
    std::memcpy(table, HGProjectorMgr_BC::mProjectorEntries, sizeof(table));
    HGProjectorMgr_BC::sHGProjectorEntry ninth = Entry({1, 1, 1}, {1, 1, 5});
    // The byte pattern makes a write to the ninth entry's matrix visible, since a computed matrix
    // would replace it.
    std::memset(static_cast<void*>(&ninth.mRangeMatrix), 0xA5, sizeof(ninth.mRangeMatrix));
    const HGProjectorMgr_BC::sHGProjectorEntry before = ninth;
    HGProjectorMgr_BC::AddProjectorEntry(&ninth);
    EXPECT_EQ(HGProjectorMgr_BC::GetProjectorsCount(), 8u);
    EXPECT_EQ(std::memcmp(&ninth, &before, sizeof(ninth)), 0) << "the caller's matrix is not computed";
    EXPECT_EQ(std::memcmp(table, HGProjectorMgr_BC::mProjectorEntries, sizeof(table)), 0);
    HGProjectorMgr_BC::Begin();
    EXPECT_EQ(HGProjectorMgr_BC::GetProjectorsCount(), 0u);
}

namespace
{
// Dark enough that adding the 200 texel still fits, at 240, while adding 255 saturates and
// subtracting even the 60 texel stops at 0.
const uint32_t kBase = 40;  // the receiving quad's own grey

// A flat grid of quads in the z = 0 plane from (-2, -2) to (2, 2), as one strip per row, seen by the
// fixture's camera from (0, 0, -10); every vertex grey, normals as given (none when n is null).
lub::MeshDesc Wall(uint32_t columns, uint32_t rows, const V3* n, bool texCoords = false)
{
    lub::MeshDesc m;
    // The format bits have to match the arrays filled below: normals and texture coordinates are
    // pushed only when their bit is set.
    m.mFormat = (uint32_t)kHGVertexColor0 | (n != nullptr ? (uint32_t)kHGVertexNormal : 0u) |
                (texCoords ? (uint32_t)kHGVertexTexCoord0 : 0u);
    for (uint32_t r = 0; r <= rows; ++r)
    {
        for (uint32_t c = 0; c <= columns; ++c)
        {
            // Vertices are stored row after row, so the vertex at column c of row r has index r *
            // (columns + 1) + c, which the strips below rely on.
            m.mPositions.insert(m.mPositions.end(), {-2.0f + 4.0f * c / columns, -2.0f + 4.0f * r / rows, 0.0f});
            if (n != nullptr)
            {
                m.mNormals.insert(m.mNormals.end(), {(float)n->x, (float)n->y, (float)n->z});
            }
            // One byte a channel with red highest and an opaque alpha lowest.
            m.mColors0.push_back(kBase << 24 | kBase << 16 | kBase << 8 | 0xFF);
            if (texCoords)
            {
                m.mTexCoords0.insert(m.mTexCoords0.end(), {(float)c, (float)r});
            }
        }
    }
    for (uint32_t r = 0; r < rows; ++r)
    {
        std::vector<uint16_t> strip;
        for (uint32_t c = 0; c <= columns; ++c)
        {
            // Each column adds the vertex of the next row, then that of this row; a 1 x 1 wall
            // gives the strip 2, 0, 3, 1. Swapping the two would reverse the winding of every
            // triangle. Indices are 16 bits wide, which bounds the size of the grid.
            strip.push_back((uint16_t)((r + 1) * (columns + 1) + c));
            strip.push_back((uint16_t)(r * (columns + 1) + c));
        }
        m.mStrips.push_back(strip);
    }
    return m;
}

// What the frame buffer keeps of an 8-bit value (6 bits a channel).
uint32_t Stored(int32_t v)
{
    // Clamps first, then keeps the top six bits and repeats the top two of them below, so 255
    // stays 255: 240 becomes 240 | 3 = 243, and 40 stays 40.
    const uint32_t c = (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    return (c & 0xFC) | (c >> 6);
}

// Surroundings for drawing a wall under projections and reading the result. A test queues entries
// with AddProjection, makes a surface with Build, draws it with Draw and reads pixels with GreyAt.
// The projector list and the work memory pointer are global, so SetUp and TearDown both reset the
// list, and TearDown puts the pointer back.
class ProjectorPassTest : public gfxtest::PipelineTest
{
protected:
    void SetUp() override
    {
        gfxtest::PipelineTest::SetUp();
        mSavedWork = memory::gpWorkMemory;
        mWork.reset(new DTAlignedWorkMemory<1>(mWorkBytes, sizeof(mWorkBytes)));
        // The global pointer now refers to memory inside this fixture, so it must be restored
        // before the fixture is destroyed.
        memory::gpWorkMemory = mWork.get();
        HGProjectorMgr_BC::Begin();
        // An 8 x 4 intensity texture (one tile, a texel a byte, row after row) of four quadrants: top-left
        // 200, top-right 120, bottom-left 60, bottom-right 255.
        mTexture.reset(new HGTexture(7));
        mTexture->Create(8, 4, 8, 0);
        mTexture->SetFormat(GX_TF_I8);
        // The loops below write 8 x 4 = 32 bytes; the assertion ends the setup before they could
        // run past a smaller buffer.
        ASSERT_GE(mTexture->GetBufferSize(), 32u);
        uint8_t* texels = mTexture->GetPixels(true);
        for (uint32_t y = 0; y < 4; ++y)
        {
            for (uint32_t x = 0; x < 8; ++x)
            {
                texels[y * 8 + x] = y < 2 ? (x < 4 ? 200 : 120) : (x < 4 ? 60 : 255);
            }
        }
        // The projector at (0, 0, -5) looking along +z, orthographic over (-1, 1) in x and y.
        mProjectorTransform.GetLMatrix().GetPos() = DTVector3d(0.0f, 0.0f, -5.0f);
        mProjectorTransform.SetDirty();
        mProjector.SetTransfo(&mProjectorTransform);
        mProjector.SetViewWindow(1.0f, 1.0f);
        mProjector.SetProjectionType(HGCamera_BC::kOrthographic);
        mProjector.UpdateViewMatrix(&mProjectorTransform);
    }
    void TearDown() override
    {
        if (mImage)
        {
            // The surface was constructed in place inside the image's bytes, so its destructor has
            // to be called by hand, and while the image still exists.
            mImage->At<HGDynamicSurface>(mItem.mRecord)->~HGDynamicSurface();
        }
        mTexture.reset();
        memory::gpWorkMemory = mSavedWork;
        // The list may still hold entries pointing at this fixture's texture and projector, so it
        // is emptied before another test can draw with them.
        HGProjectorMgr_BC::Begin();
        gfxtest::PipelineTest::TearDown();
    }
    // Makes a surface with one material and one mesh. The fixture owns the result: the pointer is
    // valid until the next Build or TearDown, both of which destroy the surface.
    HGDynamicSurface* Build(const lub::MeshDesc& mesh, uint32_t codeLow = kHGCodeProjector)
    {
        if (mImage)
        {
            mImage->At<HGDynamicSurface>(mItem.mRecord)->~HGDynamicSurface();
        }
        lub::DynamicSurfaceDesc desc;
        lub::MaterialDesc material;
        material.mCodeLow = codeLow;
        material.mCulling = 2;
        desc.mMaterials.push_back(material);
        desc.mMeshes.push_back(mesh);
        mItem = gfxtest::MakeSurfaceItem(desc);
        mImage.reset(new gfxtest::ItemImage(*mItem.mItem));
        // Constructs the surface over its own record in the freshly made image, which supplies
        // both the storage and the context.
        return new (mImage->Data() + mItem.mRecord) HGDynamicSurface(mImage->Context());
    }
    // The fixture's projector as an entry reaching from its position `reach` along +z.
    void AddProjection(float r, float g, float b, float a, uint32_t blend, double reach = 10.0)
    {
        // The wall at z = 0 is 5 units from the start. A reach of 10 puts it at the middle of the
        // range, 0; a reach of 4 ends at z = -1 and puts it at (0 + 3) / 2 = 1.5, outside -1 to 1.
        HGProjectorMgr_BC::sHGProjectorEntry e = Entry({0, 0, -5}, {0, 0, -5 + reach});
        e.mafColor[0] = r, e.mafColor[1] = g, e.mafColor[2] = b, e.mafColor[3] = a;
        e.mpTexture = mTexture.get();
        e.mpCamera = &mProjector;
        e.muiBlendType = blend;
        // The list copies the entry, so the local may go, but the texture and camera it points to
        // must live until the draw.
        HGProjectorMgr_BC::AddProjectorEntry(&e);
    }
    void Draw(HGDynamicSurface* surface, const DTMatrix& model = DTMatrix::Identity())
    {
        const DTMatrix* matrices[1] = {&model};
        sHGRenderData rd = {};
        surface->Render(rd, matrices, nullptr, false, 0, HGDynamicSurface::kAllGroups);
        // Waits for the drawing to finish, so that GreyAt reads completed pixels.
        GXDrawDone();
    }
    // The grey level at world point (x, y, 0), through the fixture's camera (window 0.5 x 0.4 at distance
    // 1, ten units away; its +x is the screen's left).
    uint32_t GreyAt(double x, double y)
    {
        const float* vp = platform::gx::GetState().viewport;
        // Ten units away the view is 10 wide and 8 high, so the point (0.5, 0.5) falls at u = 0.5
        // - 0.05 = 0.45 and v = 0.5 - 0.0625 = 0.4375. The formula holds only for points in the z
        // = 0 plane.
        const double u = 0.5 - x / (2 * 0.5 * 10), v = 0.5 - y / (2 * 0.4 * 10);
        const uint32_t px = platform::gx::EfbPixel((uint32_t)(vp[0] + u * vp[2]), (uint32_t)(vp[1] + v * vp[3]));
        EXPECT_EQ(px >> 24, px >> 16 & 255) << "grey";
        return px >> 24;
    }

    uint8_t mWorkBytes[1 << 16];
    DTAlignedWorkMemory<1>* mSavedWork = nullptr;
    std::unique_ptr<DTAlignedWorkMemory<1>> mWork;
    std::unique_ptr<HGTexture> mTexture;
    DTTransfo mProjectorTransform;
    HGCamera mProjector;
    gfxtest::SurfaceItem mItem;
    std::unique_ptr<gfxtest::ItemImage> mImage;
};

// World points at the centres of the texture's four quadrants (the projector's +x is its image's left) and
// the texel each shows.
struct Sample
{
    double x, y;
    uint32_t texel;
};
// With the projector's window reaching 1 to each side, x = 0.5 gives s = 0.5 - 0.5 / 2 = 0.25,
// which is column 2 of 8, and y = 0.5 gives t = 0.25, row 1 of 4: the top-left quadrant, 200.
const Sample kSamples[] = {{0.5, 0.5, 200}, {-0.5, 0.5, 120}, {0.5, -0.5, 60}, {-0.5, -0.5, 255}};
}  // namespace

TEST_F(ProjectorPassTest, TheTextureLandsUprightOnAFacingWallScaledByFacingAndReach)
{
    struct Case
    {
        const char* what;
        bool normals;
        V3 normal;
        double reach;
        double facing;  // the expected intensity
        float colour = 1.0f;
    };
    // The expected facing is the normal's dot product with -z, floored at 0: the 60 degree normal
    // gives 0.5, the edge-on and averted ones 0. A mesh without normals takes the projection at
    // full strength.
    const Case cases[] = {
        {"facing the projection", true, {0, 0, -1}, 10.0, 1.0},
        {"turned by 60 degrees", true, {0.8660254, 0, -0.5}, 10.0, 0.5},
        {"facing away", true, {0, 0, 1}, 10.0, 0.0},
        {"edge-on", true, {1, 0, 0}, 10.0, 0.0},
        {"without normals", false, {0, 0, 0}, 10.0, 1.0},
        {"beyond the reach", true, {0, 0, -1}, 4.0, 0.0},
        {"over-bright colour (saturates, never wraps)", true, {0, 0, -1}, 10.0, 1.0, 1.2f},
    };
    for (const Case& c : cases)
    {
        platform::gx::Reset();
        Start();
        mCamera.Begin(&mCameraTransform);
        // Without emptying the list, the projections of the earlier cases would be added to this
        // one.
        HGProjectorMgr_BC::Begin();
        AddProjection(c.colour, c.colour, c.colour, 1.0f, 0, c.reach);
        HGDynamicSurface* surface = Build(Wall(1, 1, c.normals ? &c.normal : nullptr));
        Draw(surface);
        // The case's own colour is left out on purpose: 1.2 has to saturate at 255, where 306 kept
        // in eight bits would wrap to 50. A facing of 0.5 gives 127.
        const uint32_t colour = (uint32_t)(int32_t)(255.0f * (float)c.facing);
        for (const Sample& s : kSamples)
        {
            // Additive: the wall's grey plus texel x projection colour (255 x facing) / 255.
            const int32_t added = (int32_t)((s.texel * colour + 127) / 255);
            // At 60 degrees the 200 texel adds (200 * 127 + 127) / 255 = 100, so 140 is expected
            // and stored as 142. The tolerance is about one step of a six-bit channel.
            EXPECT_NEAR((double)GreyAt(s.x, s.y), (double)Stored((int32_t)kBase + added), 4.0)
                << c.what << " at " << s.x << ", " << s.y;
        }
    }
}

TEST_F(ProjectorPassTest, BlendingFunctionsAddSubtractOrBlendByAlpha)
{
    struct Case
    {
        uint32_t function;
        float alpha;
        double (*expected)(double wall, double texel, double alpha);
    };
    // Function 5 lies outside the entry's documented 0 to 3 and is expected to blend by alpha just
    // as 2 does.
    const Case cases[] = {
        {0, 1.0f, [](double w, double t, double) { return w + t; }},
        {1, 1.0f, [](double w, double t, double) { return w - t; }},
        {2, 0.5f, [](double w, double t, double a) { return t * a + w * (1 - a); }},
        {5, 0.5f, [](double w, double t, double a) { return t * a + w * (1 - a); }},
        {3, 0.5f, [](double w, double t, double a) { return w + t * a; }},
    };
    const V3 n = {0, 0, -1};
    for (const Case& c : cases)
    {
        platform::gx::Reset();
        Start();
        mCamera.Begin(&mCameraTransform);
        HGProjectorMgr_BC::Begin();
        AddProjection(1.0f, 1.0f, 1.0f, c.alpha, c.function);
        Draw(Build(Wall(1, 1, &n)));
        for (const Sample& s : kSamples)
        {
            // Alpha is cut to a whole byte: 0.5 becomes 127 / 255, about 0.498. Function 2 then
            // turns the 200 texel over the wall into 99.6 + 20.1, which rounds to 120.
            const double a = std::trunc(255.0 * c.alpha) / 255.0;
            // Results are held to 0 to 255 like the hardware's: function 1 on the 60 texel gives
            // 40 - 60 = -20, hence 0.
            const double v = std::max(0.0, std::min(255.0, c.expected(kBase, s.texel, a)));
            EXPECT_NEAR((double)GreyAt(s.x, s.y), (double)Stored((int32_t)std::lround(v)), 5.0)
                << "function " << c.function << " texel " << s.texel;
        }
    }
}

TEST_F(ProjectorPassTest, WithoutEntriesTheMeshIsDrawnOnceAndStateIsAsBefore)
{
    const V3 n = {0, 0, -1};
    HGDynamicSurface* surface = Build(Wall(1, 1, &n));
    goHGRenderStateMgr.SetZMode(1, GX_LESS, 1);
    // Remembers the place in the call record, so that the counts below cover this draw alone.
    const size_t mark = gfxtest::Mark();
    Draw(surface);
    // The mesh itself goes out as a display list and each projection's redraw as a GXDraw, which
    // lets the two be counted apart.
    EXPECT_EQ(gfxtest::Calls("GXCallDisplayList", mark).size(), 1u);
    EXPECT_TRUE(gfxtest::Calls("GXDraw", mark).empty());
    EXPECT_EQ(GreyAt(0.5, 0.5), Stored(kBase));

    // With an entry: one more draw per entry, and Z mode and material come back.
    AddProjection(1, 1, 1, 1, 0);
    AddProjection(1, 1, 1, 1, 0);
    // Taken after a draw without projections, so it holds what that draw leaves behind; the draw
    // with two projections has to leave the same.
    const sHGMaterial before = HGMaterialMgr_SP::GetCurrentMaterial();
    const size_t second = gfxtest::Mark();
    Draw(surface);
    EXPECT_EQ(gfxtest::Calls("GXDraw", second).size(), 2u);
    uint8_t test, update;
    GXCompare compare;
    goHGRenderStateMgr.GetZMode(test, compare, update);
    EXPECT_EQ(test, 1u);
    EXPECT_EQ(compare, GX_LESS);
    EXPECT_EQ(update, 1u);
    const sHGMaterial after = HGMaterialMgr_SP::GetCurrentMaterial();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(after)), 0);
    EXPECT_TRUE(gfxtest::TakeReports().empty());
}

// Captures the texture matrices the pass loads and compares where they send random points with a
// projection worked out in double from each camera's axes, position and window. Points are
// compared rather than matrix elements, because a perspective matrix may carry any common factor.
TEST_F(ProjectorPassTest, PerspectiveTextureMatricesOfEightProjectionsMatchADoublePrecisionProjection)
{
    std::mt19937 random(8);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const V3 n = {0, 0, -1};
    HGDynamicSurface* surface = Build(Wall(1, 1, &n));
    DTMatrix model = DTMatrix::Identity();
    // The model is turned and moved so that the loaded matrices, which act on local positions, are
    // right only if they include the model's transform.
    model.Rotate(DTVector3d(0.0f, 1.0f, 0.0f), 0.3f);
    model.GetPos() = DTVector3d(0.5f, -0.25f, 1.0f);
    DTTransfo transforms[8];
    HGCamera cameras[8];
    for (int i = 0; i < 8; ++i)
    {
        DTMatrix& w = transforms[i].GetLMatrix();
        w = DTMatrix::Identity();
        // The tilt about x and y stays within half a radian, so the projectors at z = -8 look
        // roughly along +z, towards the wall.
        w.EulerToMatrix(DTVector3d((float)(u(random) * 0.5), (float)(u(random) * 0.5), (float)(u(random))));
        w.GetPos() = DTVector3d((float)(u(random) * 3), (float)(u(random) * 3), -8.0f);
        transforms[i].SetDirty();
        cameras[i].SetTransfo(&transforms[i]);
        cameras[i].SetViewWindow((float)(0.3 + 0.2 * (u(random) + 1)), (float)(0.3 + 0.2 * (u(random) + 1)));
        cameras[i].SetProjectionType(i % 2 == 0 ? HGCamera_BC::kPerspective : HGCamera_BC::kOrthographic);
        cameras[i].UpdateViewMatrix(&transforms[i]);
        // All entries share one span although their cameras differ, and the wall lies inside it.
        // The expected texture matrix depends on the camera alone.
        HGProjectorMgr_BC::sHGProjectorEntry e = Entry({0, 0, -8}, {0, 0, 8});
        e.mafColor[0] = e.mafColor[1] = e.mafColor[2] = e.mafColor[3] = 1.0f;
        e.mpTexture = mTexture.get();
        e.mpCamera = &cameras[i];
        HGProjectorMgr_BC::AddProjectorEntry(&e);
    }
    const size_t mark = gfxtest::Mark();
    Draw(surface, model);
    const auto loads = gfxtest::Calls("GXLoadTexMtxImm", mark);
    std::vector<std::vector<float>> matrices;
    for (const auto& call : loads)
    {
        // Keeps only the 3 x 4 loads into this one slot and passes over other texture matrix
        // loads. One is expected for each entry, in list order, since matrices[i] is compared with
        // cameras[i].
        if (call.args[0] == (uint32_t)GX_TEXMTX1 && call.args[1] == (uint32_t)GX_MTX3x4)
        {
            matrices.push_back(gfxtest::Floats(call, 2));
        }
    }
    ASSERT_EQ(matrices.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        const DTMatrix& w = transforms[i].GetWMatrix();
        const V3 r = Row(w, 0), up = Row(w, 1), at = Row(w, 2), pos = Row(w, 3);
        float hw, hh;
        cameras[i].GetViewWindow(hw, hh);
        for (int j = 0; j < 6; ++j)
        {
            const V3 local = {u(random) * 2, u(random) * 2, u(random) * 0.5};
            const V3 world = Transform(model, local);
            const V3 d = Sub(world, pos);
            const double depth = cameras[i].GetProjectionType() == HGCamera_BC::kPerspective ? Dot(d, at) : 1.0;
            // A window half-width of 0.5 at depth 10 spans 10 units, so a point 2 units along the
            // projector's +x gets s = 0.5 - 2 / 10 = 0.3. An orthographic window does not widen
            // with distance, hence the depth of 1.
            const double s = 0.5 - Dot(d, r) / (2 * hw * depth), t = 0.5 - Dot(d, up) / (2 * hh * depth);
            const std::vector<float>& m = matrices[i];
            double g[3];
            for (int row = 0; row < 3; ++row)
            {
                g[row] = m[4 * row] * local.x + m[4 * row + 1] * local.y + m[4 * row + 2] * local.z + m[4 * row + 3];
            }
            EXPECT_NEAR(g[0] / g[2], s, 1e-4) << i;
            EXPECT_NEAR(g[1] / g[2], t, 1e-4) << i;
            if (cameras[i].GetProjectionType() == HGCamera_BC::kOrthographic)
            {
                EXPECT_FLOAT_EQ((float)g[2], 1.0f) << "no division by depth";
            }
        }
    }
}

TEST_F(ProjectorPassTest, PackedVerticesReceiveTheSameProjectionAsPlainOnes)
{
    const V3 n = {0, 0, -1};
    std::vector<int32_t> plain;
    // Mode 0 has to run first: it fills `plain`, which the packed run is compared with.
    for (uint32_t mode : {0u, (uint32_t)HGPipelineWII::kCompressUnskinned})
    {
        platform::gx::Reset();
        Start();
        ResetPipelines(mode);
        mCamera.Begin(&mCameraTransform);
        HGProjectorMgr_BC::Begin();
        HGDynamicSurface* surface = Build(Wall(5, 4, &n, true));
        // The wall alone (packed colours are 4 bits a channel), then with the projection added.
        Draw(surface);
        // The wall's own grey is measured rather than assumed, because 40 has no exact four-bit
        // value; the nearest are 34 and 51.
        std::vector<uint32_t> wall;
        for (const Sample& s : kSamples)
        {
            wall.push_back(GreyAt(s.x, s.y));
        }
        AddProjection(1, 1, 1, 1, 0);
        Draw(surface);
        // Confirms that the mode took effect: only the packed run may leave the mesh with a loaded
        // runtime header.
        EXPECT_EQ(surface->GetMesh(0)->mpRuntimeHeader != nullptr &&
                      surface->GetMesh(0)->mpRuntimeHeader->muiLoadedSize != 0,
                  mode != 0);
        for (const Sample& s : kSamples)
        {
            // The loop variable is a reference into kSamples, so subtracting the array's start
            // gives the sample's index; a copy would break this.
            const uint32_t own = wall[&s - kSamples];
            const int32_t added = (int32_t)GreyAt(s.x, s.y) - (int32_t)own;
            EXPECT_NEAR((double)GreyAt(s.x, s.y), (double)Stored((int32_t)(own + s.texel)), 4.0) << mode;
            if (mode == 0)
            {
                plain.push_back(added);
            }
            else if (own + s.texel < 250)  // below saturation the same amount is added
            {
                EXPECT_NEAR(added, plain[&s - kSamples], 4) << "packed at " << s.x << ", " << s.y;
            }
        }
    }
}

TEST_F(ProjectorPassTest, TexturesWithoutPixelsAndMissingTexturesProjectNothing)
{
    const V3 n = {0, 0, -1};
    HGTexture empty(9);
    HGProjectorMgr_BC::sHGProjectorEntry e = Entry({0, 0, -5}, {0, 0, 5});
    e.mafColor[0] = e.mafColor[1] = e.mafColor[2] = e.mafColor[3] = 1.0f;
    e.mpCamera = &mProjector;
    HGProjectorMgr_BC::AddProjectorEntry(&e);  // no texture
    // The list holds its own copy of the first entry, so changing the local now affects only the
    // second one.
    e.mpTexture = &empty;
    HGProjectorMgr_BC::AddProjectorEntry(&e);  // a texture never given pixels
    const size_t mark = gfxtest::Mark();
    Draw(Build(Wall(1, 1, &n)));
    EXPECT_TRUE(gfxtest::Calls("GXDraw", mark).empty());
    EXPECT_EQ(GreyAt(0.5, 0.5), Stored(kBase));
}

// The pass fills only the part of the frame the projection's volume covers (a box from its start to its
// end, the projector's window wide): a wall twice as wide as the window gets the texture inside it and keeps
// its own grey outside it (the clamped border texels are not streaked across it), and the frame's scissor
// is the whole viewport again after.
TEST_F(ProjectorPassTest, ThePassFillsOnlyTheProjectionsPartOfTheFrame)
{
    HGDynamicSurface* surface = Build(Wall(4, 4, nullptr));
    // The span is one unit deep with the wall in its middle, and starts well in front of the
    // projector's own position at z = -5: the volume follows the entry's start and end, not where
    // the camera stands.
    HGProjectorMgr_BC::sHGProjectorEntry e = Entry({0, 0, -0.5}, {0, 0, 0.5});
    e.mafColor[0] = e.mafColor[1] = e.mafColor[2] = e.mafColor[3] = 1.0f;
    e.mpTexture = mTexture.get();
    e.mpCamera = &mProjector;
    e.muiBlendType = 0;
    HGProjectorMgr_BC::AddProjectorEntry(&e);
    const size_t mark = gfxtest::Mark();
    Draw(surface);
    for (const Sample& s : kSamples)
    {
        EXPECT_NEAR((double)GreyAt(s.x, s.y), (double)Stored((int32_t)(kBase + s.texel)), 4.0) << s.x << ", " << s.y;
    }
    // These points lie inside the wall, which reaches 2, but outside the window, which reaches 1;
    // there s would be -0.25 or 1.25.
    for (const double x : {1.5, -1.5})
    {
        EXPECT_EQ(GreyAt(x, 1.5), Stored(kBase)) << "outside the window at " << x;
        EXPECT_EQ(GreyAt(x, -1.5), Stored(kBase)) << "outside the window at " << x;
    }
    const std::vector<platform::gx::Command> boxes = gfxtest::Calls("GXSetScissor", mark);
    ASSERT_EQ(boxes.size(), 2u) << "the projection's box, then the viewport's";
    // The box's near face (the window's +-1 at distance 9.5) through the camera's 0.5 x 0.4 window, in
    // pixels rounded outwards.
    const float* vp = platform::gx::GetState().viewport;
    // The face is 2 units wide where the view is 9.5 wide and 7.6 high, so the box takes about
    // 0.21 of the viewport's width and 0.26 of its height. Two pixels of tolerance allow one for
    // rounding at each edge.
    EXPECT_NEAR((double)boxes[0].args[2], vp[2] * 2.0 / (2 * 0.5 * 9.5), 2.0);
    EXPECT_NEAR((double)boxes[0].args[3], vp[3] * 2.0 / (2 * 0.4 * 9.5), 2.0);
    EXPECT_EQ((float)boxes[1].args[2], vp[2]);
    EXPECT_EQ((float)boxes[1].args[3], vp[3]);
}
