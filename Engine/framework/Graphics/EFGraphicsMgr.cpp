#include "Engine/framework/Graphics/EFGraphicsMgr.h"

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"

EFGraphicsMgr* gpoGraphicsMgr = nullptr;

EFGraphicsMgr::EFGraphicsMgr(const EFAppContext&)
    : mbInitialized(false), mb30HzLock(false), muiRenderedFrames(0)
{
    HGGraphicsMgr::GetInstance()->Start();
}

EFGraphicsMgr::~EFGraphicsMgr() {}

uint32_t EFGraphicsMgr::Initialize()
{
    mbInitialized = true;
    return 1;
}

void EFGraphicsMgr::Terminate()
{
    mbInitialized = false;
}

void EFGraphicsMgr::Render(float)
{
    ++muiRenderedFrames;
    HGGraphicsMgr::GetInstance()->Flip();
}
