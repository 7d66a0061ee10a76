// gApiFBEffects: per-model frame-buffer distortion and refraction through the model-effect registry, and
// the graphics manager's frame-wide effect settings. Values that no pass can use (not a number, a negative
// size) are refused with a report and change nothing.
#include <algorithm>
#include <cmath>

#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/WII/HGFXMgr_SP.h"
#include "Engine/framework/Graphics/EF3dObjEffectMgr.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Engine/framework/World/WorldManager.h"

namespace
{

// Null covers three cases alike: no world, an unknown object, and an object without a model. The
// callers then do nothing.
EF3dObj* Model(unsigned long object)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    database::GameObjectInstance* o = world != nullptr ? world->GetGameObject(object) : nullptr;
    return o != nullptr ? o->mpModel : nullptr;
}

HGTexture* Texture(unsigned long id)
{
    return graphics::TextureDictionary::GetInstance().GetTexture(static_cast<uint32_t>(id));
}

// Infinity fails as well as NaN, and one bad element rejects the whole array.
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

// The value when it is a number, else a report and false.
bool Number(const char* entry, float v)
{
    if (std::isfinite(v))
    {
        return true;
    }
    ApiReportOnce(entry, "a value that is not a number is refused");
    return false;
}

float Clamp01(float v)
{
    // For example, 1.7 becomes 1 and -0.5 becomes 0. Callers check with Number first, so an
    // infinite value is refused and not clamped.
    return std::min(1.0f, std::max(0.0f, v));
}

// The engine's record from logic's: flags, colours and the texture the id names; the fourth word (the
// distortion's matrix or the refraction's scale) is the caller's.
template <class Record, class Logic>
Record Stored(const Logic& r)
{
    Record d;
    d.muiFlags = static_cast<uint32_t>(r.muiFlags);
    std::copy(r.mafColor0, r.mafColor0 + 4, d.mafColor0);
    std::copy(r.mafColor1, r.mafColor1 + 4, d.mafColor1);
    d.mpTexture = Texture(r.muiTexture);
    return d;
}

// The model's record is registered (on) or removed (off) with its levels' state bit, from level 0 to lod.
// `add` gets the checked logic record; a bad one is reported and changes nothing.
template <class Logic, class Add, class Remove>
void ActivateModelEffect(const char* entry, unsigned long object, unsigned long lod, unsigned long on,
                         const Logic* r, bool valid, uint32_t bit, Add add, Remove remove)
{
    EF3dObj* m = Model(object);
    if (m == nullptr)
    {
        return;
    }
    if (on != 0)
    {
        // The null test comes first because the colour checks read through r. These checks apply
        // when switching on; switching off ignores the record, so logic may pass null there.
        if (r == nullptr || !valid || !Finite(r->mafColor0, 4) || !Finite(r->mafColor1, 4))
        {
            ApiReportOnce(entry, "a missing record or values that are not numbers: refused");
            // Leaves before the state change below, so a refused record alters neither the
            // registry nor the model's state bit.
            return;
        }
        add(m, *r);
    }
    else
    {
        remove(m);
    }
    // Reached after both a registration and a removal, which keeps the state bit in step with the
    // registry.
    m->ActivateLodObjState(on != 0 ? 1u : 0u, static_cast<uint32_t>(lod), bit);
}

void ActivateFrameBufferDistortion(unsigned long object, unsigned long, unsigned long lod, unsigned long on,
                                   const _sFBDistortion* r)
{
    // The checks for this effect are the null test and the two colours, hence the constant true.
    // The unnamed second parameter is ignored.
    ActivateModelEffect(
        "ActivateFrameBufferDistortion", object, lod, on, r, true, EF3dObj::kStateDistortion,
        [](EF3dObj* m, const _sFBDistortion& logic)
        {
            auto d = Stored<instance::EF3dObjEffectMgr::sFBDistortion>(logic);
            d.mpParam = logic.mpParam;
            // The converted record is a local that ends with this lambda, so its address is good
            // for the duration of the call and no longer.
            instance::EF3dObjEffectMgr::AddFBDistortionObject(m, &d);
        },
        instance::EF3dObjEffectMgr::RemoveFBDistortionObject);
}

