// Disc layer, platform-independent base.
#pragma once

class HKAsyncIOMgr_BC
{
public:
    virtual ~HKAsyncIOMgr_BC() {}
};
