// Mesh draws of the pipeline as the command log and the GPU state record them: transforms, vertex formats,
// culling, UV matrices, display-list calls, clones and the paths a code selects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/GraphicsFixture_testutil.h"
#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Platform/GX/GX.h"

namespace
{
// Points and vectors of the expected values. They are doubles, so their own rounding stays far
// below the tolerances the float results are held to.
struct V3
{
    double x, y, z;
};

// p (row vector) times the affine DTMatrix m, in double precision.
V3 Apply(const DTMatrix& m, V3 p)
{
    // Row 3 of the matrix holds the translation, and column 3 is not read. With an identity matrix
    // whose row 3 starts with (5, 0, 1), the point (1, 2, 3) goes to (6, 2, 4).
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

// The GX view of a world point for a camera whose world matrix is w: x along minus the camera's right, y
// along its up, z along minus its view direction (GX looks down -z).
V3 GxView(const DTMatrix& w, V3 p)
{
    // Subtracting the camera's position and then taking dot products with its axes inverts the
    // pose. That holds just for perpendicular axes of length one, so a camera pose must not be
    // scaled.
    const V3 d = {p.x - w[3][0], p.y - w[3][1], p.z - w[3][2]};
    // For an unrotated camera at (0, 0, -10), the point (1, 2, 3) gives d = (1, 2, 13) and the
    // view (-1, 2, -13).
    return {-(d.x * w[0][0] + d.y * w[0][1] + d.z * w[0][2]), d.x * w[1][0] + d.y * w[1][1] + d.z * w[1][2],
            -(d.x * w[2][0] + d.y * w[2][1] + d.z * w[2][2])};
}

// GX matrices multiply a column vector and keep the translation in column 3, the transpose of the
// layout Apply reads, so a matrix of one kind must not go to the other function.
V3 ApplyGx(const float (&m)[3][4], V3 p)
{
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

// Angles are in radians. Scale reaches the 3 x 3 part but not the position; keep it at 1 for a
// pose that GxView is to take as a camera.
DTMatrix Pose(double yaw, double pitch, V3 pos, double scale = 1.0)
{
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    // The pitch matrix times the yaw matrix: a row vector is first pitched about x, then turned
    // about y. At yaw 0 the rows are (1, 0, 0), (0, cp, sp) and (0, -sp, cp).
    const double r[3][3] = {{cy, 0, -sy}, {sy * sp, cp, cy * sp}, {sy * cp, -sp, cy * cp}};
    DTMatrix m = DTMatrix::Identity();
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            m[i][j] = (float)(r[i][j] * scale);
        }
    }
    m[3][0] = (float)pos.x, m[3][1] = (float)pos.y, m[3][2] = (float)pos.z;
    return m;
}

// The tolerance is absolute and applies to each coordinate by itself.
void ExpectNear(V3 a, V3 b, double tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// Fixture that builds a surface inside a loaded item image and destroys it there. The surface
// lives in the image's memory, so it is ended by an explicit destructor call and not by delete,
// and the image has to outlive it.
class MeshDrawTest : public gfxtest::PipelineTest
{
protected:
    // A surface of one grid mesh drawn with one material of the given code.
    HGDynamicSurface* Build(uint32_t format, uint32_t codeLow, uint32_t culling = 2, bool effectBlock = false,
                            uint32_t codeHigh = 0)
    {
        // The defaults give a material without culling and a mesh without an effect block; a test
        // that writes to mpEffectData has to ask for the block.
        lub::DynamicSurfaceDesc desc;
        lub::MaterialDesc material;
        material.mCodeLow = codeLow;
        material.mCodeHigh = codeHigh;
        material.mCulling = culling;
        desc.mMaterials.push_back(material);
        desc.mMeshes.push_back(gfxtest::Grid(3, 2, format));
        desc.mMeshes[0].mEffectBlock = effectBlock;
        mItem = gfxtest::MakeSurfaceItem(desc);
        // Replacing the image takes the storage from a surface built before, so a test that builds
        // repeatedly first runs the old surface's destructor and resets mImage.
        mImage.reset(new gfxtest::ItemImage(*mItem.mItem));
        // The constructor runs over the record already in the image, with the image's context to
        // resolve what the record refers to.
        return new (mImage->Data() + mItem.mRecord) HGDynamicSurface(mImage->Context());
    }
    void TearDown() override
    {
        // A null image means the test has already destroyed its last surface or never called
        // Build; running the destructor here would then be wrong.
        if (mImage)
        {
            mImage->At<HGDynamicSurface>(mItem.mRecord)->~HGDynamicSurface();
        }
        gfxtest::PipelineTest::TearDown();
    }
    // Moves the camera to a general pose and begins it again.
    void PlaceCamera(const DTMatrix& pose)
    {
        // The matrix is written through the reference that GetLMatrix returns, so the transform is
        // marked dirty before Begin uses it.
        mCameraTransform.GetLMatrix() = pose;
        mCameraTransform.SetDirty();
        mCamera.Begin(&mCameraTransform);
    }

    // Holds the offset of the surface's record in the image, which TearDown needs to find the
    // surface again.
    gfxtest::SurfaceItem mItem;
    // Set while a surface from Build is alive; TearDown relies on that.
    std::unique_ptr<gfxtest::ItemImage> mImage;
    // Zeroed, so muiFlags does not override the material's culling unless a test sets it.
    sHGRenderData mRd = {};
};
}  // namespace

TEST_F(MeshDrawTest, PlainDrawLoadsViewTimesModelSetsTheIndexedFormatAndCallsTheDisplayList)
{
    const DTMatrix cameraPose = Pose(0.6, -0.25, {4.0, 3.0, -12.0});
    PlaceCamera(cameraPose);
    HGDynamicSurface* surface = Build(kHGVertexNormal | kHGVertexColor0 | kHGVertexTexCoord0, 0);
    // The scale of 1.5 makes the normal matrix differ from the rotation: its rows must be 1/1.5
    // long where those of the position matrix are 1.5 long.
    const DTMatrix model = Pose(-1.1, 0.4, {1.5, -2.0, 3.0}, 1.5);
    const DTMatrix* matrices[1] = {&model};
    const platform::gx::State& gx = platform::gx::GetState();
    surface->Render(mRd, matrices, nullptr, false, 0, HGDynamicSurface::kAllGroups);

    // Position matrix 1 takes model points to the GX view, as an independent computation does.
    EXPECT_EQ(gx.currentMtx, (uint32_t)GX_PNMTX1);
    // The origin checks the translation alone; the other points bring in the 3 x 3 part.
    for (V3 p : {V3{0, 0, 0}, V3{1, 2, 3}, V3{-4, 0.5, 7}})
    {
        ExpectNear(ApplyGx(gx.posMtx[1], p), GxView(cameraPose, Apply(model, p)), 1e-4, "view x model");
    }
    // Its normal matrix is the inverse transpose of its 3 x 3 part.
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            double dot = 0;
            for (int k = 0; k < 3; ++k)
            {
                // Row i of the normal matrix against row j of the position matrix. If all nine
                // products form the identity, N times P transposed is 1, which makes N the inverse
                // transpose of P without inverting anything here.
                dot += gx.nrmMtx[1][i][k] * gx.posMtx[1][j][k];
            }
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-5);
        }
    }
    // Every present attribute indexed by 16 bits from the mesh's vertices, in floats.
    const sHGMesh& mesh = *surface->GetMesh(0);
    // The attributes are interleaved, so each array steps by a whole vertex and they differ in
    // their base address alone.
    for (GXAttr a : {GX_VA_POS, GX_VA_NRM, GX_VA_CLR0, GX_VA_TEX0})
    {
        EXPECT_EQ(gx.vtxDesc[a], (uint8_t)GX_INDEX16) << a;
        EXPECT_EQ(gx.arrayStride[a], 36u) << a;  // 12 + 12 + 4 + 8
    }
    // An attribute the format lacks must be off, or the GPU would expect an index for it in the
    // display list.
    EXPECT_EQ(gx.vtxDesc[GX_VA_CLR1], (uint8_t)GX_NONE);
    EXPECT_EQ(gx.vtxFmt[0][GX_VA_POS].type, (uint8_t)GX_F32);
    EXPECT_EQ(gx.vtxFmt[0][GX_VA_CLR0].type, (uint8_t)GX_RGBA8);
    EXPECT_EQ(gx.arrayBase[GX_VA_POS], mesh.mpVertexData);
    EXPECT_EQ(gx.arrayBase[GX_VA_NRM], mesh.mpVertexData + 12);
    // Texture coordinates follow position (12), normal (12) and colour (4), hence byte 28.
    EXPECT_EQ(gx.arrayBase[GX_VA_TEX0], mesh.mpVertexData + 28);
    const auto lists = gfxtest::Calls("GXCallDisplayList");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].args[1], mesh.muiDisplayListSize);
    EXPECT_EQ(lists[0].args[2], 2u * 8u);  // two strips of eight vertices
    EXPECT_TRUE(gfxtest::TakeReports().empty());
}

