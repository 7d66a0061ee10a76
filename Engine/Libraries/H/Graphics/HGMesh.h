// The mesh record of load units (interleaved vertices, triangle strips and a display list, drawn with one
// material), the run-time headers the pipeline writes into a mesh's vertex buffer when it packs or
// converts it, the effect block of a dynamic surface's mesh, and the per-draw records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/Math/DTMatrix.h"

struct sHGMaterial;
struct sHGMeshRuntimeHeader;

// 68 bytes, seventeen words. On disc the offset words count from the first byte of the load-unit item that
// holds the surface; the surface that owns the mesh turns them into pointers.
struct sHGMesh
{
    // Run-time meshes (billboard and trail batches): the caller fills the other words.
    sHGMesh() : mpRuntimeHeader(nullptr) {}
    explicit sHGMesh(sHGMaterial* material) : mpMaterial(material), mpRuntimeHeader(nullptr) {}
    // Releases the hardware-skin header and its display lists unless they were carved from the vertex
    // buffer (which belongs to the mesh's owner).
    ~sHGMesh();

    sHGMaterial* mpMaterial;            // 0
    uint32_t muiVertexFormat;           // 4: HGVertexFormatBits
    uint32_t muiStride;                 // 8: bytes per vertex; the packed stride once compressed
    uint32_t muiVertexCount;            // 12
    uint8_t* mpVertexData;              // 16
    DTVector3d* mpStreamedOffsets;      // 20: run time; per-vertex position offsets from a cut-scene stream
    uint32_t muiStripCount;             // 24
    uint16_t* mpStripLengths;           // 28
    uint32_t muiShadowTriangleCount;    // 32
    uint16_t* mpIndices;                // 36: every strip's indices, strip after strip
    void* mpShadowTriangles;            // 40: 20-byte records
    uint32_t muiShadowEdgeCount;        // 44
    void* mpShadowEdges;                // 48: 8-byte records
    uint32_t muiDisplayListSize;        // 52: bytes
    uint8_t* mpDisplayList;             // 56: every present attribute indexed by 16-bit indices
    sHGMeshRuntimeHeader* mpRuntimeHeader;  // 60: run time; set once the mesh is packed or converted
    struct sHGMeshEffectData* mpEffectData;  // 64: dynamic surfaces only
};
static_assert(sizeof(sHGMesh) == 68, "a mesh is 68 bytes");
static_assert(offsetof(sHGMesh, mpVertexData) == 16, "mesh vertex data");
static_assert(offsetof(sHGMesh, mpStreamedOffsets) == 20, "mesh streamed offsets");
static_assert(offsetof(sHGMesh, mpStripLengths) == 28, "mesh strip lengths");
static_assert(offsetof(sHGMesh, mpIndices) == 36, "mesh indices");
static_assert(offsetof(sHGMesh, mpShadowEdges) == 48, "mesh shadow edges");
static_assert(offsetof(sHGMesh, muiDisplayListSize) == 52, "mesh display-list size");
static_assert(offsetof(sHGMesh, mpRuntimeHeader) == 60, "mesh run-time header");
static_assert(offsetof(sHGMesh, mpEffectData) == 64, "mesh effect block");

// The effect block of a dynamic surface's mesh (352 bytes): the bone-matrix arrays of the four skinning
// slots, each a pair {size in bytes, array of matrix pointers}, and the records the effect pipelines read.
struct sHGMeshEffectData
{
    struct BonePair
    {
        uint32_t muiSize;  // bytes of the array: 4 per matrix pointer
        const DTMatrix** mppMatrices;
    };
    uint32_t maReserved0[2];        // 0
    BonePair maBones[4];            // 8: skinning slots 1 to 4
    uint32_t maReserved40[7];       // 40
    const DTMatrix* mpUVMatrix;     // 68: UV-matrix animation
    uint32_t maReserved72[23];      // 72
    void* mpFBDistortion;           // 164
    uint32_t muiReserved168;        // 168
    void* mpContour;                // 172
    uint32_t maReserved176[3];      // 176
    void* mpSphereMapping;          // 188
    uint32_t maReserved192[5];      // 192
    void* mpShadow;                 // 212
    uint32_t maReserved216[15];     // 216
    void* mpFBRefraction;           // 276
    uint32_t maReserved280[18];     // 280

    // The pair of skinning slot 1 to 4 (pair index 1 to 4 of the surface), null for any other.
    BonePair* GetBonePair(uint32_t slot) { return slot >= 1 && slot <= 4 ? &maBones[slot - 1] : nullptr; }
};
static_assert(sizeof(sHGMeshEffectData) == 352, "a mesh effect block is 352 bytes");
static_assert(offsetof(sHGMeshEffectData, maBones) == 8, "effect block bone pairs");
static_assert(offsetof(sHGMeshEffectData, mpUVMatrix) == 68, "effect block UV matrix");
static_assert(offsetof(sHGMeshEffectData, mpFBDistortion) == 164, "effect block distortion");
static_assert(offsetof(sHGMeshEffectData, mpContour) == 172, "effect block contour");
static_assert(offsetof(sHGMeshEffectData, mpSphereMapping) == 188, "effect block sphere mapping");
static_assert(offsetof(sHGMeshEffectData, mpShadow) == 212, "effect block shadow");
static_assert(offsetof(sHGMeshEffectData, mpFBRefraction) == 276, "effect block refraction");

