// Skinning: CPU skinning against a double-precision reference, and the hardware-skinning conversion read back
// from the display lists it builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "Engine/Libraries/H/Graphics/GraphicsFixture_testutil.h"
#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Libraries/Base/Math/DTVector3d.h"
#include "Libraries/Base/Math/HMMath.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Platform/GX/GX.h"

namespace
{
// A loaded vertex of this format takes 56 bytes: position 12, four weights and four bone bytes 20,
// normal 12, colour 4 and texture coordinates 8.
const uint32_t kSkinFormat = kHGVertexSkin | kHGVertexNormal | kHGVertexColor0 | kHGVertexTexCoord0;

// Random bone poses: rotation, uneven scale and translation.
std::vector<DTMatrix> RandomBones(std::mt19937& rng, uint32_t count)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<DTMatrix> bones(count);
    for (DTMatrix& m : bones)
    {
        m = DTMatrix::Identity();
        // Adding 2 keeps z at 1 or more, so the axis can't have zero length and Normalize has
        // something to divide by.
        DTVector3d axis(u(rng), u(rng), u(rng) + 2.0f);
        axis.Normalize();
        m.Rotate(axis, 3.0f * u(rng));
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                // Each of the nine elements gets its own factor between 0.7 and 1.3, so the axes
                // are in general neither perpendicular nor of equal length, and skinning that took
                // bones for rigid would miss the reference.
                m[r][c] *= 1.0f + 0.3f * u(rng);
            }
        }
        m[3][0] = 5 * u(rng), m[3][1] = 5 * u(rng), m[3][2] = 5 * u(rng);
    }
    return bones;
}

// A grid mesh whose vertices get four random weights (summing to 1) of random bones below boneCount.
lub::MeshDesc RandomSkin(std::mt19937& rng, uint32_t columns, uint32_t rows, uint32_t boneCount)
{
    lub::MeshDesc m = gfxtest::Grid(columns, rows, kSkinFormat);
    // The lower bound keeps each weight above zero, so no vertex ends its sum early unless a test
    // edits the weights.
    std::uniform_real_distribution<float> u(0.05f, 1.0f);
    // Both ends of this distribution are included, hence the minus one. The same bone may turn up
    // twice in one vertex.
    std::uniform_int_distribution<int> bone(0, (int)boneCount - 1);
    for (size_t v = 0; v < m.mPositions.size() / 3; ++v)
    {
        float w[4], sum = 0;
        for (float& x : w)
        {
            // Stores the weight and adds it to the sum in one step; the division below then makes
            // the four add up to 1.
            sum += x = u(rng);
        }
        for (int k = 0; k < 4; ++k)
        {
            m.mWeights[4 * v + k] = w[k] / sum;
            // Bone indices are stored in a byte, so boneCount can be at most 256.
            m.mBones[4 * v + k] = (uint8_t)bone(rng);
        }
    }
    return m;
}

// Accumulates the reference in double, apart from the float vectors that the code under test
// writes.
struct D3
{
    double x, y, z;
};

// The Part's skinning in double precision: weights in stored order, stopping at the first zero.
void Reference(const lub::MeshDesc& m, const std::vector<DTMatrix>& bones, const std::vector<float>* offsets,
               std::vector<D3>& positions, std::vector<D3>& normals)
{
    const size_t n = m.mPositions.size() / 3;
    positions.assign(n, D3{0, 0, 0});
    normals.assign(n, D3{0, 0, 0});
    for (size_t v = 0; v < n; ++v)
    {
        double p[3] = {m.mPositions[3 * v], m.mPositions[3 * v + 1], m.mPositions[3 * v + 2]};
        // Offsets move the vertex before any bone applies, so each bone turns and scales them
        // along with the position.
        if (offsets != nullptr)
        {
            for (int k = 0; k < 3; ++k)
            {
                p[k] += (*offsets)[3 * v + k];
            }
        }
        const float* nv = &m.mNormals[3 * v];
        for (int k = 0; k < 4; ++k)
        {
            const double w = m.mWeights[4 * v + k];
            // The first weight counts even if it is zero, so (0, a, b, c) still adds the other
            // three. From the second on, a weight that is zero, negative or NaN ends the sum: (1,
            // 0, 0.5, 0.5) uses the first bone alone.
            if (k > 0 && !(w > 0))
            {
                break;
            }
            const DTMatrix& b = bones[m.mBones[4 * v + k]];
            positions[v].x += w * (p[0] * b[0][0] + p[1] * b[1][0] + p[2] * b[2][0] + b[3][0]);
            positions[v].y += w * (p[0] * b[0][1] + p[1] * b[1][1] + p[2] * b[2][1] + b[3][1]);
            positions[v].z += w * (p[0] * b[0][2] + p[1] * b[1][2] + p[2] * b[2][2] + b[3][2]);
            // Normals take the 3 x 3 part without the translation. They are neither normalised nor
            // put through an inverse transpose, so the result may not have length one.
            normals[v].x += w * (nv[0] * b[0][0] + nv[1] * b[1][0] + nv[2] * b[2][0]);
            normals[v].y += w * (nv[0] * b[0][1] + nv[1] * b[1][1] + nv[2] * b[2][1]);
            normals[v].z += w * (nv[0] * b[0][2] + nv[1] * b[1][2] + nv[2] * b[2][2]);
        }
    }
}

