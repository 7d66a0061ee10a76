// Billboard managers (2D and 3D): created by the engine controller, emptied at the end of a game.
#pragma once

class EFBillboardMgr
{
public:
    // Removes every billboard group.
    void Terminate() {}
    // mask: 32-bit render-group mask.
    void RenderOpaqueBillBoard(unsigned long mask) { (void)mask; }
    void RenderTransparentBillBoard(unsigned long mask) { (void)mask; }
};

class EF3DBillboardMgr
{
public:
    void Terminate() {}
    void RenderOpaqueBillBoard(unsigned long mask) { (void)mask; }
    void RenderTransparentBillBoard(unsigned long mask) { (void)mask; }
};

extern EFBillboardMgr* gpoBillboardMgr;
extern EF3DBillboardMgr* gpo3DBillboardMgr;
