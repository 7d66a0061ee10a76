/*
 * Plays a Bink video into a texture by way of the GX frame buffer. Begin keeps a copy of the path,
 * opens the file, makes the texture and the source buffer, and shows the first frame with the
 * sound held off. Update then decodes the current frame, has DrawAndCopy put it in the texture,
 * and moves on once the frame's time is over. A non-null mpBink means that a video is open, and
 * most calls do little or nothing without it. The sound tracks are chosen before the file is
 * opened, the volumes set after it.
 */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Graphics/HGGPUBuffer.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/WII/HGMtx.h"
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Engine/Libraries/H/Video/HVPlayer.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Platform/BINK/BINK.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"

namespace
{
const uint32_t kOpenFlags = 0x4400;

// Without the ini entry Open tries twice; an entry of 0 means no try at all, so Open fails.
unsigned long OpenAttempts()
{
    const IniListNode* node = DTIniFile::GetInstance().FindEntry("WiiBinkFileOpenRetryNb");
    return node != nullptr ? static_cast<unsigned long>(node->GetIntValue()) : 2;
}

// RGBA rows into GX's RGBA8 layout: 4 x 4 tiles of 64 bytes, alpha-red pairs then green-blue pairs.
void TileRgba8(const uint8_t* rgba, uint32_t w, uint32_t h, uint8_t* out)
{
    // Rounded up to whole tiles: a 5 x 4 picture takes 2 x 1 tiles, so out needs 128 bytes, and
    // the three columns past the picture's edge are filled with zeros.
    const uint32_t tilesX = (w + 3) / 4, tilesY = (h + 3) / 4;
    for (uint32_t ty = 0; ty < tilesY; ++ty)
    {
        for (uint32_t tx = 0; tx < tilesX; ++tx)
        {
            uint8_t* tile = out + (size_t(ty) * tilesX + tx) * 64;
            for (uint32_t i = 0; i < 16; ++i)
            {
                // In an 8-pixel-wide picture, pixel (5, 2) is i = 9 of tile 1: alpha goes to byte
                // 18 of the tile, red to 19, green to 50 and blue to 51.
                const uint32_t x = tx * 4 + i % 4, y = ty * 4 + i / 4;
                const uint8_t* p = x < w && y < h ? rgba + (size_t(y) * w + x) * 4 : nullptr;
                tile[2 * i] = p != nullptr ? p[3] : 0;
                tile[2 * i + 1] = p != nullptr ? p[0] : 0;
                tile[32 + 2 * i] = p != nullptr ? p[1] : 0;
                tile[32 + 2 * i + 1] = p != nullptr ? p[2] : 0;
            }
        }
    }
}
}  // namespace

// The argument counts from 0 and the library from 1, so GotoFrame(1) goes to library frame 2.
// Nothing is decoded here; the picture changes with the next BinkDoFrame.
void HVPlayer_BC::GotoFrame(unsigned long frame)
{
    muiLastGotoFrame = static_cast<uint32_t>(frame);
    if (mpBink != nullptr)
    {
        BinkGoto(mpBink, static_cast<uint32_t>(frame + 1), 2);
    }
}

// Already true while the last frame is showing: with 100 frames, from library frame 100 on.
// Without a video it is false, so it can't tell a closed player from a running one.
bool HVPlayer_BC::IsEndOfVideo() const
{
    return mpBink != nullptr && mpBink->FrameNum >= mpBink->Frames;
}

// This is the library's number, counted from 1, so one more than GotoFrame takes for the same
// frame.
unsigned long HVPlayer_BC::GetCurrentFrameNb() const
{
    return mpBink != nullptr ? mpBink->FrameNum : 0;
}

unsigned long HVPlayer_BC::GetTotalFrameNb() const
{
    return mpBink != nullptr ? mpBink->Frames : 0;
}

// The rate is kept as a fraction: 30000 over 1001 gives about 29.97.
float HVPlayer_BC::GetFrameRate() const
{
    return mpBink != nullptr && mpBink->FrameRateDiv != 0
               ? static_cast<float>(mpBink->FrameRate) / static_cast<float>(mpBink->FrameRateDiv)
               : 0.0f;
}

void HVPlayer_BC::SwitchVolume(bool on)
{
    // A call that asks for the current state does nothing, so code that must force the volumes out
    // sets mbSoundOn to the opposite first, as Begin and Reopen do.
    if (on == mbSoundOn || mpBink == nullptr)
    {
        return;
    }
    for (uint32_t i = 0; i < muiTrackCount; ++i)
    {
        BinkSetVolume(mpBink, mauiTracks[i], on ? static_cast<int32_t>(32768.0f * mfVolume) : 0);
    }
    mbSoundOn = on;
    BinkSetSoundOnOff(mpBink, on ? 1 : 0);
}

