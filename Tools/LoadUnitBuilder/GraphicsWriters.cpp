/*
 * Turns descriptions of materials, meshes, surfaces and models into linked binary records inside
 * load-unit items. The writers mostly reserve zeroed records first, then fill fields through
 * offsetof and connect blocks by their item offsets. AddModel writes joints, then levels, parts
 * and their dynamic surfaces, and last the primitives and emitters; a surface in turn writes its
 * materials and passes its meshes to WriteMesh, which adds vertices, strips, display list and
 * shadow data. Static containers share the material and mesh writers but also tie meshes to render
 * lists. Meshes find their material by index times record size, so a surface's materials must stay
 * back to back.
 */
#include "Tools/LoadUnitBuilder/GraphicsWriters.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

#include "Engine/Libraries/H/Graphics/HGDynamicSurface_BC.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGVertexFormat.h"
#include "Engine/Libraries/H/Graphics/WII/HGStaticSurfaceContainer_SP.h"
#include "Engine/framework/Database/ModelResource.h"
#include "Engine/framework/Database/PrimitiveResource.h"
#include "Libraries/Base/Collections/HashServer.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Math/DTMatrix.h"

// The records' classes are polymorphic; the i386 layout their static_asserts pin is what is written here.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace lub
{
namespace
{
const uint8_t kTriangleStripDraw = 0x98;  // the hardware's triangle-strip draw in vertex format 0

uint32_t VertexCount(const MeshDesc& mesh)
{
    // Three floats a vertex, rounded down. Thirteen values give 4 vertices, and CheckValues then
    // rejects the thirteenth when the format has positions.
    return static_cast<uint32_t>(mesh.mPositions.size() / 3);
}

uint32_t AppendZeros(Item& item, size_t size, uint32_t alignment)
{
    // Reserves a block so that its offset is known before its contents are. Fields that no caller
    // sets afterwards stay zero.
    const std::vector<uint8_t> zeros(size, 0);
    return item.Append(zeros.data(), zeros.size(), alignment);
}

void CheckValues(const char* what, size_t have, size_t perVertex, uint32_t vertices)
{
    // The match must be exact: surplus values are refused just as missing ones are, since either
    // means the arrays do not describe the same vertices.
    if (have != perVertex * vertices)
    {
        throw std::logic_error(std::string("lub: mesh ") + what + " has " + std::to_string(have) + " values for " +
                               std::to_string(vertices) + " vertices");
    }
}

// Writes one mesh's data blocks and its 68-byte record at `record`; material is the item offset of its
// material, renderList that of its render-list word (static meshes) or none.
// The shadow triangles (20 bytes: three indices, a spare word, a normal the engine writes) and the edges that
// two of them share (8 bytes: its ends as the first triangle runs them, then both triangles).
void WriteShadowData(Item& item, uint32_t record, const MeshDesc& mesh, bool dynamic)
{
    // Static meshes get no shadow data even when the description lists triangles. Indices left
    // over after the last full triple are dropped.
    const size_t count = dynamic ? mesh.mShadowTriangles.size() / 3 : 0;
    if (count == 0)
    {
        item.SetU32(record + offsetof(sHGMesh, muiShadowTriangleCount), 0);
        item.SetU32(record + offsetof(sHGMesh, muiShadowEdgeCount), 0);
        item.SetNull(record + offsetof(sHGMesh, mpShadowTriangles));
        item.SetNull(record + offsetof(sHGMesh, mpShadowEdges));
        return;
    }
    // Of a triangle's 20 bytes only the first 6, its three indices, are filled here; the spare
    // word and the 12-byte normal stay zero.
    std::vector<uint8_t> triangles(count * 20, 0);
    std::vector<uint8_t> edges;
    // Holds the edges met in one triangle so far. The key is ordered low to high, so both running
    // directions find the same entry, while the value remembers the triangle and the vertex it
    // started from.
    std::map<std::pair<uint16_t, uint16_t>, std::pair<uint16_t, uint16_t>> open;  // {low, high} -> {t, a}
    for (size_t t = 0; t < count; ++t)
    {
        const uint16_t* v = &mesh.mShadowTriangles[3 * t];
        std::memcpy(&triangles[t * 20], v, 6);
        for (int k = 0; k < 3; ++k)
        {
            // The modulo closes the triangle: its edges run v0 to v1, v1 to v2 and v2 to v0.
            const uint16_t a = v[k], b = v[(k + 1) % 3];
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            const auto found = open.find(key);
            if (found == open.end())
            {
                open[key] = {static_cast<uint16_t>(t), a};
                continue;
            }
            const uint16_t first = found->second.first, from = found->second.second;
            // The edge keeps the first triangle's direction. With triangles {0, 1, 2} and {2, 1,
            // 3}, triangle 0 stores edge 1-2 as starting from 1; triangle 1 meets it as 2 to 1, so
            // the record is {1, 2, 0, 1}. If both triangles run the edge the same way, the other
            // end is b instead of a.
            const uint16_t record16[4] = {from, from == a ? b : a, first, static_cast<uint16_t>(t)};
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record16);
            edges.insert(edges.end(), bytes, bytes + 8);
            // Closing the edge means a third triangle on the same two vertices opens a new entry
            // and does not join the finished pair. Entries still open after the loop are border
            // edges, which get no record.
            open.erase(found);
        }
    }
    item.SetU32(record + offsetof(sHGMesh, muiShadowTriangleCount), static_cast<uint32_t>(count));
    item.SetOffset(record + offsetof(sHGMesh, mpShadowTriangles), item.Append(triangles.data(), triangles.size(), 4));
    item.SetU32(record + offsetof(sHGMesh, muiShadowEdgeCount), static_cast<uint32_t>(edges.size() / 8));
    if (edges.empty())
    {
        item.SetNull(record + offsetof(sHGMesh, mpShadowEdges));
    }
    else
    {
        item.SetOffset(record + offsetof(sHGMesh, mpShadowEdges), item.Append(edges.data(), edges.size(), 4));
    }
}

void WriteMesh(Item& item, uint32_t record, const MeshDesc& mesh, uint32_t material, bool dynamic)
{
    const uint32_t n = VertexCount(mesh);
    // Built before anything is appended for this mesh, because it throws when the arrays do not
    // fit the format.
    const std::vector<uint8_t> vertices = VertexBytes(mesh);
    const uint32_t vertexAt = item.Append(vertices.data(), vertices.size(), 32);
    // Strips are flattened into two arrays: strips of 4 and 3 indices give the lengths 4, 3 and
    // one run of 7 indices. A reader finds where a strip starts by adding up the lengths before
    // it.
    std::vector<uint8_t> lengths, indices;
    for (const std::vector<uint16_t>& strip : mesh.mStrips)
    {
        // Lengths are stored in 16 bits, so a strip can hold at most 65535 indices.
        const uint16_t length = static_cast<uint16_t>(strip.size());
        lengths.insert(lengths.end(), reinterpret_cast<const uint8_t*>(&length),
                       reinterpret_cast<const uint8_t*>(&length) + 2);
        indices.insert(indices.end(), reinterpret_cast<const uint8_t*>(strip.data()),
                       reinterpret_cast<const uint8_t*>(strip.data() + strip.size()));
    }
    const uint32_t lengthsAt = item.Append(lengths.data(), lengths.size(), 4);
    const uint32_t indicesAt = item.Append(indices.data(), indices.size(), 4);
    // The list is empty when the mesh does not ask for one and also when it has no strips; both
    // cases end as size 0 and a null offset.
    const std::vector<uint8_t> list = mesh.mDisplayList ? DisplayListBytes(mesh) : std::vector<uint8_t>();
    // The Wii's graphics processor needs display lists to start on a 32-byte boundary. The 0 used
    // for an empty list is never stored.
    const uint32_t listAt = list.empty() ? 0 : item.Append(list.data(), list.size(), 32);
    // Skinned meshes on dynamic surfaces get an effect block even when the description does not
    // ask for one; static meshes never do.
    const bool effect = dynamic && (mesh.mEffectBlock || (mesh.mFormat & kHGVertexSkin) != 0);
    const uint32_t effectAt = effect ? AppendZeros(item, sizeof(sHGMeshEffectData), 4) : 0;

    // VertexBytes returns exactly n times the stride, so the division recovers it: 128 bytes for 4
    // vertices give 32. A mesh without vertices divides by 1 and stores stride 0.
    const uint32_t stride = static_cast<uint32_t>(vertices.size() / (n != 0 ? n : 1));
    item.SetOffset(record + offsetof(sHGMesh, mpMaterial), material);
    item.SetU32(record + offsetof(sHGMesh, muiVertexFormat), mesh.mFormat);
    item.SetU32(record + offsetof(sHGMesh, muiStride), stride);
    item.SetU32(record + offsetof(sHGMesh, muiVertexCount), n);
    item.SetOffset(record + offsetof(sHGMesh, mpVertexData), vertexAt);
    item.SetU32(record + offsetof(sHGMesh, muiStripCount), static_cast<uint32_t>(mesh.mStrips.size()));
    item.SetOffset(record + offsetof(sHGMesh, mpStripLengths), lengthsAt);
    item.SetOffset(record + offsetof(sHGMesh, mpIndices), indicesAt);
    // Fills the four shadow fields of this same record, with zero counts and nulls for a static
    // mesh.
    WriteShadowData(item, record, mesh, dynamic);
    item.SetU32(record + offsetof(sHGMesh, muiDisplayListSize), static_cast<uint32_t>(list.size()));
    if (list.empty())
    {
        item.SetNull(record + offsetof(sHGMesh, mpDisplayList));
    }
    else
    {
        item.SetOffset(record + offsetof(sHGMesh, mpDisplayList), listAt);
    }
    if (effect)
    {
        item.SetOffset(record + offsetof(sHGMesh, mpEffectData), effectAt);
    }
    else
    {
        item.SetNull(record + offsetof(sHGMesh, mpEffectData));
    }
}

// Appends the materials; returns the offset of the first.
uint32_t AppendMaterials(Item& item, const std::vector<MaterialDesc>& materials)
{
    uint32_t first = 0;
    for (size_t i = 0; i < materials.size(); ++i)
    {
        // AppendMaterial appends a single block, so consecutive calls lay the materials out as an
        // array. Callers rely on this when they compute first + index * sizeof(sHGMaterial);
        // appending anything else in between would break those offsets.
        const uint32_t at = AppendMaterial(item, materials[i]);
        // With no materials the result stays 0, which is not the offset of a material.
        first = i == 0 ? at : first;
    }
    return first;
}

DTMatrix MatrixOf(const float* values)
{
    DTMatrix m;
    // Copies the 16 floats in the order they are given, without transposing.
    std::memcpy(&m.m[0][0], values, 64);
    return m;
}
}  // namespace

