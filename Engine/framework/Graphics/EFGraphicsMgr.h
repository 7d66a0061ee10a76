// The engine graphics manager (gpoGraphicsMgr): starts the graphics layer from the settings, keeps the
// engine cameras (active and inactive, each sorted by index), the screen-effect settings that logic
// switches and tunes, and draws each frame: the first active camera in a fixed order of phases, or a logic
// render callback that calls the same phases itself. Each phase is a public operation so that the
// callback reaches it through the logic API. Created by the engine controller; main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/World/WorldCamera.h"

class DTIniFile;
class DTTransfo;
class EFAppContext;
class EFTexFader;
class EFWorldRenderInterface;
struct EFLogicCallbackData;
namespace database
{
class GameObjectInstance;
}

enum _DisplayMode_e
{
    DISPLAY_MODE_0 = 0,
    DISPLAY_MODE_1 = 1,
    DISPLAY_MODE_2 = 2,
};

class EFGraphicsMgr final : public world::CameraSource
{
public:
    typedef std::vector<EFCamera*> CameraList;
    static constexpr uint32_t kCameraHandleBase = 0x69FFF000u;
    static constexpr unsigned long long kAllGroups = ~0ull;
    static constexpr unsigned long long kDomeGroup = 0x8000000000000000ull;
    static constexpr unsigned long kAllGroups32 = 0xFFFFFFFFul;
    static constexpr unsigned long kHudRoot = 0xFFFFFFFFul;

    // Starts the graphics layer with the options of the settings; the context is not read.
    explicit EFGraphicsMgr(const EFAppContext& context);
    // Destroys the cameras still made (logic's among them), then stops video.
    virtual ~EFGraphicsMgr();

    // Pipelines, materials, shadows and the HUD; zero is a failed start-up.
    uint32_t Initialize();
    // Clears the render callback and ends the graphics managers; cameras and settings stay.
    void Terminate();

    // --- the frame ---
    // Draws the first active camera and presents it; nothing at all without an active camera. dt: the
    // smoothed frame time in seconds.
    void Render(float dt);
    void RenderCamera(EFCamera* camera, float dt);
    // Null object: no callback.
    void SetRenderCB(database::GameObjectInstance* object, unsigned long callbackId);
    // The world the game-object and environment phases draw (null: none).
    void SetWorldRenderer(EFWorldRenderInterface* world) { mpoWorld = world; }
    EFWorldRenderInterface* GetWorldRenderer() const { return mpoWorld; }
    // What runs a render callback: the game-logic manager's callback call unless replaced (tests); null
    // restores it.
    typedef long (*CallbackRunner)(const EFLogicCallbackData* data, void* notification);
    static void SetCallbackRunner(CallbackRunner runner);
    // The logic entry's preparation: the camera becomes the render camera and the world is prepared for it.
    void PrepareRender(EFCamera* camera);

    // --- the phases (each does nothing without a render camera unless said otherwise) ---
    void ClearRender();
    void BeginRender();
    void EndRender();
    void EnableAARender(unsigned long on);
    void EndAARender();
    void FlipRender(float);
    void PrepareSnapShot();
    void RenderCollMap();
    void RenderDome();
    void RenderOpaqueEnvMap();
    void RenderTransparentEnvMap();
    void RenderOpaqueEnvClones();
    void RenderTransparentEnvClones();
    void PreRenderOTGameObjects(unsigned long long mask);
    void RenderOpaqueGameObjects(unsigned long long mask);
    void RenderTransparentGameObjects(unsigned long long mask);
    void RenderOpaqueDynamicGeometries(unsigned long long mask);
    void RenderTransparentDynamicGeometries(unsigned long long mask);
    void RenderParticles(unsigned long mask);
    void RenderOpaqueBillboards(unsigned long mask);
    void RenderTransparentBillboards(unsigned long mask);
    void RenderMotionTrails();
    void RenderWater();
    void RenderHighDynamicRange();
    void RenderBlurEffect();
    void RenderStencilShadowBlurEffect();
    void RenderDofEffect();
    void RenderWrapEffect();
    void RenderPaintEffect();
    void BeginScreenSpaceDistortion();
    void EndScreenSpaceDistortion();
    void RenderScreenSpaceDistortion();
    void RenderAllVfx();
    void RenderDebugGraphics();
    void GenerateDropdownShadows();
    void GenerateStencilShadows();
    void FlushShadowTextures();
    void PostRenderEnvClones();
    void PostRenderDynamicGeometries();
    void UpdateHud(float dt);
    // window kHudRoot (or a handle no window has): the whole HUD; texture 0: the screen.
    void RenderHud(unsigned long window, unsigned long texture, bool clear, bool stencilWrite);