void ActivateFrameBufferRefraction(unsigned long object, unsigned long, unsigned long lod, unsigned long on,
                                   const _sFBRefraction* r)
{
    ActivateModelEffect(
        "ActivateFrameBufferRefraction", object, lod, on, r, r == nullptr || std::isfinite(r->mfScale),
        EF3dObj::kStateRefraction,
        [](EF3dObj* m, const _sFBRefraction& logic)
        {
            auto d = Stored<instance::EF3dObjEffectMgr::sFBRefraction>(logic);
            d.mfParam = logic.mfScale;
            instance::EF3dObjEffectMgr::AddFBRefractionObject(m, &d);
        },
        instance::EF3dObjEffectMgr::RemoveFBRefractionObject);
}

void EnableScreenSpaceDistortion(unsigned long on)
{
    if (gpoGraphicsMgr != nullptr)
    {
        gpoGraphicsMgr->mbScreenSpaceDistortion = on != 0 ? 1 : 0;
    }
}
void EnableHighDynamicRange(unsigned long on)
{
    if (gpoGraphicsMgr != nullptr)
    {
        gpoGraphicsMgr->mbHDREnabled = on != 0 ? 1 : 0;
    }
}
void SetHDRBloomFactor(float v)
{
    if (gpoGraphicsMgr != nullptr && Number("SetHDRBloomFactor", v))
    {
        gpoGraphicsMgr->mfHDRBloomFactor = Clamp01(v);
    }
}
void SetHDRPixelThreshold(float v)
{
    if (gpoGraphicsMgr != nullptr && Number("SetHDRPixelThreshold", v))
    {
        // Unlike the bloom factor, the threshold is not limited to 0 to 1; any finite value is
        // stored.
        gpoGraphicsMgr->mfHDRPixelThreshold = v;
    }
}
void SetHDRBlurFactor(float v)
{
    if (gpoGraphicsMgr == nullptr || !Number("SetHDRBlurFactor", v))
    {
        return;
    }
    // Zero is accepted; a refused negative value leaves the previous radius in force.
    if (v < 0.0f)
    {
        ApiReportOnce("SetHDRBlurFactor", "a negative blur radius is refused");
        return;
    }
    gpoGraphicsMgr->mfHDRBlurFactor = v;
}
void EnableFrameBlur(unsigned long on, unsigned long option)
{
    if (gpoGraphicsMgr != nullptr)
    {
        // Both words are stored as given, cut to 32 bits, and not reduced to 0 or 1 like the other
        // switches.
        gpoGraphicsMgr->mbFrameBlurEnabled = static_cast<uint32_t>(on);
        gpoGraphicsMgr->mbFrameBlurFlag = static_cast<uint32_t>(option);
    }
}
void SetDepthOfFieldParams(float first, float second)
{
    // Both values are checked before either is written, so one bad argument cannot leave a
    // half-updated pair.
    if (gpoGraphicsMgr != nullptr && Number("SetDepthOfFieldParams", first) &&
        Number("SetDepthOfFieldParams", second))
    {
        // The order matters to callers: the first argument is the far value and the second the
        // near one.
        gpoGraphicsMgr->mfBlurFar = first;
        gpoGraphicsMgr->mfBlurNear = second;
    }
}
void SetBlurRatio(float v)
{
    if (gpoGraphicsMgr != nullptr && Number("SetBlurRatio", v))
    {
        gpoGraphicsMgr->mfBlurRatio = Clamp01(v);
    }
}
void SetBlurParameters(const _sBlurParameters*) {}
void EnableStencilShadowBlur(unsigned long on)
{
    if (gpoGraphicsMgr != nullptr)
    {
        gpoGraphicsMgr->mbStencilShadowBlurEnabled = on != 0 ? 1 : 0;
    }
}
void EnableWrap(unsigned long on)
{
    if (gpoGraphicsMgr != nullptr)
    {
        gpoGraphicsMgr->mbWrapEnabled = on != 0 ? 1 : 0;
    }
}
void SetWrapParams(unsigned char flags, float speed, int scale, int amplitude, float frequency)
{
    if (gpoGraphicsMgr == nullptr || !Number("SetWrapParams", speed) || !Number("SetWrapParams", frequency))
    {
        return;
    }
    if (amplitude < 0)
    {
        ApiReportOnce("SetWrapParams", "a negative amplitude bound is refused");
        return;
    }
    // Bit 0x1 wins when both are set: flags 3 give mode 1, flags 2 give mode 2, and flags 4 give
    // mode 0.
    const unsigned char mode = (flags & 1) != 0 ? 1 : (flags & 2) != 0 ? 2 : 0;
    if (mode == 0)
    {
        ApiReportOnce("SetWrapParams",
                      "flags that name no mode (0x1 own pass, 0x2 inside depth of field): warp off");
    }
    // Mode 0 is passed on too, with no early return after the report, because this call is what
    // turns the warp off.
    gpoGraphicsMgr->SetWrapParams(mode, speed, scale, amplitude, frequency);
}
void EnablePaint(unsigned long on)
{
    if (gpoGraphicsMgr != nullptr)
    {
        gpoGraphicsMgr->mbPaintEnabled = on != 0 ? 1 : 0;
    }
}
void SetPaintParams(unsigned long texture, float x, float y, float radius)
{
    if (gpoGraphicsMgr == nullptr || !Number("SetPaintParams", x) || !Number("SetPaintParams", y) ||
        !Number("SetPaintParams", radius))
    {
        return;
    }
    if (radius < 0.0f)
    {
        ApiReportOnce("SetPaintParams", "a negative brush radius is refused");
        return;
    }
    // The texture goes on as an id and is not looked up here, so an unknown one is not reported.
    gpoGraphicsMgr->SetPaintParams(texture, x, y, radius);
}

