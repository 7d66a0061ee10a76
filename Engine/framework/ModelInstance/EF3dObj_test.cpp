#include "Engine/framework/ModelInstance/EF3dObj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Graphics/EF3dObjEffectMgr.h"
#include "Engine/framework/ModelInstance/EF3dObjSeams.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Engine/framework/World/LightManager.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Math/DTLimits.h"
#include "Libraries/Base/Math/HMMath.h"
#include "Platform/GX/GX.h"
#include "Tools/LoadUnitBuilder/GraphicsWriters.h"

namespace
{
using modeltest::ModelSceneTest;

// Double-precision 4x4 matrices in the engine's convention (row vectors, position in row 3; A * B applies A
// first), for references computed apart from the engine's float routines.
struct M4
{
    double m[4][4];
    static M4 Identity()
    {
        M4 r = {};
        for (int i = 0; i < 4; ++i)
        {
            r.m[i][i] = 1.0;
        }
        return r;
    }
    static M4 From(const DTMatrix& f)
    {
        M4 r;
        for (int i = 0; i < 4; ++i)
        {
            for (int j = 0; j < 4; ++j)
            {
                r.m[i][j] = f[i][j];
            }
        }
        return r;
    }
    M4 operator*(const M4& b) const
    {
        M4 r = {};
        for (int i = 0; i < 4; ++i)
        {
            for (int j = 0; j < 4; ++j)
            {
                for (int k = 0; k < 4; ++k)
                {
                    r.m[i][j] += m[i][k] * b.m[k][j];
                }
            }
        }
        return r;
    }
};

// Rotation by angle about the unit axis, as rows: row i is basis vector i turned right-handedly (Rodrigues).
M4 Rotation(const double axis[3], double angle)
{
    M4 r = M4::Identity();
    const double c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 3; ++i)
    {
        double v[3] = {0, 0, 0};
        v[i] = 1.0;
        const double dot = axis[i];
        const double cross[3] = {axis[1] * v[2] - axis[2] * v[1], axis[2] * v[0] - axis[0] * v[2],
                                 axis[0] * v[1] - axis[1] * v[0]};
        for (int j = 0; j < 3; ++j)
        {
            r.m[i][j] = v[j] * c + cross[j] * s + axis[j] * dot * (1.0 - c);
        }
    }
    return r;
}

void ExpectNear(const DTMatrix& actual, const M4& expected, double tolerance, const std::string& what)
{
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            const double e = expected.m[i][j];
            EXPECT_NEAR(actual[i][j], e, tolerance * (1.0 + std::fabs(e))) << what << " [" << i << "][" << j << "]";
        }
    }
}

// One random animated joint value and its local matrix in double.
struct Pose
{
    double axis[3];
    double angle;
    double scale[3];
    double translation[3];
    M4 Local() const
    {
        M4 l = Rotation(axis, angle);
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                l.m[r][c] *= scale[r];
            }
            l.m[3][r] = translation[r];
        }
        return l;
    }
    void WriteTo(DTAnimTransfo& a) const
    {
        const double h = std::sin(angle / 2);
        a.mQuatRotation.x = float(axis[0] * h), a.mQuatRotation.y = float(axis[1] * h);
        a.mQuatRotation.z = float(axis[2] * h), a.mQuatRotation.w = float(std::cos(angle / 2));
        a.mScale = DTVector3d(float(scale[0]), float(scale[1]), float(scale[2]));
        a.mTranslation = DTVector3d(float(translation[0]), float(translation[1]), float(translation[2]));
        a.muFlags = 0;
    }
};

Pose RandomPose(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Pose p;
    double len = 0.0;
    do
    {
        for (double& v : p.axis)
        {
            v = unit(rng);
        }
        len = std::sqrt(p.axis[0] * p.axis[0] + p.axis[1] * p.axis[1] + p.axis[2] * p.axis[2]);
    } while (len < 0.1);
    for (double& v : p.axis)
    {
        v = float(v / len);  // as the engine will hold it
    }
    p.angle = 3.0 * unit(rng);
    for (int i = 0; i < 3; ++i)
    {
        p.scale[i] = 1.25 + 0.75 * unit(rng);
        p.translation[i] = 3.0 * unit(rng);
    }
    return p;
}

TEST_F(ModelSceneTest, AFreshInstanceIsVisibleLitNeutralAtLevelZero)
{
    const EF3dObj& rig = Model("rig0");
    EXPECT_EQ(rig.GetFlags(), EF3dObj::kFlagVisible | EF3dObj::kFlagHierarchy);
    EXPECT_EQ(rig.GetCurrentLod(), 0u);
    EXPECT_EQ(rig.GetForcedLod(), -1);
    EXPECT_EQ(rig.GetLodCount(), 3u);
    for (uint32_t l = 0; l < 3; ++l)
    {
        EXPECT_EQ(rig.GetLodObjState(l), 0u);
    }
    DTColor mul, add;
    rig.GetBlendingColor(mul, add);
    EXPECT_EQ(mul.r + mul.g + mul.b + mul.a, 4.0f);
    EXPECT_EQ(add.r + add.g + add.b + add.a, 0.0f);
    EXPECT_EQ(rig.GetTransfo(), Placed("rig0")->GetTransfo()) << "the object's transform is shared";
    EXPECT_EQ(rig.GetJoints()[0].GetParent(), rig.GetTransfo()) << "joint 0 hangs under the object";
    EXPECT_TRUE(Placed("rig0")->IsVisible());
}

