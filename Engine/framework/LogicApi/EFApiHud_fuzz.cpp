// HUD windows as logic makes them, a script of gApiHud calls read from the input: windows of every kind under
// any parent (handles made, handles of deleted windows and any other word), flags, timers, priorities,
// positions, sizes, margins, scales, UVs and colours (not-a-number and infinities included), strings in
// every encoding with their argument words, the built-in load units' font, palette and textures and any
// other item id; every frame the manager updates and draws the tree into the GX stand-in, which refuses
// any malformed draw. At the end of an input every window is deleted and no text character is left.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/framework/Controller/EFAppContext.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/Text/Font.h"
#include "Engine/framework/Graphics/BatchStage_testutil.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/framework/Graphics/EFHudMgr.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/Resources/EFStaticRes_SP.h"
#include "Libraries/Base/Math/DTVector2d.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Libraries/Base/System/DTSystem.h"
#include "Testing/FuzzTarget.h"

namespace
{
// The built-in load units' items: the disabled texture, the debug font's texture, the font, its palette.
const uint32_t kBuiltInIds[] = {0x227FE000u, 0x227FE001u, 0x3A7FE000u, 0x3B7FE000u};
const unsigned long kRoot = 0xFFFFFFFFul;

// What the inputs reached in their frames, for the check of the seeds.
struct Reached
{
    uint32_t windows = 0;       // the most windows drawn in a frame
    uint32_t characters = 0;    // the most characters of a text window
    bool timerDeleted = false;  // a frame's timers deleted a window
} gReached;

void Require(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "HUD fuzz: %s\n", what);
        std::abort();
    }
}

// The HUD as the engine starts it: the graphics manager (which makes the HUD manager) over the GX
// stand-in, the database with the built-in load units, work memory for the draws, the logic API's table.
struct Stage
{
    Stage()
    {
        // Every call is checked without drawing pixels: windows the size of the screen would spend the
        // run in the rasterizer.
        setenv("PLATFORM_GX_RASTER", "off", 1);
        dtsystem::SetReportSink(testutil::RequirePrintableReport);
        graphics.reset(new EFGraphicsMgr(context));
        graphics->Initialize();
        Require(gpoHudMgr != nullptr, "no HUD manager");
        Require(neutral.Init(EFStaticRes_SP::kNeutralId) && locale.Init(EFStaticRes_SP::kLocaleId),
                "no built-in load units");
        load.assign((64u << 10) + 32, 0);
        statics.assign((256u << 10) + 32, 0);
        database::DatabaseManager::SetLoadMemoryInfo(
            reinterpret_cast<signed char*>(memory::RoundUp32(load.data())), 64u << 10,
            reinterpret_cast<signed char*>(memory::RoundUp32(statics.data())), 256u << 10);
        HALibrary::HAMgr_BC::SetAudioRamSize(64u << 10);
        database::DatabaseManager* db = database::DatabaseManager::GetInstance();
        db->SetStaticResInfo(neutral.GetAddress(), neutral.GetSize(), locale.GetAddress(), locale.GetSize());
        Require(db->LoadStaticResources(), "the built-in load units do not load");
        memory::gpWorkMemory = &work;
        InitHudEntries();  // the entries alone: no symbol is registered for logic
        gpoHudMgr->Update(0.0f);
        windows = gpoHudMgr->GetWindowCount();
    }
    EFAppContext context;
    uint32_t windows = 0;  // the manager's own (its root)
    std::unique_ptr<EFGraphicsMgr> graphics;
    EFStaticRes_SP neutral, locale;
    std::vector<uint8_t> load, statics;
    std::vector<uint8_t> workBytes = std::vector<uint8_t>(256u << 10);
    DTAlignedWorkMemory<1> work{workBytes.data(), static_cast<unsigned long>(workBytes.size())};
};

