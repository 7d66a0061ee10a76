// Model resources built from the load-unit builder's records: joints, levels of detail, parts and their
// surfaces, transparency, primitives, the streamer's pacing of their surfaces, and refused records.
#include "Engine/framework/Database/ModelResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/HGVertexFormat.h"
#include "Engine/framework/Database/DatabaseFixture_testutil.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/LoadUnitStreamer.h"
#include "Engine/framework/Database/LoadUnitStreamerStates.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/Database/PrimitiveResource.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Platform/GX/GX.h"
#include "Tools/LoadUnitBuilder/GraphicsWriters.h"

namespace database
{
namespace
{
// Matrices are row-major with the translation in the last row (elements 12 to 14), so points
// multiply from the left as row vectors. The turn is about z and fills the upper left 2 by 2
// block: a turn of 0 gives cos 1 and sin 0, a pure translation. Elements not written here keep
// JointDesc's defaults.
lub::JointDesc Joint(const std::string& name, uint16_t parent, float x, float y, float z, float turn)
{
    lub::JointDesc j;
    j.mName = name;
    j.mParent = parent;
    j.mLocal[0] = std::cos(turn), j.mLocal[1] = std::sin(turn);
    j.mLocal[4] = -std::sin(turn), j.mLocal[5] = std::cos(turn);
    j.mLocal[12] = x, j.mLocal[13] = y, j.mLocal[14] = z;
    return j;
}

// A part of one small grid mesh drawn with a material of the given colour and texture.
lub::ModelPartDesc Part(uint32_t kind, std::vector<uint16_t> joints, const std::string& texture = "",
                        bool transparent = false)
{
    // The joint list must not be empty, even for a rigid part, because the bone indices below are
    // taken modulo its size.
    lub::ModelPartDesc p;
    p.mKind = kind;
    p.mJoints = joints;
    lub::MaterialDesc m;
    // The low code has to agree with the vertex format chosen below: 0x2 goes with vertices that
    // carry weights and bone indices. The surface test looks up the pipeline by this same 0x2.
    m.mCodeLow = kind == 2 ? 0x2 : 0;
    if (!texture.empty())
    {
        m.mLayers.push_back(lub::MaterialDesc::Layer());
        m.mLayers[0].mTexture = texture;
    }
    p.mSurface.mMaterials.push_back(m);
    lub::MeshDesc mesh;
    // The arrays below are filled for both kinds; the format decides which of them belong to the
    // mesh, so a rigid part's colours, weights and bones are supplied but not named in its format.
    mesh.mFormat = kind == 2 ? (kHGVertexSkin | kHGVertexColor0 | kHGVertexTexCoord0) : kHGVertexTexCoord0;
    // Vertices come in pairs, two per column: v = 0 is (0, 0), v = 1 is (0, 1) and v = 5 is (2,
    // 1). That order lets the single strip 0 to 5 cover the grid with four triangles.
    for (uint16_t v = 0; v < 6; ++v)
    {
        mesh.mPositions.insert(mesh.mPositions.end(), {(float)(v / 2), (float)(v % 2), 0.0f});
        mesh.mColors0.push_back(0xFFFFFFFFu);
        mesh.mTexCoords0.insert(mesh.mTexCoords0.end(), {0.5f * v, 0.0f});
        mesh.mWeights.insert(mesh.mWeights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        // Bone indices count within the part's own joint list, not the model's joints. With joints
        // {1, 2, 3} the six vertices get 0, 1, 2, 0, 1, 2, so the surface needs three matrices;
        // bone 2 then means model joint 3. The whole weight sits on the first of the four bones.
        mesh.mBones.insert(mesh.mBones.end(), {(uint8_t)(v % joints.size()), 0, 0, 0});
    }
    mesh.mStrips = {{0, 1, 2, 3, 4, 5}};
    p.mSurface.mMeshes.push_back(mesh);
    if (transparent)
    {
        p.mSurface.mTransparentGroups = 1;
    }
    return p;
}

// The tests count on these exact shapes: levels of 3, 2 and 1 parts, four joints with spine and
// arm under root and head under spine, and one threshold fewer than levels. The only skinned part
// is part 1 of level 0 and the only transparent one is part 2 of level 0, so changing either
// alters the expected flags, messages and call counts.
lub::ModelDesc ThreeLevels()
{
    lub::ModelDesc d;
    d.mJoints = {Joint("root", 0xFFFF, 1, 2, 3, 0.5f), Joint("spine", 0, 0, 1, 0, 0.25f),
                 Joint("head", 1, 0, 0.5f, 0, -0.5f), Joint("arm", 0, 1, 0, 0, 1.0f)};
    d.mLevels = {{Part(1, {0}, "skin"), Part(2, {1, 2, 3}), Part(1, {3}, "", true)}, {Part(1, {0}), Part(1, {1})},
                 {Part(1, {0})}};
    d.mThresholds = {10.0f, 40.0f};
    // One primitive for each outcome of construction: a type that is built, a type number that is
    // not known, and a known type of the wrong kind. The last two each leave a message in the
    // reports, even though the model itself is accepted.
    lub::PrimitiveResourceDesc sphere, unknown, shape;
    sphere.mRuntimeType = EFRTT_SPHERE_COLL_PRIM_RESOURCE;
    sphere.mLogicAttribs = {7, 8, 9};
    sphere.mValues = {1.0f};
    unknown.mRuntimeType = 99;
    shape.mRuntimeType = EFRTT_SHAPE_BBOX;  // registered, but a collision shape, not a primitive
    d.mPrimitives = {sphere, unknown, shape};
    return d;
}

// A test calls Load at most once, and only then may it use Model, mView or mContext. Tests that
// build their own unit leave mView null, and TearDown then has no items to destroy.
class ModelResourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::gx::Reset();
        DatabaseManager::GetInstance();  // registers the database's item types
        dbtest::CaptureReports(true);
        dbtest::TakeReports();
    }
    void TearDown() override
    {
        // Items go first, while the pipeline manager and the graphics state still exist:
        // destroying a model destroys its parts' surfaces, and their materials point at pipelines
        // obtained from goHGPipelineMgr.
        if (mView != nullptr)
        {
            DestroyAllItems(*mView);
        }
        dbtest::CaptureReports(false);
        goHGPipelineMgr.Terminate();
        DatabaseManager::GetInstance()->Reset();
        platform::gx::Reset();
    }
    // Builds the unit (with a texture "skin") and constructs every item.
    ModelResource* Load(std::vector<lub::ModelDesc> models)
    {
        // Added whatever the models are, so that a part made with the texture name "skin" finds it
        // in the same unit. The texels are 8 x 8 x 4 = 256 equal bytes.
        std::vector<uint8_t> rgba(8 * 8 * 4, 0x7F);
        lub::AddTexture(mUnit, "skin", 8, 8, 4, GX_TF_RGBA8, lub::TileTexels(rgba, 8, 8, GX_TF_RGBA8));
        for (size_t i = 0; i < models.size(); ++i)
        {
            // The names model0, model1 and so on follow the order of the argument; Model(i)
            // rebuilds the same name to find the item again.
            lub::AddModel(mUnit, "model" + std::to_string(i), models[i]);
        }
        mView = dbtest::MapImage(mUnit.BuildImage(lub::kGeneralImage), mMemory);
        mContext.reset(new dbtest::SingleUnitContext(mView));
        // This has to precede CreateAllItems, because the model's constructor is handed the
        // context and refuses tables that reach outside the unit's data. The end passed is 32
        // bytes before the end of mMemory.
        mContext->SetDataExtent(mView, reinterpret_cast<uint8_t*>(mView) + mMemory.size() - 32);
        CreateAllItems(*mView, *mContext);
        // At least one model must have been passed, since the first is looked up here.
        return Model(0);
    }
    // The builder still knows the item by its name and supplies the hash, and the mapped unit
    // turns the hash into the constructed object. The cast is unchecked; it holds because the item
    // was found under the model resource type. i must be below the number of models given to Load.
    ModelResource* Model(uint32_t i)
    {
        return static_cast<ModelResource*>(
            mView->InternalQueryByHash(mUnit.FindItem(UIDTYPE_MODEL_RESOURCE, "model" + std::to_string(i))->GetNameHash()));
    }