uint32_t AppendMaterial(Item& item, const MaterialDesc& desc)
{
    // The record has four layer slots, and the loop below would silently leave out a fifth.
    if (desc.mLayers.size() > 4)
    {
        throw std::logic_error("lub: a material has at most 4 texture layers");
    }
    const uint32_t at = AppendZeros(item, sizeof(sHGMaterial), 4);
    for (int c = 0; c < 4; ++c)
    {
        // The colour is split from its highest byte down, whatever the machine's byte order:
        // 0x11223344 is stored as 11, 22, 33, 44.
        item.SetU8(at + offsetof(sHGMaterial, maColor) + c, static_cast<uint8_t>(desc.mColor >> (24 - 8 * c)));
    }
    item.SetF32(at + offsetof(sHGMaterial, mfIntensity), desc.mIntensity);
    item.SetU32(at + offsetof(sHGMaterial, muCulling), desc.mCulling);
    item.SetU32(at + offsetof(sHGMaterial, muBlendType), desc.mBlendType);
    // 0xFFFFFFFF stands for "count the layers given"; another value is stored as it is, even if it
    // differs from the number of layers.
    item.SetU32(at + offsetof(sHGMaterial, muLayerCount),
                desc.mLayerCount == 0xFFFFFFFFu ? static_cast<uint32_t>(desc.mLayers.size()) : desc.mLayerCount);
    item.SetU32(at + offsetof(sHGMaterial, muCodeHigh), desc.mCodeHigh);
    item.SetU32(at + offsetof(sHGMaterial, muCodeLow), desc.mCodeLow);
    // All four slots are visited, so unused ones still get the defaults and a null texture instead
    // of zeros.
    for (size_t i = 0; i < 4; ++i)
    {
        const size_t layer = at + offsetof(sHGMaterial, maLayers) + i * sizeof(HGTextureParam);
        // The defaults of a texture layer, then the description's values.
        item.SetU32(layer + offsetof(HGTextureParam, muAnisotropy), 2);
        item.SetU32(layer + offsetof(HGTextureParam, muMipmap), 1);
        item.SetU32(layer + offsetof(HGTextureParam, mpTexture), lip::kStoredNull);
        if (i >= desc.mLayers.size())
        {
            continue;
        }
        const MaterialDesc::Layer& l = desc.mLayers[i];
        item.SetU32(layer + offsetof(HGTextureParam, muBlendMode), l.mBlendMode);
        item.SetU32(layer + offsetof(HGTextureParam, muMinFilter), l.mMinFilter);
        item.SetU32(layer + offsetof(HGTextureParam, muMagFilter), l.mMagFilter);
        item.SetU32(layer + offsetof(HGTextureParam, muWrapS), l.mWrapS);
        item.SetU32(layer + offsetof(HGTextureParam, muWrapT), l.mWrapT);
        // A layer without a texture name keeps its modes and the null texture stored above.
        if (!l.mTexture.empty())
        {
            item.SetHashRef(layer + offsetof(HGTextureParam, mpTexture), UIDTYPE_TEXTURE, l.mTexture);
        }
    }
    return at;
}

