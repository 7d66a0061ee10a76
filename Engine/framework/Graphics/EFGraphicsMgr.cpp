/*
 * Runs the game's frame on top of the hardware graphics layer and owns the cameras, the HUD
 * manager and the texture fader. Render takes the first active camera and either hands the frame
 * to a registered logic callback or runs a fixed sequence of phases, from clear to HUD, and then
 * flips. The phases share mpoRenderCamera: those that draw for a camera do nothing while it is
 * null, and many also ask for a render flag on it. World content is drawn through mpoWorld, which
 * may be null, and full-screen effects through HGFXMgr from settings stored here. Cameras live in
 * an active and an inactive list, both sorted by index, and callers hold handles to them.
 * Construction starts the hardware, Initialize and Terminate bracket the subsystems, and
 * destruction stops the hardware.
 */
#include "Engine/framework/Graphics/EFGraphicsMgr.h"

#include <algorithm>

#include "Engine/Libraries/H/Graphics/GPUScopedFrameEvent_BC.h"
#include "Engine/Libraries/H/Graphics/HGDynamicSurface_BC.h"
#include "Engine/Libraries/H/Graphics/HGFXMgr.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/HomeMenu/HomeMenu.h"
#include "Engine/framework/GameLogic/EFGameLogicMgr.h"
#include "Engine/Libraries/H/Graphics/WII/HGBillboard_SP.h"
#include "Engine/Libraries/H/Graphics/WII/HGMotionTrail.h"
#include "Engine/framework/Graphics/EFBillboardMgr.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFDynamicGeometryMgr.h"
#include "Engine/framework/Graphics/EFHudMgr.h"
#include "Engine/framework/Graphics/EFMotionTrailMgr.h"
#include "Engine/framework/Graphics/EFProjectorMgr.h"
#include "Engine/framework/Graphics/EFShadowMgr.h"
#include "Engine/framework/Graphics/EFTexFader.h"
#include "Engine/Libraries/H/Graphics/HGTexture_BC.h"
#include "Engine/framework/Graphics/EFWorldRenderInterface.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Stream/DTIniFile.h"

// Set at the top of the constructor and cleared by the destructor. The texture destroy hook
// reaches the manager through this pointer, so it has to be tested for null there.
EFGraphicsMgr* gpoGraphicsMgr = nullptr;
// A replaceable function pointer, shared by all instances because it is static. It starts on the
// game logic's runner, and SetCallbackRunner can put that default back.
EFGraphicsMgr::CallbackRunner EFGraphicsMgr::mspfnRunCallback = &EFGameLogicMgr::ExecLogicCallback;

namespace
{
// The aspect ratios as the graphics layer has always stored them (not 16/9 and 4/3).
const float kHardwareAspectRatio = 640.0f / 456.0f;
const float kWideAspectRatio = 1.777777f;
const float kNarrowAspectRatio = 1.333333f;

HGGraphicsMgr& Hardware()
{
    return *HGGraphicsMgr::GetInstance();
}

// The low 12 bits of a handle are the camera index, and the bits above are ignored. For example
// 0x12003 gives 3, and a bare index such as 3 also gives 3, which lets CreateCamera probe
// GetCamera with plain numbers.
uint32_t IndexOf(unsigned long handle)
{
    return static_cast<uint32_t>(handle) & 0xFFFu;
}

// Depth bias around a pass.
struct DepthBias
{
    DepthBias() { goHGRenderStateMgr.EnableDepthBias(); }
    ~DepthBias() { goHGRenderStateMgr.DisableDepthBias(); }
};
}  // namespace

// Builds the hardware start options from the ini settings. A missing key never fails: integers
// take the given fallback and booleans read as false.
HGGraphicsMgr_SP::sOptions EFGraphicsMgr::ReadStartOptions(const DTIniFile& settings)
{
    auto integer = [&](const char* key, int32_t fallback)
    {
        const IniListNode* node = settings.FindEntry(key);
        return node ? node->GetIntValue() : fallback;
    };
    auto boolean = [&](const char* key)
    {
        const IniListNode* node = settings.FindEntry(key);
        return node && node->GetBoolValue() != 0;
    };
    HGGraphicsMgr_SP::sOptions options;
    const int32_t maxFps = integer("MaxFPS", 120);
    // Picks one of three refresh modes from the frame cap. The default of 120 gives 0, exactly 60
    // or 50 gives 1, and everything else up to 60, such as 30 or 55, gives 2.
    options.muRefreshMode = maxFps > 60 ? 0u : (maxFps == 60 || maxFps == 50) ? 1u : 2u;
    // Without an entry the FIFO gets 0x100000 bytes, which is 1 MiB.
    options.muFifoSize = (uint32_t)integer("FifoSize", 0x100000);
    options.mbAntiAlias = integer("AntiAliasMode", 0) > 0;
    options.mbDeepZBuffer = boolean("DeepZBuffer");
    options.mbFrameBuffersInMem2 = boolean("WiiFBMem2");
    return options;
}