// A mesh record over the builder's vertex bytes.
struct PlainMesh
{
    // The record points into mBytes, so a copy of this object would still refer to the first one's
    // vertices; keep it in place while it is in use.
    explicit PlainMesh(const lub::MeshDesc& desc) : mBytes(lub::VertexBytes(desc))
    {
        // Pointers the test does not set, such as mpStreamedOffsets, have to start as null.
        std::memset(static_cast<void*>(&mMesh), 0, sizeof(mMesh));
        mMesh.muiVertexFormat = desc.mFormat;
        mMesh.muiVertexCount = (uint32_t)(desc.mPositions.size() / 3);
        // The stride comes from the bytes the builder produced, which needs at least one vertex.
        mMesh.muiStride = (uint32_t)(mBytes.size() / mMesh.muiVertexCount);
        mMesh.mpVertexData = mBytes.data();
        // Called last because it works from the fields of the record filled in above.
        HGPipelineWII::GetVertexDataFormat(&mMesh, mLayout);
    }
    std::vector<uint8_t> mBytes;
    sHGMesh mMesh;
    HGPipelineWII::VertexDataFormat mLayout;
};

// The result points into the given vector, which must not be resized or destroyed while the
// pointers are in use.
std::vector<const DTMatrix*> Pointers(const std::vector<DTMatrix>& bones)
{
    std::vector<const DTMatrix*> out;
    for (const DTMatrix& b : bones)
    {
        out.push_back(&b);
    }
    return out;
}

// Fixture for drawing skinned surfaces. It provides the global work memory that CPU skinning takes
// its buffers from, and keeps the surface in an item image whose memory it shares. Unless a test
// resets the pipelines for hardware skinning, the draws go through the CPU.
class SkinnedDrawTest : public gfxtest::PipelineTest
{
protected:
    void SetUp() override
    {
        gfxtest::PipelineTest::SetUp();
        mWork.reset(new DTAlignedWorkMemory<1>(mWorkBuffer, sizeof(mWorkBuffer)));
        // The global refers to the fixture's own allocator, so it is valid just between SetUp and
        // TearDown.
        memory::gpWorkMemory = mWork.get();
    }
    void TearDown() override
    {
        // A test that destroyed its surface itself has reset the image, and nothing is left to
        // destroy here.
        if (mImage)
        {
            mImage->At<HGDynamicSurface>(mItem.mRecord)->~HGDynamicSurface();
        }
        // Cleared before the fixture frees mWork, so the global does not outlive what it points
        // to.
        memory::gpWorkMemory = nullptr;
        gfxtest::PipelineTest::TearDown();
    }
    // The slot bit goes into the material's code and, through HGSkinSlotOf, into the surface's
    // bone pair index. Both come from one argument so that they can't disagree.
    HGDynamicSurface* Build(const lub::MeshDesc& mesh, uint32_t boneCount, uint32_t slotBit = 0x2)
    {
        lub::DynamicSurfaceDesc desc;
        lub::MaterialDesc material;
        material.mCodeLow = slotBit;
        desc.mMaterials.push_back(material);
        desc.mMeshes.push_back(mesh);
        desc.mBoneMatrixCount = boneCount;
        desc.mBonePairIndex = HGSkinSlotOf(slotBit);
        mItem = gfxtest::MakeSurfaceItem(desc);
        mImage.reset(new gfxtest::ItemImage(*mItem.mItem));
        return new (mImage->Data() + mItem.mRecord) HGDynamicSurface(mImage->Context());
    }
    // The pointer array is handed over as writable, which is why the hardware skinning test
    // compares it with a copy afterwards.
    void Draw(HGDynamicSurface* surface, std::vector<const DTMatrix*>& bones)
    {
        surface->Render(sHGRenderData(), bones.data(), nullptr, false, 0, HGDynamicSurface::kAllGroups);
    }

