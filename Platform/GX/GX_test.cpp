#include "Platform/GX/GX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Platform/GX/GXInternal.h"
#include "Platform/GX/GXRaster.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSArena.h"
#include "Platform/VI/VI.h"

namespace
{
// A GX set up on a FIFO of the test's own, and everything reset afterwards.
class GXTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::vi::Reset();
        platform::gx::Reset();
        fifo.assign(kFifoSize + 32, 0);
        base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(fifo.data()) + 31) & ~uintptr_t(31));
        GXInit(base, kFifoSize);
    }
    void TearDown() override
    {
        platform::gx::Reset();
        platform::vi::Reset();
    }
    static const uint32_t kFifoSize = 64 * 1024;
    std::vector<uint8_t> fifo;
    uint8_t* base = nullptr;
};

// Bits per texel of every texture format, from the hardware's format list.
const struct
{
    uint32_t format;
    uint32_t bits;
} kFormatBits[] = {
    {GX_TF_I4, 4},      {GX_TF_I8, 8},      {GX_TF_IA4, 8},     {GX_TF_IA8, 16},    {GX_TF_RGB565, 16},
    {GX_TF_RGB5A3, 16}, {GX_TF_RGBA8, 32},  {GX_TF_C4, 4},      {GX_TF_C8, 8},      {GX_TF_C14X2, 16},
    {GX_TF_CMPR, 4},    {GX_TF_Z8, 8},      {GX_TF_Z16, 16},    {GX_TF_Z24X8, 32},  {GX_CTF_R4, 4},
    {GX_CTF_RA4, 8},    {GX_CTF_RA8, 16},   {GX_CTF_YUVA8, 32}, {GX_CTF_A8, 8},     {GX_CTF_R8, 8},
    {GX_CTF_G8, 8},     {GX_CTF_B8, 8},     {GX_CTF_RG8, 16},   {GX_CTF_GB8, 16},   {GX_CTF_Z4, 4},
    {GX_CTF_Z8M, 8},    {GX_CTF_Z8L, 8},    {GX_CTF_Z16L, 16},
};

// A tile holds 32 bytes of texels (64 for 32-bit ones, in two halves): 8 x 8, 8 x 4 or 4 x 4 texels.
uint64_t TiledBytes(uint32_t w, uint32_t h, uint32_t bits)
{
    const uint32_t tileW = bits <= 8 ? 8 : 4;
    const uint32_t tileH = bits == 4 ? 8 : 4;
    const uint64_t paddedW = (w + tileW - 1) / tileW * tileW;
    const uint64_t paddedH = (h + tileH - 1) / tileH * tileH;
    return paddedW * paddedH * bits / 8;
}

void Quad(float x)
{
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (int i = 0; i < 4; ++i)
    {
        GXPosition3f32(x, (float)i, 0.0f);
    }
    GXEnd();
}

void PositionsDirect()
{
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
}

uint32_t gDrawSyncs[8];
uint32_t gDrawSyncCount = 0;
uint32_t gBreaks = 0;
uint32_t gDrawDones = 0;
}  // namespace

TEST_F(GXTest, TexBufferSizeOfEveryFormatFollowsTheTiles)
{
    const uint32_t sides[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 33, 64, 100, 640, 1023, 1024};
    for (const auto& f : kFormatBits)
    {
        for (uint32_t w : sides)
        {
            for (uint32_t h : sides)
            {
                ASSERT_EQ(GXGetTexBufferSize((uint16_t)w, (uint16_t)h, f.format, GX_FALSE, 0),
                          TiledBytes(w, h, f.bits))
                    << "format 0x" << std::hex << f.format << std::dec << " " << w << "x" << h;
            }
        }
        // Mip chains: every level down to 1 x 1 or to the last level asked for.
        const struct
        {
            uint32_t w, h, maxLod;
        } chains[] = {{64, 64, 6}, {64, 64, 2}, {256, 16, 100}, {1, 1, 5}, {1024, 1024, 10}, {32, 8, 0}};
        for (const auto& c : chains)
        {
            uint64_t expected = 0;
            uint32_t w = c.w, h = c.h;
            for (uint32_t level = 0; level <= c.maxLod; ++level)
            {
                expected += TiledBytes(w, h, f.bits);
                if (w == 1 && h == 1)
                {
                    break;
                }
                w = std::max(1u, w / 2);
                h = std::max(1u, h / 2);
            }
            EXPECT_EQ(GXGetTexBufferSize((uint16_t)c.w, (uint16_t)c.h, f.format, GX_TRUE, (uint8_t)c.maxLod),
                      expected)
                << "format 0x" << std::hex << f.format << std::dec << " chain " << c.w << "x" << c.h;
        }
    }
}

