// Surfaces: static surfaces queued on their container's render lists, dynamic surfaces drawn group by group
// with their owner's matrices, material queries, transparency, streamed offsets and refused records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Engine/Libraries/H/Graphics/GraphicsFixture_testutil.h"
#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Engine/Libraries/H/Graphics/HGStaticSurfaceContainer.h"
#include "Libraries/Base/Math/HMMath.h"
#include "Libraries/Base/Stream/DTMemoryCursor.h"

namespace
{
// A pipeline that records what it is asked to draw.
class RecordingPipeline : public HGPipeline
{
public:
    // One recorded call. The colour and the bone pair are copied at draw time, since both sit in
    // state that later draws can overwrite.
    struct Draw
    {
        int mForm;  // 2: (mesh, rd), 3: with a model matrix, 4: clones
        const sHGMesh* mMesh;
        uint8_t mCurrentRed;  // the current material's colour when drawn
        bool mHasMatrix;
        DTMatrix mMatrix;
        uint32_t mPairSize;
        const DTMatrix** mPairMatrices;
    };
    explicit RecordingPipeline(uint64_t code) : HGPipeline(code, 0) {}
    uint32_t Execute(sHGMesh* mesh, const sHGRenderData&) override { return Record(2, mesh, nullptr); }
    uint32_t Execute(sHGMesh* mesh, const sHGRenderData&, const DTMatrix* m) override { return Record(3, mesh, m); }
    uint32_t Execute(sHGMesh* mesh, const sHGCloneRenderData&) override { return Record(4, mesh, nullptr); }
    uint32_t Begin() override { return 0; }
    uint32_t End() override { return 0; }
    uint32_t GetGlobalDataSize() override { return 0; }

    std::vector<Draw> mDraws;

private:
    // The three Execute overloads end here, told apart by form. The red byte comes from the
    // material manager's current material and not from the mesh, so it shows which material had
    // been made current before the draw.
    uint32_t Record(int form, const sHGMesh* mesh, const DTMatrix* m)
    {
        Draw d = {form, mesh, HGMaterialMgr_SP::moCurrentMaterial.maColor[0], m != nullptr, DTMatrix::Identity(), 0,
                  nullptr};
        if (m != nullptr)
        {
            d.mMatrix = *m;
        }
        // A mesh without an effect block leaves the pair at size 0 and null.
        if (mesh->mpEffectData != nullptr)
        {
            d.mPairSize = mesh->mpEffectData->maBones[0].muiSize;
            d.mPairMatrices = mesh->mpEffectData->maBones[0].mppMatrices;
        }
        mDraws.push_back(d);
        return 0;
    }
};

// The red goes into the top byte and the other three bytes are 0xFF: 10 gives 0x0AFFFFFF. Tests
// that give each material its own red can recognise it in a recorded draw.
lub::MaterialDesc Coloured(uint8_t red, uint32_t codeLow = 0)
{
    lub::MaterialDesc m;
    m.mColor = (uint32_t)red << 24 | 0xFFFFFF;
    m.mCodeLow = codeLow;
    return m;
}

// A grid of 2 by 1 cells has 3 * 2 = 6 vertices, so its valid strip indices are 0 to 5.
lub::MeshDesc Small(uint32_t material, uint32_t format = 0)
{
    lub::MeshDesc m = gfxtest::Grid(2, 1, format);
    m.mMaterial = material;
    return m;
}

// Keeps one in-place object at a time: a builder writes the item, ItemImage holds its bytes, and
// Place constructs the object over its record. mDestroy remembers how to destroy it, because
// freeing the image does not run a destructor.
class SurfaceTest : public gfxtest::PipelineTest
{
protected:
    // The object goes first, while the base fixture is still set up and mImage still holds the
    // bytes it lives in.
    void TearDown() override
    {
        if (mDestroy)
        {
            mDestroy();
        }
        gfxtest::PipelineTest::TearDown();
    }
    template <class T>
    T* Place(const lub::Item& item, uint32_t record)
    {
        // Replacing mImage frees the previous image without destroying the object in it, so a test
        // that places a second object has to call mDestroy before. The constructor reads the words
        // already stored at the record, so they must be in the image before placement new runs.
        mImage.reset(new gfxtest::ItemImage(item));
        T* object = new (mImage->Data() + record) T(mImage->Context());
        mDestroy = [object]() { object->~T(); };
        return object;
    }
    HGDynamicSurface* Dynamic(const lub::DynamicSurfaceDesc& desc)
    {
        mSurface = gfxtest::MakeSurfaceItem(desc);
        return Place<HGDynamicSurface>(*mSurface.mItem, mSurface.mRecord);
    }
    HGStaticSurfaceContainer* Container(const lub::StaticContainerDesc& desc)
    {
        // The counter is added to the unit's index so that repeated calls in one test do not reuse
        // an item name.
        mItem = &mLoadUnit.AddItem(20, "environment" + std::to_string(mLoadUnit.GetIndex() + mItems++), 48);
        const uint32_t record = lub::AppendStaticSurfaceContainer(*mItem, desc);
        return Place<HGStaticSurfaceContainer>(*mItem, record);
    }
    // Every material of the surface draws through `pipeline`.
    static void Record(HGDynamicSurface& s, RecordingPipeline& pipeline)
    {
        // Goes through the surface's own material records. GetMaterialsCount would count the
        // distinct materials its meshes use, which can be fewer.
        for (uint32_t m = 0; m < s.GetMaterialCount(); ++m)
        {
            s.GetMaterialRecord(m)->mpPipeline = &pipeline;
        }
    }