    // As a member, the buffer lives as long as the allocator over it and stays off the test
    // function's stack.
    alignas(16) uint8_t mWorkBuffer[256 * 1024];
    std::unique_ptr<DTAlignedWorkMemory<1>> mWork;
    gfxtest::SurfaceItem mItem;
    std::unique_ptr<gfxtest::ItemImage> mImage;
};

// What a converted mesh binds each corner to: its vertex, and the bones with their share.
struct Corner
{
    uint16_t mVertex;
    // Shares by bone index. A mix of a bone with itself adds up to one entry of 1.
    std::map<uint32_t, double> mMix;
};

// Walks each group's display list and turns each corner's matrix byte back into bones. The byte
// names a slot of the group, the slot a matrix index, and that index is either a bone or the
// result of a combination record.
std::vector<Corner> ReadConvertedCorners(const sHGMesh& mesh)
{
    const HeaderHWSkin& skin = *mesh.mpRuntimeHeader->mpHWSkin;
    const HGVertexLayout layout = HGGetVertexLayout(mesh.muiVertexFormat, true);
    std::vector<Corner> corners;
    for (uint32_t g = 0; g < skin.mucGroupCount; ++g)
    {
        const HeaderHWSkin::BatchGroup& group = skin.maGroups[g];
        const uint8_t* list = skin.mpDisplayLists + group.muiListOffset;
        for (uint32_t at = 0; at < group.muiListSize;)
        {
            // Zero is the GX no-op, which fills up lists, so it is stepped over.
            if (list[at] == 0)
            {
                ++at;
                continue;
            }
            EXPECT_EQ(list[at], (uint8_t)GX_TRIANGLES);
            uint16_t count;
            // The count follows a one-byte opcode and may sit at an odd address, hence the copy.
            std::memcpy(&count, list + at + 1, 2);
            at += 3;
            for (uint32_t c = 0; c < count; ++c)
            {
                const uint8_t value = list[at];
                // GX numbers position matrices three apart and the slots begin at matrix 2, so
                // valid bytes are 6, 9, 12 and so on; 12 is slot 2.
                EXPECT_EQ((value - 6) % 3, 0);
                const uint32_t slot = (value - 6u) / 3u;
                EXPECT_LT(slot, group.mucMatrixCount);
                const uint8_t matrix = group.maMatrixIndex[slot];
                Corner corner;
                // The first index after the matrix byte is that of the position, which identifies
                // the vertex.
                std::memcpy(&corner.mVertex, list + at + 1, 2);
                // Taken for a plain bone until a combination record turns out to write this matrix
                // index.
                corner.mMix[matrix] = 1.0;
                for (uint32_t k = 0; k < skin.mucComboCount; ++k)
                {
                    const HeaderHWSkin::Combination& r = skin.maCombos[k];
                    if (r.mucMatrixIndex == matrix)
                    {
                        corner.mMix.clear();
                        // Kind 0 is the 75/25 mix, in which bone A has the larger share; other
                        // kinds count as half and half. Adding instead of assigning keeps the sum
                        // at 1 if A and B are the same bone.
                        corner.mMix[r.mucBoneA] += r.muiKind == 0 ? 0.75 : 0.5;
                        corner.mMix[r.mucBoneB] += r.muiKind == 0 ? 0.25 : 0.5;
                    }
                }
                corners.push_back(corner);
                // One matrix byte and two bytes for each indexed attribute; a wrong step would
                // make the next corner read in the middle of this one.
                at += 1 + 2 * layout.muIndexedCount;
            }
        }
    }
    return corners;
}

// The mix the Part binds a vertex to: its heaviest bone, or a fixed mix of its two heaviest.
std::map<uint32_t, double> ExpectedMix(const float* w, const uint8_t* b)
{
    int order[4] = {0, 1, 2, 3};
    // The stable sort keeps the stored order for equal weights, so (0.5, 0.5) has the first stored
    // bone in front.
    std::stable_sort(order, order + 4, [&](int x, int y) { return w[x] > w[y]; });
    std::map<uint32_t, double> mix;
    const double w0 = w[order[0]];
    // The limits lie halfway between the shares on offer: 0.875 between 1 and 0.75, and 0.625
    // between 0.75 and 0.5. Weights beyond the two heaviest are dropped.
    if (w0 >= 0.875)
    {
        mix[b[order[0]]] = 1.0;
    }
    else
    {
        // The shares are exact in binary, so 0.75 + 0.25 of the same bone is exactly 1 and the
        // maps can be compared with ==.
        mix[b[order[0]]] += w0 >= 0.625 ? 0.75 : 0.5;
        mix[b[order[1]]] += w0 >= 0.625 ? 0.25 : 0.5;
    }
    return mix;
}

