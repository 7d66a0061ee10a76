// One frame of the demo as the video stand-in shows it: the engine runs on a copy of the demo disc with
// its frames written as PNG, and the picture of frame 50 is checked where the demo puts things: the
// crates' checker texture, the pyramid's vertex-coloured (and lit) faces, the level's floor tiles, walls
// and posts, the water plane's bands, the background colour of the camera's clear above them, and the
// translucent pane blending its checker over the sky. Two runs on virtual time give the same picture.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Executable/DemoDisc/DemoSound.h"
#include "Executable/DemoDisc/DemoVideo.h"
#include "Platform/VI/VIPresent.h"
#include "Testing/TempFolder.h"

namespace
{
struct Colour
{
    int r, g, b;
};

bool Near(const uint8_t* p, Colour c, int tolerance)
{
    return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance;
}

platform::vi::Picture RunDemoFrame50(const testutil::TempFolder& folder, const std::string& name)
{
    const std::string disc = folder.File(name + "-disc");
    const std::string frames = folder.File(name + "-frames");
    std::filesystem::copy(DEMO_DISC, disc, std::filesystem::copy_options::recursive);
    std::filesystem::create_directory(frames);
    const std::string command = "cd '" + disc +
                                "' && PLATFORM_POWER_AFTER_FRAMES=51 PLATFORM_VI_RETRACE=virtual "
                                "PLATFORM_VI_DUMP='" + frames + "' PLATFORM_VI_DUMP_EVERY=50 timeout -k 5 60 '" +
                                ENGINE_EXECUTABLE + "' > '" + folder.File(name + "-out.txt") + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    platform::vi::Picture p;
    std::string error;
    EXPECT_TRUE(platform::vi::ReadPng(frames + "/frame-000050.png", &p, &error)) << error;
    return p;
}

// What a texel of alpha a (0..255) blended over dst gives, in double precision.
Colour Blend(Colour src, double a, Colour dst)
{
    auto mix = [&](int s, int d) { return (int)std::lround((s * a + d * (255.0 - a)) / 255.0); };
    return Colour{mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b)};
}