// Before the file is open this only stores the volume; the tracks get it when called again
// afterwards. A volume of 0.5 gives 16384.
long HVPlayer_BC::SetupBinkVolume(float volume)
{
    mfVolume = volume;
    for (uint32_t i = 0; mpBink != nullptr && i < muiTrackCount; ++i)
    {
        BinkSetVolume(mpBink, mauiTracks[i], static_cast<int32_t>(32768.0f * volume));
        BinkSetPan(mpBink, mauiTracks[i], 32768);
    }
    return 0;
}

// Turns the mask into a list of track numbers: 0x5 gives tracks 0 and 2, count 2. The 32 bits
// can't overrun the 32 entries. The library uses the list at the next BinkOpen, so this must run
// before it.
void HVPlayer_BC::SetupBinkAudioLanguage()
{
    muiTrackCount = 0;
    for (uint32_t bit = 0; bit < 32; ++bit)
    {
        if ((muiTrackMask & (1u << bit)) != 0)
        {
            mauiTracks[muiTrackCount++] = bit;
        }
    }
    BinkSetSoundTrack(muiTrackCount, mauiTracks);
}

HVPlayer_SP::HVPlayer_SP(unsigned long flags)
    : HVPlayer_BC(flags),
      mfCopyWidth(0.0f),
      mfCopyHeight(0.0f),
      mpPath(nullptr),
      mpSource(nullptr),
      muiSourceBytes(0),
      muiPixelFormat(0)
{
}

HVPlayer_SP::~HVPlayer_SP()
{
    if (mpCurrentTexture != nullptr || mpSource != nullptr)
    {
        // Must come before either buffer is freed, or the GPU could still read or write memory
        // that has been given back.
        GXDrawDone();  // the GPU's last draw and copy are done with the buffers
    }
    delete mpCurrentTexture;  // with its pixels
    mpCurrentTexture = nullptr;
    if (mpBink != nullptr)
    {
        if (goAsyncIOMgr.mbInShutdownCleanup)
        {
            // The console is going down: the sound stops, the library keeps its file.
            BinkSetSoundOnOff(mpBink, 0);
        }
        else
        {
            BinkClose(mpBink);
        }
        mpBink = nullptr;
    }
    if (mpSource != nullptr)
    {
        HGFreeGPUBuffer(mpSource);
    }
    std::free(mpPath);
    mpPath = nullptr;
    muiTrackCount = 0;
    mfVolume = 0.0f;
}

// The base keeps the flag that makes Update return early; the library is paused as well so that
// its sound and clock stop too.
void HVPlayer_SP::Pause(unsigned long paused)
{
    HVPlayer_BC::Pause(paused);
    if (mpBink != nullptr)
    {
        BinkPause(mpBink, paused != 0 ? 1 : 0);
    }
}

bool HVPlayer_SP::Open()
{
    const unsigned long attempts = OpenAttempts();
    for (unsigned long a = 0; a < attempts && mpBink == nullptr; ++a)
    {
        // The engine's own open first, so that a disc error is shown and handled as for any read.
        const unsigned long handle = HKFopen(mpPath, "r");
        // The byte read is thrown away: only the disc access matters, and BinkOpen is tried
        // whether or not this open worked.
        if (handle != 0xFFFFFFFFul)
        {
            uint8_t byte;
            HKFread(&byte, 1, 1, handle);
            HKFclose(handle);
        }
        mpBink = BinkOpen(mpPath, kOpenFlags);
        if (mpBink == nullptr)
        {
            DTPrintf("HVPlayer: the video \"%s\" does not open: %s\n", mpPath, BinkGetError());
        }
    }
    return mpBink != nullptr;
}

