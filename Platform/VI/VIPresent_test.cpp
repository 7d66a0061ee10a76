// The pictures the video stand-in shows: what it makes of a 4:2:2 frame buffer, its PNG files, and its
// window under a virtual X server (Debian's Xvfb), read back from the server's own screen file.
#include "Platform/VI/VIPresent.h"

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/GX/GX.h"
#include "Platform/OS/OSReset.h"
#include "Platform/VI/VI.h"
#include "Testing/TempFolder.h"

namespace
{
// Checks the presenter by feeding it a small synthetic frame buffer whose colours are known and
// comparing the result with an independently computed picture. The digest is tested apart from
// that, on hand-filled pictures. The other cases share one fixture and one frame buffer, and
// follow the picture from conversion through the PNG files to the pixels of a real window. The
// window case runs its own X server as a child process, so its steps depend on order: server up,
// DISPLAY set, first picture shown, window closed, server stopped.
const uint32_t kW = 64, kH = 48;

// A frame buffer of 4:2:2 bytes (Y0 Cb Y1 Cr) whose picture the test knows: grey steps across, a
// coloured band below.
std::vector<uint8_t> FrameBuffer()
{
    std::vector<uint8_t> xfb(kW * kH * 2);
    for (uint32_t y = 0; y < kH; ++y)
    {
        for (uint32_t x = 0; x < kW; x += 2)
        {
            uint8_t* p = &xfb[(y * kW + x) * 2];
            // Luma climbs from 16 in six- or seven-level steps, one per pixel pair: x = 2 gives 16
            // + 438 / 64 = 22, and x = 62 gives 16 + 212 = 228, so it stays inside the studio
            // range.
            const uint8_t luma = (uint8_t)(16 + x * 219 / kW);
            p[0] = p[2] = luma;
            // Chroma 128 is neutral, which leaves the upper half grey; 90 and 200 tint the lower
            // half strongly enough that some channels clamp.
            p[1] = y < kH / 2 ? 128 : 90;
            p[3] = y < kH / 2 ? 128 : 200;
        }
    }
    return xfb;
}

// The picture by the conversion's formulas (BT.601 studio range), in double precision.
uint8_t Expected(const std::vector<uint8_t>& xfb, uint32_t x, uint32_t y, int c)
{
    // Two pixels share four bytes, so x is rounded down to its pair and its low bit picks the
    // luma: x = 5 reads the group of x = 4 and takes p[2].
    const uint8_t* p = &xfb[(y * kW + (x & ~1u)) * 2];
    const double yy = 255.0 / 219.0 * (p[(x & 1) * 2] - 16.0);
    const double cb = (p[1] - 128.0) * 255.0 / 224.0, cr = (p[3] - 128.0) * 255.0 / 224.0;
    const double rgb[3] = {yy + 1.402 * cr, yy - 0.344136 * cb - 0.714136 * cr, yy + 1.772 * cb};
    // In the lower band at x = 0, red is 1.402 * 81.96 = 114.9 and rounds to 115, while green and
    // blue come out negative and clamp to 0.
    const double v = rgb[c] < 0 ? 0 : rgb[c] > 255 ? 255 : rgb[c];
    return (uint8_t)(v + 0.5);
}

// The interface's state is global to the process, so it is reset on both sides of a case to keep
// settings from leaking into the next one.
class PresentTest : public ::testing::Test
{
protected:
    void SetUp() override { platform::vi::Reset(); }
    void TearDown() override { platform::vi::Reset(); }
};

// The picture digest is 64-bit FNV-1a over the picture's bytes: the published vectors of the function, and a
// picture of random bytes against the formula's plain 64-bit product.
TEST(PictureDigest, IsTheFnv1aOfThePicturesBytes)
{
    const struct
    {
        const char* bytes;
        uint64_t digest;
    } kVectors[] = {{"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
    for (const auto& v : kVectors)
    {
        platform::vi::Picture p;
        // The terminating zero is left out. Width and height can stay 0 because the digest reads
        // the bytes alone.
        p.rgb.assign(v.bytes, v.bytes + std::strlen(v.bytes));
        EXPECT_EQ(platform::vi::PictureDigest(p), v.digest) << '"' << v.bytes << '"';
    }
    platform::vi::Picture p;
    p.width = 640, p.height = 456;
    // A fixed seed repeats the same 875520 bytes on every run; the top byte is used because the
    // low bits of such a generator have short cycles.
    uint32_t seed = 26;
    for (uint32_t i = 0; i < p.width * p.height * 3; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        p.rgb.push_back((uint8_t)(seed >> 24));
    }
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : p.rgb)
    {
        // Wraps modulo 2^64, which the two 32-bit halves in PictureDigest have to reproduce,
        // carries included.
        h = (h ^ b) * 0x100000001b3ull;
    }
    EXPECT_EQ(platform::vi::PictureDigest(p), h);
}

TEST_F(PresentTest, TheFrameBufferBecomesItsPictureAndBlackIsBlack)
{
    const std::vector<uint8_t> xfb = FrameBuffer();
    // Without a dump, a window or a frame report, Present returns before converting unless
    // pictures are kept.
    platform::vi::KeepPictures(true);
    platform::vi::Present(xfb.data(), false, kW, kH, 1);
    const platform::vi::Picture& p = platform::vi::LastPicture();
    ASSERT_EQ(p.width, kW);
    ASSERT_EQ(p.height, kH);
    for (uint32_t y = 0; y < kH; ++y)
    {
        for (uint32_t x = 0; x < kW; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                // The converter's six-decimal constants and the exact ratios used here can round
                // to neighbouring bytes, hence the tolerance of 1.
                ASSERT_NEAR(p.rgb[(y * kW + x) * 3 + c], Expected(xfb, x, y, c), 1) << x << ", " << y;
            }
        }
    }
    // Taken before the next Present, because p refers to the presenter's own picture, which that
    // call overwrites.
    const uint64_t digest = platform::vi::PictureDigest(p);
    platform::vi::Present(xfb.data(), true, kW, kH, 2);
    EXPECT_NE(platform::vi::PictureDigest(platform::vi::LastPicture()), digest);
    for (uint8_t b : platform::vi::LastPicture().rgb)
    {
        ASSERT_EQ(b, 0u);
    }
}

TEST_F(PresentTest, EveryNthRetraceIsWrittenAsAPngOfThePicture)
{
    testutil::TempFolder folder("dump");
    const std::vector<uint8_t> xfb = FrameBuffer();
    platform::vi::KeepPictures(true);
    // Of retraces 1 to 7, only 3 and 6 divide by 3; reading any other file must fail.
    platform::vi::SetDump(folder.Path(), 3);
    for (uint32_t retrace = 1; retrace <= 7; ++retrace)
    {
        platform::vi::Present(xfb.data(), false, kW, kH, retrace);
    }
    for (uint32_t retrace = 1; retrace <= 7; ++retrace)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "frame-%06u.png", retrace);
        platform::vi::Picture read;
        std::string error;
        const bool written = retrace % 3 == 0;
        ASSERT_EQ(platform::vi::ReadPng(folder.File(name), &read, &error), written) << name << " " << error;
        if (written)
        {
            EXPECT_EQ(read.width, kW);
            EXPECT_EQ(read.height, kH);
            // The last picture is that of retrace 7, but every retrace shows the same buffer and
            // PNG is lossless, so the bytes must match exactly.
            EXPECT_EQ(read.rgb, platform::vi::LastPicture().rgb) << name;
        }
    }
    // A folder that cannot be written is a clear error, not a silent loss.
    platform::vi::Picture p;
    std::string error;
    EXPECT_FALSE(platform::vi::WritePng(folder.File("no/such/folder.png"), platform::vi::LastPicture(), &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
    EXPECT_FALSE(platform::vi::ReadPng(folder.File("missing.png"), &p, &error));
}

// The screen of a virtual X server, from the file it keeps it in (XWD: a header of big-endian words,
// a colour map, then the pixels).
bool ReadScreen(const std::string& path, uint32_t w, uint32_t h, std::vector<uint8_t>* rgb)  // the top-left w x h
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](size_t at)
    {
        return (uint32_t)file[at] << 24 | (uint32_t)file[at + 1] << 16 | (uint32_t)file[at + 2] << 8 | file[at + 3];
    };
    // Covers the fixed header, so the word reads below stay in bounds; a missing file reads as
    // empty and ends here too.
    if (file.size() < 100)
    {
        return false;
    }
    const uint32_t header = word(0), width = word(16), height = word(20), bpp = word(44), line = word(48);
    const uint32_t colours = word(76), byteOrder = word(28);
    // Each colour map entry takes 12 bytes, and the pixels follow the last one.
    const size_t pixels = header + (size_t)colours * 12;
    if (bpp != 32 || width < w || height < h || file.size() < pixels + (size_t)line * h)
    {
        return false;
    }
    rgb->resize((size_t)w * h * 3);
    for (uint32_t y = 0; y < h; ++y)
    {
        for (uint32_t x = 0; x < w; ++x)
        {
            const uint8_t* p = &file[pixels + (size_t)y * line + x * 4];
            // Either byte order ends up as 0x00RRGGBB, with the padding byte dropped.
            const uint32_t v = byteOrder == 0 ? (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16
                                              : (uint32_t)p[3] | (uint32_t)p[2] << 8 | (uint32_t)p[1] << 16;
            uint8_t* o = &(*rgb)[((size_t)y * w + x) * 3];
            o[0] = (uint8_t)(v >> 16), o[1] = (uint8_t)(v >> 8), o[2] = (uint8_t)v;
        }
    }
    return true;
}

