// The save-data manager: the queue of save-data actions, advanced once per frame (the global goLoadSaveMgr).
#pragma once

#include <cstdint>

class EFLoadSaveMgr_BC
{
public:
    virtual ~EFLoadSaveMgr_BC() {}
    // 0 stops start-up.
    uint32_t Initialize() { return 1; }
    void Update() {}
    // True while an action is queued.
    bool IsAction() { return false; }
};

class EFLoadSaveMgr_SP : public EFLoadSaveMgr_BC
{
};

class EFLoadSaveMgr : public EFLoadSaveMgr_SP
{
};

extern EFLoadSaveMgr goLoadSaveMgr;