    lub::LoadUnitBuilder mLoadUnit{"E", 2};
    lub::Item* mItem = nullptr;
    uint32_t mItems = 0;
    gfxtest::SurfaceItem mSurface;
    std::unique_ptr<gfxtest::ItemImage> mImage;
    // Destroys the object in mImage; null when there is none left to destroy.
    std::function<void()> mDestroy;
    sHGRenderData mRd = {};
};
}  // namespace

TEST_F(SurfaceTest, AContainerBuildsTwentySurfacesPerCallAndTheNextLoadStartsAgain)
{
    // A call builds up to 20 surfaces and answers true once none are left: 45 go as 20, 20 and 5
    // (false, false, true), 21 as 20 and 1 (false, true), and 0 is done at once. Running the three
    // counts in a row shows that the shared creation state does not carry over to the next
    // container.
    for (uint32_t count : {45u, 0u, 21u})
    {
        lub::StaticContainerDesc desc;
        desc.mMaterials.push_back(Coloured(1));
        for (uint32_t s = 0; s < count; ++s)
        {
            desc.mSurfaces.push_back({Small(0)});
        }
        HGStaticSurfaceContainer* container = Container(desc);
        std::vector<bool> results;
        // Four calls are one more than the longest case needs, so a creation that never finishes
        // fails the comparison below instead of looping forever.
        for (int call = 0; call < 4 && (results.empty() || !results.back()); ++call)
        {
            results.push_back(container->ContinueCreation(mImage->Context()));
            EXPECT_EQ(container->GetSurface(0) != nullptr, count != 0);
        }
        const std::vector<bool> expected = count == 45 ? std::vector<bool>{false, false, true}
                                           : count == 0 ? std::vector<bool>{true}
                                                        : std::vector<bool>{false, true};
        EXPECT_EQ(results, expected) << count;
        // For a count of 0 the index wraps to 0xFFFFFFFF, which is not below the built count, so
        // null is expected.
        EXPECT_EQ(container->GetSurface(count - 1) != nullptr, count != 0);
        EXPECT_EQ(container->GetMaterial(0)->mpPipeline, goHGPipelineMgr.GetPipeline(0));
        mDestroy();
        // Cleared so that TearDown does not destroy the last container a second time.
        mDestroy = nullptr;
    }
    EXPECT_TRUE(gfxtest::TakeReports().empty());
}

TEST_F(SurfaceTest, QueuedMeshesAreDrawnListByListLastQueuedFirst)
{
    lub::StaticContainerDesc desc;
    desc.mMaterials = {Coloured(10), Coloured(20), Coloured(30)};
    desc.mSurfaces = {{Small(0), Small(2)}, {Small(0)}};
    HGStaticSurfaceContainer* container = Container(desc);
    ASSERT_TRUE(container->ContinueCreation(mImage->Context()));
    RecordingPipeline pipeline(0);
    for (uint32_t m = 0; m < 3; ++m)
    {
        // Has to follow ContinueCreation, after which a material already holds the pipeline of its
        // code, as the test above checks.
        container->GetMaterial(m)->mpPipeline = &pipeline;
    }
    HGStaticSurface* s1 = container->GetSurface(0);
    HGStaticSurface* s2 = container->GetSurface(1);
    // The second frame shows that BeginRender empties the lists: entries left from the first would
    // change the number or the order of the draws.
    for (int frame = 0; frame < 2; ++frame)
    {
        pipeline.mDraws.clear();
        container->BeginRender();
        s1->Render(mRd);
        s2->Render(mRd);
        container->EndRender();
        // List 0: S2's mesh, then S1's; list 1 (no entries) draws nothing; list 2: S1's second mesh.
        ASSERT_EQ(pipeline.mDraws.size(), 3u) << frame;
        EXPECT_EQ(pipeline.mDraws[0].mMesh, s2->GetMesh(0));
        EXPECT_EQ(pipeline.mDraws[1].mMesh, s1->GetMesh(0));
        EXPECT_EQ(pipeline.mDraws[2].mMesh, s1->GetMesh(1));
        // The red shows that each list's material was made current before its meshes: 10 for list
        // 0 and 30 for list 2.
        EXPECT_EQ(pipeline.mDraws[0].mCurrentRed, 10u);
        EXPECT_EQ(pipeline.mDraws[2].mCurrentRed, 30u);
        EXPECT_EQ(pipeline.mDraws[0].mForm, 2);  // environment meshes: no model matrix
    }
    // Projector receivers are redrawn through the pipeline of their code with the projector bit, and the
    // material has its own pipeline again afterwards.
    container->BeginRender();
    // Nothing goes onto the mesh entries here, so a draw through the recording pipeline could only
    // come from a receiver using the material's own pipeline.
    s1->RenderRecvProjectors(mRd);
    pipeline.mDraws.clear();
    container->EndRender();
    EXPECT_TRUE(pipeline.mDraws.empty());
    // These materials have code 0, so adding the projector bit leaves kHGCodeProjector alone as
    // the code to look up.
    EXPECT_NE(goHGPipelineMgr.GetPipeline(kHGCodeProjector), nullptr);
    EXPECT_EQ(container->GetMaterial(0)->mpPipeline, &pipeline);
    EXPECT_EQ(container->GetMaterial(2)->mpPipeline, &pipeline);
}

