#include "Engine/Libraries/H/Graphics/HGMesh.h"

#include "Engine/Libraries/H/Graphics/HGGPUBuffer.h"

namespace
{
// Blocks the conversion carved from the vertex buffer lie in the region the buffer had before packing.
bool InsideVertexBuffer(const sHGMeshRuntimeHeader* header, const void* p)
{
    const uint8_t* start = reinterpret_cast<const uint8_t*>(header);
    const uint8_t* at = static_cast<const uint8_t*>(p);
    return at >= start && at < start + header->muiLoadedSize;
}
}  // namespace

sHGMeshRuntimeHeader* HGPlainMeshHeader()
{
    static sHGMeshRuntimeHeader sPlain = {};
    return &sPlain;
}

sHGMesh::~sHGMesh()
{
    if (mpRuntimeHeader == nullptr || mpRuntimeHeader->mpHWSkin == nullptr)
    {
        return;
    }
    HeaderHWSkin* skin = mpRuntimeHeader->mpHWSkin;
    if (!InsideVertexBuffer(mpRuntimeHeader, skin->mpDisplayLists))
    {
        HGFreeGPUBuffer(skin->mpDisplayLists);
    }
    skin->mpDisplayLists = nullptr;
    if (!InsideVertexBuffer(mpRuntimeHeader, skin))
    {
        HGFreeGPUBuffer(reinterpret_cast<uint8_t*>(skin));
    }
    mpRuntimeHeader->mpHWSkin = nullptr;
}
