// A pipeline: the object that sends a mesh's geometry to the GPU in one particular way, named by the 64-bit
// pipeline code of the materials it serves (the OR of the feature bits that select its path).
#pragma once

#include <cstdint>

class DTMatrix;
struct sHGMesh;
struct sHGRenderData;
struct sHGCloneRenderData;

// Bits of the 64-bit pipeline code (high word : low word) and what they select.
enum HGPipelineCodeBits : uint32_t
{
    // Low word.
    kHGCodeSkinSlots = 0x1E,  // 0x2, 0x4, 0x8 or 0x10: skinning slot 1 to 4 (any of them: a skinned pipeline)
    kHGCodeBillboardNormal = 0x20,
    kHGCodeBillboard3D = 0x80,
    kHGCodeUVMatrixAnim = 0x100,
    kHGCodePlaneMapping = 0x100000,  // frame-buffer distortion
    kHGCodeNormalScale = 0x200000,   // contour drawing
    kHGCodeSphereMapping = 0x800000,
    kHGCodeShadowVolume = 0x4000000,
    kHGCodeShadowVolumePrebuilt = 0x8000000,
    kHGCodeShadowCast = 0x40000000,
    kHGCodeProjector = 0x80000000u,
    // High word.
    kHGCodeHighMotionTrail = 0x2,
    kHGCodeHighRefraction = 0x4,
};
inline uint64_t HGMakePipelineCode(uint32_t high, uint32_t low)
{
    return (uint64_t)high << 32 | low;
}
// Any skinning slot bit: the owner of the mesh hands the pipeline its bone matrices.
inline bool HGIsSkinnedCode(uint64_t code)
{
    return ((uint32_t)code & kHGCodeSkinSlots) != 0;
}
// The skinning slot (1 to 4) of a code, 0 when its slot bits are not exactly one slot.
inline uint32_t HGSkinSlotOf(uint64_t code)
{
    switch ((uint32_t)code & kHGCodeSkinSlots)
    {
        case 0x2:
            return 1;
        case 0x4:
            return 2;
        case 0x8:
            return 3;
        case 0x10:
            return 4;
        default:
            return 0;
    }
}

class HGPipeline
{
public:
    // A pipeline's identity: its code and a flags word (0 for every pipeline of the registry).
    class HGID
    {
    public:
        HGID(uint64_t code, uint32_t flags) : muiCode(code), muiFlags(flags) {}
        virtual ~HGID() {}
        bool operator==(const HGID& other) const { return muiCode == other.muiCode && muiFlags == other.muiFlags; }
        bool operator!=(const HGID& other) const { return !(*this == other); }

        uint64_t muiCode;
        uint32_t muiFlags;
    };

    HGPipeline(uint64_t code, uint32_t flags) : moID(code, flags) {}
    // Forgets the last loaded identity when it is this pipeline's.
    virtual ~HGPipeline();
    virtual uint32_t Init() { return 0; }
    // Draws one mesh with the current material: as an environment mesh with the identity as model matrix,
    // with a model matrix (row vectors, row 3 the position), or once per clone.
    virtual uint32_t Execute(sHGMesh* mesh, const sHGRenderData& rd) = 0;
    virtual uint32_t Execute(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model) = 0;
    virtual uint32_t Execute(sHGMesh* mesh, const sHGCloneRenderData& clones) = 0;
    virtual uint32_t Begin() = 0;
    virtual uint32_t End() = 0;
    virtual uint32_t GetGlobalDataSize() = 0;

    const HGID& GetID() const { return moID; }
    uint64_t GetCode() const { return moID.muiCode; }
    // The code's two words.
    void GetCodes(uint32_t& high, uint32_t& low) const
    {
        high = (uint32_t)(moID.muiCode >> 32);
        low = (uint32_t)moID.muiCode;
    }

    // The identity of the pipeline that drew last, null when none (or when it was destroyed).
    static const HGID* mpoCurrentLoadedPipelineID;

protected:
    HGID moID;
};
static_assert(sizeof(HGPipeline::HGID) == 16, "a pipeline identity is a dispatch, the code and the flags");
