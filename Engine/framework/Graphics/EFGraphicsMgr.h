// The engine graphics manager: draws the frame for every active camera and presents it.
// Created by the engine controller; reached through gpoGraphicsMgr.
#pragma once

#include <cstdint>

class EFAppContext;

class EFGraphicsMgr
{
public:
    explicit EFGraphicsMgr(const EFAppContext& context);
    ~EFGraphicsMgr();

    // Zero is a failed start-up.
    uint32_t Initialize();
    void Terminate();
    // Draws and presents one frame; realFrameTime in seconds.
    void Render(float realFrameTime);
    void Set30HzLock(uint32_t on) { mb30HzLock = on != 0; }
    bool Is30HzLocked() const { return mb30HzLock; }

    uint32_t GetRenderedFrameCount() const { return muiRenderedFrames; }

private:
    bool mbInitialized;
    bool mb30HzLock;
    uint32_t muiRenderedFrames;
};

extern EFGraphicsMgr* gpoGraphicsMgr;
