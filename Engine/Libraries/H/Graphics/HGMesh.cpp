#include "Engine/Libraries/H/Graphics/HGMesh.h"

#include <algorithm>
#include <vector>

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

// The effect blocks made at run time (the others belong to load units).
std::vector<sHGMeshEffectData*>& MadeBlocks()
{
    static std::vector<sHGMeshEffectData*> sBlocks;
    return sBlocks;
}
}  // namespace

sHGMeshEffectData* HGMakeMeshEffectBlock(sHGMesh& mesh)
{
    sHGMeshEffectData* block = new sHGMeshEffectData();
    MadeBlocks().push_back(block);
    mesh.mpEffectData = block;
    return block;
}

sHGMeshRuntimeHeader* HGPlainMeshHeader()
{
    static sHGMeshRuntimeHeader sPlain = {};
    return &sPlain;
}

sHGMesh::~sHGMesh()
{
    if (mpEffectData != nullptr && !MadeBlocks().empty())
    {
        std::vector<sHGMeshEffectData*>& made = MadeBlocks();
        const auto it = std::find(made.begin(), made.end(), mpEffectData);
        if (it != made.end())
        {
            delete mpEffectData;
            mpEffectData = nullptr;
            made.erase(it);
            if (made.empty())
            {
                std::vector<sHGMeshEffectData*>().swap(made);  // nothing of the engine's heaps outlives the blocks
            }
        }
    }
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