TEST_F(PresentTest, TheWindowShowsTheDumpedFrameAndClosingItPressesPower)
{
#if defined(__SANITIZE_ADDRESS__)
    // The desktop libraries behind the window keep blocks until the process ends.
    __lsan::ScopedDisabler desktopLibrariesKeepTheirBlocks;
#endif
    testutil::TempFolder folder("x");
    // Gives 90 to 489, so test processes running side by side seldom ask for the same display.
    const int display = 90 + (int)(getpid() % 400);
    const std::string screenDir = folder.Path();
    const pid_t server = fork();
    ASSERT_GE(server, 0);
    if (server == 0)
    {
        const std::string name = ":" + std::to_string(display);
        // Depth 24 is stored at 32 bits a pixel, as ReadScreen requires, and -fbdir puts the
        // screen file Xvfb_screen0 into the folder.
        execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "320x240x24", "-fbdir", screenDir.c_str(), "-nolisten",
               "tcp", (char*)nullptr);
        // Reached only when execlp fails; _exit keeps the child from running the exit handlers and
        // flushing the buffers it inherited from the test.
        _exit(127);
    }
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
    struct stat st;
    // Waits up to 5 seconds (100 times 50 ms) for the server's socket to appear.
    for (int i = 0; i < 100 && stat(socket.c_str(), &st) != 0; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(stat(socket.c_str(), &st), 0) << "Xvfb did not start";
    const char* oldDisplay = std::getenv("DISPLAY");
    // Copied because setenv may invalidate the pointer getenv returned.
    const std::string saved = oldDisplay != nullptr ? oldDisplay : "";
    // Has to precede the first Present, which starts SDL's video and so connects to the display.
    setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);

    const std::vector<uint8_t> xfb = FrameBuffer();
    platform::vi::KeepPictures(true);
    platform::vi::SetWindow(true);
    platform::vi::SetDump(folder.Path(), 60);
    for (uint32_t retrace = 1; retrace <= 60; ++retrace)
    {
        platform::vi::Present(xfb.data(), false, kW, kH, retrace);
    }
    EXPECT_TRUE(platform::vi::WindowOpen());
    platform::vi::Picture dumped;
    std::string error;
    ASSERT_TRUE(platform::vi::ReadPng(folder.File("frame-000060.png"), &dumped, &error)) << error;
    std::vector<uint8_t> screen;
    bool same = false;
    // The server draws asynchronously, so the picture is shown and read back for up to 2 seconds.
    // Retrace 61 is no multiple of 60 and leaves the dump alone.
    for (int i = 0; i < 40 && !same; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::vi::Present(xfb.data(), false, kW, kH, 61);
        int left = 0, top = 0;
        platform::vi::WindowPosition(&left, &top);
        std::vector<uint8_t> whole;
        // The window must lie wholly on the 320 x 240 screen, or the row copies below would leave
        // the image.
        same = ReadScreen(folder.File("Xvfb_screen0"), 320, 240, &whole) && left >= 0 && top >= 0 &&
               left + (int)kW <= 320 && top + (int)kH <= 240;
        if (same)
        {
            screen.clear();
            for (uint32_t y = 0; y < kH; ++y)
            {
                const uint8_t* row = &whole[((size_t)(top + (int)y) * 320 + (size_t)left) * 3];
                screen.insert(screen.end(), row, row + kW * 3);
            }
            // The window opens at the picture's size, so pixels map one to one and must be equal
            // without tolerance.
            same = std::equal(screen.begin(), screen.end(), dumped.rgb.begin(), dumped.rgb.end());
        }
    }
    EXPECT_TRUE(same) << "the window's pixels differ from the dumped frame";

    // Closing the window is a press of POWER.
    platform::os::ResetButtons();
    SDL_Event quit;
    std::memset(&quit, 0, sizeof(quit));
    quit.type = SDL_QUIT;
    // The event only waits in SDL's queue; the next Present polls it and presses the button.
    SDL_PushEvent(&quit);
    platform::vi::Present(xfb.data(), false, kW, kH, 62);
    EXPECT_TRUE(platform::os::IsPowerPressPending());
    platform::os::ResetButtons();

    // The window goes while the server still runs, since Xlib by default ends the process when its
    // connection breaks.
    platform::vi::ResetPresenter();
    if (saved.empty())
    {
        unsetenv("DISPLAY");
    }
    else
    {
        setenv("DISPLAY", saved.c_str(), 1);
    }
    kill(server, SIGTERM);
    // Reaps the child, so the server has ended before the folder holding its screen file goes out
    // of scope.
    waitpid(server, nullptr, 0);
}
}  // namespace
