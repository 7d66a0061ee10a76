// Vertex compression: a mesh's vertices packed in place on its first draw (16-bit positions and texture
// coordinates relative to a per-mesh minimum and step, 8-bit normals, 16-bit colours), and the
// dequantisation matrices every later draw loads.
#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/WII/HGMtx.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"

namespace
{
// Packs a mesh once, then feeds the GPU the matrices that undo the packing. CompressVertices first
// runs Range and QuantisationRange over positions and texture coordinates without writing, then
// rewrites the attributes inside the old records, closes the records up and puts a runtime header
// in the bytes this frees. The header carries minimum and step from CompressFToUInt to
// LoadDequantisation on later draws, and its presence stops a second packing. Meshes left unpacked
// take the same path with minimum 0 and step 1.
const uint32_t kMinPackedVertices = 18;  // each packed vertex frees at least 4 bytes: 18 hold the header

float ReadFloat(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The power of two P that a range of R units is quantised over (the minimum range applied), 0 when R is not
// a finite range that 16 bits can step through.
uint32_t QuantisationRange(float range, float minRange)
{
    // The negated test also catches NaN, and the -1 that Range returns for a non-finite value ends
    // here too.
    if (!(range >= 0.0f) || range > 32768.0f)
    {
        return 0;
    }
    // A range of 5.3 rounds up to 6 and gives P = 8; a range of 0 leaves P at 1, so 0 stays free
    // to mean failure.
    const uint32_t rc = (uint32_t)std::ceil(range) & 0xFFFFu;
    uint32_t p = 1;
    while (p < rc)
    {
        p <<= 1;
    }
    if (minRange > 0.0f && (float)p < minRange)
    {
        p = (uint32_t)minRange;
    }
    return p;
}

// The widest range of `components` floats over the records; -1 when some value is not finite.
float Range(const uint8_t* data, uint32_t count, uint32_t stride, uint32_t components, float* mins, float* maxs)
{
    for (uint32_t k = 0; k < components; ++k)
    {
        mins[k] = 1e20f;
        maxs[k] = -1e20f;
    }
    for (uint32_t r = 0; r < count; ++r)
    {
        for (uint32_t k = 0; k < components; ++k)
        {
            const float v = ReadFloat(data + r * stride + 4 * k);
            if (!std::isfinite(v))
            {
                return -1.0f;
            }
            mins[k] = v < mins[k] ? v : mins[k];
            maxs[k] = v > maxs[k] ? v : maxs[k];
        }
    }
    float range = 0.0f;
    for (uint32_t k = 0; k < components; ++k)
    {
        const float r = maxs[k] - mins[k];
        range = r > range ? r : range;
    }
    return count == 0 ? 0.0f : range;
}

void LoadDequantisation(const float* posMin, const float* posStep, const HGVertexLayout& layout,
                        const float* tex0Min, const float* tex0Step, const float* tex1Min, const float* tex1Step)
{
    HGPipelineWII::SetCompressedPosTransform(HGPipelineWII::CurrentPosTransform, posMin, posStep, GX_PNMTX1);
    GXSetCurrentMtx(GX_PNMTX1);
    if (layout.mbPresent[kHGAttrTexCoord0])
    {
        HGPipelineWII::SetCompressedTexTransform(tex0Min, tex0Step, 0);
        if (layout.mbPresent[kHGAttrTexCoord1])
        {
            HGPipelineWII::SetCompressedTexTransform(tex1Min, tex1Step, 1);
        }
    }
}
}  // namespace

// Rewrites floats as 16-bit steps in the same records, destOffset bytes from their source, so that
// minOut + stepOut * u gives the value back to within about one step. Returns false with the
// vertex data untouched when the range cannot be stepped through. The division is in whole
// numbers: P = 8 gives s = 65535 / 8 = 8191 steps per unit.
bool HGPipelineWII::CompressFToUInt(float* data, uint32_t count, uint32_t stride, uint32_t components, float* minOut,
                                    float* stepOut, int32_t destOffset, float minRange)
{
    uint8_t* bytes = reinterpret_cast<uint8_t*>(data);
    float mins[4], maxs[4];
    const uint32_t p = QuantisationRange(Range(bytes, count, stride, components, mins, maxs), minRange);
    if (p == 0 || components > 4)
    {
        return false;
    }
    const float s = (float)(65535u / p);
    for (uint32_t k = 0; k < components; ++k)
    {
        // Rounding down onto the step grid puts the minimum at or just below the smallest value,
        // as the unsigned result needs: with s = 8191, 0.3 becomes 2457 / 8191.
        minOut[k] = std::floor(s * mins[k]) / s;
        stepOut[k] = 1.0f / s;
    }
    for (uint32_t r = 0; r < count; ++r)
    {
        uint8_t* record = bytes + r * stride;
        float values[4];
        for (uint32_t k = 0; k < components; ++k)
        {
            // The whole record is read before any of it is written, because packed values may land
            // on the floats they come from.
            values[k] = ReadFloat(record + 4 * k);
        }
        for (uint32_t k = 0; k < components; ++k)
        {
            const float q = s * (values[k] - minOut[k]);
            // Rounding in the last place may reach 65536, which would wrap to 0.
            const uint16_t u = q >= 65535.0f ? 0xFFFFu : (uint16_t)(uint32_t)q;
            std::memcpy(record + destOffset + 2 * (int32_t)k, &u, 2);
        }
    }
    return true;
}

// Loads modelView * S, where S turns a packed position q into step * q + min, so one matrix both
// unpacks and moves the vertex. The normal matrix comes from modelView alone, since normals are
// packed without min and step and the scale in S would bend them.
void HGPipelineWII::SetCompressedPosTransform(float (&modelView)[3][4], const float* min, const float* step,
                                              uint32_t matrixIndex)
{
    Mtx s = {{step[0], 0.0f, 0.0f, min[0]}, {0.0f, step[1], 0.0f, min[1]}, {0.0f, 0.0f, step[2], min[2]}};
    Mtx m;
    hg::MtxConcat(m, modelView, s);
    GXLoadPosMtxImm(m, matrixIndex);
    Mtx normal;
    if (!hg::MtxInvXpose(normal, modelView))
    {
        hg::MtxIdentity(normal);
    }
    GXLoadNrmMtxImm(normal, matrixIndex);
}

void HGPipelineWII::SetCompressedTexTransform(const float* min, const float* step, uint32_t set)
{
    // The third row makes the third coordinate 1, so in the product below the third and fourth
    // columns of CurrentTexTransform both act as offsets. Only the first two rows are loaded.
    Mtx t = {{step[0], 0.0f, 0.0f, min[0]}, {0.0f, step[1], 0.0f, min[1]}, {0.0f, 0.0f, 0.0f, 1.0f}};
    if (TexTransformOn)
    {
        hg::MtxConcat(t, CurrentTexTransform, t);
    }
    GXLoadTexMtxImm(t, GX_TEXMTX0 + 3 * set, GX_MTX2x4);
}

// A null runtime header means packing has not been tried; meshes under kMinPackedVertices keep it
// null and go straight to the matrices at the end. When the mesh is packed here, layout is
// refreshed so that the caller goes on with the new format.
void HGPipelineWII::CompressVertices(sHGMesh* mesh, VertexDataFormat& layout, bool environment)
{
    const uint32_t n = mesh->muiVertexCount;
    if (mesh->mpRuntimeHeader == nullptr && n >= kMinPackedVertices)
    {
        uint8_t* data = mesh->mpVertexData;
        const uint32_t oldStride = mesh->muiStride;
        const HGVertexLayout plain = HGGetVertexLayout(mesh->muiVertexFormat, false);
        const HGVertexLayout packed = HGGetVertexLayout(mesh->muiVertexFormat, true);
        const float minRange = environment ? (float)HGPIPELINEWII_ENV_MIN_FIXED_SCALE : -1.0f;
        // Every quantised range must fit before anything is written.
        bool fits = true;
        float mins[4], maxs[4];
        for (HGVertexAttribute a : {kHGAttrPosition, kHGAttrTexCoord0, kHGAttrTexCoord1})
        {
            if (plain.mbPresent[a] &&
                QuantisationRange(Range(data + plain.maOffset[a], n, oldStride, a == kHGAttrPosition ? 3 : 2, mins,
                                        maxs),
                                  minRange) == 0)
            {
                fits = false;
            }
        }
        if (!fits)
        {
            DTPrintf("HGPipelineWII: a mesh of %u vertices spans more than 32768 units (or holds a value that is "
                     "not a number); it is drawn unpacked\n",
                     n);
            // Setting a header keeps the scan and the message from being repeated on later draws.
            mesh->mpRuntimeHeader = HGPlainMeshHeader();
        }
        else
        {
            sHGMeshRuntimeHeader h = {};
            CompressFToUInt(reinterpret_cast<float*>(data), n, oldStride, 3, h.mafPosMin, h.mafPosStep, 0, minRange);
            h.mafTex0Step[0] = h.mafTex0Step[1] = h.mafTex1Step[0] = h.mafTex1Step[1] = 1.0f;
            // Records still have the old stride here. A destination may cover floats already
            // consumed, but must not reach the source of an attribute still to come, so the order
            // of this loop matters.
            for (uint32_t a = kHGAttrNormal; a <= kHGAttrTexCoord1; ++a)
            {
                if (!plain.mbPresent[a])
                {
                    continue;
                }
                const uint32_t src = plain.maOffset[a];
                const int32_t dest = packed.maOffset[a];
                if (a == kHGAttrTexCoord0 || a == kHGAttrTexCoord1)
                {
                    float* min = a == kHGAttrTexCoord0 ? h.mafTex0Min : h.mafTex1Min;
                    float* step = a == kHGAttrTexCoord0 ? h.mafTex0Step : h.mafTex1Step;
                    CompressFToUInt(reinterpret_cast<float*>(data + src), n, oldStride, 2, min, step,
                                    dest - (int32_t)src, minRange);
                    continue;
                }
                for (uint32_t v = 0; v < n; ++v)
                {
                    uint8_t* vertex = data + v * oldStride;
                    if (a == kHGAttrNormal)
                    {
                        int8_t out[3];
                        for (int k = 0; k < 3; ++k)
                        {
                            // 1.0 becomes 64, so a unit normal stays well inside the signed byte;
                            // the cast drops the fraction toward zero.
                            out[k] = (int8_t)(int32_t)(ReadFloat(vertex + src + 4 * k) * 64.0f);
                        }
                        std::memcpy(vertex + dest, out, 3);
                    }
                    else
                    {
                        const uint8_t* c = vertex + src;
                        const uint16_t rgba4 = (uint16_t)((c[0] >> 4) << 12 | (c[1] >> 4) << 8 | (c[2] >> 4) << 4 |
                                                          (c[3] >> 4));
                        std::memcpy(vertex + dest, &rgba4, 2);
                    }
                }
            }
            const uint32_t stride = packed.muStride;
            // Record 0 is already in place. Going upward, a move to a smaller stride cannot
            // overwrite a record still to be moved, and memmove copes with a record overlapping
            // its own destination.
            for (uint32_t v = 1; v < n; ++v)
            {
                std::memmove(data + v * stride, data + v * oldStride, stride);
            }
            // The GPU reads vertices from main memory, so the packed data has to leave the CPU
            // cache before the draw.
            DCFlushRange(data, n * oldStride);
            uint8_t* at = data + n * stride;
            h.mpHWSkin = nullptr;
            h.mpFree = at + sizeof(sHGMeshRuntimeHeader);
            // 100 vertices going from 32 to 16 bytes free 1600 bytes; a 72-byte header would leave
            // 1528 of them from mpFree on.
            h.muiFreeBytes = (uint32_t)((data + n * oldStride) - h.mpFree);
            h.muiLoadedSize = n * oldStride;
            std::memcpy(at, &h, sizeof(h));
            mesh->muiStride = stride;
            mesh->mpRuntimeHeader = reinterpret_cast<sHGMeshRuntimeHeader*>(at);
            GetVertexDataFormat(mesh, layout);
        }
    }
    const sHGMeshRuntimeHeader* h = mesh->mpRuntimeHeader;
    // A header with a loaded size of 0 has no packed vertices behind it and falls through to the
    // neutral matrices below.
    if (h != nullptr && h->muiLoadedSize != 0)
    {
        LoadDequantisation(h->mafPosMin, h->mafPosStep, layout.mLayout, h->mafTex0Min, h->mafTex0Step, h->mafTex1Min,
                           h->mafTex1Step);
        return;
    }
    static const float kZero[3] = {0.0f, 0.0f, 0.0f};
    static const float kOne[3] = {1.0f, 1.0f, 1.0f};
    LoadDequantisation(kZero, kOne, layout.mLayout, kZero, kOne, kZero, kOne);
}