TEST(DemoFrame, ShowsTheTexturedCratesThePyramidTheLevelThePaneAndTheBackground)
{
    testutil::TempFolder folder("demo");
    const platform::vi::Picture p = RunDemoFrame50(folder, "first");
    ASSERT_EQ(p.width, 640u);
    ASSERT_EQ(p.height, 456u);
    auto at = [&](uint32_t x, uint32_t y) { return &p.rgb[((size_t)y * p.width + x) * 3]; };
    // The camera clears to (0.1, 0.15, 0.3): where nothing is drawn, above the level's walls.
    const Colour background{25, 38, 76};
    EXPECT_TRUE(Near(at(620, 60), background, 4));
    EXPECT_TRUE(Near(at(10, 60), background, 4));
    // The level: its floor's green tiles (green above red and blue, lit or not) cover the bottom corners
    // and much of the frame; its blue-grey walls and the light posts (clones) stand along the far side.
    auto floorTile = [](const uint8_t* c) { return c[1] > c[0] + 8 && c[1] > c[2] + 8 && c[1] < 0xA0; };
    auto wall = [](const uint8_t* c) { return c[2] > c[0] + 16 && c[2] > c[1] + 8 && c[0] > 0x50; };
    auto post = [](const uint8_t* c) { return c[0] > 0x90 && c[1] > 0x80 && c[2] > 0x50 && c[0] > c[2] + 24; };
    // The water plane around the camera (green and blue well above red, unlike the walls and the
    // background) lies over the floor in bands: each bottom corner is floor or water.
    auto water = [](const uint8_t* c) { return c[1] > c[0] + 30 && c[2] > c[0] + 50 && c[2] > 60; };
    EXPECT_TRUE(floorTile(at(10, 440)) || water(at(10, 440)));
    EXPECT_TRUE(floorTile(at(630, 440)) || water(at(630, 440)));
    // The crates' texture: squares of two colours, both within a small window of the picture.
    const Colour light{0xC0, 0x80, 0x40}, dark{0x60, 0x40, 0x20};
    // The pyramid's faces are its vertex colours lit by the level's lamps: a red face (red well above the
    // others) and a yellow one (red and green alike, blue well below both), darker or lighter by the light.
    auto redFace = [](const uint8_t* c) { return c[0] > 60 && c[0] > 3 * c[1] && c[0] > 3 * c[2]; };
    auto yellowFace = [](const uint8_t* c) {
        return c[0] > 50 && c[1] > 50 && 2 * c[2] < c[0] && 2 * c[2] < c[1] && std::abs(int(c[0]) - int(c[1])) < 40;
    };
    uint32_t backgrounds = 0, reds = 0, yellows = 0, checkerWindows = 0, floor = 0, walls = 0, posts = 0, waters = 0;
    for (uint32_t y = 0; y < p.height; ++y)
    {
        for (uint32_t x = 0; x < p.width; ++x)
        {
            backgrounds += Near(at(x, y), background, 4);
            reds += redFace(at(x, y));
            yellows += yellowFace(at(x, y));
            floor += floorTile(at(x, y));
            walls += wall(at(x, y));
            posts += post(at(x, y));
            waters += water(at(x, y));
        }
    }
    for (uint32_t wy = 0; wy + 24 <= p.height; wy += 8)
    {
        for (uint32_t wx = 0; wx + 24 <= p.width; wx += 8)
        {
            uint32_t l = 0, d = 0;
            for (uint32_t y = wy; y < wy + 24; ++y)
            {
                for (uint32_t x = wx; x < wx + 24; ++x)
                {
                    l += Near(at(x, y), light, 12);
                    d += Near(at(x, y), dark, 12);
                }
            }
            checkerWindows += l >= 60 && d >= 60;
        }
    }
    EXPECT_GT(backgrounds, p.width * p.height / 8);
    EXPECT_GT(floor, p.width * p.height / 5);
    EXPECT_GT(waters, p.width * p.height / 20);
    EXPECT_GT(walls, 2000u);
    EXPECT_GT(posts, 150u);
    EXPECT_GT(checkerWindows, 20u);
    EXPECT_GT(reds, 300u);
    EXPECT_GT(yellows, 100u);
    // The pane hangs against the sky: its checker's two colours (alpha 0x90) blended over the background,
    // both found in one compact window (the water's bands and the particles may come near those colours
    // elsewhere), where neither colour shows unblended.
    const Colour glassLight{0xE0, 0xE0, 0xA0}, glassDark{0x40, 0xA0, 0x60};
    const Colour overSkyLight = Blend(glassLight, 0x90, background), overSkyDark = Blend(glassDark, 0x90, background);
    const uint32_t kPane = 112;
    uint32_t paneLight = 0, paneDark = 0, left = 0, top = 0;
    for (uint32_t wy = 0; wy + kPane <= p.height; wy += 8)
    {
        for (uint32_t wx = 0; wx + kPane <= p.width; wx += 8)
        {
            uint32_t l = 0, d = 0;
            for (uint32_t y = wy; y < wy + kPane; ++y)
            {
                for (uint32_t x = wx; x < wx + kPane; ++x)
                {
                    l += Near(at(x, y), overSkyLight, 8);
                    d += Near(at(x, y), overSkyDark, 8);
                }
            }
            if (std::min(l, d) > std::min(paneLight, paneDark))
            {
                paneLight = l, paneDark = d, left = wx, top = wy;
            }
        }
    }
    // Only its part against the sky counts (a drone or a crate may pass in front of the rest).
    EXPECT_GT(paneLight, 200u);
    EXPECT_GT(paneDark, 200u);
    uint32_t unblended = 0;
    for (uint32_t y = top; y < top + kPane; ++y)
    {
        for (uint32_t x = left; x < left + kPane; ++x)
        {
            unblended += Near(at(x, y), glassLight, 8) || Near(at(x, y), glassDark, 8);
        }
    }
    EXPECT_EQ(unblended, 0u);
    // The same frame gives the same pixels.
    const platform::vi::Picture again = RunDemoFrame50(folder, "second");
    EXPECT_TRUE(again.rgb == p.rgb) << "two runs of the demo show different pictures at frame 50";
}