// Seeded random poses of every joint under a moved object, against the chain computed in double.
TEST_F(ModelSceneTest, JointWorldMatricesFollowTheAnimatedValuesAsADoubleReferenceDoes)
{
    EF3dObj& rig = Model("rig0");
    rig.SetFlags(rig.GetFlags() | EF3dObj::kFlagAnimated);
    const uint16_t parents[4] = {0xFFFF, 0, 1, 0};
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round)
    {
        const Pose object = RandomPose(rng);
        DTTransfo& t = *rig.GetTransfo();
        const M4 objectLocal = object.Local();
        for (int i = 0; i < 4; ++i)
        {
            for (int j = 0; j < 4; ++j)
            {
                t.GetLMatrix()[i][j] = float(objectLocal.m[i][j]);
            }
        }
        t.GetLMatrix()[0][3] = t.GetLMatrix()[1][3] = t.GetLMatrix()[2][3] = 0.0f;
        t.GetLMatrix()[3][3] = 1.0f;
        t.SetDirty();
        M4 world[4];
        for (int j = 0; j < 4; ++j)
        {
            const Pose p = RandomPose(rng);
            p.WriteTo(rig.GetAnimatedJoints()[j]);
            world[j] = p.Local() * (j == 0 ? M4::From(t.GetLMatrix()) : world[parents[j]]);
        }
        rig.UpdateHierarchy(0);
        for (int j = 0; j < 4; ++j)
        {
            ExpectNear(rig.GetJoints()[j].GetWMatrix(), world[j], 2e-5,
                       "round " + std::to_string(round) + " joint " + std::to_string(j));
        }
    }
}

TEST_F(ModelSceneTest, FrozenJointsKeepTheirLocalMatrixAndTinyScalesBecomeEpsilon)
{
    EF3dObj& rig = Model("rig0");
    rig.SetFlags(rig.GetFlags() | EF3dObj::kFlagAnimated);
    EXPECT_EQ(rig.FreezeJointLMatUpdate(lub::JointNameHash("head"), 1), 0u);
    const DTMatrix headBefore = rig.GetJoints()[2].GetLMatrix();
    DTAnimTransfo* a = rig.GetAnimatedJoints();
    for (int j = 0; j < 4; ++j)
    {
        a[j].mTranslation = DTVector3d(5.0f, 0.0f, 0.0f);
    }
    a[1].mScale = DTVector3d(1e-7f, -1e-7f, 1e-7f);
    a[3].mScale = DTVector3d(0.0f, 0.0f, 1.0f);
    rig.UpdateHierarchy(0);
    EXPECT_EQ(std::memcmp(&rig.GetJoints()[2].GetLMatrix(), &headBefore, sizeof(DTMatrix)), 0);
    EXPECT_EQ(rig.GetJoints()[1].GetLMatrix()[3][0], 5.0f) << "its sibling animates";
    EXPECT_EQ(a[1].mScale.x, gfDTEpsilon);
    EXPECT_EQ(a[1].mScale.y, gfDTEpsilon);
    EXPECT_EQ(a[3].mScale.z, 1.0f) << "(0, 0, 1) is not all tiny";
    EXPECT_EQ(a[3].mScale.x, 0.0f);
    EXPECT_EQ(rig.FreezeJointLMatUpdate(lub::JointNameHash("head"), 0), 0u);
    rig.UpdateHierarchy(0);
    EXPECT_EQ(rig.GetJoints()[2].GetLMatrix()[3][0], 5.0f);
    EXPECT_EQ(rig.FreezeJointLMatUpdate(lub::JointNameHash("nose"), 1), 1u);
}

// A root value flagged as root motion moves the object once; 0x20 keeps its rotation without translation.
TEST_F(ModelSceneTest, RootMotionMovesTheObjectOnce)
{
    EF3dObj& rig = Model("rig0");
    rig.SetFlags(rig.GetFlags() | EF3dObj::kFlagAnimated);
    DTAnimTransfo& root = rig.GetAnimatedJoints()[0];
    root.mQuatRotation.x = 0.0f, root.mQuatRotation.y = std::sin(0.25f), root.mQuatRotation.z = 0.0f;
    root.mQuatRotation.w = std::cos(0.25f);
    root.mTranslation = DTVector3d(1.0f, 2.0f, 3.0f);
    root.mScale = DTVector3d(2.0f, 2.0f, 2.0f);
    root.muFlags = DTAnimTransfo::kRootMotion;
    rig.UpdateHierarchy(EF3dObj::kNoRootTranslation);
    const DTMatrix& object = rig.GetTransfo()->GetLMatrix();
    EXPECT_NEAR(object[0][0], 2.0f * std::cos(0.5f), 1e-6);
    EXPECT_EQ(object[3][0] + object[3][1] + object[3][2], 0.0f);
    EXPECT_EQ(root.muFlags, uint32_t(DTAnimTransfo::kEulerRotation)) << "consumed";
    const DTMatrix after = object;
    rig.UpdateHierarchy(0);
    EXPECT_EQ(std::memcmp(&rig.GetTransfo()->GetLMatrix(), &after, sizeof(DTMatrix)), 0);
    const DTMatrix& joint0 = rig.GetJoints()[0].GetLMatrix();
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_EQ(joint0[i][j], i == j ? 1.0f : 0.0f);
        }
    }
}