TEST_F(SurfaceTest, ASkippedSurfaceQueuesNothingAndAFullPoolRefusesTheRest)
{
    lub::StaticContainerDesc desc;
    desc.mMaterials = {Coloured(10)};
    desc.mSurfaces = {{Small(0), Small(0)}, {Small(0)}};
    HGStaticSurfaceContainer* container = Container(desc);
    ASSERT_TRUE(container->ContinueCreation(mImage->Context()));
    RecordingPipeline pipeline(0);
    container->GetMaterial(0)->mpPipeline = &pipeline;
    // A surface whose PreRender answers non-zero.
    struct Skipped : HGStaticSurface
    {
        using HGStaticSurface::HGStaticSurface;
        uint32_t PreRender(uint32_t) override { return 1; }
    };
    HGStaticSurface* s1 = container->GetSurface(0);
    // The lists and materials the rebuilt surface is allowed to name; a word that points elsewhere
    // gets the surface refused.
    HGStaticSurface_SP::sConstructionData data = {container->mpRenderLists, container->muiRenderListCount,
                                                  container->mpMaterials, container->muiMaterialCount};
    // Built again over the same record, whose words are addresses already (a context of base 0).
    s1->~HGStaticSurface();
    // Skipped adds no data members, so it takes the place of the old object in the record and
    // differs in its dispatch. The container's table holds the same address and needs no change.
    new (s1) Skipped(lip::RelocationContext(), data);
    container->BeginRender();
    s1->Render(mRd);
    HGStaticSurface* s2 = container->GetSurface(1);
    s2->Render(mRd);
    container->EndRender();
    // s1 has two meshes and s2 one, so a single draw means that both meshes of s1 were left out.
    ASSERT_EQ(pipeline.mDraws.size(), 1u);
    EXPECT_EQ(pipeline.mDraws[0].mMesh, s2->GetMesh(0));

    // The pool holds two entries per mesh (six): queueing S2 seven times uses it up.
    const std::vector<uint8_t> before(mImage->Data(), mImage->Data() + mImage->Size());
    // Starts the pool from its beginning again, so the entry s2 took in the last frame does not
    // count: calls one to six each take an entry and the seventh finds none.
    container->BeginRender();
    for (int i = 0; i < 7; ++i)
    {
        s2->Render(mRd);
    }
    pipeline.mDraws.clear();
    container->EndRender();
    EXPECT_EQ(pipeline.mDraws.size(), 6u);
    EXPECT_NE(gfxtest::TakeReports().find("render-entry pool is used up"), std::string::npos);
    EXPECT_TRUE(mImage->GuardsIntact());
    // Six entries of 16 bytes end 96 bytes after the pool's start. From there to the end of the
    // image the bytes must equal the copy taken before the frame.
    const sHGRenderEntry* pool = container->mpRenderEntries;
    const uint8_t* poolEnd = reinterpret_cast<const uint8_t*>(pool + 6);
    // Nothing behind the pool changed.
    const uint8_t* imageEnd = mImage->Data() + mImage->Size();
    EXPECT_EQ(std::vector<uint8_t>(poolEnd, imageEnd),
              std::vector<uint8_t>(before.begin() + (poolEnd - mImage->Data()), before.end()));
}