// The glow comes on in the demo's third second: the frame before it shows the scene as drawn, the frame after
// it the bright parts (the pane's light squares, the water's light bands, the walls) lifted to white and blurred
// past their edges, while the sky, which nothing bright lies near, keeps the camera's clear colour.
TEST(DemoFrame, TheGlowLightsTheBrightPartsOfTheFrameFromTheThirdSecond)
{
    testutil::TempFolder folder("glow");
    const std::string disc = folder.File("disc");
    const std::string frames = folder.File("frames");
    std::filesystem::copy(DEMO_DISC, disc, std::filesystem::copy_options::recursive);
    std::filesystem::create_directory(frames);
    const std::string out = folder.File("out.txt");
    const std::string command = "cd '" + disc + "' && PLATFORM_POWER_AFTER_FRAMES=200 PLATFORM_VI_RETRACE=virtual "
                                "PLATFORM_GX_REPORT=frame PLATFORM_VI_DUMP='" + frames +
                                "' PLATFORM_VI_DUMP_EVERY=4 timeout -k 5 120 '" + ENGINE_EXECUTABLE + "' > '" + out +
                                "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The last frame drawn before the logic turned the glow on.
    std::ifstream in(out);
    std::string line;
    unsigned frame = 0, glowAfter = 0;
    while (std::getline(in, line))
    {
        unsigned n = 0;
        if (std::sscanf(line.c_str(), "GX frame %u:", &n) == 1)
        {
            frame = n;
        }
        if (line == "demo: glow on")
        {
            glowAfter = frame;
        }
    }
    ASSERT_GT(glowAfter, 100u) << "the glow comes on in the third second, not at the start";
    auto picture = [&](unsigned n)
    {
        platform::vi::Picture p;
        std::string error;
        char file[32];
        std::snprintf(file, sizeof(file), "/frame-%06u.png", n);
        EXPECT_TRUE(platform::vi::ReadPng(frames + file, &p, &error)) << error;
        return p;
    };
    const unsigned before = glowAfter / 4 * 4, after = before + 8;  // the flag reaches the frame after the next
    const platform::vi::Picture p0 = picture(before), p1 = picture(after);
    ASSERT_EQ(p0.rgb.size(), p1.rgb.size());
    ASSERT_FALSE(p0.rgb.empty());
    auto measure = [](const platform::vi::Picture& p, size_t* white, double* mean)
    {
        *white = 0;
        double sum = 0;
        for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
        {
            *white += std::min(p.rgb[i], std::min(p.rgb[i + 1], p.rgb[i + 2])) >= 235;
            sum += p.rgb[i] + p.rgb[i + 1] + p.rgb[i + 2];
        }
        *mean = sum / (double)p.rgb.size();
    };
    size_t white0 = 0, white1 = 0;
    double mean0 = 0, mean1 = 0;
    measure(p0, &white0, &mean0);
    measure(p1, &white1, &mean1);
    const size_t pixels = p0.rgb.size() / 3;
    EXPECT_LT(white0, pixels / 200) << "frame " << before << " (no glow) has few white pixels";
    EXPECT_GT(white1, pixels / 50) << "frame " << after << " (glow) lifts its bright parts to white";
    EXPECT_GT(mean1, mean0 + 5.0) << "the glow only adds light";
    // The sky along the top right, far from the walls' and the water's light: the camera's clear colour in both.
    const Colour background{25, 38, 76};
    for (uint32_t x : {420u, 520u, 620u})
    {
        EXPECT_TRUE(Near(&p0.rgb[(40 * (size_t)p0.width + x) * 3], background, 4)) << x;
        EXPECT_TRUE(Near(&p1.rgb[(40 * (size_t)p1.width + x) * 3], background, 4)) << x;
    }
}

