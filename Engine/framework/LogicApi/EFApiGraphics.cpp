// gApiGraphics: thin adaptors to the graphics manager's render phases and settings and to the model
// instances of game objects. Entries labelled model do nothing without the object or its model instance.
#include <algorithm>

#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/framework/Graphics/EFTexFader.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace
{
// The dome's render group is drawn by RenderDome alone.
const unsigned long long kWithoutDome = ~(1ull << 63);

// Null without a graphics manager: every entry then does nothing.
EFGraphicsMgr* G()
{
    return gpoGraphicsMgr;
}

// Resolves the handle again on every call, so no entry holds an instance pointer between calls.
// Null stands both for a missing world manager and for a lookup that finds nothing, so callers
// need only one test.
database::GameObjectInstance* Obj(unsigned long object)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    return world != nullptr ? world->GetGameObject(object) : nullptr;
}

// Folds "no such object" and "object without a model" into one null. ForceFixedLOD, which reports
// the two cases apart, has to ask Obj first.
EF3dObj* Model(unsigned long object)
{
    database::GameObjectInstance* o = Obj(object);
    return o != nullptr ? o->mpModel : nullptr;
}

// The inner max runs first, then the min: -0.5 becomes 0, 1.7 becomes 1. The order of the
// arguments matters for NaN: std::max(0.0f, v) returns its first argument when the comparison
// fails, so NaN comes out as 0. Swapping them would let NaN through.
float Clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}

// Pins each channel to 0-1 rather than refusing the colour, so a red of 1.5 is passed on as 1.
DTColor FromLogic(const CColor_& c)
{
    DTColor out;
    out.SetRGBA(Clamp01(c.mfRed), Clamp01(c.mfGreen), Clamp01(c.mfBlue), Clamp01(c.mfAlpha));
    return out;
}

// No clamp on the way out: logic sees the channels as the model reports them. The values are given
// by position, so they must stay in the order of the fields of CColor_.
CColor_ ToLogic(const DTColor& c)
{
    return CColor_{c.r, c.g, c.b, c.a};
}

// Both the graphics manager and its fader have to exist. The parameter record is tested for null
// here, but its contents are left to FadeTo.
void TexFaderPlay(unsigned long object, const _sTexFaderParams* params)
{
    EF3dObj* m = Model(object);
    if (m != nullptr && params != nullptr && G() != nullptr && G()->mpoTexFader != nullptr)
    {
        G()->mpoTexFader->FadeTo(m, params);
    }
}