TEST_F(ModelSceneTest, JointsAreFoundByIndexOrNameHash)
{
    const EF3dObj& rig = Model("rig0");
    struct Case
    {
        uint32_t key;
        uint32_t result;
        uint32_t index;
        uint32_t parentResult;
        uint32_t parent;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 0},  // joint 0's parent is the object's transform
        {1, 0, 1, 0, 0},
        {3, 0, 3, 0, 0},
        {4, 1, 0, 1, 0},
        {0xFFFF, 1, 0, 1, 0},   // an index, past the joints
        {0x10000, 1, 0, 1, 0},  // a hash no joint has
        {lub::JointNameHash("head"), 0, 2, 0, 1},
        {lub::JointNameHash("spine"), 0, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        uint32_t index = 77, parent = 77;
        EXPECT_EQ(rig.GetJointIndex(c.key, &index), c.result) << std::hex << c.key;
        EXPECT_EQ(index, c.result == 0 ? c.index : 77u) << std::hex << c.key;
        EXPECT_EQ(rig.GetParentJointIndex(c.key, &parent), c.parentResult) << std::hex << c.key;
        EXPECT_EQ(parent, c.parentResult == 0 ? c.parent : 77u) << std::hex << c.key;
    }
    unsigned long parent = 0;
    EXPECT_FALSE(Placed("rig0")->GetParentJointIndex(lub::JointNameHash("head"), &parent));
    EXPECT_EQ(parent, 1ul);
    EXPECT_EQ(Placed("rig0")->InternalGetObjectTransfo(3), &rig.GetJoints()[3]);
    EXPECT_EQ(Placed("rig0")->InternalGetObjectTransfo(9), nullptr);
}

// Thresholds 100 and 400: the first level whose threshold is above the squared distance; no hysteresis,
// so crossing back and forth switches at once.
TEST_F(ModelSceneTest, LevelsOfDetailFollowTheSquaredDistance)
{
    EF3dObj& rig = Model("rig0");
    const std::pair<float, uint32_t> steps[] = {{99.9f, 0}, {100.0f, 1}, {99.99f, 0}, {100.01f, 1}, {399.9f, 1},
                                                {400.0f, 2}, {399.99f, 1}, {1e9f, 2}, {0.0f, 0}};
    for (const auto& s : steps)
    {
        rig.UpdateLod(s.first);
        EXPECT_EQ(rig.GetCurrentLod(), s.second) << s.first;
    }
    EXPECT_TRUE(rig.ForceLod(2));
    rig.UpdateLod(0.0f);
    EXPECT_EQ(rig.GetCurrentLod(), 2u);
    EXPECT_FALSE(rig.ForceLod(3)) << "the model has three levels";
    EXPECT_EQ(rig.GetForcedLod(), 2);
    EXPECT_TRUE(rig.ForceLod(-5));
    rig.UpdateLod(150.0f);
    EXPECT_EQ(rig.GetCurrentLod(), 1u);

    rig.ActivateLodObjState(1, 1, 0x4);
    EXPECT_EQ(rig.GetLodObjState(0), 0x4u);
    EXPECT_EQ(rig.GetLodObjState(1), 0x4u);
    EXPECT_EQ(rig.GetLodObjState(2), 0u);
    rig.ActivateLodObjState(0, 5, 0x4);  // past the levels: nothing
    EXPECT_EQ(rig.GetLodObjState(0), 0x4u);
    rig.ActivateLodObjState(0, 2, 0x4);
    EXPECT_EQ(rig.GetLodObjState(1), 0u);
    rig.UVMatrixAnimActivate(true, 2);
    EXPECT_EQ(rig.GetLodObjState(2), EF3dObj::kStateUVMatrixAnim);
    EXPECT_EQ(rig.GetLodObjState(1), 0u) << "that level only";
}

// A model of more levels than an instance keeps: a message, the first seven kept, no write past them.
TEST_F(ModelSceneTest, LevelsBeyondSevenAreLeftOutWithAMessage)
{
    EF3dObj& many = Model("many0");
    EXPECT_EQ(many.GetResource()->GetLevelCount(), 9u);
    EXPECT_EQ(many.GetLodCount(), 7u);
    many.UpdateLod(1e9f);
    EXPECT_EQ(many.GetCurrentLod(), 6u);
    EXPECT_FALSE(many.ForceLod(8));
    sHGRenderData rd = {};
    many.RenderOpaqueLod(rd);
    many.ActivateLodObjState(1, 8, 0x1);
    EXPECT_EQ(many.GetLodObjState(6), 0u) << "a level past the kept ones is ignored";
}

