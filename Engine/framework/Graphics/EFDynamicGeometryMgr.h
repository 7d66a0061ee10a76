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
    // Draw the render lists of the groups in the 64-bit mask.
    void RenderOpaque(unsigned long long mask) { (void)mask; }
    void RenderTransparent(unsigned long long mask) { (void)mask; }
    // Resets the render lists that no pass consumed.
    void PostRender() {}
};
