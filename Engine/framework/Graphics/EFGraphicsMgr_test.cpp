#include "Engine/framework/Graphics/EFGraphicsMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/framework/Controller/EFAppContext.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Libraries/Base/Stream/DTIniFile_testutil.h"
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
        {{{"MaxFPS", "61"}}, 0, 0x100000, false, false, false},
        {{{"MaxFPS", "60"}}, 1, 0x100000, false, false, false},
        {{{"MaxFPS", "50"}}, 1, 0x100000, false, false, false},
        {{{"MaxFPS", "59"}}, 2, 0x100000, false, false, false},
        {{{"MaxFPS", "25"}}, 2, 0x100000, false, false, false},
        {{{"FifoSize", "0x200000"}}, 0, 0x200000, false, false, false},
        {{{"AntiAliasMode", "1"}, {"DeepZBuffer", "true"}}, 0, 0x100000, true, true, false},
        {{{"AntiAliasMode", "0"}, {"WiiFBMem2", "true"}}, 0, 0x100000, false, false, true},
    };
    for (const Case& c : cases)
    {
        DTIniFile settings;
        testutil::FillSettings(settings, c.settings);
        const std::string what = c.settings.empty() ? "no settings" : c.settings[0].first + "=" + c.settings[0].second;
        const HGGraphicsMgr_SP::Options o = EFGraphicsMgr::ReadStartOptions(settings);
        EXPECT_EQ(o.muiRefreshMode, c.refreshMode) << what;
        EXPECT_EQ(o.muiFifoSize, c.fifoSize) << what;
        EXPECT_EQ(o.mbAntiAlias, c.antiAlias) << what;
        EXPECT_EQ(o.mbDeepZBuffer, c.deepZ) << what;
        EXPECT_EQ(o.mbFrameBuffersInMem2, c.mem2) << what;
    }
}

// Construction takes its options from the engine's settings store, whatever it holds, and starts video.
TEST(EFGraphicsMgr, ConstructionAppliesTheSettingsAndStartsVideo)
{
    platform::vi::Reset();
    const HGGraphicsMgr_SP::Options expected = EFGraphicsMgr::ReadStartOptions(DTIniFile::GetInstance());
    EFAppContext context;
    EFGraphicsMgr graphics(context);
    const HGGraphicsMgr_SP::Options& o = HGGraphicsMgr_SP::sOptions;
    EXPECT_EQ(o.muiRefreshMode, expected.muiRefreshMode);
    EXPECT_EQ(o.muiFifoSize, expected.muiFifoSize);
    EXPECT_EQ(o.mbAntiAlias, expected.mbAntiAlias);
    EXPECT_EQ(graphics.Is30HzLocked(), expected.muiRefreshMode == 2);
    // Start-up blacks the screen; the first presented frame shows it.
    EXPECT_TRUE(platform::vi::IsBlack());
    graphics.Render(0.02f);
    EXPECT_FALSE(platform::vi::IsBlack());
    EXPECT_EQ(graphics.GetRenderedFrameCount(), 1u);
    platform::vi::Reset();
}