// The local sphere lives in the object's frame: from the model's sphere in joint 0's frame; the world
// sphere follows the object, mirrored in x when the object is.
TEST_F(ModelSceneTest, ClippingSpheresFollowTheObject)
{
    EF3dObj& rig = Model("rig0");
    const EF3dObj& plain = Model("plain0");
    // Joint 0: turn 0.5 about y, then (1, 2, 3); the object sits at the origin.
    const double y[3] = {0, 1, 0};
    M4 joint0 = Rotation(y, 0.5);  // the builder's rows (cos, 0, -sin), (sin, 0, cos)
    joint0.m[3][0] = 1, joint0.m[3][1] = 2, joint0.m[3][2] = 3;
    const double cx = 0.5 * joint0.m[0][0] + joint0.m[3][0], cz = 0.5 * joint0.m[0][2] + joint0.m[3][2];
    const EGSphere& local = rig.GetLocalClippingBSphere();
    EXPECT_NEAR(local.mCenter.x, cx, 1e-5);
    EXPECT_NEAR(local.mCenter.y, 2.0, 1e-5);
    EXPECT_NEAR(local.mCenter.z, cz, 1e-5);
    EXPECT_EQ(local.mfRadius, 2.0f);

    DTTransfo& t = *rig.GetTransfo();
    t.GetLMatrix() = DTMatrix::Identity();
    t.GetLMatrix().Rotate(DTVector3d(0.0f, 0.0f, 1.0f), 1.0f);
    t.GetLMatrix().GetPos() = DTVector3d(10.0f, 0.0f, -4.0f);
    t.SetDirty();
    EGSphere world;
    rig.GetWClippingBSphere(world);
    const double z[3] = {0, 0, 1};
    const M4 w = Rotation(z, 1.0);
    for (bool mirrored : {false, true})
    {
        const double lx = mirrored ? -cx : cx;
        rig.SetFlags(mirrored ? rig.GetFlags() | EF3dObj::kFlagMirrored : rig.GetFlags() & ~EF3dObj::kFlagMirrored);
        rig.GetWClippingBSphere(world);
        EXPECT_NEAR(world.mCenter.x, lx * w.m[0][0] + 2.0 * w.m[1][0] + 10.0, 1e-4) << mirrored;
        EXPECT_NEAR(world.mCenter.y, lx * w.m[0][1] + 2.0 * w.m[1][1], 1e-4) << mirrored;
        EXPECT_NEAR(world.mCenter.z, cz - 4.0, 1e-4) << mirrored;
        EXPECT_EQ(world.mfRadius, 2.0f);
        // The culling asks the world seam for a run of spheres at once: each is its model's own.
        const EF3dObj* const run[3] = {&plain, &rig, &plain};
        EGSphere own[3], spheres[3];
        for (int i = 0; i < 3; ++i)
            run[i]->GetWClippingBSphere(own[i]);
        std::memset(spheres, 0xFF, sizeof spheres);
        EF3dObjWorldSeam::Get().GetWClippingBSpheres(run, 3, spheres);
        EXPECT_EQ(std::memcmp(spheres, own, sizeof own), 0) << mirrored;
    }
    rig.SetFlags(rig.GetFlags() & ~EF3dObj::kFlagMirrored);
    rig.SetWClippingBSphere(EGSphere{DTVector3d(10.0f, 0.0f, 0.0f), 3.0f});
    EXPECT_NEAR(rig.GetLocalClippingBSphere().mCenter.x, 0.0, 1e-5);
    EXPECT_NEAR(rig.GetLocalClippingBSphere().mCenter.z, 4.0, 1e-5);
    rig.GetWClippingBSphere(world);
    EXPECT_NEAR(world.mCenter.x, 10.0, 1e-5);
    EXPECT_EQ(world.mfRadius, 3.0f);
}

