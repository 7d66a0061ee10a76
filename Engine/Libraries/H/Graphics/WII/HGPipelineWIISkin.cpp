// Skinning: the one-time conversion of a skinned mesh into matrix-indexed display lists (each vertex bound to
// its heaviest bone or to a fixed 75/25 or 50/50 mix of its two heaviest), their draw, and CPU skinning with
// up to four weights.
#include <cstring>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGGPUBuffer.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/WII/HGMtx.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Math/DTVector3d.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"

namespace
{
// A draw group can hold eight position matrices. Slot s is loaded at index 3 * s + 6, so slots 0
// to 7 take indices 6 to 27, the last eight of the ten position matrices GX has.
const uint32_t kMaxBatchMatrices = 8;
const uint32_t kMinConvertedVertices = 18;  // packing must leave room for the run-time header

// A copy of one vertex's 20 skin bytes. OrderWeights sorts the copy only; the mesh keeps its
// stored order, which the CPU path reads.
struct SkinVertex
{
    float mafWeight[4];
    uint8_t maBone[4];
};

SkinVertex ReadSkin(const uint8_t* vertex, uint32_t weightsAt)
{
    SkinVertex s;
    std::memcpy(s.mafWeight, vertex + weightsAt, 16);
    std::memcpy(s.maBone, vertex + weightsAt + 16, 4);
    return s;
}

// Weight 0 the largest and weight 1 the second largest, bones swapped along.
void OrderWeights(SkinVertex& s)
{
    // Two passes of a selection sort settle the two largest weights and leave the other two in no
    // particular order. {0.1, 0.2, 0.6, 0.1} becomes {0.6, 0.2, 0.1, 0.1}. Equal weights are not
    // swapped, so two vertices split evenly between the same bones can come out with those bones
    // in opposite order.
    for (int first = 0; first < 2; ++first)
    {
        for (int k = first + 1; k < 4; ++k)
        {
            if (s.mafWeight[first] < s.mafWeight[k])
            {
                std::swap(s.mafWeight[first], s.mafWeight[k]);
                std::swap(s.maBone[first], s.maBone[k]);
            }
        }
    }
}

// A set of matrices and the corners that use them. The position of a matrix in mMatrices is the
// slot its corners store, so the list may grow at its end but must not be reordered without
// rewriting outSlots. An empty list marks a record that was merged into the batch ahead of it.
struct Batch
{
    std::vector<uint8_t> mMatrices;  // matrix indices, at most 8
    uint32_t muiFirst = 0;           // range of the output corner list
    uint32_t muiEnd = 0;
};

// Returns the list's size when m is absent, so callers test for membership by comparing the result
// with size().
uint32_t PositionIn(const std::vector<uint8_t>& list, uint8_t m)
{
    for (uint32_t i = 0; i < list.size(); ++i)
    {
        if (list[i] == m)
        {
            return i;
        }
    }
    return (uint32_t)list.size();
}

// Bytes of one group's display list: triangle draws of at most 65535 corners, each corner a matrix index
// and a 16-bit index per attribute, padded to 32.
uint32_t GroupListBytes(uint32_t corners, uint32_t indexed)
{
    // Rounds up: 65535 corners need one draw, 65536 need two. As 65535 is a multiple of 3,
    // splitting there does not cut a triangle apart.
    const uint32_t draws = (corners + 65534u) / 65535u;
    // Each draw starts with a command byte and a 16-bit vertex count. 300 corners with three
    // indexed attributes take 3 + 300 * 7 = 2103 bytes, padded to 2112.
    const uint32_t bytes = 3u * draws + corners * (1u + 2u * indexed);
    return (bytes + 31u) & ~31u;
}
}  // namespace

