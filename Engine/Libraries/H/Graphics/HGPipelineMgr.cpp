/*
 * Keeps the pipelines in a table filled from entry 0 and ended by the first null, which lookup,
 * counting and shut-down rely on. CreatePipeline appends an entry and writes the ending null
 * again; Terminate destroys, frees and clears. The contour table is filled apart from this, during
 * static initialisation.
 */
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"

#include <cmath>
#include <new>

#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/MMBlockOwners.h"
#include "Libraries/Base/Memory/MMMemory.h"

HGPipelineMgr goHGPipelineMgr;

namespace
{
struct ContourTable
{
    ContourTable()
    {
        for (int k = 0; k < 16; ++k)
        {
            HGPipelineMgr::smfContourDispTable[k] = std::sin((float)k * 0.3927f);
        }
    }
};
}  // namespace

float HGPipelineMgr::smfContourDispTable[16];
// Exists for its constructor, which fills the table before main.
static ContourTable sContourTable;

HGPipelineMgr::HGPipelineMgr() : mapPipelines() {}

HGPipelineMgr::~HGPipelineMgr() {}

HGPipeline* HGPipelineMgr::GetPipeline(uint64_t code)
{
    const HGPipeline::HGID id(code, 0);
    for (uint32_t i = 0; i < kTableSize && mapPipelines[i] != nullptr; ++i)
    {
        if (mapPipelines[i]->GetID() == id)
        {
            return mapPipelines[i];
        }
    }
    return nullptr;
}

HGPipeline* HGPipelineMgr::CreatePipeline(uint64_t code)
{
    const uint32_t free = GetPipelineCount();
    // One entry stays null as the end mark. With 254 registered, 255 is below 256 and entries 254
    // and 255 are written; with 255 registered, 256 >= 256 refuses.
    if (free + 1 >= kTableSize)
    {
        DTPrintf("HGPipelineMgr: pipeline code 0x%08x:%08x is refused: the table holds %u pipelines, its most\n",
                 (uint32_t)(code >> 32), (uint32_t)code, free);
        return nullptr;
    }
    static_assert(sizeof(HGPipelineWII) <= 32, "a pipeline takes 32 bytes of back memory");
    // The table is the manager's: a pipeline outlives the material that first needed it.
    const memory::BlockOwnerScope managersOwn(0);
    void* memory = MMBackMalloc(32);
    HGPipeline* pipeline = new (memory) HGPipelineWII(code, 0);
    mapPipelines[free] = pipeline;
    mapPipelines[free + 1] = nullptr;
    return pipeline;
}

uint32_t HGPipelineMgr::Terminate()
{
    for (uint32_t i = 0; i < kTableSize && mapPipelines[i] != nullptr; ++i)
    {
        // Placement new calls for an explicit destructor, run before the memory is freed; it also
        // clears mpoCurrentLoadedPipelineID when that names this pipeline.
        mapPipelines[i]->~HGPipeline();
        MMFree(mapPipelines[i]);
    }
    for (HGPipeline*& entry : mapPipelines)
    {
        entry = nullptr;
    }
    return 0;
}

uint32_t HGPipelineMgr::GetPipelineCount() const
{
    uint32_t count = 0;
    while (count < kTableSize && mapPipelines[count] != nullptr)
    {
        ++count;
    }
    return count;
}