// Flag 0x10 asks for back culling and 0x08 for front culling, and 0x10 wins when both are set.
// Without either, material values 0, 1 and 2 mean front, back and none.
TEST_F(MeshDrawTest, CullingComesFromTheDrawFlagsElseFromTheMaterial)
{
    struct Case
    {
        uint16_t mFlags;
        uint32_t mMaterialCulling;
        uint32_t mExpected;
    };
    // The rows with flags use material culling 2, which alone would give no culling, so a front or
    // back result there can come from the flags alone.
    const Case cases[] = {
        {0x10, 2, GX_CULL_BACK}, {0x08, 2, GX_CULL_FRONT}, {0x18, 2, GX_CULL_BACK},
        {0x00, 0, GX_CULL_FRONT}, {0x00, 1, GX_CULL_BACK}, {0x00, 2, GX_CULL_NONE},
    };
    for (const Case& c : cases)
    {
        HGDynamicSurface* surface = Build(0, 0, c.mMaterialCulling);
        mRd.muiFlags = c.mFlags;
        const DTMatrix* matrices[1] = {&DTMatrix::Identity()};
        surface->Render(mRd, matrices, nullptr, false, 0, HGDynamicSurface::kAllGroups);
        EXPECT_EQ(platform::gx::GetState().cullMode, c.mExpected) << c.mFlags << " " << c.mMaterialCulling;
        // The surface goes before its image, and the null image keeps TearDown from destroying it
        // a second time.
        surface->~HGDynamicSurface();
        mImage.reset();
    }
}