    // Kept after the image is built, because Model and the tests ask it for the name hashes and
    // uids of the items.
    lub::LoadUnitBuilder mUnit{"unit", 9};
    // Holds the bytes that mView points into, and the models are constructed in place there, so it
    // must stay alive and unresized until TearDown has destroyed the items.
    std::vector<uint8_t> mMemory;
    lip::LoadUnit* mView = nullptr;
    std::unique_ptr<dbtest::SingleUnitContext> mContext;
};
}  // namespace

TEST_F(ModelResourceTest, JointsBuildTheirHierarchyAndAreFoundByName)
{
    const lub::ModelDesc desc = ThreeLevels();
    ModelResource* model = Load({desc, lub::ModelDesc()});
    ASSERT_EQ(model->GetJointCount(), 4u);
    DTTransfo transforms[4];
    model->BuildJointHierarchy(transforms);
    EXPECT_EQ(transforms[0].GetParent(), nullptr);
    EXPECT_EQ(transforms[1].GetParent(), &transforms[0]);
    EXPECT_EQ(transforms[2].GetParent(), &transforms[1]);
    EXPECT_EQ(transforms[3].GetParent(), &transforms[0]);
    // World matrices against the locals multiplied up the chain in double precision, and the inverse bind
    // matrices undo the rest pose.
    for (uint32_t i = 0; i < 4; ++i)
    {
        // w gathers the product from the joint upwards: for head it becomes local(head) x
        // local(spine) x local(root). The parent goes on the right because points are row vectors.
        double w[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        // The root's parent 0xFFFF ends the climb. j is an int, so the 16-bit value arrives as
        // 65535 and compares equal.
        for (int j = (int)i; j != 0xFFFF; j = desc.mJoints[j].mParent)
        {
            // A separate result is needed, because every element of a row of w is read again for
            // each column of the product.
            double t[4][4];
            for (int r = 0; r < 4; ++r)
            {
                for (int c = 0; c < 4; ++c)
                {
                    t[r][c] = 0;
                    for (int k = 0; k < 4; ++k)
                    {
                        t[r][c] += w[r][k] * desc.mJoints[j].mLocal[4 * k + c];
                    }
                }
            }
            std::memcpy(w, t, sizeof(w));
        }
        const DTMatrix& world = transforms[i].GetWMatrix();
        for (int r = 0; r < 4; ++r)
        {
            // Only the first three columns are compared; the fourth is left out here and in the
            // product below.
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_NEAR(world[r][c], w[r][c], 1e-5) << i;
            }
        }
        DTMatrix product;
        // The bind matrix is the inverse of the joint's world matrix at rest, so bind x world must
        // give the identity. The transforms still hold the rest pose, as nothing has moved them
        // since BuildJointHierarchy.
        model->GetBindMatrix(i)->Multiply(world, product);
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_NEAR(product[r][c], r == c ? 1.0 : 0.0, 1e-5) << i;
            }
        }
    }
    // 99 is no joint of this model, so it shows whether the call wrote the index. The two lookups
    // report differently: GetJointIndex returns 0 for found and passes the index out, while
    // GetJointIndexFromHash returns the index itself and 0xFFFFFFFF for absent.
    uint32_t index = 99;
    EXPECT_EQ(model->GetJointIndex(lub::JointNameHash("head"), &index), 0u);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(model->GetJointIndexFromHash(lub::JointNameHash("arm")), 3u);
    EXPECT_EQ(model->GetJointIndexFromHash(lub::JointNameHash("tail")), 0xFFFFFFFFu);
    index = 99;
    EXPECT_EQ(model->GetJointIndex(lub::JointNameHash("tail"), &index), 1u);
    EXPECT_EQ(index, 99u);
    // A model without joints.
    ModelResource* empty = Model(1);
    // With no joints the binary search has an empty range, and it must answer absent without
    // reading a table entry.
    EXPECT_EQ(empty->GetJointIndexFromHash(lub::JointNameHash("root")), 0xFFFFFFFFu);
    EXPECT_EQ(empty->GetJointIndex(lub::JointNameHash("root"), &index), 1u);
}