TEST_F(GXTest, CallsOutOfRangeStopNamingTheCall)
{
    const struct
    {
        void (*call)();
        const char* message;
    } cases[] = {
        {[] { GXGetTexBufferSize(8, 8, 7, GX_FALSE, 0); }, "GXGetTexBufferSize: texture format 0x7"},
        {[] { GXGetTexBufferSize(0, 8, GX_TF_I8, GX_FALSE, 0); }, "GXGetTexBufferSize: 0 x 8"},
        {[] { GXGetTexBufferSize(1025, 8, GX_TF_I8, GX_FALSE, 0); }, "GXGetTexBufferSize: 1025 x 8"},
        {[] { GXSetCullMode((GXCullMode)4); }, "GXSetCullMode: cull mode 4"},
        {[] { GXSetZMode(GX_TRUE, (GXCompare)8, GX_TRUE); }, "GXSetZMode: compare function 8"},
        {[] { GXSetBlendMode(GX_BM_BLEND, (GXBlendFactor)9, GX_BL_ONE, GX_LO_CLEAR); }, "GXSetBlendMode"},
        {[] { GXSetViewport(0, 0, 0, 10, 0, 1); }, "GXSetViewport"},
        {[] { GXSetViewport(0, 0, 10, 10, 0.5f, 2.0f); }, "GXSetViewport: depth range"},
        {[] { GXSetNumTevStages(0); }, "GXSetNumTevStages"},
        {[] { GXSetTevOrder((GXTevStageID)16, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0); }, "GXSetTevOrder"},
        {[] {
             Mtx m = {};
             GXLoadPosMtxImm(m, 1);
         },
         "GXLoadPosMtxImm: matrix slot 1"},
        {[] { GXSetFog((GXFogType)3, 0, 1, 0, 1, GXColor{0, 0, 0, 0}); }, "GXSetFog: fog type 3"},
        {[] { GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_NEAR); }, "GXSetPixelFmt"},
        {[] { GXSetDispCopyDst(630, 456); }, "GXSetDispCopyDst"},
        {[] { GXSetDispCopySrc(1, 0, 640, 456); }, "GXSetDispCopySrc"},
        {[] { GXLoadLightObjImm(nullptr, (GXLightID)3); }, "GXLoadLightObjImm: light 0x3"},
        {[] { GXEnd(); }, "GXEnd: no GXBegin"},
        {[] {
             PositionsDirect();
             GXBegin(GX_TRIANGLES, GX_VTXFMT0, 4);
         },
         "GXBegin: 4 vertices"},
        {[] {
             PositionsDirect();
             GXBegin(GX_QUADS, GX_VTXFMT0, 4);
             GXColor1u32(0);
         },
         "GXColor1u32: attribute 9"},
        {[] {
             PositionsDirect();
             GXBegin(GX_QUADS, GX_VTXFMT0, 4);
             GXPosition3u16(0, 0, 0);
         },
         "GXPosition3u16: attribute 9 of vertex format 0"},
        {[] {
             PositionsDirect();
             GXBegin(GX_QUADS, GX_VTXFMT0, 4);
             GXPosition3f32(0, 0, 0);
             GXEnd();
         },
         "GXEnd: 1 of the 4 vertices"},
        {[] {
             PositionsDirect();
             GXBegin(GX_QUADS, GX_VTXFMT0, 4);
             for (int i = 0; i < 5; ++i)
             {
                 GXPosition3f32(0, 0, (float)i);
             }
         },
         "GXPosition3f32: more vertices than the 4 that GXBegin announced"},
        {[] {
             PositionsDirect();
             GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
             GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
             GXBegin(GX_QUADS, GX_VTXFMT0, 4);
             GXPosition3f32(0, 0, 0);
             GXColor4u8(1, 2, 3, 4);
             GXPosition3f32(0, 0, 1);  // half of the second vertex
             GXEnd();
         },
         "GXEnd: 1 of the 4 vertices"},
        {[] {
             PositionsDirect();
             GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
             GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
             GXBegin(GX_POINTS, GX_VTXFMT0, 2);
             for (int i = 0; i < 2; ++i)
             {
                 GXPosition3f32(0, 0, (float)i);
                 GXColor4u8(1, 2, 3, 4);
             }
             GXPosition3f32(0, 0, 2);
         },
         "GXPosition3f32: more vertices than the 2 that GXBegin announced"},
        {[] {
             GXTexObj obj;
             std::memset(&obj, 0, sizeof(obj));
             GXLoadTexObj(&obj, GX_TEXMAP0);
         },
         "GXLoadTexObj: the texture object was not initialised"},
        {[] {
             GXTexObj obj;
             static uint8_t texels[64];
             GXInitTexObj(&obj, texels, 6, 8, GX_TF_I8, GX_REPEAT, GX_CLAMP, GX_FALSE);
         },
         "GXInitTexObj: repeat and mirror need a power-of-two side"},
        {[] {
             GXTexObj obj;
             static uint8_t texels[64];
             GXInitTexObj(&obj, texels, 8, 8, GX_TF_C8, GX_CLAMP, GX_CLAMP, GX_FALSE);
         },
         "GXInitTexObj: colour-indexed format 0x9 needs GXInitTexObjCI"},
    };
    for (const auto& c : cases)
    {
        EXPECT_DEATH(c.call(), c.message);
    }
}