std::vector<uint8_t> VertexBytes(const MeshDesc& mesh)
{
    const uint32_t n = VertexCount(mesh);
    const HGVertexLayout layout = HGGetVertexLayout(mesh.mFormat, false);
    // Zero means the format's own stride. A larger one is accepted and leaves zero padding after
    // the attributes: 40 over a layout of 32 adds 8 bytes a vertex.
    const uint32_t stride = mesh.mStride != 0 ? mesh.mStride : layout.muStride;
    if (stride < layout.muStride)
    {
        throw std::logic_error("lub: mesh stride " + std::to_string(stride) + " is below its format's " +
                               std::to_string(layout.muStride));
    }
    // Ties an attribute to its source array, with values per vertex and bytes per value. Weights
    // thus take 4 * 4 = 16 bytes a vertex and bone indices 4 * 1 = 4.
    const struct
    {
        HGVertexAttribute mAttr;
        const void* mData;
        size_t mCount;
        size_t mPerVertex;  // values
        size_t mValueSize;
        const char* mName;
    } sources[] = {
        {kHGAttrPosition, mesh.mPositions.data(), mesh.mPositions.size(), 3, 4, "positions"},
        {kHGAttrNormal, mesh.mNormals.data(), mesh.mNormals.size(), 3, 4, "normals"},
        {kHGAttrColor0, mesh.mColors0.data(), mesh.mColors0.size(), 1, 4, "colours 0"},
        {kHGAttrColor1, mesh.mColors1.data(), mesh.mColors1.size(), 1, 4, "colours 1"},
        {kHGAttrTexCoord0, mesh.mTexCoords0.data(), mesh.mTexCoords0.size(), 2, 4, "coordinates 0"},
        {kHGAttrTexCoord1, mesh.mTexCoords1.data(), mesh.mTexCoords1.size(), 2, 4, "coordinates 1"},
        {kHGAttrSkinWeights, mesh.mWeights.data(), mesh.mWeights.size(), 4, 4, "weights"},
        {kHGAttrSkinIndices, mesh.mBones.data(), mesh.mBones.size(), 4, 1, "bones"},
    };
    std::vector<uint8_t> bytes((size_t)n * stride, 0);
    for (const auto& s : sources)
    {
        // Arrays for attributes that the format lacks are ignored, without a check of their
        // length.
        if (!layout.mbPresent[s.mAttr])
        {
            continue;
        }
        CheckValues(s.mName, s.mCount, s.mPerVertex, n);
        const uint8_t* from = static_cast<const uint8_t*>(s.mData);
        const size_t size = s.mPerVertex * s.mValueSize;
        for (uint32_t v = 0; v < n; ++v)
        {
            // Interleaves the separate arrays: with a stride of 32 and an attribute offset of 12,
            // vertex 2 is written at byte 76.
            uint8_t* to = &bytes[(size_t)v * stride + layout.maOffset[s.mAttr]];
            // Colours are packed words and go out highest byte first, so 0xFF8000FF becomes FF,
            // 80, 00, FF. The other attributes are copied as they lie in memory.
            if (s.mAttr == kHGAttrColor0 || s.mAttr == kHGAttrColor1)
            {
                uint32_t rgba;
                std::memcpy(&rgba, from + 4 * v, 4);
                const uint8_t c[4] = {static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
                                      static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba)};
                std::memcpy(to, c, 4);
            }
            else
            {
                std::memcpy(to, from + v * size, size);
            }
        }
    }
    return bytes;
}

