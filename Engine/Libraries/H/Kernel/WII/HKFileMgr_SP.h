// File manager over the disc layer: each handle uses one disc slot.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Kernel/HKFileMgr_BC.h"

class HKFileMgr_SP : public HKFileMgr_BC
{
public:
    HKFileMgr_SP();
    unsigned long GetHandleProgress(unsigned long handle) override;
    void SpecificUpdate() override;
    void SpecificUpdateFile(unsigned long handle) override;
    bool SpecificRequestFileOpen(unsigned long handle) override;
    void SpecificRequestFileClose(unsigned long handle) override;
    bool SpecificIsFileFound(unsigned long handle) override;
    bool SpecificIsFileNotFound(unsigned long handle) override;
    unsigned long SpecificGetFileSize(unsigned long handle) override;
    bool SpecificFileRead(unsigned long handle, void* destination, unsigned long size,
                          HKAsyncReadCallback callback) override;
    void SpecificFileWrite(unsigned long handle) override;
    bool SpecificFileReadLoop(unsigned long handle, void* destination, unsigned long size,
                              HKAsyncReadCallback callback) override;
    bool SpecificHasFileHitEOF(unsigned long handle) override;
    ~HKFileMgr_SP() override;

    // origin 0: from the start, 1: from the current position.
    void Seek(unsigned long handle, unsigned long offset, unsigned long origin);
    // Disc slot behind a handle, -1 for none.
    int32_t GetSlot(unsigned long handle) const { return handle < kNumHandles ? miSlot[handle] : -1; }

protected:
    int32_t miSlot[kNumHandles];
};