// The initialiser list holds the defaults of each effect, all switched off. The body then starts
// the hardware in a fixed order, because later steps read what earlier ones set up. The 640 by 480
// size is a placeholder until the render context reports the real one.
EFGraphicsMgr::EFGraphicsMgr(const EFAppContext&)
    : muiScreenWidth(640),
      muiScreenHeight(480),
      mbHDREnabled(0),
      mfHDRBloomFactor(1.0f),
      mfHDRPixelThreshold(0.5f),
      mfHDRBlurFactor(0.0f),
      mbFrameBlurEnabled(0),
      mbFrameBlurFlag(0),
      mfBlurNear(0.0f),
      mfBlurFar(100.0f),
      mfBlurRatio(1.0f),
      miBlurMode(0),
      mafBlurConstants{0.0f, 0.0f, 1.0f},
      muiBlurConstant(5),
      mbStencilShadowBlurEnabled(0),
      mbDofEnabled(0),
      mucDofType(0),
      mfDofNearFocus(1.0f),
      mfDofFarFocus(10.0f),
      mfDofNearPlane(1.0f),
      mfDofFarPlane(10.0f),
      mbWrapEnabled(0),
      mucWrapMode(1),
      mfWrapSpeed(0.3f),
      miWrapParam1(11),
      miWrapParam2(127),
      mfWrapParam3(4.0f),
      mbPaintEnabled(0),
      muiPaintTexture(0),
      mfPaintParam1(0.0f),
      mfPaintParam2(0.0f),
      mfPaintParam3(0.0f),
      mfFrameTime(0.0f),
      muiFrameCount(1),
      mpoRenderCamera(nullptr),
      mpoRenderCBObject(nullptr),
      muiRenderCBId(0),
      mbScreenSpaceDistortion(0),
      mpoTexFader(new EFTexFader()),
      mpoWorld(nullptr),
      mpfnPostRenderHudCB(nullptr),
      muiRenderedFrames(0)
{
    gpoGraphicsMgr = this;
    // The options are a local passed by pointer, read from the settings before the renderer
    // starts, so later changes to the ini values do not reach this start.
    HGGraphicsMgr_SP::sOptions options = ReadStartOptions(DTIniFile::GetInstance());
    Hardware().InitRenderer();
    Hardware().Start(&options);
    goHGRenderStateMgr.Initialize();
    goHGRenderStateMgr.Update();
    HGGraphicsMgr_SP::sHGRenderContext render;
    // The context is read after Start, so the size stored here is the one the started hardware
    // reports.
    Hardware().GetRenderContext(render);
    muiScreenWidth = render.muWidth;
    muiScreenHeight = render.muHeight;
    const bool wide = HGGraphicsMgr_SP::IsConsoleWidescreen();
    Hardware().SetHardwareAspectRatio(kHardwareAspectRatio);
    Hardware().SetSoftwareAspectRatio(wide ? kWideAspectRatio : kNarrowAspectRatio);
    // The narrow ratio doubles as the widescreen scale: 16/9 divided by 4/3 is again 4/3, about
    // 1.333333. On a narrow display the factor is 1, which means no scaling.
    Hardware().SetAspectScaleFactor(wide ? kNarrowAspectRatio : 1.0f);
    // Created here but not initialised. Initialize calls Init on it once the subsystems it follows
    // are up.
    gpoHudMgr = new EFHudMgr();
    // A texture that goes ends the fades that show it.
    HGTexture_BC::SetDestroyHook([](const HGTexture_BC* t)
    {
        // The lambda captures nothing, so it finds the fader through the global. Both tests matter
        // because textures can be destroyed while there is no manager or no fader.
        if (gpoGraphicsMgr != nullptr && gpoGraphicsMgr->mpoTexFader != nullptr)
        {
            gpoGraphicsMgr->mpoTexFader->ForgetTexture(t);
        }
    });
}

EFGraphicsMgr::~EFGraphicsMgr()
{
    // The cameras are the manager's, whoever asked for them (logic makes most): they go before the
    // graphics layer stops.
    for (CameraList* list : {&moActiveCameras, &moInactiveCameras})
    {
        for (EFCamera* camera : *list)
        {
            // Terminate comes before delete for each camera, the same order DestroyCamera uses.
            // The list is cleared only after the loop, so nothing is erased while it is being
            // walked.
            camera->Terminate();
            delete camera;
        }
        list->clear();
    }
    mpoRenderCamera = nullptr;
    delete gpoHudMgr;
    gpoHudMgr = nullptr;
    // The hook goes before the fader it calls into. In the other order, a texture destroyed while
    // the fader is being deleted would call ForgetTexture on a dying object.
    HGTexture_BC::SetDestroyHook(nullptr);
    delete mpoTexFader;
    mpoTexFader = nullptr;
    Hardware().Stop();
    // Clears the global only if it still points here, so destroying one manager does not unhook
    // another that was constructed later.
    if (gpoGraphicsMgr == this)
    {
        gpoGraphicsMgr = nullptr;
    }
}

// Second stage of start-up, after the constructor. The pipeline, material and shadow managers come
// up before the HUD, whose Init uses the two aspect values the constructor stored in the hardware
// layer. The HUD's result is the return value.
uint32_t EFGraphicsMgr::Initialize()
{
    goHGPipelineMgr.Initialize();
    goHGMaterialMgr.Initialize();
    goShadowMgr.Initialize();
    return gpoHudMgr->Init(Hardware().GetSoftwareAspectRatio(), Hardware().GetAspectScaleFactor());
}

// Shuts the subsystems down but frees neither the HUD manager, the fader nor the cameras, which
// the destructor does. It has to run before destruction because it uses gpoHudMgr and mpoTexFader
// without testing them.
void EFGraphicsMgr::Terminate()
{
    // Drops the logic callback first, so no later frame can call into a game object that may be
    // gone.
    mpoRenderCBObject = nullptr;
    muiRenderCBId = 0;
    gpoHudMgr->Terminate();
    mpoTexFader->Terminate();
    goShadowMgr.Terminate();
    goProjectorMgr.Terminate();
    goHGMaterialMgr.Terminate();
    HGBillboard_SP::Terminate();
    HGMotionTrail::Terminate();
    goHGPipelineMgr.Terminate();
    HGDynamicSurface_BC::Terminate();
    Hardware().Terminate();
    HGFXMgr::Terminate();
}

