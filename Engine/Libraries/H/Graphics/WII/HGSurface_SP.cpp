/*
 * Turns the offset words in a surface's loaded mesh records into addresses and decides whether
 * each mesh can be drawn. The constructor relocates and bounds-checks the mesh array.
 * RelocateMeshWords must follow before CheckMesh or CheckShadowData, because both read through the
 * relocated pointers. The two checks change nothing: they return null or a reason written into the
 * caller's buffer. Refuse sets the mesh count to zero, which turns the later loops over the
 * meshes, the destructor's included, into no-ops.
 */
#include "Engine/Libraries/H/Graphics/WII/HGSurface_SP.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGShadowVolume.h"
#include "Engine/Libraries/H/Graphics/HGVertexFormat.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Platform/GX/GX.h"

namespace
{
// The field holds a 32-bit offset until this adds the base, so it may run once per field. There is
// no "absent" value here: a stored 0 becomes the base address itself, not null.
template <class T>
void Relocate(T*& field, const lip::RelocationContext& ctx)
{
    field = reinterpret_cast<T*>(ctx.GetBaseAddress() + (uint32_t)reinterpret_cast<uintptr_t>(field));
}

// Here 0xFFFFFFFF means absent and becomes null, while 0 remains a valid offset to the start of
// the data.
template <class T>
void RelocateOptional(T*& field, const lip::RelocationContext& ctx)
{
    const uint32_t stored = (uint32_t)reinterpret_cast<uintptr_t>(field);
    field = stored == 0xFFFFFFFFu ? nullptr : reinterpret_cast<T*>(ctx.GetBaseAddress() + stored);
}

// Expects the opcode with its low three bits already masked off, since those carry the vertex
// format and would make the comparisons fail.
bool IsDrawPrimitive(uint32_t op)
{
    return op == GX_QUADS || op == GX_TRIANGLES || op == GX_TRIANGLESTRIP || op == GX_TRIANGLEFAN || op == GX_LINES ||
           op == GX_LINESTRIP || op == GX_POINTS;
}
}  // namespace

HGSurface_SP::HGSurface_SP(const lip::RelocationContext& ctx)
{
    // Relocation comes first because the range check needs an address. muiMeshCount is used as the
    // record holds it.
    ctx.RelocateField(mpMeshes);
    if (!ctx.IsArrayInsideData(mpMeshes, muiMeshCount, sizeof(sHGMesh), 4))
    {
        Refuse("surface", "its mesh array lies outside its load unit's data");
    }
}

HGSurface_SP::~HGSurface_SP()
{
    for (uint32_t i = 0; i < muiMeshCount; ++i)
    {
        // The destructor is called by hand, without a delete, because the records were never
        // allocated one by one.
        mpMeshes[i].~sHGMesh();
    }
}

// Must run once per surface, as a second pass would add the base again. A surface refused by the
// constructor has a count of zero, so its records are not touched.
void HGSurface_SP::RelocateMeshWords(const lip::RelocationContext& ctx, bool dynamic)
{
    for (uint32_t i = 0; i < muiMeshCount; ++i)
    {
        sHGMesh& mesh = mpMeshes[i];
        Relocate(mesh.mpMaterial, ctx);
        Relocate(mesh.mpVertexData, ctx);
        if (dynamic)
        {
            RelocateOptional(mesh.mpStripLengths, ctx);
            RelocateOptional(mesh.mpIndices, ctx);
            RelocateOptional(mesh.mpShadowTriangles, ctx);
            RelocateOptional(mesh.mpShadowEdges, ctx);
            RelocateOptional(mesh.mpEffectData, ctx);
            RelocateOptional(mesh.mpDisplayList, ctx);
        }
        else
        {
            // A static mesh has no absent marker, so its display list pointer is set even if the
            // size is 0. CheckMesh then takes its display-list branch and refuses such a mesh.
            Relocate(mesh.mpStripLengths, ctx);
            Relocate(mesh.mpIndices, ctx);
            Relocate(mesh.mpDisplayList, ctx);
            // These words are not relocated for static meshes, so they are cleared; otherwise a
            // raw file offset would pass for a pointer.
            mesh.mpShadowTriangles = nullptr;
            mesh.mpShadowEdges = nullptr;
            mesh.mpEffectData = nullptr;
        }
        // Whatever the file holds in the run-time words names nothing yet.
        mesh.mpStreamedOffsets = nullptr;
        mesh.mpRuntimeHeader = nullptr;
    }
}

void HGSurface_SP::Refuse(const char* kind, const char* why)
{
    DTPrintf("HGSurface: a %s of %u meshes is refused and draws nothing: %s\n", kind, muiMeshCount, why);
    // Cleared only after the message, which prints the original count.
    muiMeshCount = 0;
}