// The director's camera plays its zoom in the running demo: each second's line gives the zoom's time and
// the camera's field of view, which follows the focal-length keys (0.9 rad at 0 s and 8 s, 0.7 rad at
// 4 s, linear in focal length) computed here in double precision. From 4 s the ribbon reaches for its
// target with IK: its head on the target, its bones still 1.2 long.
TEST(DemoFrame, TheDirectorsCameraZoomsAndTheRibbonReaches)
{
    testutil::TempFolder folder("zoom");
    const std::string disc = folder.File("disc");
    std::filesystem::copy(DEMO_DISC, disc, std::filesystem::copy_options::recursive);
    const std::string out = folder.File("out.txt");
    const std::string command = "cd '" + disc + "' && PLATFORM_GX_RASTER=off PLATFORM_POWER_AFTER_FRAMES=320 PLATFORM_VI_RETRACE=virtual timeout -k 5 60 '" +
                                ENGINE_EXECUTABLE + "' > '" + out + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    const double film = 9.33452034, wide = film / std::tan(0.45), narrow = film / std::tan(0.35);
    unsigned lines = 0, reaches = 0;
    double last = 1.0;
    std::string line;
    while (std::getline(text, line))
    {
        unsigned t = 0;
        double at = 0, fov = 0;
        double fromTarget = 0, fromBody = 0;
        if (std::sscanf(line.c_str(), "demo: t=%us ribbon reaches: its head is %lf from the target, %lf from the body", &t,
                        &fromTarget, &fromBody) == 3)
        {
            ++reaches;
            EXPECT_LT(fromTarget, 1e-3) << line;
            EXPECT_NEAR(fromBody, 1.2, 1e-3) << line;
        }
        if (std::sscanf(line.c_str(), "demo: t=%us camera zoom at %lf s, field of view %lf", &t, &at, &fov) != 3)
            continue;
        ++lines;
        const double f = at <= 4 ? wide + (narrow - wide) * at / 4 : narrow + (wide - narrow) * (at - 4) / 4;
        EXPECT_NEAR(fov, 2 * std::atan(film / f), 2e-3) << line;
        if (at <= 4)
        {
            EXPECT_LT(fov, last) << "zooming in during the first four seconds: " << line;
        }
        last = fov;
    }
    EXPECT_GE(lines, 4u) << text.str();
    EXPECT_GE(reaches, 1u) << text.str();
}