TEST_F(ModelResourceTest, LevelsAreChosenByTheirSquaredDistanceThresholds)
{
    lub::ModelDesc one;
    // A single level needs no thresholds, so each distance falls through to the last level, which
    // is level 0.
    one.mLevels = {{Part(1, {0})}};
    one.mJoints = {Joint("root", 0xFFFF, 0, 0, 0, 0)};
    ModelResource* model = Load({ThreeLevels(), one});
    // The thresholds are 10 and 40 and a level is chosen only while its threshold is strictly
    // above the distance. At 9.9 level 0 is taken, at exactly 10 the test 10 > 10 fails and level
    // 1 is taken, and from 40 on no threshold is left, which gives the last level, 2.
    const std::pair<float, uint32_t> cases[] = {{0.0f, 0}, {9.9f, 0}, {10.0f, 1}, {39.9f, 1}, {40.0f, 2}, {1e9f, 2}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(model->GetLODIndexAtDistSqr(c.first, 0), c.second) << c.first;
        EXPECT_EQ(Model(1)->GetLODIndexAtDistSqr(c.first, 7), 0u);
    }
    EXPECT_EQ(model->GetLevelCount(), 3u);
    EXPECT_EQ(model->GetShadowLevel(), 2u);  // the last level
}

TEST_F(ModelResourceTest, PartsOwnTheirSurfacesAndTheFlagsSayWhatTheyHold)
{
    ModelResource* model = Load({ThreeLevels()});
    const ModelGeometryResource* level0 = model->GetLevel(0);
    ASSERT_NE(level0, nullptr);
    ASSERT_EQ(level0->muiPartCount, 3u);
    const ModelGeometryPart& skinned = *level0->mppParts[1];
    EXPECT_EQ(skinned.muiKind, (uint32_t)ModelGeometryPart::kSkinned);
    ASSERT_EQ(skinned.GetJointCount(), 3u);
    // The third entry of the part's list {1, 2, 3}: vertices with bone 2 follow model joint 3, the
    // arm.
    EXPECT_EQ(skinned.mpJointIndices[2], 3u);
    ASSERT_NE(skinned.mpSurface, nullptr);
    EXPECT_EQ(skinned.mpSurface->GetMeshCount(), 1u);
    // Equal to the length of the part's joint list, the most a surface may need: one that needs
    // more matrices than its part lists joints gets the model refused.
    EXPECT_EQ(skinned.mpSurface->muiBoneMatrixCount, 3u);
    // Comparing pointers means the manager must hand out one shared pipeline for a given code, not
    // a new one per material.
    EXPECT_EQ(skinned.mpSurface->GetMaterialRecord(0)->mpPipeline, goHGPipelineMgr.GetPipeline(0x2));
    // The texture is found by its name hash in the unit.
    const HGDynamicSurface* textured = level0->mppParts[0]->mpSurface;
    HGTexture* skin = static_cast<HGTexture*>(mView->InternalQueryByUid(mUnit.FindItem(UIDTYPE_TEXTURE, "skin")->GetUid()));
    EXPECT_EQ(textured->GetMaterialRecord(0)->maLayers[0].mpTexture, skin);
    // Both bits are set together: one transparent part in level 0 is enough for the first, and the
    // remaining parts give the second.
    EXPECT_EQ(model->GetPartFlags(), (uint32_t)(ModelResource::kHasOpaqueParts | ModelResource::kHasTransparentParts));
    EXPECT_TRUE(model->HasSkinnedGeometry());
    EXPECT_TRUE(model->HasRigidGeometry());
    // The search is for one word, not for empty reports, because primitives 1 and 2 of this model
    // do leave messages.
    EXPECT_TRUE(dbtest::TakeReports().find("refused") == std::string::npos);
}