// The triangles of the strips, as (a, b, c) with the strip's winding.
std::multiset<std::vector<uint16_t>> StripTriangles(const lub::MeshDesc& m)
{
    std::multiset<std::vector<uint16_t>> out;
    for (const std::vector<uint16_t>& s : m.mStrips)
    {
        // Adding 2 to k instead of subtracting from the unsigned size also copes with strips
        // shorter than three, which give no triangles.
        for (size_t k = 0; k + 2 < s.size(); ++k)
        {
            // Strips alternate their winding, so odd triangles swap their last two corners: the
            // strip 0, 1, 2, 3 gives (0, 1, 2) and (1, 3, 2). The first corner stays first, and a
            // rotated triple such as (1, 2, 0) would count as different.
            out.insert(k % 2 == 0 ? std::vector<uint16_t>{s[k], s[k + 1], s[k + 2]}
                                  : std::vector<uint16_t>{s[k], s[k + 2], s[k + 1]});
        }
    }
    return out;
}
}  // namespace

TEST(HGPipelineWIISkinning, CpuSkinningMatchesADoublePrecisionReferenceForRandomPoses)
{
    std::mt19937 rng(20240611);
    for (int pose = 0; pose < 20; ++pose)
    {
        const std::vector<DTMatrix> bones = RandomBones(rng, 6);
        const std::vector<const DTMatrix*> pointers = Pointers(bones);
        lub::MeshDesc desc = RandomSkin(rng, 7, 3, 6);
        if (pose % 4 == 1)
        {
            desc.mWeights[0] = 0.0f;  // a zero second weight ends the sum early
        }
        PlainMesh m(desc);
        const uint32_t n = m.mMesh.muiVertexCount;
        std::vector<DTVector3d> positions(n), normals(n), offsets(n);
        std::vector<float> offsetValues;
        // Even poses add streamed offsets. The poses with an edited weight are odd, so the two are
        // not combined.
        const bool streamed = pose % 2 == 0;
        for (uint32_t v = 0; v < n; ++v)
        {
            // The offsets differ by vertex, so one applied to the wrong vertex shows: vertex 10
            // gets (0.1, -0.2, 0.5).
            offsets[v] = DTVector3d(0.01f * v, -0.02f * v, 0.5f);
            // The same offsets as flat floats, the form Reference takes.
            offsetValues.insert(offsetValues.end(), {offsets[v].x, offsets[v].y, offsets[v].z});
        }
        m.mMesh.mpStreamedOffsets = streamed ? offsets.data() : nullptr;
        ASSERT_TRUE(HGPipelineWII::UpdateSkinnedVertices(&m.mMesh, positions.data(), normals.data(), m.mLayout,
                                                         pointers.data(), 6));
        std::vector<D3> p, nrm;
        Reference(desc, bones, streamed ? &offsetValues : nullptr, p, nrm);
        for (uint32_t v = 0; v < n; ++v)
        {
            // The tolerance grows with the coordinate because float rounding does: at 5 it is
            // 1.2e-4. The normals stay near length one, so a fixed tolerance does for them.
            EXPECT_NEAR(positions[v].x, p[v].x, 2e-5 * (1 + std::fabs(p[v].x))) << pose << " " << v;
            EXPECT_NEAR(positions[v].y, p[v].y, 2e-5 * (1 + std::fabs(p[v].y))) << pose << " " << v;
            EXPECT_NEAR(positions[v].z, p[v].z, 2e-5 * (1 + std::fabs(p[v].z))) << pose << " " << v;
            EXPECT_NEAR(normals[v].x, nrm[v].x, 2e-5) << pose << " " << v;
            EXPECT_NEAR(normals[v].z, nrm[v].z, 2e-5) << pose << " " << v;
        }
        // The offsets are destroyed before the mesh at the end of this pass, so the pointer to
        // them is dropped first.
        m.mMesh.mpStreamedOffsets = nullptr;
    }
}

