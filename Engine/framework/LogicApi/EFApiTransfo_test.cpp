// gApiTransfo through its table: each entry against the engine's own transform operations and a
// double-precision model, the range and pointer checks, and the logic module that moves a chain with
// gApiMath and gApiTransfo as game logic does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/framework/LogicApi/ApiModule_testutil.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"

namespace
{
// Drives the transform table the way logic does, through gApiTransfo viewed as an ApiTransfo_,
// then reads the DTTransfo nodes directly to see what each call did to them. The fixture gives
// each test two new nodes that start unlinked, so a test that needs a chain links them first.
// Results are held against the engine's own matrix operations, sines and cosines in double
// precision, or the game object table. Two tests call functions of a loaded logic module, which
// use the tables from the other side.
const ApiTransfo_& T()
{
    return *reinterpret_cast<const ApiTransfo_*>(gApiTransfo);
}

class ApiTransfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HKAssembly_BC::Terminate();
        Init_cons();
        // Reports are given once, so those left from earlier tests are forgotten here; otherwise a
        // test that looks for the first report could find none.
        ApiForgetReports();
        ASSERT_EQ(T().TransfoCreate(&mpParent), EFR_OK);
        ASSERT_EQ(T().TransfoCreate(&mpChild), EFR_OK);
    }
    void TearDown() override
    {
        // A test may end with the child still linked under the parent. The child is destroyed
        // first, and both go before the final Terminate().
        T().TransfoDestroy(mpChild);
        T().TransfoDestroy(mpParent);
        HKAssembly_BC::Terminate();
    }
    DTTransfo* mpParent = nullptr;
    DTTransfo* mpChild = nullptr;
};

// Compares bits, not values: 0.0f and -0.0f count as different. An expected matrix therefore has
// to be built with the same float operations as the entry, not merely with equivalent maths.
bool Same(const DTMatrix& a, const DTMatrix& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}
}  // namespace

