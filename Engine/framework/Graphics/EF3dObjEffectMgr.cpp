/*
 * Keeps per-object records for contours, sphere mapping, frame-buffer distortion and refraction,
 * and wraps the drawing of a surface in the effects its state bits ask for. The records sit in
 * static maps keyed by the object's address; callers add and remove them, and RenderFX looks them
 * up for the object it draws. For these four effects a state bit is not enough, an entry must
 * exist too. RenderFX copies what it finds into local structures, opens the effects, draws the
 * requested pass and closes them again.
 */
#include "Engine/framework/Graphics/EF3dObjEffectMgr.h"

#include <cmath>
#include <cstdlib>

#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGUVMatrixAnimEntry.h"
#include "Engine/Libraries/H/Graphics/WII/HGFXMgr_SP.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/framework/Graphics/EFShadowMgr.h"
#include "Engine/framework/Graphics/EFTexFader.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Math/DTRandom.h"

namespace instance
{
// Entries in these maps are not tied to the life of their object. They stay until a Remove call or
// Terminate, so an entry has to go before its object's address is reused, or a new object there
// would inherit the effect.
DTMap<uint32_t, EF3dObjEffectMgr::sFBDistortion, EF3dObjEffectMgr::KeyHash>
    EF3dObjEffectMgr::mFBDistortionObjects(37);
DTMap<uint32_t, EF3dObjEffectMgr::sFBRefraction, EF3dObjEffectMgr::KeyHash>
    EF3dObjEffectMgr::mFBRefractionObjects(37);
DTMap<uint32_t, EF3dObjEffectMgr::sSphereMappingData, EF3dObjEffectMgr::KeyHash>
    EF3dObjEffectMgr::mSphereMappingObjects(37);
DTMap<uint32_t, EF3dObjEffectMgr::sContourRenderingData, EF3dObjEffectMgr::KeyHash>
    EF3dObjEffectMgr::mContourObjects(37);
EFShadowCastEffect* EF3dObjEffectMgr::mpoShadowCastEffect = nullptr;

namespace
{
// The address serves only as a number and is not followed back to the object. The cast keeps the
// low 32 bits, which is exact where pointers are 4 bytes wide.
uint32_t Key(const EF3dObj* object)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
}
}  // namespace

// A null record is ignored and leaves any earlier entry as it was; it does not switch the effect
// off. The other Add functions keep the same rule.
void EF3dObjEffectMgr::AddFBDistortionObject(EF3dObj* o, const sFBDistortion* r)
{
    if (r != nullptr)
    {
        mFBDistortionObjects.Set(Key(o), *r);
    }
}
void EF3dObjEffectMgr::RemoveFBDistortionObject(EF3dObj* o)
{
    mFBDistortionObjects.Remove(Key(o));
}
EF3dObjEffectMgr::sFBDistortion* EF3dObjEffectMgr::GetFBDistortionObject(const EF3dObj* o)
{
    return mFBDistortionObjects.Find(Key(o));
}
void EF3dObjEffectMgr::AddFBRefractionObject(EF3dObj* o, const sFBRefraction* r)
{
    if (r != nullptr)
    {
        mFBRefractionObjects.Set(Key(o), *r);
    }
}
void EF3dObjEffectMgr::RemoveFBRefractionObject(EF3dObj* o)
{
    mFBRefractionObjects.Remove(Key(o));
}
EF3dObjEffectMgr::sFBRefraction* EF3dObjEffectMgr::GetFBRefractionObject(const EF3dObj* o)
{
    return mFBRefractionObjects.Find(Key(o));
}
void EF3dObjEffectMgr::AddSphereMappedObject(EF3dObj* o, const sSphereMappingData* r)
{
    if (r != nullptr)
    {
        mSphereMappingObjects.Set(Key(o), *r);
    }
}
void EF3dObjEffectMgr::RemoveSphereMappedObject(EF3dObj* o)
{
    mSphereMappingObjects.Remove(Key(o));
}
EF3dObjEffectMgr::sSphereMappingData* EF3dObjEffectMgr::GetSphereMappingData(EF3dObj* o)
{
    return mSphereMappingObjects.Find(Key(o));
}
void EF3dObjEffectMgr::AddContourObject(EF3dObj* o, sContourRenderingData* r)
{
    if (r != nullptr)
    {
        mContourObjects.Set(Key(o), *r);
    }
}
void EF3dObjEffectMgr::RemoveContourObject(EF3dObj* o)
{
    mContourObjects.Remove(Key(o));
}
// The record is returned writable because ContourPhase advances the phase kept in it from one draw
// to the next.
EF3dObjEffectMgr::sContourRenderingData* EF3dObjEffectMgr::GetContourData(EF3dObj* o)
{
    return mContourObjects.Find(Key(o));
}

