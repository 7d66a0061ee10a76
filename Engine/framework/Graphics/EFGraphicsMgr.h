// The engine graphics manager: draws the frame for every active camera and presents it.
// Created by the engine controller; reached through gpoGraphicsMgr.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/WII/HGGraphicsMgr_SP.h"

class EFAppContext;
class DTIniFile;

class EFGraphicsMgr
{
public:
    // Fills the start options from the engine's settings, then starts video.
    explicit EFGraphicsMgr(const EFAppContext& context);
    ~EFGraphicsMgr();

    // The start options that settings ask for; an absent key keeps its default.
    static HGGraphicsMgr_SP::Options ReadStartOptions(const DTIniFile& settings);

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
