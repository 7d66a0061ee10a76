// Pipeline registry, platform-independent level: no state.
#pragma once

class HGPipelineMgr_BC
{
public:
    HGPipelineMgr_BC() {}
    virtual ~HGPipelineMgr_BC() {}
};
