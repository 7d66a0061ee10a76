/*
 * Turns loaded zone boxes into the DSP effect for a sound's position. Constructing a zone resolves
 * its stored effect hash to a proxy pointer, enables the zone and adds it to the manager's list;
 * destroying it takes it out again. A position lookup scans that list. The list holds plain
 * pointers it does not own, so a zone has to leave it before its memory goes.
 */
#include "Engine/framework/Audio/DSPZone.h"

#include <algorithm>

#include "Engine/Libraries/H/Audio/HADSPMgr.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{
namespace
{
constexpr uint32_t kTypeProxy = 109;
}

DSPZone::DSPZone(const lip::RelocationContext& ctx) : lip::ItemHead(ctx)
{
    // On load the pointer field holds a 32-bit hash, so it is read before being cleared.
    // 0xFFFFFFFF means no effect, and an item of another type leaves the pointer null.
    const uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpEffect));
    mpEffect = nullptr;
    if (hash != 0xFFFFFFFFu)
    {
        lip::ItemHead* item = static_cast<lip::ItemHead*>(ctx.InternalQueryByHash(hash));
        if (item != nullptr && (lip::ItemHead::UidAt(item) >> 24) == kTypeProxy)
        {
            mpEffect = reinterpret_cast<HALibrary::DSPProxy*>(item);  // built later, at this address
        }
    }
    if (!(mMin.x <= mMax.x && mMin.y <= mMax.y && mMin.z <= mMax.z))
    {
        // A box with no inside (or not a number) contains no position: the zone stays, but never chosen.
        DTPrintf("DSPZone: %s has an empty box; it applies to no sound\n", DTPrintable::Field(mszName, 32).c_str());
    }
    mbEnabled = 1;
    audio_::DSPZoneMgr::GetInstance()->RegisterDspZoneInstance(this);
}

DSPZone::~DSPZone()
{
    if (audio_::DSPZoneMgr* mgr = audio_::DSPZoneMgr::GetExistingInstance())
    {
        mgr->DeregisterDspZoneInstance(this);
    }
}
}  // namespace database

namespace audio_
{
void DSPZoneMgr::RegisterDspZoneInstance(database::DSPZone* zone)
{
    if (std::find(mZones.begin(), mZones.end(), zone) == mZones.end())
    {
        mZones.push_back(zone);
    }
}

void DSPZoneMgr::DeregisterDspZoneInstance(database::DSPZone* zone)
{
    mZones.erase(std::remove(mZones.begin(), mZones.end(), zone), mZones.end());
}

HALibrary::DSPProxy* DSPZoneMgr::GetDspRefForPosition(DTVector3d* position)
{
    if (position == nullptr)
    {
        return nullptr;
    }
    const database::DSPZone* best = nullptr;
    for (const database::DSPZone* zone : mZones)
    {
        // The strict comparison keeps the earlier registration on a tie: priorities 3, 5, 5 pick
        // the second zone. A winner with a null effect still hides lower zones.
        if (zone->mbEnabled && zone->Contains(*position) && (best == nullptr || zone->muiPriority > best->muiPriority))
        {
            best = zone;
        }
    }
    return best != nullptr ? best->mpEffect : nullptr;
}
}  // namespace audio_
