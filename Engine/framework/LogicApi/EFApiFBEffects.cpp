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
    return std::min(1.0f, std::max(0.0f, v));
}

void ActivateFrameBufferDistortion(unsigned long object, unsigned long, unsigned long lod, unsigned long on,
                                   const _sFBDistortion* r)
{
    EF3dObj* m = Model(object);
    if (m == nullptr)
    {
        return;
    }
    if (on != 0)
    {
        if (r == nullptr || !Finite(r->mafColor0, 4) || !Finite(r->mafColor1, 4))
        {
            ApiReportOnce("ActivateFrameBufferDistortion", "a missing record or colours that are not numbers: refused");
            return;
        }
        instance::EF3dObjEffectMgr::sFBDistortion d;
        d.muiFlags = static_cast<uint32_t>(r->muiFlags);
        std::copy(r->mafColor0, r->mafColor0 + 4, d.mafColor0);
        std::copy(r->mafColor1, r->mafColor1 + 4, d.mafColor1);
        d.mpParam = r->mpParam;
        d.mpTexture = Texture(r->muiTexture);
        instance::EF3dObjEffectMgr::AddFBDistortionObject(m, &d);
    }
    else
    {
        instance::EF3dObjEffectMgr::RemoveFBDistortionObject(m);
    }
    m->ActivateLodObjState(on != 0 ? 1u : 0u, static_cast<uint32_t>(lod), EF3dObj::kStateDistortion);
}

void ActivateFrameBufferRefraction(unsigned long object, unsigned long, unsigned long lod, unsigned long on,
                                   const _sFBRefraction* r)
{
    EF3dObj* m = Model(object);
    if (m == nullptr)
    {
        return;
    }
    if (on != 0)
    {
        if (r == nullptr || !Finite(r->mafColor0, 4) || !Finite(r->mafColor1, 4) || !std::isfinite(r->mfScale))
        {
            ApiReportOnce("ActivateFrameBufferRefraction", "a missing record or values that are not numbers: refused");
            return;
        }
        instance::EF3dObjEffectMgr::sFBRefraction d;
        d.muiFlags = static_cast<uint32_t>(r->muiFlags);
        std::copy(r->mafColor0, r->mafColor0 + 4, d.mafColor0);
        std::copy(r->mafColor1, r->mafColor1 + 4, d.mafColor1);
        d.mfParam = r->mfScale;
        d.mpTexture = Texture(r->muiTexture);
        instance::EF3dObjEffectMgr::AddFBRefractionObject(m, &d);
    }
    else
    {
        instance::EF3dObjEffectMgr::RemoveFBRefractionObject(m);
    }
    m->ActivateLodObjState(on != 0 ? 1u : 0u, static_cast<uint32_t>(lod), EF3dObj::kStateRefraction);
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
        gpoGraphicsMgr->mfHDRPixelThreshold = v;
    }
}
void SetHDRBlurFactor(float v)
{
    if (gpoGraphicsMgr == nullptr || !Number("SetHDRBlurFactor", v))
    {
        return;
    }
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
        gpoGraphicsMgr->mbFrameBlurEnabled = static_cast<uint32_t>(on);
        gpoGraphicsMgr->mbFrameBlurFlag = static_cast<uint32_t>(option);
    }
}
void SetDepthOfFieldParams(float first, float second)
{
    if (gpoGraphicsMgr != nullptr && Number("SetDepthOfFieldParams", first) && Number("SetDepthOfFieldParams", second))
    {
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
    const unsigned char mode = (flags & 1) != 0 ? 1 : (flags & 2) != 0 ? 2 : 0;
    if (mode == 0)
    {
        ApiReportOnce("SetWrapParams", "flags that name no mode (0x1 own pass, 0x2 inside depth of field): warp off");
    }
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
    gpoGraphicsMgr->SetPaintParams(texture, x, y, radius);
}

void GrabFrameBuffer(const _sFBGrabParams* p)
{
    if (p == nullptr)
    {
        return;
    }
    graphics::TextureDictionary& dictionary = graphics::TextureDictionary::GetInstance();
    if (dictionary.GetTexture(static_cast<uint32_t>(p->muiTexture)) != nullptr)
    {
        return;
    }
    HGTexture* t = new HGTexture(p->muiTexture);  // the id with the run-time bit, no size, no pixels
    dictionary.AddTexture(t);
}
void FreeGrabbedFrameBuffer(const _sFBGrabParams* p)
{
    if (p == nullptr)
    {
        return;
    }
    if (HGTexture* t = Texture(p->muiTexture))
    {
        HGFXMgr_SP::FreeGrabbedFrameBuffer(*t);
    }
}
}  // namespace

void InitFBEffectsEntries()
{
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