const char* HGSurface_SP::CheckShadowData(const sHGMesh& mesh, const lip::RelocationContext& ctx, char* why,
                                          size_t size)
{
    // A null array counts as empty whatever count is stored beside it. Edges without triangles
    // therefore fail below, as no triangle number is less than 0.
    const uint32_t triangles = mesh.mpShadowTriangles != nullptr ? mesh.muiShadowTriangleCount : 0;
    const uint32_t edges = mesh.mpShadowEdges != nullptr ? mesh.muiShadowEdgeCount : 0;
    if (triangles > 0x10000 || !ctx.IsArrayInsideData(mesh.mpShadowTriangles, triangles, sizeof(sHGShadowTriangle), 4))
    {
        std::snprintf(why, size, "its %u shadow triangles lie outside the data", mesh.muiShadowTriangleCount);
        return why;
    }
    if (!ctx.IsArrayInsideData(mesh.mpShadowEdges, edges, sizeof(sHGShadowEdge), 2))
    {
        std::snprintf(why, size, "its %u shadow edges lie outside the data", mesh.muiShadowEdgeCount);
        return why;
    }
    // The array ranges are proven by now, so the loops can read every element; what remains is
    // whether the numbers inside them are in range.
    const sHGShadowTriangle* t = static_cast<const sHGShadowTriangle*>(mesh.mpShadowTriangles);
    for (uint32_t i = 0; i < triangles; ++i)
    {
        for (uint16_t v : t[i].maVertex)
        {
            if (v >= mesh.muiVertexCount)
            {
                std::snprintf(why, size, "shadow triangle %u names vertex %u of %u", i, v, mesh.muiVertexCount);
                return why;
            }
        }
    }
    const sHGShadowEdge* e = static_cast<const sHGShadowEdge*>(mesh.mpShadowEdges);
    for (uint32_t i = 0; i < edges; ++i)
    {
        // Both triangle numbers must name real triangles; there is no special value for an edge
        // with only one. With 12 triangles, 0 to 11 pass and 12 is refused.
        if (e[i].muiA >= mesh.muiVertexCount || e[i].muiB >= mesh.muiVertexCount || e[i].muiT0 >= triangles ||
            e[i].muiT1 >= triangles)
        {
            std::snprintf(why, size, "shadow edge %u names vertices %u, %u and triangles %u, %u beyond the mesh's",
                          i, e[i].muiA, e[i].muiB, e[i].muiT0, e[i].muiT1);
            return why;
        }
    }
    return nullptr;
}