// Both colours are read as soon as a model is found, so the caller must pass two real pointers.
// The second argument is ignored.
void SetGameObjBlendColor(unsigned long object, unsigned long, const CColor_* multiply, const CColor_* add)
{
    if (EF3dObj* m = Model(object))
    {
        m->SetBlendingColor(FromLogic(*multiply), FromLogic(*add));
    }
}
// Without a model neither output is written, so a caller that must tell the cases apart presets
// them. With a model both pointers are written and must be real.
void GetGameObjBlendColor(unsigned long object, unsigned long, CColor_* multiply, CColor_* add)
{
    if (EF3dObj* m = Model(object))
    {
        // The model fills engine colours, which are then converted one by one; logic's CColor_ is
        // a different type and cannot be passed straight in.
        DTColor mul, plus;
        m->GetBlendingColor(mul, plus);
        *multiply = ToLogic(mul);
        *add = ToLogic(plus);
    }
}
// Shared check of the record for the two UV-matrix entries. needsMatrix is false only when an
// animation is being switched off, because removal uses just the material and the level. So a
// record with a null matrix passes with on = 0 and is refused, with a printed line, with on = 1.
bool UVRecordUsable(const _sUVMatrixAnimData* data, bool needsMatrix, const char* entry)
{
    // data is tested first, as the second half reads through it.
    if (data == nullptr || (needsMatrix && data->mpMatrix == nullptr))
    {
        DTPrintf("gApiGraphics.%s: no UV-matrix record (or no matrix in it), refused\n", entry);
        return false;
    }
    return true;
}
// Any nonzero value of on adds the animation, 0 removes it. The model is looked up before the
// record is checked, so a vanished object returns without printing anything.
void ActivateUVMatrixAnimation(unsigned long object, unsigned long, unsigned long lod, unsigned long on,
                               const _sUVMatrixAnimData* data)
{
    EF3dObj* m = Model(object);
    if (m == nullptr || !UVRecordUsable(data, on != 0, "ActivateUVMatrixAnimation"))
    {
        return;
    }
    if (on != 0)
    {
        m->AddUVMatrixAnim(uint32_t(data->muiMaterial), data->mpMatrix, uint32_t(lod));
    }
    else
    {
        // Removal names the animation by material and level alone, so these must be the values it
        // was added with.
        m->RemoveUVMatrixAnim(uint32_t(data->muiMaterial), uint32_t(lod));
    }
}
// An update is meaningless without a matrix, so unlike switching off it always demands one.
void UpdateUVMatrixAnimation(unsigned long object, unsigned long, unsigned long lod, const _sUVMatrixAnimData* data)
{
    EF3dObj* m = Model(object);
    if (m != nullptr && UVRecordUsable(data, true, "UpdateUVMatrixAnimation"))
    {
        m->UpdateUVMatrixAnim(uint32_t(data->muiMaterial), data->mpMatrix, uint32_t(lod));
    }
}
// A null pointer is the only error reported. Without a graphics manager the result is still EFR_OK
// and *mode keeps the caller's value.
long GraphicsGetDisplayMode(uint32_t* mode)
{
    if (mode == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    if (EFGraphicsMgr* g = G())
    {
        *mode = static_cast<uint32_t>(g->GetDisplayMode());
    }
    return EFR_OK;
}
// 0 means there is no manager to ask, so a caller that divides by the rate must test for it.
float GraphicsGetHardwareRefreshRate()
{
    return G() != nullptr ? G()->GetHardwareRefreshRate() : 0.0f;
}
void SetRenderCB(unsigned long object, unsigned long callback)
{
    // A vanished object installs a callback without one, which the graphics manager takes as none.
    if (G() != nullptr)
    {
        // The all-ones handle means "no object" and skips the lookup; any other handle goes
        // through Obj.
        G()->SetRenderCB(object == 0xFFFFFFFFul ? nullptr : Obj(object), callback);
    }
}
void SetPostRenderHudCB(void (*callback)())
{
    if (G() != nullptr)
    {
        G()->SetPostRenderHudCB(callback);
    }
}
// The conditional inside the if yields null without a manager, so one test covers both the manager
// and the camera, and the body can use G() without asking again.
void PrepareRender(unsigned long camera)
{
    if (EFCamera* c = G() != nullptr ? G()->GetCamera(camera) : nullptr)
    {
        G()->PrepareRender(c);
    }
}
// The camera comes from the graphics manager but the work is done by the world manager, so both
// must exist before the camera is looked up.
void PrepareObjectRender(unsigned long camera)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    if (EFCamera* c = G() != nullptr && world != nullptr ? G()->GetCamera(camera) : nullptr)
    {
        world->PrepareObjectRender(*c);
    }
}
// The camera only decides whether anything happens: neither call receives it. An unknown camera
// therefore skips both steps.
void PostRender(unsigned long camera)
{
    if (G() != nullptr && G()->GetCamera(camera) != nullptr)
    {
        G()->PostRenderDynamicGeometries();
        G()->PostRenderEnvClones();
    }
}
// The result is 0 with or without a manager, so it says nothing about success.
unsigned long SimpleWaterInit(unsigned long texture, float a, float b, unsigned long c)
{
    if (G() != nullptr)
    {
        G()->SimpleWaterInit(texture, a, b, c);
    }
    return 0;
}
void SimpleWaterRender()
{
    if (G() != nullptr)
    {
        G()->SimpleWaterRender();
    }
}
void SimpleWaterClear()
{
    if (G() != nullptr)
    {
        G()->SimpleWaterClear();
    }
}
void SuppressScreenSaver(unsigned long on)
{
    if (G() != nullptr)
    {
        G()->SuppressScreenSaver(on);
    }
}