TEST_F(SurfaceTest, APoolWithoutRoomForTwoEntriesPerMeshIsRefusedAtCreation)
{
    lub::StaticContainerDesc desc;
    desc.mMaterials = {Coloured(10)};
    desc.mSurfaces = {{Small(0), Small(0)}};
    // Two meshes need 2 * 2 = 4 entries, so 3 is one short. Creation still finishes and the
    // surface exists; it is the pool that is given up.
    desc.mPoolEntries = 3;
    HGStaticSurfaceContainer* container = Container(desc);
    ASSERT_TRUE(container->ContinueCreation(mImage->Context()));
    // The builder's pool is followed by other records; the container must not count on them.
    EXPECT_NE(gfxtest::TakeReports().find("has no room for two entries per mesh"), std::string::npos);
    RecordingPipeline pipeline(0);
    container->GetMaterial(0)->mpPipeline = &pipeline;
    // With a null pool the next free entry and the end are both null, so Render finds no room and
    // the lists stay empty.
    container->BeginRender();
    container->GetSurface(0)->Render(mRd);
    container->EndRender();
    EXPECT_TRUE(pipeline.mDraws.empty());
}

TEST_F(SurfaceTest, MaterialsAreCountedOncePerSurfaceInMeshOrder)
{
    lub::DynamicSurfaceDesc desc;
    desc.mMaterials = {Coloured(1), Coloured(2), Coloured(3)};
    // Material 0 returns at mesh 2 and is not listed again, which leaves the order 0, 1, 2 and a
    // count of 3. Index 3 is the first one past it.
    desc.mMeshes = {Small(0), Small(1), Small(0), Small(2)};
    HGDynamicSurface* s = Dynamic(desc);
    EXPECT_EQ(s->GetMaterialsCount(), 3u);
    EXPECT_EQ(s->GetMaterial(0), s->GetMaterialRecord(0));
    EXPECT_EQ(s->GetMaterial(1), s->GetMaterialRecord(1));
    EXPECT_EQ(s->GetMaterial(2), s->GetMaterialRecord(2));
    EXPECT_EQ(s->GetMaterial(3), nullptr);
}

TEST_F(SurfaceTest, GroupsDrawWithTheirOwnMatricesAndTheExtraMatrixAfterThem)
{
    lub::DynamicSurfaceDesc desc;
    desc.mMaterials = {Coloured(1), Coloured(2)};
    desc.mMeshes = {Small(0), Small(0), Small(1), Small(1)};
    // Each pair is a first mesh and a mesh count: group 0 has meshes 0 and 1, group 1 has mesh 2
    // and group 2 has mesh 3. The transparent groups are the last ones, so one of them makes group
    // 2 transparent and leaves 0 and 1 opaque.
    desc.mGroups = {{0, 2}, {2, 1}, {3, 1}};
    desc.mTransparentGroups = 1;
    HGDynamicSurface* s = Dynamic(desc);
    RecordingPipeline pipeline(0);
    Record(*s, pipeline);
    DTMatrix m[3];
    for (int g = 0; g < 3; ++g)
    {
        // The x translation of g + 1 tells which group's matrix a draw received. The scale of 2
        // makes the result depend on the order in which the extra matrix is combined below.
        m[g] = DTMatrix::Identity();
        m[g][3][0] = (float)(g + 1);
        m[g][0][0] = 2.0f;
    }
    const DTMatrix* matrices[3] = {&m[0], &m[1], &m[2]};
    s->RenderOpaque(mRd, matrices, nullptr);
    ASSERT_EQ(pipeline.mDraws.size(), 3u);
    EXPECT_EQ(pipeline.mDraws[1].mMatrix[3][0], 1.0f);  // group 0 twice, then group 1
    EXPECT_EQ(pipeline.mDraws[2].mMatrix[3][0], 2.0f);
    EXPECT_EQ(pipeline.mDraws[1].mCurrentRed, 1u);
    EXPECT_EQ(pipeline.mDraws[2].mCurrentRed, 2u);
    pipeline.mDraws.clear();
    s->RenderTransparent(mRd, matrices, nullptr);
    ASSERT_EQ(pipeline.mDraws.size(), 1u);
    EXPECT_EQ(pipeline.mDraws[0].mMesh, s->GetMesh(3));
    // Matrices are picked by the group's number in the whole surface, not by its place among the
    // transparent ones: group 2 takes matrices[2], whose x is 3.
    EXPECT_EQ(pipeline.mDraws[0].mMatrix[3][0], 3.0f);

    // One matrix for all, followed by the extra one.
    DTMatrix extra = DTMatrix::Identity();
    extra[0][0] = 0.0f, extra[0][1] = 1.0f, extra[1][0] = -1.0f, extra[1][1] = 0.0f;  // a quarter turn about z
    extra[3][2] = 5.0f;
    pipeline.mDraws.clear();
    s->Render(mRd, matrices, &extra, true, 0, HGDynamicSurface::kAllGroups);
    ASSERT_EQ(pipeline.mDraws.size(), 4u);
    // All four draws share matrices[0], so they must give the same point. The opposite order would
    // turn and lift first, to (0, 1, 5), then scale and shift to (1, 1, 5), which the checks tell
    // apart.
    for (const RecordingPipeline::Draw& d : pipeline.mDraws)
    {
        // (1, 0, 0) through m[0] is (3, 0, 0), then the turn and lift: (0, 3, 5).
        DTVector3d out;
        const DTVector3d in(1.0f, 0.0f, 0.0f);
        HMTransformPoint(&out, &d.mMatrix.m[0][0], &in);
        EXPECT_NEAR(out.x, 0.0f, 1e-6);
        EXPECT_NEAR(out.y, 3.0f, 1e-6);
        EXPECT_NEAR(out.z, 5.0f, 1e-6);
    }
    // Only one material's meshes.
    pipeline.mDraws.clear();
    // Material 1 is used by meshes 2 and 3, in an opaque and a transparent group. Both are drawn,
    // each still with its own group's matrix, hence 2 and 3.
    s->Render(mRd, matrices, s->GetMaterialRecord(1));
    ASSERT_EQ(pipeline.mDraws.size(), 2u);
    EXPECT_EQ(pipeline.mDraws[0].mMatrix[3][0], 2.0f);
    EXPECT_EQ(pipeline.mDraws[1].mMatrix[3][0], 3.0f);
    // Clones: every mesh once.
    pipeline.mDraws.clear();
    s->Render(sHGCloneRenderData());
    ASSERT_EQ(pipeline.mDraws.size(), 4u);
    EXPECT_EQ(pipeline.mDraws[3].mForm, 4);
}

