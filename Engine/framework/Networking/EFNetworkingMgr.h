// The networking manager: runs the queued online calls once per frame. Created by the engine controller.
#pragma once

#include <cstdint>

class EFNetworkingMgr
{
public:
    EFNetworkingMgr();
    ~EFNetworkingMgr();
    static EFNetworkingMgr* GetInstance();

    uint32_t Initialize() { return 1; }
    void Flush() { ++muiFlushes; }
    void SetDiscError() { mbDiscError = true; }
    void ResetDiscError() { mbDiscErrorReset = true; }

    uint32_t GetFlushCount() const { return muiFlushes; }

private:
    uint32_t muiFlushes;
    bool mbDiscError;
    bool mbDiscErrorReset;
};

extern EFNetworkingMgr* gpoNetworkingMgr;