long HVPlayer_SP::Begin(const char* name, float volume, unsigned long trackMask)
{
    if (name == nullptr)
    {
        return 1;
    }
    const size_t length = std::strlen(name) + 1;
    // The player owns this copy, because Reopen needs the path long after the caller's string may
    // be gone.
    mpPath = static_cast<char*>(std::malloc(length));
    std::memcpy(mpPath, name, length);
    for (char* p = mpPath; *p != '\0'; ++p)
    {
        *p = *p == '\\' ? '/' : *p;
    }
    muiTrackMask = static_cast<uint32_t>(trackMask);
    SetupBinkAudioLanguage();
    SetupBinkVolume(volume);
    // The video's sound plays through the audio library's sound system, when there is one.
    HALibrary::HAMgr* audio = HALibrary::HAMgr::GetExistingInstance();
    // Has to be set before the file is opened, since the library sets up the sound as it opens it.
    BinkSetSoundSystem(BinkOpenAX, reinterpret_cast<uintptr_t>(audio != nullptr ? audio->GetSystem() : nullptr));
    if (!Open())
    {
        return 1;
    }
    SetupBinkAudioLanguage();
    SetupBinkVolume(volume);
    // The sound starts with the first update.
    mbSoundOn = true;
    // The flag was just set to true so that this call isn't skipped as no change; it mutes the
    // tracks until Update turns them on.
    SwitchVolume(false);
    HGGraphicsMgr* gfx = HGGraphicsMgr::GetInstance();
    const uint32_t efbW = gfx->GetWidth() != 0 ? gfx->GetWidth() : 640, efbH = gfx->GetHeight() != 0 ? gfx->GetHeight() : 456;
    // A picture larger than the frame buffer is cropped, not scaled: 1280 x 720 in a 640 x 456
    // buffer gives a 640 x 456 texture of its top left part.
    const uint32_t cw = mpBink->Width < efbW ? mpBink->Width : efbW, ch = mpBink->Height < efbH ? mpBink->Height : efbH;
    mfCopyWidth = static_cast<float>(cw);
    mfCopyHeight = static_cast<float>(ch);
    HGTexture* texture = new HGTexture(muiTextureUid);
    texture->SetName("videostream");
    texture->Create(cw, ch, 32, 0);
    const uint32_t size = GXGetTexBufferSize(static_cast<uint16_t>(cw), static_cast<uint16_t>(ch), GX_TF_RGBA8, GX_FALSE, 0);
    uint8_t* pixels = HGAllocGPUBuffer(size);
    std::memset(pixels, 0, size);
    // Pushes the zeros out of the CPU cache now; left there, they could be written back later over
    // the picture that the GPU copies in.
    DCFlushRange(pixels, size);
    texture->SetPixels(pixels);
    texture->InitTexObj(nullptr, GX_TLUT0);
    mpCurrentTexture = texture;
    // Sized for the whole picture, not the cropped one, because DrawAndCopy tiles every decoded
    // pixel into it.
    muiSourceBytes = GXGetTexBufferSize(static_cast<uint16_t>(mpBink->Width), static_cast<uint16_t>(mpBink->Height),
                                        GX_TF_RGBA8, GX_FALSE, 0);
    mpSource = HGAllocGPUBuffer(muiSourceBytes);
    BinkGoto(mpBink, 1, 0);
    BinkDoFrame(mpBink);
    DrawAndCopy();
    return 0;
}

long HVPlayer_SP::Update()
{
    if (mpBink == nullptr)
    {
        return 1;
    }
    // Tested before the disc flags, so a video interrupted while paused is reopened only once it
    // goes on.
    if (muiPaused != 0)
    {
        return 0;
    }
    if (goAsyncIOMgr.mbReadRetrySeen != 0 || goAsyncIOMgr.mbNoDiscSeen != 0)
    {
        // Cleared before the reopening, so that an interruption during it is still seen by the
        // next update.
        goAsyncIOMgr.mbReadRetrySeen = 0;
        goAsyncIOMgr.mbNoDiscSeen = 0;
        if (!Reopen())
        {
            return 1;
        }
    }
    if (!mbSoundOn)
    {
        BinkSetSoundOnOff(mpBink, 1);
        SwitchVolume(true);
    }
    // A looping video goes back to its second library frame at its end and decodes again in the same
    // update: a second pass, never a call of itself.
    for (int pass = 0; pass < 2; ++pass)
    {
        BinkDoFrame(mpBink);
        // When decoding is late, frames are decoded but not drawn until the video has caught up;
        // they can't be jumped over, as later frames build on them.
        while (BinkShouldSkip(mpBink) != 0)
        {
            BinkNextFrame(mpBink);
            BinkDoFrame(mpBink);
        }
        DrawAndCopy();
        // The frame stays until the next is due: the engine's frame loop goes on meanwhile (a wait here
        // would hold it on a clock that only moves between frames when the retraces are virtual).
        if (BinkWait(mpBink) != 0)
        {
            return 0;
        }
        // Reached only when the current frame's time is over, so the last frame also stays for its
        // full time before the video ends or loops.
        if (!IsEndOfVideo())
        {
            BinkNextFrame(mpBink);
            return 0;
        }
        if ((muiFlags & kFlagLoop) == 0)
        {
            return 1;
        }
        GotoFrame(1);
    }
    // A looping video that reached its end in both passes, as a very short one may, simply goes on
    // at the next update.
    return 0;
}