std::vector<uint8_t> DisplayListBytes(const MeshDesc& mesh)
{
    // The layout must come from the same format as the mesh's vertices, because it decides how
    // many indices a vertex takes in the list.
    const HGVertexLayout layout = HGGetVertexLayout(mesh.mFormat, false);
    std::vector<uint8_t> bytes;
    for (const std::vector<uint16_t>& strip : mesh.mStrips)
    {
        const uint16_t count = static_cast<uint16_t>(strip.size());
        // A strip is one command byte, a 16-bit vertex count and then the vertices' indices.
        bytes.push_back(kTriangleStripDraw);
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&count), reinterpret_cast<const uint8_t*>(&count) + 2);
        for (uint16_t index : strip)
        {
            // The hardware reads a separate index for each indexed attribute. The arrays here are
            // parallel, so the same index is repeated: a strip of 4 vertices with 3 indexed
            // attributes takes 1 + 2 + 4 * 3 * 2 = 27 bytes.
            for (uint32_t a = 0; a < layout.muIndexedCount; ++a)
            {
                bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&index),
                             reinterpret_cast<const uint8_t*>(&index) + 2);
            }
        }
    }
    // Display list sizes must be multiples of 32 bytes: 27 becomes 32, and an empty list stays 0.
    // The padding is zero, which the graphics processor reads as a no-operation command.
    bytes.resize((bytes.size() + 31) & ~size_t(31), 0);
    return bytes;
}

uint32_t AppendDynamicSurface(Item& item, const DynamicSurfaceDesc& desc)
{
    // The surface record comes first and its offset is the result; its fields are filled at the
    // end, once the other blocks have offsets.
    const uint32_t at = AppendZeros(item, sizeof(HGDynamicSurface_BC), 4);
    const uint32_t materials = AppendMaterials(item, desc.mMaterials);
    // The mesh records are reserved together because WriteMesh appends data of its own. Appending
    // a record per mesh would scatter that data between them, and mpMeshes could no longer be read
    // as an array.
    const uint32_t meshes = AppendZeros(item, desc.mMeshes.size() * sizeof(sHGMesh), 4);
    std::vector<std::pair<uint32_t, uint32_t>> groups = desc.mGroups;
    if (groups.empty())
    {
        // Without groups of its own, a surface gets a single group running from mesh 0 over the
        // whole mesh count.
        groups.push_back({0u, static_cast<uint32_t>(desc.mMeshes.size())});
    }
    std::vector<uint32_t> table;
    for (const auto& g : groups)
    {
        table.push_back(g.first);
        table.push_back(g.second);
    }
    const uint32_t groupsAt = item.Append(table.data(), table.size() * 4, 4);
    for (size_t i = 0; i < desc.mMeshes.size(); ++i)
    {
        // mMaterial is used as an index without a check, so it must be below the number of
        // materials in this surface's description.
        WriteMesh(item, meshes + static_cast<uint32_t>(i * sizeof(sHGMesh)), desc.mMeshes[i],
                  materials + desc.mMeshes[i].mMaterial * static_cast<uint32_t>(sizeof(sHGMaterial)), true);
    }
    const uint32_t groupCount = static_cast<uint32_t>(groups.size());
    // kAllGroups leaves the opaque groups to be whatever is not transparent: 3 groups with 1
    // transparent give 2. The transparent count must not exceed the group count, as the
    // subtraction is unsigned.
    const uint32_t opaque = desc.mOpaqueGroups == kAllGroups ? groupCount - desc.mTransparentGroups : desc.mOpaqueGroups;
    item.SetU32(at + offsetof(HGSurface_BC, muiMeshCount), static_cast<uint32_t>(desc.mMeshes.size()));
    item.SetOffset(at + offsetof(HGSurface_BC, mpMeshes), meshes);
    item.SetU32(at + offsetof(HGDynamicSurface_BC, muiBoneMatrixCount), desc.mBoneMatrixCount);
    item.SetU32(at + offsetof(HGDynamicSurface_BC, muiBonePairIndex), desc.mBonePairIndex);
    item.SetU32(at + offsetof(HGDynamicSurface_BC, muiGroupCount), groupCount);
    item.SetU32(at + offsetof(HGDynamicSurface_BC, muiOpaqueGroupCount), opaque);
    item.SetU32(at + offsetof(HGDynamicSurface_BC, muiTransparentGroupCount), desc.mTransparentGroups);
    item.SetOffset(at + offsetof(HGDynamicSurface_BC, mpGroups), groupsAt);
    item.SetU32(at + offsetof(HGDynamicSurface_BC, muiMaterialCount), static_cast<uint32_t>(desc.mMaterials.size()));
    item.SetOffset(at + offsetof(HGDynamicSurface_BC, mpMaterials), materials);
    return at;
}

