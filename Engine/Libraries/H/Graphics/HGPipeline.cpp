/*
 * Holds the last loaded pipeline identity, and clears it when its owner dies.
 */
#include "Engine/Libraries/H/Graphics/HGPipeline.h"

const HGPipeline::HGID* HGPipeline::mpoCurrentLoadedPipelineID = nullptr;

HGPipeline::~HGPipeline()
{
    if (mpoCurrentLoadedPipelineID == &moID)
    {
        mpoCurrentLoadedPipelineID = nullptr;
    }
}
