// The HUD manager (gpoHudMgr), made by the graphics manager: the root of the window tree, the map from
// window handle to window, the HUD's own camera and lights, and the per-frame update and draw of the tree.
#pragma once

#include <cstdint>

#include "Engine/framework/Graphics/EFHudWindowBase.h"
#include "Libraries/Base/Collections/DTMap.h"
#include "Libraries/Base/LoadInPlace/UidAllocContext.h"

class EFCamera;
class HGLight;

namespace database
{
class LightInstance;
}

class EFHudMgr
{
public:
    static constexpr uint32_t kMaxLights = 32;

    EFHudMgr();
    ~EFHudMgr();
    EFHudMgr(const EFHudMgr&) = delete;
    EFHudMgr& operator=(const EFHudMgr&) = delete;

    // Software aspect ratio and aspect scale factor; non-zero on success.
    uint32_t Init(float aspectRatio, float scaleFactor);
    void Terminate();
    // dt in seconds.
    void Update(float dt);
    // window null: the root; texture a texture-dictionary id to draw into (0: the screen). The HUD always
    // draws with its own camera.
    void Render(EFCamera* camera, EFHudWindowBase* window, unsigned long texture, bool clear, bool stencilWrite);

    // Null for an unknown parent or kind, before Init, or when every handle is taken.
    EFHudWindowBase* CreateHudWindow(HudWinType_e kind, unsigned long parentHandle, unsigned long flags,
                                     unsigned long priority);
    // 1 when a window was deleted (its subtree with it). The root is never deleted this way.
    uint32_t DeleteHudWindow(unsigned long handle);
    // 0xFFFFFFFF: the root; null when no window has that handle.
    EFHudWindowBase* FindWindow(unsigned long handle) const;
    // By window id over the whole tree.
    EFHudWindowBase* FindHudWindow(unsigned long id) const;
    void AddHudWindow(EFHudWindowBase* window);
    uint32_t RemoveHudWindow(unsigned long handle);
    void RenderSort(EFHudWindowBase* window, EFHudWindowBase** head);
    void SetRenderArea(unsigned long, unsigned long, unsigned long, unsigned long) {}
    // A 33rd light is refused with a message.
    void AddLight(database::LightInstance* light);
    void RemoveLight(database::LightInstance* light);
    // Deletes every window that uses data of the load unit being unloaded.
    void FreeUnloadingResource(unsigned short loadUnitIndex);

    EFHudWindowBase* GetRoot() const { return mpRoot; }
    EFCamera* GetCamera() const { return mpCamera; }
    float GetScreenWidth() const { return mfScreenWidth; }
    float GetScreenHeight() const { return mfScreenHeight; }
    void SetRenderOrderDirty();
    uint32_t GetWindowCount() const { return moWindows.GetCount(); }
    uint32_t GetLightCount() const { return muLightCount; }

    // Windows of kind 3 show model instances, which live above this layer: their class hands the manager
    // its maker (null: such windows are not made).
    typedef EFHudWindowBase* (*ModelWindowMaker)(EFHudWindowBase* parent, unsigned long flags, unsigned long priority);
    static void SetModelWindowMaker(ModelWindowMaker maker) { mspfnMakeModelWindow = maker; }

    // Handles and ids of the window constructor.
    bool ReserveHandle(uint32_t* handle);
    void ReleaseHandle(uint32_t handle);
    uint32_t NextWindowId() { return muNextId++; }

    // Members in their order (the text language is written and read by logic).
    EFHudWindowBase* mpRoot;
    DTMap<uint32_t, EFHudWindowBase*> moWindows;
    EFCamera* mpCamera;
    float mfViewHalfWidth, mfViewHalfHeight;
    float mfScreenWidth, mfScreenHeight;
    uint32_t muLightWord;
    database::LightInstance* mapLights[kMaxLights];
    uint32_t muLightCount;
    HGLight* mapHGLights[kMaxLights];
    uint32_t muHGLightCount;
    float mafClearColor[4];
    uint32_t muTextLanguage;
    bool mbRenderOrderDirty;
    bool mbRebuildPending;
    void (*mpfnPostRenderCB)();

private:
    lip::UidAllocContext moHandles;
    uint32_t muHandlesInUse;
    uint32_t muNextId;
    EFHudWindowBase* mpListOwner;  // the window whose render list the links hold
    static ModelWindowMaker mspfnMakeModelWindow;
};

extern EFHudMgr* gpoHudMgr;