TEST_F(ModelSceneTest, BlendColoursSetTheBlendAndTransparentFlags)
{
    EF3dObj& rig = Model("rig0");
    struct Case
    {
        float mul[4];
        float add[4];
        uint32_t flags;
    };
    const Case cases[] = {
        {{1, 1, 1, 0.5f}, {0, 0, 0, 0}, EF3dObj::kFlagBlended | EF3dObj::kFlagTransparent},
        {{1, 1, 1, 1}, {0, 0, 0, 0}, 0},
        {{0.5f, 1, 1, 1}, {0, 0, 0, 0}, EF3dObj::kFlagBlended},
        {{1, 1, 1, 1}, {0, 0, 0.1f, 0}, EF3dObj::kFlagBlended},
        {{1, 1, 1, 0.99f}, {0.2f, 0, 0, 0}, EF3dObj::kFlagBlended | EF3dObj::kFlagTransparent},
    };
    for (const Case& c : cases)
    {
        DTColor mul, add;
        mul.SetRGBA(c.mul[0], c.mul[1], c.mul[2], c.mul[3]);
        add.SetRGBA(c.add[0], c.add[1], c.add[2], c.add[3]);
        rig.SetBlendingColor(mul, add);
        EXPECT_EQ(rig.GetFlags() & (EF3dObj::kFlagBlended | EF3dObj::kFlagTransparent), c.flags) << c.mul[3];
    }
    rig.LightObject(0);
    EXPECT_NE(rig.GetFlags() & EF3dObj::kFlagNotLit, 0u);
    rig.LightObject(7);
    EXPECT_EQ(rig.GetFlags() & EF3dObj::kFlagNotLit, 0u);
    Placed("rig0")->SetGameObjFlags(Placed("rig0")->GetGameObjFlags() & ~database::GameObjectInstance::kFlagLit);
    EXPECT_NE(rig.GetFlags() & EF3dObj::kFlagNotLit, 0u) << "the object's lit flag reaches its model";
}

// The overrides around a draw, each applied at begin and undone at end.
TEST_F(ModelSceneTest, RenderStateOverridesAreAppliedAndUndone)
{
    EF3dObj& rig = Model("rig0");
    EFCamera& camera = *Graphics().GetCamera(Graphics().CreateCamera(nullptr));
    Graphics().mpoRenderCamera = &camera;
    camera.mbFogEnabled = 1;
    camera.GetHGCamera().SetFlags(HGCamera_BC::kFlagFog);
    camera.GetHGCamera().SetFogDistances(5.0f, 50.0f);
    _EFObjectRenderStates states = {0x11, 1.0f, 2.0f, {0.1f, 0.2f, 0.3f, 0.4f}};
    rig.SetObjectRenderStates(states);
    sHGRenderData rd = {};
    rig.SetRenderStates(1, rd);
    float n, f;
    camera.GetHGCamera().GetFogDistances(n, f);
    EXPECT_EQ(n, 1.0f);
    EXPECT_EQ(f, 2.0f);
    EXPECT_EQ(camera.GetHGCamera().mFogColor[2], 0.3f);
    EXPECT_EQ(camera.mbFogEnabled, 1u) << "0x1 wins over 0x10";
    rig.SetRenderStates(0, rd);
    camera.GetHGCamera().GetFogDistances(n, f);
    EXPECT_EQ(n, 5.0f);
    EXPECT_EQ(f, 50.0f);

    states.muiFlags = 0x10 | 0x4 | 0x8 | 0x2;
    rig.SetObjectRenderStates(states);
    for (bool mirrored : {false, true})
    {
        rig.SetFlags(mirrored ? rig.GetFlags() | EF3dObj::kFlagMirrored : rig.GetFlags() & ~EF3dObj::kFlagMirrored);
        rig.SetRenderStates(1, rd);
        EXPECT_EQ(camera.mbFogEnabled, 0u);
        EXPECT_EQ(platform::gx::GetState().zMode[0], 0) << "depth test off";
        EXPECT_EQ(rd.muiFlags, mirrored ? sHGRenderData::kCullBack : sHGRenderData::kCullFront);
        rig.SetRenderStates(0, rd);
        EXPECT_EQ(camera.mbFogEnabled, 1u);
        EXPECT_EQ(camera.GetHGCamera().GetFlags() & HGCamera_BC::kFlagFog, HGCamera_BC::kFlagFog);
        EXPECT_EQ(platform::gx::GetState().zMode[0], 1);
        EXPECT_EQ(rd.muiFlags, 0);
    }
    // Fog override while the camera's fog is off changes nothing and restores nothing.
    camera.mbFogEnabled = 0;
    states.muiFlags = 0x1;
    rig.SetObjectRenderStates(states);
    rig.SetRenderStates(1, rd);
    camera.GetHGCamera().GetFogDistances(n, f);
    EXPECT_EQ(n, 5.0f);
    rig.SetRenderStates(0, rd);
    // Blend colours become the colour modifiers for the draw only.
    DTColor mul, add;
    mul.SetRGBA(0.5f, 1, 1, 1), add.SetRGBA(0, 0, 0, 0);
    rig.SetBlendingColor(mul, add);
    rig.SetRenderStates(1, rd);
    DTColor m2, a2;
    goHGRenderStateMgr.GetColorModifiers(m2, a2);
    EXPECT_EQ(m2.r, 0.5f);
    rig.SetRenderStates(0, rd);
    goHGRenderStateMgr.GetColorModifiers(m2, a2);
    EXPECT_EQ(m2.r, 1.0f);
    Graphics().mpoRenderCamera = nullptr;
}

size_t Count(const EF3dObj::EFTextureSelector* s)
{
    size_t n = 0;
    for (; s != nullptr; s = s->mpNext)
    {
        ++n;
    }
    return n;
}
size_t Count(const EF3dObj::EFPaletteSelector* s)
{
    size_t n = 0;
    for (; s != nullptr; s = s->mpNext)
    {
        ++n;
    }
    return n;
}

