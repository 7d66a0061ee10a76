// The pipeline registry: one pipeline per 64-bit code, created on first demand and shared by every
// material with that code. The one registry is the global goHGPipelineMgr, built before main.
//
// Users find or create: GetPipeline(code), and CreatePipeline(code) only when that returned null.
// Pipelines live in back memory until Terminate (graphics shut-down and reset); holders of pipeline
// pointers must obtain them again afterwards.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGPipelineMgr_BC.h"

class HGPipeline;

class HGPipelineMgr : public HGPipelineMgr_BC
{
public:
    static constexpr uint32_t kTableSize = 256;  // the first null entry ends the list: 255 pipelines at most

    HGPipelineMgr();
    // Pipelines are left to the program's end (Terminate releases them).
    ~HGPipelineMgr() override;

    // The registered pipeline of (code, flags 0), null when none.
    virtual HGPipeline* GetPipeline(uint64_t code);
    // A new platform pipeline (code, 0) in the first free entry; it does not look for an existing one. With
    // 255 pipelines registered the table has no room left: refused with a message, null.
    virtual HGPipeline* CreatePipeline(uint64_t code);
    uint32_t Initialize() { return 0; }
    // Destroys every registered pipeline and empties the table. Returns 0.
    uint32_t Terminate();

    uint32_t GetPipelineCount() const;

    // sin(k x 0.3927) for k = 0 to 15: the push-out of contour drawing.
    static float smfContourDispTable[16];

private:
    HGPipeline* mapPipelines[kTableSize];
};

extern HGPipelineMgr goHGPipelineMgr;