TEST(HGPipelineWIISkinning, WeightsStopAtTheFirstZeroAndBonesBeyondTheSkeletonAreRefused)
{
    std::mt19937 rng(5);
    const std::vector<DTMatrix> bones = RandomBones(rng, 3);
    const std::vector<const DTMatrix*> pointers = Pointers(bones);
    lub::MeshDesc desc = gfxtest::Grid(3, 1, kSkinFormat);
    for (size_t v = 0; v < 8; ++v)
    {
        // Without the stop at the second weight these would add up to 2 and bring in bone 2; with
        // it, bone 1 alone moves the vertex.
        const float w[4] = {1.0f, 0.0f, 0.5f, 0.5f};
        std::memcpy(&desc.mWeights[4 * v], w, 16);
        desc.mBones[4 * v] = 1, desc.mBones[4 * v + 1] = 0, desc.mBones[4 * v + 2] = 2, desc.mBones[4 * v + 3] = 2;
    }
    PlainMesh m(desc);
    std::vector<DTVector3d> positions(8);
    // Null for the normals asks for positions alone.
    ASSERT_TRUE(HGPipelineWII::UpdateSkinnedVertices(&m.mMesh, positions.data(), nullptr, m.mLayout,
                                                     pointers.data(), 3));
    for (size_t v = 0; v < 8; ++v)
    {
        DTVector3d only;
        const DTVector3d p(desc.mPositions[3 * v], desc.mPositions[3 * v + 1], desc.mPositions[3 * v + 2]);
        // The expected point is the stored one taken through bone 1 with its full weight.
        HMTransformPoint(&only, &bones[1].m[0][0], &p);
        EXPECT_NEAR(positions[v].x, only.x, 1e-5);
        EXPECT_NEAR(positions[v].y, only.y, 1e-5);
    }
    // Bone 2 of a two-bone skeleton: refused before anything past the array is read.
    EXPECT_FALSE(HGPipelineWII::UpdateSkinnedVertices(&m.mMesh, positions.data(), nullptr, m.mLayout,
                                                      pointers.data(), 1));
}

TEST_F(SkinnedDrawTest, CpuSkinnedStripsSendTheSkinnedPositionsAndIndexTheRest)
{
    std::mt19937 rng(9);
    std::vector<DTMatrix> bones = RandomBones(rng, 4);
    std::vector<const DTMatrix*> pointers = Pointers(bones);
    const lub::MeshDesc desc = RandomSkin(rng, 5, 2, 4);
    HGDynamicSurface* surface = Build(desc, 4);
    Draw(surface, pointers);
    const auto draws = gfxtest::Calls("GXDraw");
    ASSERT_EQ(draws.size(), 2u);  // one triangle strip per strip
    EXPECT_EQ(draws[0].args[0], (uint32_t)GX_TRIANGLESTRIP);
    // Five columns have six vertices on each edge, so a strip has twelve.
    EXPECT_EQ(draws[1].args[2], 12u);
    const platform::gx::State& gx = platform::gx::GetState();
    // Skinned positions and normals exist just for this draw and are sent by value; colour and
    // coordinates do not change and are still indexed from the mesh.
    EXPECT_EQ(gx.vtxDesc[GX_VA_POS], (uint8_t)GX_DIRECT);
    EXPECT_EQ(gx.vtxDesc[GX_VA_NRM], (uint8_t)GX_DIRECT);
    EXPECT_EQ(gx.vtxDesc[GX_VA_CLR0], (uint8_t)GX_INDEX16);
    EXPECT_EQ(gx.vtxDesc[GX_VA_TEX0], (uint8_t)GX_INDEX16);
    // The last strip's first vertex: position and normal as skinned, then the colour's and coordinates' index.
    std::vector<D3> p, n;
    Reference(desc, bones, nullptr, p, n);
    const uint16_t index = desc.mStrips[1][0];
    const std::vector<uint8_t> bytes = platform::gx::LastDrawVertices();
    // Each vertex takes 28 bytes: 24 of position and normal and two indices of 2 bytes.
    ASSERT_EQ(bytes.size(), 12u * (12 + 12 + 2 + 2));
    float sent[6];
    std::memcpy(sent, bytes.data(), 24);
    EXPECT_NEAR(sent[0], p[index].x, 1e-4);
    EXPECT_NEAR(sent[2], p[index].z, 1e-4);
    // Elements 3 to 5 are the normal, so 4 is its y.
    EXPECT_NEAR(sent[4], n[index].y, 1e-4);
    uint16_t indices[2];
    std::memcpy(indices, bytes.data() + 24, 4);
    EXPECT_EQ(indices[0], index);
    EXPECT_EQ(indices[1], index);
    EXPECT_EQ(mWork->GetUsed(), 0);  // both buffers given back
    EXPECT_TRUE(gfxtest::TakeReports().empty());
}

