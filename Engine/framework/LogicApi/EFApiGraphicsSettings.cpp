// gApiGraphics: frame-rate settings, run-time textures and palettes, the sorting switches and the
// display settings that are empty on this console.
#include <algorithm>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGPalette.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/LogicApi/EFApiEngineServices.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Stream/DTIniFile.h"

namespace
{
// CreateTexture sets this bit in every id it registers, and DestroyTexture deletes only textures
// that carry it. It is what separates logic's own textures from those of load units.
const unsigned long kRuntimeBit = 0x800000ul;
// The limit is inclusive: a side of 1024 is accepted, 1025 is refused.
const unsigned long kMaxTextureSide = 1024;

void SetGlobalCullMode(unsigned long) {}  // the render state's cull mode is empty on this console

unsigned long GetFPS()
{
    return GetApiEngineServices() != nullptr ? GetApiEngineServices()->GetFPS() : 0;
}
void SetFPS(unsigned long fps)
{
    if (EFApiEngineServices* engine = GetApiEngineServices())
    {
        engine->SetFPS(fps);  // 0: no limit, not a period of 1 / 0
    }
}
// The "MaxFPS" setting, 30 when absent.
unsigned long MaxFps()
{
    // A setting of 0 or below also falls back to 30, so the result is always at least 1.
    const IniListNode* node = DTIniFile::GetInstance().FindEntry("MaxFPS");
    return node != nullptr && node->GetIntValue() > 0 ? static_cast<unsigned long>(node->GetIntValue()) : 30;
}
// rate must be 2 or more, which both callers see to: the time is 1 / (rate - 1), so 60 gives 1/59,
// about 0.017, and 2 gives 1. A rate of 1 would divide by 0, and 0 would wrap round as unsigned.
void VariableFrameTime(bool on, unsigned long rate)
{
    if (gpoGraphicsMgr == nullptr)
    {
        return;
    }
    if (on)
    {
        gpoGraphicsMgr->SetFrameTime(1.0f / float(rate - 1), 1);
    }
    else
    {
        // Switching off ignores rate and sets a frame time too large to be reached in practice.
        gpoGraphicsMgr->SetFrameTime(1.0e12f, 0);
    }
}
// A low cap is raised to 2 here, while the entry below refuses it. The number of vertical blanks
// per frame is left alone.
void ActivateVariableDeltaTime(unsigned long on)
{
    // A cap of 1 would make a frame time of 1 / 0.
    VariableFrameTime(on != 0, std::max(MaxFps(), 2ul));
}
void ActivateVariableDeltaTimeWithMaxFPS(unsigned long on, unsigned long maxFps)
{
    // Refused even when switching off, although VariableFrameTime would not use the rate then; the
    // vertical blank setting is then left unchanged as well.
    if (maxFps < 2)
    {
        ApiReportOnce("ActivateVariableDeltaTimeWithMaxFPS", "a rate below 2 gives no frame time: ignored");
        return;
    }
    VariableFrameTime(on != 0, maxFps);
    // Variable timing sets 0 blanks per frame. When switched off, 50 and 60 take one blank per
    // frame and any other rate takes two, so 30 on a 60 Hz display waits for every second blank.
    HGGraphicsMgr::GetInstance()->SetNbVBlancParFrame(on != 0 ? 0 : (maxFps == 50 || maxFps == 60 ? 1 : 2));
}

HGTexture* Texture(unsigned long id)
{
    return graphics::TextureDictionary::GetInstance().GetTexture(static_cast<uint32_t>(id));
}
// Returns 1 when the texture was made and 0 otherwise. The bit is set before the duplicate check
// so that the check sees the id as it will be stored: 0x22000010 becomes 0x22800010. Later calls
// must use that form, as the lookup does not add the bit.
long CreateTexture(unsigned long width, unsigned long height, unsigned long id, unsigned long flags)
{
    id |= kRuntimeBit;
    // Tested before anything is allocated and before the sides are narrowed to 32 bits.
    if (width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide)
    {
        ApiReportOnce("CreateTexture", "a side of 0 or above 1024: no texture, 0");
        return 0;
    }
    if (Texture(id) != nullptr)
    {
        ApiReportOnce("CreateTexture", "the id names a texture already: no texture, 0");
        return 0;
    }
    HGTexture* texture = new HGTexture(id);
    texture->Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 32, 0);
    // With this flag the pixel buffer is made now, so GetTextureInfo can hand out a pointer
    // straight away.
    if ((flags & 0x800) != 0)
    {
        texture->GetPixels(true);
    }
    // Registered last, once it is fully set up. DestroyTexture is the counterpart that takes it
    // out and deletes it.
    graphics::TextureDictionary::GetInstance().AddTexture(texture);
    return 1;
}
long CopyTexture(unsigned long texture, unsigned long source)
{
    HGTexture* to = Texture(texture);
    if (to != nullptr && Texture(source) != nullptr)
    {
        to->CopyFromTexture(true);
    }
    return 0;
}
long LockTextureBuffer(unsigned long texture, long lock)
{
    if (HGTexture* t = Texture(texture))
    {
        t->Lock(lock != 0);
    }
    return 0;
}
// An unknown id is ignored without a report, so destroying the same texture twice does no harm.
void DestroyTexture(unsigned long id)
{
    HGTexture* texture = Texture(id);
    if (texture == nullptr)
    {
        return;
    }
    if ((texture->GetUid() & kRuntimeBit) == 0)
    {
        // A load unit's texture lives in the load unit's memory and goes with it.
        ApiReportOnce("DestroyTexture", "a texture of a load unit is not logic's to destroy: kept");
        return;
    }
    // The entry is removed before the object is deleted, otherwise the dictionary would keep a
    // pointer to freed memory.
    graphics::TextureDictionary::GetInstance().RemoveTexture(texture);
    delete texture;
}
void UpdateTexture(unsigned long, const unsigned char*) {}
// Each output may be null and is then skipped. For an unknown texture none is written, so the
// caller's presets survive.
void GetTextureInfo(unsigned long id, unsigned long* width, unsigned long* height, unsigned long* bitsPerPixel,
                    unsigned long* size, const unsigned char** pixels, unsigned long* palette)
{
    HGTexture* t = Texture(id);
    if (t == nullptr)
    {
        return;
    }
    const unsigned long bytes = t->GetBytesPerPixel();
    const unsigned long area = static_cast<unsigned long>(t->GetWidth()) * t->GetHeight();
    if (width != nullptr)
        *width = t->GetWidth();
    if (height != nullptr)
        *height = t->GetHeight();
    if (bitsPerPixel != nullptr)
        *bitsPerPixel = 8 * bytes;
    // 0 bytes per pixel is taken as half a byte, since whole bytes cannot express 4-bit pixels: 64
    // by 64 gives 4096 / 2 = 2048 bytes. Otherwise 64 by 32 at 4 bytes gives 8192.
    if (size != nullptr)
        *size = bytes != 0 ? bytes * area : area / 2;
    // This is the texture's own pointer, not a copy of the pixels.
    if (pixels != nullptr)
        *pixels = t->mpPixels;
    if (palette != nullptr)
        *palette = t->GetPalette() != nullptr ? t->GetPalette()->GetUid() : 0;
}
// The type in the top 8 bits is checked before the lookup because the result is cast without any
// further test. An id of another type gives null here instead of an object misread as a palette.
HGPalette* Palette(unsigned long uid)
{
    database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance();
    if ((uid >> 24) != UIDTYPE_PALETTE || db == nullptr)
    {
        return nullptr;
    }
    return static_cast<HGPalette*>(db->QueryItemByUid(uid));
}
void GetPaletteInfo(unsigned long palette, unsigned short* colours)
{
    HGPalette* p = Palette(palette);
    if (p != nullptr && colours != nullptr)
    {
        *colours = static_cast<unsigned short>(p->GetEntryCount() & 0xFFFF);
    }
}
// The end is first + count, worked out in 32 bits and capped at 0xFFFF. With first 0xFFF0 and
// count 0x20 the sum is 0x10010; without the cap the cast would wrap it to 0x10, below first.
void GetPaletteColors(unsigned long palette, unsigned short first, unsigned short count, ApiRGBA_* out)
{
    HGPalette* p = Palette(palette);
    if (p != nullptr && out != nullptr)
    {
        const uint32_t last = std::min<uint32_t>(uint32_t(first) + count, 0xFFFF);
        // The cast relies on ApiRGBA_ and _RGBA having the same layout; a change to one needs the
        // same change in the other.
        p->GetPaletteColor(first, static_cast<uint16_t>(last), reinterpret_cast<_RGBA*>(out));
    }
}
void SetPaletteColors(unsigned long palette, unsigned short first, unsigned short count, ApiRGBA_* colours)
{
    HGPalette* p = Palette(palette);
    if (p != nullptr && colours != nullptr)
    {
        const uint32_t last = std::min<uint32_t>(uint32_t(first) + count, 0xFFFF);
        p->SetPaletteColor(first, static_cast<uint16_t>(last), reinterpret_cast<const _RGBA*>(colours));
    }
}
void NothingWord(unsigned long) {}
void NothingLong(long) {}
void ChangeDisplayMode(uint32_t) {}
// Keeps the low 12 bits of n, so there are 4096 different ids: 0x77 gives 0x22FFF077, and so does
// 0x1077. The base already contains kRuntimeBit, so CreateTexture stores such an id unchanged.
unsigned long MakeTextureUid(unsigned long n)
{
    return 0x22FFF000ul | (n & 0xFFFul);
}
void NothingFloat(float) {}
float Zero()
{
    return 0.0f;
}
void NothingPointer(void*) {}
void Nothing() {}
void NothingBytes(unsigned char*) {}
void SetGammaCorrection(uint32_t mode)
{
    HGGraphicsMgr::GetInstance()->SetGammaCorrection(mode);
}
void EnableCloneSorting(long opaque, long transparent)
{
    if (world::WorldManager* w = gpoWorldMgr.Get())
    {
        w->EnableCloneSorting(static_cast<unsigned long>(opaque), static_cast<unsigned long>(transparent));
    }
}
void EnableGameObjectSorting(long opaque, long transparent)
{
    if (world::WorldManager* w = gpoWorldMgr.Get())
    {
        w->EnableGameObjectSorting(static_cast<unsigned long>(opaque), static_cast<unsigned long>(transparent));
    }
}
// Levels are pinned to 1-3: 0 becomes 1 and 9 becomes 3. As level is unsigned, a negative number
// passed by logic arrives as a huge one and also becomes 3.
void SetTextureLODDistance(unsigned long level, float distance)
{
    HGGraphicsMgr::GetInstance()->SetTextureLODDistance(static_cast<uint32_t>(std::min(3ul, std::max(1ul, level))),
                                                        distance);
}
// Writes neither output, so the caller keeps whatever it put there.
void GetResolution(unsigned long*, unsigned long*) {}
void* GetAPIScaleform()
{
    return nullptr;
}
}  // namespace