TEST_F(ApiTransfoTest, EntriesMoveTheNodeAsTheEngineDoes)
{
    // The axis has length 2 while the expected matrix is turned about (0, 1, 0), so the match
    // shows that the entry normalises its axis.
    const DTVector3d up(0, 2, 0), step(1, 2, 3), tiny(1e-6f, 0, 0);
    ASSERT_EQ(T().TransfoRotate(mpParent, &up, 0.7f), EFR_OK);
    DTMatrix expected = DTMatrix::Identity();
    expected.Rotate(DTVector3d(0, 1, 0), 0.7f);
    EXPECT_TRUE(Same(mpParent->GetLMatrix(), expected)) << "DTMatrix::Rotate about the unit axis";
    ASSERT_EQ(T().TransfoTranslate(mpParent, &step), EFR_OK);
    ASSERT_EQ(T().TransfoTranslate(mpParent, &tiny), EFR_OK);
    // The node was already turned by 0.7, yet the expected position is the plain step, so
    // Translate adds along the parent's axes and not the node's own. The tiny step of 1e-6 is
    // about 8 float steps at 1.0, enough for the bitwise comparison to notice if it were added.
    expected.GetPos() = step;
    EXPECT_TRUE(Same(mpParent->GetLMatrix(), expected)) << "a step below the epsilon does nothing";

    ASSERT_EQ(T().TransfoAddChild(mpParent, mpChild), EFR_OK);
    DTTransfo* parent = nullptr;
    ASSERT_EQ(T().TransfoGetParent(mpChild, &parent), EFR_OK);
    EXPECT_EQ(parent, mpParent);
    ASSERT_EQ(T().TransfoGetParent(mpParent, &parent), EFR_OK);
    EXPECT_EQ(parent, nullptr) << "a root has none";
    const DTVector3d reach(0, 0, 5);
    ASSERT_EQ(T().TransfoSetTranslation(mpChild, &reach), EFR_OK);

    // World position against a double-precision model: 5 along the parent's at axis, plus its position.
    const DTVector3d origin(0, 0, 0);
    DTVector3d p, back, v;
    ASSERT_EQ(T().TransfoTransformPosition(mpChild, &origin, &p), EFR_OK);
    // With the angle 0.7 the parent's at axis is (0.644, 0, 0.765). Five units along it from (1,
    // 2, 3) give about (4.221, 2, 6.824).
    EXPECT_NEAR(p.x, 1.0 + 5.0 * std::sin(0.7), 1e-5);
    EXPECT_NEAR(p.y, 2.0, 1e-6);
    EXPECT_NEAR(p.z, 3.0 + 5.0 * std::cos(0.7), 1e-5);
    ASSERT_EQ(T().TransfoInvertTransformPosition(mpChild, &p, &back), EFR_OK);
    EXPECT_NEAR(back.x, 0.0, 1e-5);
    EXPECT_NEAR(back.z, 0.0, 1e-5);
    ASSERT_EQ(T().TransfoTransformVector(mpChild, &origin, &v), EFR_OK);
    EXPECT_EQ(v.x + v.y + v.z, 0.0f) << "a vector takes no translation";
    const DTVector3d x(1, 0, 0);
    ASSERT_EQ(T().TransfoTransformVector(mpChild, &x, &v), EFR_OK);
    // Input and output are the same vector here, so the entry must finish reading the input before
    // it writes the result.
    ASSERT_EQ(T().TransfoInvertTransformVector(mpChild, &v, &v), EFR_OK);  // in and out the same
    EXPECT_NEAR(v.x, 1.0, 1e-6);
    const DTMatrix* world = nullptr;
    ASSERT_EQ(T().TransfoGetWMat(mpChild, &world), EFR_OK);
    EXPECT_EQ(world, &mpChild->GetWMatrix());
    EXPECT_FALSE(mpChild->IsDirty()) << "brought up to date";

    // Taking the orientation of the child copies its world rotation rows, keeping the position.
    DTTransfo* other = nullptr;
    ASSERT_EQ(T().TransfoCreate(&other), EFR_OK);
    const DTVector3d somewhere(9, 9, 9);
    T().TransfoSetTranslation(other, &somewhere);
    ASSERT_EQ(T().TransfoTakeOrientation(other, mpChild), EFR_OK);
    // Twelve floats are the first three rows of four, the rotation. The position is in row 3 and
    // is checked apart, since it must stay at 9.
    EXPECT_EQ(std::memcmp(other->GetLMatrix().m[0], world->m[0], 12 * sizeof(float)), 0);
    EXPECT_EQ(other->GetLMatrix().GetPos().x, 9.0f);
    ASSERT_EQ(T().TransfoSetIdentity(other), EFR_OK);
    EXPECT_TRUE(Same(other->GetLMatrix(), DTMatrix::Identity()));
    ASSERT_EQ(T().TransfoDestroy(other), EFR_OK);

    ASSERT_EQ(T().TransfoLeaveParent(mpChild), EFR_OK);
    ASSERT_EQ(T().TransfoTransformPosition(mpChild, &origin, &p), EFR_OK);
    // The child's local matrix is an unturned one at (0, 0, 5), so exact equality holds. It also
    // shows that leaving the parent keeps the local matrix, not the world position the child had
    // under it.
    EXPECT_EQ(p.z, 5.0f) << "a root's world matrix is its local one";
}