// The start-up cut-scene: in its first 0.4 s the camera flies over the level, so frame 20 shows another view
// than the director's own (the same disc without the cut-scene's data file: the play is refused and the
// director's view shows); its sound track is heard while it plays, beside the demo's other sounds.
TEST(DemoFrame, TheStartUpCutSceneFliesTheCameraAndPlaysItsSoundTrack)
{
    testutil::TempFolder folder("demo");
    // Two runs for each case: 21 rasterized frames for frame 20's picture, and 90 frames without pixels
    // for the mix and the messages (rasterizing all 90 took most of the test's time).
    auto run = [&](const std::string& name, bool withCutScene, std::string* output) {
        const std::string disc = folder.File(name + "-disc");
        const std::string frames = folder.File(name + "-frames");
        std::filesystem::copy(DEMO_DISC, disc, std::filesystem::copy_options::recursive);
        if (!withCutScene)
        {
            std::filesystem::remove(disc + "/CUTS/FLYOVER.CSD");
        }
        std::filesystem::create_directory(frames);
        const std::string out = folder.File(name + "-out.txt");
        const std::string engine = " timeout -k 5 60 '" + std::string(ENGINE_EXECUTABLE) + "' > '" + out + "' 2>&1";
        const std::string picture = "cd '" + disc + "' && PLATFORM_POWER_AFTER_FRAMES=21 PLATFORM_VI_RETRACE=virtual "
                                    "PLATFORM_VI_DUMP='" + frames + "' PLATFORM_VI_DUMP_EVERY=20" + engine;
        EXPECT_EQ(std::system(picture.c_str()), 0) << picture;
        const std::string sound = "cd '" + disc + "' && rm -rf NAND && PLATFORM_GX_RASTER=off "
                                  "PLATFORM_POWER_AFTER_FRAMES=90 PLATFORM_VI_RETRACE=virtual "
                                  "PLATFORM_AUDIO_OUT=mix.wav" + engine;
        EXPECT_EQ(std::system(sound.c_str()), 0) << sound;
        std::ifstream text(out);
        *output = std::string(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
        std::ifstream wav(disc + "/mix.wav", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
        platform::vi::Picture p;
        std::string error;
        EXPECT_TRUE(platform::vi::ReadPng(frames + "/frame-000020.png", &p, &error)) << error;
        return std::make_pair(p, bytes);
    };
    std::string withText, withoutText;
    const auto with = run("with", true, &withText);
    const auto without = run("without", false, &withoutText);
    EXPECT_NE(withText.find("demo: cut-scene \"flyover\" started"), std::string::npos) << withText;
    EXPECT_NE(withText.find("demo: cut-scene over after"), std::string::npos) << withText;
    EXPECT_NE(withoutText.find("demo: no cut-scene (0xC0138002)"), std::string::npos) << withoutText;
    ASSERT_EQ(with.first.rgb.size(), without.first.rgb.size());
    size_t differing = 0;
    for (size_t i = 0; i + 2 < with.first.rgb.size(); i += 3)
    {
        int d = 0;
        for (int c = 0; c < 3; ++c)
        {
            d = std::max(d, std::abs(int(with.first.rgb[i + c]) - int(without.first.rgb[i + c])));
        }
        differing += d > 24;
    }
    EXPECT_GT(differing, with.first.rgb.size() / 3 / 20) << "frame 20 flies over the level in another view";
    // The mix (16-bit stereo at 32 kHz after a 44-byte header) holds the cut-scene's track itself: the
    // whoosh the demo disc writes (0.8 s sweeping from 200 to 800 Hz while it fades, computed here in double
    // precision) is found by its least-squares gain in the left channel at the best start in the first
    // 0.3 s (about 0.28 here: the track's volume and pan). Tones outside the sweep's band (hums, chimes)
    // do not correlate with it; the music's two steady tones inside it (DemoSound.h) are taken out of the
    // reference (whole periods of both fit its 0.8 s), so this holds whatever else the demo plays.
    const size_t kTrack = 25600;
    std::vector<double> whoosh(kTrack);
    double phase = 0.0;
    for (size_t f = 0; f < kTrack; ++f)
    {
        const double t = f / double(kTrack);
        phase += 2.0 * M_PI * (200.0 + 600.0 * t) / 32000.0;
        whoosh[f] = 6000.0 * (1.0 - t) * std::sin(phase);
    }
    for (const double hz : demosound::kThemeHz)
    {
        for (const double shift : {0.0, M_PI / 2})
        {
            double dot = 0.0;
            for (size_t f = 0; f < kTrack; ++f)
            {
                dot += whoosh[f] * std::sin(2.0 * M_PI * hz * f / 32000.0 + shift);
            }
            for (size_t f = 0; f < kTrack; ++f)
            {
                whoosh[f] -= 2.0 * dot / kTrack * std::sin(2.0 * M_PI * hz * f / 32000.0 + shift);
            }
        }
    }
    double energy = 0.0;
    for (const double v : whoosh)
    {
        energy += v * v;
    }
    auto bestGain = [&](const std::string& wav, size_t* start) {
        std::vector<double> left;
        for (size_t f = 0; 44 + 4 * f + 1 < wav.size(); ++f)
        {
            int16_t v;
            std::memcpy(&v, wav.data() + 44 + 4 * f, 2);
            left.push_back(v);
        }
        double best = 0.0;
        for (size_t lag = 0; lag < 9600 && lag + kTrack <= left.size(); ++lag)
        {
            double dot = 0.0;
            for (size_t f = 0; f < kTrack; ++f)
            {
                dot += left[lag + f] * whoosh[f];
            }
            if (dot / energy > best)
            {
                best = dot / energy;
                *start = lag;
            }
        }
        return best;
    };
    EXPECT_GT(with.second.size(), 44u + 4u * 32000u) << "more than a second of mix";
    EXPECT_GT(without.second.size(), 44u + 4u * 32000u);
    size_t start = 0, ignored = 0;
    const double gain = bestGain(with.second, &start);
    EXPECT_GT(gain, 0.15) << "the whoosh plays, starting at sample " << start;
    EXPECT_LT(gain, 1.5);
    // The music's start within those 0.3 s still leaves a little (about 0.06).
    EXPECT_LT(bestGain(without.second, &ignored), 0.1) << "without the cut-scene there is no whoosh";
}

// The demo's video on the screen object, in the frames shown: from t=0.5s the screen object (upright in front of the field)
// shows the video's magenta with its yellow bar, which a run without the video never shows; the bar moves
// across the screen object as the video plays (its left edge 2 pixels further in the 64-pixel picture each video
// frame, so between frames 40 and 50 of the engine, 5 video frames, a tenth to a quarter of the screen object's
// width); and the video's tone (1500 Hz, the demo disc's source sound computed here) is in the mix.
TEST(DemoFrame, TheVideoPlaysOnTheScreenWithItsSound)
{
    testutil::TempFolder folder("demo");
    struct Seen
    {
        size_t magenta = 0, yellow = 0;
        double barAcross = -1.0;  // the yellow's mean x from the magenta's left edge, over the screen object's width
    };
    auto look = [](const platform::vi::Picture& p) {
        Seen s;
        uint32_t left = p.width, right = 0;
        double yellowX = 0.0;
        for (uint32_t y = 0; y < p.height; ++y)
        {
            for (uint32_t x = 0; x < p.width; ++x)
            {
                const uint8_t* c = &p.rgb[(size_t(y) * p.width + x) * 3];
                const bool magenta = c[0] > 170 && c[2] > 170 && c[1] < 80;
                const bool yellow = c[0] > 170 && c[1] > 170 && c[2] < 80;
                s.magenta += magenta;
                s.yellow += yellow;
                yellowX += yellow ? x : 0;
                if (magenta || yellow)
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        if (s.yellow > 0 && right > left)
        {
            s.barAcross = (yellowX / double(s.yellow) - left) / double(right - left);
        }
        return s;
    };
    auto run = [&](const std::string& name, bool withVideo, std::string* wav) {
        const std::string disc = folder.File(name + "-disc");
        const std::string frames = folder.File(name + "-frames");
        std::filesystem::copy(DEMO_DISC, disc, std::filesystem::copy_options::recursive);
        if (!withVideo)
        {
            std::filesystem::remove(disc + "/MOVIES/PANE.OGV");
        }
        std::filesystem::create_directory(frames);
        const std::string engine = " timeout -k 5 90 '" + std::string(ENGINE_EXECUTABLE) + "' > '" +
                                   folder.File(name + "-out.txt") + "' 2>&1";
        const std::string picture = "cd '" + disc + "' && PLATFORM_POWER_AFTER_FRAMES=51 PLATFORM_VI_RETRACE=virtual "
                                    "PLATFORM_VI_DUMP='" + frames + "' PLATFORM_VI_DUMP_EVERY=10" + engine;
        EXPECT_EQ(std::system(picture.c_str()), 0) << picture;
        if (wav != nullptr)
        {
            const std::string sound = "cd '" + disc + "' && rm -rf NAND && PLATFORM_GX_RASTER=off "
                                      "PLATFORM_POWER_AFTER_FRAMES=100 PLATFORM_VI_RETRACE=virtual "
                                      "PLATFORM_AUDIO_OUT=mix.wav" + engine;
            EXPECT_EQ(std::system(sound.c_str()), 0) << sound;
            std::ifstream in(disc + "/mix.wav", std::ios::binary);
            *wav = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        std::vector<Seen> seen;
        for (int f : {40, 50})
        {
            platform::vi::Picture p;
            std::string error;
            char file[32];
            std::snprintf(file, sizeof(file), "/frame-%06d.png", f);
            EXPECT_TRUE(platform::vi::ReadPng(frames + file, &p, &error)) << error;
            seen.push_back(look(p));
        }
        return seen;
    };
    std::string wav;
    const std::vector<Seen> with = run("with", true, &wav);
    const std::vector<Seen> without = run("without", false, nullptr);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_GT(with[i].magenta, 1500u) << "frame " << (40 + 10 * i);
        EXPECT_GT(with[i].yellow, 300u) << "frame " << (40 + 10 * i);
        EXPECT_LT(without[i].magenta + without[i].yellow, 50u) << "nothing else in the demo is magenta or yellow";
    }
    // The camera sees the screen object from behind: the bar moves either way across it on the screen.
    const double moved = std::fabs(with[1].barAcross - with[0].barAcross);
    EXPECT_GT(moved, 0.08) << with[0].barAcross << " -> " << with[1].barAcross;
    EXPECT_LT(moved, 0.3) << with[0].barAcross << " -> " << with[1].barAcross;
    // The tone's amplitude in the left channel over 0.7-1.4 s (16-bit stereo at 32 kHz after a 44-byte
    // header), against its source level: present, at the video's volume (about the source's level; the
    // other sounds of the demo do not reach 1500 Hz).
    double s = 0.0, c = 0.0;
    size_t n = 0;
    for (size_t f = 22400; f < 44800 && 44 + 4 * f + 1 < wav.size(); ++f, ++n)
    {
        int16_t v;
        std::memcpy(&v, &wav[44 + 4 * f], 2);
        s += v * std::sin(2.0 * M_PI * demovideo::kToneHz * f / 32000.0);
        c += v * std::cos(2.0 * M_PI * demovideo::kToneHz * f / 32000.0);
    }
    ASSERT_EQ(n, 22400u);
    const double amplitude = 2.0 * std::sqrt(s * s + c * c) / n / 32767.0;
    EXPECT_GT(amplitude, 0.3 * demovideo::kToneAmplitude);
    EXPECT_LT(amplitude, 1.5 * demovideo::kToneAmplitude);
}
}  // namespace

// The spline drone: once a second the demo prints the global factor of the drone's last move, how far its
// moves asked it to fly, and the position the engine gave the drone for the frame since. The position is
// the path's point at that factor, evaluated here in double precision from the control points, and the arc
// between two lines (integrated here) is what the drone flew: each move stops within 1 mm of its arc length.
TEST(DemoFrame, ADroneFollowsTheSplinePath)
{
    testutil::TempFolder folder("spline");
    const std::string disc = folder.File("disc");
    std::filesystem::copy(DEMO_DISC, disc, std::filesystem::copy_options::recursive);
    const std::string out = folder.File("out.txt");
    const std::string command = "cd '" + disc + "' && PLATFORM_GX_RASTER=off PLATFORM_POWER_AFTER_FRAMES=700 "
                                "PLATFORM_VI_RETRACE=virtual timeout -k 5 60 '" + ENGINE_EXECUTABLE + "' > '" + out +
                                "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    // The path as the demo gives it: its speed and control points (segment s: points 2s to 2s + 2).
    const std::string all = text.str();
    const size_t start = all.find("demo: a drone follows spline ");
    ASSERT_NE(start, std::string::npos) << all;
    std::istringstream said(all.substr(start, all.find('\n', start) - start));
    std::string word;
    double metresPerSecond = 0;
    while (said >> word && word != "at")
    {
    }
    said >> metresPerSecond >> word >> word;  // "m/s through"
    std::vector<std::array<double, 3>> kPoints;
    for (std::array<double, 3> p; said >> p[0] >> p[1] >> p[2];)
    {
        kPoints.push_back(p);
        said.ignore(1, ',');
    }
    ASSERT_EQ(kPoints.size() % 2, 1u) << all;
    ASSERT_GE(kPoints.size(), 3u) << all;
    ASSERT_GT(metresPerSecond, 0.0) << all;
    const unsigned n = unsigned(kPoints.size() / 2);
    // Segment s at t: P0 + U t + V t^2 with U = 2 (P1 - P0), V = P0 - 2 P1 + P2, and the speed |U + 2 V t|.
    auto point = [&](unsigned s, double t, int c) {
        const double p0 = kPoints[2 * s][c], p1 = kPoints[2 * s + 1][c], p2 = kPoints[2 * s + 2][c];
        return p0 + 2 * (p1 - p0) * t + (p0 - 2 * p1 + p2) * t * t;
    };
    auto speed = [&](unsigned s, double t) {
        double q = 0;
        for (int c = 0; c < 3; ++c)
        {
            const double p0 = kPoints[2 * s][c], p1 = kPoints[2 * s + 1][c], p2 = kPoints[2 * s + 2][c];
            const double d = 2 * (p1 - p0) + 2 * (p0 - 2 * p1 + p2) * t;
            q += d * d;
        }
        return std::sqrt(q);
    };
    // Arc length from the start of the path to a global factor (Simpson's rule, 2,000 panels a segment).
    auto arc = [&](double g) {
        const double u = g * n;
        const unsigned last = std::min(unsigned(u), n - 1);
        double length = 0;
        for (unsigned s = 0; s <= last; ++s)
        {
            const double end = s < last ? 1.0 : u - last;
            const int panels = 2000;
            double sum = speed(s, 0) + speed(s, end);
            for (int k = 1; k < panels; ++k)
                sum += (k % 2 ? 4 : 2) * speed(s, end * k / panels);
            length += sum * end / (3 * panels);
        }
        return length;
    };
    const double round = arc(1.0);
    unsigned lines = 0, laps = 0;
    double lastFactor = -1, lastFlown = 0;
    std::string line;
    while (std::getline(text, line))
    {
        unsigned t = 0;
        double g = 0, flown = 0, x = 0, y = 0, z = 0;
        if (std::sscanf(line.c_str(), "demo: t=%us spline drone at %lf (%lf m flown): %lf %lf %lf", &t, &g, &flown, &x,
                        &y, &z) != 6)
            continue;
        ++lines;
        ASSERT_GE(g, 0.0) << line;
        ASSERT_LT(g, 1.0) << line;
        const unsigned s = std::min(unsigned(g * n), n - 1);
        const double local = g * n - s;
        EXPECT_NEAR(x, point(s, local, 0), 1e-3) << line;
        EXPECT_NEAR(y, point(s, local, 1), 1e-3) << line;
        EXPECT_NEAR(z, point(s, local, 2), 1e-3) << line;
        if (lastFactor >= 0)
        {
            // About 60 moves since the last line, each within 1 mm of its arc length.
            double along = arc(g) - arc(lastFactor);
            if (g < lastFactor)
            {
                along += round;
                ++laps;
            }
            EXPECT_NEAR(along, flown - lastFlown, 0.07) << line;
            EXPECT_NEAR(flown - lastFlown, metresPerSecond, 0.2) << "a second of flight: " << line;
        }
        lastFactor = g;
        lastFlown = flown;
    }
    EXPECT_GE(lines, 10u) << text.str();
    EXPECT_GE(laps, 1u) << "the drone goes round the closed path";
}
