// gApiGraphics' shadow options: the stencil-shadow options and the common drop-down texture of the shadow
// manager; the shadow-map entries of other platforms do nothing.
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Graphics/EFShadowMgr.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/LogicApi/EFApiTables.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"

namespace
{
// A null pointer leaves the current options as they are; it does not reset them.
void SetStencilShadowsOptions(const _sStencilShadowsOptions* o)
{
    if (o == nullptr)
    {
        return;
    }
    EFShadowMgr::sEFStencilShadowsOptions options;
    // Only the two lowest bits reach the shadow manager: 7 becomes 3 and 4 becomes 0.
    options.muiFlags = o->muiFlags & 0x3;
    // The logic-side field is declared as an integer but holds the bits of a float, so they are
    // copied unchanged. A cast would convert the number instead: 0.5 travels as 0x3F000000 and
    // would arrive as 1056964608.0.
    std::memcpy(&options.mfStrength, &o->muiStrength, 4);
    options.mColor.SetRGBA(o->mColor.mfRed, o->mColor.mfGreen, o->mColor.mfBlue, o->mColor.mfAlpha);
    goShadowMgr.SetStencilShadowsOptions(options);
}
// The result is 0 with or without a destination, so it does not show whether anything was written.
// The strength goes back as raw float bits, mirroring the setter.
long GetStencilShadowsOptions(_sStencilShadowsOptions* o)
{
    if (o != nullptr)
    {
        EFShadowMgr::sEFStencilShadowsOptions options;
        goShadowMgr.GetStencilShadowsOptions(options);
        o->muiFlags = options.muiFlags;
        std::memcpy(&o->muiStrength, &options.mfStrength, 4);
        o->mColor = CColor_{options.mColor.r, options.mColor.g, options.mColor.b, options.mColor.a};
    }
    return 0;
}
void ActivateShadowMap(long, const void*) {}
void GenerateShadowmap(const DTVector3d*) {}
void SetShadowDropdownOptions(const _sShadowDropdownOptions* o)
{
    if (o != nullptr)
    {
        EFShadowMgr::sEFShadowDropdownOptions options;
        // Logic names the texture by uid. Zero means no texture and skips the dictionary lookup;
        // the getter turns a null texture back into 0.
        options.mpTexture = o->muiTexture != 0 ? graphics::TextureDictionary::GetInstance().GetTexture(o->muiTexture)
                                               : nullptr;
        goShadowMgr.SetShadowDropdownOptions(options);
    }
}
void GetShadowDropdownOptions(_sShadowDropdownOptions* o)
{
    if (o != nullptr)
    {
        EFShadowMgr::sEFShadowDropdownOptions options;
        goShadowMgr.GetShadowDropdownOptions(options);
        o->muiTexture = options.mpTexture != nullptr ? options.mpTexture->GetUid() : 0;
    }
}
}  // namespace

// Sets only the shadow slots of the graphics table and leaves its other slots untouched.
void InitShadowOptionEntries()
{
    ApiGraphics_& t = ApiTable<ApiGraphics_>(gApiGraphics);
    t.SetStencilShadowsOptions = SetStencilShadowsOptions;
    t.GetStencilShadowsOptions = GetStencilShadowsOptions;
    t.ActivateShadowMap = ActivateShadowMap;
    t.GenerateShadowmap = GenerateShadowmap;
    t.SetShadowDropdownOptions = SetShadowDropdownOptions;
    t.GetShadowDropdownOptions = GetShadowDropdownOptions;
}