TEST_F(ApiTransfoTest, RotationsKeepTheirPointAndRespectTheirRanges)
{
    const DTVector3d up(0, 1, 0), point(0, 0, 2);
    const DTVector3d position(4, 0, 0);
    T().TransfoSetTranslation(mpParent, &position);
    DTVector3d before, after;
    T().TransfoTransformPosition(mpParent, &point, &before);
    // The point is in the node's own space: (0, 0, 2) on a node at (4, 0, 0) is (4, 0, 2) in the
    // world. To hold it there through a turn of 1.2 the node itself has to move, to about (2.136,
    // 0, 1.275).
    ASSERT_EQ(T().TransfoRotateAround(mpParent, &up, 1.2f, &point), EFR_OK);
    T().TransfoTransformPosition(mpParent, &point, &after);
    EXPECT_NEAR(after.x, before.x, 1e-5);
    EXPECT_NEAR(after.z, before.z, 1e-5);

    // The angles sit on both sides of each limit: 6.3 is just past 2 pi and -6.28 just inside it,
    // while 3.2 is past pi. 3.1415927f is the float nearest to pi and lies slightly above the true
    // value, so the limit has to admit it. NaN compares false with everything, so a check written
    // only as "greater than the limit" would let it through.
    struct Case
    {
        float angle;
        long rotate;       // [-2 pi, 2 pi]
        long setRotation;  // [-pi, pi]
    } cases[] = {{6.3f, EFR_WORLD_OUT_OF_RANGE, EFR_WORLD_OUT_OF_RANGE},
                 {-6.28f, EFR_OK, EFR_WORLD_OUT_OF_RANGE},
                 {3.2f, EFR_OK, EFR_WORLD_OUT_OF_RANGE},
                 {3.1415927f, EFR_OK, EFR_OK},
                 {NAN, EFR_WORLD_OUT_OF_RANGE, EFR_WORLD_OUT_OF_RANGE}};
    for (const Case& c : cases)
    {
        const DTMatrix was = mpParent->GetLMatrix();
        const long r = T().TransfoRotate(mpParent, &up, c.angle);
        EXPECT_EQ(r, c.rotate) << c.angle;
        if (r != EFR_OK)
        {
            EXPECT_TRUE(Same(mpParent->GetLMatrix(), was)) << c.angle;
        }
        EXPECT_EQ(T().TransfoRotateAround(mpParent, &up, c.angle, &point), c.rotate) << c.angle;
        // RotateAround may just have turned and moved the node, so a new copy is taken before
        // SetRotation is judged. Both copies are by value because GetLMatrix refers to the live
        // matrix.
        const DTMatrix was2 = mpParent->GetLMatrix();
        const long s = T().TransfoSetRotation(mpParent, &up, c.angle);
        EXPECT_EQ(s, c.setRotation) << c.angle;
        if (s != EFR_OK)
        {
            EXPECT_TRUE(Same(mpParent->GetLMatrix(), was2)) << c.angle;
        }
    }
    EXPECT_EQ(T().TransfoRotateAround(mpParent, &up, 0.5f, nullptr), EFR_NULL_POINTER) << "after the angle check";
    // With two bad arguments the angle decides the code: 7.0 is past 2 pi, so the null point is
    // not what gets reported.
    EXPECT_EQ(T().TransfoRotateAround(mpParent, &up, 7.0f, nullptr), EFR_WORLD_OUT_OF_RANGE);
    ASSERT_EQ(T().TransfoSetRotation(mpParent, &up, 1.0f), EFR_OK);
    // Starting from the identity shows that SetRotation replaces the rotation left by the loop
    // instead of adding to it. Only the position is taken over from the node.
    DTMatrix expected = DTMatrix::Identity();
    expected.Rotate_NormalizeAxis(up, 1.0f);
    expected.GetPos() = mpParent->GetLMatrix().GetPos();
    EXPECT_TRUE(Same(mpParent->GetLMatrix(), expected));
}