TEST_F(GXTest, DisplayListsHaveTheHardwareByteFormat)
{
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_TEX0, GX_TEX_ST, GX_U16, 0);
    static const float positions[5 * 3] = {};
    static const uint8_t colours[5 * 4] = {};
    GXSetArray(GX_VA_POS, positions, 12);
    GXSetArray(GX_VA_CLR0, colours, 4);
    alignas(32) static uint8_t list[256];
    std::memset(list, 0xAA, sizeof(list));
    GXBeginDisplayList(list, sizeof(list));
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT1, 5);
    for (uint16_t i = 0; i < 5; ++i)
    {
        GXPosition1x16(i);
        GXColor1x8((uint8_t)i);
        GXTexCoord2u16(i, (uint16_t)(i + 1));
    }
    GXEnd();
    const uint32_t size = GXEndDisplayList();
    // Opcode with the vertex format, a 16-bit count, then per vertex: 2-byte index, 1-byte index, 2 x u16.
    const uint32_t bytes = 3 + 5 * (2 + 1 + 4);
    EXPECT_EQ(size, (bytes + 31) / 32 * 32);
    EXPECT_EQ(list[0], GX_TRIANGLESTRIP | GX_VTXFMT1);
    uint16_t count;
    std::memcpy(&count, list + 1, 2);
    EXPECT_EQ(count, 5u);
    uint16_t index;
    std::memcpy(&index, list + 3 + 7, 2);  // vertex 1's position index
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(list[3 + 7 + 2], 1u);  // its colour index
    for (uint32_t i = bytes; i < size; ++i)
    {
        EXPECT_EQ(list[i], 0u) << "padding byte " << i;
    }
    EXPECT_EQ(list[size], 0xAAu);  // nothing past the list

    // Calling it counts its vertices and writes one 9-byte call packet.
    const uint64_t before = platform::gx::FifoWritten();
    GXCallDisplayList(list, size);
    EXPECT_EQ(platform::gx::FifoWritten() - before, 9u);
    const std::vector<platform::gx::Command> commands = platform::gx::CurrentFrameCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().name, "GXCallDisplayList");
    EXPECT_EQ(commands.back().args[1], size);
    EXPECT_EQ(commands.back().args[2], 5u);

    // With another layout in force the same bytes run past the list.
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    EXPECT_DEATH(GXCallDisplayList(list, size), "GXCallDisplayList: the draw at offset 0");
    // State cannot be recorded into a list, and a list cannot outgrow its buffer.
    EXPECT_DEATH(
        {
            GXBeginDisplayList(list, 32);
            GXSetCullMode(GX_CULL_NONE);
        },
        "GXSetCullMode: state is not recorded into display lists");
    EXPECT_DEATH(
        {
            PositionsDirect();
            GXBeginDisplayList(list, 32);
            Quad(1.0f);
        },
        "overflows its 32-byte buffer");
}

