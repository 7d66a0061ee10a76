#include "Engine/framework/Graphics/EFGraphicsMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Engine/framework/Controller/EFAppContext.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Libraries/Base/Stream/DTIniFile_testutil.h"
#include "Platform/GX/GX.h"
#include "Platform/VI/VI.h"

TEST(EFGraphicsMgr, StartOptionsFromTheSettings)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> settings;
        uint32_t refreshMode;
        uint32_t fifoSize;
        bool antiAlias;
        bool deepZ;
        bool mem2;
    };
    const Case cases[] = {
        {{}, 0, 0x100000, false, false, false},  // 120 frames a second when "MaxFPS" is absent
        {{{"MaxFPS", "120"}}, 0, 0x100000, false, false, false},
        {{{"MaxFPS", "61"}}, 0, 0x100000, false, false, false},
        {{{"MaxFPS", "60"}}, 1, 0x100000, false, false, false},
        {{{"MaxFPS", "50"}}, 1, 0x100000, false, false, false},
        {{{"MaxFPS", "59"}}, 2, 0x100000, false, false, false},
        {{{"MaxFPS", "30"}}, 2, 0x100000, false, false, false},
        {{{"MaxFPS", "25"}}, 2, 0x100000, false, false, false},
        {{{"FifoSize", "0x200000"}}, 0, 0x200000, false, false, false},
        {{{"FifoSize", "131072"}}, 0, 131072, false, false, false},
        {{{"AntiAliasMode", "1"}, {"DeepZBuffer", "true"}}, 0, 0x100000, true, true, false},
        {{{"AntiAliasMode", "0"}, {"WiiFBMem2", "true"}}, 0, 0x100000, false, false, true},
    };
    for (const Case& c : cases)
    {
        DTIniFile settings;
        testutil::FillSettings(settings, c.settings);
        const std::string what = c.settings.empty() ? "no settings" : c.settings[0].first + "=" + c.settings[0].second;
        const HGGraphicsMgr_SP::sOptions o = EFGraphicsMgr::ReadStartOptions(settings);
        EXPECT_EQ(o.muRefreshMode, c.refreshMode) << what;
        EXPECT_EQ(o.muFifoSize, c.fifoSize) << what;
        EXPECT_EQ(o.mbAntiAlias, c.antiAlias) << what;
        EXPECT_EQ(o.mbDeepZBuffer, c.deepZ) << what;
        EXPECT_EQ(o.mbFrameBuffersInMem2, c.mem2) << what;
    }
}

// Construction starts video with the engine's settings, whatever they hold; every Render presents a frame.
TEST(EFGraphicsMgr, EveryRenderPresentsOneFrame)
{
    platform::vi::Reset();
    platform::gx::Reset();
    {
        EFAppContext context;
        EFGraphicsMgr graphics(context);
        // Start-up blacks the screen; the first presented frame shows it.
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
