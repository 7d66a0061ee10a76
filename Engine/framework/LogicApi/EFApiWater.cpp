// gApiGraphics' water-plane entries: planes of the effect manager made, changed and destroyed by their ids.
#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGFXMgr.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"

namespace
{
// Lets logic make water planes and then change or destroy them by id. CreateWaterPlane fills a
// description with fixed defaults and passes it to HGFXMgr, whose id goes back to logic. The Set
// entries look the plane up on each call and write to it only after their checks, so a refused
// call leaves it as it was. InitWaterEntries puts the functions in the gApiGraphics table. A
// texture id of 0 becomes a null texture, which is how the second one can be left out.
HGTexture* Texture(unsigned long id)
{
    return id != 0 ? graphics::TextureDictionary::GetInstance().GetTexture(static_cast<uint32_t>(id))
                   : nullptr;
}

bool Finite(const float* v, int n)
{
    for (int i = 0; i < n; ++i)
    {
        if (!std::isfinite(v[i]))
        {
            return false;
        }
    }
    return true;
}

long CreateWaterPlane(unsigned long count, const unsigned long* patches, const DTVector3d* position,
                      float size, unsigned long texture, unsigned long texture2, unsigned long* id)
{
    // The first failing check decides the code: a count of 0 with null patches gives
    // EFR_WATER_OUT_OF_RANGE, not EFR_NULL_POINTER.
    if (count == 0)
    {
        return EFR_WATER_OUT_OF_RANGE;
    }
    if (patches == nullptr || position == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    // Written as a negation so that NaN is refused too; "size <= 0" would be false for NaN and let
    // it pass.
    if (!(size > 0.0f))
    {
        return EFR_WATER_OUT_OF_RANGE;
    }
    if (id == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    if (texture == 0)
    {
        return EFR_WATER_BAD_ARGUMENT;
    }
    HGFXMgr_BC::sHGFXProcWater w;
    // Has to come before the first assignment. Fields not set below, such as the wave phases,
    // start at 0.
    std::memset(static_cast<void*>(&w), 0, sizeof(w));
    w.mfSize = size;
    w.moPosition = *position;
    w.muiDivisions = static_cast<uint32_t>(count);
    const float first[4] = {0.2f, 0.2f, 0.2f, 0.5f}, second[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::memcpy(w.mafColor0, first, sizeof(first));
    std::memcpy(w.mafColor1, second, sizeof(second));
    w.maScroll[0].moVelocity = DTVector3d(3.0f, 0.0f, 0.0f);
    w.maScroll[0].moTiling = DTVector3d(0.0f, 3.0f, 0.0f);
    w.maScroll[1].moVelocity = DTVector3d(0.1f, 0.1f, 0.0f);
    w.maScroll[1].moTiling = DTVector3d(0.1f, 0.1f, 0.0f);
    const float waves[3][4] = {
        {0.25f, 0.6047f, 0.0f, 1.0f}, {0.25f, 0.3066f, 2.09f, 2.33f}, {0.25f, 0.724f, 4.18f, 3.52f}};
    for (int i = 0; i < 3; ++i)
    {
        std::memcpy(w.maWaves[i].mafParams, waves[i], sizeof(waves[i]));
    }
    const float distances[4] = {1.0f, 0.5f, 0.25f, 0.25f};
    const uint32_t counts[4] = {4, 6, 8, 0};
    for (int i = 0; i < 4; ++i)
    {
        w.maLevels[i].mfDistance = distances[i];
        w.maLevels[i].muiCount = counts[i];
    }
    HGTexture* textures[2] = {Texture(texture), Texture(texture2)};
    // The patch array is handed over in place, which relies on unsigned long being 32 bits wide,
    // as it is on Windows.
    const uint32_t made = HGFXMgr::CreatePW(w, reinterpret_cast<const uint32_t*>(patches), textures);
    *id = made;
    // The id has been written by now, so a failed creation returns 1 and leaves 0 in the caller's
    // id. A call refused by the checks above does not touch it.
    return made != 0 ? 0 : 1;
}

long SetWaterWaves(unsigned long id, const _sPWWaveParams* waves)
{
    if (waves == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    HGFXMgr_BC::sHGFXProcWater* w = HGFXMgr_BC::GetPW(static_cast<uint32_t>(id));
    if (w == nullptr)
    {
        return EFR_NO_WATER_PLANE;
    }
    // Reads the three waves of four values as one run of 12 floats. Checking them all before the
    // loop keeps a bad value in the last wave from leaving the first two changed.
    if (!Finite(&waves->mafWaves[0][0], 12))
    {
        ApiReportOnce("SetWaterWaves", "wave values that are not numbers are refused");
        return EFR_WATER_BAD_ARGUMENT;
    }
    for (int i = 0; i < 3; ++i)
    {
        std::memcpy(w->maWaves[i].mafParams, waves->mafWaves[i], sizeof(w->maWaves[i].mafParams));
        // The new wave starts from phase 0 instead of going on from where the old one was.
        w->maWaves[i].mfPhase = 0.0f;
    }
    return 0;
}

long SetWaterTextureAnims(unsigned long id, const DTVector3d* first, const DTVector3d* second,
                          const DTVector3d* third, const DTVector3d* fourth)
{
    if (first == nullptr || second == nullptr || third == nullptr || fourth == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    HGFXMgr_BC::sHGFXProcWater* w = HGFXMgr_BC::GetPW(static_cast<uint32_t>(id));
    if (w == nullptr)
    {
        return EFR_NO_WATER_PLANE;
    }
    const DTVector3d* v[4] = {first, second, third, fourth};
    // All four vectors are checked before the first is stored, so the two scroll layers change
    // together or not at all.
    for (const DTVector3d* p : v)
    {
        if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z))
        {
            ApiReportOnce("SetWaterTextureAnims", "vectors that are not numbers are refused");
            return EFR_WATER_BAD_ARGUMENT;
        }
    }
    w->maScroll[0].moVelocity = *first;
    w->maScroll[0].moTiling = *second;
    w->maScroll[1].moVelocity = *third;
    w->maScroll[1].moTiling = *fourth;
    return 0;
}

long SetWaterColors(unsigned long id, const CColor_* first, const CColor_* second)
{
    if (first == nullptr || second == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    HGFXMgr_BC::sHGFXProcWater* w = HGFXMgr_BC::GetPW(static_cast<uint32_t>(id));
    if (w == nullptr)
    {
        return EFR_NO_WATER_PLANE;
    }
    // Copied by name into red, green, blue, alpha order, so the result does not depend on how
    // CColor_ lays out its members.
    const float a[4] = {first->mfRed, first->mfGreen, first->mfBlue, first->mfAlpha};
    const float b[4] = {second->mfRed, second->mfGreen, second->mfBlue, second->mfAlpha};
    std::memcpy(w->mafColor0, a, sizeof(a));
    std::memcpy(w->mafColor1, b, sizeof(b));
    return 0;
}

long DestroyWaterPlane(unsigned long id)
{
    // The result is 0 whether or not the id names a plane, so logic cannot learn from it if one
    // was destroyed.
    HGFXMgr::DestroyPW(static_cast<uint32_t>(id));
    return 0;
}
}  // namespace

void InitWaterEntries()
{
    ApiGraphics_& t = ApiTable<ApiGraphics_>(gApiGraphics);
    t.CreateWaterPlane = CreateWaterPlane;
    t.SetWaterWaves = SetWaterWaves;
    t.SetWaterTextureAnims = SetWaterTextureAnims;
    t.SetWaterColors = SetWaterColors;
    t.DestroyWaterPlane = DestroyWaterPlane;
}