// --- the frame ---

void EFGraphicsMgr::Render(float dt)
{
    // Counts calls, not pictures: the counter also rises when there is no active camera and the
    // method returns early.
    ++muiRenderedFrames;
    EFCamera* first = GetFirstActiveCamera();
    if (first == nullptr)
    {
        return;  // no frame is started: the previous picture stays
    }
    Hardware().InitFrame();
    RenderCamera(first, dt);
}

// Draws one frame for one camera. mpoRenderCamera is set for the duration and cleared on both ways
// out, so a phase called afterwards finds no camera and does nothing.
void EFGraphicsMgr::RenderCamera(EFCamera* camera, float dt)
{
    mpoRenderCamera = camera;
    // Each frame starts with stencil writing and reading off, whatever the previous frame or a
    // callback left enabled.
    EnableStencilWrite(0);
    EnableStencilRead(0);
    // A registered callback replaces the whole fixed sequence, HUD and flip included. It is
    // expected to call the phases it wants itself.
    if (mpoRenderCBObject != nullptr)
    {
        RunCallback();
        mpoRenderCamera = nullptr;
        return;
    }
    if (Hardware().IsAAEnabled())
    {
        // Two halves, as for a callback: the whole sequence for each, the HUD advanced once; the plain
        // flip presents nothing in this mode, the bottom half's flip presents the frame.
        Hardware().StartAATop();
        RenderPasses(camera, dt, true);
        Hardware().EndAATop();
        Hardware().StartAABottom();
        RenderPasses(camera, dt, false);
        // Draws the home menu icon as part of the bottom half. It must stay ahead of Flip(2), or
        // the icon would come after the frame has been presented.
        FlipRender(dt);
        Hardware().Flip(2);
    }
    else
    {
        RenderPasses(camera, dt, true);
        FlipRender(dt);
    }
    mpoRenderCamera = nullptr;
}

// The standard order of a frame: opaque content, then transparent content, then particles,
// billboards and trails, then screen effects, then the HUD. With anti-aliasing it runs twice per
// frame, so anything that advances state with time belongs behind updateHud, or it would move at
// double speed.
void EFGraphicsMgr::RenderPasses(EFCamera* camera, float dt, bool updateHud)
{
    ClearRender();
    {
        GPUScopedFrameEvent_BC event("Render Begin");
        if (mpoRenderCamera != nullptr)
        {
            mpoRenderCamera->Begin();
            if (mpoWorld != nullptr)
            {
                mpoWorld->PrepareRender(*mpoRenderCamera);
            }
        }
    }
    // Has to follow Begin, because it ends the camera, draws the shadow textures and begins the
    // camera again. It also opens the projector manager's bracket, which FlushShadowTextures
    // closes near the end of the sequence.
    GenerateDropdownShadows();
    RenderDome();
    RenderOpaqueEnvMap();
    RenderCollMap();
    RenderOpaqueEnvClones();
    PreRenderOTGameObjects(kAllGroups);
    RenderOpaqueGameObjects(kAllGroups);
    RenderOpaqueDynamicGeometries(kAllGroups);
    RenderTransparentGameObjects(kAllGroups);
    RenderTransparentDynamicGeometries(kAllGroups);
    RenderWater();
    RenderTransparentEnvMap();
    RenderTransparentEnvClones();
    RenderParticles(kAllGroups32);
    RenderOpaqueBillboards(kAllGroups32);
    RenderTransparentBillboards(kAllGroups32);
    RenderMotionTrails();
    RenderHighDynamicRange();
    RenderBlurEffect();
    RenderPaintEffect();
    {
        GPUScopedFrameEvent_BC event("Render Debug Graphics");
        FlushShadowTextures();
        PostRenderDynamicGeometries();
        PostRenderEnvClones();
    }
    EndRender();
    // The HUD is drawn after the camera has ended, and only for a camera that carries the flag. A
    // dt of zero skips both its update and its drawing.
    if ((camera->muiRenderFlags & EFCamera::kRenderHud) != 0 && dt != 0.0f)
    {
        if (updateHud)
        {
            UpdateHud(dt);
        }
        if (mpoWorld != nullptr)
        {
            mpoWorld->PrepareRender(*camera);
        }
        RenderHud(0, 0, false, false);
    }
}

// Runs the registered logic callback in place of the fixed sequence. The data is a local, so its
// address is valid only during the call and must not be kept by the callback.
void EFGraphicsMgr::RunCallback()
{
    EFLogicCallbackData data;
    data.mpGameObject = mpoRenderCBObject;
    data.muiUserValue = muiRenderCBId;
    if (Hardware().IsAAEnabled())
    {
        // Two halves: the callback draws the whole scene for each.
        Hardware().StartAATop();
        mspfnRunCallback(&data, nullptr);
        Hardware().EndAATop();
        Hardware().StartAABottom();
        mspfnRunCallback(&data, nullptr);
        Hardware().Flip(2);
    }
    else
    {
        // The callback presents the frame itself (FlipRender).
        mspfnRunCallback(&data, nullptr);
    }
}

// Passing null restores the default runner, so mspfnRunCallback is never null and RunCallback can
// call it without a test.
void EFGraphicsMgr::SetCallbackRunner(CallbackRunner runner)
{
    mspfnRunCallback = runner != nullptr ? runner : &EFGameLogicMgr::ExecLogicCallback;
}

// Registers the object whose callback draws the frames, or ends that with null, which also resets
// the id to 0 whatever was passed. The raw pointer is used again on each frame, so it must be
// cleared before the object goes.
void EFGraphicsMgr::SetRenderCB(database::GameObjectInstance* object, unsigned long callbackId)
{
    mpoRenderCBObject = object;
    muiRenderCBId = object != nullptr ? static_cast<uint32_t>(callbackId) : 0u;
}