// A string of up to 96 bytes followed by four zero bytes (it ends in every encoding).
std::string Text(testutil::FuzzInput& in)
{
    std::string s;
    for (uint8_t n = in.Byte() % 96; n > 0 && in.Left() != 0; --n)
    {
        s.push_back(static_cast<char>(in.Byte()));
    }
    s.append(4, '\0');
    return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Stage stage;
    const ApiHud_& hud = *reinterpret_cast<const ApiHud_*>(gApiHud);
    testutil::FuzzInput in(data, size);
    std::vector<unsigned long> handles = {kRoot};
    const auto window = [&]() -> unsigned long
    {
        const uint8_t pick = in.Byte();
        return pick == 0xFF ? in.Word() : handles[pick % handles.size()];
    };
    const auto id = [&]() -> unsigned long
    {
        const uint8_t pick = in.Byte();
        return pick < 0xF0 ? kBuiltInIds[pick % 4] : in.Word();
    };
    for (int step = 0; step < 256 && in.Left() != 0; ++step)
    {
        switch (in.Byte() % 24)
        {
            case 0:
            {
                const unsigned long kind = in.Byte() % 5, parent = window(), flags = in.Word();
                const unsigned long made = hud.WindowAdd(kind, parent, flags, in.Byte());
                if (made != 0)
                {
                    handles.push_back(made);
                }
                break;
            }
            case 1:
                hud.WindowDelete(window());
                break;
            case 2:
            {
                const unsigned long w = window(), bits = in.Word();
                in.Byte() & 1 ? hud.WindowSetFlags(w, bits) : hud.WindowResetFlags(w, bits);
                break;
            }
            case 3:
            {
                const unsigned long w = window();
                hud.WindowSetTimer(w, in.Float());
                break;
            }
            case 4:
            {
                const unsigned long w = window();
                const float x = in.Float(), y = in.Float();
                hud.WindowSetPos(w, x, y);
                break;
            }
            case 5:
            {
                const unsigned long w = window();
                const float width = in.Float(), height = in.Float();
                hud.WindowSetDims(w, width, height);
                break;
            }
            case 6:
            {
                const unsigned long w = window(), palette = in.Byte();
                const float fw = in.Float(), fh = in.Float();
                hud.WindowSetBackGround(w, palette, fw, fh);
                hud.WindowSetBackGroundFadeDims(w, fh, fw);
                break;
            }
            case 7:
            {
                const unsigned long w = window();
                hud.WindowSetPriority(w, static_cast<long>(in.Word()));
                break;
            }
            case 8:
            {
                const unsigned long w = window(), parent = window();
                hud.WindowSetParent(w, parent);
                break;
            }
            case 9:
            {
                const unsigned long w = window(), newId = in.Word();
                hud.WindowSetID(w, newId);
                (void)hud.WindowFind(newId);
                break;
            }
            case 10:
            {
                // Walks of the tree from a window, and what logic reads back.
                const unsigned long w = window();
                (void)hud.WindowGetNextSibling(w);
                (void)hud.WindowGetFirstChild(w);
                (void)hud.WindowGetParent(w);
                (void)hud.WindowGetFlags(w);
                float a = 0, b = 0;
                hud.WindowGetPos(w, &a, &b);
                hud.WindowGetDims(w, &a, &b);
                unsigned long count = 0;
                (void)hud.TextWindowGetNbCharacters(w, &count);
                (void)hud.TextWindowGetNbLines(w, &count);
                (void)hud.TextWindowGetTextHeight(w, &a);
                (void)hud.TextWindowGetTextWidth(w, &a);
                break;
            }
            case 11:
            {
                const unsigned long w = window(), texture = id();
                hud.Window2DSetTexture(w, texture);
                break;
            }
            case 12:
            {
                const unsigned long w = window();
                const float u = in.Float(), v = in.Float(), angle = in.Float();
                hud.Window2DSetTiling(w, u, v);
                hud.Window2DSetRotation(w, angle);
                hud.Window2DSetColor(w, in.Byte());
                break;
            }
            case 13:
            {
                const unsigned long w = window();
                DTVector2d uv[4];
                for (DTVector2d& p : uv)
                {
                    p.x = in.Float();
                    p.y = in.Float();
                }
                in.Byte() & 1 ? hud.Window2DSetUVs(w, &uv[0], &uv[1])
                              : hud.Window2DSet4UVs(w, &uv[0], &uv[1], &uv[2], &uv[3]);
                break;
            }
            case 14:
            {
                const unsigned long w = window(), mask = in.Byte();
                CColor_ c;
                c.mfRed = in.Float();
                c.mfGreen = in.Float();
                c.mfBlue = in.Float();
                c.mfAlpha = in.Float();
                switch (in.Byte() % 3)
                {
                    case 0:
                        hud.Window2DSetVertexColor(w, mask, &c);
                        break;
                    case 1:
                        hud.WindowSetBackGroundVertexColor(w, mask, &c);
                        break;
                    default:
                        hud.TextWindowSetTextVerticesColor(w, &c);
                        break;
                }
                break;
            }
            case 15:
            {
                // A string in an encoding, with twenty argument words (a format takes what it names).
                const unsigned long w = window(), encoding = in.Byte() % 8;
                std::string text = Text(in);
                uint32_t a[20];
                for (uint32_t& word : a)
                {
                    word = in.Byte() < 0x80 ? in.Byte() : in.Word();
                }
                hud.TextWindowSetEncodedString(w, encoding, &text[0], a[0], a[1], a[2], a[3], a[4], a[5],
                                               a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14],
                                               a[15], a[16], a[17], a[18], a[19]);
                break;
            }
            case 16:
            {
                const unsigned long w = window(), text = id();
                const uint32_t a = in.Word(), b = in.Word(), c = in.Word(), d = in.Word();
                hud.TextWindowSetText(w, text, a, b, c, d);
                break;
            }
            case 17:
            {
                const unsigned long w = window();
                const float l = in.Float(), t = in.Float(), r = in.Float(), b = in.Float();
                hud.TextWindowSetMargins(w, l, t, r, b);
                break;
            }
            case 18:
            {
                const unsigned long w = window(), font = id();
                hud.TextWindowSetFont(w, font);
                hud.TextWindowSetColor(w, in.Byte());
                break;
            }
            case 19:
            {
                const unsigned long w = window();
                const float x = in.Float(), y = in.Float();
                hud.TextWindowSetTextScale(w, x, y);
                const float ox = in.Float(), oy = in.Float();
                hud.TextWindowSetOffset(w, ox, oy, in.Byte() % 8);
                hud.SetTextAutoScale(w, in.Byte() & 1, 0);
                break;
            }
            case 20:
            {
                const unsigned long w = window();
                hud.TextWindowDisplayNCharacters(w, in.Word());
                char buffer[64];
                const unsigned long room = in.Byte() % sizeof(buffer), text = id();
                const uint32_t a = in.Word(), b = in.Word();
                hud.TextWindowGetString(w, buffer, room, text, a, b);
                break;
            }
            case 21:
            {
                // The palette entries the windows colour themselves from, blended and faded.
                const unsigned long palette = id(), a = in.Byte(), b = in.Byte(), c = in.Byte();
                const float t = in.Float();
                switch (in.Byte() % 4)
                {
                    case 0:
                        hud.ColorCopy(palette, a, b, c);
                        break;
                    case 1:
                        hud.ColorBlend(palette, a, b, c, t, in.Byte());
                        break;
                    case 2:
                        hud.ColorFadeStart(palette, a, b, c, t, in.Byte());
                        break;
                    default:
                        hud.ColorFadeStop(palette, a);
                        (void)hud.ColorIsFading(palette, b);
                        break;
                }
                break;
            }
            case 22:
                hud.TextSetCurrentLanguage(in.Byte());
                break;
            default:
            {
                // The engine's frame time, not logic's: up to a second.
                const float dt = float(in.Byte()) / 256.0f;
                const uint32_t before = gpoHudMgr->GetWindowCount();
                gpoHudMgr->Update(dt);
                gpoHudMgr->Render(nullptr, nullptr, 0, false, false);
                batchtest::BatchStage::EndFrame();
                const uint32_t after = gpoHudMgr->GetWindowCount();
                gReached.timerDeleted = gReached.timerDeleted || after < before;
                gReached.windows = std::max(gReached.windows, after - stage.windows);
                // What logic reads of its text windows after a frame (each lays its text out).
                for (unsigned long h : handles)
                {
                    unsigned long characters = 0;
                    if (hud.TextWindowGetNbCharacters(h, &characters) == 0)
                    {
                        gReached.characters = std::max(gReached.characters, uint32_t(characters));
                    }
                }
                break;
            }
        }
    }
    // Every window made goes: those of the tree with their parents (the root answers itself as its first
    // child when it has none), those logic detached by their handle.
    for (unsigned long child = hud.WindowGetFirstChild(kRoot); child != kRoot;
         child = hud.WindowGetFirstChild(kRoot))
    {
        Require(hud.WindowDelete(child) == 1, "a window of the tree cannot be deleted");
    }
    for (unsigned long h : handles)
    {
        hud.WindowDelete(h);
    }
    Require(gpoHudMgr->GetWindowCount() == stage.windows, "windows outlive the tree");
    Require(database::DynTextCharacterPool().GetNbOfAllocatedElements() == 0,
            "text characters outlive their windows");
    Require(memory::gpWorkMemory->GetUsed() == 0, "a draw keeps work memory");
    batchtest::BatchStage::ResetGpu();
    return 0;
}

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    struct Script
    {
        std::vector<uint8_t> bytes;
        void Add(std::initializer_list<uint8_t> b) { bytes.insert(bytes.end(), b); }
        void Float(float f)
        {
            uint8_t b[4];
            std::memcpy(b, &f, 4);
            bytes.insert(bytes.end(), b, b + 4);
        }
        void Word(uint32_t w)
        {
            uint8_t b[4];
            std::memcpy(b, &w, 4);
            bytes.insert(bytes.end(), b, b + 4);
        }
        void Frame(uint8_t dt) { Add({23, dt}); }
    };
    // A plain window with a text child and a textured child, placed, coloured, written and drawn.
    Script s;
    s.Add({0, 0, 0});  // a plain window under the root
    s.Word(0);
    s.Add({5});
    s.Add({4, 1});
    s.Float(0.1f);
    s.Float(0.1f);
    s.Add({5, 1});
    s.Float(0.6f);
    s.Float(0.5f);
    s.Add({0, 1, 1});  // a text window under it
    s.Word(0x1);       // relative position
    s.Add({3});
    s.Add({5, 2});
    s.Float(1.0f);
    s.Float(0.3f);
    s.Add({18, 2, 2, 1});  // the debug font
    const char text[] = "score %d of %s";
    s.Add({15, 2, 1, static_cast<uint8_t>(sizeof(text) - 1)});
    s.bytes.insert(s.bytes.end(), text, text + sizeof(text) - 1);
    for (int i = 0; i < 20; ++i)
    {
        s.Add({0x10, static_cast<uint8_t>(i + 1)});
    }
    s.Add({0, 1, 2});  // a textured quad under the plain window
    s.Word(0);
    s.Add({2});
    s.Add({11, 3, 0});  // the disabled texture
    s.Add({12, 3});
    s.Float(2.0f);
    s.Float(1.0f);
    s.Float(0.5f);
    s.Add({4});
    s.Add({6, 1, 3});
    s.Float(0.05f);
    s.Float(0.05f);
    s.Frame(4);
    s.Add({21, 3, 1, 2, 3});  // a fade of the debug palette
    s.Float(0.5f);
    s.Add({2, 0});
    s.Frame(64);
    s.Frame(128);
    seeds.Add("windows", s.bytes);
    // Two windows under the root and a child of the second; timers hide the first and delete the child;
    // a re-parenting under one's own child is refused, and a window with children is deleted.
    Script t;
    const uint32_t timerFlags[] = {0x200, 0x0, 0x400};
    for (uint8_t k = 0; k < 3; ++k)
    {
        t.Add({0, k == 2 ? uint8_t(2) : uint8_t(0), k == 2 ? uint8_t(2) : uint8_t(0)});
        t.Word(timerFlags[k]);
        t.Add({static_cast<uint8_t>(k + 1)});
        t.Add({3, static_cast<uint8_t>(k + 1)});
        t.Float(0.1f * float(k + 1));
    }
    t.Add({8, 2, 3});
    t.Frame(40);
    t.Frame(128);
    t.Add({1, 2});
    seeds.Add("timers", t.bytes);
}

int FuzzSeedsReplayed()
{
    std::printf("HUD seeds: at most %u windows and %u text characters in a frame; a timer %s a window\n",
                gReached.windows, gReached.characters, gReached.timerDeleted ? "deleted" : "never deleted");
    return gReached.windows >= 3 && gReached.characters > 0 && gReached.timerDeleted ? 0 : 1;
}