// t0 is layer 0 of a material in level 0 and another in level 1; t1 is layer 1 of the first.
TEST_F(ModelSceneTest, TextureReplacementsOnePerOccurrenceAndCancelled)
{
    EF3dObj& rig = Model("rig0");
    const uint32_t t0 = TextureId("t0"), t1 = TextureId("t1"), t2 = TextureId("t2");
    rig.ReplaceTexture(0, t0, t1);
    ASSERT_EQ(Count(rig.GetTextureSelectors()), 2u);
    rig.ReplaceTexture(0, t0, t2);
    ASSERT_EQ(Count(rig.GetTextureSelectors()), 2u);
    for (const EF3dObj::EFTextureSelector* s = rig.GetTextureSelectors(); s != nullptr; s = s->mpNext)
    {
        EXPECT_EQ(s->mpNew, Texture("t2"));
        EXPECT_EQ(s->mpOld, Texture("t0"));
        EXPECT_EQ(*s->mppTarget, Texture("t0")) << "written only for the duration of a draw";
    }
    rig.ReplaceTexture(1, t1, t2);
    EXPECT_EQ(Count(rig.GetTextureSelectors()), 3u);
    rig.ReplaceTexture(2, t1, t2);  // no material has a third layer
    EXPECT_EQ(Count(rig.GetTextureSelectors()), 3u);
    sHGRenderData rd = {};
    rig.RenderOpaqueLod(rd);
    for (const EF3dObj::EFTextureSelector* s = rig.GetTextureSelectors(); s != nullptr; s = s->mpNext)
    {
        EXPECT_EQ(*s->mppTarget, s->mpOld) << "restored after the draw";
    }
    rig.ReplaceTexture(0, t0, 0);
    EXPECT_EQ(Count(rig.GetTextureSelectors()), 1u);
    rig.ReplaceTexture(1, t1, t1);
    EXPECT_EQ(Count(rig.GetTextureSelectors()), 0u);
    rig.ReplaceTexture(0, t0, 0x7FFFFF);  // an unknown id cancels, adds nothing
    EXPECT_EQ(Count(rig.GetTextureSelectors()), 0u);
    EXPECT_EQ(Count(Model("plain0").GetTextureSelectors()), 0u) << "other instances keep their textures";
}

TEST_F(ModelSceneTest, PaletteReplacementsReachReplacedTexturesToo)
{
    EF3dObj& rig = Model("rig0");
    const uint32_t pal0 = uint32_t(gotest::ItemUid(UIDTYPE_PALETTE, "pal0"));
    const uint32_t pal1 = uint32_t(gotest::ItemUid(UIDTYPE_PALETTE, "pal1"));
    HGTexture* indexed = Texture("indexed");
    ASSERT_NE(indexed, nullptr);
    HGPalette* p0 = indexed->GetPalette();
    ASSERT_NE(p0, nullptr);
    rig.ReplacePalette(0, pal0, pal1);
    EXPECT_EQ(Count(rig.GetPaletteSelectors()), 1u) << "the skinned part's texture";
    rig.ReplaceTexture(0, TextureId("t0"), TextureId("indexed"));
    rig.ReplacePalette(0, pal0, pal1);
    EXPECT_EQ(Count(rig.GetPaletteSelectors()), 3u) << "and the two replacements that bring it in";
    rig.ReplacePalette(TextureId("t2"), pal0, pal1);  // a texture filter no layer has
    EXPECT_EQ(Count(rig.GetPaletteSelectors()), 0u);
    rig.ReplacePalette(0, pal0, pal1);
    sHGRenderData rd = {};
    rig.RenderOpaqueLod(rd);
    EXPECT_EQ(indexed->GetPalette(), p0) << "restored after the draw";
    rig.ReplacePalette(0, pal0, 0);
    EXPECT_EQ(Count(rig.GetPaletteSelectors()), 0u);
}

TEST_F(ModelSceneTest, VertexEffectMatrixOnlyWhileMirrored)
{
    EF3dObj& rig = Model("rig0");
    rig.ComputeVertexEffectTransformMatrix();
    EXPECT_EQ(rig.GetVertexEffectMatrix(), nullptr);
    DTTransfo& t = *rig.GetTransfo();
    t.GetLMatrix().GetPos() = DTVector3d(3.0f, 0.0f, 0.0f);
    t.SetDirty();
    rig.SetFlags(rig.GetFlags() | EF3dObj::kFlagMirrored);
    rig.ComputeVertexEffectTransformMatrix();
    ASSERT_NE(rig.GetVertexEffectMatrix(), nullptr);
    // Mirrored in the object's own frame: a point at the object's x + 1 lands at its x - 1.
    DTVector3d p(4.0f, 1.0f, 2.0f), out;
    HMTransformPoint(&out, &(*rig.GetVertexEffectMatrix())[0][0], &p);
    EXPECT_NEAR(out.x, 2.0f, 1e-5);
    EXPECT_NEAR(out.y, 1.0f, 1e-5);
    rig.SetFlags(rig.GetFlags() & ~EF3dObj::kFlagMirrored);
    rig.ComputeVertexEffectTransformMatrix();
    EXPECT_EQ(rig.GetVertexEffectMatrix(), nullptr);
}