// Makes a camera current for the phases and lets the world prepare for it. With null, the
// camera-dependent phases turn into no-ops until another camera is set.
void EFGraphicsMgr::PrepareRender(EFCamera* camera)
{
    mpoRenderCamera = camera;
    if (camera != nullptr && mpoWorld != nullptr)
    {
        mpoWorld->PrepareRender(*camera);
    }
}

// --- the phases ---

EFCamera* EFGraphicsMgr::RenderCameraWith(uint32_t features) const
{
    // All requested bits must be present, not just one. With flags 0x1 and features 0x3 the masked
    // value is 0x1, which differs from 0x3, so the result is null.
    if (mpoRenderCamera == nullptr || (mpoRenderCamera->muiRenderFlags & features) != features)
    {
        return nullptr;
    }
    return mpoRenderCamera;
}

// Tests the world but dereferences mpoRenderCamera directly. Call it only after RenderCameraWith
// has returned a camera, as the phases here do.
void EFGraphicsMgr::SelectLights(uint32_t set)
{
    if (mpoWorld != nullptr)
    {
        mpoWorld->UpdateHGLights(*mpoRenderCamera, set);
    }
}

void EFGraphicsMgr::ClearRender()
{
    GPUScopedFrameEvent_BC event("Render Clear");
    if (mpoRenderCamera != nullptr)
    {
        mpoRenderCamera->Clear();
    }
}

void EFGraphicsMgr::BeginRender()
{
    GPUScopedFrameEvent_BC event("Render Begin");
    if (mpoRenderCamera != nullptr)
    {
        mpoRenderCamera->Begin();
    }
}

void EFGraphicsMgr::EndRender()
{
    GPUScopedFrameEvent_BC event("Render End");
    if (mpoRenderCamera != nullptr)
    {
        mpoRenderCamera->End();
    }
}

void EFGraphicsMgr::EnableAARender(unsigned long on)
{
    if (mpoRenderCamera != nullptr)
    {
        mpoRenderCamera->EnableAA(on != 0);
    }
}

void EFGraphicsMgr::EndAARender()
{
    GPUScopedFrameEvent_BC event("Render End AA");
    if (mpoRenderCamera != nullptr)
    {
        mpoRenderCamera->EndAA();
    }
}

// Presents the frame in normal mode. The home menu icon is drawn first so that it is part of the
// picture being flipped. Without a render camera neither happens, and the time argument is not
// used.
void EFGraphicsMgr::FlipRender(float)
{
    GPUScopedFrameEvent_BC event("Render Flip");
    if (mpoRenderCamera != nullptr)
    {
        goHomeMenu.RenderProhibitIcon();
        Hardware().Flip(0);
    }
}

// Rebuilds the environment clone render lists for the current camera without drawing anything. It
// needs the environment flag, like the clone phases.
void EFGraphicsMgr::PrepareSnapShot()
{
    if (EFCamera* camera = RenderCameraWith(EFCamera::kRenderEnvironment))
    {
        if (mpoWorld != nullptr)
        {
            mpoWorld->BuildEnvCloneRenderLists(*camera);
        }
    }
}

void EFGraphicsMgr::RenderCollMap()
{
    GPUScopedFrameEvent_BC event("Render Coll Map");
}

// Draws the dome through the ordinary game object phases, limited to its group mask. Those phases
// check the game object flag, so a camera without it gets no dome. RenderPasses calls this first
// among the scene phases, so the rest is drawn after it.
void EFGraphicsMgr::RenderDome()
{
    GPUScopedFrameEvent_BC event("Render Dome");
    if (mpoRenderCamera == nullptr)
    {
        return;
    }
    PreRenderOTGameObjects(kDomeGroup);
    RenderOpaqueGameObjects(kDomeGroup);
    RenderTransparentGameObjects(kDomeGroup);
}

void EFGraphicsMgr::RenderOpaqueEnvMap()
{
    GPUScopedFrameEvent_BC event("Render Opaque Env Map");
    if (EFCamera* camera = RenderCameraWith(EFCamera::kRenderEnvironment))
    {
        // Lights are selected anew in each phase, since environment and model phases use different
        // sets and may run in any order from a callback.
        SelectLights(EFWorldRenderInterface::kEnvironmentLights);
        if (mpoWorld != nullptr)
        {
            mpoWorld->RenderOpaqueEnvMap(*camera);
        }
    }
}

void EFGraphicsMgr::RenderTransparentEnvMap()
{
    GPUScopedFrameEvent_BC event("Render Transparent Env Map");
    if (EFCamera* camera = RenderCameraWith(EFCamera::kRenderEnvironment))
    {
        SelectLights(EFWorldRenderInterface::kEnvironmentLights);
        if (mpoWorld != nullptr)
        {
            mpoWorld->RenderTransparentEnvMap(*camera);
        }
    }
}

void EFGraphicsMgr::RenderOpaqueEnvClones()
{
    GPUScopedFrameEvent_BC event("Render Opaque Env Clones");
    if (EFCamera* camera = RenderCameraWith(EFCamera::kRenderEnvironment))
    {
        if (mpoWorld != nullptr)
        {
            mpoWorld->RenderOpaqueEnvClones(*camera);
        }
    }
}

void EFGraphicsMgr::RenderTransparentEnvClones()
{
    GPUScopedFrameEvent_BC event("Render Transparent Env Clones");
    if (EFCamera* camera = RenderCameraWith(EFCamera::kRenderEnvironment))
    {
        // Declared inside the camera test, so the bias is touched only when the clones can be
        // drawn and is off again before the phase returns.
        DepthBias bias;
        if (mpoWorld != nullptr)
        {
            mpoWorld->RenderTransparentEnvClones(*camera);
        }
    }
}

