// Billboard managers (2D and 3D): created by the engine controller, emptied at the end of a game.
#pragma once

class EFBillboardMgr
{
public:
    // Removes every billboard group.
    void Terminate() {}
};

class EF3DBillboardMgr
{
public:
    void Terminate() {}
};

extern EFBillboardMgr* gpoBillboardMgr;
extern EF3DBillboardMgr* gpo3DBillboardMgr;