// The rigid parts' display-list draws of a frame, by their vertex counts, in order.
std::vector<uint32_t> DrawnParts(const std::vector<platform::gx::Command>& log)
{
    std::vector<uint32_t> parts;
    for (const platform::gx::Command& c : log)
    {
        if (c.name == "GXCallDisplayList" && c.args.size() > 2)
        {
            const uint32_t v = c.args[2];
            if (v == modeltest::kRigOpaqueVertices || v == modeltest::kRigTransparentVertices ||
                v == modeltest::kRigShadowVertices || v == modeltest::kPlainVertices || v == modeltest::kGlassVertices)
            {
                parts.push_back(v);
            }
        }
    }
    return parts;
}

class ModelFrameTest : public ModelSceneTest
{
protected:
    void SetUp() override
    {
        ModelSceneTest::SetUp();
        mCamera = Graphics().CreateCamera(&mEye);
        mEye.GetLMatrix().GetPos() = DTVector3d(0.0f, 1.0f, -5.0f);  // the rig within its first level
        mEye.SetDirty();
        Graphics().GetCamera(mCamera)->SetClipPlanes(0.5f, 100.0f);
        Graphics().ActivateCamera(mCamera, true);
    }
    void TearDown() override
    {
        Graphics().DestroyCamera(mCamera);
        ModelSceneTest::TearDown();
    }
    // The world's culling, then one frame; the frame's log.
    std::vector<platform::gx::Command> Frame()
    {
        const EFDeltaTime times = {0.02f, 0.02f, 0.02f, 1.0f};
        mpWorld->mWorld->PreRender(times);
        const uint32_t frames = platform::gx::CompletedFrameCount();
        Graphics().Render(0.02f);
        mpWorld->mWorld->PostRender();
        EXPECT_EQ(platform::gx::CompletedFrameCount(), frames + 1);
        return platform::gx::LastFrameCommands();
    }
    DTTransfo mEye;
    unsigned long mCamera = 0;
};

// Opaque parts of every object before any transparent part; objects behind the camera are not drawn.
TEST_F(ModelFrameTest, OpaqueThenTransparentObjectsOnTheCommandLog)
{
    const std::vector<uint32_t> parts = DrawnParts(Frame());
    const std::vector<uint32_t> expected = {modeltest::kRigOpaqueVertices, modeltest::kPlainVertices,
                                            modeltest::kGlassVertices, modeltest::kRigTransparentVertices};
    // Opaque ones nearest first, transparent ones farthest first (glass lies beyond the rig).
    EXPECT_EQ(parts, expected);
    mEye.GetLMatrix().GetPos() = DTVector3d(0.0f, 1.0f, 40.0f);  // everything behind it
    mEye.SetDirty();
    EXPECT_TRUE(DrawnParts(Frame()).empty());
}

// A point light beside the rig lights it in a running frame: the frame chooses the light for the camera,
// loads it into a hardware light and draws the lit objects with its bit in their channel's light mask; a
// light out of the view is not chosen and lights nothing.
TEST_F(ModelFrameTest, ALightNearAnObjectLightsItInTheFrame)
{
    auto lightCommands =
        [](const std::vector<platform::gx::Command>& log, uint32_t& loads, uint32_t& litMasks)
    {
        loads = 0;
        litMasks = 0;
        for (const platform::gx::Command& c : log)
        {
            loads += c.name == "GXLoadLightObjImm" ? 1u : 0u;
            if (c.name == "GXSetChanCtrl" && c.args.size() == 7 && c.args[1] == 1)
            {
                litMasks |= c.args[4];
            }
        }
    };
    uint32_t loads = 0, masks = 0;
    lightCommands(Frame(), loads, masks);
    EXPECT_EQ(loads, 0u) << "no light yet";
    EXPECT_EQ(masks, 0u);

    database::LightInstance* light =
        gpoEFLightMgr->CreateInstance(nullptr, database::LightType_e_(HGLight_BC::kPoint), false);
    ASSERT_NE(light, nullptr);
    light->SetLightFlags(0x18);          // models and environment
    light->muiGroupMask = ~0ull;         // every render group, as logic's affected group mask sets it
    for (const float x : {60.0f, 0.0f})  // out of the view, then beside the rig
    {
        DTMatrix& at = light->GetTransfo()->GetLMatrix();
        at.m[3][0] = x, at.m[3][1] = 1.0f, at.m[3][2] = 0.0f;
        light->GetTransfo()->SetDirty();
        light->SetRadius(3.0f);  // the sphere follows the new place
        lightCommands(Frame(), loads, masks);
        EXPECT_EQ(gpoEFLightMgr->GetModelLightCount(), x == 0.0f ? 1u : 0u) << x;
        if (x == 0.0f)
        {
            EXPECT_GE(loads, 1u) << "the chosen light is loaded into the hardware";
            EXPECT_EQ(masks, 1u) << "the rig is drawn with the light's bit";
        }
        else
        {
            EXPECT_EQ(masks, 0u) << "out of the view: not chosen, no object lit";
        }
    }
    light->Destroy();
}

