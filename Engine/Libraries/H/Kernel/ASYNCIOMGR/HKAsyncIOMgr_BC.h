// Disc layer, platform-independent base.
#pragma once

// Completion callback of an asynchronous read: bytes delivered, disc slot. The one callback type of every
// read path (disc layer, file manager, polled files). Runs in the disc layer's completion context.
typedef void (*HKAsyncReadCallback)(long bytes, unsigned long slot);

class HKAsyncIOMgr_BC
{
public:
    virtual ~HKAsyncIOMgr_BC() {}
};