void EFGraphicsMgr::PreRenderOTGameObjects(unsigned long long mask)
{
    GPUScopedFrameEvent_BC event("PreRender OT Game Objects");
    if (EFCamera* camera = RenderCameraWith(EFCamera::kRenderGameObjects))
    {
        if (mpoWorld != nullptr)
        {
            mpoWorld->PreRenderOTGameObjects(*camera, mask);
        }
    }
}

void EFGraphicsMgr::RenderOpaqueGameObjects(unsigned long long mask)
{
    GPUScopedFrameEvent_BC event("Render Opaque Game Objects");
    if (EFCamera* camera = RenderCameraWith(EFCamera::kRenderGameObjects))
    {
        SelectLights(EFWorldRenderInterface::kModelLights);
        if (mpoWorld != nullptr)
        {
            mpoWorld->RenderOpaqueGameObjects(*camera, mask);
        }
    }
}

void EFGraphicsMgr::RenderTransparentGameObjects(unsigned long long mask)
{
    GPUScopedFrameEvent_BC event("Render Transparent Game Objects");
    if (EFCamera* camera = RenderCameraWith(EFCamera::kRenderGameObjects))
    {
        // The bias covers the light selection and the draw, and ends with this block, so the
        // opaque phases that follow in a second half are not shifted.
        DepthBias bias;
        SelectLights(EFWorldRenderInterface::kModelLights);
        if (mpoWorld != nullptr)
        {
            mpoWorld->RenderTransparentGameObjects(*camera, mask);
        }
    }
}

void EFGraphicsMgr::RenderOpaqueDynamicGeometries(unsigned long long mask)
{
    GPUScopedFrameEvent_BC event("Render Opaque Dynamic Geometries");
    if (RenderCameraWith(EFCamera::kRenderGameObjects) != nullptr)
    {
        EFDynamicGeometryMgr::GetInstance()->RenderOpaque(mask);
    }
}

void EFGraphicsMgr::RenderTransparentDynamicGeometries(unsigned long long mask)
{
    GPUScopedFrameEvent_BC event("Render Transparent Dynamic Geometries");
    if (RenderCameraWith(EFCamera::kRenderGameObjects) != nullptr)
    {
        DepthBias bias;
        EFDynamicGeometryMgr::GetInstance()->RenderTransparent(mask);
    }
}

void EFGraphicsMgr::RenderParticles(unsigned long mask)
{
    GPUScopedFrameEvent_BC event("Render Particles");
    if (EFCamera* camera = RenderCameraWith(EFCamera::kRenderParticles))
    {
        // Batches are keyed by the culling camera the world stepped them for.
        particle_engine::ParticleEngine::GetInstance()->Render(static_cast<const world::CullingCamera*>(camera), mask);
    }
}

void EFGraphicsMgr::RenderOpaqueBillboards(unsigned long mask)
{
    GPUScopedFrameEvent_BC event("Render Opaque Billboards");
    if (RenderCameraWith(EFCamera::kRenderParticles) == nullptr)
    {
        return;
    }
    // Sets the blend state explicitly instead of relying on the phase before, which may have left
    // transparency on. It is not restored afterwards.
    goHGRenderStateMgr.DisableTransparency();
    // The two billboard managers are independent and either may be absent, so each is tested on
    // its own.
    if (gpoBillboardMgr != nullptr)
    {
        gpoBillboardMgr->RenderOpaqueBillBoard(mask);
    }
    if (gpo3DBillboardMgr != nullptr)
    {
        gpo3DBillboardMgr->RenderOpaqueBillBoard(mask);
    }
}

void EFGraphicsMgr::RenderTransparentBillboards(unsigned long mask)
{
    GPUScopedFrameEvent_BC event("Render Transparent Billboards");
    if (RenderCameraWith(EFCamera::kRenderParticles) == nullptr)
    {
        return;
    }
    // Switched on because the opaque billboard phase, which runs just before in RenderPasses,
    // turned transparency off.
    goHGRenderStateMgr.EnableTransparency();
    DepthBias bias;
    if (gpoBillboardMgr != nullptr)
    {
        gpoBillboardMgr->RenderTransparentBillBoard(mask);
    }
    if (gpo3DBillboardMgr != nullptr)
    {
        gpo3DBillboardMgr->RenderTransparentBillBoard(mask);
    }
}

void EFGraphicsMgr::RenderMotionTrails()
{
    GPUScopedFrameEvent_BC event("Render Motion Trails");
    if (mpoRenderCamera != nullptr)
    {
        goMotionTrailMgr.Render();
    }
}

void EFGraphicsMgr::RenderWater()
{
    GPUScopedFrameEvent_BC event("Render Water");
    if (mpoRenderCamera != nullptr)
    {
        HGFXMgr::RenderAllPWPatches();
    }
}

void EFGraphicsMgr::RenderHighDynamicRange()
{
    // The switch is tested before the event object is made, so a disabled effect adds no entry to
    // the GPU event trace. The other switchable effects follow the same pattern.
    if (mbHDREnabled == 0)
    {
        return;
    }
    GPUScopedFrameEvent_BC event("Render High Dynamic Range");
    if (mpoRenderCamera != nullptr)
    {
        HGFXMgr::RenderHighDynamicRange(mfHDRBloomFactor, mfHDRPixelThreshold, mfHDRBlurFactor);
    }
}