TEST_F(SkinnedDrawTest, CpuSkinnedMeshesThatCannotBeDrawnAreReported)
{
    std::mt19937 rng(10);
    std::vector<DTMatrix> bones = RandomBones(rng, 3);
    std::vector<const DTMatrix*> pointers = Pointers(bones);
    struct Case
    {
        uint32_t mFormat;
        uint32_t mBonesGiven;
        bool mWork;
        const char* mReport;
    };
    const Case cases[] = {
        {kHGVertexSkin | kHGVertexColor0, 3, true, "attributes are not colour 0 and texture coordinates 0"},
        {kSkinFormat, 2, true, "bone indices reach beyond the bones it was given"},
        {kSkinFormat, 3, false, "the work memory has no room"},
    };
    for (const Case& c : cases)
    {
        // Grid gives the bone indices here; the draw with two matrices must be refused, the one
        // with three must pass the bone check.
        lub::MeshDesc desc = gfxtest::Grid(4, 1, c.mFormat);
        HGDynamicSurface* surface = Build(desc, 3);
        // Null stands for work memory without room; mWork itself stays alive for the check of its
        // use below.
        memory::gpWorkMemory = c.mWork ? mWork.get() : nullptr;
        // A vector of exactly the matrices given, so the array ends where the surface's count says
        // it does.
        std::vector<const DTMatrix*> given(pointers.begin(), pointers.begin() + c.mBonesGiven);
        surface->muiBoneMatrixCount = c.mBonesGiven;  // the owner hands fewer matrices than the mesh names
        const size_t mark = gfxtest::Mark();
        Draw(surface, given);
        EXPECT_TRUE(gfxtest::Calls("GXDraw", mark).empty()) << c.mReport;
        EXPECT_NE(gfxtest::TakeReports().find(c.mReport), std::string::npos) << c.mReport;
        // A refused draw must also give back whatever it took before it gave up.
        EXPECT_EQ(mWork->GetUsed(), 0);
        surface->~HGDynamicSurface();
        mImage.reset();
        goHGPipelineMgr.Terminate();
    }
}

TEST_F(SkinnedDrawTest, HardwareSkinningBindsEveryVertexToItsHeaviestBoneOrAFixedMix)
{
    // Set before the surface is built and drawn, since the fixture otherwise leaves skinning to
    // the CPU.
    ResetPipelines(HGPipelineWII::kHardwareSkinning);
    std::mt19937 rng(11);
    lub::MeshDesc desc = RandomSkin(rng, 9, 2, 5);  // 30 vertices
    // The Part's edge weights on the first vertices; the rest random.
    const float edges[4][4] = {{0.875f, 0.125f, 0, 0}, {0.874f, 0.126f, 0, 0}, {0.6f, 0.4f, 0, 0}, {0.1f, 0.2f, 0.3f, 0.4f}};
    // Expected results: vertex 0 is on the limit and takes one bone; 0.874 falls to 75/25; 0.6
    // falls to 50/50; the last vertex takes its fourth and third bones, half each.
    for (int v = 0; v < 4; ++v)
    {
        std::memcpy(&desc.mWeights[4 * v], edges[v], 16);
    }
    std::vector<DTMatrix> bones = RandomBones(rng, 5);
    std::vector<const DTMatrix*> pointers = Pointers(bones);
    const std::vector<const DTMatrix*> before = pointers;
    HGDynamicSurface* surface = Build(desc, 5);
    Draw(surface, pointers);
    const sHGMesh& mesh = *surface->GetMesh(0);
    ASSERT_NE(mesh.mpRuntimeHeader, nullptr);
    ASSERT_NE(mesh.mpRuntimeHeader->mpHWSkin, nullptr);
    // A converted vertex is far smaller than the 56 bytes loaded, so offsets from the loaded
    // layout do not hold for it.
    EXPECT_EQ(mesh.muiStride, 16u);  // 6 + 3 + 2 + 4, no skin block
    const std::vector<Corner> corners = ReadConvertedCorners(mesh);
    std::multiset<std::vector<uint16_t>> triangles;
    for (size_t c = 0; c + 2 < corners.size(); c += 3)
    {
        triangles.insert({corners[c].mVertex, corners[c + 1].mVertex, corners[c + 2].mVertex});
    }
    // Batches may send triangles in any order, so multisets are compared: none may be lost,
    // doubled or wound the other way.
    EXPECT_EQ(triangles, StripTriangles(desc));
    for (const Corner& c : corners)
    {
        EXPECT_EQ(c.mMix, ExpectedMix(&desc.mWeights[4 * c.mVertex], &desc.mBones[4 * c.mVertex])) << c.mVertex;
    }
    // The owner's array is as it was, and the draw sent one display list per batch group.
    EXPECT_EQ(pointers, before);
    EXPECT_EQ(gfxtest::Calls("GXCallDisplayList").size(), mesh.mpRuntimeHeader->mpHWSkin->mucGroupCount);
    EXPECT_TRUE(gfxtest::TakeReports().empty());
}

