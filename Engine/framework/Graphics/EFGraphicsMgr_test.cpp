#include "Engine/framework/Graphics/EFGraphicsMgr.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/framework/Controller/EFAppContext.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Platform/VI/VI.h"

// Both tests read the engine's settings store; entries never go away, so the defaults come first.
TEST(EFGraphicsMgr, StartOptionsDefaultsAndVideoStart)
{
    platform::vi::Reset();
    EFAppContext context;
    EFGraphicsMgr graphics(context);
    EXPECT_EQ(HGGraphicsMgr_SP::sOptions.muiRefreshMode, 0u);  // "MaxFPS" absent: 120
    EXPECT_EQ(HGGraphicsMgr_SP::sOptions.muiFifoSize, 0x100000u);
    EXPECT_FALSE(HGGraphicsMgr_SP::sOptions.mbAntiAlias);
    EXPECT_FALSE(graphics.Is30HzLocked());
    // Start-up blacks the screen; the first presented frame shows it.
    EXPECT_TRUE(platform::vi::IsBlack());
    graphics.Render(0.02f);
    EXPECT_FALSE(platform::vi::IsBlack());
    EXPECT_EQ(graphics.GetRenderedFrameCount(), 1u);
}

TEST(EFGraphicsMgr, LowFrameRateLocksTo30Hz)
{
    std::string key = "MAXFPS", value = "25", aaKey = "ANTIALIASMODE", aa = "1";
    DTIniFile::GetInstance().SetNode(&key[0], &value[0]);
    DTIniFile::GetInstance().SetNode(&aaKey[0], &aa[0]);
    EFAppContext context;
    EFGraphicsMgr graphics(context);
    EXPECT_EQ(HGGraphicsMgr_SP::sOptions.muiRefreshMode, 2u);
    EXPECT_TRUE(HGGraphicsMgr_SP::sOptions.mbAntiAlias);
    EXPECT_TRUE(graphics.Is30HzLocked());
}