TEST_F(ApiTransfoTest, AlignAndLookEntriesBuildTheirFrame)
{
    const DTVector3d dir(1, 0, 1), up(0, 1, 0);
    ASSERT_EQ(T().TransfoAlignAtWith(mpParent, &dir), EFR_OK);
    // A reference to the live matrix, so the checks below see the effect of each later call
    // without fetching it again. Row 0 is the right axis, row 1 up and row 2 at.
    const DTMatrix& m = mpParent->GetLMatrix();
    EXPECT_NEAR(m[2][0], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(m[2][2], std::sqrt(0.5), 1e-6);
    // Exactly opposite directions are an edge case: their cross product is zero and gives no axis
    // to turn about, so the entry needs another way to find one.
    const DTVector3d back(-1, 0, -1);
    ASSERT_EQ(T().TransfoAlignAtWith(mpParent, &back), EFR_OK);
    EXPECT_NEAR(m[2][0], -std::sqrt(0.5), 1e-6) << "the opposite direction: a half turn";
    ASSERT_EQ(T().TransfoLookAtAlignUp(mpParent, &dir, &up), EFR_OK);
    // The right axis is up x at: (0, 1, 0) x (0.707, 0, 0.707) = (0.707, 0, -0.707).
    EXPECT_NEAR(m[0][0], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(m[0][2], -std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(m[1][1], 1.0, 1e-6);
    // Here up is the axis met exactly and at follows it. As dir is already perpendicular to up,
    // the frame comes out the same as from LookAtAlignUp.
    ASSERT_EQ(T().TransfoLookUpAlignAt(mpParent, &up, &dir), EFR_OK);
    EXPECT_NEAR(m[1][1], 1.0, 1e-6);
    EXPECT_NEAR(m[2][0], std::sqrt(0.5), 1e-6);
}

TEST_F(ApiTransfoTest, BadInputGivesACodeChangesNothingAndIsReportedOnce)
{
    logictest::ReportCapture report;
    const DTVector3d zero(0, 0, 0), up(0, 1, 0), nan(NAN, 0, 0), inf(0, INFINITY, 0);
    const DTVector3d position(1, 2, 3);
    T().TransfoSetTranslation(mpParent, &position);
    const DTMatrix was = mpParent->GetLMatrix();
    // The calls run while the array is being filled, from top to bottom, so all of them are done
    // before the first check. The repeated zero axis is there for the test of single reporting
    // below.
    struct Case
    {
        const char* entry;
        long result;
        long expected;
    } cases[] = {
        {"Rotate zero axis", T().TransfoRotate(mpParent, &zero, 1.0f), EFR_WORLD_OUT_OF_RANGE},
        {"Rotate zero axis again", T().TransfoRotate(mpParent, &zero, 1.0f), EFR_WORLD_OUT_OF_RANGE},
        {"RotateAround NaN axis", T().TransfoRotateAround(mpParent, &nan, 1.0f, &up), EFR_WORLD_OUT_OF_RANGE},
        {"SetRotation zero axis", T().TransfoSetRotation(mpParent, &zero, 1.0f), EFR_WORLD_OUT_OF_RANGE},
        {"AlignAtWith zero", T().TransfoAlignAtWith(mpParent, &zero), EFR_WORLD_OUT_OF_RANGE},
        {"LookAtAlignUp parallel", T().TransfoLookAtAlignUp(mpParent, &up, &up), EFR_WORLD_OUT_OF_RANGE},
        {"LookUpAlignAt zero", T().TransfoLookUpAlignAt(mpParent, &zero, &up), EFR_WORLD_OUT_OF_RANGE},
        {"Translate infinite", T().TransfoTranslate(mpParent, &inf), EFR_WORLD_OUT_OF_RANGE},
        {"SetTranslation NaN", T().TransfoSetTranslation(mpParent, &nan), EFR_WORLD_OUT_OF_RANGE},
        {"AddChild to itself", T().TransfoAddChild(mpParent, mpParent), EFR_WORLD_FAILURE},
        {"GetLMat null", T().TransfoGetLMat(mpParent, nullptr), EFR_NULL_POINTER},
        {"SetLMat null", T().TransfoSetLMat(nullptr, &was), EFR_NULL_POINTER},
        {"GetWMat null", T().TransfoGetWMat(nullptr, nullptr), EFR_NULL_POINTER},
        {"TransformVector null", T().TransfoTransformVector(mpParent, nullptr, nullptr), EFR_NULL_POINTER},
        {"Create null", T().TransfoCreate(nullptr), EFR_NULL_POINTER},
        {"Destroy null", T().TransfoDestroy(nullptr), EFR_NULL_POINTER},
        {"SetDirty null", T().TransfoSetDirty(nullptr), EFR_NULL_POINTER},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.result, c.expected) << c.entry;
    }
    // One comparison after the whole table covers every refused call made on the parent.
    EXPECT_TRUE(Same(mpParent->GetLMatrix(), was));
    // The colon is part of the search text so that a report from TransfoRotateAround is not taken
    // for one from TransfoRotate.
    const size_t first = report.Text().find("TransfoRotate:");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(report.Text().find("TransfoRotate:", first + 1), std::string::npos) << "reported once";

    // A parent under its own child would make a loop.
    ASSERT_EQ(T().TransfoAddChild(mpParent, mpChild), EFR_OK);
    EXPECT_EQ(T().TransfoAddChild(mpChild, mpParent), EFR_WORLD_FAILURE);
    EXPECT_EQ(mpParent->GetParent(), nullptr);

    // A singular world matrix has no inverse.
    DTMatrix flat = DTMatrix::Identity();
    // This leaves the at row all zeros, so the determinant is 0. SetLMat still accepts the matrix;
    // it is the inverse entry that must refuse it, leaving the 7s in out untouched.
    flat[2][2] = 0.0f;
    ASSERT_EQ(T().TransfoSetLMat(mpParent, &flat), EFR_OK);
    DTVector3d out(7, 7, 7);
    EXPECT_EQ(T().TransfoInvertTransformVector(mpParent, &up, &out), EFR_WORLD_OUT_OF_RANGE);
    EXPECT_EQ(out.x, 7.0f);

    // Only transforms made here are taken back, each once.
    DTTransfo foreign;
    // This node lives on the stack and did not come from TransfoCreate, so Destroy has to
    // recognise that and return a code instead of freeing it.
    EXPECT_EQ(T().TransfoDestroy(&foreign), EFR_WRONG_OBJECT);
    DTTransfo* made = nullptr;
    ASSERT_EQ(T().TransfoCreate(&made), EFR_OK);
    ASSERT_EQ(T().TransfoDestroy(made), EFR_OK);
    EXPECT_EQ(T().TransfoDestroy(made), EFR_WRONG_OBJECT) << "a stale pointer";
}

TEST_F(ApiTransfoTest, SetLMatAndSetDirtyFlagTheSubtree)
{
    ASSERT_EQ(T().TransfoAddChild(mpParent, mpChild), EFR_OK);
    // Asking for the child's world matrix brings the parent up to date too, which is why the
    // parent is clean on the next line. The flags set by the following call can then be told from
    // old ones.
    mpChild->GetWMatrix();
    EXPECT_FALSE(mpParent->IsDirty());
    ASSERT_EQ(T().TransfoSetLMat(mpParent, &mpParent->GetLMatrix()), EFR_OK);
    EXPECT_TRUE(mpParent->IsDirty()) << "copies nothing but still flags it";
    EXPECT_TRUE(mpChild->IsDirty());
    // Cleans the chain again, so that the dirty flag seen after SetDirty is the work of that entry
    // and not left from SetLMat.
    mpChild->GetWMatrix();
    ASSERT_EQ(T().TransfoSetDirty(mpParent), EFR_OK);
    EXPECT_TRUE(mpChild->IsDirty());
    DTMatrix* local = nullptr;
    ASSERT_EQ(T().TransfoGetLMat(mpParent, &local), EFR_OK);
    // Logic receives the address of the node's own matrix, not of a copy, and the pointer is not
    // const.
    EXPECT_EQ(local, &mpParent->GetLMatrix());
}

TEST_F(ApiTransfoTest, ALogicModuleMovesAChainWithTheMathAndTransformTables)
{
    apitest::LinkedModule module("TestApi.rel");
    // The signature is written out by hand and has to agree with the function in the module,
    // because a lookup by name cannot check it.
    auto move = module.Get<int (*)(float, float, float, float, float, float*)>("TestApiMoveChain");
    ASSERT_NE(move, nullptr);
    // The angles stay within the [-2 pi, 2 pi] of TransfoRotate. 6.0 is past pi, so
    // TransfoSetRotation would refuse it.
    for (float angle : {0.0f, 0.7f, -2.5f, 6.0f})
    {
        float out[10] = {};
        ASSERT_EQ(move(angle, 1.0f, -2.0f, 0.5f, 3.0f, out), 0) << angle;
        // For 0.7 this gives x = 1 + 3 * 0.644 = 2.933 and z = 0.5 + 3 * 0.765 = 2.795.
        const double x = 1.0 + 3.0 * std::sin(double(angle)), z = 0.5 + 3.0 * std::cos(double(angle));
        EXPECT_NEAR(out[0], x, 1e-5) << angle;
        EXPECT_NEAR(out[1], -2.0, 1e-6);
        EXPECT_NEAR(out[2], z, 1e-5) << angle;
        for (int i = 3; i < 6; ++i)
        {
            EXPECT_NEAR(out[i], 0.0, 1e-5) << "back to the child's origin";
        }
        // These two match x and z of the turned at axis, (sin, 0, cos), and the last value is the
        // length 3 that was passed in.
        EXPECT_NEAR(out[6], std::sin(double(angle)), 1e-6);
        EXPECT_NEAR(out[8], std::cos(double(angle)), 1e-6);
        EXPECT_NEAR(out[9], 3.0, 1e-5);
    }
}

// A game object's transform moved through gApiTransfo ends where the same moves through gApiGameObj take
// a twin object (within rounding: the two normalise their axes each their own way).
TEST(ApiTransfoGameObjectTest, MovesOnAGameObjectsTransformMatchTheGameObjectEntries)
{
    gotest::TestWorld world(0, {}, 8);
    const unsigned long a = world.Create("plain");
    const unsigned long b = world.Create("plain");
    ASSERT_NE(a, 0ul);
    ASSERT_NE(b, 0ul);
    DTTransfo* t = nullptr;
    ASSERT_EQ(gotest::Api().GetTransfo(a, 0x7FFFFFFF, &t), EFR_OK);
    const DTVector3d axis(0.3f, 1.0f, -0.2f), step(1.5f, -2.0f, 0.25f), point(0.0f, 1.0f, 3.0f);
    const DTVector3d dir(1.0f, 0.5f, 2.0f), up(0.0f, 1.0f, 0.0f);
    ASSERT_EQ(T().TransfoRotate(t, &axis, 0.8f), EFR_OK);
    gotest::Api().Rotate(b, &axis, 0.8f);
    ASSERT_EQ(T().TransfoTranslate(t, &step), EFR_OK);
    gotest::Api().Translate(b, &step);
    ASSERT_EQ(T().TransfoRotateAround(t, &up, -1.1f, &point), EFR_OK);
    gotest::Api().RotateAround(b, &up, -1.1f, &point);
    // SetRotation discards the orientation built up so far. The earlier turns still show in the
    // final position, because how far RotateAround moves the node depends on its orientation at
    // that moment.
    ASSERT_EQ(T().TransfoSetRotation(t, &axis, 2.0f), EFR_OK);
    gotest::Api().SetRotation(b, &axis, 2.0f);
    ASSERT_EQ(T().TransfoAlignAtWith(t, &dir), EFR_OK);
    gotest::Api().AlignAtWith(b, &dir);
    const DTMatrix& ma = world.Get(a)->GetTransfo()->GetLMatrix();
    const DTMatrix& mb = world.Get(b)->GetTransfo()->GetLMatrix();
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(ma[r][c], mb[r][c], 1e-6) << r << c;
        }
    }
    DTVector3d viaTransfo, viaObject;
    ASSERT_EQ(T().TransfoTransformVector(t, &dir, &viaTransfo), EFR_OK);
    gotest::Api().TransformVector(b, &dir, &viaObject);
    EXPECT_NEAR(viaTransfo.x, viaObject.x, 1e-6);
    EXPECT_NEAR(viaTransfo.z, viaObject.z, 1e-6);
    EXPECT_EQ(T().TransfoDestroy(t), EFR_WRONG_OBJECT) << "the object's transform is not logic's to free";
}

