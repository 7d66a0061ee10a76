/*
 * Finishes loaded sound-effect items in place and writes debug text about the reverb and the
 * voices. The constructors run over data that is already in memory, turning a stored hash into a
 * pointer and clearing run-time fields.
 */
#include "Engine/Libraries/H/Audio/HADSPMgr.h"

#include <cstdio>
#include <cstring>

#include "Engine/Libraries/H/Audio/HAVoice.h"
#include "Engine/Libraries/H/Audio/ISamplePlayback.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace HALibrary
{
namespace
{
constexpr uint32_t kTypeReverb = 108;

// The effect item a stored name hash names (null for 0xFFFFFFFF, no match, or an item that is no effect).
DSPFX_BC* ResolveEffect(const lip::RelocationContext& ctx, uint32_t hash)
{
    if (hash == 0xFFFFFFFFu)
    {
        return nullptr;
    }
    lip::ItemHead* item = static_cast<lip::ItemHead*>(ctx.InternalQueryByHash(hash));
    // The type is the top byte of the UID: 0x6C000005 >> 24 is 0x6C, which is 108, so such an item
    // passes.
    if (item == nullptr || (item->muiUid >> 24) != kTypeReverb)
    {
        return nullptr;
    }
    return static_cast<DSPFX_BC*>(item);
}
}  // namespace

DSPProxy::DSPProxy(const lip::RelocationContext& ctx) : lip::ItemHead(ctx)
{
    // Until this line mpEffect holds a 32-bit name hash, not an address. It must run just once for
    // an item, as a second run would look up the pointer as if it were a hash.
    mpEffect = ResolveEffect(ctx, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpEffect)));
}

DSPFXReverb_SP::DSPFXReverb_SP(const lip::RelocationContext& ctx) : DSPFXReverb_BC(ctx)
{
    // Both fields start from 0 whatever the loaded data held there.
    muiInstance = 0;
    miReferenceCount = 0;
}

void DSPFXReverb_SP::PrintData(char* text)
{
    // The buffer needs 12 bytes, the terminator included.
    std::strcpy(text, "Wii Reverb\n");
}

// Appends a line for each voice that is set, so text must come in as a terminated string with room
// for them. The result is true even when there are none.
bool HADSPMgr_BC::GetDebugInfo(char* text)
{
    const SoundEventRecordAccess* access = GetSoundEventRecordAccess();
    for (const auto& entry : mVoices)
    {
        if (entry.second == nullptr)
        {
            continue;
        }
        const char* voiceName = entry.first->mpRecord != nullptr && access != nullptr && access->NameOf != nullptr
                                    ? access->NameOf(entry.first->mpRecord)
                                    : "";
        char name[33];
        std::memcpy(name, entry.second->mszName, 32);
        // The 32 copied bytes may hold no terminator, so the 33rd supplies it for the %s below.
        name[32] = '\0';
        std::sprintf(text + std::strlen(text), "%s%s\t%d\t\n", voiceName, name,
                     static_cast<int>(entry.second->GetReferenceCount()));
    }
    return true;
}
}  // namespace HALibrary
