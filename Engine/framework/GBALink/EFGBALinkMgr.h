// The GBA link; nothing to do on this console.
#pragma once

#include <cstdint>

class EFGBALinkMgr
{
public:
    uint32_t Initialize() { return 1; }
    void Terminate() {}
    void Disable() {}
};

extern EFGBALinkMgr* gpoGBALinkMgr;