TEST_F(ApiTransfoTest, SolveIKBendsAChainOntoTheTargetMatrix)
{
    // The hand of a three-node chain: mpParent is the shoulder, mpChild the elbow and this the
    // hand. The solver needs both ancestors and bones with length, so the chain is built up step
    // by step and each missing piece is checked for its failure.
    DTTransfo* end = nullptr;
    ASSERT_EQ(T().TransfoCreate(&end), EFR_OK);
    DTMatrix target = DTMatrix::Identity();
    target.GetPos() = DTVector3d(1.0f, 1.5f, 0.5f);
    EXPECT_EQ(T().TransfoSolveIK(nullptr, &target), EFR_NULL_POINTER);
    EXPECT_EQ(T().TransfoSolveIK(end, nullptr), EFR_NULL_POINTER);
    ASSERT_EQ(T().TransfoAddChild(mpChild, end), EFR_OK);
    EXPECT_EQ(T().TransfoSolveIK(end, &target), EFR_WORLD_FAILURE) << "its parent is a root";
    ASSERT_EQ(T().TransfoAddChild(mpParent, mpChild), EFR_OK);
    EXPECT_EQ(T().TransfoSolveIK(end, &target), EFR_WORLD_FAILURE) << "bones of no length";

    // Two bones of 2 reach at most 4. The target is sqrt(1 + 2.25 + 0.25) = 1.87 from the
    // shoulder, well inside.
    const DTVector3d bone(2, 0, 0);
    ASSERT_EQ(T().TransfoSetTranslation(mpChild, &bone), EFR_OK);
    ASSERT_EQ(T().TransfoSetTranslation(end, &bone), EFR_OK);
    target.EulerToMatrix(DTVector3d(0.3f, -0.4f, 1.1f));
    ASSERT_EQ(T().TransfoSolveIK(end, &target), EFR_OK);
    const DTMatrix& world = end->GetWMatrix();
    // All four rows are compared, so the hand must take the target's rotation as well as its
    // place. The fourth column is left out.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(world.m[i][j], target.m[i][j], 1e-4f) << i << " " << j;
    // The elbow is still one bone length from the shoulder, so the upper bone was turned and not
    // stretched.
    EXPECT_NEAR((mpChild->GetWMatrix().GetPos() - mpParent->GetWMatrix().GetPos()).Length(), 2.0f, 1e-4f);
    // TearDown knows only the parent and the child, so the third node is unlinked and destroyed
    // here.
    T().TransfoLeaveParent(end);
    T().TransfoLeaveParent(mpChild);
    T().TransfoDestroy(end);
}

