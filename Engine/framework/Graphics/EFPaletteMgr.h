// Palette transitions; the global goPaletteMgr.
#pragma once

class EFPaletteMgr
{
public:
    // scaledFrameTime in seconds.
    void Update(float scaledFrameTime) { (void)scaledFrameTime; }
    void Terminate() {}
};

extern EFPaletteMgr goPaletteMgr;