TEST_F(ModelResourceTest, TransparencyModesSetTheFlagAndEveryMaterialsBlendType)
{
    ModelResource* model = Load({ThreeLevels()});
    // Each case is the mode, the expected flag and the expected blend type. Modes 0 and 1 give the
    // same blend type 3 and differ only in the flag; the type is not the mode number, as mode 4
    // gives 5.
    const std::tuple<uint32_t, uint8_t, uint32_t> cases[] = {{0, 0, 3}, {1, 1, 3}, {2, 1, 1}, {3, 1, 2}, {4, 1, 5}};
    for (const auto& c : cases)
    {
        model->SetTransparency((TransparencyMode_e_)std::get<0>(c));
        EXPECT_EQ(model->GetTransparencyMode(), std::get<0>(c));
        EXPECT_EQ(model->IsTransparent(), std::get<1>(c) != 0) << std::get<0>(c);
        for (uint32_t l = 0; l < model->GetLevelCount(); ++l)
        {
            // Every level is visited, since an instance may switch level at any time and its
            // surfaces must then blend alike. Part() gives each surface exactly one material, so
            // record 0 covers it.
            for (uint32_t p = 0; p < model->GetLevel(l)->muiPartCount; ++p)
            {
                EXPECT_EQ(model->GetLevel(l)->mppParts[p]->mpSurface->GetMaterialRecord(0)->muBlendType,
                          std::get<2>(c))
                    << std::get<0>(c);
            }
        }
    }
    // A mode above 4 is kept; the flag and the materials stay as they were.
    model->SetTransparency((TransparencyMode_e_)7);
    // These values rest on the loop having ended with mode 4, which left the flag set and blend
    // type 5. Reordering the cases changes what is expected here.
    EXPECT_EQ(model->GetTransparencyMode(), 7u);
    EXPECT_TRUE(model->IsTransparent());
    EXPECT_EQ(model->GetLevel(2)->mppParts[0]->mpSurface->GetMaterialRecord(0)->muBlendType, 5u);
}