TEST_F(MeshDrawTest, UVMatrixAnimationKeepsTheFractionOfTheTranslationAndResetsAfterTheDraw)
{
    // The effect block is requested because the UV matrix pointer is stored in it.
    HGDynamicSurface* surface = Build(kHGVertexTexCoord0, kHGCodeUVMatrixAnim, 2, true);
    DTMatrix u = DTMatrix::Identity();
    u[0][0] = 0.5f, u[1][0] = 0.25f, u[0][1] = -0.125f, u[1][1] = 2.0f;
    u[3][0] = 2.75f, u[3][1] = -1.25f;
    // The mesh keeps a pointer to this local matrix, so it has to stay in place for as long as the
    // mesh draws with it.
    surface->GetMesh(0)->mpEffectData->mpUVMatrix = &u;
    const DTMatrix* matrices[1] = {&DTMatrix::Identity()};
    surface->Render(mRd, matrices, nullptr, false, 0, HGDynamicSurface::kAllGroups);
    const auto loads = gfxtest::Calls("GXLoadTexMtxImm");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].args[0], (uint32_t)GX_TEXMTX0);
    EXPECT_EQ(loads[0].args[1], (uint32_t)GX_MTX2x4);
    // The matrix's floats begin at argument 2, after the matrix id and the type.
    const std::vector<float> m = gfxtest::Floats(loads[0], 2);
    // Each GX row is a column of u: the first takes u[0][0] and u[1][0], then 0, then the
    // translation. The whole part is cut towards zero and the sign stays: 2.75 becomes 0.75 and
    // -1.25 becomes -0.25, where rounding down would give 0.75.
    const float expected[8] = {0.5f, 0.25f, 0.0f, 0.75f, -0.125f, 2.0f, 0.0f, -0.25f};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FLOAT_EQ(m[i], expected[i]) << i;
    }
    // Coordinate 0 goes through it for the draw and through the identity afterwards.
    const std::vector<std::string> names = gfxtest::CallNames();
    const auto gens = gfxtest::Calls("GXSetTexCoordGen");
    ASSERT_GE(gens.size(), 2u);
    // Read from the end of the log: the third last call sets coordinate 0 for the draw, the second
    // last puts it back on the identity, and the last concerns coordinate 1.
    const auto& during = gens[gens.size() - 3];
    EXPECT_EQ(during.args[0], 0u);
    EXPECT_EQ(during.args[3], (uint32_t)GX_TEXMTX0);
    EXPECT_EQ(gens[gens.size() - 2].args[3], (uint32_t)GX_IDENTITY);
    EXPECT_EQ(gens[gens.size() - 1].args[0], 1u);
    EXPECT_EQ(platform::gx::GetState().texGen[0].mtx, (uint32_t)GX_IDENTITY);
    // This flag belongs to the class and not to one pipeline object, so leaving it set would reach
    // later draws of other meshes.
    EXPECT_FALSE(HGPipelineWII::TexTransformOn);

    // A mesh without a UV matrix keeps its coordinates, reported once.
    surface->GetMesh(0)->mpEffectData->mpUVMatrix = nullptr;
    surface->Render(mRd, matrices, nullptr, false, 0, HGDynamicSurface::kAllGroups);
    surface->Render(mRd, matrices, nullptr, false, 0, HGDynamicSurface::kAllGroups);
    const std::string reports = gfxtest::TakeReports();
    EXPECT_NE(reports.find("animates UV matrices of a mesh that has none"), std::string::npos);
    // The search resumes one character after the first hit. Without a first hit, npos + 1 wraps to
    // 0 and this check would pass, so the check before it is needed too.
    EXPECT_EQ(reports.find("animates UV matrices", reports.find("animates UV matrices") + 1), std::string::npos);
}