TEST_F(SkinnedDrawTest, MixesAreSharedByTheirBonesAndTakeTheFreeIndicesFromTheTop)
{
    ResetPipelines(HGPipelineWII::kHardwareSkinning);
    struct Case
    {
        // Weight of the first bone of vertices 0 and 1; the second bone gets the rest.
        float mW0;
        // The bone pairs of vertex 0 and of vertex 1.
        uint8_t mA1, mB1, mA2, mB2;
        uint8_t mRigidBone;  // the other vertices' bone
        uint32_t mCombos;
        uint8_t mFirstIndex;
    };
    // Half of each is the same matrix in either order, so swapped pairs share a record. At 0.7 the
    // mix is 75/25, where the order matters, and (3, 7) and (7, 3) need one each.
    const Case cases[] = {
        {0.5f, 3, 7, 7, 3, 0, 1, 255},    // 50/50 of (3, 7) and (7, 3): one record
        {0.7f, 3, 7, 7, 3, 0, 2, 255},    // 75/25: two
        {0.5f, 3, 7, 3, 7, 255, 1, 254},  // bone 255 is some vertex's heaviest: the mix takes 254
    };
    for (const Case& c : cases)
    {
        lub::MeshDesc desc = gfxtest::Grid(9, 1, kSkinFormat);  // 20 vertices
        // All vertices start bound to the rigid bone; the first two are then overwritten with the
        // mixes.
        for (size_t v = 0; v < 20; ++v)
        {
            const float w[4] = {1, 0, 0, 0};
            std::memcpy(&desc.mWeights[4 * v], w, 16);
            desc.mBones[4 * v] = c.mRigidBone;
            desc.mBones[4 * v + 1] = 0;
        }
        const float mix[4] = {c.mW0, 1.0f - c.mW0, 0, 0};
        std::memcpy(&desc.mWeights[0], mix, 16);
        std::memcpy(&desc.mWeights[4], mix, 16);
        desc.mBones[0] = c.mA1, desc.mBones[1] = c.mB1, desc.mBones[4] = c.mA2, desc.mBones[5] = c.mB2;
        std::mt19937 rng(12);
        // With 256 bones each byte value names a bone, so a mix has to reuse the index of a bone
        // that no vertex is bound to.
        std::vector<DTMatrix> bones = RandomBones(rng, 256);
        std::vector<const DTMatrix*> pointers = Pointers(bones);
        HGDynamicSurface* surface = Build(desc, 256);
        Draw(surface, pointers);
        const HeaderHWSkin& skin = *surface->GetMesh(0)->mpRuntimeHeader->mpHWSkin;
        EXPECT_EQ(skin.mucComboCount, c.mCombos) << c.mW0;
        EXPECT_EQ(skin.maCombos[0].mucMatrixIndex, c.mFirstIndex) << c.mW0;
        EXPECT_EQ(skin.maCombos[0].mucBoneA, c.mA1);
        surface->~HGDynamicSurface();
        mImage.reset();
    }
}

