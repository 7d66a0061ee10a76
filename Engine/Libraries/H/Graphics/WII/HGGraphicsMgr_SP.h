// Graphics hardware manager, console level.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr_BC.h"

class HGGraphicsMgr_SP : public HGGraphicsMgr_BC
{
public:
    // Start options, filled by the engine graphics manager from the settings before Start.
    struct Options
    {
        uint32_t muiRefreshMode;  // 0 free, 1 locked to 60/50 Hz, 2 locked to 30 Hz
        uint32_t muiFifoSize;     // bytes
        bool mbAntiAlias;
        bool mbDeepZBuffer;  // with anti-aliasing only
        bool mbFrameBuffersInMem2;
    };
    static Options sOptions;

    void Start() override;
    void Flip() override;
    void Flush() override;

private:
    bool mbFirstFrame = true;
};