TEST_F(MeshDrawTest, ClonesDrawWithTheirOwnMatricesUpToTheMaximum)
{
    HGDynamicSurface* surface = Build(0, 0);
    sHGMesh* mesh = surface->GetMesh(0);
    // The test calls Execute directly instead of Render, so it has to begin the material itself.
    HGMaterialMgr_SP::BeginMaterialRender(mesh->mpMaterial, mesh);
    sHGClone clones[3];
    // The first pose is scaled by 2, so a path that kept just the rotation would miss the expected
    // points.
    const DTMatrix poses[3] = {Pose(0.3, 0.0, {5, 0, 1}, 2.0), Pose(-0.7, 0.2, {-3, 1, 4}), Pose(1.2, 0, {0, 2, 2})};
    for (int i = 0; i < 3; ++i)
    {
        clones[i].mMatrix = poses[i];
        // An affine matrix has no use for this element, so it carries the clone's alpha.
        clones[i].mMatrix[0][3] = 0.5f;  // alpha
        // The clones form a linked list that ends in null.
        clones[i].mpNext = i < 2 ? &clones[i + 1] : nullptr;
    }
    struct Case
    {
        uint32_t mMax;
        float mStrength;
        bool mBase;
    };
    const DTMatrix base = Pose(0.5, 0.0, {0, -1, 0});
    // The maximum cuts the list of three short in four of the cases; a maximum of 0 must draw
    // nothing. Sway and base matrix are tried alone, together and not at all.
    for (const Case c : {Case{2, 0.0f, false}, Case{3, 0.4f, false}, Case{1, 0.0f, true}, Case{2, 0.3f, true},
                         Case{0, 0.0f, false}})
    {
        // The log keeps growing over the cases, so each one looks just at calls after its own
        // mark.
        const size_t mark = gfxtest::Mark();
        sHGCloneRenderData data = {};
        data.muiMaxClones = c.mMax;
        data.mpFirstClone = clones;
        data.mpBaseMatrix = c.mBase ? &base : nullptr;
        // The sway direction is set in each case; a strength of 0 is what turns the shear off.
        data.mfSwayX = 1.0f, data.mfSwayZ = -0.5f, data.mfSwayStrength = c.mStrength;
        mesh->mpMaterial->mpPipeline->Execute(mesh, data);
        const auto loads = gfxtest::Calls("GXLoadPosMtxImm", mark);
        const auto draws = gfxtest::Calls("GXCallDisplayList", mark);
        // The loops below index the loads by clone, so a wrong count has to end the test here.
        ASSERT_EQ(draws.size(), c.mMax) << c.mMax;
        ASSERT_EQ(loads.size(), c.mMax);
        for (uint32_t i = 0; i < c.mMax; ++i)
        {
            // The draw matrix: base then orientation, then the sway shear, then the clone's position (without
            // a sway the base's own translation is replaced by the clone's).
            for (V3 p : {V3{1, 1, 1}, V3{-2, 3, 0.5}})
            {
                V3 q = p;
                DTMatrix r = poses[i];
                // The clone's translation is taken out and added after the shear, so the sway does
                // not depend on where the clone stands.
                r[3][0] = r[3][1] = r[3][2] = 0.0f;
                if (c.mBase)
                {
                    DTMatrix b = base;
                    if (c.mStrength == 0.0f)
                    {
                        b[3][0] = b[3][1] = b[3][2] = 0.0f;
                    }
                    q = Apply(b, q);
                }
                q = Apply(r, q);
                // The shear grows with the height after base and orientation. At strength 0.4, a
                // point at height 1 moves by 0.4 in x and by -0.2 in z; the height itself does not
                // change.
                q.x += q.y * 1.0 * c.mStrength;
                q.z += q.y * -0.5 * c.mStrength;
                q = {q.x + poses[i][3][0], q.y + poses[i][3][1], q.z + poses[i][3][2]};
                float loaded[3][4];
                const std::vector<float> f = gfxtest::Floats(loads[i], 1);
                std::memcpy(loaded, f.data(), sizeof(loaded));
                ExpectNear(ApplyGx(loaded, p), GxView(mCameraTransform.GetWMatrix(), q), 1e-4, "clone");
            }
        }
        // Each clone's alpha reaches the material colour; the modifiers are neutral again afterwards.
        const auto colours = gfxtest::Calls("GXSetChanMatColor", mark);
        for (const auto& col : colours)
        {
            // Alpha is the low byte of the colour word: 0.5 times 255 is 127.5, cut to 127.
            EXPECT_EQ(col.args[1] & 0xFF, 127u);
        }
        DTColor mul, add;
        // The modifiers sit in the global render state manager, so a clone's alpha left there
        // would fade whatever is drawn next.
        goHGRenderStateMgr.GetColorModifiers(mul, add);
        EXPECT_EQ(mul.a, 1.0f);
        EXPECT_EQ(add.r + add.g + add.b + add.a, 0.0f);
    }
}

