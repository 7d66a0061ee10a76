#include "Engine/framework/Graphics/EFGraphicsMgr.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/framework/Controller/EFAppContext.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Platform/GX/GX.h"
#include "Platform/VI/VI.h"

namespace
{
HGGraphicsMgr_SP::sOptions OptionsOf(std::initializer_list<std::pair<std::string, std::string>> entries)
{
    DTIniFile settings;
    for (auto e : entries)
    {
        settings.SetNode(&e.first[0], &e.second[0]);
    }
    return EFGraphicsMgr::ReadStartOptions(settings);
}
}  // namespace

TEST(EFGraphicsMgr, StartOptionsFromTheSettings)
{
    const HGGraphicsMgr_SP::sOptions defaults = OptionsOf({});
    EXPECT_EQ(defaults.muRefreshMode, 0u);  // "MaxFPS" absent: 120
    EXPECT_EQ(defaults.muFifoSize, 0x100000u);
    EXPECT_FALSE(defaults.mbAntiAlias);
    EXPECT_FALSE(defaults.mbDeepZBuffer);
    EXPECT_FALSE(defaults.mbFrameBuffersInMem2);
    const struct
    {
        const char* maxFps;
        uint32_t mode;
    } rates[] = {{"25", 2}, {"30", 2}, {"50", 1}, {"59", 2}, {"60", 1}, {"61", 0}, {"120", 0}};
    for (const auto& r : rates)
    {
        EXPECT_EQ(OptionsOf({{"MAXFPS", r.maxFps}}).muRefreshMode, r.mode) << r.maxFps;
    }
    const HGGraphicsMgr_SP::sOptions set = OptionsOf(
        {{"ANTIALIASMODE", "1"}, {"DEEPZBUFFER", "1"}, {"WIIFBMEM2", "1"}, {"FIFOSIZE", "131072"}});
    EXPECT_TRUE(set.mbAntiAlias);
    EXPECT_TRUE(set.mbDeepZBuffer);
    EXPECT_TRUE(set.mbFrameBuffersInMem2);
    EXPECT_EQ(set.muFifoSize, 131072u);
}

TEST(EFGraphicsMgr, EveryRenderPresentsOneFrame)
{
    platform::vi::Reset();
    platform::gx::Reset();
    {
        EFAppContext context;
        EFGraphicsMgr graphics(context);
        EXPECT_TRUE(platform::vi::IsBlack());
        for (int i = 0; i < 4; ++i)
        {
            graphics.Render(0.02f);
        }
        EXPECT_EQ(graphics.GetRenderedFrameCount(), 4u);
        EXPECT_EQ(platform::gx::CompletedFrameCount(), 4u);
        EXPECT_FALSE(platform::vi::IsBlack());
        EXPECT_EQ(platform::gx::TornCopies(), 0u);
        graphics.Set30HzLock(1);
        EXPECT_TRUE(graphics.Is30HzLocked());
        graphics.Set30HzLock(0);
    }
    HGGraphicsMgr::DestroyInstance();
    platform::vi::Reset();
    platform::gx::Reset();
}
