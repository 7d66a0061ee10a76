// An internal-memory error screen as the video stand-in shows it: the engine runs the demo on a damaged
// internal memory, stops on the console's message and waits there; the picture it shows is compared with
// the layout the screen's rules give for that message (HKErrorWII_testutil.h), converted as the video
// interface converts it, and POWER still ends the run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Engine/Libraries/H/Kernel/HKErrorWII_testutil.h"
#include "Engine/Libraries/H/Kernel/WII/HKErrorWII.h"
#include "Platform/VI/VIPresent.h"
#include "Testing/TempFolder.h"

namespace
{
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ErrorScreenFrame, ADamagedInternalMemoryShowsItsMessageUntilPower)
{
    testutil::TempFolder folder("nandscreen");
    const std::string disc = folder.File("disc"), frames = folder.File("frames"), out = folder.File("out.txt");
    std::filesystem::copy(DEMO_DISC, disc, std::filesystem::copy_options::recursive);
    std::filesystem::create_directory(frames);
    // The background subshell becomes `timeout`, which passes SIGTERM on to the engine.
    const std::string command = "cd '" + disc + "' && (PLATFORM_NAND_FAULT=-4 PLATFORM_VI_RETRACE=immediate "
                                "PLATFORM_VI_DUMP='" + frames + "' PLATFORM_VI_DUMP_EVERY=20 exec timeout -k 5 60 '" +
                                ENGINE_EXECUTABLE + "' > '" + out + "' 2>&1) & echo $! > '" + folder.File("pid") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    bool stopped = false;
    for (int i = 0; i < 400 && !stopped; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stopped = ReadText(out).find("Saving has stopped") != std::string::npos;
    }
    ASSERT_TRUE(stopped) << ReadText(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // some retraces of the screen
    std::string pid = ReadText(folder.File("pid"));
    pid = pid.substr(0, pid.find('\n'));
    ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = std::system(("kill -0 " + pid + " 2>/dev/null").c_str()) != 0;
    }
    EXPECT_TRUE(ended) << "POWER ends the screen's wait";

    std::string last;
    for (const auto& e : std::filesystem::directory_iterator(frames))
    {
        last = std::max(last, e.path().string());
    }
    ASSERT_FALSE(last.empty());
    platform::vi::Picture p;
    std::string error;
    ASSERT_TRUE(platform::vi::ReadPng(last, &p, &error)) << error;
    ASSERT_EQ(p.width, 640u);
    ASSERT_EQ(p.height, 456u);
    HKErrorWII::muiLanguage = 1;
    const std::vector<uint8_t> expected =
        errorscreentest::Expected(p.width, p.height, HKErrorWII::GetLocalizedMessage(HKErrorWII::Nand08), false);
    uint32_t lit = 0, wrong = 0;
    for (uint32_t i = 0; i < p.width * p.height; ++i)
    {
        // Luma 16 is black; texel luma runs up to 221: the picture's grey follows (video range to full).
        const double luma = (expected[i * 2] - 16) * 255.0 / 219.0;
        const uint8_t* rgb = &p.rgb[i * 3];
        lit += expected[i * 2] > 16;
        wrong += std::abs(rgb[0] - luma) > 3 || std::abs(rgb[1] - luma) > 3 || std::abs(rgb[2] - luma) > 3;
    }
    EXPECT_GT(lit, 2000u);
    EXPECT_LT(wrong, p.width * p.height / 1000) << last;
}
}  // namespace