    // --- cameras ---
    // A new inactive camera placed by the transform (null: one of its own); its handle. Its index is one
    // above the largest in use, or the lowest free one once kLastCameraIndex is taken; 0 (reported) when
    // every index from 1 to kLastCameraIndex is in use.
    static constexpr uint32_t kLastCameraIndex = 0xFFFu;
    unsigned long CreateCamera(DTTransfo* transform);
    void ActivateCamera(unsigned long handle, bool activate);
    // Only the low 12 bits of the handle count; active cameras first. Null when none.
    EFCamera* GetCamera(unsigned long handle) const override;
    void DestroyCamera(unsigned long handle);
    void DestroyCamerasOn(const DTTransfo* transform) override;
    unsigned long GetActiveCameraCount() const { return static_cast<unsigned long>(moActiveCameras.size()); }
    EFCamera* GetFirstActiveCamera() const { return moActiveCameras.empty() ? nullptr : moActiveCameras.front(); }
    // Appends (the vector is not cleared first).
    void GetActiveCameras(std::vector<EFCamera*>& out) const;
    // The same for the world's culling.
    void GetActiveCameras(std::vector<world::CullingCamera*>& out) const override;
    const CameraList& GetActiveCameras() const { return moActiveCameras; }
    const CameraList& GetInactiveCameras() const { return moInactiveCameras; }
    // False when no camera has that handle.
    bool SetWidescreenMode(unsigned long handle, bool wide);

    // --- settings and services ---
    void SetDofPlanes(float nearFocus, float farFocus, float nearPlane, float farPlane);
    void SetWrapParams(unsigned char mode, float speed, int param1, int param2, float param3);
    void SetPaintParams(unsigned long texture, float p1, float p2, float p3);
    void EnableStencilWrite(unsigned long on);
    void EnableStencilRead(unsigned long on);
    // Frames change on one video field of two while on.
    void Set30HzLock(uint32_t on);
    bool Is30HzLocked() const;
    void SuppressScreenSaver(unsigned long on);
    void SimpleWaterInit(unsigned long texture, float a, float b, unsigned long c);
    void SimpleWaterRender();
    void SimpleWaterClear();
    // The hardware display mode; any other value than 0, 1 or 2 is a broken invariant.
    _DisplayMode_e GetDisplayMode() const;
    float GetHardwareRefreshRate() const;
    void ChangeDisplayMode(_DisplayMode_e) {}
    void SetFrameTime(float time, unsigned long count);
    void SetPostRenderHudCB(void (*callback)()) { mpfnPostRenderHudCB = callback; }
    void (*GetPostRenderHudCB() const)() { return mpfnPostRenderHudCB; }

    // Calls of Render (with or without an active camera).
    uint32_t GetRenderedFrameCount() const { return muiRenderedFrames; }
    // The graphics layer's start options from a settings store: refresh mode from "MaxFPS" (default 120:
    // above 60 gives 0, 60 or 50 gives 1, anything else 2), "FifoSize" (0x100000), "AntiAliasMode" above 0,
    // "DeepZBuffer" and "WiiFBMem2" (booleans, default off).
    static HGGraphicsMgr_SP::sOptions ReadStartOptions(const DTIniFile& settings);

    // Members in their order (the effect settings are written directly by the logic API).
    CameraList moActiveCameras;
    CameraList moInactiveCameras;
    uint32_t muiScreenWidth;
    uint32_t muiScreenHeight;
    uint32_t mbHDREnabled;
    float mfHDRBloomFactor;
    float mfHDRPixelThreshold;
    float mfHDRBlurFactor;
    uint32_t mbFrameBlurEnabled;
    uint32_t mbFrameBlurFlag;
    float mfBlurNear;
    float mfBlurFar;
    float mfBlurRatio;
    int32_t miBlurMode;
    float mafBlurConstants[3];
    uint32_t muiBlurConstant;
    uint32_t mbStencilShadowBlurEnabled;
    uint32_t mbDofEnabled;
    uint8_t mucDofType;
    float mfDofNearFocus, mfDofFarFocus, mfDofNearPlane, mfDofFarPlane;
    uint32_t mbWrapEnabled;
    uint8_t mucWrapMode;
    float mfWrapSpeed;
    int32_t miWrapParam1, miWrapParam2;
    float mfWrapParam3;
    uint32_t mbPaintEnabled;
    uint32_t muiPaintTexture;
    float mfPaintParam1, mfPaintParam2, mfPaintParam3;
    float mfFrameTime;
    uint32_t muiFrameCount;
    EFCamera* mpoRenderCamera;
    database::GameObjectInstance* mpoRenderCBObject;
    uint32_t muiRenderCBId;
    uint32_t mbScreenSpaceDistortion;
    EFTexFader* mpoTexFader;

private:
    // The camera being rendered when it has every bit of the feature mask, else null.
    EFCamera* RenderCameraWith(uint32_t features) const;
    void RunCallback();
    // The fixed order of phases up to the HUD, without the flip; the HUD advances only when asked.
    void RenderPasses(EFCamera* camera, float dt, bool updateHud);
    void SelectLights(uint32_t set);
    static void InsertSorted(CameraList& list, EFCamera* camera);

    static CallbackRunner mspfnRunCallback;

    EFWorldRenderInterface* mpoWorld;
    void (*mpfnPostRenderHudCB)();
    uint32_t muiRenderedFrames;
};

extern EFGraphicsMgr* gpoGraphicsMgr;