// Logic bends an arm of two 2-unit bones through the table: a target in reach is met with the elbow 2 from
// the shoulder; for one beyond reach the arm stretches towards it and the hand takes the target's place
// by its own translation (the entry gives the hand the target matrix).
TEST_F(ApiTransfoTest, ALogicModuleReachesWithTheIKEntry)
{
    apitest::LinkedModule module("TestApi.rel");
    auto reach = module.Get<long (*)(float, float, float, float, float*)>("TestApiReach");
    ASSERT_NE(reach, nullptr);
    float out[4] = {};
    // The target is sqrt(1 + 6.25 + 0.25) = 2.74 away, less than the reach of 4.
    ASSERT_EQ(reach(2.0f, 1.0f, 2.5f, -0.5f, out), EFR_OK);
    EXPECT_NEAR(out[0], 1.0f, 1e-4f);
    EXPECT_NEAR(out[1], 2.5f, 1e-4f);
    EXPECT_NEAR(out[2], -0.5f, 1e-4f);
    EXPECT_NEAR(out[3], 2.0f, 1e-4f);
    // At 9 the target is 5 beyond the reach. The elbow stays 2 from the shoulder, so the hand ends
    // up 7 from the elbow instead of 2.
    ASSERT_EQ(reach(2.0f, 0.0f, 0.0f, 9.0f, out), EFR_OK);
    EXPECT_NEAR(out[0], 0.0f, 1e-4f);
    EXPECT_NEAR(out[1], 0.0f, 1e-4f);
    EXPECT_NEAR(out[2], 9.0f, 1e-4f);
    EXPECT_NEAR(out[3], 2.0f, 1e-4f);
}