// Assigns matrices to vertices, unrolls the strips, batches and merges triangles, then records one
// display list per group and packs the vertices. Whatever can refuse the mesh comes first and only
// reads it, so a false return leaves mesh and layout as they were for CPU skinning. Once a refusal
// is set, the remaining loops fall through to the report.
bool HGPipelineWII::ConvertSkinnedMesh(sHGMesh* mesh, VertexDataFormat& layout)
{
    const uint32_t n = mesh->muiVertexCount;
    const uint32_t stride = mesh->muiStride;
    const HGVertexLayout& plain = layout.mLayout;
    const uint32_t weightsAt = plain.maOffset[kHGAttrSkinWeights];
    const char* refusal = nullptr;
    if (n < kMinConvertedVertices)
    {
        refusal = "it has fewer than 18 vertices";
    }

    // Matrix index of every vertex: its heaviest bone, or a combination taken from 255 downwards.
    bool used[256] = {};
    std::vector<SkinVertex> skin(n);
    // All heaviest bones have to be marked before the next loop hands out indices for mixes; in a
    // single pass a mix could take an index that a later vertex needs for its bone. The second
    // bone of a mix needs no mark, because CreateComboMatrices reads bones from the caller's array
    // and not from the matrix table.
    for (uint32_t v = 0; v < n && refusal == nullptr; ++v)
    {
        skin[v] = ReadSkin(mesh->mpVertexData + v * stride, weightsAt);
        OrderWeights(skin[v]);
        used[skin[v].maBone[0]] = true;
    }
    HeaderHWSkin header;
    std::memset(&header, 0, sizeof(header));
    for (HeaderHWSkin::Combination& c : header.maCombos)
    {
        c.muiKind = 1;
    }
    uint32_t combos = 0;
    // Signed, so that the search can step below 0 and show that no index is left.
    int32_t nextFree = 255;
    uint32_t highest = 0;
    std::vector<uint8_t> matrixOf(n);
    for (uint32_t v = 0; v < n && refusal == nullptr; ++v)
    {
        const SkinVertex& s = skin[v];
        const uint8_t a = s.maBone[0], b = s.maBone[1];
        highest = a > highest ? a : highest;
        // The limits lie halfway between the mixes on offer: 0.875 between 1 and 0.75, 0.625
        // between 0.75 and 0.5. A heaviest weight of 0.9 binds to one bone, 0.7 gives the 75/25
        // mix and 0.55 the 50/50 mix. Third and fourth weights are dropped.
        if (s.mafWeight[0] >= 0.875f)
        {
            matrixOf[v] = a;
            continue;
        }
        // The second bone counts towards the highest index only when a mix reads it, so a stray
        // index beside a negligible weight does not stop the mesh from being drawn.
        highest = b > highest ? b : highest;
        const uint32_t kind = s.mafWeight[0] >= 0.625f ? 0u : 1u;
        uint32_t found = combos;
        for (uint32_t c = 0; c < combos && found == combos; ++c)
        {
            const HeaderHWSkin::Combination& r = header.maCombos[c];
            // An even mix is the same with its bones exchanged, so both orders share one matrix. A
            // 75/25 mix is not, and matches in the same order only.
            if (r.muiKind == kind &&
                ((r.mucBoneA == a && r.mucBoneB == b) || (kind == 1 && r.mucBoneA == b && r.mucBoneB == a)))
            {
                found = c;
            }
        }
        if (found == combos)
        {
            // Steps over indices held by heaviest bones or earlier mixes. If bone 255 is some
            // vertex's heaviest, the first mix gets 254.
            while (nextFree >= 0 && used[nextFree])
            {
                --nextFree;
            }
            if (nextFree < 0)
            {
                refusal = "its bone mixes and heaviest bones need more than 256 matrix indices";
                break;
            }
            used[nextFree] = true;
            header.maCombos[combos] = HeaderHWSkin::Combination{a, b, (uint8_t)nextFree, 0, kind};
            ++combos;
        }
        // For a new mix, found still holds the old value of combos, which is the position of the
        // entry just written.
        matrixOf[v] = header.maCombos[found].mucMatrixIndex;
    }

    // The strips as a triangle list.
    std::vector<uint16_t> triangles;
    const uint16_t* index = mesh->mpIndices;
    for (uint32_t strip = 0; strip < mesh->muiStripCount && refusal == nullptr; ++strip)
    {
        const uint32_t length = mesh->mpStripLengths[strip];
        for (uint32_t k = 0; k + 2 < length; ++k)
        {
            // Every second triangle of a strip has the opposite winding, so its last two corners
            // are exchanged to keep all facing the same way. Strip 10, 11, 12, 13 gives (10, 11,
            // 12) and (11, 13, 12).
            const bool odd = (k & 1) != 0;
            triangles.push_back(index[k]);
            triangles.push_back(index[odd ? k + 2 : k + 1]);
            triangles.push_back(index[odd ? k + 1 : k + 2]);
        }
        // Moves on by the whole strip, also when it was shorter than three indices and gave no
        // triangle.
        index += length;
    }

    // Batches of triangles whose corners need at most 8 matrices.
    const uint32_t triangleCount = (uint32_t)triangles.size() / 3;
    std::vector<bool> taken(triangleCount, false);
    std::vector<uint16_t> outIndices;
    std::vector<uint8_t> outSlots;
    std::vector<Batch> batches;
    // Appends a triangle's corners to the two parallel output lists. The batch must already
    // contain the matrices of all three corners, otherwise PositionIn would yield a slot with no
    // matrix behind it.
    const auto take = [&](Batch& batch, uint32_t t)
    {
        for (int c = 0; c < 3; ++c)
        {
            const uint16_t v = triangles[3 * t + c];
            outIndices.push_back(v);
            outSlots.push_back((uint8_t)PositionIn(batch.mMatrices, matrixOf[v]));
        }
        taken[t] = true;
    };
    // Each matrix in turn opens a batch and collects the untaken triangles that touch it, so none
    // touching it remain afterwards. As every corner's matrix is marked in used, each triangle
    // ends up in exactly one batch. The triangles of one matrix are not split over several
    // batches: if they need more than eight matrices together, the whole mesh is refused.
    for (uint32_t m = 0; m < 256 && refusal == nullptr; ++m)
    {
        if (!used[m])
        {
            continue;
        }
        Batch batch;
        batch.mMatrices.push_back((uint8_t)m);
        batch.muiFirst = (uint32_t)outIndices.size();
        for (uint32_t t = 0; t < triangleCount && refusal == nullptr; ++t)
        {
            if (taken[t])
            {
                continue;
            }
            bool touches = false;
            for (int c = 0; c < 3; ++c)
            {
                touches = touches || matrixOf[triangles[3 * t + c]] == m;
            }
            if (!touches)
            {
                continue;
            }
            for (int c = 0; c < 3; ++c)
            {
                const uint8_t cm = matrixOf[triangles[3 * t + c]];
                if (PositionIn(batch.mMatrices, cm) == batch.mMatrices.size())
                {
                    batch.mMatrices.push_back(cm);
                }
            }
            // Tested after the triangle's matrices were added, so the list can briefly reach ten:
            // eight from before and two new ones, since one corner uses m itself.
            if (batch.mMatrices.size() > kMaxBatchMatrices)
            {
                refusal = "a batch of its triangles would need more than 8 matrices";
                break;
            }
            take(batch, t);
        }
        // Also takes triangles that do not touch m but whose matrices are all present by now. They
        // cost no further slot and leave less for later batches.
        for (uint32_t t = 0; t < triangleCount && refusal == nullptr; ++t)
        {
            bool inside = !taken[t];
            for (int c = 0; c < 3 && inside; ++c)
            {
                inside = PositionIn(batch.mMatrices, matrixOf[triangles[3 * t + c]]) < batch.mMatrices.size();
            }
            if (inside)
            {
                take(batch, t);
            }
        }
        batch.muiEnd = (uint32_t)outIndices.size();
        // A batch can stay empty, for instance when earlier batches took all triangles of this
        // matrix, or when a bone is marked as heaviest but its vertices all use mixes.
        if (batch.muiEnd != batch.muiFirst)
        {
            batches.push_back(batch);
        }
    }

    // Merge later batches into earlier ones while their matrices fit 8; a merged record (its list emptied)
    // moves right behind the one it joined and continues its group.
    for (size_t i = 0; i < batches.size() && refusal == nullptr; ++i)
    {
        if (batches[i].mMatrices.empty())
        {
            continue;
        }
        for (size_t j = i + 1; j < batches.size() && batches[i].mMatrices.size() < kMaxBatchMatrices; ++j)
        {
            if (batches[j].mMatrices.empty())
            {
                continue;
            }
            // Starts from the list of batch i so that its corners keep their slots; only those of
            // batch j have to be renumbered.
            std::vector<uint8_t> merged = batches[i].mMatrices;
            for (uint8_t m : batches[j].mMatrices)
            {
                if (PositionIn(merged, m) == merged.size())
                {
                    merged.push_back(m);
                }
            }
            if (merged.size() > kMaxBatchMatrices)
            {
                continue;
            }
            for (uint32_t k = batches[j].muiFirst; k < batches[j].muiEnd; ++k)
            {
                // Goes from the old slot to the matrix and on to its new slot. With {4, 7} joined
                // by {7, 9} the union is {4, 7, 9}, so slot 0 of the second batch becomes 1 and
                // slot 1 becomes 2.
                outSlots[k] = (uint8_t)PositionIn(merged, batches[j].mMatrices[outSlots[k]]);
            }
            batches[i].mMatrices = merged;
            // Batch j moves alone: i runs upwards, so j has not absorbed any record yet. After the
            // erase and the insert, position j holds a record already dealt with, and ++j goes on
            // with the next untried one.
            Batch moved = batches[j];
            moved.mMatrices.clear();
            batches.erase(batches.begin() + (long)j);
            batches.insert(batches.begin() + (long)i + 1, moved);
        }
    }

    // Groups: a batch with matrices and the merged records behind it.
    struct Group
    {
        size_t muiFirstBatch, muiEndBatch;
        uint32_t muiCorners;
    };
    std::vector<Group> groups;
    for (size_t i = 0; i < batches.size() && refusal == nullptr; ++i)
    {
        // A record with matrices opens a group; records with an empty list add their corners to
        // the group before them.
        if (!batches[i].mMatrices.empty() || groups.empty())
        {
            groups.push_back(Group{i, i, 0});
        }
        groups.back().muiEndBatch = i + 1;
        groups.back().muiCorners += batches[i].muiEnd - batches[i].muiFirst;
    }
    uint32_t listBytes = 0;
    for (const Group& g : groups)
    {
        listBytes += GroupListBytes(g.muiCorners, plain.muIndexedCount);
    }
    // The group count is stored in one byte, and below it list offsets and sizes in 16 bits, which
    // is why both limits are tested before anything is built.
    if (refusal == nullptr && groups.size() > 255)
    {
        refusal = "it needs more than 255 batch groups";
    }
    if (refusal == nullptr && listBytes > 0xFFFF)
    {
        refusal = "its display lists would pass the 64 KiB the header can address";
    }
    if (refusal == nullptr && groups.empty())
    {
        refusal = "it has no triangles";
    }
    // Packing must fit as well: the conversion ends with it.
    if (refusal == nullptr)
    {
        // A trial run on a copy of the vertices. The minima and steps it yields are thrown away;
        // only its success counts, as the real packing comes after the lists are recorded, too
        // late to refuse.
        float mins[3], steps[3];
        std::vector<uint8_t> copy(mesh->mpVertexData, mesh->mpVertexData + (size_t)n * stride);
        for (HGVertexAttribute a : {kHGAttrPosition, kHGAttrTexCoord0, kHGAttrTexCoord1})
        {
            if (plain.mbPresent[a] &&
                !CompressFToUInt(reinterpret_cast<float*>(copy.data() + plain.maOffset[a]), n, stride,
                                 a == kHGAttrPosition ? 3 : 2, mins, steps, 0, -1.0f))
            {
                refusal = "it spans more than 32768 units or holds a value that is not a number";
            }
        }
    }
    if (refusal != nullptr)
    {
        DTPrintf("HGPipelineWII: a skinned mesh of %u vertices is skinned on the CPU: %s\n", n, refusal);
        return false;
    }

    // The display lists, every corner a matrix index (3k + 6: position matrices 2 to 9) and its indices.
    uint8_t* lists = HGAllocGPUBuffer(listBytes);
    // GX writes a display list to memory past the data cache. Cached lines of this block must be
    // dropped first, or a later write-back could overwrite the recorded commands.
    DCInvalidateRange(lists, listBytes);
    // Looked up by attribute number, so the order has to follow the attributes from
    // kHGAttrPosition to kHGAttrTexCoord1.
    static const GXAttr kIndexed[] = {GX_VA_POS, GX_VA_NRM, GX_VA_CLR0, GX_VA_CLR1, GX_VA_TEX0, GX_VA_TEX1};
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
    for (uint32_t a = kHGAttrPosition; a <= kHGAttrTexCoord1; ++a)
    {
        if (plain.mbPresent[a])
        {
            GXSetVtxDesc(kIndexed[a], GX_INDEX16);
        }
    }
    uint32_t at = 0;
    header.mucGroupCount = (uint8_t)groups.size();
    // Fits a byte: at least one of the 256 indices belongs to a heaviest bone, so there are at
    // most 255 mixes.
    header.mucComboCount = (uint8_t)combos;
    header.mucHighestBone = (uint8_t)highest;
    for (size_t gi = 0; gi < groups.size(); ++gi)
    {
        const Group& g = groups[gi];
        const uint32_t capacity = (listBytes - at) & ~31u;
        GXBeginDisplayList(lists + at, capacity);
        uint32_t left = g.muiCorners;
        size_t batch = g.muiFirstBatch;
        uint32_t k = batches[batch].muiFirst;
        while (left > 0)
        {
            const uint16_t draw = (uint16_t)(left < 65535u ? left : 65535u);
            GXBegin(GX_TRIANGLES, GX_VTXFMT0, draw);
            for (uint32_t c = 0; c < draw; ++c)
            {
                // Steps to the next record before reading a corner, not after, so the last corner
                // of the group does not lead past its final record. The records of a group are
                // neighbours, but their corner ranges need not be.
                while (k == batches[batch].muiEnd)
                {
                    k = batches[++batch].muiFirst;
                }
                const uint16_t v = outIndices[k];
                // GX takes the parts of a vertex in a fixed order: matrix index, position, normal,
                // colours, coordinates. The calls must match the descriptor set above in both
                // order and number, or the rest of the list is misread. All attributes use the
                // same index because they share the vertex.
                GXMatrixIndex1x8((uint8_t)(3 * outSlots[k] + 6));
                GXPosition1x16(v);
                if (plain.mbPresent[kHGAttrNormal])
                {
                    GXNormal1x16(v);
                }
                if (plain.mbPresent[kHGAttrColor0])
                {
                    GXColor1x16(v);
                }
                if (plain.mbPresent[kHGAttrColor1])
                {
                    GXColor1x16(v);
                }
                if (plain.mbPresent[kHGAttrTexCoord0])
                {
                    GXTexCoord1x16(v);
                }
                if (plain.mbPresent[kHGAttrTexCoord1])
                {
                    GXTexCoord1x16(v);
                }
                ++k;
            }
            GXEnd();
            left -= draw;
        }
        const uint32_t size = GXEndDisplayList();
        HeaderHWSkin::BatchGroup& record = header.maGroups[gi];
        record.muiListOffset = (uint16_t)at;
        record.muiListSize = (uint16_t)size;
        // The first record of a group holds the union of all matrices its corners use; the merged
        // ones behind it have none.
        const std::vector<uint8_t>& matrices = batches[g.muiFirstBatch].mMatrices;
        record.mucMatrixCount = (uint8_t)matrices.size();
        std::memcpy(record.maMatrixIndex, matrices.data(), matrices.size());
        at += (size + 31u) & ~31u;
    }
    DCFlushRange(lists, listBytes);

    // The lists contain indices only, so packing the vertices now does not disturb them. The code
    // above reads plain, a reference into layout, and therefore has to be finished with it by this
    // point.
    CompressVertices(mesh, layout, false);
    sHGMeshRuntimeHeader* rt = mesh->mpRuntimeHeader;
    // Header and lists go into the space packing freed when they fit, else into blocks of their own.
    const auto carve = [rt](uint32_t size) -> uint8_t*
    {
        // Up to 32 bytes can go to alignment, so they are asked for on top of the size; this also
        // keeps muiFreeBytes from wrapping below zero.
        if (rt->muiFreeBytes <= size + 32)
        {
            return nullptr;
        }
        // Moves forward by 1 to 32 bytes: an address ending in 0x5F goes to 0x60, and one ending
        // in 0x40 goes to 0x60 as well.
        uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(rt->mpFree) + 32u) & ~(uintptr_t)31u);
        const uint32_t used = (uint32_t)(aligned - rt->mpFree) + size;
        rt->mpFree += used;
        rt->muiFreeBytes -= used;
        return aligned;
    };
    const uint32_t headerSize = HeaderHWSkin::SizeFor(header.mucGroupCount);
    uint8_t* headerAt = carve(headerSize);
    if (headerAt == nullptr)
    {
        headerAt = HGAllocGPUBuffer(headerSize);
    }
    HeaderHWSkin* stored = reinterpret_cast<HeaderHWSkin*>(headerAt);
    std::memcpy(headerAt, &header, headerSize);
    uint8_t* listsAt = carve(listBytes);
    if (listsAt != nullptr)
    {
        // The copy passes through the data cache, while the graphics processor reads main memory,
        // so it must be flushed before the list can be called.
        DCInvalidateRange(listsAt, listBytes);
        std::memcpy(listsAt, lists, listBytes);
        DCFlushRange(listsAt, listBytes);
        HGFreeGPUBuffer(lists);
        lists = listsAt;
    }
    // Set in the stored header and only now, because the lists may just have moved from their own
    // block into the freed space.
    stored->mpDisplayLists = lists;
    rt->mpHWSkin = stored;
    // Reads the format again, since packing changed how the attributes are stored.
    GetVertexDataFormat(mesh, layout);
    return true;
}