// The order of the tests matters: each one proves the memory or count that the next one reads.
// Strip lengths are bounds-checked before they are summed, the sum before the indices are read,
// and the stride before vertices are stepped through. The first failure ends the check.
const char* HGSurface_SP::CheckMesh(const sHGMesh& mesh, const lip::RelocationContext& ctx, uint32_t boneCount,
                                    char* why, size_t size)
{
    const uint32_t n = mesh.muiVertexCount;
    const HGVertexLayout layout = HGGetVertexLayout(mesh.muiVertexFormat, false);
    const bool skinned = (mesh.muiVertexFormat & kHGVertexSkin) != 0;
    if (n == 0 || n > 0x10000)
    {
        std::snprintf(why, size, "%u vertices (16-bit indices name 1 to 65536)", n);
        return why;
    }
    // The stride may be larger than the format needs, but not smaller. Being a multiple of 4, it
    // keeps the floats of every vertex aligned, and makes 252 the largest value that passes under
    // 255.
    if (mesh.muiStride < layout.muStride || mesh.muiStride > kHGMaxStride || (mesh.muiStride & 3) != 0)
    {
        std::snprintf(why, size, "a stride of %u bytes; format 0x%x needs %u to 255, a multiple of 4", mesh.muiStride,
                      mesh.muiVertexFormat, layout.muStride);
        return why;
    }
    if (!ctx.IsArrayInsideData(mesh.mpVertexData, n, mesh.muiStride, 4))
    {
        std::snprintf(why, size, "its %u vertices of %u bytes lie outside the data", n, mesh.muiStride);
        return why;
    }
    if (!ctx.IsArrayInsideData(mesh.mpStripLengths, mesh.muiStripCount, 2, 2))
    {
        std::snprintf(why, size, "its %u strip lengths lie outside the data", mesh.muiStripCount);
        return why;
    }
    // Summed in 64 bits so that a huge strip count cannot wrap to a small total: 70000 strips of
    // 65535 already exceed 32 bits.
    uint64_t indices = 0;
    for (uint32_t s = 0; s < mesh.muiStripCount; ++s)
    {
        const uint32_t length = mesh.mpStripLengths[s];
        // A length of 0 is accepted and adds nothing: lengths 5, 0, 4 call for 9 indices, stored
        // back to back.
        if (length == 1 || length == 2)
        {
            std::snprintf(why, size, "strip %u has %u vertices (a strip has at least 3)", s, length);
            return why;
        }
        indices += length;
    }
    if (!ctx.IsArrayInsideData(mesh.mpIndices, indices, 2, 2))
    {
        std::snprintf(why, size, "its %u strip indices lie outside the data", (uint32_t)indices);
        return why;
    }
    for (uint64_t i = 0; i < indices; ++i)
    {
        if (mesh.mpIndices[i] >= n)
        {
            std::snprintf(why, size, "strip index %u names vertex %u of %u", (uint32_t)i, mesh.mpIndices[i], n);
            return why;
        }
    }
    // Either word being set claims a display list, so a pointer with size 0 enters here and is
    // refused instead of counting as absent.
    if (mesh.mpDisplayList != nullptr || mesh.muiDisplayListSize != 0)
    {
        const uint8_t* list = mesh.mpDisplayList;
        const uint32_t bytes = mesh.muiDisplayListSize;
        // GX takes display lists that start on a 32-byte boundary and whose size is a multiple of
        // 32.
        if (bytes == 0 || (bytes & 31) != 0 || !ctx.IsArrayInsideData(list, bytes, 1, 32))
        {
            std::snprintf(why, size, "a display list of %u bytes that is not 32-byte aligned and padded inside the "
                          "data", bytes);
            return why;
        }
        // Each indexed attribute costs a 16-bit index per vertex. With three of them a vertex
        // takes 6 bytes, so a draw of 4 vertices takes 3 + 24 = 27 bytes and 5 bytes of padding
        // complete the 32.
        const uint32_t vertexBytes = 2 * layout.muIndexedCount;
        for (uint32_t at = 0; at < bytes;)
        {
            const uint8_t op = list[at];
            if (op == 0)
            {
                // Zero is the GX no-op that pads a list, so it is skipped one byte at a time.
                ++at;
                continue;
            }
            uint16_t count = 0;
            // The upper five bits select the primitive and the lower three the vertex format: 0x98
            // is a triangle strip in format 0, 0x99 the same in format 1 and refused. The opcode
            // and its 16-bit count must both fit before the count is read.
            if (!IsDrawPrimitive(op & 0xF8u) || (op & 7u) != GX_VTXFMT0 || at + 3 > bytes)
            {
                std::snprintf(why, size, "display-list byte 0x%02x at %u is not a draw in vertex format 0", op, at);
                return why;
            }
            // Copied bytewise because the count follows a single opcode byte and may sit at an odd
            // address; the indices below are read the same way.
            std::memcpy(&count, list + at + 1, 2);
            if (at + 3 + (uint64_t)count * vertexBytes > bytes)
            {
                std::snprintf(why, size, "the display-list draw at %u (%u vertices) runs past its %u bytes", at,
                              count, bytes);
                return why;
            }
            for (uint32_t k = 0; k < (uint32_t)count * layout.muIndexedCount; ++k)
            {
                uint16_t index;
                std::memcpy(&index, list + at + 3 + 2 * k, 2);
                if (index >= n)
                {
                    std::snprintf(why, size, "the display list at %u names vertex %u of %u", at, index, n);
                    return why;
                }
            }
            at += 3 + (uint32_t)count * vertexBytes;
        }
    }
    else if (!skinned)
    {
        // Only a skinned mesh may come without a display list.
        std::snprintf(why, size, "it has no display list");
        return why;
    }
    if (mesh.mpEffectData != nullptr && !ctx.IsArrayInsideData(mesh.mpEffectData, 1, sizeof(sHGMeshEffectData), 4))
    {
        std::snprintf(why, size, "its effect block lies outside the data");
        return why;
    }
    if (skinned)
    {
        if (mesh.mpEffectData == nullptr)
        {
            std::snprintf(why, size, "it is skinned but has no effect block for its bone matrices");
            return why;
        }
        // The skin data is four float weights followed by four bone bytes, 20 bytes from this
        // offset.
        const uint32_t weightsAt = layout.maOffset[kHGAttrSkinWeights];
        for (uint32_t v = 0; v < n; ++v)
        {
            const uint8_t* vertex = mesh.mpVertexData + v * mesh.muiStride;
            float w[4];
            uint8_t b[4];
            std::memcpy(w, vertex + weightsAt, 16);
            std::memcpy(b, vertex + weightsAt + 16, 4);
            // Every weighted bone, and the two that hardware skinning binds a vertex to.
            for (int k = 0; k < 4; ++k)
            {
                // Slots 0 and 1 need a valid bone even at weight 0; slots 2 and 3 only when
                // weighted. With 30 bones and weights 1, 0, 0, 0, bones 5, 5, 99, 99 pass, but 5,
                // 40, 99, 99 are refused for slot 1. NaN and infinite weights are refused in any
                // slot.
                if (!std::isfinite(w[k]) || ((w[k] != 0.0f || k < 2) && b[k] >= boneCount))
                {
                    std::snprintf(why, size, "vertex %u names bone %u with weight %g; the skeleton has %u bones", v,
                                  b[k], (double)w[k], boneCount);
                    return why;
                }
            }
        }
    }
    return nullptr;
}