TEST_F(ModelResourceTest, PrimitivesOfKnownTypesAreBuiltAndOthersLeftAsStored)
{
    ModelResource* model = Load({ThreeLevels()});
    // The count includes the two primitives that were not built, so code that walks the list can
    // meet entries that are not constructed objects.
    ASSERT_EQ(model->GetPrimitiveCount(), 3u);
    PrimitiveResourceBase* sphere = model->GetPrimitive(0);
    void* data = nullptr;
    unsigned long size = 0;
    sphere->GetLogicAttributes(&data, &size);
    // Three attributes of four bytes each, 3 x 4 = 12; the last one is the 9 given in ThreeLevels.
    ASSERT_EQ(size, 12u);
    EXPECT_EQ(static_cast<uint32_t*>(data)[2], 9u);
    EXPECT_NE(dynamic_cast<SphereCollPrimResource*>(sphere), nullptr);
    // The record is read as raw words, because no constructor has run over it: a virtual call or
    // dynamic_cast on this pointer would not be valid as it is on the sphere.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(model->GetPrimitive(1)), 99u);  // its id still in place
    const std::string reports = dbtest::TakeReports();
    EXPECT_NE(reports.find("primitive 1 of model \"model0\" has run-time type 99"), std::string::npos);
    // A class of another kind is not built over a primitive's record, to be read (and kept) as one.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(model->GetPrimitive(2)), uint32_t(EFRTT_SHAPE_BBOX));
    // 37 is the number of EFRTT_SHAPE_BBOX, so this text changes if the enumeration is renumbered.
    EXPECT_NE(reports.find("primitive 2 of model \"model0\" has run-time type 37"), std::string::npos) << reports;
}