void HGPipelineWII::CreateComboMatrices(const DTMatrix* const* bones, const HeaderHWSkin* header,
                                        const DTMatrix** table)
{
    // Shared by all meshes: the pointers put into the table hold this mesh's mixes only until the
    // next call, so the matrices have to be loaded before another skinned mesh is drawn.
    static DTMatrix sCombos[256];
    for (uint32_t c = 0; c < header->mucComboCount; ++c)
    {
        const HeaderHWSkin::Combination& r = header->maCombos[c];
        const DTMatrix& a = *bones[r.mucBoneA];
        const DTMatrix& b = *bones[r.mucBoneB];
        const float wa = r.muiKind == 0 ? 0.75f : 0.5f;
        const float wb = r.muiKind == 0 ? 0.25f : 0.5f;
        DTMatrix& m = sCombos[c];
        for (int row = 0; row < 4; ++row)
        {
            for (int col = 0; col < 3; ++col)
            {
                // Blends the three axis rows and the translation in row 3 alike, which works as
                // the weights add up to 1. Translations of 8 and 0 give 6 for kind 0 and 4 for
                // kind 1.
                m[row][col] = r.muiKind == 0 ? wa * a[row][col] + wb * b[row][col] : (a[row][col] + b[row][col]) * 0.5f;
            }
            m[row][3] = row == 3 ? 1.0f : 0.0f;
        }
        // May replace a bone's entry in the table. That bone is then used only inside mixes, and
        // those read it from bones.
        table[r.mucMatrixIndex] = &m;
    }
}