// stateBit is a single bit, not a mask: 0x3 matches no case and gives 0.
uint32_t EF3dObjEffectMgr::GetCount(uint32_t stateBit)
{
    switch (stateBit)
    {
        case 0x1:
            return mContourObjects.GetCount();
        case 0x2:
            return mSphereMappingObjects.GetCount();
        case 0x4:
            return mFBDistortionObjects.GetCount();
        case 0x8:
            return mFBRefractionObjects.GetCount();
        default:
            return 0;
    }
}

// The shadow cast effect is only forgotten; the object it points to is not deleted here.
void EF3dObjEffectMgr::Terminate()
{
    mFBDistortionObjects.Clear();
    mFBRefractionObjects.Clear();
    mSphereMappingObjects.Clear();
    mContourObjects.Clear();
    mpoShadowCastEffect = nullptr;
}

// Pairs each bit with the same map as GetCount and RenderFX do, so a change to the pairing has to
// be made in all three. An unknown bit does nothing.
void EF3dObjEffectMgr::RemoveEntry(uint32_t stateBit, EF3dObj* object)
{
    switch (stateBit)
    {
        case 0x1:
            RemoveContourObject(object);
            break;
        case 0x2:
            RemoveSphereMappedObject(object);
            break;
        case 0x4:
            RemoveFBDistortionObject(object);
            break;
        case 0x8:
            RemoveFBRefractionObject(object);
            break;
        default:
            break;
    }
}

namespace
{
void ReportSkipped(uint32_t bit, const char* what)
{
    // The mask outlives the call, so an effect is reported once and not on each draw. After 0x4
    // and then 0x2 have been reported it holds 0x6.
    static uint32_t reported = 0;
    if ((reported & bit) == 0)
    {
        reported |= bit;
        DTPrintf("EF3dObjEffectMgr: %s is not drawn by this build: the surface is drawn as it is\n", what);
    }
}

void Copy4(float* to, const float* from)
{
    to[0] = from[0], to[1] = from[1], to[2] = from[2], to[3] = from[3];
}
void Copy4(float* to, const DTColor& c)
{
    to[0] = c.r, to[1] = c.g, to[2] = c.b, to[3] = c.a;
}

// Values of the registry's contour record.
enum ContourValue
{
    // Indices into mafValues, so their order is the layout of the record. kColor0 falls on 8 and
    // kColor1 on 12, each covering four floats, which means the record needs at least 16 values.
    kNearWidth = 0,
    kNearDistance,
    kFarWidth,
    kFarDistance,
    kPhase,
    kPhaseStep,
    kRangeLow,
    kRangeHigh,
    kColor0,
    kColor1 = kColor0 + 4,
};
}  // namespace

// d2 is a squared distance, so the two end cases compare squares and the root is taken only in
// between. With width 2 at distance 10 and width 1 at distance 30, d2 = 400 means distance 20 and
// gives 2 + 10 * (-1) / 20 = 1.5.
float EF3dObjEffectMgr::ContourWidth(const sContourRenderingData& c, float d2)
{
    const float* v = c.mafValues;
    if (d2 <= v[kNearDistance] * v[kNearDistance])
    {
        return v[kNearWidth];
    }
    if (d2 >= v[kFarDistance] * v[kFarDistance])
    {
        return v[kFarWidth];
    }
    // With non-negative distances the tests above already make the span positive; a negative
    // stored distance can still get here with a span that is not, and then takes the near width.
    const float span = v[kFarDistance] - v[kNearDistance];
    return span > 0.0f
               ? v[kNearWidth] + (std::sqrt(d2) - v[kNearDistance]) * (v[kFarWidth] - v[kNearWidth]) / span
               : v[kNearWidth];
}