// The phases without arguments, each the graphics manager's operation of that name.
template <void (EFGraphicsMgr::*kPhase)()>
void Phase()
{
    // The method is a template argument, so each instantiation is a plain function without
    // parameters and can be stored in a table slot as it stands.
    if (G() != nullptr)
    {
        (G()->*kPhase)();
    }
}
// Clears bit 63 before the mask reaches the manager, so a caller asking for every group does not
// draw the dome a second time: a mask of all ones arrives as 0x7FFFFFFFFFFFFFFF, and a mask of bit
// 63 alone arrives as 0.
template <void (EFGraphicsMgr::*kPhase)(unsigned long long)>
void GameObjectPhase(unsigned long long mask)
{
    if (G() != nullptr)
    {
        (G()->*kPhase)(mask & kWithoutDome);
    }
}
// Passes all 64 bits on, bit 63 included. It serves the dynamic geometries, while the game object
// phases use the filtering version above.
template <void (EFGraphicsMgr::*kPhase)(unsigned long long)>
void MaskPhase(unsigned long long mask)
{
    if (G() != nullptr)
    {
        (G()->*kPhase)(mask);
    }
}
// A separate template is needed because a method pointer used as a template argument must match
// the parameter type exactly, and these phases take an unsigned long.
template <void (EFGraphicsMgr::*kPhase)(unsigned long)>
void Mask32Phase(unsigned long mask)
{
    if (G() != nullptr)
    {
        (G()->*kPhase)(mask);
    }
}
// Empty, but the slot is still filled so that logic may call it. Game objects are drawn through
// the pre-render, opaque and transparent entries instead.
void RenderGameObjects(unsigned long long, unsigned long) {}
// Reduces any nonzero value to 1, so -1 switches on just as 1 does.
void EnableAARender(long on)
{
    if (G() != nullptr)
    {
        G()->EnableAARender(on != 0 ? 1 : 0);
    }
}
// Despite the name this advances the HUD by dt; drawing is left to the two entries that follow.
void PrepareHud(float dt)
{
    if (G() != nullptr)
    {
        G()->UpdateHud(dt);
    }
}
// The same manager operation as RenderHudTexture, with texture 0, no clear and no stencil write.
void RenderHud(unsigned long window)
{
    if (G() != nullptr)
    {
        G()->RenderHud(window, 0, false, false);
    }
}
void RenderHudTexture(unsigned long window, unsigned long texture, long clear, long stencilWrite)
{
    if (G() != nullptr)
    {
        G()->RenderHud(window, texture, clear != 0, stencilWrite != 0);
    }
}
void RenderScaleform() {}
void FlipRender(float dt)
{
    if (G() != nullptr)
    {
        G()->FlipRender(dt);
    }
}
// Reports a missing object, a missing model and a refused level with three different codes. Obj is
// asked first because Model alone returns null for the first two.
long ForceFixedLOD(unsigned long object, unsigned long, long level)
{
    if (Obj(object) == nullptr)
    {
        return EFR_NO_GAME_OBJECT;
    }
    EF3dObj* m = Model(object);
    if (m == nullptr)
    {
        return EFR_NO_MODEL;
    }
    return m->ForceLod(level) ? EFR_OK : EFR_OUT_OF_RANGE;
}
// The second argument is ignored. The ids are narrowed to 32 bits and passed on unchecked; without
// a model nothing happens and nothing is reported.
void ReplaceTexture(unsigned long object, unsigned long, unsigned long layer, unsigned long oldTexture,
                    unsigned long newTexture)
{
    if (EF3dObj* m = Model(object))
    {
        m->ReplaceTexture(uint32_t(layer), uint32_t(oldTexture), uint32_t(newTexture));
    }
}
void ReplacePalette(unsigned long object, unsigned long, unsigned long texture, unsigned long oldPalette,
                    unsigned long newPalette)
{
    if (EF3dObj* m = Model(object))
    {
        m->ReplacePalette(uint32_t(texture), uint32_t(oldPalette), uint32_t(newPalette));
    }
}
// && binds tighter than the conditional, so the result is 1 only when a manager exists and accepts
// the change. 0 covers both failures.
long SetWidescreenMode(unsigned long camera, long wide)
{
    return G() != nullptr && G()->SetWidescreenMode(camera, wide != 0) ? 1 : 0;
}
// Returns 1 even for a null pointer; the answer itself goes through wide. The limit of 1.5 lies
// between the two usual shapes: 4:3 is about 1.33 and gives 0, 16:9 is about 1.78 and gives 1.
long IsConsoleWidescreen(long* wide)
{
    if (wide != nullptr)
    {
        *wide = HGGraphicsMgr::GetInstance()->GetSoftwareAspectRatio() > 1.5f ? 1 : 0;
    }
    return 1;
}
}  // namespace