void HGPipelineWII::DrawHardwareSkinned(sHGMesh* mesh, VertexDataFormat& layout, const DTMatrix* const* bones,
                                        uint32_t boneCount)
{
    const sHGMeshRuntimeHeader* rt = mesh->mpRuntimeHeader;
    const HeaderHWSkin* skin = rt->mpHWSkin;
    // One comparison covers all groups, because the conversion recorded the highest bone that any
    // vertex or mix uses.
    if (skin->mucHighestBone >= boneCount)
    {
        ReportOnce(kReportSkeleton, "draws a skinned mesh whose bone indices reach beyond the bones it was given; it is not "
                         "drawn");
        return;
    }
    // The mixes live in a table of the pipeline's own: the caller's array holds only its bones.
    static const DTMatrix* sTable[256];
    // Fills all 256 entries on each draw, so no pointer from an earlier mesh stays behind.
    for (uint32_t i = 0; i < 256; ++i)
    {
        sTable[i] = i < boneCount ? bones[i] : nullptr;
    }
    CreateComboMatrices(bones, skin, sTable);
    SetVertexArray(mesh->mpVertexData, layout);
    // The lists were recorded with a matrix index in front of each position; without this entry
    // the hardware would take that byte for part of the position index.
    GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
    if (layout.mLayout.mbPresent[kHGAttrTexCoord0])
    {
        SetCompressedTexTransform(rt->mafTex0Min, rt->mafTex0Step, 0);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
        if (layout.mLayout.mbPresent[kHGAttrTexCoord1])
        {
            SetCompressedTexTransform(rt->mafTex1Min, rt->mafTex1Step, 1);
            GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX1, GX_TEXMTX1);
        }
        TexTransformOn = true;
    }
    for (uint32_t g = 0; g < skin->mucGroupCount; ++g)
    {
        const HeaderHWSkin::BatchGroup& group = skin->maGroups[g];
        // Entry j of the group goes to the index that its corners stored for slot j. The groups
        // reuse the same matrix memory, so a group's matrices must be loaded before its list is
        // called.
        for (uint32_t j = 0; j < group.mucMatrixCount; ++j)
        {
            const DTMatrix* bone = sTable[group.maMatrixIndex[j]];
            Mtx b, mv;
            hg::MtxFromDT(b, *bone);
            hg::MtxConcat(mv, CurrentPosTransform, b);
            // Positions are packed as integers; their minimum and step are folded into the matrix,
            // so unpacking costs no separate pass.
            SetCompressedPosTransform(mv, rt->mafPosMin, rt->mafPosStep, 3 * j + 6);
        }
        GXCallDisplayList(skin->mpDisplayLists + group.muiListOffset, group.muiListSize);
    }
}