TEST_F(SkinnedDrawTest, OneBoneMakesOneGroupOfOneMatrixLoadedWithItsBoneAndDequantisation)
{
    ResetPipelines(HGPipelineWII::kHardwareSkinning);
    lub::MeshDesc desc = gfxtest::Grid(9, 1, kSkinFormat);
    for (size_t v = 0; v < 20; ++v)
    {
        const float w[4] = {1, 0, 0, 0};
        std::memcpy(&desc.mWeights[4 * v], w, 16);
        desc.mBones[4 * v] = 2, desc.mBones[4 * v + 1] = 0;
    }
    std::mt19937 rng(13);
    std::vector<DTMatrix> bones = RandomBones(rng, 3);
    std::vector<const DTMatrix*> pointers = Pointers(bones);
    HGDynamicSurface* surface = Build(desc, 3);
    Draw(surface, pointers);
    const sHGMesh& mesh = *surface->GetMesh(0);
    const HeaderHWSkin& skin = *mesh.mpRuntimeHeader->mpHWSkin;
    // One bone needs one matrix, so nothing forces a second batch.
    ASSERT_EQ(skin.mucGroupCount, 1u);
    EXPECT_EQ(skin.maGroups[0].mucMatrixCount, 1u);
    EXPECT_EQ(skin.maGroups[0].maMatrixIndex[0], 2u);
    // Position matrix 2 (GX index 6) takes a stored vertex to the view of its skinned position.
    const platform::gx::State& gx = platform::gx::GetState();
    const sHGMeshRuntimeHeader& h = *mesh.mpRuntimeHeader;
    for (uint32_t v : {0u, 7u, 19u})
    {
        uint16_t q[3];
        // A converted position is three 16-bit integers at the start of the vertex.
        std::memcpy(q, mesh.mpVertexData + v * mesh.muiStride, 6);
        const DTVector3d p(desc.mPositions[3 * v], desc.mPositions[3 * v + 1], desc.mPositions[3 * v + 2]);
        DTVector3d world;
        HMTransformPoint(&world, &bones[2].m[0][0], &p);
        // The fixture's camera stands unrotated at z = -10, so x and z change sign: (1, 2, 3) is
        // seen at (-1, 2, -13).
        const double view[3] = {-world.x, world.y, -(world.z + 10.0)};
        for (int r = 0; r < 3; ++r)
        {
            // The raw integers go in unscaled, because the loaded matrix has to contain the step
            // and origin of the quantisation along with bone and view.
            const double got = gx.posMtx[2][r][0] * q[0] + gx.posMtx[2][r][1] * q[1] + gx.posMtx[2][r][2] * q[2] +
                               gx.posMtx[2][r][3];
            // The tolerance is twelve quantisation steps, which leaves room for the rounding of
            // three coordinates after the bone and the sum have enlarged it.
            EXPECT_NEAR(got, view[r], 4.0 * h.mafPosStep[0] * 3) << v << " " << r;
        }
    }
    EXPECT_EQ(gx.vtxDesc[GX_VA_PNMTXIDX], (uint8_t)GX_DIRECT);
}

TEST_F(SkinnedDrawTest, AMeshABatchCannotCoverIsSkinnedOnTheCpuReportedOnce)
{
    ResetPipelines(HGPipelineWII::kHardwareSkinning);
    // A fan strip around vertex 0: its triangles reach ten distinct bones from bone 0.
    lub::MeshDesc desc;
    desc.mFormat = kSkinFormat;
    std::vector<uint16_t> strip;
    for (uint16_t v = 0; v < 20; ++v)
    {
        desc.mPositions.insert(desc.mPositions.end(), {std::cos(v * 0.3f), std::sin(v * 0.3f), 0.0f});
        desc.mNormals.insert(desc.mNormals.end(), {0, 0, 1});
        desc.mColors0.push_back(0xFFFFFFFFu);
        desc.mTexCoords0.insert(desc.mTexCoords0.end(), {0, 0});
        desc.mWeights.insert(desc.mWeights.end(), {1, 0, 0, 0});
        // Even vertices use bone 0 and odd ones a bone of their own: vertex 1 has bone 1, vertex 3
        // bone 2 and vertex 19 bone 10, eleven bones in all, within the twelve given.
        desc.mBones.insert(desc.mBones.end(), {(uint8_t)(v % 2 == 0 ? 0 : 1 + v / 2), 0, 0, 0});
        strip.push_back(v);
    }
    desc.mStrips.push_back(strip);
    std::mt19937 rng(14);
    std::vector<DTMatrix> bones = RandomBones(rng, 12);
    std::vector<const DTMatrix*> pointers = Pointers(bones);
    HGDynamicSurface* surface = Build(desc, 12);
    Draw(surface, pointers);
    // The second draw shows that falling back to the CPU goes on working while the report is not
    // repeated.
    Draw(surface, pointers);
    const std::string reports = gfxtest::TakeReports();
    EXPECT_NE(reports.find("skinned on the CPU: a batch of its triangles would need more than 8 matrices"),
              std::string::npos)
        << reports;
    EXPECT_EQ(reports.find("skinned on the CPU", reports.find("skinned on the CPU") + 1), std::string::npos);
    EXPECT_EQ(gfxtest::Calls("GXDraw").size(), 2u);  // a triangle strip each time
    // The failed conversion must leave the vertex data alone, since CPU skinning still reads the
    // weights and bones that a converted vertex no longer has.
    EXPECT_EQ(surface->GetMesh(0)->muiStride, 56u);  // the vertices as loaded
}