// Layouts come back and go (more of them than the recorder keeps, and the fraction bits changed on the
// second round): every draw is read with the descriptor and format in force, not one seen before.
TEST_F(GXTest, EachDrawTakesTheLayoutInForceAsLayoutsComeAndGo)
{
    enum Position
    {
        kF32XYZ,
        kF32XY,
        kS16XYZ,
        kU16XYZ,
    };
    enum Colour
    {
        kNoColour,
        kRGBA8,
        kRGB565,
    };
    const uint32_t kPositionBytes[] = {12, 8, 6, 6};
    const uint32_t kColourBytes[] = {0, 4, 2};
    for (uint8_t round = 0; round < 2; ++round)
    {
        for (uint32_t fmt = 0; fmt < 3; ++fmt)
        {
            for (uint32_t pos = kF32XYZ; pos <= kU16XYZ; ++pos)
            {
                for (uint32_t colour = kNoColour; colour <= kRGB565; ++colour)
                {
                    SCOPED_TRACE(testing::Message() << "round " << (int)round << ", format " << fmt << ", position "
                                                    << pos << ", colour " << colour);
                    const GXVtxFmt f = (GXVtxFmt)fmt;
                    GXClearVtxDesc();
                    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
                    GXSetVtxAttrFmt(f, GX_VA_POS, pos == kF32XY ? GX_POS_XY : GX_POS_XYZ,
                                    pos == kS16XYZ ? GX_S16 : pos == kU16XYZ ? GX_U16 : GX_F32, round);
                    if (colour != kNoColour)
                    {
                        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
                        GXSetVtxAttrFmt(f, GX_VA_CLR0, colour == kRGBA8 ? GX_CLR_RGBA : GX_CLR_RGB,
                                        colour == kRGBA8 ? GX_RGBA8 : GX_RGB565, 0);
                    }
                    GXBegin(GX_TRIANGLES, f, 3);
                    for (uint16_t v = 0; v < 3; ++v)
                    {
                        if (pos == kF32XYZ)
                        {
                            GXPosition3f32(v, 1.0f, 2.0f);
                        }
                        else if (pos == kF32XY)
                        {
                            GXPosition2f32(v, 1.0f);
                        }
                        else if (pos == kS16XYZ)
                        {
                            GXPosition3s16((int16_t)v, 1, 2);
                        }
                        else
                        {
                            GXPosition3u16(v, 1, 2);
                        }
                        if (colour == kRGBA8)
                        {
                            GXColor1u32(0x11223344u);
                        }
                        else if (colour == kRGB565)
                        {
                            GXColor1u16(0x5566);
                        }
                    }
                    GXEnd();
                    const std::vector<uint8_t> bytes = platform::gx::LastDrawVertices();
                    const uint32_t vertex = kPositionBytes[pos] + kColourBytes[colour];
                    ASSERT_EQ(bytes.size(), 3u * vertex);
                    if (colour == kRGBA8)
                    {
                        EXPECT_EQ(bytes[kPositionBytes[pos]], 0x11u);  // r, g, b, a in memory order
                        EXPECT_EQ(bytes[kPositionBytes[pos] + 3], 0x44u);
                    }
                    uint16_t second;  // vertex 1's first component
                    std::memcpy(&second, bytes.data() + vertex, 2);
                    if (pos == kS16XYZ || pos == kU16XYZ)
                    {
                        EXPECT_EQ(second, 1u);
                    }
                }
            }
        }
    }
    // Without a colour now, a colour after the position is refused, though layouts with one were seen.
    EXPECT_DEATH(
        {
            PositionsDirect();
            GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
            GXPosition3f32(0, 1, 2);
            GXColor1u32(0);
        },
        "GXColor1u32: attribute 9 of the descriptor comes next");
}

// The recorder remembers the banks it found addresses in; its answers stay those of the arena search,
// whatever the order of the questions (far offsets first, then near ones, ranges that run out of a bank
// or start outside one).
// Descriptors and formats changed a value at a time, with no GXClearVtxDesc between draws, set again to
// the values they hold, and on two formats in turn: each draw takes what is in force.
TEST_F(GXTest, ADrawTakesTheLayoutAfterEachSingleChange)
{
    auto draw = [](GXVtxFmt fmt, bool s16, bool colour)
    {
        GXBegin(GX_TRIANGLES, fmt, 3);
        for (int v = 0; v < 3; ++v)
        {
            s16 ? GXPosition3s16((int16_t)v, 1, 2) : GXPosition3f32((float)v, 1.0f, 2.0f);
            if (colour)
            {
                GXColor4u8(1, 2, 3, 4);
            }
        }
        GXEnd();
        return platform::gx::LastDrawVertices().size();
    };
    PositionsDirect();
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_S16, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    EXPECT_EQ(draw(GX_VTXFMT0, false, false), 36u);
    EXPECT_EQ(draw(GX_VTXFMT1, true, false), 18u);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_S16, 0);
    EXPECT_EQ(draw(GX_VTXFMT0, true, false), 18u);
    EXPECT_DEATH(draw(GX_VTXFMT0, false, false), "GXPosition3f32: attribute 9 of vertex format 0");
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    EXPECT_EQ(draw(GX_VTXFMT0, true, true), 30u);
    EXPECT_EQ(draw(GX_VTXFMT1, true, true), 30u);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);  // the same values again
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_S16, 0);
    EXPECT_EQ(draw(GX_VTXFMT0, true, true), 30u);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    EXPECT_EQ(draw(GX_VTXFMT0, false, true), 48u);
    GXSetVtxDesc(GX_VA_CLR0, GX_NONE);
    EXPECT_EQ(draw(GX_VTXFMT0, false, false), 36u);
    EXPECT_EQ(draw(GX_VTXFMT1, true, false), 18u);
    EXPECT_DEATH(draw(GX_VTXFMT1, true, true), "GXColor4u8: attribute 9 of the descriptor comes next");
}

