// Dynamic geometry of game objects; created on first use.
#pragma once

#include <cstdint>

class EFDynamicGeometryMgr
{
public:
    static EFDynamicGeometryMgr* GetInstance();
    // 1: success.
    uint32_t Initialize() { return 1; }
    void Terminate() {}
};
