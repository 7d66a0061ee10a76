#include "Engine/Libraries/H/Graphics/WII/HGPalette_SP.h"

#include <cstring>

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"

static_assert(HGTlutObjStorage::Fits(), "the palette record keeps room for one TLUT object");

HGPalette_SP::HGPalette_SP(const lip::RelocationContext& ctx) : HGPalette_BC(ctx)
{
    mpTlutData = reinterpret_cast<uint16_t*>(ctx.GetBaseAddress() + reinterpret_cast<uintptr_t>(mpTlutData));
    std::memset(&moTlutObj, 0, sizeof(moTlutObj));
    if (muEntryCount == 0 || muEntryCount > kMaxEntries)
    {
        DTPrintf("HGPalette: palette \"%.32s\" (id 0x%08x) is refused: %u entries (1 to %u)\n", GetName(), GetUid(),
                 muEntryCount, kMaxEntries);
        muEntryCount = 0;
        return;
    }
    DCFlushRange(mpTlutData, muEntryCount * 2);
    GXInitTlutObj(GetTlutObj(), mpTlutData, GX_TL_RGB5A3, (uint16_t)muEntryCount);
}

HGPalette_SP::~HGPalette_SP() {}

void HGPalette_SP::SetPaletteColor(uint16_t first, uint16_t last, const _RGBA* colours)
{
    for (uint32_t e = first; e < last && e < muEntryCount; ++e)
    {
        const _RGBA& c = colours[e - first];
        if (c.a >= 224)
        {
            mpTlutData[e] = (uint16_t)(0x8000u | (uint32_t)(c.r >> 3) << 10 | (uint32_t)(c.g >> 3) << 5 | (c.b >> 3));
        }
        else
        {
            mpTlutData[e] =
                (uint16_t)((uint32_t)(c.a >> 5) << 12 | (uint32_t)(c.r >> 4) << 8 | (uint32_t)(c.g >> 4) << 4 | (c.b >> 4));
        }
    }
    DCFlushRange(mpTlutData, muEntryCount * 2);
}

void HGPalette_SP::GetPaletteColor(uint16_t first, uint16_t last, _RGBA* colours) const
{
    for (uint32_t e = first; e < last && e < muEntryCount; ++e)
    {
        const uint16_t v = mpTlutData[e];
        _RGBA& c = colours[e - first];
        if ((v & 0x8000u) != 0)
        {
            c.r = (uint8_t)(((v >> 10) & 31) << 3);
            c.g = (uint8_t)(((v >> 5) & 31) << 3);
            c.b = (uint8_t)((v & 31) << 3);
            c.a = 255;
        }
        else
        {
            c.r = (uint8_t)(((v >> 8) & 15) << 4);
            c.g = (uint8_t)(((v >> 4) & 15) << 4);
            c.b = (uint8_t)((v & 15) << 4);
            c.a = (uint8_t)(((v >> 12) & 7) << 5);
        }
    }
}
