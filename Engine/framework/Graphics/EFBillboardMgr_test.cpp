// Billboard groups: budget, ids, list order, the records handed to the batch layer, and a frame that draws
// them.
#include <algorithm>
#include <cmath>
#include <string>
#include <cstring>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/WII/HGBillboard_SP.h"
#include "Engine/framework/Graphics/EFBillboardMgr.h"
#include "Engine/framework/Graphics/EFGraphicsTest_testutil.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/DTTable.h"
#include "Platform/OS/OS.h"

namespace
{
// The managers are members, so each test starts with empty lists, default budgets and ids counted
// from the start.
class BillboardGroupTest : public testutil::SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // Adding a group looks its texture up by id and refuses an unknown one, so the texture
        // must be in the dictionary before a test adds anything.
        graphics::TextureDictionary::GetInstance().AddTexture(&mTexture);
        gpoBillboardMgr = &mMgr;
        gpo3DBillboardMgr = &m3DMgr;
    }
    void TearDown() override
    {
        // The groups hold plain pointers to the texture, so they go before it leaves the
        // dictionary. The globals are cleared because they point into this fixture, which is about
        // to be destroyed.
        mMgr.Terminate();
        m3DMgr.Terminate();
        gpoBillboardMgr = nullptr;
        gpo3DBillboardMgr = nullptr;
        graphics::TextureDictionary::GetInstance().RemoveTexture(&mTexture);
        SceneTest::TearDown();
    }
    // Pointers into the data block of one group, not to be used once that group is removed or its
    // manager terminated.
    struct Arrays
    {
        DTVector3d* mPos = nullptr;
        unsigned long* mColour = nullptr;
        float* mAngle = nullptr;
        float* mW = nullptr;
        float* mH = nullptr;
    };
    // A group whose billboards are all at the origin, size 1, colour 0x80402010.
    unsigned long Add(unsigned long count, unsigned long flags = 0, Arrays* out = nullptr)
    {
        Arrays a;
        const unsigned long id = mMgr.AddBillboardGroup(count, kTextureId, flags, &a.mPos, &a.mColour, &a.mAngle,
                                                        &a.mW, &a.mH);
        // After a refusal the pointers are not to be used, so only an accepted group is filled.
        // The angles are left to the tests that check them.
        if (id != 0xFFFFFFFFul)
        {
            for (unsigned long i = 0; i < count; ++i)
            {
                // The centres lie one unit apart along x: billboard 3 is at (3, 0, 0).
                a.mPos[i] = DTVector3d((float)i, 0.0f, 0.0f);
                a.mColour[i] = 0x80402010ul;
                a.mW[i] = a.mH[i] = 1.0f;
            }
        }
        if (out != nullptr)
        {
            *out = a;
        }
        return id;
    }
    // The vertex counts of the quad draws since the mark.
    static std::vector<uint32_t> QuadDraws(size_t mark, const std::vector<platform::gx::Command>& log)
    {
        std::vector<uint32_t> out;
        for (size_t i = mark; i < log.size(); ++i)
        {
            // The first argument of a logged draw is the primitive and the third the vertex count,
            // so one billboard shows up as 4.
            if (log[i].name == "GXDraw" && log[i].args[0] == GX_QUADS)
            {
                out.push_back(log[i].args[2]);
            }
        }
        return out;
    }
    // Taken just before a render, so that QuadDraws leaves out what the frame had already logged.
    static size_t Mark() { return platform::gx::CurrentFrameCommands().size(); }
    static std::vector<uint32_t> QuadDraws(size_t mark) { return QuadDraws(mark, platform::gx::CurrentFrameCommands()); }

    static constexpr unsigned long kTextureId = 0x00800123;
    // Declared before the managers, so it is destroyed after them.
    HGTexture mTexture{kTextureId};
    EFBillboardMgr mMgr;
    EF3DBillboardMgr m3DMgr;
};

