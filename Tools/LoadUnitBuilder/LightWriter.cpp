/*
 * Builds one item that holds a light instance record with its transform and light record appended
 * behind it, the parts linked by offsets from the item's start.
 */
#include "Tools/LoadUnitBuilder/LightWriter.h"

#include <vector>

#include "Engine/Libraries/H/Graphics/HGLight.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Tools/LoadUnitBuilder/GameObjectWriter.h"

namespace lub
{
Item& AddLightInstance(LoadUnitBuilder& lu, const std::string& name, const LightInstanceDesc& desc)
{
    Item& item = lu.AddItem(UIDTYPE_LIGHT_INSTANCE, name, kLightInstanceSize);
    item.SetU32(48, 0xFFFFFFFFu);  // no owner
    const uint32_t transfo = AppendSpatialTransfo(item, desc.mMatrix);
    // Bit 0x4 is set whatever the caller's flags are: the default 0x18 is stored as 0x1C.
    item.SetU16(96, uint16_t(desc.mFlags | 0x4)).SetU16(98, 0);
    // The 64-bit mask is split low word first: groups 0-31 at 100, groups 32-63 at 104.
    item.SetU32(100, uint32_t(desc.mGroupMask)).SetU32(104, uint32_t(desc.mGroupMask >> 32)).SetU32(108, 0);
    item.SetNull(128).SetNull(132).SetNull(136);
    // The light record (the platform light's storage after it zeroed): its matrix is the transform's world
    // matrix.
    std::vector<uint8_t> light(sizeof(HGLight), 0);
    const uint32_t at = item.Append(light.data(), light.size(), 16);
    item.SetOffset(at, transfo + 64).SetU32(at + 4, desc.mType);
    item.SetBytes(at + 8, desc.mColor, sizeof(desc.mColor));
    item.SetF32(at + 24, desc.mIntensity).SetF32(at + 28, desc.mRadius).SetF32(at + 32, desc.mConeAngle);
    item.SetOffset(140, at);
    return item;
}
}  // namespace lub