uint32_t AppendStaticSurfaceContainer(Item& item, const StaticContainerDesc& desc)
{
    const uint32_t at = AppendZeros(item, sizeof(HGStaticSurfaceContainer_SP), 4);
    const uint32_t materials = AppendMaterials(item, desc.mMaterials);
    // There is one render list per material, at the same index, which is what lets a mesh find its
    // list below.
    const uint32_t lists = AppendZeros(item, desc.mMaterials.size() * sizeof(sHGRenderList), 4);
    size_t meshCount = 0;
    for (const std::vector<MeshDesc>& surface : desc.mSurfaces)
    {
        meshCount += surface.size();
    }
    // Unless a size is given, the pool has two entries a mesh: surfaces of 3 and 2 meshes make 10.
    const size_t poolEntries = desc.mPoolEntries == kAllGroups ? 2 * meshCount : desc.mPoolEntries;
    // At least one entry is reserved, so the stored offset refers to a block of its own even in an
    // empty container. The surface table and the render-list words do the same.
    const uint32_t pool = AppendZeros(item, std::max<size_t>(poolEntries, 1) * sizeof(sHGRenderEntry), 4);
    const uint32_t table = AppendZeros(item, std::max<size_t>(desc.mSurfaces.size(), 1) * 4, 4);
    for (size_t s = 0; s < desc.mSurfaces.size(); ++s)
    {
        const std::vector<MeshDesc>& surface = desc.mSurfaces[s];
        const uint32_t record = AppendZeros(item, sizeof(HGStaticSurface_BC), 4);
        const uint32_t meshes = AppendZeros(item, surface.size() * sizeof(sHGMesh), 4);
        const uint32_t listWords = AppendZeros(item, std::max<size_t>(surface.size(), 1) * 4, 4);
        for (size_t i = 0; i < surface.size(); ++i)
        {
            const uint32_t m = surface[i].mMaterial;
            // Passing false leaves out shadow triangles and the effect block. Materials belong to
            // the container, so the meshes of different surfaces may share one.
            WriteMesh(item, meshes + static_cast<uint32_t>(i * sizeof(sHGMesh)), surface[i],
                      materials + m * static_cast<uint32_t>(sizeof(sHGMaterial)), false);
            // The mesh's material number also selects its render list, so meshes with the same
            // material point at the same list, across surfaces too.
            item.SetOffset(listWords + 4 * i, lists + m * static_cast<uint32_t>(sizeof(sHGRenderList)));
        }
        item.SetU32(record + offsetof(HGSurface_BC, muiMeshCount), static_cast<uint32_t>(surface.size()));
        item.SetOffset(record + offsetof(HGSurface_BC, mpMeshes), meshes);
        item.SetOffset(record + offsetof(HGStaticSurface_BC, mppRenderLists), listWords);
        // Surfaces are reached through this table because their records are separated by mesh
        // data.
        item.SetOffset(table + 4 * s, record);
    }
    item.SetU32(at + offsetof(HGStaticSurfaceContainer_SP, muiRenderListCount),
                static_cast<uint32_t>(desc.mMaterials.size()));
    item.SetOffset(at + offsetof(HGStaticSurfaceContainer_SP, mpRenderEntries), pool);
    item.SetOffset(at + offsetof(HGStaticSurfaceContainer_SP, mpRenderLists), lists);
    item.SetU32(at + offsetof(HGStaticSurfaceContainer_SP, muiSurfaceCount), static_cast<uint32_t>(desc.mSurfaces.size()));
    item.SetOffset(at + offsetof(HGStaticSurfaceContainer_SP, mppSurfaces), table);
    item.SetU32(at + offsetof(HGStaticSurfaceContainer_SP, muiMaterialCount),
                static_cast<uint32_t>(desc.mMaterials.size()));
    item.SetOffset(at + offsetof(HGStaticSurfaceContainer_SP, mpMaterials), materials);
    return at;
}

uint32_t JointNameHash(const std::string& name)
{
    // Joint names use HashServer's hash and not the name hash of animation slots, so the two are
    // not interchangeable.
    return HashServer::HashSz(name.c_str());
}