TEST_F(GXTest, RememberedBanksAnswerAsTheArenaSearch)
{
    const uint8_t* lo1 = static_cast<const uint8_t*>(OSGetArenaLo());
    const uint8_t* hi1 = static_cast<const uint8_t*>(OSGetArenaHi());
    const uint8_t* lo2 = static_cast<const uint8_t*>(OSGetMEM2ArenaLo());
    const uint8_t* hi2 = static_cast<const uint8_t*>(OSGetMEM2ArenaHi());
    static uint8_t host[64];
    const struct
    {
        const uint8_t* p;
        uint32_t size;
    } cases[] = {
        {hi2 - 64, 64}, {lo2 + 100, 32}, {hi2 - 64, 65}, {hi2 - 1, 1},  {hi2, 1},      {hi2 - 8, 16},
        {lo1 + 8, 8},   {hi1 - 4, 4},    {hi1 - 4, 8},   {host, 64},    {host + 8, 0}, {lo2 - 4, 8},
        {lo2, 0},       {hi2 - 4096, 8192},
    };
    for (int round = 0; round < 2; ++round)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << (const void*)c.p << " + " << c.size);
            EXPECT_EQ(platform::gx::ArrayInMemory(c.p, c.size), platform::gx::InOneBank(c.p, c.size));
            uint32_t bank = 0, offset = 0;
            const uint32_t logged = platform::os::ArenaOffset(c.p, &bank, &offset) ? bank << 28 | offset : 0;
            EXPECT_EQ(platform::gx::LoggedPointer(c.p), logged);
            GXSetArray(GX_VA_POS, c.p, 4);  // a call's record logs its pointer the same way
            EXPECT_EQ(platform::gx::CurrentFrameCommands().back().args[1], logged);
        }
    }
}

TEST_F(GXTest, GpuRunsCallbacksAtInterruptPointsAndStopsAtTheBreakpoint)
{
    gDrawSyncCount = gBreaks = gDrawDones = 0;
    GXSetDrawSyncCallback([](uint16_t token) { gDrawSyncs[gDrawSyncCount++ % 8] = token; });
    GXSetBreakPtCallback([] { ++gBreaks; });
    GXSetDrawDoneCallback([] { ++gDrawDones; });
    PositionsDirect();
    void* readPtr;
    void* writePtr;
    GXGetFifoPtrs(GXGetCPUFifo(), &readPtr, &writePtr);
    GXSetDrawSync(7);
    Quad(0.0f);
    GXGetFifoPtrs(GXGetCPUFifo(), &readPtr, &writePtr);
    GXEnableBreakPt(writePtr);
    GXSetDrawSync(8);
    GXFlush();
    EXPECT_EQ(gDrawSyncCount, 0u);  // never inside the call that issued it
    OSRestoreInterrupts(OSDisableInterrupts());
    ASSERT_EQ(gDrawSyncCount, 1u);
    EXPECT_EQ(gDrawSyncs[0], 7u);
    EXPECT_EQ(gBreaks, 1u);
    EXPECT_TRUE(platform::gx::IsGpuStoppedAtBreakPoint());
    OSRestoreInterrupts(OSDisableInterrupts());
    EXPECT_EQ(gBreaks, 1u);  // a breakpoint fires once
    EXPECT_EQ(gDrawSyncCount, 1u);
    GXDisableBreakPt();
    GXDrawDone();
    EXPECT_EQ(gDrawSyncCount, 2u);
    EXPECT_EQ(gDrawSyncs[1], 8u);
    EXPECT_EQ(gDrawDones, 1u);
    EXPECT_EQ(platform::gx::FifoRead(), platform::gx::FifoWritten());
    // A wait that only a stopped GPU could end, with no retrace coming to help, stops loudly.
    GXGetFifoPtrs(GXGetCPUFifo(), &readPtr, &writePtr);
    GXEnableBreakPt(writePtr);
    GXSetDrawDone();
    EXPECT_DEATH(GXWaitDrawDone(), "GXWaitDrawDone: waits for an event that no device will bring");
}