TEST_F(SurfaceTest, SkinnedPipelinesGetTheBoneMatricesThroughTheEffectBlock)
{
    lub::DynamicSurfaceDesc desc;
    // Code 0x2 skins from slot 1, the slot mBonePairIndex names; 0x4 would mean slot 2 and get the
    // surface refused. The recorder finds that slot as maBones[0].
    desc.mMaterials = {Coloured(1, 0x2)};
    desc.mMeshes = {Small(0, kHGVertexSkin | kHGVertexColor0 | kHGVertexTexCoord0)};
    desc.mBoneMatrixCount = 3;
    desc.mBonePairIndex = 1;
    HGDynamicSurface* s = Dynamic(desc);
    RecordingPipeline pipeline(0x2);
    Record(*s, pipeline);
    DTMatrix bones[3] = {DTMatrix::Identity(), DTMatrix::Identity(), DTMatrix::Identity()};
    const DTMatrix* matrices[3] = {&bones[0], &bones[1], &bones[2]};
    DTMatrix extra = DTMatrix::Identity();
    // The bones already place a skinned mesh, so without an extra matrix it is drawn with no model
    // matrix at all.
    s->Render(mRd, matrices, nullptr, false, 0, HGDynamicSurface::kAllGroups);
    s->Render(mRd, matrices, &extra, false, 0, HGDynamicSurface::kAllGroups);
    ASSERT_EQ(pipeline.mDraws.size(), 2u);
    EXPECT_EQ(pipeline.mDraws[0].mForm, 2);
    EXPECT_EQ(pipeline.mDraws[1].mForm, 3);  // the extra matrix is the skinned mesh's model matrix
    EXPECT_EQ(pipeline.mDraws[0].mPairSize, 12u);
    // The effect block holds the caller's own pointer array and not a copy, so the array has to
    // stay alive until the draw has used it.
    EXPECT_EQ(pipeline.mDraws[0].mPairMatrices, matrices);
}

TEST_F(SurfaceTest, TransparencySetsEveryMaterialsBlendType)
{
    lub::DynamicSurfaceDesc desc;
    desc.mMaterials = {Coloured(1), Coloured(2)};
    desc.mMeshes = {Small(0), Small(1)};
    HGDynamicSurface* s = Dynamic(desc);
    // Each pair is the transparency asked for and the blend type expected. Value 4 and the
    // out-of-range 99 both give 0, so an unknown value does not keep the blend type of the case
    // before it.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 5}, {4, 0}, {99, 0}};
    for (const auto& c : cases)
    {
        s->SetTransparency((eHGMaterialTransparency)c.first);
        EXPECT_EQ(s->GetMaterialRecord(0)->muBlendType, c.second) << c.first;
        EXPECT_EQ(s->GetMaterialRecord(1)->muBlendType, c.second) << c.first;
    }
}