// Stored clone placements can hold any number: a clone whose placement is not finite is left out, said
// once; the others draw.
TEST_F(MeshDrawTest, AClonePlacedAtANumberThatIsNotFiniteIsNotDrawn)
{
    HGDynamicSurface* surface = Build(0, 0);
    sHGMesh* mesh = surface->GetMesh(0);
    HGMaterialMgr_SP::BeginMaterialRender(mesh->mpMaterial, mesh);
    sHGClone clones[4];
    const float bad[4] = {0.0f, NAN, INFINITY, -INFINITY};
    for (int i = 0; i < 4; ++i)
    {
        clones[i].mMatrix = Pose(0.3, 0.0, {1, 0, 5});
        // Clone 0 stands at x = 1 and is the one that can be drawn; the others take NaN and the
        // two infinities.
        clones[i].mMatrix[3][0] = i == 0 ? 1.0f : bad[i];
        clones[i].mMatrix[0][3] = 1.0f;
        clones[i].mpNext = i < 3 ? &clones[i + 1] : nullptr;
    }
    // Reports from building the surface are taken out first, so the search below sees those of the
    // two draws.
    gfxtest::TakeReports();
    const size_t mark = gfxtest::Mark();
    sHGCloneRenderData data = {};
    data.muiMaxClones = 4;
    data.mpFirstClone = clones;
    mesh->mpMaterial->mpPipeline->Execute(mesh, data);
    mesh->mpMaterial->mpPipeline->Execute(mesh, data);
    // Two executions with one finite clone each. A clone that is left out must not load a matrix
    // either.
    EXPECT_EQ(gfxtest::Calls("GXCallDisplayList", mark).size(), 2u);
    EXPECT_EQ(gfxtest::Calls("GXLoadPosMtxImm", mark).size(), 2u);
    const std::string reports = gfxtest::TakeReports();
    const size_t first = reports.find("placement is not a finite number");
    EXPECT_NE(first, std::string::npos) << reports;
    EXPECT_EQ(reports.find("placement is not a finite number", first + 1), std::string::npos) << reports;
}

