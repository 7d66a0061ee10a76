#include "Engine/framework/Graphics/EFGraphicsMgr.h"

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Libraries/Base/Stream/DTIniFile.h"

EFGraphicsMgr* gpoGraphicsMgr = nullptr;

// The context is not read on this platform.
EFGraphicsMgr::EFGraphicsMgr(const EFAppContext&)
    : mbInitialized(false), mb30HzLock(false), muiRenderedFrames(0)
{
    HGGraphicsMgr_SP::sOptions = ReadStartOptions(DTIniFile::GetInstance());
    mb30HzLock = HGGraphicsMgr_SP::sOptions.muiRefreshMode == 2;
    HGGraphicsMgr::GetInstance()->Start();
}

HGGraphicsMgr_SP::Options EFGraphicsMgr::ReadStartOptions(const DTIniFile& settings)
{
    HGGraphicsMgr_SP::Options options;
    const IniListNode* node = settings.FindEntry("MaxFPS");
    const int32_t maxFps = node ? node->GetIntValue() : 120;
    options.muiRefreshMode = maxFps > 60 ? 0u : (maxFps == 60 || maxFps == 50) ? 1u : 2u;
    node = settings.FindEntry("FifoSize");
    options.muiFifoSize = node ? (uint32_t)node->GetIntValue() : 0x100000u;
    node = settings.FindEntry("AntiAliasMode");
    options.mbAntiAlias = node && node->GetIntValue() > 0;
    node = settings.FindEntry("DeepZBuffer");
    options.mbDeepZBuffer = node && node->GetBoolValue() == 1;
    node = settings.FindEntry("WiiFBMem2");
    options.mbFrameBuffersInMem2 = node && node->GetBoolValue() == 1;
    return options;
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