// After a disc interruption the file is read again from the disc: closed, opened with the same tracks and
// back at the frame it showed, its sound switched on again by the update. False (with a message) when the
// file does not open again, or opens with another picture size: the video ends.
bool HVPlayer_SP::Reopen()
{
    // Taken before the close, which makes the handle's fields unusable. The size is kept because
    // the texture and source buffer were made for it and are used again.
    const uint32_t frame = mpBink->FrameNum;
    const uint32_t width = mpBink->Width, height = mpBink->Height;
    BinkClose(mpBink);
    mpBink = nullptr;
    SetupBinkAudioLanguage();
    mpBink = BinkOpen(mpPath, kOpenFlags);
    if (mpBink == nullptr || mpBink->Width != width || mpBink->Height != height)
    {
        DTPrintf("HVPlayer: the video \"%s\" does not open again after the disc came back: %s\n", mpPath,
                 mpBink == nullptr ? BinkGetError() : "its picture size changed");
        if (mpBink != nullptr)
        {
            BinkClose(mpBink);
            mpBink = nullptr;
        }
        return false;
    }
    // The saved number is already the library's, so it goes in directly, without the added 1 of
    // GotoFrame.
    BinkGoto(mpBink, frame, 1);
    SetupBinkVolume(mfVolume);
    mbSoundOn = true;
    SwitchVolume(false);  // on again below, with the first frame decoded
    return true;
}

// The decoded frame as a texture drawn over the frame buffer at its size, then copied into the
// "videostream" texture (clearing what it copied).
void HVPlayer_SP::DrawAndCopy()
{
    if (mpCurrentTexture == nullptr || mpSource == nullptr)
    {
        return;
    }
    const uint32_t w = mpBink->Width, h = mpBink->Height;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    BinkCopyToBufferRGBA(mpBink, rgba.data(), w * 4, w, h);
    TileRgba8(rgba.data(), w, h, mpSource);
    // The GPU reads main memory, not the CPU cache, so the tiles must be written out before the
    // draw, and its old texture cache dropped.
    DCFlushRange(mpSource, muiSourceBytes);
    GXInvalidateTexAll();
    HGGraphicsMgr* gfx = HGGraphicsMgr::GetInstance();
    const float efbW = static_cast<float>(gfx->GetWidth() != 0 ? gfx->GetWidth() : 640);
    const float efbH = static_cast<float>(gfx->GetHeight() != 0 ? gfx->GetHeight() : 456);
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
    // The projection is the only state put back at the end; viewport, blending, depth, texture
    // stage and vertex setup stay as set here, so later drawing must set its own.
    float saved[7];
    GXGetProjectionv(saved);
    Mtx44 ortho;
    // One unit is one pixel, with y running down from the top left corner, so the quad below can
    // use picture sizes as positions.
    hg::MtxOrtho(ortho, 0.0f, efbH, 0.0f, efbW, 0.0f, 100.0f);
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    Mtx identity;
    hg::MtxIdentity(identity);
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetViewport(0.0f, 0.0f, efbW, efbH, 0.0f, 1.0f);
    GXSetScissor(0, 0, static_cast<uint32_t>(efbW), static_cast<uint32_t>(efbH));
    GXSetCullMode(GX_CULL_NONE);
    GXTexObj source;
    GXInitTexObj(&source, mpSource, static_cast<uint16_t>(w), static_cast<uint16_t>(h), GX_TF_RGBA8, GX_CLAMP, GX_CLAMP,
                 GX_FALSE);
    GXInitTexObjLOD(&source, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&source, GX_TEXMAP0);
    GXSetNumChans(0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    const float cw = mfCopyWidth, ch = mfCopyHeight;
    // The share of the picture that fits: 640 of 1280 columns gives u = 0.5, which keeps one texel
    // per pixel.
    const float u = cw / static_cast<float>(w), v = ch / static_cast<float>(h);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(0.0f, 0.0f, -1.0f);
    GXTexCoord2f32(0.0f, 0.0f);
    GXPosition3f32(cw, 0.0f, -1.0f);
    GXTexCoord2f32(u, 0.0f);
    GXPosition3f32(cw, ch, -1.0f);
    GXTexCoord2f32(u, v);
    GXPosition3f32(0.0f, ch, -1.0f);
    GXTexCoord2f32(0.0f, v);
    GXEnd();
    GXSetProjectionv(saved);
    // Turns off the filters of the copy, so that the texture gets the drawn pixels unchanged.
    GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
    GXSetTexCopySrc(0, 0, static_cast<uint16_t>(cw), static_cast<uint16_t>(ch));
    GXSetTexCopyDst(static_cast<uint16_t>(cw), static_cast<uint16_t>(ch), GX_TF_RGBA8, GX_FALSE);
    GXCopyTex(mpCurrentTexture->GetPixels(false), GX_TRUE);
    // The texture's memory has just changed, so cached texels are dropped, and the sync makes
    // later drawing wait until the copy is finished.
    GXInvalidateTexAll();
    GXPixModeSync();
}