void EFGraphicsMgr::RenderBlurEffect()
{
    if (mbFrameBlurEnabled == 0)
    {
        return;
    }
    GPUScopedFrameEvent_BC event("Render Blur Effect");
    if (mpoRenderCamera != nullptr)
    {
        HGFXMgr_BC::sHGFXBlurData blur = {};
        blur.mucFlag = mbFrameBlurFlag != 0 ? 1 : 0;
        blur.mfNear = mfBlurNear;
        blur.mfFar = mfBlurFar;
        blur.mfRatio = mfBlurRatio;
        // Modes other than 1 and 2 fall back to 0, so a stored 3 or -1 cannot turn into an unknown
        // or huge unsigned mode.
        blur.muiMode = (miBlurMode == 1 || miBlurMode == 2) ? static_cast<uint32_t>(miBlurMode) : 0u;
        blur.mfConst0 = mafBlurConstants[0];
        blur.mfConst1 = mafBlurConstants[1];
        blur.mfConst2 = mafBlurConstants[2];
        blur.muiConst3 = muiBlurConstant;
        HGFXMgr::RenderBlurEffect(blur);
    }
}

void EFGraphicsMgr::RenderStencilShadowBlurEffect()
{
    if (mbStencilShadowBlurEnabled == 0)
    {
        return;
    }
    GPUScopedFrameEvent_BC event("Render Stencil Shadow Blur Effect");
    if (mpoRenderCamera != nullptr)
    {
        goShadowMgr.RenderStencilShadowBlurEffect();
    }
}

// Passes the wrap settings along with the depth of field data, so both can be handled in one call.
// RenderPasses does not include this phase; a callback that draws its own frame can call it.
void EFGraphicsMgr::RenderDofEffect()
{
    if (mbDofEnabled == 0)
    {
        return;
    }
    GPUScopedFrameEvent_BC event("Render Depth of Field Effect");
    if (mpoRenderCamera != nullptr)
    {
        HGFXMgr_BC::sHGFXDofData dof = {};
        dof.mucType = mucDofType;
        dof.mfNearFocus = mfDofNearFocus;
        dof.mfFarFocus = mfDofFarFocus;
        dof.mfNearPlane = mfDofNearPlane;
        dof.mfFarPlane = mfDofFarPlane;
        HGFXMgr_BC::sHGFXWrapData wrap = {};
        // Mode 0 stands for no wrap here, while the stored mode is left alone and applies again
        // once wrap is enabled.
        wrap.mucMode = mbWrapEnabled != 0 ? mucWrapMode : 0;
        wrap.mfSpeed = mfWrapSpeed;
        wrap.miParam1 = miWrapParam1;
        wrap.miParam2 = miWrapParam2;
        wrap.mfParam3 = mfWrapParam3;
        HGFXMgr::RenderDof(dof, wrap);
    }
}

void EFGraphicsMgr::RenderWrapEffect()
{
    if (mbWrapEnabled == 0)
    {
        return;
    }
    GPUScopedFrameEvent_BC event("Render Warp Effect");
    if (mpoRenderCamera != nullptr)
    {
        HGFXMgr_BC::sHGFXWrapData wrap = {};
        wrap.mucMode = mucWrapMode;
        wrap.mfSpeed = mfWrapSpeed;
        wrap.miParam1 = miWrapParam1;
        wrap.miParam2 = miWrapParam2;
        wrap.mfParam3 = mfWrapParam3;
        HGFXMgr::RenderWrap(wrap);
    }
}

void EFGraphicsMgr::RenderPaintEffect()
{
    if (mbPaintEnabled == 0)
    {
        return;
    }
    GPUScopedFrameEvent_BC event("Render Paint Effect");
    if (mpoRenderCamera != nullptr)
    {
        HGFXMgr_BC::sHGFXPaintData paint = {};
        // The texture is looked up by id at each draw, so no texture pointer is held between
        // frames.
        paint.mpTexture = graphics::TextureDictionary::GetInstance().GetTexture(muiPaintTexture);
        paint.mfParam1 = mfPaintParam1;
        paint.mfParam2 = mfPaintParam2;
        paint.mfParam3 = mfPaintParam3;
        HGFXMgr::RenderPaint(paint);
    }
}

void EFGraphicsMgr::BeginScreenSpaceDistortion()
{
    GPUScopedFrameEvent_BC event("Render Begin Screen Space Distortion");
}

void EFGraphicsMgr::EndScreenSpaceDistortion()
{
    GPUScopedFrameEvent_BC event("Render End Screen Space Distortion");
}

void EFGraphicsMgr::RenderScreenSpaceDistortion()
{
    GPUScopedFrameEvent_BC event("Render Screen Space Distortion");
}

void EFGraphicsMgr::RenderAllVfx()
{
    GPUScopedFrameEvent_BC event("Render All VFX");
}

void EFGraphicsMgr::RenderDebugGraphics()
{
    GPUScopedFrameEvent_BC event("Render Debug Graphics");
}

void EFGraphicsMgr::GenerateDropdownShadows()
{
    GPUScopedFrameEvent_BC event("Generates Dropdown Shadow Textures");
    if (mpoRenderCamera == nullptr)
    {
        return;
    }
    // The camera is ended because the shadow cameras render in between, and begun again at the
    // bottom so the following phases draw with it. Leaving out either call would unbalance the
    // Begin and End made by RenderPasses.
    mpoRenderCamera->End();
    goProjectorMgr.Begin();
    goShadowMgr.GenerateShadowTextures();
    // The extra clear is paid for only when texture shadows exist; with none, the frame buffer
    // still holds the clear made by ClearRender.
    if (goShadowMgr.GetTextureShadowCount() != 0)
    {
        mpoRenderCamera->Clear();  // the shadow cameras drew their silhouettes in the frame buffer
    }
    mpoRenderCamera->Begin();
}