namespace
{
// One pass over the vertices for each combination of normals and streamed offsets, so that the loop itself
// carries no test of either.
template <bool kNormals, bool kOffsets>
bool SkinVertices(const sHGMesh* mesh, DTVector3d* positions, DTVector3d* normals, uint32_t normalAt,
                  uint32_t weightsAt, const DTMatrix* const* bones, uint32_t boneCount)
{
    const uint8_t* data = mesh->mpVertexData;
    const uint32_t stride = mesh->muiStride;
    const DTVector3d* offsets = mesh->mpStreamedOffsets;
    const uint32_t count = mesh->muiVertexCount;
    for (uint32_t v = 0; v < count; ++v)
    {
        const uint8_t* vertex = data + v * stride;
        // Reads position, weights and normal in place as floats, so this path needs vertices that
        // have not been packed.
        const float* p = reinterpret_cast<const float*>(vertex);
        const float* w = reinterpret_cast<const float*>(vertex + weightsAt);
        const uint8_t* b = vertex + weightsAt + 16;
        float px = p[0], py = p[1], pz = p[2];
        if (kOffsets)
        {
            px += offsets[v].x;
            py += offsets[v].y;
            pz += offsets[v].z;
        }
        const float* n = reinterpret_cast<const float*>(vertex + normalAt);
        float ox = 0.0f, oy = 0.0f, oz = 0.0f, nx = 0.0f, ny = 0.0f, nz = 0.0f;
        // The first weight is applied untested, even if it is zero. A weight behind a zero is not
        // reached, so used weights have to be stored at the front.
        for (uint32_t k = 0; k < 4; ++k)
        {
            // Weights in stored order, up to the first zero (with offsets: the first not above zero).
            if (k > 0 && (kOffsets ? !(w[k] > 0.0f) : w[k] == 0.0f))
            {
                break;
            }
            // Tested only for weights that are applied, so unused bone bytes may hold anything. On
            // failure the vertices before this one are already written, and the caller must not
            // draw the arrays.
            if (b[k] >= boneCount || bones[b[k]] == nullptr)
            {
                return false;
            }
            const DTMatrix& m = *bones[b[k]];
            const float wk = w[k];
            ox += wk * (px * m[0][0] + py * m[1][0] + pz * m[2][0] + m[3][0]);
            oy += wk * (px * m[0][1] + py * m[1][1] + pz * m[2][1] + m[3][1]);
            oz += wk * (px * m[0][2] + py * m[1][2] + pz * m[2][2] + m[3][2]);
            if (kNormals)
            {
                // Normals take the axis rows without the translation and are not brought back to
                // unit length.
                nx += wk * (n[0] * m[0][0] + n[1] * m[1][0] + n[2] * m[2][0]);
                ny += wk * (n[0] * m[0][1] + n[1] * m[1][1] + n[2] * m[2][1]);
                nz += wk * (n[0] * m[0][2] + n[1] * m[1][2] + n[2] * m[2][2]);
            }
        }
        positions[v].x = ox, positions[v].y = oy, positions[v].z = oz;
        if (kNormals)
        {
            normals[v].x = nx, normals[v].y = ny, normals[v].z = nz;
        }
    }
    return true;
}
}  // namespace