// 480 of the 500 leave room for 20: 21 are refused, 20 fit exactly, and then only an empty group
// still fits.
TEST_F(BillboardGroupTest, TheBudgetRefusesWhatDoesNotFitAndUnknownTexturesAreRefused)
{
    EXPECT_NE(Add(480), 0xFFFFFFFFul);
    EXPECT_EQ(Add(21), 0xFFFFFFFFul);
    const unsigned long twenty = Add(20);
    EXPECT_NE(twenty, 0xFFFFFFFFul);
    EXPECT_NE(Add(0), 0xFFFFFFFFul) << "an empty group uses no budget";
    EXPECT_EQ(Add(1), 0xFFFFFFFFul);
    EXPECT_EQ(mMgr.RemoveBillboardGroup(twenty), 0u);
    EXPECT_EQ(mMgr.RemoveBillboardGroup(twenty), 0xFFFFFFFFul);
    // With more in use than the budget allows, the room left must count as 0; the plain unsigned
    // difference 100 - 480 would wrap to a huge number and let everything in.
    mMgr.moList.muiBudget = 100;  // as SetMaxNumBillboards writes it
    EXPECT_EQ(Add(1), 0xFFFFFFFFul) << "480 in use against a budget of 100";

    Arrays a;
    const uint32_t inUse = mMgr.moList.muiInUse;
    // One more than the 3D budget of 50. The null out-pointers rely on the refusal coming before
    // anything is written through them.
    EXPECT_EQ(m3DMgr.Add3DBillboardGroup(51, kTextureId, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0xFFFFFFFFul);
    EXPECT_EQ(mMgr.moList.muiInUse, inUse);
    mMgr.Terminate();
    EXPECT_EQ(mMgr.moList.muiBudget, 500u) << "a terminate puts the budget back";
    // Three billboards fit, so it is the texture that refuses them; the checks below want no
    // budget taken and no group left in the list.
    EXPECT_EQ(mMgr.AddBillboardGroup(3, 0x00800999, 0, &a.mPos, &a.mColour, &a.mAngle, &a.mW, &a.mH), 0xFFFFFFFFul);
    EXPECT_EQ(mMgr.moList.muiInUse, 0u);
    EXPECT_TRUE(mMgr.moList.moGroups.IsEmpty());
}

// The count fills the low 12 bits of the id: the 4096th group gets 0 there and the 4097th gets 1
// again.
TEST_F(BillboardGroupTest, IdsCountFromOneAndWrapAfter4095Groups)
{
    EXPECT_EQ(Add(1), 0x66800001ul);
    for (int i = 2; i <= 4097; ++i)
    {
        // Empty groups, removed at once, keep the budget and the list from growing over the 4096
        // rounds.
        const unsigned long id = Add(0);
        if (i == 4096)
        {
            EXPECT_EQ(id, 0x66800000ul);
        }
        if (i == 4097)
        {
            // The very first group is still in the list, so two groups hold this id until the
            // removal below takes one of them.
            EXPECT_EQ(id, 0x66800001ul);
        }
        mMgr.RemoveBillboardGroup(id);
    }
    mMgr.Terminate();
    EXPECT_EQ(Add(0), 0x66800001ul);
    DTMatrix* m;
    unsigned long* c;
    float *w, *h;
    DTVector2d *uv0, *uv1;
    // The 3D manager counts for itself from its own base, untouched by the groups added above.
    EXPECT_EQ(m3DMgr.Add3DBillboardGroup(0, kTextureId, 0, &m, &c, &w, &h, &uv0, &uv1), 0x67800001ul);
}

// The sizes 1 to 4 serve as labels, since n billboards draw 4n vertices: opaque groups 1 and 2
// must appear as 8, 4 and transparent groups 3 and 4 as 12, 16.
TEST_F(BillboardGroupTest, OpaqueGroupsDrawNewestFirstTransparentOldestFirst)
{
    const unsigned long o1 = Add(1, kBillboardOpaque);
    Add(2, kBillboardOpaque);
    Add(3);
    Add(4);
    size_t mark = Mark();
    mMgr.RenderOpaqueBillBoard(0xFFFFFFFFul);
    EXPECT_EQ(QuadDraws(mark), (std::vector<uint32_t>{8, 4}));
    mark = Mark();
    mMgr.RenderTransparentBillBoard(0xFFFFFFFFul);
    EXPECT_EQ(QuadDraws(mark), (std::vector<uint32_t>{12, 16}));

    mMgr.RemoveBillboardGroup(o1);
    mMgr.RemoveBillboardGroup(0x66800002ul);
    // Both kinds share one list with the opaque groups in front, so once the last of those is gone
    // this pointer must become null and not move on to the first transparent group.
    EXPECT_EQ(mMgr.moList.mpFirstOpaque, nullptr);
    mark = Mark();
    mMgr.RenderOpaqueBillBoard(0xFFFFFFFFul);
    mMgr.RenderTransparentBillBoard(0xFFFFFFFFul);
    EXPECT_EQ(QuadDraws(mark), (std::vector<uint32_t>{12, 16}));
}

TEST_F(BillboardGroupTest, SwitchesAndRenderGroupsSelectWhatIsDrawn)
{
    const unsigned long a = Add(1);
    const unsigned long b = Add(2);
    const unsigned long c = Add(3);
    EXPECT_EQ(mMgr.EnableBillboardGroupRender(a, 0), 0u);
    EXPECT_EQ(mMgr.EnableBillboardGroupRender(0x66800FFFul, 0), 0xFFFFFFFFul);
    // Group n becomes mask bit n, so 31 is the highest that can be drawn; 32 has no bit and stays
    // undrawn even with a phase mask of all ones.
    mMgr.SetBillboardRenderGroup(b, 31);
    mMgr.SetBillboardRenderGroup(c, 32);
    EXPECT_EQ(mMgr.moList.Find(b)->muiRenderGroupMask, 0x80000000u);
    size_t mark = Mark();
    mMgr.RenderTransparentBillBoard(0xFFFFFFFFul);
    // Only b is left with its 2 billboards: a is switched off and c matches no phase.
    EXPECT_EQ(QuadDraws(mark), (std::vector<uint32_t>{8}));
    mark = Mark();
    // Mask 1 is the render group a new group starts in; only a is still there, and it is off.
    mMgr.RenderTransparentBillBoard(1);
    EXPECT_TRUE(QuadDraws(mark).empty());
    mMgr.SetBillboardGroupTexture(b, 0x00800999);  // unknown: drawn untextured
    EXPECT_EQ(mMgr.moList.Find(b)->mpTexture, nullptr);
}

TEST_F(BillboardGroupTest, RecordsCarryTableAnglesColoursAndTheBlendOfTheFlags)
{
    struct Case
    {
        unsigned long mFlags;
        float mAngle;
        uint32_t mEntry;
        uint32_t mBlend;
    };
    // The entry is 2048 times the angle, cut to a whole number and wrapped: -0.25 gives 1536,
    // 0.0004 gives 0.8 and so 0, and 1.25 gives 2560 and so 512. The blends follow the precedence
    // of the flags: subtractive over alpha is 2, alpha over additive 3, additive alone 1, none 0.
    const Case cases[] = {
        {0x18, 0.25f, 512, 2}, {0x14, -0.25f, 1536, 3}, {0x04, 0.0004f, 0, 1}, {0, 1.25f, 512, 0},
    };
    for (const Case& c : cases)
    {
        Arrays a;
        const unsigned long id = Add(1, c.mFlags, &a);
        // Written after the group was added: the draw has to read the arrays as they are at that
        // moment.
        a.mAngle[0] = c.mAngle;
        a.mH[0] = 3.0f;
        mMgr.RenderTransparentBillBoard(0xFFFFFFFFul);
        // A single billboard is drawn, so its record is the first in the buffer.
        const sHGBillboardNormal& r = HGBillboard_SP::mNormalBuffer[0];
        EXPECT_EQ(r.mfSin, DTTable::mTable[2][c.mEntry]) << c.mAngle;
        // The cosine is the sine a quarter turn on, which is 512 of the 2048 entries.
        EXPECT_EQ(r.mfCos, DTTable::mTable[2][c.mEntry + 512]) << c.mAngle;
        // The colour goes into the record lowest byte first, so 0x80402010 becomes 10, 20, 40, 80.
        EXPECT_EQ(std::vector<uint8_t>(r.maColor, r.maColor + 4), (std::vector<uint8_t>{0x10, 0x20, 0x40, 0x80}));
        EXPECT_EQ(r.mfHalfHeight, 3.0f);
        EXPECT_EQ(r.muiFlags, c.mFlags);
        EXPECT_EQ(HGBillboard_SP::mNormalMaterial.muBlendType, c.mBlend) << c.mFlags;
        mMgr.RemoveBillboardGroup(id);
    }
}

// 150 billboards split into 64, 64 and 22, which is 256, 256 and 88 vertices.
TEST_F(BillboardGroupTest, LargeGroupsAreBatchedBySixtyFourAndNotANumberIsLeftOut)
{
    Arrays a;
    Add(150, 0, &a);
    size_t mark = Mark();
    mMgr.RenderTransparentBillBoard(0xFFFFFFFFul);
    EXPECT_EQ(QuadDraws(mark), (std::vector<uint32_t>{256, 256, 88}));

    static std::string reports;
    // The string is static so that the lambda can reach it without a capture; it therefore
    // outlives a run of the test and has to be emptied first.
    reports.clear();
    platform::os::SetReportSink([](const char* text) { reports += text; });
    // Billboard 3 falls in the first batch and 140 in the third. Each batch keeps its own range of
    // 64 and just shrinks, giving 63, 64 and 21 billboards; moving later ones up to fill the gaps
    // would give 256, 256, 80.
    a.mW[3] = std::nanf("");
    a.mPos[140].y = INFINITY;
    mark = Mark();
    mMgr.RenderTransparentBillBoard(0xFFFFFFFFul);
    // The second draw meets the same bad numbers and must leave them out again without another
    // report.
    mMgr.RenderTransparentBillBoard(0xFFFFFFFFul);
    platform::os::SetReportSink(nullptr);
    EXPECT_EQ(QuadDraws(mark), (std::vector<uint32_t>{252, 256, 84, 252, 256, 84}));
    const size_t at = reports.find("not a number is not drawn");
    EXPECT_NE(at, std::string::npos) << reports;
    EXPECT_EQ(reports.find("not a number", at + 1), std::string::npos) << "said once: " << reports;
    for (const float f : std::vector<float>(&HGBillboard_SP::mNormalBuffer[0].maCentre[0],
                                            &HGBillboard_SP::mNormalBuffer[0].maCentre[0] + 3))
    {
        EXPECT_TRUE(std::isfinite(f));
    }
}

// The plain case puts the corners at plus and minus the half sizes along the first two matrix
// rows. The diamond puts them on the axes at the half width times the square root of 2; its half
// height of 9 must not show up anywhere.
TEST_F(BillboardGroupTest, ThreeDCornersFollowTheMatrixRowsAndTheDiamondFlag)
{
    struct Case
    {
        unsigned long mFlags;
        float mW, mH;
        float mCorners[4][3];
    };
    const float r2 = 1.4142135f;
    const Case cases[] = {
        {0, 2.0f, 1.0f, {{2, -1, 0}, {-2, -1, 0}, {2, 1, 0}, {-2, 1, 0}}},
        {0x100, 1.0f, 9.0f, {{r2, 0, 0}, {0, r2, 0}, {0, -r2, 0}, {-r2, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        DTMatrix* m;
        unsigned long* colour;
        float *w, *h;
        DTVector2d *uv0, *uv1;
        const unsigned long id = m3DMgr.Add3DBillboardGroup(1, kTextureId, c.mFlags, &m, &colour, &w, &h, &uv0, &uv1);
        ASSERT_NE(id, 0xFFFFFFFFul);
        // With the identity the rows are the plain axes and the centre is the origin, so the
        // expected corners can be read directly as half sizes.
        m[0] = DTMatrix::Identity();
        colour[0] = 0x11223344ul;
        w[0] = c.mW;
        h[0] = c.mH;
        uv0[0] = {0.1f, 0.2f};
        uv1[0] = {0.9f, 0.8f};
        m3DMgr.RenderTransparentBillBoard(0xFFFFFFFFul);
        const sHGBillboard3D& b = HGBillboard_SP::m3DBuffer[0];
        // The two UVs belong to opposite corners; the other two corners mix them, taking u from
        // one and v from the other.
        const float uv[4][2] = {{0.1f, 0.2f}, {0.9f, 0.2f}, {0.1f, 0.8f}, {0.9f, 0.8f}};
        for (int k = 0; k < 4; ++k)
        {
            for (int j = 0; j < 3; ++j)
            {
                EXPECT_FLOAT_EQ(b.maCorners[k].maPos[j], c.mCorners[k][j]) << c.mFlags << " corner " << k;
            }
            EXPECT_EQ(b.maCorners[k].maUV[0], uv[k][0]);
            EXPECT_EQ(b.maCorners[k].maUV[1], uv[k][1]);
            // One colour goes to all four corners, lowest byte first: 0x11223344 starts with 0x44
            // and ends with 0x11.
            EXPECT_EQ(b.maCorners[k].maColor[0], 0x44u);
            EXPECT_EQ(b.maCorners[k].maColor[3], 0x11u);
        }
        m3DMgr.Remove3DBillboardGroup(id);
    }
}

TEST_F(BillboardGroupTest, AFrameDrawsTheGroupsInItsBillboardPhases)
{
    // 70 opaque billboards make batches of 64 and 6, so 256 and 24 vertices; the two 3D ones added
    // below follow in the transparent phase with 8.
    Add(70, kBillboardOpaque);
    DTMatrix* m;
    unsigned long* colour;
    float *w, *h;
    DTVector2d *uv0, *uv1;
    m3DMgr.Add3DBillboardGroup(2, kTextureId, 0, &m, &colour, &w, &h, &uv0, &uv1);
    m[0] = m[1] = DTMatrix::Identity();
    w[0] = w[1] = h[0] = h[1] = 1.0f;
    const unsigned long handle = Graphics().CreateCamera(nullptr);
    Graphics().ActivateCamera(handle, true);
    Graphics().Render(0.02f);
    // The frame's clear and HUD quads come before and after the billboard phases.
    const std::vector<uint32_t> draws = QuadDraws(0, platform::gx::LastFrameCommands());
    const std::vector<uint32_t> billboards = {256, 24, 8};
    // The three counts must stand next to each other, so a quad draw slipping in between them
    // would fail the test.
    EXPECT_NE(std::search(draws.begin(), draws.end(), billboards.begin(), billboards.end()), draws.end())
        << ::testing::PrintToString(draws);
}
}  // namespace