void GrabFrameBuffer(const _sFBGrabParams* p)
{
    if (p == nullptr)
    {
        return;
    }
    graphics::TextureDictionary& dictionary = graphics::TextureDictionary::GetInstance();
    // An id that is already in the dictionary is left alone, so repeated calls with the same
    // parameters do not add a second texture.
    if (dictionary.GetTexture(static_cast<uint32_t>(p->muiTexture)) != nullptr)
    {
        return;
    }
    HGTexture* t = new HGTexture(p->muiTexture);  // the id with the run-time bit, no size, no pixels
    // This registers an empty texture under the id, so that later lookups by Texture can find it;
    // no pixels are copied in this function.
    dictionary.AddTexture(t);
}
void FreeGrabbedFrameBuffer(const _sFBGrabParams* p)
{
    if (p == nullptr)
    {
        return;
    }
    // An id that was never grabbed, or is otherwise unknown, finds no texture and the call does
    // nothing.
    if (HGTexture* t = Texture(p->muiTexture))
    {
        HGFXMgr_SP::FreeGrabbedFrameBuffer(*t);
    }
}
}  // namespace

void InitFBEffectsEntries()
{
    // The functions above are local to this source file, so logic reaches them through this table,
    // which must be filled before its first call. Many share the same one-argument signature, so
    // the compiler would not notice two swapped assignments.
    ApiFBEffects_& t = ApiTable<ApiFBEffects_>(gApiFBEffects);
    t.ActivateFrameBufferDistortion = ActivateFrameBufferDistortion;
    t.ActivateFrameBufferRefraction = ActivateFrameBufferRefraction;
    t.EnableScreenSpaceDistortion = EnableScreenSpaceDistortion;
    t.EnableHighDynamicRange = EnableHighDynamicRange;
    t.SetHDRBloomFactor = SetHDRBloomFactor;
    t.SetHDRPixelThreshold = SetHDRPixelThreshold;
    t.SetHDRBlurFactor = SetHDRBlurFactor;
    t.EnableFrameBlur = EnableFrameBlur;
    t.SetDepthOfFieldParams = SetDepthOfFieldParams;
    t.SetBlurRatio = SetBlurRatio;
    t.SetBlurParameters = SetBlurParameters;
    t.EnableStencilShadowBlur = EnableStencilShadowBlur;
    t.EnableWrap = EnableWrap;
    t.SetWrapParams = SetWrapParams;
    t.EnablePaint = EnablePaint;
    t.SetPaintParams = SetPaintParams;
    t.GrabFrameBuffer = GrabFrameBuffer;
    t.FreeGrabbedFrameBuffer = FreeGrabbedFrameBuffer;
}
