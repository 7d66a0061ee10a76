// DSP zones (load-unit item type 98): boxes with a priority and a DSP proxy; the highest-priority enabled
// zone containing a sound's position gives its voices their effect. The zone manager knows every loaded
// zone in registration order.
#pragma once

#include <cstdint>
#include <vector>

#include "Libraries/Base/Collections/Singleton.h"
#include "Libraries/Base/LoadInPlace/ItemHead.h"
#include "Libraries/Base/Math/DTVector3d.h"

namespace lip
{
class RelocationContext;
}

namespace HALibrary
{
class DSPProxy;
}

namespace database
{
class DSPZone : public lip::ItemHead
{
public:
    explicit DSPZone(const lip::RelocationContext& ctx);
    ~DSPZone() override;
    void EnableDSP() { mbEnabled = 1; }
    void DisableDSP() { mbEnabled = 0; }
    bool Contains(const DTVector3d& p) const
    {
        return p.x >= mMin.x && p.x <= mMax.x && p.y >= mMin.y && p.y <= mMax.y && p.z >= mMin.z && p.z <= mMax.z;
    }

    uint32_t muiPriority;
    DTVector3d mMin;
    DTVector3d mMax;
    HALibrary::DSPProxy* mpEffect;
    uint8_t mbEnabled;
    uint8_t maPad[3];
};
static_assert(sizeof(DSPZone) == 84, "the zone item is 84 bytes");
LIP_STATIC_ASSERT_OFFSET(DSPZone, muiPriority, 48)
LIP_STATIC_ASSERT_OFFSET(DSPZone, mMin, 52)
LIP_STATIC_ASSERT_OFFSET(DSPZone, mMax, 64)
LIP_STATIC_ASSERT_OFFSET(DSPZone, mpEffect, 76)
LIP_STATIC_ASSERT_OFFSET(DSPZone, mbEnabled, 80)
}  // namespace database

namespace audio_
{
class DSPZoneMgr : public DPStaticSingleton<DSPZoneMgr>
{
public:
    virtual ~DSPZoneMgr() = default;
    virtual void RegisterDspZoneInstance(database::DSPZone* zone);
    virtual void DeregisterDspZoneInstance(database::DSPZone* zone);
    // The proxy of the first enabled zone of strictly highest priority containing the position; null
    // without one (or without a position).
    virtual HALibrary::DSPProxy* GetDspRefForPosition(DTVector3d* position);
    virtual void EnableDspZone(database::DSPZone* zone) { zone->EnableDSP(); }
    virtual void DisableDspZone(database::DSPZone* zone) { zone->DisableDSP(); }
    virtual void DumpZones() {}

    const std::vector<database::DSPZone*>& GetZones() const { return mZones; }

private:
    std::vector<database::DSPZone*> mZones;
};
}  // namespace audio_