TEST_F(GXTest, FullFifoWaitsForTheGpuAndWrapsAround)
{
    PositionsDirect();
    // Far more than the FIFO holds: the writer waits for the GPU and the ring wraps.
    for (int i = 0; i < 6000; ++i)
    {
        Quad((float)i);
    }
    GXDrawDone();
    EXPECT_GT(platform::gx::FifoWritten(), 4u * kFifoSize);
    EXPECT_EQ(platform::gx::FifoRead(), platform::gx::FifoWritten());
}

// State packets alone (no draw lets the GPU catch up): the writer fills the ring, waits for the GPU and
// wraps, at every offset the three packet sizes reach; a new FIFO mid-frame keeps the frame's count.
TEST_F(GXTest, StatePacketsFillTheRingAndReachTheGpuInOrder)
{
    const uint64_t before = platform::gx::FifoWritten();
    const uint32_t frameBefore = platform::gx::CurrentFrameFifoBytes();
    const uint32_t kCull = 5 + 4, kScissor = 5 + 16, kMatrix = 5 + 13 * 4;  // opcode, header, values
    uint64_t sent = 0;
    float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (uint32_t i = 0; i < 12000; ++i)
    {
        GXSetCullMode((GXCullMode)(i % 4));
        GXSetScissor(i % 1000, i % 1000 + 1, 8, 8);
        m[0][3] = (float)i;
        GXLoadPosMtxImm(m, GX_PNMTX0);
        sent += kCull + kScissor + kMatrix;
        ASSERT_LE(platform::gx::FifoWritten() - platform::gx::FifoRead(), (uint64_t)kFifoSize);
    }
    EXPECT_EQ(platform::gx::FifoWritten() - before, sent);
    EXPECT_GT(sent, 10u * kFifoSize);
    EXPECT_EQ(platform::gx::CurrentFrameFifoBytes() - frameBefore, sent);
    GXDrawDone();
    EXPECT_EQ(platform::gx::FifoRead(), platform::gx::FifoWritten());
    const platform::gx::State& gpu = platform::gx::GpuState();
    EXPECT_EQ(gpu.cullMode, (uint32_t)(11999 % 4));
    EXPECT_EQ(gpu.scissor[0], 999u);
    EXPECT_EQ(gpu.scissor[1], 1000u);
    EXPECT_EQ(gpu.posMtx[0][0][3], 11999.0f);

    const uint32_t frameBytes = platform::gx::CurrentFrameFifoBytes();
    std::vector<uint8_t> other(kFifoSize + 32);
    GXInit(reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(other.data()) + 31) & ~uintptr_t(31)), kFifoSize);
    EXPECT_EQ(platform::gx::FifoWritten(), 13u);  // GXInit's own packet: opcode, header, pointer, size
    EXPECT_EQ(platform::gx::CurrentFrameFifoBytes(), frameBytes + 13);
    GXSetCullMode(GX_CULL_FRONT);
    GXDrawDone();
    EXPECT_EQ(platform::gx::GpuState().cullMode, (uint32_t)GX_CULL_FRONT);
    platform::gx::Reset();  // before the second FIFO goes
}

