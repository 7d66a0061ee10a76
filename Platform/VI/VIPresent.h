// The video interface's pictures: the frame buffer it scans out at each retrace as RGB. Settings read at
// the first retrace (a bad value stops the program with a message):
//   PLATFORM_VI_DUMP        a folder: each retrace's picture is written there as frame-NNNNNN.png (the
//                           retrace count)
//   PLATFORM_VI_DUMP_EVERY  N: only every N-th retrace's picture (default 1)
//   PLATFORM_VI_WINDOW      1: the picture is shown in a window, scaled to it; closing the window presses
//                           POWER. 0 or unset: headless.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/OS/OSHostAllocator.h"

namespace platform
{
namespace vi
{
using platform::HostAllocator;

struct Picture
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t, HostAllocator<uint8_t>> rgb;  // rows top to bottom, 3 bytes a pixel
};

// Shows the frame buffer (width x height pixels of 4:2:2 YCbCr; black shows black) at a retrace.
void Present(const void* frameBuffer, bool black, uint32_t width, uint32_t height, uint32_t retrace);
// 64-bit FNV-1a over the picture's bytes: the digest of what a frame shows.
uint64_t PictureDigest(const Picture& p);

// Test hooks: make every retrace's picture, read the last one, close the window and forget the settings.
void KeepPictures(bool keep);
// As the settings would: dump into dir (empty: no dumps) every every-th retrace; a window or none.
void SetDump(const std::string& dir, uint32_t every);
void SetWindow(bool window);
const Picture& LastPicture();
uint32_t PicturesShown();
bool WindowOpen();
void WindowPosition(int* left, int* top);  // on the screen; (-1, -1) without a window
void ResetPresenter();
bool WritePng(const std::string& path, const Picture& p, std::string* error);
bool ReadPng(const std::string& path, Picture* p, std::string* error);
}  // namespace vi
}  // namespace platform