// A zeroed effect block for a mesh whose load unit gave it none, set as its block; freed with the mesh.
sHGMeshEffectData* HGMakeMeshEffectBlock(sHGMesh& mesh);

// The hardware-skin header: combination matrices and the batch groups of the converted display lists.
// Its size is 5640 - (256 - groups) x 14 bytes.
struct HeaderHWSkin
{
    struct Combination
    {
        uint8_t mucBoneA;  // the heavier bone
        uint8_t mucBoneB;
        uint8_t mucMatrixIndex;
        uint8_t mucUnused;
        uint32_t muiKind;  // 0: 0.75 A + 0.25 B, 1: 0.5 A + 0.5 B
    };
    struct BatchGroup
    {
        uint16_t muiListOffset;  // in the display-list buffer
        uint16_t muiListSize;
        uint8_t mucMatrixCount;  // 1 to 8
        uint8_t maMatrixIndex[9];
    };
    static constexpr uint32_t SizeFor(uint32_t groups) { return 5640u - (256u - groups) * 14u; }

    uint8_t mucGroupCount;        // 0
    uint8_t mucComboCount;        // 1
    uint8_t mucHighestBone;       // 2: the highest bone index any vertex uses (the skeleton must reach it)
    uint8_t mucUnused;            // 3
    uint8_t* mpDisplayLists;      // 4
    Combination maCombos[256];    // 8
    BatchGroup maGroups[256];     // 2056; only the first mucGroupCount are stored
};
static_assert(sizeof(HeaderHWSkin::BatchGroup) == 14, "a batch-group record is 14 bytes");
static_assert(offsetof(HeaderHWSkin, maCombos) == 8, "hardware-skin combinations");
static_assert(offsetof(HeaderHWSkin, maGroups) == 2056, "hardware-skin batch groups");
static_assert(sizeof(HeaderHWSkin) == HeaderHWSkin::SizeFor(256), "a full hardware-skin header");

// The run-time header (72 bytes) written right behind a packed mesh's vertices: the dequantisation of its
// positions and texture coordinates and the free space packing left in the vertex buffer.
struct sHGMeshRuntimeHeader
{
    HeaderHWSkin* mpHWSkin;      // 0: null after plain compression
    uint8_t* mpFree;             // 4: start of the free space
    uint32_t muiFreeBytes;       // 8
    uint32_t muiLoadedSize;      // 12: vertex count x stride before packing
    float mafPosStep[3];         // 16
    float mafPosMin[3];          // 28
    float mafTex0Step[2];        // 40
    float mafTex0Min[2];         // 48
    float mafTex1Step[2];        // 56
    float mafTex1Min[2];         // 64
};
static_assert(sizeof(sHGMeshRuntimeHeader) == 72, "the run-time header is 72 bytes");
static_assert(offsetof(sHGMeshRuntimeHeader, mafPosStep) == 16, "run-time header position step");
static_assert(offsetof(sHGMeshRuntimeHeader, mafTex1Min) == 64, "run-time header coordinates 1 minimum");
// The run-time header of a mesh that stays as loaded (it could not be packed or converted): no packed data,
// no hardware-skin header, so every draw takes the plain layout.
sHGMeshRuntimeHeader* HGPlainMeshHeader();

// Per-draw parameters made by the caller.
struct sHGRenderData
{
    enum : uint16_t
    {
        kCullFront = 0x08,
        kCullBack = 0x10,  // wins over kCullFront
    };
    uint16_t muiFlags;
    uint16_t muiLightMask;      // bit i: active light i of the graphics manager
    uint16_t muiProjectorMask;  // the callers'
    uint16_t muiExtra;          // the callers'
};
static_assert(sizeof(sHGRenderData) == 8, "the render data are four 16-bit words");

// One clone of an environment mesh: orientation and scale in rows 0 to 2, position in row 3, alpha in
// element [0][3]; five words of the clone's owner; the next clone (null ends the list).
struct sHGClone
{
    DTMatrix mMatrix;
    uint32_t maOwner[5];
    const sHGClone* mpNext;
};
static_assert(sizeof(sHGClone) == 88, "a clone record is 88 bytes");

struct sHGCloneRenderData
{
    sHGRenderData mRenderData;
    uint32_t muiMaxClones;
    const sHGClone* mpFirstClone;
    const DTMatrix* mpBaseMatrix;  // null for none
    float mfSwayX;
    float mfSwayZ;
    float mfSwayStrength;
};
static_assert(offsetof(sHGCloneRenderData, muiMaxClones) == 8, "clone data count");
static_assert(sizeof(sHGCloneRenderData) == 32, "clone render data");