TEST_F(ModelResourceTest, DamagedModelsAreRefusedWithTheirReason)
{
    // A case spoils the model in one of two ways: mDesc changes the description before the builder
    // writes it, and mBytes patches the finished record for damage that a description does not
    // express.
    struct Case
    {
        const char* mWhy;
        std::function<void(lub::ModelDesc&)> mDesc;
        std::function<void(lub::Item&)> mBytes;
    };
    // The offsets used with this are fields of the stored record: 80 joints, 88 thresholds, 92
    // levels, 100 primitives and 116 the hash table. The value 0x400000 is 4 MiB, far beyond the
    // end of so small a unit.
    const auto word = [](lub::Item& item, size_t at, uint32_t value) { item.SetU32(at, value); };
    const Case cases[] = {
        {"joint 1 names parent 2, which does not come before it",
         [](lub::ModelDesc& d) { d.mJoints[1].mParent = 2; }, nullptr},
        {"part 1 of level 0 names joint 7 of 4", [](lub::ModelDesc& d) { d.mLevels[0][1].mJoints[1] = 7; }, nullptr},
        {"shadow level 3 of 3 levels", [](lub::ModelDesc& d) { d.mShadowLevel = 3; }, nullptr},
        {"joint 2 has a matrix that is not finite",
         [](lub::ModelDesc& d) { d.mJoints[2].mLocal[13] = std::numeric_limits<float>::quiet_NaN(); }, nullptr},
        {"joint 0 has a matrix that is not finite",
         [](lub::ModelDesc& d) { d.mJoints[0].mLocal[0] = std::numeric_limits<float>::infinity(); }, nullptr},
        {"the surface of part 1 of level 0 needs 5 matrices, its part lists 3 joints",
         [](lub::ModelDesc& d) { d.mLevels[0][1].mSurface.mBoneMatrixCount = 5; }, nullptr},
        {"joints or bind matrices lie outside the data", nullptr, [&](lub::Item& i) { word(i, 80, 0x400000); }},
        {"its level table lies outside the data", nullptr, [&](lub::Item& i) { word(i, 92, 0x400000); }},
        {"its level thresholds lie outside the data", nullptr, [&](lub::Item& i) { word(i, 88, 0x400000); }},
        {"its joint hash table is not sorted", nullptr,
         [&](lub::Item& i)
         {
             // The table is found through the stored word at 116, an offset from the start of the
             // item. Its first two 8-byte entries are swapped whole, so each hash keeps its joint
             // index and only the ascending order that the binary search depends on is broken.
             uint32_t table;
             std::memcpy(&table, i.Bytes().data() + 116, 4);
             uint32_t first[2], second[2];
             std::memcpy(first, i.Bytes().data() + table, 8);
             std::memcpy(second, i.Bytes().data() + table + 8, 8);
             i.SetBytes(table, second, 8).SetBytes(table + 8, first, 8);
         }},
        {"its primitive list lies outside the data", nullptr, [&](lub::Item& i) { word(i, 100, 0x400000); }},
    };
    for (const Case& c : cases)
    {
        // Description, unit and memory are made anew for each case, so damage does not add up and
        // the message found belongs to this case alone.
        lub::ModelDesc desc = ThreeLevels();
        if (c.mDesc)
        {
            c.mDesc(desc);
        }
        lub::LoadUnitBuilder unit("bad", 10);
        // A name is the image's bytes: the report shows a raw byte escaped.
        lub::Item& item = lub::AddModel(unit, "bro\x17ken", desc);
        if (c.mBytes)
        {
            c.mBytes(item);
        }
        std::vector<uint8_t> memory;
        lip::LoadUnit* view = dbtest::MapImage(unit.BuildImage(lub::kGeneralImage), memory);
        dbtest::SingleUnitContext ctx(view);
        ctx.SetDataExtent(view, reinterpret_cast<uint8_t*>(view) + memory.size() - 32);
        CreateAllItems(*view, ctx);
        auto* model = static_cast<ModelResource*>(view->InternalQueryByUid(item.GetUid()));
        const std::string reports = dbtest::TakeReports();
        EXPECT_NE(reports.find("model \"bro\\x17ken\""), std::string::npos) << c.mWhy << ": " << reports;
        EXPECT_NE(reports.find(c.mWhy), std::string::npos) << c.mWhy << ": " << reports;
        // A refused model is still an object that others may hold and ask, so it has to answer as
        // an empty one: no levels, joints or primitives, and a failed search by hash.
        EXPECT_EQ(model->GetLevelCount(), 0u) << c.mWhy;
        EXPECT_EQ(model->GetJointCount(), 0u) << c.mWhy;
        EXPECT_EQ(model->GetPrimitiveCount(), 0u) << c.mWhy;
        EXPECT_EQ(model->GetJointIndexFromHash(lub::JointNameHash("root")), 0xFFFFFFFFu);
        // Done on the first call, so a refused model does not hold up the streamer that waits for
        // this 1.
        EXPECT_EQ(model->ContinueCreation(ctx), 1);
        // Has to run before memory leaves scope at the end of the pass, as the items live in it;
        // it also runs the destructor of a refused model.
        DestroyAllItems(*view);
    }
}

