/*
 * Loads the menu's files, fills the library's data record, runs the menu's own frame loop and
 * draws the prohibit icon. Init must come before the first opening, since RunMenu creates the
 * library from the record kept in maInfo. That record points into the mapFiles blocks, which
 * therefore have to outlive the library's use of them. The icon is a small state machine timed by
 * the OS clock and advanced by one call a frame; it shares the menu's projection.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/WII/HGMtx.h"
#include "Engine/Libraries/H/HomeMenu/HomeMenu.h"
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Platform/GX/GX.h"
#include "Platform/HBM/HBM.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSReset.h"
#include "Platform/SC/SC.h"
#include "Platform/VI/VI.h"

namespace
{
// No trailing slash: the names given to LoadFile start with one, as in "HomeButton2" +
// "/config.txt".
const char* const kFolder = "HomeButton2";
// Indices into mapFiles, which has eight entries; a further slot needs a larger array there.
enum FileSlot
{
    kLayout = 0,
    kSpeakerSounds = 1,
    kMessages = 2,
    kConfig = 3,
    kIcon = 4,
    kMenuSounds = 5,
    kWork = 6,
    kSoundBuffer = 7,
};

// A boolean setting; `absent` when it is not there or not a boolean.
bool Setting(const char* key, bool absent)
{
    const DTIniFile* settings = HomeMenu::GetSettings();
    const IniListNode* node = (settings != nullptr ? *settings : DTIniFile::GetInstance()).FindEntry(key);
    // A negative value marks an entry that is not a boolean, and it falls back to `absent` just
    // like a missing entry.
    return node == nullptr || node->GetBoolValue() < 0 ? absent : node->GetBoolValue() == 1;
}

bool Widescreen()
{
    return Setting("SupportWidescreen", true) && SCGetAspectRatio() == SC_ASPECT_RATIO_16x9;
}

// The menu's projection: ±304 (±416 on a wide screen) by ±228.
void SetUpMenuView()
{
    HGGraphicsMgr* gfx = HGGraphicsMgr::GetInstance();
    const float w = static_cast<float>(gfx->GetWidth()), h = static_cast<float>(gfx->GetHeight());
    GXSetViewport(0.0f, 0.0f, w, h, 0.0f, 1.0f);
    GXSetScissor(0, 0, gfx->GetWidth(), gfx->GetHeight());
    GXSetCullMode(GX_CULL_NONE);
    // 416 / 304 = 1.3684211, the adjustX that InitHomeButtonInfo gives the library; change both
    // together.
    const float half = Widescreen() ? 416.0f : 304.0f;
    Mtx44 ortho;
    hg::MtxOrtho(ortho, 228.0f, -228.0f, -half, half, 0.0f, 500.0f);
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    Mtx identity;
    hg::MtxIdentity(identity);
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetNumChans(1);
    // Vertex colour passes through unlit and untextured, which is what DrawBanIcon's coloured
    // quads need.
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
}
}  // namespace

// The caller owns the returned block and frees it with std::free. An empty file gives null, just
// like a missing one.
void* HomeMenu::LoadFile(const char* name, uint32_t* size)
{
    const std::string path = std::string(kFolder) + name;
    const unsigned long handle = HKFopen(path.c_str(), "r");
    if (handle == 0xFFFFFFFFul)
    {
        return nullptr;  // a missing file leaves its word null
    }
    const unsigned long bytes = HKFsize(handle);
    // Rounded up to a multiple of 32 and zeroed: a 7-byte file gets 32 bytes, the last 25 of them
    // zero.
    void* block = bytes != 0 ? std::calloc(1, (bytes + 31) & ~31ul) : nullptr;
    // A short read counts as a failure, so no half-filled block gets out.
    if (block != nullptr && HKFread(block, 1, bytes, handle) != static_cast<long>(bytes))
    {
        std::free(block);
        block = nullptr;
    }
    HKFclose(handle);
    // The size is the file's own, without the padding. When the file cannot be opened this is not
    // reached, so callers set their variable beforehand.
    if (size != nullptr)
    {
        *size = block != nullptr ? static_cast<uint32_t>(bytes) : 0;
    }
    return block;
}

void HomeMenu::Init()
{
    mapFiles[kIcon] = LoadFile("/homeBtnIcon.tpl", nullptr);
    if (mapFiles[kIcon] != nullptr)
    {
        InitHomeButtonInfo();  // without the icon file the record stays empty
    }
}

void HomeMenu::InitHomeButtonInfo()
{
    static const char* const kArchives[10] = {"/homeBtn.arc",     "/homeBtn_ENG.arc", "/homeBtn_GER.arc",
                                              "/homeBtn_FRA.arc", "/homeBtn_SPA.arc", "/homeBtn_ITA.arc",
                                              "/homeBtn_NED.arc", "/homeBtn_CHN.arc", "/homeBtn.arc",
                                              "/homeBtn_KOR.arc"};
    HBMDataInfo info;
    // Fields not assigned below stay zero or null.
    std::memset(&info, 0, sizeof(info));
    uint32_t language = SCGetLanguage();
    // Keeps the index within the ten archives and gives the record the same region: 8 becomes 0,
    // while 9 stays and picks the KOR archive.
    if (language == 8 || language > 9)
    {
        language = 0;
    }
    const bool warnings = Setting("WiiHBMDisplayDataLossWarnings", true);
    // Frees just the blocks refilled below. The icon was loaded by Init, and the two sound slots
    // belong to RunMenu.
    for (int slot : {kLayout, kSpeakerSounds, kMessages, kConfig, kWork})
    {
        std::free(mapFiles[slot]);
        mapFiles[slot] = nullptr;
    }
    uint32_t configSize = 0;
    mapFiles[kLayout] = LoadFile(kArchives[language], nullptr);
    mapFiles[kSpeakerSounds] = LoadFile("/SpeakerSe.arc", nullptr);
    mapFiles[kMessages] = LoadFile(warnings ? "/home.csv" : "/home_nosave.csv", nullptr);
    mapFiles[kConfig] = LoadFile("/config.txt", &configSize);
    mapFiles[kWork] = std::calloc(1, kWorkMemorySize);
    info.layoutBuf = mapFiles[kLayout];
    info.spkSeBuf = mapFiles[kSpeakerSounds];
    info.msgBuf = mapFiles[kMessages];
    info.configBuf = mapFiles[kConfig];
    info.mem = mapFiles[kWork];
    info.region = static_cast<int32_t>(language);
    info.cursor = warnings ? 0 : -1;
    info.configBufSize = configSize;
    info.memSize = kWorkMemorySize;
    // A 50 Hz PAL frame lasts 60 / 50 = 1.2 times as long as a 60 Hz one.
    info.frameDelta = VIGetTvFormat() == VI_TVFORMAT_PAL ? 1.2f : 1.0f;
    info.adjustX = Widescreen() ? 1.3684211f : 1.0f;
    info.adjustY = 1.0f;
    static_assert(sizeof(info) == sizeof(maInfo), "the library's record is 64 bytes");
    std::memcpy(maInfo, &info, sizeof(info));
}

int HomeMenu::RunMenu()
{
    // Done once per object, at the first opening; later openings reuse the library and its sound
    // buffer.
    if (!mbLibraryCreated)
    {
        HBMDataInfo info;
        std::memcpy(&info, maInfo, sizeof(info));
        HBMCreate(&info);
        mapFiles[kMenuSounds] = LoadFile("/HomeButtonSe.arc", nullptr);
        mapFiles[kSoundBuffer] = std::calloc(1, kSoundBufferSize);
        HBMCreateSound(mapFiles[kMenuSounds], mapFiles[kSoundBuffer], kSoundBufferSize);
        mbLibraryCreated = true;
    }
    HBMControllerData controllers;
    std::memset(&controllers, 0, sizeof(controllers));
    SetUpMenuView();
    HBMInit();
    HBMSetAdjustFlag(1);
    HGGraphicsMgr* gfx = HGGraphicsMgr::GetInstance();
    int32_t result = -1;
    // While the menu is open POWER is the disc layer's: it turns the console off from the menu.
    const OSPowerCallback gamePower = OSSetPowerCallback(HKAsyncIOMgr_SP::PowerCallback);
    // One menu frame per pass; the file layer's checks of POWER, RESET and the disc run in the frame.
    for (;;)
    {
        // The game's frame loop stands still meanwhile, so the shutdown check and the audio update
        // have to be made on each pass here.
        goAsyncIOMgr.CheckShutdown();
        VISetBlack(0);
        VIFlush();
        if (mspServices != nullptr)
        {
            mspServices->UpdateAudio();
        }
        HBMUpdateSound();
        result = HBMCalc(&controllers);
        // A negative result means the menu is still open. The pass that brings the answer leaves
        // before drawing, so an answer after five drawn frames takes six passes.
        if (result >= 0)
        {
            break;
        }
        gfx->InitFrame();
        SetUpMenuView();
        HBMDraw();
        gfx->Flip(0);
    }
    // The break above is the loop's one way out, so the game's handler is put back for every
    // answer.
    OSSetPowerCallback(gamePower);
    if (result == 0)
    {
        goAsyncIOMgr.WaitForDisc(nullptr);  // back to the game once the disc answers
    }
    return result;
}

void HomeMenu::RenderProhibitIcon()
{
    const int64_t now = OSGetTime();
    if (!mbIconClockStarted)
    {
        mbIconClockStarted = true;
        mlIconClock = now;
    }
    if (!(mbRequestProhibitIcon && mbShowProhibitIcon))
    {
        return;
    }
    // First frame of a showing: the clock restarts, so t is 0 and the fade begins at alpha 0.
    if (!mbProhibitIconShowing)
    {
        mbProhibitIconShowing = true;
        meIconPhase = ICON_FADE_IN;
        mlIconClock = now;
        muiIconAlpha = 0;
    }
    const int64_t t = OSTicksToMilliseconds(now - mlIconClock);
    bool ended = false;
    switch (meIconPhase)
    {
        case ICON_FADE_IN:
            // Truncated to an integer: t = 125 gives 127.95, so 127. A late frame overshoots (t =
            // 300 gives 307) and is set to 255 below.
            muiIconAlpha = static_cast<uint32_t>(255.9 * t / 250.0);
            if (t >= 250)
            {
                muiIconAlpha = 255;
                meIconPhase = ICON_HOLD;
                // The next phase is timed from this frame, not from the nominal end, so a long
                // frame cannot skip a phase. The whole showing takes at least 250 + 1000 + 250 ms.
                mlIconClock = now;
            }
            break;
        case ICON_HOLD:
            muiIconAlpha = 255;
            if (t >= 1000)
            {
                meIconPhase = ICON_FADE_OUT;
                mlIconClock = now;
            }
            break;
        case ICON_FADE_OUT:
            // The test for 250 comes first because a negative value must not be converted to
            // unsigned.
            muiIconAlpha = t >= 250 ? 0 : static_cast<uint32_t>(255.9 * (250 - t) / 250.0);
            ended = t >= 250;
            break;
        default:
            break;
    }
    // DrawBanIcon ORs the alpha into the low byte of a colour; more than 255 would spill into
    // blue.
    if (muiIconAlpha > 255)
    {
        muiIconAlpha = 255;
    }
    SetUpMenuView();
    DrawBanIcon(muiIconAlpha);
    // Fading in also starts at alpha 0, hence the exception for that phase.
    if (muiIconAlpha == 0 && meIconPhase != ICON_FADE_IN)
    {
        mbProhibitIconShowing = false;
    }
    // Dropping the request stops the next frame from starting the icon again, and clearing the
    // showing flag lets Update open the menu.
    if (ended)
    {
        mbProhibitIconShowing = false;
        mbRequestProhibitIcon = 0;
        meIconPhase = ICON_IDLE;
        mbShowProhibitIcon = 1;
    }
}

// The icon: a round red "no" sign's square of (-256, 132) to (-200, 188) in the menu's units, a white
// field with a red frame, blended by its alpha over the frame without a depth test.
void HomeMenu::DrawBanIcon(uint32_t alpha)
{
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
    auto quad = [](float x0, float y0, float x1, float y1, uint32_t rgba) {
        // The count of 4 must match the vertices sent before GXEnd.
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
    };
    // Order matters, as nothing tests depth: red square, white field inset by 8 units, then a red
    // bar centred on y = 160. With alpha 127 the red becomes 0xE020207F.
    quad(-256.0f, 188.0f, -200.0f, 132.0f, 0xE0202000u | alpha);
    quad(-248.0f, 180.0f, -208.0f, 140.0f, 0xFFFFFF00u | alpha);
    quad(-248.0f, 164.0f, -208.0f, 156.0f, 0xE0202000u | alpha);
    // Blending is switched off again so that later draws do not inherit it.
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
}