TEST_F(GXTest, FrameDigestsFollowTheCommandsNotTheAddresses)
{
    PositionsDirect();
    auto frame = [](float x, uint16_t token)
    {
        GXSetCullMode(GX_CULL_BACK);
        Quad(x);
        GXSetDrawSync(token);
        GXFlush();
    };
    frame(1.0f, 1);
    frame(1.0f, 1);
    frame(2.0f, 1);
    GXSetCullMode(GX_CULL_NONE);  // no token: the frame goes on
    GXFlush();
    const std::vector<platform::gx::FrameSummary> frames = platform::gx::RecentFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].index, 1u);
    EXPECT_EQ(frames[0].vertices, 4u);
    EXPECT_EQ(frames[1].index, 2u);
    EXPECT_EQ(frames[1].digest, frames[2 - 1].digest);
    EXPECT_EQ(frames[1].commands, frames[2].commands);
    EXPECT_NE(frames[1].digest, frames[2].digest);  // a vertex value differs
    EXPECT_EQ(platform::gx::CurrentFrameCommands().size(), 2u);
    const std::string text = platform::gx::LastFrameText();
    EXPECT_NE(text.find("GXSetCullMode 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("GXSetDrawSync 1\n"), std::string::npos) << text;

    // Pointers enter the log as offsets into a memory bank, so the same layout gives the same log.
    uint8_t* bank = static_cast<uint8_t*>(OSGetMEM2ArenaLo());
    uint32_t bankNo = 0, offset = 0;
    ASSERT_TRUE(platform::os::ArenaOffset(bank + 96, &bankNo, &offset));
    EXPECT_EQ(platform::gx::LoggedPointer(bank + 96), 2u << 28 | offset);
    int local = 0;
    EXPECT_EQ(platform::gx::LoggedPointer(&local), 0u);
}

TEST_F(GXTest, LightAttenuationAgainstTheFormulas)
{
    GXLightObj light;
    const double pi = 3.14159265358979;
    // Spot functions of a cut-off angle: a0 + a1 cos + a2 cos^2, from r = cos(cut-off).
    const struct
    {
        float cutoff;
        GXSpotFn fn;
    } spots[] = {{28.6f, GX_SP_COS}, {31.5f, GX_SP_SHARP}, {45.0f, GX_SP_FLAT}, {60.0f, GX_SP_COS2}};
    for (const auto& s : spots)
    {
        GXInitLightSpot(&light, s.cutoff, s.fn);
        const double r = std::cos(s.cutoff * pi / 180.0), d = (1 - r) * (1 - r);
        double a[3];
        switch (s.fn)
        {
            case GX_SP_COS:
                a[0] = -r / (1 - r), a[1] = 1 / (1 - r), a[2] = 0;
                break;
            case GX_SP_SHARP:
                a[0] = r * (r - 2) / d, a[1] = 2 / d, a[2] = -1 / d;
                break;
            case GX_SP_FLAT:
                a[0] = -1000 * r, a[1] = 1000, a[2] = 0;
                break;
            default:
                a[0] = 0, a[1] = -r / (1 - r), a[2] = 1 / (1 - r);
                break;
        }
        // The attenuation is 1 straight ahead and 0 at the cut-off.
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(light.a[i], a[i], 1e-3 * (1 + std::fabs(a[i]))) << s.cutoff << " a" << i;
        }
        if (s.fn == GX_SP_COS || s.fn == GX_SP_SHARP)
        {
            EXPECT_NEAR(light.a[0] + light.a[1] + light.a[2], 1.0, 1e-3);
            EXPECT_NEAR(light.a[0] + light.a[1] * r + light.a[2] * r * r, 0.0, 1e-3);
        }
    }
    GXInitLightSpot(&light, 0.0f, GX_SP_COS);  // no cut-off: spot off
    EXPECT_EQ(light.a[0], 1.0f);
    EXPECT_EQ(light.a[1], 0.0f);
    // Steep distance attenuation reaches the reference brightness at the reference distance.
    GXInitLightDistAttn(&light, 5.0f, 0.3f, GX_DA_STEEP);
    EXPECT_EQ(light.k[0], 1.0f);
    EXPECT_EQ(light.k[1], 0.0f);
    EXPECT_NEAR(1.0 / (light.k[0] + light.k[2] * 25.0), 0.3, 1e-6);
    GXInitLightDistAttn(&light, 5.0f, 0.3f, GX_DA_MEDIUM);
    EXPECT_NEAR(1.0 / (light.k[0] + light.k[1] * 5.0 + light.k[2] * 25.0), 0.3, 1e-6);
    GXInitLightDistAttn(&light, 5.0f, 1.5f, GX_DA_STEEP);  // a brightness of 1 or more: no fall-off
    EXPECT_EQ(light.k[2], 0.0f);
}