// Advances the phase inside the record, so it moves once for each contour draw, not once per
// frame. Bit 0x1 wins over 0x2; with neither, phase is not written and the caller's initial value
// stands.
void EF3dObjEffectMgr::ContourPhase(sContourRenderingData& c, uint32_t& flags, float& phase)
{
    float* v = c.mafValues;
    flags = 0;
    if ((c.muiParam & 0x1) != 0)
    {
        flags = 1;
        // The phase is handed out before it advances, so the random step shows only at the next
        // draw.
        phase = v[kPhase];
        v[kPhase] += v[kPhaseStep] * (float)DTRand() / 32767.0f;
    }
    else if ((c.muiParam & 0x2) != 0)
    {
        flags = 1;
        v[kPhase] += v[kPhaseStep];
        // A single subtraction is enough to stay below 16 as long as the step itself is less than
        // 16.
        if (v[kPhase] >= 16.0f)
        {
            v[kPhase] -= 16.0f;
        }
        // The phase moves in jumps of 4: 6.5 truncates to 6, the integer division 6 / 4 gives 1,
        // and the result is 4; 15.9 gives 12.
        phase = 4.0f * (float)(((int32_t)std::trunc(v[kPhase]) / 4) % 4);  // 0, 4, 8 or 12
    }
}