Item& AddModel(LoadUnitBuilder& lu, const std::string& name, const ModelDesc& desc, ImageKind image)
{
    typedef database::ModelResource Model;
    Item& item = lu.AddItem(UIDTYPE_MODEL_RESOURCE, name, sizeof(Model), image);
    const uint32_t jointCount = static_cast<uint32_t>(desc.mJoints.size());

    // Joints, their inverse bind matrices (of the rest pose) and the sorted hash table.
    const uint32_t joints = AppendZeros(item, jointCount * sizeof(Model::Joint), 4);
    // World matrices of the rest pose, filled in joint order; they serve to build the inverse bind
    // matrices and are not written themselves.
    std::vector<DTMatrix> world(jointCount);
    std::vector<uint8_t> bind(jointCount * sizeof(DTMatrix));
    std::vector<std::pair<uint32_t, uint32_t>> hashes;
    for (uint32_t i = 0; i < jointCount; ++i)
    {
        const JointDesc& j = desc.mJoints[i];
        const uint32_t at = joints + i * static_cast<uint32_t>(sizeof(Model::Joint));
        item.SetBytes(at + offsetof(Model::Joint, mLocal), j.mLocal, 64);
        item.SetU16(at + offsetof(Model::Joint, muiParent), j.mParent);
        item.SetU32(at + offsetof(Model::Joint, muiNameHash), JointNameHash(j.mName));
        // The joint's index travels with its hash, because sorting the table separates its order
        // from the order of the joints.
        hashes.push_back({JointNameHash(j.mName), i});
        const DTMatrix local = MatrixOf(j.mLocal);
        // 0xFFFF marks a root, whose local matrix is already its world matrix.
        if (j.mParent == 0xFFFF)
        {
            world[i] = local;
        }
        else if (j.mParent < i)
        {
            // A parent is looked up in world, which is filled only up to the current joint, so
            // parents have to be listed before their children.
            local.Multiply(world[j.mParent], world[i]);
        }
        DTMatrix inverse;
        // The inverse takes a point from model space into the joint's space at rest, which is what
        // skinning needs before it applies the animated pose.
        world[i].Invert(inverse);
        std::memcpy(&bind[i * sizeof(DTMatrix)], &inverse.m[0][0], sizeof(DTMatrix));
    }
    const uint32_t bindAt = item.Append(bind.data(), bind.size(), 4);
    // Sorted by hash and, for equal hashes, by joint index, so the order does not depend on
    // chance.
    std::sort(hashes.begin(), hashes.end());
    std::vector<uint32_t> hashWords;
    for (const auto& h : hashes)
    {
        hashWords.push_back(h.first);
        hashWords.push_back(h.second);
    }
    const uint32_t hashAt = item.Append(hashWords.data(), hashWords.size() * 4, 4);
    const uint32_t thresholds = item.Append(desc.mThresholds.data(), desc.mThresholds.size() * 4, 4);

    // Levels, their parts and the parts' surfaces.
    uint32_t partFlags = 0;
    // These and partFlags are gathered over the parts of every level and written to the model
    // record at the end.
    bool skinned = false, rigid = false;
    const uint32_t levels = AppendZeros(item, std::max<size_t>(desc.mLevels.size(), 1) * 4, 4);
    for (size_t l = 0; l < desc.mLevels.size(); ++l)
    {
        const std::vector<ModelPartDesc>& parts = desc.mLevels[l];
        const uint32_t geometry = AppendZeros(item, sizeof(database::ModelGeometryResource), 4);
        const uint32_t partTable = AppendZeros(item, std::max<size_t>(parts.size(), 1) * 4, 4);
        // A level is a geometry record with a table of its parts, so the model leads through two
        // tables of offsets to a part.
        item.SetOffset(levels + 4 * l, geometry);
        item.SetU32(geometry + offsetof(database::ModelGeometryResource, muiPartCount),
                    static_cast<uint32_t>(parts.size()));
        item.SetOffset(geometry + offsetof(database::ModelGeometryResource, mppParts), partTable);
        for (size_t p = 0; p < parts.size(); ++p)
        {
            const ModelPartDesc& part = parts[p];
            const uint32_t partAt = AppendZeros(item, sizeof(database::ModelGeometryPart), 4);
            // Joint indices are 16-bit, hence two bytes an entry.
            const uint32_t jointIndices = item.Append(part.mJoints.data(), part.mJoints.size() * 2, 4);
            item.SetOffset(partTable + 4 * p, partAt);
            item.SetU32(partAt + offsetof(database::ModelGeometryPart, muiKind), part.mKind);
            item.SetU32(partAt + offsetof(database::ModelGeometryPart, muiJointCount),
                        static_cast<uint32_t>(part.mJoints.size()));
            item.SetOffset(partAt + offsetof(database::ModelGeometryPart, mpJointIndices), jointIndices);
            skinned = skinned || part.mKind == database::ModelGeometryPart::kSkinned;
            rigid = rigid || part.mKind == database::ModelGeometryPart::kRigid;
            // A part without a surface still keeps its joints and counts towards the skinned and
            // rigid flags, but adds nothing to the opaque and transparent ones.
            if (!part.mHasSurface)
            {
                item.SetNull(partAt + offsetof(database::ModelGeometryPart, mpSurface));
                continue;
            }
            // A copy, so that the bone count can be filled in without changing the caller's
            // description.
            DynamicSurfaceDesc surface = part.mSurface;
            // A skinned part that gives no bone count gets one matrix for each of its joints; a
            // count that was given is kept.
            if (part.mKind == database::ModelGeometryPart::kSkinned && surface.mBoneMatrixCount == 0)
            {
                surface.mBoneMatrixCount = static_cast<uint32_t>(part.mJoints.size());
            }
            const uint32_t groups = surface.mGroups.empty() ? 1u : static_cast<uint32_t>(surface.mGroups.size());
            // Repeats the group defaults of AppendDynamicSurface. The two must change together, or
            // the model's flags would disagree with the counts in its surfaces.
            const uint32_t opaque =
                surface.mOpaqueGroups == kAllGroups ? groups - surface.mTransparentGroups : surface.mOpaqueGroups;
            partFlags |= (opaque != 0 ? Model::kHasOpaqueParts : 0u) |
                         (surface.mTransparentGroups != 0 ? Model::kHasTransparentParts : 0u);
            item.SetOffset(partAt + offsetof(database::ModelGeometryPart, mpSurface), AppendDynamicSurface(item, surface));
        }
    }

    // Primitives.
    uint32_t primitives = lip::kStoredNull;
    // A model without primitives keeps the stored null and has no list record at all.
    if (!desc.mPrimitives.empty())
    {
        primitives = AppendZeros(item, sizeof(Model::PrimitiveList), 4);
        const uint32_t table = AppendZeros(item, desc.mPrimitives.size() * 4, 4);
        item.SetU32(primitives + offsetof(Model::PrimitiveList, muiCount), static_cast<uint32_t>(desc.mPrimitives.size()));
        item.SetOffset(primitives + offsetof(Model::PrimitiveList, mppPrimitives), table);
        for (size_t i = 0; i < desc.mPrimitives.size(); ++i)
        {
            const PrimitiveResourceDesc& p = desc.mPrimitives[i];
            // A description with its own writer takes over completely: the offset it returns goes
            // into the table and the standard fields below are skipped.
            if (p.mAppendRecord)
            {
                item.SetOffset(table + 4 * i, p.mAppendRecord(item, p));
                continue;
            }
            const uint32_t at = AppendZeros(item, database::PrimitiveResourceBase::kMinSize, 4);
            item.SetU32(at, p.mRuntimeType);
            // Run-time types from 50 up are the lower types shifted by 50, so 53 and 3 both give
            // 3. The result becomes the shape code unless the description sets one.
            const uint32_t kindOfType = p.mRuntimeType >= 50 ? p.mRuntimeType - 50 : p.mRuntimeType;
            const uint32_t shape = p.mShape != 0 ? p.mShape : kindOfType;
            // A negative setting means "decide by type": below 50 the primitive takes part in
            // object collision, from 50 on it does not.
            const uint32_t objectCollision =
                p.mObjectCollision >= 0 ? static_cast<uint32_t>(p.mObjectCollision) : (p.mRuntimeType < 50 ? 1u : 0u);
            item.SetU32(at + offsetof(database::PrimitiveResourceBase, muiShapeCode), shape);
            item.SetU32(at + offsetof(database::PrimitiveResourceBase, muiObjectCollision), objectCollision);
            item.SetU32(at + offsetof(database::PrimitiveResourceBase, muiTag), p.mTag);
            item.SetU32(at + offsetof(database::PrimitiveResourceBase, muiJoint), p.mJoint);
            for (int k = 0; k < 3; ++k)
            {
                item.SetF32(at + offsetof(database::PrimitiveResourceBase, mTranslation) + 4 * k, p.mTranslation[k]);
            }
            // The size is in bytes, so three attribute words give 12.
            item.SetU32(at + offsetof(database::PrimitiveResourceBase, muiLogicAttribSize),
                        static_cast<uint32_t>(p.mLogicAttribs.size() * 4));
            if (p.mLogicAttribs.empty())
            {
                item.SetNull(at + offsetof(database::PrimitiveResourceBase, mpLogicAttribs));
            }
            else
            {
                item.SetOffset(at + offsetof(database::PrimitiveResourceBase, mpLogicAttribs),
                               item.Append(p.mLogicAttribs.data(), p.mLogicAttribs.size() * 4, 4));
            }
            std::vector<uint32_t> values;
            // With object collision the values start with a fixed number of attribute words, so a
            // shorter list is padded with zeros and a longer one cut. The shape's floats then
            // begin at a known place.
            if (objectCollision != 0)
            {
                values = p.mAttributes;
                values.resize(database::PrimitiveObjectValues::kAttributeWords, 0);
            }
            for (float f : p.mValues)
            {
                uint32_t w = 0;
                // Keeps the float's bit pattern, so that 1.0 is stored as 0x3F800000 and not
                // converted to the integer 1.
                std::memcpy(&w, &f, 4);
                values.push_back(w);
            }
            // A non-zero mValuesAt is stored as given, and the values gathered above are then not
            // appended.
            if (p.mValuesAt != 0)
            {
                item.SetU32(at + offsetof(database::PrimitiveResourceBase, mpValues), p.mValuesAt);
            }
            else if (values.empty())
            {
                item.SetNull(at + offsetof(database::PrimitiveResourceBase, mpValues));
            }
            else
            {
                item.SetOffset(at + offsetof(database::PrimitiveResourceBase, mpValues),
                               item.Append(values.data(), values.size() * 4, 4));
            }
            item.SetOffset(table + 4 * i, at);
        }
    }

    // The flags were collected while the levels were written, so they can only be stored now.
    item.SetU32(offsetof(Model, muiPartFlags), partFlags);
    item.SetU16(offsetof(Model, muiJointCount), static_cast<uint16_t>(jointCount));
    // The level count has one byte and the joint count two, which limits a model to 255 levels and
    // 65535 joints.
    item.SetU8(offsetof(Model, mucLevelCount), static_cast<uint8_t>(desc.mLevels.size()));
    // Any transparency mode other than 0 sets this byte; the mode itself is stored separately.
    item.SetU8(offsetof(Model, mucTransparent), desc.mTransparencyMode != 0 ? 1 : 0);
    item.SetU16(offsetof(Model, muiSkinnedGeometry), skinned ? 1 : 0);
    item.SetU16(offsetof(Model, muiRigidGeometry), rigid ? 1 : 0);
    item.SetU32(offsetof(Model, meTransparencyMode), desc.mTransparencyMode);
    item.SetBytes(offsetof(Model, mafBoundingSphere), desc.mSphere, 16);
    item.SetOffset(offsetof(Model, mpJoints), joints);
    item.SetOffset(offsetof(Model, mpBindMatrices), bindAt);
    item.SetOffset(offsetof(Model, mpLevelThresholds), thresholds);
    item.SetOffset(offsetof(Model, mppLevels), levels);
    item.SetU32(offsetof(Model, muiShadowLevel), desc.mShadowLevel);
    item.SetU32(offsetof(Model, mpPrimitives), primitives);
    item.SetU32(offsetof(Model, muiEmitterCount), static_cast<uint32_t>(desc.mEmitters.size()));
    if (desc.mEmitters.empty())
    {
        item.SetNull(offsetof(Model, mpEmitters));
    }
    else
    {
        // Emitter records have a fixed size and append no data of their own, so they form a plain
        // array with no table of offsets.
        const uint32_t records = AppendZeros(item, desc.mEmitters.size() * Model::kEmitterRecordSize, 4);
        for (size_t i = 0; i < desc.mEmitters.size(); ++i)
        {
            const ModelEmitterDesc& e = desc.mEmitters[i];
            const size_t at = records + i * Model::kEmitterRecordSize;
            item.SetBytes(at + offsetof(Model::EmitterRecord, mLocalMatrix), e.mMatrix, sizeof e.mMatrix);
            // An emitter without a definition stores 0xFFFFFFFF in place of a name hash and keeps
            // its matrix, joint and id.
            if (e.mDefinition.empty())
            {
                item.SetU32(at + offsetof(Model::EmitterRecord, mpDefinition), 0xFFFFFFFFu);
            }
            else
            {
                item.SetHashRef(at + offsetof(Model::EmitterRecord, mpDefinition), UIDTYPE_PARTICLE_EMITTER_DEFINITION,
                                e.mDefinition);
            }
            item.SetU32(at + offsetof(Model::EmitterRecord, muiJoint), e.mJoint);
            item.SetU32(at + offsetof(Model::EmitterRecord, muiEmitterId), e.mEmitterId);
        }
        item.SetOffset(offsetof(Model, mpEmitters), records);
    }
    // Points at the sorted {hash, joint index} pairs, which can be searched by halving; their
    // number is the joint count.
    item.SetOffset(offsetof(Model, mpJointHashes), hashAt);
    return item;
}