// The functions above are local to this unit, so logic can reach them only through the slots
// filled here. InitGraphicsSettingEntries fills other slots of the same table; the two sets do not
// overlap, so either may run first.
void InitGraphicsEntries()
{
    ApiGraphics_& t = ApiTable<ApiGraphics_>(gApiGraphics);
    t.TexFaderPlay = TexFaderPlay;
    t.SetGameObjBlendColor = SetGameObjBlendColor;
    t.ActivateUVMatrixAnimation = ActivateUVMatrixAnimation;
    t.UpdateUVMatrixAnimation = UpdateUVMatrixAnimation;
    t.GetGameObjBlendColor = GetGameObjBlendColor;
    t.GraphicsGetDisplayMode = GraphicsGetDisplayMode;
    t.GraphicsGetHardwareRefreshRate = GraphicsGetHardwareRefreshRate;
    t.SetRenderCB = SetRenderCB;
    t.SetPostRenderHudCB = SetPostRenderHudCB;
    t.PrepareRender = PrepareRender;
    t.PrepareObjectRender = PrepareObjectRender;
    t.PostRender = PostRender;
    t.SimpleWaterInit = SimpleWaterInit;
    t.SimpleWaterRender = SimpleWaterRender;
    t.SimpleWaterClear = SimpleWaterClear;
    t.SuppressScreenSaver = SuppressScreenSaver;
    t.ClearRender = Phase<&EFGraphicsMgr::ClearRender>;
    t.BeginRender = Phase<&EFGraphicsMgr::BeginRender>;
    t.PrepareSnapShot = Phase<&EFGraphicsMgr::PrepareSnapShot>;
    t.RenderDome = Phase<&EFGraphicsMgr::RenderDome>;
    // The Map and Clones slots lead to the manager's EnvMap and EnvClones methods, so search for
    // those names when following a call.
    t.RenderOpaqueMap = Phase<&EFGraphicsMgr::RenderOpaqueEnvMap>;
    t.RenderTransparentMap = Phase<&EFGraphicsMgr::RenderTransparentEnvMap>;
    t.RenderOpaqueClones = Phase<&EFGraphicsMgr::RenderOpaqueEnvClones>;
    t.RenderTransparentClones = Phase<&EFGraphicsMgr::RenderTransparentEnvClones>;
    t.RenderGameObjects = RenderGameObjects;
    // These three must stay on GameObjectPhase: with MaskPhase the dome's group would be drawn
    // here too.
    t.PreRenderOTGameObjects = GameObjectPhase<&EFGraphicsMgr::PreRenderOTGameObjects>;
    t.RenderOpaqueGameObjects = GameObjectPhase<&EFGraphicsMgr::RenderOpaqueGameObjects>;
    t.RenderTransparentGameObjects = GameObjectPhase<&EFGraphicsMgr::RenderTransparentGameObjects>;
    t.RenderOpaqueDynamicGeometries = MaskPhase<&EFGraphicsMgr::RenderOpaqueDynamicGeometries>;
    t.RenderTransparentDynamicGeometries = MaskPhase<&EFGraphicsMgr::RenderTransparentDynamicGeometries>;
    t.RenderParticles = Mask32Phase<&EFGraphicsMgr::RenderParticles>;
    t.RenderOpaqueBillboards = Mask32Phase<&EFGraphicsMgr::RenderOpaqueBillboards>;
    t.RenderTransparentBillboards = Mask32Phase<&EFGraphicsMgr::RenderTransparentBillboards>;
    t.RenderMotionTrails = Phase<&EFGraphicsMgr::RenderMotionTrails>;
    t.RenderDebugGraphics = Phase<&EFGraphicsMgr::RenderDebugGraphics>;
    t.RenderWater = Phase<&EFGraphicsMgr::RenderWater>;
    t.RenderHighDynamicRange = Phase<&EFGraphicsMgr::RenderHighDynamicRange>;
    t.RenderBlurEffect = Phase<&EFGraphicsMgr::RenderBlurEffect>;
    t.RenderPaintEffect = Phase<&EFGraphicsMgr::RenderPaintEffect>;
    t.RenderStencilShadowBlurEffect = Phase<&EFGraphicsMgr::RenderStencilShadowBlurEffect>;
    t.RenderDofEffect = Phase<&EFGraphicsMgr::RenderDofEffect>;
    t.RenderWrapEffect = Phase<&EFGraphicsMgr::RenderWrapEffect>;
    t.EndRender = Phase<&EFGraphicsMgr::EndRender>;
    t.EndAARender = Phase<&EFGraphicsMgr::EndAARender>;
    t.EnableAARender = EnableAARender;
    t.PrepareHud = PrepareHud;
    t.RenderHud = RenderHud;
    t.RenderHudTexture = RenderHudTexture;
    t.RenderScaleform = RenderScaleform;
    t.RenderCollMap = Phase<&EFGraphicsMgr::RenderCollMap>;
    // This slot and the next say Render but run the manager's Generate methods.
    t.RenderStencilShadows = Phase<&EFGraphicsMgr::GenerateStencilShadows>;
    t.RenderShadowTextures = Phase<&EFGraphicsMgr::GenerateDropdownShadows>;
    t.FlushShadowTextures = Phase<&EFGraphicsMgr::FlushShadowTextures>;
    t.FlipRender = FlipRender;
    t.BeginScreenSpaceDistortion = Phase<&EFGraphicsMgr::BeginScreenSpaceDistortion>;
    t.EndScreenSpaceDistortion = Phase<&EFGraphicsMgr::EndScreenSpaceDistortion>;
    t.RenderScreenSpaceDistortion = Phase<&EFGraphicsMgr::RenderScreenSpaceDistortion>;
    t.RenderAllVfx = Phase<&EFGraphicsMgr::RenderAllVfx>;
    t.ForceFixedLOD = ForceFixedLOD;
    t.ReplaceTexture = ReplaceTexture;
    t.ReplacePalette = ReplacePalette;
    t.SetWidescreenMode = SetWidescreenMode;
    t.IsConsoleWidescreen = IsConsoleWidescreen;
}