// Through the load's own check of a whole image: construction relocates the level and part tables and
// builds each part's surface, the primitives and the emitter records in place, so none of those may lie over
// the model's record or over another part, else construction would write over what another part reads.
TEST_F(ModelResourceTest, APartLaidOverTheRecordOrAnotherPartIsRefusedByTheLoad)
{
    using Bytes = std::vector<uint8_t>;
    // These three helpers are static so that the lambdas in the table, which capture nothing, can
    // call them.
    static const auto word = [](const Bytes& b, uint32_t at) { return lip::StoredWordAt(b.data(), at); };
    // Level l's part p, and that part's surface.
    static const auto part = [](const Bytes& b, uint32_t l, uint32_t p)
    { return word(b, word(b, word(b, word(b, 92) + 4 * l) + 4) + 4 * p); };
    // The surface is the last of the four words of a 16-byte part, at offset 12.
    static const auto surface = [](const Bytes& b, uint32_t l, uint32_t p) { return word(b, part(b, l, p) + 12); };
    // mAt says which stored word to overwrite and mValue what to put there; both work from the
    // item's bytes, so the cases follow the builder's layout and need no fixed positions. A null
    // mReason means the image must be accepted.
    struct Case
    {
        const char* mWhat;
        std::function<uint32_t(const Bytes&)> mAt;  // null: the image as built
        std::function<uint32_t(const Bytes&)> mValue;
        const char* mReason;
    };
    // The values 0x40 and 0x20 are offsets 64 and 32, inside the 120-byte record, so they must be
    // reported as lying over it. The other cases point a word at a range that something else
    // already owns, and there the message speaks of sharing.
    const Case cases[] = {
        {"as built", nullptr, nullptr, nullptr},
        {"a part's surface over the record", [](const Bytes& b) { return part(b, 0, 0) + 12; },
         [](const Bytes&) { return 0x40u; }, "over its own record"},
        {"a surface's materials over the record", [](const Bytes& b) { return surface(b, 0, 1) + 40; },
         [](const Bytes&) { return 0x20u; }, "over its own record"},
        {"two parts on one surface", [](const Bytes& b) { return part(b, 1, 0) + 12; },
         [](const Bytes& b) { return surface(b, 0, 0); }, "share one part"},
        {"a surface's meshes on another's", [](const Bytes& b) { return surface(b, 1, 1) + 8; },
         [](const Bytes& b) { return word(b, surface(b, 0, 2) + 8); }, "share one part"},
        {"a level's part table on the level table", [](const Bytes& b) { return word(b, word(b, 92) + 4) + 4; },
         [](const Bytes& b) { return word(b, 92); }, "share one part"},
        {"the primitive list on a part", [](const Bytes&) { return 100u; },
         [](const Bytes& b) { return part(b, 2, 0); }, "share one part"},
    };
    for (const Case& c : cases)
    {
        lub::LoadUnitBuilder unit("bad", 10);
        lub::Item& item = lub::AddModel(unit, "m", ThreeLevels());
        if (c.mAt)
        {
            // Both arguments are worked out before SetU32 changes anything, so position and value
            // come from the undamaged bytes.
            item.SetU32(c.mAt(item.Bytes()), c.mValue(item.Bytes()));
        }
        const Bytes image = unit.BuildImage(lub::kGeneralImage);
        // The check reads the raw image: nothing is mapped or constructed here, so there are no
        // items to destroy afterwards. It returns null for an image it accepts.
        const char* why = CheckItemExtents(*reinterpret_cast<const lip::LoadUnit*>(image.data()), image.size());
        const std::string said = why != nullptr ? why : "accepted";
        EXPECT_EQ(c.mReason == nullptr ? said == "accepted" : said.find(c.mReason) != std::string::npos, true)
            << c.mWhat << ": " << said;
    }
}

TEST_F(ModelResourceTest, CreationWalksOnePartPerCallAndRestartsForTheNextModel)
{
    lub::ModelDesc twoLevels = ThreeLevels();
    twoLevels.mLevels.pop_back();  // 3 parts, then 2
    twoLevels.mThresholds.pop_back();
    lub::ModelDesc none;
    // Three models with 5, 6 and 0 parts, to show that the cursor they share carries nothing over
    // from one to the next.
    ModelResource* model = Load({twoLevels, ThreeLevels(), none});
    std::vector<int> calls;
    for (int i = 0; i < 7; ++i)
    {
        calls.push_back(model->ContinueCreation(*mContext));
    }
    // Five parts give five zeros, the sixth call reports the end and resets the cursor, and the
    // seventh has already walked the first part again.
    EXPECT_EQ(calls, (std::vector<int>{0, 0, 0, 0, 0, 1, 0}));  // the next walk starts over
    // The walk begun by the seventh call must be finished first. The cursor belongs to no
    // particular model, so leaving it halfway would make the next model start past its first part.
    while (model->ContinueCreation(*mContext) == 0)
    {
    }
    EXPECT_EQ(Model(1)->ContinueCreation(*mContext), 0);  // a fresh walk for the next model
    while (Model(1)->ContinueCreation(*mContext) == 0)
    {
    }
    // This holds only because the loop above left the cursor at the start.
    EXPECT_EQ(Model(2)->ContinueCreation(*mContext), 1);  // no parts: done at once
}