bool HGPipelineWII::UpdateSkinnedVertices(const sHGMesh* mesh, DTVector3d* positions, DTVector3d* normals,
                                          const VertexDataFormat& layout, const DTMatrix* const* bones,
                                          uint32_t boneCount)
{
    const bool withNormals = normals != nullptr && layout.mLayout.mbPresent[kHGAttrNormal];
    const bool offsets = mesh->mpStreamedOffsets != nullptr;
    const uint32_t n = layout.mucNrm, w = layout.mucSkinWeights;
    if (withNormals)
    {
        return offsets ? SkinVertices<true, true>(mesh, positions, normals, n, w, bones, boneCount)
                       : SkinVertices<true, false>(mesh, positions, normals, n, w, bones, boneCount);
    }
    return offsets ? SkinVertices<false, true>(mesh, positions, normals, n, w, bones, boneCount)
                   : SkinVertices<false, false>(mesh, positions, normals, n, w, bones, boneCount);
}

void HGPipelineWII::DrawCpuSkinned(sHGMesh* mesh, VertexDataFormat& layout, const DTMatrix* const* bones,
                                   uint32_t boneCount)
{
    const HGVertexLayout& l = layout.mLayout;
    const bool normal = l.mbPresent[kHGAttrNormal];
    // The attribute sets this path draws: colour 0 and coordinates 0, with or without a normal and colour 1.
    if (!l.mbPresent[kHGAttrColor0] || !l.mbPresent[kHGAttrTexCoord0] || l.mbPresent[kHGAttrTexCoord1])
    {
        ReportOnce(kReportCpuAttributes, "draws a skinned mesh on the CPU whose attributes are not colour 0 and texture "
                         "coordinates 0 (with or without a normal and colour 1); it is not drawn");
        return;
    }
    DTAlignedWorkMemory<16>* work = reinterpret_cast<DTAlignedWorkMemory<16>*>(memory::gpWorkMemory);
    // Three floats per vertex with eight vertices to spare, rounded up to 16: 101 vertices take
    // 109 * 12 = 1308 bytes, so 1312. Release must be given this same size.
    const uint32_t size = ((mesh->muiVertexCount + 8u) * 12u + 15u) & ~15u;
    DTVector3d* positions = work != nullptr ? static_cast<DTVector3d*>(work->Get(size)) : nullptr;
    DTVector3d* normals = positions != nullptr && normal ? static_cast<DTVector3d*>(work->Get(size)) : nullptr;
    if (positions == nullptr || (normal && normals == nullptr))
    {
        ReportOnce(kReportWorkMemory, "cannot skin a mesh on the CPU: the work memory has no room for it; it is not drawn");
        // Reached with positions set only when the block for the normals failed; the first block
        // then has to be given back here.
        if (positions != nullptr)
        {
            work->Release(size);
        }
        return;
    }
    if (!UpdateSkinnedVertices(mesh, positions, normals, layout, bones, boneCount))
    {
        ReportOnce(kReportSkeleton, "draws a skinned mesh whose bone indices reach beyond the bones it was given; it "
                                    "is not drawn");
    }
    else
    {
        SetVertexArray(mesh->mpVertexData, layout);
        // Has to follow SetVertexArray: it replaces the mesh's stored positions, and below them
        // the normals, by floats sent with each corner. Colours and coordinates are still fetched
        // by index.
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        if (normal)
        {
            GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
            GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
        }
        const bool colour1 = l.mbPresent[kHGAttrColor1];
        const uint16_t* index = mesh->mpIndices;
        for (uint32_t strip = 0; strip < mesh->muiStripCount; ++strip)
        {
            const uint16_t length = mesh->mpStripLengths[strip];
            GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, length);
            for (uint32_t k = 0; k < length; ++k)
            {
                const uint16_t i = index[k];
                GXPosition3f32(positions[i].x, positions[i].y, positions[i].z);
                if (normal)
                {
                    GXNormal3f32(normals[i].x, normals[i].y, normals[i].z);
                }
                GXColor1x16(i);
                if (colour1)
                {
                    GXColor1x16(i);
                }
                GXTexCoord1x16(i);
            }
            GXEnd();
            index += length;
        }
    }
    // The corners were sent by value, so the arrays can go once the strips are drawn. A failed
    // update ends here too, with one Release for each successful Get.
    if (normals != nullptr)
    {
        work->Release(size);
    }
    work->Release(size);
}