void EFGraphicsMgr::GenerateStencilShadows()
{
    GPUScopedFrameEvent_BC event("Generates Stencil Textures");
    if (mpoRenderCamera != nullptr)
    {
        goShadowMgr.GenerateStencilShadows(mpoRenderCamera);
    }
}

// Closes the projector bracket opened by GenerateDropdownShadows, then releases the shadow
// textures to the shadow manager. It must come after the phases that draw with those shadows.
void EFGraphicsMgr::FlushShadowTextures()
{
    if (mpoRenderCamera != nullptr)
    {
        goProjectorMgr.End();
        goShadowMgr.FlushShadowTextures();
    }
}

void EFGraphicsMgr::PostRenderEnvClones()
{
    if (mpoRenderCamera != nullptr && mpoWorld != nullptr)
    {
        mpoWorld->PostRenderEnvClones(*mpoRenderCamera);
    }
}

void EFGraphicsMgr::PostRenderDynamicGeometries()
{
    EFDynamicGeometryMgr::GetInstance()->PostRender();
}

void EFGraphicsMgr::UpdateHud(float dt)
{
    gpoHudMgr->Update(dt);
}

// A window equal to kHudRoot passes a null target, and other values are looked up in the HUD
// manager. The camera is the first active one, not mpoRenderCamera, so it can differ from the one
// a callback is drawing with.
void EFGraphicsMgr::RenderHud(unsigned long window, unsigned long texture, bool clear, bool stencilWrite)
{
    GPUScopedFrameEvent_BC event("Render Hud");
    EFHudWindowBase* target = window == kHudRoot ? nullptr : gpoHudMgr->FindWindow(window);
    gpoHudMgr->Render(GetFirstActiveCamera(), target, texture, clear, stencilWrite);
}

// --- cameras ---

void EFGraphicsMgr::InsertSorted(CameraList& list, EFCamera* camera)
{
    // Keeps the list in ascending index order. CreateCamera relies on this when it takes the last
    // element as the largest index, so cameras must enter the lists through here.
    auto at = std::upper_bound(list.begin(), list.end(), camera,
                               [](const EFCamera* a, const EFCamera* b) { return a->GetIndex() < b->GetIndex(); });
    list.insert(at, camera);
}

// Makes a camera in the inactive list and returns its handle, or 0 on failure. It draws nothing
// until ActivateCamera moves it. The new index is one above the largest in either list: with 1 and
// 4 active and 2 inactive, the next is 5.
unsigned long EFGraphicsMgr::CreateCamera(DTTransfo* transform)
{
    uint32_t largest = 0;
    if (!moActiveCameras.empty())
    {
        largest = moActiveCameras.back()->GetIndex();
    }
    if (!moInactiveCameras.empty())
    {
        largest = std::max(largest, moInactiveCameras.back()->GetIndex());
    }
    uint32_t index = largest + 1u;
    if (index > kLastCameraIndex)
    {
        // The indexes ran out at the top: the lowest free one, so that no two cameras share an index.
        index = 0;
        // The search starts at 1, since 0 doubles as the mark for nothing found, and the loop
        // condition stops it at the first gap. With 1, 2 and 4 taken it settles on 3.
        for (uint32_t candidate = 1; candidate <= kLastCameraIndex && index == 0; ++candidate)
        {
            if (GetCamera(candidate) == nullptr)
            {
                index = candidate;
            }
        }
        if (index == 0)
        {
            DTPrintf("EFGraphicsMgr: no camera index is free (%u cameras)\n", kLastCameraIndex);
            return 0;
        }
    }
    // The index sits in the low bits of the handle. Indexes are reused after a camera is
    // destroyed, so a handle is good only as long as its camera lives.
    EFCamera* camera = new EFCamera(kCameraHandleBase | index, transform);
    InsertSorted(moInactiveCameras, camera);
    return camera->GetHandle();
}

// Moves a camera between the lists; the object and its handle stay the same. Only the list it
// would leave is searched, so activating an active camera or passing an unknown handle changes
// nothing.
void EFGraphicsMgr::ActivateCamera(unsigned long handle, bool activate)
{
    CameraList& source = activate ? moInactiveCameras : moActiveCameras;
    CameraList& target = activate ? moActiveCameras : moInactiveCameras;
    auto it = std::find_if(source.begin(), source.end(),
                           [handle](const EFCamera* c) { return c->GetIndex() == IndexOf(handle); });
    if (it == source.end())
    {
        return;
    }
    // The pointer is copied out before the erase, which invalidates the iterator. The insert then
    // places the camera by index, so the order of activation has no effect on which camera comes
    // first.
    EFCamera* camera = *it;
    source.erase(it);
    InsertSorted(target, camera);
}

// Searches both lists by index alone and returns null when nothing matches. The manager keeps
// ownership of the result.
EFCamera* EFGraphicsMgr::GetCamera(unsigned long handle) const
{
    for (const CameraList* list : {&moActiveCameras, &moInactiveCameras})
    {
        for (EFCamera* camera : *list)
        {
            if (camera->GetIndex() == IndexOf(handle))
            {
                return camera;
            }
        }
    }
    return nullptr;
}

void EFGraphicsMgr::DestroyCamera(unsigned long handle)
{
    for (CameraList* list : {&moActiveCameras, &moInactiveCameras})
    {
        auto it = std::find_if(list->begin(), list->end(),
                               [handle](const EFCamera* c) { return c->GetIndex() == IndexOf(handle); });
        if (it != list->end())
        {
            EFCamera* camera = *it;
            // The camera leaves the list before it is terminated and deleted, so a lookup made
            // during its teardown cannot return it.
            list->erase(it);
            if (mpoRenderCamera == camera)
            {
                mpoRenderCamera = nullptr;  // a render callback may destroy the camera it draws
            }
            camera->Terminate();
            delete camera;
        }
    }
}