TEST_F(ModelResourceTest, TheStreamerStateGivesEachPartOneBudgetTestThenMovesToDynamicGeometry)
{
    lub::ModelDesc twoLevels = ThreeLevels();
    twoLevels.mLevels.pop_back();
    twoLevels.mThresholds.pop_back();
    lub::ModelDesc single;
    single.mJoints = {Joint("root", 0xFFFF, 0, 0, 0, 0)};
    single.mLevels = {{Part(1, {0})}};
    Load({twoLevels, single});
    const MemorySlotParams_ all = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    MemorySlot* root = DatabaseManager::GetInstance()->GetRootSlot();
    MemorySlot* slot = nullptr;
    ASSERT_EQ(0, root->PushChildSlot(&all, &slot));
    {
        LoadUnitStreamingContext ctx(*slot, {0.0f, 0}, false);
        // The unit that Load has already constructed stands in for one read by the earlier states.
        ctx.mpGeneral = mView;
        dbtest::UseSteppingClock(0.0001);  // a budget of 0 is used up by every call
        std::unique_ptr<LoadUnitStreamingStateBase> state(CreateLuStmState(DBSTATE_CREATING_MODEL_RESOURCE_SURFACES));
        SpanTable(ctx, UIDTYPE_MODEL_RESOURCE);  // as the state before it leaves the cursor
        ASSERT_EQ(0, state->Init(ctx));
        bool done = false;
        LoadUnitStreamingStateBase* next = nullptr;
        int slices = 0;
        // The limit makes a state that never finishes fail the count below instead of hanging the
        // test.
        while (!done && slices < 100)
        {
            // Each pass counts as a new time slice. With a budget of 0 an Update gets through one
            // ContinueCreation call before its time is up, which is what makes the slices
            // countable.
            ctx.mTimer.Reset();
            ASSERT_EQ(0, state->Update(ctx, &done, &next));
            ++slices;
        }
        dbtest::UseHostClock();
        // Six calls for the first model's five parts, two for the second's one, and the slice that finds the
        // table done.
        EXPECT_EQ(slices, 9);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->GetStateId(), (float)DBSTATE_CREATING_DYNAMIC_GEOMETRY_SURFACES);
        // The state handed over through next belongs to the caller, so the test deletes it.
        delete next;
    }
    // The streaming context was built on the child slot, so its block ends before the slot is
    // popped.
    EXPECT_EQ(0, root->PopChildSlot());
    // Both walks ran to their end: the shared cursor starts a model from its first part again.
    int calls = 1;
    while (Model(0)->ContinueCreation(*mContext) == 0)
    {
        ++calls;
    }
    EXPECT_EQ(calls, 6);
}

TEST_F(ModelResourceTest, ALoadUnitWithModelsLoadsAndUnloads)
{
    lub::LoadUnitBuilder lu("models", 31);
    lu.AddSoundRefCounter("models");
    lub::ModelDesc single;
    single.mJoints = {Joint("root", 0xFFFF, 0, 0, 0, 0)};
    // One rigid and one skinned part on the same joint; with a single joint every bone index is v
    // % 1 = 0.
    single.mLevels = {{Part(1, {0}), Part(2, {0})}};
    lub::AddModel(lu, "a", single);
    const std::vector<uint8_t> image = lu.BuildImage(lub::kGeneralImage);
    const MemorySlotParams_ all = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    MemorySlot* root = DatabaseManager::GetInstance()->GetRootSlot();
    MemorySlot* slot = nullptr;
    ASSERT_EQ(0, root->PushChildSlot(&all, &slot));
    LoadUnitStreamer streamer;
    streamer.StartLoadingFromMemory(*slot, image.data(), image.size(), nullptr, 0);
    // Flush runs the load to its end, so the unit and its surfaces can be examined straight away.
    // The image must stay alive until then.
    ASSERT_EQ(0, streamer.Flush());
    auto* a = static_cast<ModelResource*>(
        slot->GetLoadUnit()->InternalQueryByHash(lip::MakeNameHash(UIDTYPE_MODEL_RESOURCE, "a")));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetLevel(0)->mppParts[1]->mpSurface->GetMeshCount(), 1u) << dbtest::TakeReports();
    // The reports are still complete here: the TakeReports streamed into the check above is
    // evaluated only when that check fails.
    EXPECT_EQ(dbtest::TakeReports().find("model resources"), std::string::npos);  // no longer passed over
    LoadUnitStreamer unload;
    unload.StartUnloading(*slot, {1000.0f, 1});
    // The unload must have finished before the slot is popped; from here on the pointer a must not
    // be used.
    EXPECT_EQ(0, unload.Flush());
    EXPECT_EQ(0, root->PopChildSlot());
}
}  // namespace database
