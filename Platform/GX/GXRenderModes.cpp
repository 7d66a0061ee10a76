// The graphics library's predefined video modes.
#include "Platform/GX/GX.h"
#include "Platform/VI/VI.h"

// Gathers the sample patterns and vertical filters shared by the video mode tables below, which
// pair them with a TV timing, framebuffer heights, an output box and a framebuffer layout. The
// modes without antialiasing take this pattern: its twelve points coincide, which leaves one
// sample position per pixel.
#define GX_PATTERN_CENTRE {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}}
// Two mirrored triples, each listed twice: x swaps between 3 and 9 while y keeps running through
// 2, 6 and 10.
#define GX_PATTERN_AA {{3, 2}, {9, 6}, {3, 10}, {3, 2}, {9, 6}, {3, 10}, {9, 2}, {3, 6}, {9, 10}, {9, 2}, {3, 6}, {9, 10}}
// The weights of each filter add up to 64, here 21 + 22 + 21, so filtering keeps the brightness.
// The zeros at both ends keep neighbouring lines out.
#define GX_FILTER_NONE {0, 0, 21, 22, 21, 0, 0}
#define GX_FILTER_DEFLICKER {7, 7, 12, 12, 12, 7, 7}
#define GX_FILTER_AA {4, 8, 12, 16, 12, 8, 4}

extern "C"
{
    GXRenderModeObj GXNtsc480IntDf = {VI_TVMODE_NTSC_INT, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_DF, 0, 0,
                                      GX_PATTERN_CENTRE, GX_FILTER_DEFLICKER};
    // Antialiasing cuts the embedded framebuffer to 264 lines, so a frame takes two passes of 242.
    // Their 484 lines exceed the 480 shown by four, which lets the passes overlap.
    GXRenderModeObj GXNtsc480IntAa = {VI_TVMODE_NTSC_INT, 640, 242, 480, 40, 0, 640, 480, VI_XFBMODE_DF, 0, 1,
                                      GX_PATTERN_AA, GX_FILTER_AA};
    GXRenderModeObj GXNtsc480Prog = {VI_TVMODE_NTSC_PROG, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_SF, 0, 0,
                                     GX_PATTERN_CENTRE, GX_FILTER_NONE};
    GXRenderModeObj GXNtsc480ProgAa = {VI_TVMODE_NTSC_PROG, 640, 242, 480, 40, 0, 640, 480, VI_XFBMODE_SF, 0, 1,
                                       GX_PATTERN_AA, GX_FILTER_AA};
    GXRenderModeObj GXPal528IntDf = {VI_TVMODE_PAL_INT, 640, 528, 528, 40, 23, 640, 528, VI_XFBMODE_DF, 0, 0,
                                     GX_PATTERN_CENTRE, GX_FILTER_DEFLICKER};
    GXRenderModeObj GXPal524IntAa = {VI_TVMODE_PAL_INT, 640, 264, 524, 40, 23, 640, 524, VI_XFBMODE_DF, 0, 1,
                                     GX_PATTERN_AA, GX_FILTER_AA};
    // Differs from the next mode only in its filter, which leaves lines unblended.
    GXRenderModeObj GXEurgb60Hz480Int = {VI_TVMODE_EURGB60_INT, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_DF, 0,
                                         0, GX_PATTERN_CENTRE, GX_FILTER_NONE};
    GXRenderModeObj GXEurgb60Hz480IntDf = {VI_TVMODE_EURGB60_INT, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_DF,
                                           0, 0, GX_PATTERN_CENTRE, GX_FILTER_DEFLICKER};
    GXRenderModeObj GXEurgb60Hz480IntAa = {VI_TVMODE_EURGB60_INT, 640, 242, 480, 40, 0, 640, 480, VI_XFBMODE_DF,
                                           0, 1, GX_PATTERN_AA, GX_FILTER_AA};
    GXRenderModeObj GXEurgb60Hz480Prog = {VI_TVMODE_EURGB60_PROG, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_SF,
                                          0, 0, GX_PATTERN_CENTRE, GX_FILTER_NONE};
    GXRenderModeObj GXEurgb60Hz480ProgAa = {VI_TVMODE_EURGB60_PROG, 640, 242, 480, 40, 0, 640, 480,
                                            VI_XFBMODE_SF, 0, 1, GX_PATTERN_AA, GX_FILTER_AA};
}