TEST_F(SurfaceTest, StreamedOffsetsAreScaledAndGivenBackAtTheEndOfTheFrame)
{
    lub::DynamicSurfaceDesc desc;
    desc.mMaterials = {Coloured(1)};
    lub::MeshDesc odd = Small(0);  // 6 vertices
    // Three vertices have 9 components of 2 bytes, 18 bytes in all, so 2 bytes of padding are
    // needed to reach a multiple of 4. The 6-vertex mesh takes 36 bytes and needs none.
    lub::MeshDesc three;
    three.mPositions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    three.mStrips = {{0, 1, 2}};
    desc.mMeshes = {odd, three, Small(0)};
    HGDynamicSurface* s = Dynamic(desc);
    // Skipped word; mesh 0: data; mesh 1: data (3 vertices, padded); mesh 2: none.
    std::vector<uint8_t> stream;
    const auto put = [&stream](const void* p, size_t n)
    { stream.insert(stream.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
    // Each mesh begins with a 4-byte flag. A 1 is followed by a scale and three 16-bit values per
    // vertex; a 0 is followed by nothing.
    const uint32_t skip = 0xDEAD, yes = 1, no = 0;
    const float scale = 2.0f, half = 0.5f;
    put(&skip, 4);
    put(&yes, 4);
    put(&scale, 4);
    // The 18 values run from -9000 to 8000 in steps of 1000, so each component can be told from
    // the others. An offset is scale * value / 32767: the first x is about -0.549, and the last z,
    // value 17, is about 0.488.
    for (int16_t v = 0; v < 18; ++v)
    {
        const int16_t value = (int16_t)(v * 1000 - 9000);
        put(&value, 2);
    }
    put(&yes, 4);
    put(&half, 4);
    for (int16_t v = 0; v < 9; ++v)
    {
        // The largest 16-bit value stands for the whole scale, so each component comes out as 0.5.
        const int16_t value = 32767;
        put(&value, 2);
    }
    put(&no, 2);  // padding after an odd count
    put(&no, 4);
    DTMemoryCursor cursor(stream.data(), (uint32_t)stream.size());
    // Opens the frame that EndStream closes. In between the offset arrays stay attached to their
    // meshes, and sm_uiNumStreams is static, so it counts for all surfaces together.
    HGDynamicSurface_SP::BeginStream();
    EXPECT_EQ(s->ApplyStreamData(cursor), 0u);
    // Nothing may be left over: a reader that missed the padding would take the last mesh's flag
    // from the wrong place.
    EXPECT_EQ(cursor.GetRemaining(), 0u);
    ASSERT_NE(s->GetMesh(0)->mpStreamedOffsets, nullptr);
    EXPECT_FLOAT_EQ(s->GetMesh(0)->mpStreamedOffsets[0].x, 2.0f * -9000.0f / 32767.0f);
    EXPECT_FLOAT_EQ(s->GetMesh(0)->mpStreamedOffsets[5].z, 2.0f * 8000.0f / 32767.0f);
    EXPECT_FLOAT_EQ(s->GetMesh(1)->mpStreamedOffsets[2].y, 0.5f);
    EXPECT_EQ(s->GetMesh(2)->mpStreamedOffsets, nullptr);
    EXPECT_EQ(HGDynamicSurface_SP::sm_uiNumStreams, 2u);  // one record per new array
    DTMemoryCursor again(stream.data(), (uint32_t)stream.size());
    s->ApplyStreamData(again);
    EXPECT_EQ(HGDynamicSurface_SP::sm_uiNumStreams, 2u);  // the arrays exist: no new records
    HGDynamicSurface_SP::EndStream();
    EXPECT_EQ(s->GetMesh(0)->mpStreamedOffsets, nullptr);
    EXPECT_EQ(s->GetMesh(1)->mpStreamedOffsets, nullptr);
    EXPECT_EQ(HGDynamicSurface_SP::sm_uiNumStreams, 0u);
}

TEST_F(SurfaceTest, DamagedDynamicSurfacesAreRefusedAndWriteNothingOutsideThemselves)
{
    const uint32_t skin = kHGVertexSkin | kHGVertexColor0 | kHGVertexTexCoord0;
    struct Case
    {
        const char* mWhy;
        std::function<void(lub::DynamicSurfaceDesc&)> mDesc;  // damage to the description
        std::function<void(uint8_t*, uint32_t)> mBytes;       // damage to the written item (its start, record)
    };
    // Overwrites one word of mesh 0. The item has been written but no object constructed yet, so
    // the word at record + 8 is still an offset from the item's start and can be added to item
    // directly.
    const auto meshWord = [](uint8_t* item, uint32_t record, uint32_t word, uint32_t value)
    {
        uint32_t meshes;
        std::memcpy(&meshes, item + record + 8, 4);
        std::memcpy(item + meshes + 4 * word, &value, 4);
    };
    // Shifts a word instead of replacing it. The offset stays close to its target, so that the
    // alignment or element check is what trips and not the range check.
    const auto addToMeshWord = [](uint8_t* item, uint32_t record, uint32_t word, uint32_t add)
    {
        uint32_t meshes, value;
        std::memcpy(&meshes, item + record + 8, 4);
        std::memcpy(&value, item + meshes + 4 * word, 4);
        value += add;
        std::memcpy(item + meshes + 4 * word, &value, 4);
    };
    // A row damages the description, the written bytes or both, and gives a part of the report it
    // must cause. Among the mesh's words, 0 is its material, 2 the stride, 3 the vertices, 6 the
    // strip lengths, 13 and 14 the display list's size and offset, and 16 the effect block.
    const Case cases[] = {
        {"vertices of 12 bytes lie outside the data", nullptr,
         [&](uint8_t* i, uint32_t r) { meshWord(i, r, 3, 60000); }},
        {"a stride of 8 bytes", nullptr, [&](uint8_t* i, uint32_t r) { meshWord(i, r, 2, 8); }},
        {"a stride of 260 bytes", nullptr, [&](uint8_t* i, uint32_t r) { meshWord(i, r, 2, 260); }},
        {"strip index 2 names vertex 6 of 6", [](lub::DynamicSurfaceDesc& d) { d.mMeshes[0].mStrips[0][2] = 6; },
         nullptr},
        {"strip lengths lie outside the data", nullptr, [&](uint8_t* i, uint32_t r) { meshWord(i, r, 6, 1u << 30); }},
        {"strip 0 has 2 vertices", [](lub::DynamicSurfaceDesc& d) { d.mMeshes[0].mStrips[0].resize(2); }, nullptr},
        {"runs past its 32 bytes", nullptr,
         [&](uint8_t* i, uint32_t r)
         {
             // Word 14 of the mesh, byte 56, leads to the display list, whose draw is an opcode
             // byte followed by a 16-bit vertex count. A hundred vertices need at least a byte
             // each, more than 32 bytes can hold.
             uint32_t meshes, list;
             std::memcpy(&meshes, i + r + 8, 4);
             std::memcpy(&list, i + meshes + 56, 4);
             const uint16_t count = 100;
             std::memcpy(i + list + 1, &count, 2);
         }},
        {"display list of 40 bytes", nullptr, [&](uint8_t* i, uint32_t r) { meshWord(i, r, 13, 40); }},
        {"display list of 32 bytes that is not 32-byte aligned", nullptr,
         [&](uint8_t* i, uint32_t r) { addToMeshWord(i, r, 14, 4); }},
        {"is not a draw in vertex format 0", nullptr,
         [&](uint8_t* i, uint32_t r)
         {
             // The low three bits of a draw opcode select the vertex format: 0x98 is a triangle
             // strip in format 0, and 0x99 the same in format 1.
             uint32_t meshes, list;
             std::memcpy(&meshes, i + r + 8, 4);
             std::memcpy(&list, i + meshes + 56, 4);
             i[list] = 0x99;  // a triangle strip of vertex format 1
         }},
        {"names bone 3 with weight", [&](lub::DynamicSurfaceDesc& d)
         {
             // Bones 0 to 2 exist, so 3 is the first index out of range. It is put on vertex 5,
             // the last one, so a check that stops early would miss it.
             d.mMeshes[0] = Small(0, skin);
             d.mBoneMatrixCount = 3;
             d.mMaterials[0].mCodeLow = 0x2;
             d.mMeshes[0].mBones[4 * 5] = 3;
         },
         nullptr},
        {"material 0 skins from slot 2, the surface hands its bones to slot 1",
         [](lub::DynamicSurfaceDesc& d) { d.mMaterials[0].mCodeLow = 0x4; }, nullptr},
        {"is drawn with a material that is not one of the surface's", nullptr,
         [&](uint8_t* i, uint32_t r) { addToMeshWord(i, r, 0, 256); }},
        {"group 0 names meshes 0 to 2 of 1", [](lub::DynamicSurfaceDesc& d) { d.mGroups = {{0, 2}}; }, nullptr},
        {"1 opaque and 1 transparent groups of 1",
         [](lub::DynamicSurfaceDesc& d) { d.mOpaqueGroups = 1, d.mTransparentGroups = 1; }, nullptr},
        {"its 1 materials lie outside the data", nullptr,
         [](uint8_t* i, uint32_t r)
         {
             // The word at record + 40 is the offset of the materials, and one mebibyte lies far
             // past the end of this small item.
             const uint32_t far = 0x100000;
             std::memcpy(i + r + 40, &far, 4);
         }},
        {"it is skinned but has no effect block",
         [&](lub::DynamicSurfaceDesc& d)
         {
             // This row needs both kinds of damage: the description makes the mesh skinned, and
             // the word written afterwards takes its effect block away.
             d.mMeshes[0] = Small(0, skin);
             d.mBoneMatrixCount = 3;
         },
         [&](uint8_t* i, uint32_t r) { meshWord(i, r, 16, 0xFFFFFFFFu); }},
    };
    for (const Case& c : cases)
    {
        lub::DynamicSurfaceDesc desc;
        desc.mMaterials = {Coloured(1)};
        desc.mMeshes = {Small(0)};
        if (c.mDesc)
        {
            c.mDesc(desc);
        }
        gfxtest::SurfaceItem item = gfxtest::MakeSurfaceItem(desc);
        gfxtest::ItemImage image(*item.mItem);
        if (c.mBytes)
        {
            c.mBytes(image.Data(), item.mRecord);
        }
        // Place is not used here, because the bytes have to be damaged after the image is made and
        // before the constructor reads them.
        HGDynamicSurface* s = new (image.Data() + item.mRecord) HGDynamicSurface(image.Context());
        const std::string reports = gfxtest::TakeReports();
        EXPECT_NE(reports.find("dynamic surface of 1 meshes is refused"), std::string::npos) << c.mWhy << reports;
        EXPECT_NE(reports.find(c.mWhy), std::string::npos) << c.mWhy << ": " << reports;
        // A refused surface keeps no meshes and no groups, so the Render call below has nothing to
        // walk and must not reach a display list.
        EXPECT_EQ(s->GetMeshCount(), 0u) << c.mWhy;
        EXPECT_EQ(s->GetGroupCount(), 0u) << c.mWhy;
        // Marks the place in the call log from which the display-list calls are searched, so calls
        // made earlier do not count.
        const size_t mark = gfxtest::Mark();
        const DTMatrix* matrices[3] = {&DTMatrix::Identity(), &DTMatrix::Identity(), &DTMatrix::Identity()};
        s->Render(mRd, matrices, nullptr, false, 0, HGDynamicSurface::kAllGroups);
        EXPECT_TRUE(gfxtest::Calls("GXCallDisplayList", mark).empty()) << c.mWhy;
        EXPECT_TRUE(image.GuardsIntact()) << c.mWhy;
        s->~HGDynamicSurface();
    }
}

// Surface 1 of two damaged in its render-list table, surface 0 left whole: the damaged one is refused and
// draws nothing, the other keeps its mesh.
TEST_F(SurfaceTest, AStaticSurfaceWithADamagedRenderListTableIsRefusedAlone)
{
    enum Word
    {
        kListWord,      // the mesh's word in the render-list table
        kTableWord,     // the surface's word naming that table
        kMaterialWord,  // the mesh's material word
    };
    struct Case
    {
        const char* mWhat;
        Word mWord;
        uint32_t mBy;
        const char* mReport;
    };
    // The checks ask for the exact start of an element and not just a place inside the data. A
    // render list is 12 bytes, so adding 12 gives the address where a second list would begin;
    // half a material stays in range but is no material's start.
    const Case cases[] = {
        {"its word points 12 bytes past the only list", kListWord, 12,
         "names a render list that is not one of its container's"},
        {"the table moved by 2 bytes: inside the data, off its words", kTableWord, 2,
         "its render-list offsets lie outside the data"},
        {"its material word points into the middle of the only material", kMaterialWord, sizeof(sHGMaterial) / 2,
         "is drawn with a material that is not one of its container's"},
        {"its material word points just past the only material", kMaterialWord, sizeof(sHGMaterial),
         "is drawn with a material that is not one of its container's"},
    };
    for (const Case& c : cases)
    {
        lub::StaticContainerDesc desc;
        desc.mMaterials = {Coloured(10)};
        desc.mSurfaces = {{Small(0)}, {Small(0)}};
        HGStaticSurfaceContainer* container = Container(desc);
        uint8_t* base = mImage->Data();
        // The container's constructor has relocated the table itself, but an entry becomes an
        // address when its surface is built. Before ContinueCreation entry 1 is therefore still
        // the offset of surface 1's record.
        const uint32_t record = reinterpret_cast<const uint32_t*>(container->mppSurfaces)[1];
        uint32_t listWords, meshes, word;
        std::memcpy(&listWords, base + record + 12, 4);
        std::memcpy(&meshes, base + record + 8, 4);
        // With a single mesh in the surface, the first word of the table is that mesh's list, and
        // the first word of the mesh is its material.
        uint8_t* at = c.mWord == kTableWord ? base + record + 12 : c.mWord == kListWord ? base + listWords : base + meshes;
        std::memcpy(&word, at, 4);
        word += c.mBy;
        std::memcpy(at, &word, 4);
        // A refused surface does not hold up the creation: it counts as built, with no meshes.
        ASSERT_TRUE(container->ContinueCreation(mImage->Context())) << c.mWhat;
        EXPECT_NE(gfxtest::TakeReports().find(c.mReport), std::string::npos) << c.mWhat;
        EXPECT_EQ(container->GetSurface(1)->GetMeshCount(), 0u) << c.mWhat;
        EXPECT_EQ(container->GetSurface(0)->GetMeshCount(), 1u) << c.mWhat;
        // The next round replaces the image, so this container has to be destroyed while its bytes
        // still exist.
        mDestroy();
        mDestroy = nullptr;
    }
}