// A camera made on an object's transform goes with the object: left, its next frame, culling pass or
// sound update would read the freed transform.
void EFGraphicsMgr::DestroyCamerasOn(const DTTransfo* transform)
{
    for (const CameraList* list : {&moActiveCameras, &moInactiveCameras})
    {
        // Handles are collected first because DestroyCamera erases from the very list being
        // walked, which would invalidate the loop's iterators.
        std::vector<unsigned long> handles;
        for (EFCamera* camera : *list)
        {
            if (camera->GetTransfo() == transform)
            {
                handles.push_back(camera->GetHandle());
            }
        }
        for (const unsigned long handle : handles)
        {
            DestroyCamera(handle);
        }
    }
}

// Appends in index order and does not clear the vector, so entries already in it are kept.
void EFGraphicsMgr::GetActiveCameras(std::vector<EFCamera*>& out) const
{
    out.insert(out.end(), moActiveCameras.begin(), moActiveCameras.end());
}

// The same append, with each pointer converted to its CullingCamera base as it is inserted.
void EFGraphicsMgr::GetActiveCameras(std::vector<world::CullingCamera*>& out) const
{
    out.insert(out.end(), moActiveCameras.begin(), moActiveCameras.end());
}

// Changes the factor of one camera, active or not, and leaves the hardware aspect set in the
// constructor alone. Returns false when the handle matches no camera.
bool EFGraphicsMgr::SetWidescreenMode(unsigned long handle, bool wide)
{
    EFCamera* camera = GetCamera(handle);
    if (camera == nullptr)
    {
        return false;
    }
    camera->GetHGCamera().SetScreenAspectRatioFactor(wide ? kNarrowAspectRatio : 1.0f);
    return true;
}

// --- settings and services ---

void EFGraphicsMgr::SetDofPlanes(float nearFocus, float farFocus, float nearPlane, float farPlane)
{
    // Exact comparison is enough here: it only filters out repeated calls with the same values, so
    // that UpdateDofFocus runs on a real change.
    if (nearFocus == mfDofNearFocus && farFocus == mfDofFarFocus && nearPlane == mfDofNearPlane &&
        farPlane == mfDofFarPlane)
    {
        return;
    }
    mfDofNearFocus = nearFocus;
    mfDofFarFocus = farFocus;
    mfDofNearPlane = nearPlane;
    mfDofFarPlane = farPlane;
    HGFXMgr::UpdateDofFocus(nearFocus, farFocus, nearPlane, farPlane);
}

// Only stores the values. They are read when RenderDofEffect or RenderWrapEffect next runs, and
// the enable switch is separate.
void EFGraphicsMgr::SetWrapParams(unsigned char mode, float speed, int param1, int param2, float param3)
{
    mucWrapMode = mode;
    mfWrapSpeed = speed;
    miWrapParam1 = param1;
    miWrapParam2 = param2;
    mfWrapParam3 = param3;
}

void EFGraphicsMgr::SetPaintParams(unsigned long texture, float p1, float p2, float p3)
{
    muiPaintTexture = static_cast<uint32_t>(texture);
    mfPaintParam1 = p1;
    mfPaintParam2 = p2;
    mfPaintParam3 = p3;
}

void EFGraphicsMgr::EnableStencilWrite(unsigned long on)
{
    goHGRenderStateMgr.EnableStencilWrite(static_cast<uint32_t>(on));
}

void EFGraphicsMgr::EnableStencilRead(unsigned long on)
{
    goHGRenderStateMgr.EnableStencilRead(static_cast<uint32_t>(on));
}

void EFGraphicsMgr::Set30HzLock(uint32_t on)
{
    Hardware().mb30HzLock = on != 0;
}

bool EFGraphicsMgr::Is30HzLocked() const
{
    return Hardware().mb30HzLock;
}

void EFGraphicsMgr::SuppressScreenSaver(unsigned long on)
{
    Hardware().SuppressScreenSaver(static_cast<uint32_t>(on));
}

// The texture id is resolved once, at this call, unlike the paint texture, which is looked up at
// each draw.
void EFGraphicsMgr::SimpleWaterInit(unsigned long texture, float a, float b, unsigned long c)
{
    Hardware().SimpleWaterInit(graphics::TextureDictionary::GetInstance().GetTexture(static_cast<uint32_t>(texture)),
                               a, b, static_cast<uint32_t>(c));
}

void EFGraphicsMgr::SimpleWaterRender()
{
    Hardware().SimpleWaterRender();
}

void EFGraphicsMgr::SimpleWaterClear()
{
    Hardware().SimpleWaterClear();
}

_DisplayMode_e EFGraphicsMgr::GetDisplayMode() const
{
    const uint32_t mode = Hardware().GetHardwareDisplayMode();
    // The value is cast straight to the enum, so the assertion guards the assumption that hardware
    // modes 0, 1 and 2 match its values.
    DTASSERT_MSG(mode <= 2, "EFGraphicsMgr: hardware display mode %u is not 0, 1 or 2", mode);
    return static_cast<_DisplayMode_e>(mode);
}

float EFGraphicsMgr::GetHardwareRefreshRate() const
{
    return Hardware().GetHardwareRefreshRate();
}

void EFGraphicsMgr::SetFrameTime(float time, unsigned long count)
{
    mfFrameTime = time;
    muiFrameCount = static_cast<uint32_t>(count);
}
