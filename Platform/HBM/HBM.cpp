#include "Platform/HBM/HBM.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/GX/GX.h"

namespace
{
struct State
{
    bool created = false;
    HBMDataInfo info = {};
    bool scripted = false;
    int32_t answer = 0;
    uint32_t frames = 30;
    uint32_t left = 0;
    uint32_t draws = 0;
    uint32_t opens = 0;
};
State& S()
{
    static State s;
    return s;
}

int32_t SettingAnswer()
{
    const char* v = std::getenv("PLATFORM_HBM_ANSWER");
    if (v == nullptr || std::strcmp(v, "resume") == 0)
    {
        return 0;
    }
    if (std::strcmp(v, "menu") == 0)
    {
        return 1;
    }
    if (std::strcmp(v, "reset") == 0)
    {
        return 2;
    }
    std::fprintf(stderr, "PLATFORM_HBM_ANSWER: \"%s\" is not resume, menu or reset\n", v);
    std::exit(2);
}

void Quad(float x0, float y0, float x1, float y1, uint32_t rgba)
{
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(x0, y0, 0.0f);
    GXColor1u32(rgba);
    GXPosition3f32(x1, y0, 0.0f);
    GXColor1u32(rgba);
    GXPosition3f32(x1, y1, 0.0f);
    GXColor1u32(rgba);
    GXPosition3f32(x0, y1, 0.0f);
    GXColor1u32(rgba);
    GXEnd();
}
}  // namespace

extern "C" {
void HBMCreate(const HBMDataInfo* info)
{
    S().created = true;
    S().info = info != nullptr ? *info : HBMDataInfo();
}

void HBMDelete(void)
{
    S().created = false;
}

void HBMInit(void)
{
    State& s = S();
    ++s.opens;
    if (!s.scripted)
    {
        s.answer = SettingAnswer();
        s.frames = 30;
    }
    s.left = s.frames;
    s.scripted = false;
}

int32_t HBMCalc(const HBMControllerData*)
{
    State& s = S();
    if (s.left > 0)
    {
        --s.left;
        return -1;
    }
    return s.answer;
}

// A dark veil over the frame and the three choices as bars, the one to be answered lit (the caller has set
// up an orthographic projection of ±304 or ±416 by ±228, position and colour vertices, colour passed on).
void HBMDraw(void)
{
    State& s = S();
    ++s.draws;
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
    Quad(-416.0f, 228.0f, 416.0f, -228.0f, 0x101830C0u);
    for (int32_t i = 0; i < 3; ++i)
    {
        const float top = 90.0f - 70.0f * i;
        Quad(-200.0f, top, 200.0f, top - 50.0f, i == s.answer ? 0x60A0FFFFu : 0x404858FFu);
    }
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
}

void HBMSetAdjustFlag(int32_t) {}
void HBMCreateSound(void*, void*, uint32_t) {}
void HBMUpdateSound(void) {}
}

namespace platform
{
namespace hbm
{
void ScriptAnswer(int32_t answer, uint32_t frames)
{
    S().scripted = true;
    S().answer = answer;
    S().frames = frames;
}
uint32_t GetDrawCount()
{
    return S().draws;
}
uint32_t GetOpenCount()
{
    return S().opens;
}
bool IsCreated()
{
    return S().created;
}
const HBMDataInfo& GetCreatedInfo()
{
    return S().info;
}
void Reset()
{
    S() = State();
}
}  // namespace hbm
}  // namespace platform
