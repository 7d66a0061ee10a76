// The spline store; created by the engine controller (gpoSplineMgr) and destroyed with it.
#pragma once

class EFSplineMgr
{
public:
    // Empties the table (reset).
    void Free() {}
};

extern EFSplineMgr* gpoSplineMgr;