TEST_F(MeshDrawTest, ASpecialPathOfTheCodeIsReportedOnceAndTheProjectorBitKeepsThePlainDraw)
{
    struct Case
    {
        uint32_t mHigh, mLow;
        // Display lists expected from one Render; the test renders twice and doubles it.
        uint32_t mDisplayLists;
        // Text that must be reported exactly once over both renders, or null if the case must stay
        // silent.
        const char* mReport;
    };
    const Case cases[] = {
        {0, kHGCodeBillboardNormal | kHGCodeProjector, 0, "BillboardNormal path"},
        // Sphere mapping and refraction draw skinned meshes only: an unskinned one is left out silently.
        {0, kHGCodeSphereMapping, 0, nullptr},
        {kHGCodeHighRefraction, 0, 0, nullptr},
        {0, kHGCodeProjector, 1, nullptr},  // the plain draw, then a projector pass without projections
    };
    for (const Case& c : cases)
    {
        const size_t mark = gfxtest::Mark();
        HGDynamicSurface* surface = Build(0, c.mLow, 2, false, c.mHigh);
        const DTMatrix* matrices[1] = {&DTMatrix::Identity()};
        surface->Render(mRd, matrices, nullptr, false, 0, HGDynamicSurface::kAllGroups);
        surface->Render(mRd, matrices, nullptr, false, 0, HGDynamicSurface::kAllGroups);
        EXPECT_EQ(gfxtest::Calls("GXCallDisplayList", mark).size(), 2u * c.mDisplayLists) << c.mLow;
        const std::string reports = gfxtest::TakeReports();
        if (c.mReport == nullptr)
        {
            EXPECT_TRUE(reports.empty()) << reports;
        }
        else
        {
            const size_t at = reports.find(c.mReport);
            EXPECT_NE(at, std::string::npos) << reports;
            EXPECT_EQ(reports.find(c.mReport, at + 1), std::string::npos) << "reported twice: " << reports;
        }
        surface->~HGDynamicSurface();
        mImage.reset();
        // The pipeline manager is global, so it is terminated between codes, after the surface
        // that used it is gone.
        goHGPipelineMgr.Terminate();
    }
}

TEST_F(MeshDrawTest, ShadowCastersDrawUnlitWhiteWithoutTheirTexture)
{
    HGTexture texture(7);
    texture.Create(8, 8, 32, 0);
    texture.GetPixels(true);
    HGDynamicSurface* surface = Build(kHGVertexTexCoord0, kHGCodeShadowCast);
    surface->GetMesh(0)->mpMaterial->muLayerCount = 1;
    // The layer is set on the loaded material, so the missing texture stage below comes from the
    // shadow bit and not from an empty material.
    surface->GetMesh(0)->mpMaterial->maLayers[0].mpTexture = &texture;
    const DTMatrix* matrices[1] = {&DTMatrix::Identity()};
    surface->Render(mRd, matrices, nullptr, false, 0, HGDynamicSurface::kAllGroups);
    const platform::gx::State& gx = platform::gx::GetState();
    EXPECT_EQ(gx.numTevStages, 1u);
    EXPECT_EQ(gx.numTexGens, 0u);
    // The bitwise AND is 255 just when all four components are 255.
    EXPECT_EQ(gx.matColor[0].r & gx.matColor[0].g & gx.matColor[0].b & gx.matColor[0].a, 255u);
    EXPECT_FALSE(gx.chan[GX_COLOR0].enable);
    EXPECT_EQ(HGPipelineWII::eTevSetup, (uint32_t)HGPipelineWII::kTevSetupShadow);
    EXPECT_EQ(gfxtest::Calls("GXCallDisplayList").size(), 1u);
}