// state picks the effects and mode picks the pass: opaque, transparent, or the whole surface for
// another value. object supplies the world matrix, the colours and the key for the maps.
void EF3dObjEffectMgr::RenderFX(uint32_t state, HGDynamicSurface* surface, sHGRenderData& renderData,
                                const DTMatrix** matrices, const DTMatrix* extra, uint32_t mode,
                                const sFXObject* object)
{
    const auto plain = [&]()
    {
        if (mode == kTransparentPass)
        {
            surface->RenderTransparent(renderData, matrices, extra);
        }
        else if (mode == kOpaquePass)
        {
            surface->RenderOpaque(renderData, matrices, extra);
        }
        else
        {
            surface->Render(renderData, matrices, extra, false, 0, HGDynamicSurface_BC::kAllGroups);
        }
    };
    // Several effects read the object's world matrix, so without an object or its matrix all of
    // them are skipped and the surface is drawn directly, whatever state says.
    if (object == nullptr || object->mpWorld == nullptr)
    {
        plain();
        return;
    }
    HGFXMgr_SP::BeginRender(*surface, renderData, matrices, extra);
    // Texture fades: the fader's records for the level drawn, in the graphics layer's form.
    EFTexFader* fader = gpoGraphicsMgr != nullptr ? gpoGraphicsMgr->mpoTexFader : nullptr;
    // Without a fader the fade bit is ignored. The same flag guards the closing steps, so what was
    // not opened is not closed.
    const bool withFade = (state & 0x40) != 0 && fader != nullptr;
    // Both arrays hold kMaxRecords entries, so BeginFade must not report more than that. faded has
    // to live until EndTexFader, which receives it again.
    sEFTexFaderMaterialData fades[EFTexFader::kMaxRecords];
    HGFXMgr_BC::sHGFXTexFaderMaterialData faded[EFTexFader::kMaxRecords];
    unsigned long fadeCount = 0;
    if (withFade)
    {
        fader->BeginFade(object->mpObject, object->muiLod, fades, &fadeCount);
        for (unsigned long i = 0; i < fadeCount; ++i)
        {
            faded[i] = {fades[i].muiFlags, fades[i].mpMaterial, fades[i].mpSource,
                        fades[i].mpTarget, fades[i].mfValueA,   fades[i].mfValueB};
        }
        HGFXMgr_SP::BeginTexFader((uint32_t)fadeCount, faded);
    }
    // The shadow kinds exclude each other.
    HGFXMgr_BC::sHGFXShadowData shadow = {};
    bool withShadow = false;
    // The order sets the priority: 0x10 hides 0x20, and either of them hides the 0x200 branch. Bit
    // 0x20 without a current cast effect leaves withShadow false, and the surface is drawn with no
    // shadow bracket.
    if ((state & 0x10) != 0)
    {
        shadow.muiFlags = 1;
        withShadow = true;
    }
    else if ((state & 0x20) != 0)
    {
        if (const EFShadowCastEffect* cast = GetShadowCastEffect())
        {
            // An odd kind gives 2 | 4 = 6, an even one 2 | 8 = 10.
            shadow.muiFlags = (cast->muiKind & 1) != 0 ? (2u | 4u) : (2u | 8u);
            shadow.mfLength = cast->mfLength;
            shadow.mPosition = cast->mPosition;
            shadow.mDirection = cast->mDirection;
            shadow.mfRadius = object->mfLocalRadius;
            shadow.mpWorld = object->mpWorld;
            withShadow = true;
        }
    }
    else if ((state & 0x200) != 0)
    {
        // renderData is the caller's object, so this bit is still set after the return.
        renderData.muiFlags |= 0x20;
    }
    if (withShadow)
    {
        HGFXMgr_SP::BeginShadowCast(shadow);
    }
    const bool withProjector = (state & 0x100) != 0;
    if (withProjector)
    {
        HGFXMgr_SP::BeginProjectorMapping();
    }
    // Declared outside the branches because the closing calls take the same structures again. The
    // zeros also stand for fields a branch leaves unset.
    HGFXMgr_BC::sHGFXContourRenderingData contour = {};
    HGFXMgr_BC::sHGFXFBDistortionData distortion = {};
    HGFXMgr_BC::sHGFXFBRefractionData refraction = {};
    HGFXMgr_BC::sHGFXSphereMappingData sphere = {};
    bool withContour = false, withDistortion = false, withRefraction = false, withSphere = false;
    if ((state & 0x1) != 0)
    {
        if (sContourRenderingData* c = GetContourData(object->mpObject))
        {
            const DTMatrix& w = *object->mpWorld;
            // With no current camera the distance stays 0, for which ContourWidth returns the near
            // width.
            float d2 = 0.0f;
            if (const HGCamera_BC* camera = HGCamera_BC::mpoCurrentCamera)
            {
                const DTMatrix& k = camera->GetTransfo() != nullptr ? camera->GetTransfo()->GetWMatrix()
                                                                    : camera->GetCameraMatrix();
                // Row 3 of a matrix holds its translation, so d2 is the squared distance from the
                // camera to the object's origin.
                const float dx = k[3][0] - w[3][0], dy = k[3][1] - w[3][1], dz = k[3][2] - w[3][2];
                d2 = dx * dx + dy * dy + dz * dz;
            }
            contour.mfWidth = ContourWidth(*c, d2);
            // Mirroring reverses the winding of the triangles, so the side to cull changes with
            // it.
            contour.muiCulling = object->mbMirrored ? 0x08 : 0x10;
            ContourPhase(*c, contour.muiFlags, contour.mfPhase);
            const bool ownRange = (c->muiParam & 0x4) != 0;
            // The record's own range counts only with bit 0x4; otherwise the range is -1 to 1.
            contour.mfRangeLow = ownRange ? c->mafValues[kRangeLow] : -1.0f;
            contour.mfRangeHigh = ownRange ? c->mafValues[kRangeHigh] : 1.0f;
            // Bit 0x8 selects the record's own two colours; without it the contour follows the
            // object's multiply and add colours.
            if ((c->muiParam & 0x8) != 0)
            {
                Copy4(contour.mafColor0, c->mafValues + kColor0);
                Copy4(contour.mafColor1, c->mafValues + kColor1);
            }
            else
            {
                Copy4(contour.mafColor0, object->moMultiply);
                Copy4(contour.mafColor1, object->moAdd);
            }
            withContour = true;
            HGFXMgr_SP::BeginContourRender(contour);
        }
    }
    // The pointer doubles as the flag for this effect: null means it is neither opened here nor
    // closed below.
    const HGUVMatrixAnimEntry* uv = (state & 0x80) != 0 ? object->mpUVMatrixList : nullptr;
    if (uv != nullptr)
    {
        HGFXMgr_SP::BeginUVMatrixAnim(*uv);
    }
    // Distortion shuts out refraction by its state bit, not by its entry: with 0x4 and 0x8 both
    // set, an object that has no distortion entry gets neither.
    if ((state & 0x4) != 0)
    {
        if (const sFBDistortion* r = GetFBDistortionObject(object->mpObject))
        {
            // Only the lowest flag bit is passed on. When it is clear, the blend colours keep
            // their initial zeros.
            distortion.muiFlags = (r->muiFlags & 1) != 0 ? 1 : 0;
            if (distortion.muiFlags != 0)
            {
                Copy4(distortion.mafBlendMultiply, object->moMultiply);
                Copy4(distortion.mafBlendAdd, object->moAdd);
            }
            distortion.mpWorld = object->mpWorld;
            distortion.mpParam = r->mpParam;
            Copy4(distortion.mafColor0, r->mafColor0);
            Copy4(distortion.mafColor1, r->mafColor1);
            distortion.mpTexture = r->mpTexture;
            // When the graphics layer does not draw the effect, the flag stays false, so the
            // closing call is skipped as well and the surface is still drawn below.
            withDistortion = HGFXMgr_SP::DrawsEffect(0x4);
            if (withDistortion)
            {
                HGFXMgr_SP::BeginFBDistortion(distortion);
            }
            else
            {
                ReportSkipped(0x4, "frame-buffer distortion");
            }
        }
    }
    else if ((state & 0x8) != 0)
    {
        if (const sFBRefraction* r = GetFBRefractionObject(object->mpObject))
        {
            refraction.muiFlags = (r->muiFlags & 1) != 0 ? 1 : 0;
            if (refraction.muiFlags != 0)
            {
                Copy4(refraction.mafBlendMultiply, object->moMultiply);
                Copy4(refraction.mafBlendAdd, object->moAdd);
            }
            refraction.mpWorld = object->mpWorld;
            Copy4(refraction.mafColor0, r->mafColor0);
            Copy4(refraction.mafColor1, r->mafColor1);
            refraction.mfParam = r->mfParam;
            refraction.mpTexture = r->mpTexture;
            withRefraction = HGFXMgr_SP::DrawsEffect(0x8);
            if (withRefraction)
            {
                HGFXMgr_SP::BeginFBRefraction(refraction);
            }
            else
            {
                ReportSkipped(0x8, "frame-buffer refraction");
            }
        }
    }
    // Stands outside the choice above, so sphere mapping can be combined with distortion or
    // refraction.
    if ((state & 0x2) != 0)
    {
        if (const sSphereMappingData* r = GetSphereMappingData(object->mpObject))
        {
            sphere.mpWorld = object->mpWorld;
            sphere.mpFilter = r->mapTextures[0];
            sphere.mpSphereMap = r->mapTextures[1];
            sphere.mpSecond = r->mapTextures[2];
            sphere.muiMode = 0;
            sphere.mafParams[0] = r->mafParams[0], sphere.mafParams[1] = r->mafParams[1];
            sphere.mafParams[2] = r->mafParams[2];
            sphere.muiParam = r->muiParam;
            withSphere = HGFXMgr_SP::DrawsEffect(0x2);
            if (withSphere)
            {
                HGFXMgr_SP::BeginSphereMapping(sphere);
            }
            else
            {
                ReportSkipped(0x2, "sphere mapping");
            }
        }
    }
    if (mode == kOpaquePass)
    {
        HGFXMgr_SP::RenderOpaque(*surface);
    }
    else if (mode == kTransparentPass)
    {
        HGFXMgr_SP::RenderTransparent(*surface);
    }
    else if ((state & 0x200) == 0)
    {
        // In the whole-surface mode bit 0x200 suppresses the draw, although the opening and
        // closing calls still run.
        HGFXMgr_SP::Render(*surface);
    }
    // Effects close largely in reverse order, starting with sphere mapping, which was opened last.
    // The shadow is an exception: it opens before the projector mapping and also closes before it.
    if (withSphere)
    {
        HGFXMgr_SP::EndSphereMapping(sphere);
    }
    if (withDistortion)
    {
        HGFXMgr_SP::EndFBDistortion(distortion);
    }
    if (withRefraction)
    {
        HGFXMgr_SP::EndFBRefraction(refraction);
    }
    if (uv != nullptr)
    {
        HGFXMgr_SP::EndUVMatrixAnim(*uv);
    }
    if (withContour)
    {
        HGFXMgr_SP::EndContourRender(contour);
    }
    if (withShadow)
    {
        HGFXMgr_SP::EndShadowCast(shadow);
    }
    if (withProjector)
    {
        HGFXMgr_SP::EndProjectorMapping();
    }
    if (withFade)
    {
        // Gets the same count and records as BeginTexFader; a count of 0 is opened and closed like
        // any other.
        HGFXMgr_SP::EndTexFader((uint32_t)fadeCount, faded, *surface);
    }
    HGFXMgr_SP::EndRender(*surface);
    // After the restore of the bracket, which would otherwise take back a target made permanent.
    if (withFade)
    {
        fader->EndFade(object->mpObject, object->muiLod);
    }
}
}  // namespace instance