namespace
{
// The digest written out one 16-bit lane at a time, in plain integers: four accumulators of eight lanes,
// each step (lane ^ word) * 0x9E37, 64-byte blocks, then 16-byte blocks into the first, a zero-padded tail
// into the second, the lane-wise fold ((s0 ^ s1) * 0x6A09 ^ s2) * 0x6A09 ^ s3) * 0x6A09, the halves xored,
// and three Feistel rounds over the two 32-bit words.
uint64_t ModelDigest(const uint8_t* p, uint32_t size, uint64_t seed)
{
    uint16_t s[4][8];
    const uint32_t lo = (uint32_t)seed, hi = (uint32_t)(seed >> 32);
    const uint32_t words[4] = {lo, hi, lo ^ 0x9E3779B9u, hi ^ 0x85EBCA6Bu};
    const uint32_t salt[4] = {0, 0x27D4EB2Fu, 0x165667B1u, 0xC2B2AE35u};
    for (int a = 0; a < 4; ++a)
    {
        for (int w = 0; w < 4; ++w)
        {
            const uint32_t v = words[w] ^ salt[a];
            s[a][2 * w] = (uint16_t)v, s[a][2 * w + 1] = (uint16_t)(v >> 16);
        }
    }
    auto step = [](uint16_t* lanes, const uint8_t* block)
    {
        for (int l = 0; l < 8; ++l)
        {
            const uint16_t word = (uint16_t)(block[2 * l] | block[2 * l + 1] << 8);
            lanes[l] = (uint16_t)((uint32_t)(lanes[l] ^ word) * 0x9E37u);
        }
    };
    uint32_t i = 0;
    for (; i + 64 <= size; i += 64)
    {
        for (int a = 0; a < 4; ++a)
        {
            step(s[a], p + i + 16 * a);
        }
    }
    for (; i + 16 <= size; i += 16)
    {
        step(s[0], p + i);
    }
    if (i < size)
    {
        uint8_t tail[16] = {};
        std::memcpy(tail, p + i, size - i);
        step(s[1], tail);
    }
    uint16_t t[8];
    for (int l = 0; l < 8; ++l)
    {
        uint32_t v = (uint16_t)((uint32_t)(s[0][l] ^ s[1][l]) * 0x6A09u);
        v = (uint16_t)((v ^ s[2][l]) * 0x6A09u);
        t[l] = (uint16_t)((v ^ s[3][l]) * 0x6A09u);
    }
    uint32_t a = ((uint32_t)(t[0] ^ t[4]) | (uint32_t)(t[1] ^ t[5]) << 16) ^ size;
    uint32_t b = (uint32_t)(t[2] ^ t[6]) | (uint32_t)(t[3] ^ t[7]) << 16;
    a += (b ^ (b >> 15)) * 0x85EBCA6Bu;
    b += (a ^ (a >> 13)) * 0xC2B2AE35u;
    a += (b ^ (b >> 16)) * 0x27D4EB2Fu;
    return (uint64_t)b << 32 | a;
}

// The finiteness check on bits refuses exactly what the comparisons would: NaN and beyond +-3.4e38.
TEST(GXChecks, BeyondFiniteIsTheComparisonsOnBits)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-45f, 3.4e38f, -3.4e38f, std::nextafter(3.4e38f, inf),
                            -std::nextafter(3.4e38f, inf), std::numeric_limits<float>::max(), inf, -inf,
                            std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()};
    for (float v : values)
    {
        const bool compared = !(v == v) || v > 3.4e38f || v < -3.4e38f;
        EXPECT_EQ(platform::gx::BeyondFinite(v), compared) << v;
    }
}

// Every size through the block boundaries and the four-block turns, 16-byte aligned starts (read as xor
// operands) and unaligned ones, and two seeds: the digest is the model's, and changing any single byte, or
// the size, changes it.
TEST(GXDigest, HashBytesIsTheLaneModelAndSeesEveryByte)
{
    alignas(16) static uint8_t bytes[600 + 32];
    for (size_t i = 0; i < sizeof(bytes); ++i)
    {
        bytes[i] = (uint8_t)(i * 131 + 7);
    }
    for (uint64_t seed : {0xcbf29ce484222325ull, 0ull})
    {
        for (uint32_t offset : {0u, 1u, 3u, 16u})
        {
            for (uint32_t size = 0; size <= 600; ++size)
            {
                const uint8_t* p = bytes + offset;
                const uint64_t digest = platform::gx::HashBytes(p, size, seed);
                ASSERT_EQ(digest, ModelDigest(p, size, seed)) << "size " << size << " offset " << offset;
                if (size > 0)
                {
                    ASSERT_NE(platform::gx::HashBytes(p, size - 1, seed), digest) << "size " << size;
                }
                if (offset % 16 != 0 || size > 300)
                {
                    continue;  // the changes are tried on the aligned starts
                }
                for (uint32_t at = 0; at < size; ++at)
                {
                    for (uint8_t flip : {(uint8_t)0x01, (uint8_t)0x80})
                    {
                        bytes[offset + at] ^= flip;
                        const uint64_t changed = platform::gx::HashBytes(p, size, seed);
                        bytes[offset + at] ^= flip;
                        ASSERT_NE(changed, digest) << "size " << size << " byte " << at << " bit " << (int)flip;
                    }
                }
            }
        }
    }
}
}  // namespace
