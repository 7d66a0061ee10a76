#include "Platform/HBM/HBM.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "Platform/GX/GX.h"
#include "Platform/VI/VIPresent.h"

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
    bool keyboard = false;  // this opening answers from the keys
    int32_t lit = 0;
    bool held[platform::hbm::kKeyCount] = {};
    platform::hbm::KeyReader reader = nullptr;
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

bool WindowKey(platform::hbm::Key key)
{
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    if (keys == nullptr)
    {
        return false;
    }
    switch (key)
    {
        case platform::hbm::kKeyUp:
            return keys[SDL_SCANCODE_UP] != 0 || keys[SDL_SCANCODE_W] != 0;
        case platform::hbm::kKeyDown:
            return keys[SDL_SCANCODE_DOWN] != 0 || keys[SDL_SCANCODE_S] != 0;
        case platform::hbm::kKeyChoose:
            return keys[SDL_SCANCODE_RETURN] != 0 || keys[SDL_SCANCODE_SPACE] != 0;
        case platform::hbm::kKeyBack:
            return keys[SDL_SCANCODE_ESCAPE] != 0;
        default:
            return false;
    }
}

platform::hbm::KeyReader Keys()
{
    State& s = S();
    return s.reader != nullptr ? s.reader : platform::vi::WindowOpen() ? WindowKey : nullptr;
}

// Keys pressed since the last look: held now and not then.
bool Pressed(platform::hbm::Key key, platform::hbm::KeyReader read)
{
    State& s = S();
    const bool now = read(key);
    const bool pressed = now && !s.held[key];
    s.held[key] = now;
    return pressed;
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
    // Keys answer when the window is open (or a test gives them), unless a script was given for this
    // opening. The keys held as the menu opens (the one that opened it) count only once let go.
    const platform::hbm::KeyReader read = Keys();
    s.keyboard = !s.scripted && read != nullptr;
    s.lit = 0;
    for (int k = 0; k < platform::hbm::kKeyCount; ++k)
    {
        s.held[k] = read != nullptr && read(static_cast<platform::hbm::Key>(k));
    }
    s.scripted = false;
}

int32_t HBMCalc(const HBMControllerData*)
{
    State& s = S();
    if (s.keyboard)
    {
        const platform::hbm::KeyReader read = Keys();
        if (read == nullptr)
        {
            return 0;  // the window went away: back to the game
        }
        const bool up = Pressed(platform::hbm::kKeyUp, read), down = Pressed(platform::hbm::kKeyDown, read);
        const bool choose = Pressed(platform::hbm::kKeyChoose, read), back = Pressed(platform::hbm::kKeyBack, read);
        s.lit = (s.lit + (down ? 1 : 0) + (up ? 2 : 0)) % 3;
        return back ? 0 : choose ? s.lit : -1;
    }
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
        Quad(-200.0f, top, 200.0f, top - 50.0f, i == (s.keyboard ? s.lit : s.answer) ? 0x60A0FFFFu : 0x404858FFu);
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
void UseKeys(KeyReader reader)
{
    S().reader = reader;
}
int32_t GetLitChoice()
{
    return S().keyboard ? S().lit : S().answer;
}
void Reset()
{
    S() = State();
}
}  // namespace hbm
}  // namespace platform