Item& AddDynamicGeometryModel(LoadUnitBuilder& lu, const std::string& name, const DynamicGeometryModelDesc& desc)
{
    // This record is filled at literal offsets and not through offsetof. Its last field, the level
    // table at 88, ends exactly at the size of 92.
    Item& item = lu.AddItem(UIDTYPE_DYNAMIC_GEOMETRY_MODEL, name, 92);
    item.SetNull(48).SetNull(52).SetNull(56).SetU32(60, desc.mFlags);
    item.SetU16(64, uint16_t(desc.mLevels.size())).SetBytes(68, desc.mSphere, 16);
    // Thresholds are optional here, and their number is not compared with the number of levels.
    if (desc.mThresholds.empty())
    {
        item.SetNull(84);
    }
    else
    {
        item.SetOffset(84, item.Append(desc.mThresholds.data(), desc.mThresholds.size() * 4, 4));
    }
    // The table has at least one entry, so a model without levels still points at a block of its
    // own, holding a zero word.
    const uint32_t table = AppendZeros(item, std::max<size_t>(desc.mLevels.size(), 1) * 4, 4);
    item.SetOffset(88, table);
    for (size_t i = 0; i < desc.mLevels.size(); ++i)
    {
        // Only the first word of the 12-byte level record, the offset of its surface, is set; the
        // other two stay zero.
        const uint32_t level = AppendZeros(item, 12, 4);
        item.SetOffset(level, AppendDynamicSurface(item, desc.mLevels[i]));
        item.SetOffset(table + 4 * uint32_t(i), level);
    }
    return item;
}

}  // namespace lub
