// Test helper, header only (the model-instance tests and benchmark use it): the engine graphics manager
// over reset stand-ins, the model-instance seams installed, and a world of game objects whose load unit
// BASE also holds the models below, a definition and proxy of each ("<model>def") and one placed object of
// each ("<model>0", in a row along +z at x 0), with textures t0, t1, t2, the palettes pal0 and pal1 and a
// colour-indexed texture "indexed" on pal0.
//
// Models: "rig" (joints root, spine, head, arm; levels {rigid on root with layers t0 and t1, skinned on
// spine-head-arm with "indexed", a transparent part on arm}, {rigid root t0}, {rigid root}; thresholds 100
// and 400; bounding sphere (0.5, 0, 0) radius 2 in the root's frame), "plain" (one joint, one opaque part
// with t0), "glass" (one joint, one transparent part) and "many" (nine levels of one part).
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Engine/framework/Database/ModelResource.h"
#include "Engine/framework/Graphics/EFGraphicsTest_testutil.h"
#include "Engine/framework/Graphics/EFWorldRenderer.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Engine/framework/ModelInstance/EF3dObjSeams.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Tools/LoadUnitBuilder/GraphicsWriters.h"

namespace modeltest
{
inline lub::JointDesc Joint(const std::string& name, uint16_t parent, float x, float y, float z, float turn)
{
    lub::JointDesc j;
    j.mName = name;
    j.mParent = parent;
    j.mLocal[0] = std::cos(turn), j.mLocal[2] = -std::sin(turn);
    j.mLocal[8] = std::sin(turn), j.mLocal[10] = std::cos(turn);
    j.mLocal[12] = x, j.mLocal[13] = y, j.mLocal[14] = z;
    return j;
}

// One strip of `vertices` vertices (which tells the part's draws apart in the command log) with a material
// of the given texture layers.
inline lub::ModelPartDesc Part(uint32_t kind, std::vector<uint16_t> joints, std::vector<std::string> textures,
                               bool transparent = false, uint16_t vertices = 4)
{
    lub::ModelPartDesc p;
    p.mKind = kind;
    p.mJoints = joints;
    lub::MaterialDesc m;
    m.mCodeLow = kind == 2 ? 0x2 : 0;
    for (const std::string& t : textures)
    {
        m.mLayers.push_back(lub::MaterialDesc::Layer());
        m.mLayers.back().mTexture = t;
    }
    p.mSurface.mMaterials.push_back(m);
    lub::MeshDesc mesh;
    mesh.mFormat = kHGVertexTexCoord0 | (kind == 2 ? kHGVertexSkin | kHGVertexColor0 : 0u);
    mesh.mStrips.assign(1, {});
    for (uint16_t v = 0; v < vertices; ++v)
    {
        mesh.mStrips[0].push_back(v);
        mesh.mPositions.insert(mesh.mPositions.end(), {float(v / 2), float(v % 2), 0.0f});
        mesh.mColors0.push_back(0xFFFFFFFFu);
        mesh.mTexCoords0.insert(mesh.mTexCoords0.end(), {float(v / 2), float(v % 2)});
        mesh.mWeights.insert(mesh.mWeights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        mesh.mBones.insert(mesh.mBones.end(), {uint8_t(v % joints.size()), 0, 0, 0});
    }
    p.mSurface.mMeshes.push_back(mesh);
    p.mSurface.mTransparentGroups = transparent ? 1 : 0;
    return p;
}

// Vertex counts of the rigid parts, as the command log's display-list calls report them.
const uint16_t kRigOpaqueVertices = 6;
const uint16_t kRigTransparentVertices = 8;
const uint16_t kRigShadowVertices = 10;
const uint16_t kPlainVertices = 12;
const uint16_t kGlassVertices = 14;

inline void AddContent(lub::LoadUnitBuilder& lu)
{
    std::vector<uint8_t> rgba(8 * 8 * 4, 0x7F);
    for (const char* name : {"t0", "t1", "t2"})
    {
        lub::AddTexture(lu, name, 8, 8, 4, GX_TF_RGBA8, lub::TileTexels(rgba, 8, 8, GX_TF_RGBA8));
    }
    const lub::Item& pal0 = lub::AddPalette(lu, "pal0", {{0xFF0000FFu, 0x00FF00FFu}}, {0x7C00, 0x03E0});
    lub::AddPalette(lu, "pal1", {{0x0000FFFFu, 0xFFFFFFFFu}}, {0x001F, 0x7FFF});
    std::vector<uint8_t> indices(8 * 8, 1);
    lub::AddTexture(lu, "indexed", 8, 8, 1, GX_TF_C8, lub::TileTexels(indices, 8, 8, GX_TF_C8), lub::kGeneralImage, 1,
                    pal0.GetUid());

    lub::ModelDesc rig;
    rig.mJoints = {Joint("root", 0xFFFF, 1, 2, 3, 0.5f), Joint("spine", 0, 0, 1, 0, 0.25f),
                   Joint("head", 1, 0, 0.5f, 0, -0.5f), Joint("arm", 0, 1, 0, 0, 1.0f)};
    rig.mLevels = {{Part(1, {0}, {"t0", "t1"}, false, kRigOpaqueVertices), Part(2, {1, 2, 3}, {"indexed"}),
                    Part(1, {3}, {}, true, kRigTransparentVertices)},
                   {Part(1, {0}, {"t0"})},
                   {Part(1, {0}, {}, false, kRigShadowVertices)}};
    rig.mThresholds = {100.0f, 400.0f};
    rig.mSphere[0] = 0.5f, rig.mSphere[3] = 2.0f;
    lub::ModelDesc plain;
    plain.mJoints = {Joint("root", 0xFFFF, 0, 0, 0, 0.0f)};
    plain.mLevels = {{Part(1, {0}, {"t0"}, false, kPlainVertices)}};
    lub::ModelDesc glass = plain;
    glass.mLevels = {{Part(1, {0}, {}, true, kGlassVertices)}};
    glass.mTransparencyMode = 1;
    lub::ModelDesc many = plain;
    many.mLevels.assign(9, {Part(1, {0}, {})});
    many.mThresholds = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::pair<const char*, lub::ModelDesc*> models[] = {{"rig", &rig}, {"plain", &plain}, {"glass", &glass},
                                                              {"many", &many}};
    float z = 0.0f;
    for (const auto& m : models)
    {
        lub::AddModel(lu, m.first, *m.second);
        lub::GameObjectDefinitionDesc def;
        def.mGameObjFlags = 0x100;  // lit
        def.mModels = {m.first};
        lub::AddGameObjectDefinition(lu, std::string(m.first) + "def", def);
        lub::AddGameObjectDefinitionProxy(lu, std::string(m.first) + "def", std::string(m.first) + "def");
        lub::GameObjectInstanceDesc placed;
        placed.mGameObjFlags = 0x100;
        placed.mProxy = std::string(m.first) + "def";
        placed.mMatrix[14] = z;
        z += 4.0f;
        lub::AddGameObjectInstance(lu, std::string(m.first) + "0", placed);
    }
}

// The graphics manager, the seams, and the world above; cameras of the tests' own.
class ModelSceneTest : public testutil::SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        mpSavedWork = memory::gpWorkMemory;
        memory::gpWorkMemory = &mWork;
        InstallModelInstanceSeams(true);
        mpWorld.reset(new gotest::TestWorld(
            0, {}, 64,
            [this](lub::LoadUnitBuilder& lu)
            {
                AddContent(lu);
                AddMoreContent(lu);
            },
            1u << 20));
        mpWorld->mWorld->SetCameraSource(&Graphics());
        mpRenderer.reset(new EFWorldRenderer(*mpWorld->mWorld));
        Graphics().SetWorldRenderer(mpRenderer.get());
    }
    void TearDown() override
    {
        Graphics().SetWorldRenderer(nullptr);
        mpRenderer.reset();
        mpWorld.reset();
        InstallModelInstanceSeams(false);
        memory::gpWorkMemory = mpSavedWork;
        SceneTest::TearDown();
    }
    // Further items of BASE, for a fixture's own (before SetUp builds the world).
    virtual void AddMoreContent(lub::LoadUnitBuilder&) {}
    database::GameObjectInstance* Placed(const std::string& name) const
    {
        return mpWorld->Get(gotest::ItemUid(UIDTYPE_GAME_OBJECT_INSTANCE, name.c_str()));
    }
    EF3dObj& Model(const std::string& name) const { return *Placed(name)->mpModel; }
    static uint32_t TextureId(const char* name) { return uint32_t(gotest::ItemUid(UIDTYPE_TEXTURE, name)); }
    static HGTexture* Texture(const char* name)
    {
        return static_cast<HGTexture*>(database::DatabaseManager::GetInstance()->QueryItemByUid(TextureId(name)));
    }

    std::unique_ptr<gotest::TestWorld> mpWorld;
    std::unique_ptr<EFWorldRenderer> mpRenderer;
    // The frame's scratch memory, which the world's batches take their entries from.
    std::vector<uint8_t> mWorkBytes = std::vector<uint8_t>(1u << 20);
    DTAlignedWorkMemory<1> mWork{mWorkBytes.data(), mWorkBytes.size()};
    DTAlignedWorkMemory<1>* mpSavedWork = nullptr;
};
}  // namespace modeltest