// A damaged material whose layer count is above the layers it holds, or that counts a layer whose texture is
// missing, would have a TEV stage sample an empty texture map: it is loaded with the layers before the first
// such one, and draws with a stage per loaded texture.
TEST_F(MeshDrawTest, AMaterialCountingLayersWithoutATextureDrawsWithTheLayersItHas)
{
    HGTexture a(7), b(8);
    for (HGTexture* t : {&a, &b})
    {
        t->Create(8, 8, 32, 0);
        t->GetPixels(true);
    }
    struct Case
    {
        // The count written into the material record, which need not match the layers stored with
        // it.
        uint32_t storedCount;
        std::vector<std::string> textures;  // per layer; "missing": a texture no load unit holds
        // Layers left after loading: those before the first one without a texture. In the second
        // case "b" exists but follows "missing", so 1 remains and not 2.
        uint32_t loadedCount;
    };
    const Case cases[] = {
        {65, {"a"}, 1},                  // the count's byte damaged
        {3, {"a", "missing", "b"}, 1},   // a texture not found
        {4, {"a", "b", "", ""}, 2},      // layers stored without a texture
        {2, {"a", "b"}, 2},              // an undamaged material keeps its layers
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.storedCount);
        lub::DynamicSurfaceDesc desc;
        lub::MaterialDesc material;
        for (const std::string& name : k.textures)
        {
            lub::MaterialDesc::Layer layer;
            layer.mTexture = name;
            material.mLayers.push_back(layer);
        }
        // Set after the layers are added, so that the record's count can disagree with them.
        material.mLayerCount = k.storedCount;
        desc.mMaterials.push_back(material);
        desc.mMeshes.push_back(gfxtest::Grid(3, 2, kHGVertexTexCoord0));
        gfxtest::SurfaceItem item = gfxtest::MakeSurfaceItem(desc);
        gfxtest::ItemImage image(*item.mItem);
        // This image is local to the case and mImage stays null, so the surface is destroyed at
        // the end of the loop body, while the image still exists.
        image.Context().mHashes[lip::MakeNameHash(UIDTYPE_TEXTURE, "a")] = &a;
        // The textures must be known to the context before the constructor runs, since that is
        // where the layers are resolved and the count is cut.
        image.Context().mHashes[lip::MakeNameHash(UIDTYPE_TEXTURE, "b")] = &b;
        gfxtest::TakeReports();
        HGDynamicSurface* surface = new (image.Data() + item.mRecord) HGDynamicSurface(image.Context());
        const std::string reports = gfxtest::TakeReports();
        ASSERT_NE(surface->GetMesh(0), nullptr);
        EXPECT_EQ(surface->GetMesh(0)->mpMaterial->muLayerCount, k.loadedCount);
        // A report is expected exactly when the count was lowered: for 65 cut to 1, but not for 2
        // kept at 2.
        EXPECT_EQ(reports.find("draws with those") != std::string::npos, k.loadedCount != k.storedCount) << reports;
        const size_t from = gfxtest::Mark();
        const DTMatrix* matrices[1] = {&DTMatrix::Identity()};
        surface->Render(mRd, matrices, nullptr, false, 0, HGDynamicSurface::kAllGroups);
        EXPECT_EQ(gfxtest::Calls("GXCallDisplayList", from).size(), 1u);
        const platform::gx::State& gx = platform::gx::GetState();
        ASSERT_EQ(gx.numTevStages, k.loadedCount);
        for (uint32_t i = 0; i < k.loadedCount; ++i)
        {
            // Stage i samples map i, so no stage reads a map that was not loaded.
            EXPECT_EQ(gx.tev[i].map, i) << "stage " << i;
        }
        surface->~HGDynamicSurface();
    }
}
