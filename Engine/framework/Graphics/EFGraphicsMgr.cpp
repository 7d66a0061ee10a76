#include "Engine/framework/Graphics/EFGraphicsMgr.h"

#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/framework/Graphics/EFModelPreview.h"
#include "Libraries/Base/Stream/DTIniFile.h"

EFGraphicsMgr* gpoGraphicsMgr = nullptr;

HGGraphicsMgr_SP::sOptions EFGraphicsMgr::ReadStartOptions(const DTIniFile& settings)
{
    auto integer = [&](const char* key, int32_t fallback)
    {
        const IniListNode* node = settings.FindEntry(key);
        return node ? node->GetIntValue() : fallback;
    };
    auto boolean = [&](const char* key)
    {
        const IniListNode* node = settings.FindEntry(key);
        return node && node->GetBoolValue() != 0;
    };
    HGGraphicsMgr_SP::sOptions options;
    const int32_t maxFps = integer("MaxFPS", 120);
    options.muRefreshMode = maxFps > 60 ? 0u : (maxFps == 60 || maxFps == 50) ? 1u : 2u;
    options.muFifoSize = (uint32_t)integer("FifoSize", 0x100000);
    options.mbAntiAlias = integer("AntiAliasMode", 0) > 0;
    options.mbDeepZBuffer = boolean("DeepZBuffer");
    options.mbFrameBuffersInMem2 = boolean("WiiFBMem2");
    return options;
}

// The start options from the settings (the context is not read on this platform), then video start-up.
EFGraphicsMgr::EFGraphicsMgr(const EFAppContext&)
    : muiScreenWidth(640), muiScreenHeight(480), mbInitialized(false), muiRenderedFrames(0), mpPreview(nullptr)
{
    gpoGraphicsMgr = this;
    HGGraphicsMgr_SP::sOptions options = ReadStartOptions(DTIniFile::GetInstance());
    HGGraphicsMgr* hardware = HGGraphicsMgr::GetInstance();
    hardware->InitRenderer();
    hardware->Start(&options);
    goHGRenderStateMgr.Initialize();
    goHGRenderStateMgr.Update();
    HGGraphicsMgr_SP::sHGRenderContext render;
    hardware->GetRenderContext(render);
    muiScreenWidth = render.muWidth;
    muiScreenHeight = render.muHeight;
    if (EFModelPreview::IsEnabled(DTIniFile::GetInstance()))
    {
        mpPreview = new EFModelPreview();
    }
}

EFGraphicsMgr::~EFGraphicsMgr()
{
    delete mpPreview;
    HGGraphicsMgr::GetInstance()->Stop();
    if (gpoGraphicsMgr == this)
    {
        gpoGraphicsMgr = nullptr;
    }
}

void EFGraphicsMgr::GetActiveCameras(std::vector<world::CullingCamera*>& cameras) const
{
    cameras.push_back(&moDefaultCamera);
}

uint32_t EFGraphicsMgr::Initialize()
{
    mbInitialized = true;
    return 1;
}

void EFGraphicsMgr::Terminate()
{
    mbInitialized = false;
    HGGraphicsMgr::GetInstance()->Terminate();
}

// Until cameras and the render phases exist, every frame is started and presented empty, or with the demo's
// model preview.
void EFGraphicsMgr::Render(float)
{
    ++muiRenderedFrames;
    HGGraphicsMgr* hardware = HGGraphicsMgr::GetInstance();
    hardware->InitFrame();
    if (hardware->IsAAEnabled())
    {
        hardware->StartAATop();
        if (mpPreview != nullptr)
        {
            mpPreview->Render(muiRenderedFrames);
        }
        hardware->EndAATop();
        hardware->StartAABottom();
        if (mpPreview != nullptr)
        {
            mpPreview->Render(muiRenderedFrames);
        }
        hardware->Flip(2);
    }
    else
    {
        if (mpPreview != nullptr)
        {
            mpPreview->Render(muiRenderedFrames);
        }
        hardware->Flip(0);
    }
}

void EFGraphicsMgr::Set30HzLock(uint32_t on)
{
    HGGraphicsMgr::GetInstance()->mb30HzLock = on != 0;
}

bool EFGraphicsMgr::Is30HzLocked() const
{
    return HGGraphicsMgr::GetInstance()->mb30HzLock;
}