// A level whose state asks for frame-buffer distortion is drawn through the distortion path, not plainly:
// the rig's first level (a rigid part without normals) then draws nothing, as that path takes skinned
// meshes with normals only; switched off, the level is drawn plainly again.
TEST_F(ModelFrameTest, ALevelWithTheDistortionStateIsDrawnThroughItsPath)
{
    EF3dObj& rig = Model("rig0");
    const auto rigOpaque = [](const std::vector<uint32_t>& parts)
    { return std::count(parts.begin(), parts.end(), modeltest::kRigOpaqueVertices); };
    ASSERT_EQ(rigOpaque(DrawnParts(Frame())), 1);
    instance::EF3dObjEffectMgr::sFBDistortion d = {};
    instance::EF3dObjEffectMgr::AddFBDistortionObject(&rig, &d);
    rig.ActivateLodObjState(1, 2, EF3dObj::kStateDistortion);
    const std::vector<uint32_t> parts = DrawnParts(Frame());
    EXPECT_EQ(rigOpaque(parts), 0);
    EXPECT_EQ(std::count(parts.begin(), parts.end(), modeltest::kPlainVertices), 1) << "other objects as before";
    rig.ActivateLodObjState(0, 2, EF3dObj::kStateDistortion);
    instance::EF3dObjEffectMgr::RemoveFBDistortionObject(&rig);
    EXPECT_EQ(rigOpaque(DrawnParts(Frame())), 1);
}

EF3dObj* gpShadowCaster = nullptr;
long CustomOrder(const EFLogicCallbackData*, void*)
{
    EFGraphicsMgr& g = *gpoGraphicsMgr;
    g.ClearRender();
    g.BeginRender();
    g.RenderTransparentGameObjects(~0ull);
    sHGRenderData rd = {};
    gpShadowCaster->RenderShadow(rd, SHADOW_FLAG_SILHOUETTE);  // as the shadow pass would
    g.RenderOpaqueGameObjects(~0ull);
    g.EndRender();
    g.FlipRender(0.0f);
    return 0;
}

// A render callback runs the phases in its own order, with a shadow-pass draw between them.
TEST_F(ModelFrameTest, ARenderCallbackDrawsInItsOwnOrder)
{
    database::GameObjectInstance director(0x2A000001);
    gpShadowCaster = &Model("rig0");
    EFGraphicsMgr::SetCallbackRunner(&CustomOrder);
    Graphics().SetRenderCB(&director, 0);
    const std::vector<uint32_t> parts = DrawnParts(Frame());
    EFGraphicsMgr::SetCallbackRunner(nullptr);
    Graphics().SetRenderCB(nullptr, 0);
    const std::vector<uint32_t> expected = {modeltest::kGlassVertices, modeltest::kRigTransparentVertices,
                                            modeltest::kRigShadowVertices, modeltest::kRigOpaqueVertices,
                                            modeltest::kPlainVertices};
    EXPECT_EQ(parts, expected);
}
}  // namespace

// A UV matrix that logic puts into an object's list reaches its draws in the world's frame: the frame that
// draws "plain" loads the entry's matrix (its translation kept to its fraction) as the texture matrix, the
// next frame the updated one, and once the entry is removed none. (The bracket's effect on the pixels is
// checked in the graphics layer's tests.)
TEST_F(ModelFrameTest, AUVMatrixOfTheObjectsListReachesItsDrawInTheFrame)
{
    HGTexture* t0 = Texture("t0");
    EF3dObj& plain = Model("plain0");
    auto loadedShifts = [&]()
    {
        std::vector<float> shifts;
        for (const platform::gx::Command& c : Frame())
        {
            if (c.name == "GXLoadTexMtxImm" && c.args.size() >= 14 && c.args[0] == (uint32_t)GX_TEXMTX0)
            {
                float shift;
                const uint32_t bits = c.args[2 + 3];  // row 0, column 3
                std::memcpy(&shift, &bits, sizeof(shift));
                shifts.push_back(shift);
            }
        }
        return shifts;
    };
    EXPECT_TRUE(loadedShifts().empty());
    DTMatrix uv = DTMatrix::Identity();
    uv[3][0] = 0.25f;
    plain.AddUVMatrixAnim(t0->GetUid(), &uv, 0);
    EXPECT_NE(plain.GetLodObjState(0) & EF3dObj::kStateUVMatrixAnim, 0u);
    EXPECT_EQ(loadedShifts(), std::vector<float>{0.25f});
    uv[3][0] = 2.75f;
    plain.UpdateUVMatrixAnim(t0->GetUid(), &uv, 0);
    EXPECT_EQ(loadedShifts(), std::vector<float>{0.75f});
    plain.RemoveUVMatrixAnim(t0->GetUid(), 0);
    EXPECT_TRUE(loadedShifts().empty());
}