// Slots for settings that do nothing here still get a function, so logic can call them without a
// test. One empty function serves several slots when their signatures agree.
void InitGraphicsSettingEntries()
{
    ApiGraphics_& t = ApiTable<ApiGraphics_>(gApiGraphics);
    t.SetGlobalCullMode = SetGlobalCullMode;
    t.GetFPS = GetFPS;
    t.SetFPS = SetFPS;
    t.ActivateVariableDeltaTime = ActivateVariableDeltaTime;
    t.ActivateVariableDeltaTimeWithMaxFPS = ActivateVariableDeltaTimeWithMaxFPS;
    t.CreateTexture = CreateTexture;
    t.CopyTexture = CopyTexture;
    t.LockTextureBuffer = LockTextureBuffer;
    t.DestroyTexture = DestroyTexture;
    t.UpdateTexture = UpdateTexture;
    t.GetTextureInfo = GetTextureInfo;
    t.GetPaletteInfo = GetPaletteInfo;
    t.GetPaletteColors = GetPaletteColors;
    t.SetPaletteColors = SetPaletteColors;
    t.SetPS2DMASize = NothingWord;
    t.ChangeDisplayMode = ChangeDisplayMode;
    t.SetMinVSyncWait = NothingWord;
    t.EnableMouseCursor = NothingLong;
    t.MakeTextureUid = MakeTextureUid;
    t.SetPreviousFrameBlendRatio = NothingFloat;
    t.GetPreviousFrameBlendRatio = Zero;
    t.ApplyXboxGammaRamp = NothingPointer;
    t.UnapplyXboxGammaRamp = Nothing;
    t.SetGCFilter = NothingBytes;
    t.SetGammaCorrection = SetGammaCorrection;
    t.EnableCloneSorting = EnableCloneSorting;
    t.EnableGameObjectSorting = EnableGameObjectSorting;
    t.SetTextureLODDistance = SetTextureLODDistance;
    t.GetResolution = GetResolution;
    t.GetAPIScaleform = GetAPIScaleform;
}
