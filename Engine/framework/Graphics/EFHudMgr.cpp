/*
 * Keeps the tree of HUD windows and drives its update and drawing. Windows register themselves
 * when constructed and remove themselves when destroyed, so the map also holds windows detached
 * from the root. Init has to succeed before windows can be created. Update lays out the tree and
 * runs the windows' timers; Render then draws with the HUD's own camera. A change to the tree or
 * to a priority goes through SetRenderOrderDirty, after which Render threads the visible windows
 * into a new sorted list through their render links.
 */
#include "Engine/framework/Graphics/EFHudMgr.h"

#include <cstring>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/WII/HGHud_SP.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/LightInstance.h"
#include "Engine/framework/Database/QuadPalette.h"
#include "Engine/framework/Database/Text/Font.h"
#include "Engine/framework/Graphics/EF2DHudWindow.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/framework/Graphics/EFTextHudWindow.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace
{
constexpr uint32_t kHandleCount = lip::UidAllocContext::kCapacity;

// The user pointer is Update's local pair of floats, width first and height second.
void ComputeFontScreen(void* item, void* user)
{
    const float* size = static_cast<const float*>(user);
    static_cast<database::Font*>(item)->ComputeScreenDims(size[0], size[1]);
}

// The user pointer is the address of Update's dt.
void UpdatePalette(void* item, void* user)
{
    static_cast<database::QuadPalette*>(item)->Update(*static_cast<const float*>(user));
}
}  // namespace

EFHudMgr::ModelWindowMaker EFHudMgr::mspfnMakeModelWindow = nullptr;

EFHudMgr::EFHudMgr()
    : mpRoot(nullptr),
      moWindows(37),
      mpCamera(nullptr),
      mfViewHalfWidth(1.0f),
      mfViewHalfHeight(0.75f),
      mfScreenWidth(0.0f),
      mfScreenHeight(0.0f),
      muLightWord(0xFFFFFFFFu),
      mapLights(),
      muLightCount(0),
      mapHGLights(),
      muHGLightCount(0),
      mafClearColor{0.0f, 0.0f, 0.0f, 0.0f},
      muTextLanguage(0),
      mbRenderOrderDirty(true),
      mbRebuildPending(false),
      mpfnPostRenderCB(nullptr),
      moHandles("HUD window handles", kHandleCount),
      muHandlesInUse(0),
      muNextId(1),
      mpListOwner(nullptr)
{
}

EFHudMgr::~EFHudMgr() { Terminate(); }

// Combines the allocator's index with kHandleBase and keeps muHandlesInUse in step. On failure
// *handle is left untouched, and the window under construction stays invalid.
bool EFHudMgr::ReserveHandle(uint32_t* handle)
{
    // The allocator searches without end when every index is held: count them first.
    if (muHandlesInUse >= kHandleCount)
    {
        return false;
    }
    ++muHandlesInUse;
    *handle = EFHudWindowBase::kHandleBase | moHandles.Reserve();
    return true;
}

// Takes only a handle that ReserveHandle gave out and that is still held: the count goes down
// without a check, and the test for a full allocator relies on it.
void EFHudMgr::ReleaseHandle(uint32_t handle)
{
    // The mask keeps the low 12 bits, the allocator's index, and drops what kHandleBase added.
    moHandles.Release(static_cast<unsigned short>(handle & 0xFFFu));
    --muHandlesInUse;
}

// Can be called again: the old root goes with its subtree and the camera is made anew. When no
// handle is left for the root it returns 0 with mpRoot null, so CreateHudWindow returns null and
// Update does nothing.
uint32_t EFHudMgr::Init(float aspectRatio, float scaleFactor)
{
    HGHud_SP::Initialize();
    if (mpRoot != nullptr)
    {
        EFHudWindowBase* old = mpRoot;
        // With mpRoot cleared before the delete, nothing the destructors call back into can get
        // the dying root from the manager.
        mpRoot = nullptr;
        delete old;
    }
    // While there is no root the new window stays unattached: it becomes the root.
    EFHudWindowBase* root = new EFHudWindow(nullptr, 0, 1);
    if (!root->IsValid())
    {
        delete root;
        return 0;
    }
    mpRoot = root;
    mfViewHalfHeight = 0.375f;
    // An aspect ratio of 4:3 gives 0.375 * 1.3333 = 0.5. scaleFactor is applied only to the
    // camera's view window, not to the stored half width.
    mfViewHalfWidth = 0.375f * aspectRatio;
    delete mpCamera;
    mpCamera = new EFCamera(0, nullptr);
    mpCamera->SetCameraProjection(static_cast<EGProjectionType_e>(1));
    // pi/3, which is 60 degrees.
    mpCamera->SetFOV(1.0471975f);
    mpCamera->SetViewWindow(mfViewHalfWidth * scaleFactor, mfViewHalfHeight);
    const CRect_ area = {0.0f, 0.0f, 1.0f, 1.0f};
    mpCamera->SetDisplayArea(&area);
    mpCamera->SetClearMode(2);
    float nearClip, farClip;
    // Each of the two rounds changes one plane and passes the other back as it was read: first
    // near becomes 0.1, then far becomes 1024.
    mpCamera->GetClipPlanes(nearClip, farClip);
    mpCamera->SetClipPlanes(0.1f, farClip);
    mpCamera->GetClipPlanes(nearClip, farClip);
    mpCamera->SetClipPlanes(nearClip, 1024.0f);
    mpCamera->UpdateFrustum();
    SetRenderOrderDirty();
    return 1;
}

void EFHudMgr::Terminate()
{
    if (mpRoot != nullptr)
    {
        EFHudWindowBase* root = mpRoot;
        mpRoot = nullptr;
        delete root;
    }
    // Windows detached by logic are in no tree: they go with the map.
    while (!moWindows.IsEmpty())
    {
        // Each destructor takes its own entry out of the map through gpoHudMgr, which is what ends
        // this loop, so the global must still point at this manager. The iterator is fetched anew
        // each time because one delete can remove the entries of a whole subtree.
        EFHudWindowBase* w = moWindows.begin()->mValue;
        delete w;
    }
    delete mpCamera;
    mpCamera = nullptr;
    HGHud_SP::Terminate();
    database::ReleaseTextCharacterPools();
}

// kRootHandle is an alias and not a key of the map; the root is also stored under the handle it
// reserved. Detached windows are found here, while FindHudWindow walks only the tree.
EFHudWindowBase* EFHudMgr::FindWindow(unsigned long handle) const
{
    if (handle == EFHudWindowBase::kRootHandle)
    {
        return mpRoot;
    }
    EFHudWindowBase* const* found = moWindows.Find(static_cast<uint32_t>(handle));
    return found != nullptr ? *found : nullptr;
}

EFHudWindowBase* EFHudMgr::FindHudWindow(unsigned long id) const
{
    return mpRoot != nullptr ? mpRoot->FindHudWindow(id) : nullptr;
}

void EFHudMgr::AddHudWindow(EFHudWindowBase* window) { moWindows.Set(window->GetHandle(), window); }

void EFHudMgr::SetRenderOrderDirty()
{
    mbRenderOrderDirty = true;
    // With no owner, Render rebuilds the list even if a second Update has set mbRebuildPending
    // back to false in between.
    mpListOwner = nullptr;
}

uint32_t EFHudMgr::RemoveHudWindow(unsigned long handle)
{
    if (handle == EFHudWindowBase::kRootHandle)
    {
        return 0;
    }
    return moWindows.Remove(static_cast<uint32_t>(handle)) ? 1 : 0;
}

EFHudWindowBase* EFHudMgr::CreateHudWindow(HudWinType_e kind, unsigned long parentHandle, unsigned long flags,
                                           unsigned long priority)
{
    EFHudWindowBase* parent = FindWindow(parentHandle);
    if (mpRoot == nullptr || parent == nullptr)
    {
        return nullptr;
    }
    // Keeps the low 16 bits as a signed value: 5 stays 5, and 0xFFFF becomes -1, which the layout
    // clamps to 0 unless a parent's priority is added.
    const short p = static_cast<short>(priority & 0xFFFF);
    EFHudWindowBase* w = nullptr;
    switch (kind)
    {
    case HUD_WINDOW_PLAIN:
        w = new EFHudWindow(parent, flags, p);
        break;
    case HUD_WINDOW_TEXT:
        w = new EFTextHudWindow(parent, flags, priority);
        break;
    case HUD_WINDOW_2D:
        w = (flags & EF2DHudWindow::kRotatable) != 0 ? new EF2DHudWindowRotatable(parent, flags, priority)
                                                     : new EF2DHudWindow(parent, flags, priority);
        break;
    case HUD_WINDOW_3D:
        if (mspfnMakeModelWindow != nullptr)
        {
            // The maker has to return a window, since IsValid is called on the result below.
            w = mspfnMakeModelWindow(parent, flags, priority);
            break;
        }
        DTPrintf("HUD: windows of kind 3 are not made in this program\n");
        return nullptr;
    default:
        DTPrintf("HUD: windows of kind %u are not made\n", unsigned(kind));
        return nullptr;
    }
    if (!w->IsValid())
    {
        DTPrintf("HUD: all %u window handles are in use; no window is made\n", unsigned(kHandleCount));
        // An invalid window left its constructor before it was registered or linked, so this
        // delete has no handle to release and no parent to leave.
        delete w;
        return nullptr;
    }
    return w;
}

uint32_t EFHudMgr::DeleteHudWindow(unsigned long handle)
{
    EFHudWindowBase* w = FindWindow(handle);
    if (w == nullptr || w == mpRoot)
    {
        return 0;  // the manager keeps drawing from its root until Terminate
    }
    delete w;
    return 1;
}

void EFHudMgr::Update(float dt)
{
    if (mpRoot == nullptr)
    {
        return;
    }
    if (gpoGraphicsMgr != nullptr)
    {
        const float w = float(gpoGraphicsMgr->muiScreenWidth);
        const float h = float(gpoGraphicsMgr->muiScreenHeight);
        // The stored sizes start at 0, so the first Update with a real screen size comes through
        // here. Window rectangles are kept in pixels, so a new size makes the whole tree dirty.
        if (w != mfScreenWidth || h != mfScreenHeight)
        {
            mfScreenWidth = w;
            mfScreenHeight = h;
            database::Font::SetScreen(w, h, HGGraphicsMgr::GetInstance()->GetAspectScaleFactor());
            float size[2] = {w, h};
            database::DatabaseManager::GetInstance()->ForEachLoadedItem(UIDTYPE_FONT, ComputeFontScreen, size);
            mpRoot->SetDirty();
        }
    }
    database::DatabaseManager::GetInstance()->ForEachLoadedItem(UIDTYPE_QUAD_PALETTE, UpdatePalette, &dt);
    mpRoot->Update(dt);
    // Read after the tree's update, because windows deleted by their timers set the flag during
    // it. mbRebuildPending carries the news to Render, as mbRenderOrderDirty is reset here.
    mbRebuildPending = mbRenderOrderDirty;
    if (mbRenderOrderDirty)
    {
        mpRoot->ClearChildPriorityList();
        mbRenderOrderDirty = false;
    }
}

// Insertion sort of the whole subtree into one flat list, highest miRenderPriority first: 5, 9, 7
// becomes 9, 7, 5. It relies on the priorities computed during Update and on a list that starts
// out empty.
void EFHudMgr::RenderSort(EFHudWindowBase* window, EFHudWindowBase** head)
{
    for (EFHudWindowBase* x = window->GetFirstChild(); x != nullptr; x = x->GetNextSibling())
    {
        if ((x->muFlags & EFHudWindowBase::kHidden) != 0)
        {
            // This leaves out the window's descendants too, as the recursion is further down.
            continue;
        }
        EFHudWindowBase** at = head;
        // The strict comparison puts a window ahead of listed ones with the same priority.
        // Children are linked newest first, so equal siblings come out oldest first: A made before
        // B is visited after B and listed before it.
        while (*at != nullptr && (*at)->miRenderPriority > x->miRenderPriority)
        {
            at = &(*at)->RenderLink();
        }
        x->RenderLink() = *at;
        *at = x;
        if (x->GetFirstChild() != nullptr)
        {
            RenderSort(x, head);
        }
    }
}

void EFHudMgr::Render(EFCamera* camera, EFHudWindowBase* window, unsigned long texture, bool clear, bool stencilWrite)
{
    (void)camera;  // the HUD draws with its own camera
    EFHudWindowBase* w = window != nullptr ? window : mpRoot;
    if (w == nullptr || mpCamera == nullptr)
    {
        return;
    }
    // One link per window serves one list at a time: a change since the update (a window deleted by
    // logic) or a list made from another window is made again, so no stale entry is drawn.
    if (mbRebuildPending || mbRenderOrderDirty || mpListOwner != w)
    {
        mbRebuildPending = false;
        mpRoot->ClearChildPriorityList();
        mbRenderOrderDirty = false;
        // The list hangs from w's own link, so the windows below w are drawn but w itself is not.
        RenderSort(w, &w->RenderLink());
        mpListOwner = w;
    }
    HGGraphicsMgr::GetInstance()->SetActiveLights(mapHGLights, muHGLightCount);
    HGHud_SP::Begin();
    const uint32_t stencil = goHGRenderStateMgr.GetStencilWrite();
    goHGRenderStateMgr.EnableStencilWrite(stencilWrite ? 1 : 0);
    if (texture != 0)
    {
        mpCamera->SetRasters(graphics::TextureDictionary::GetInstance().GetTexture(static_cast<uint32_t>(texture)),
                             nullptr);
    }
    mpCamera->SetClearMode(clear ? 1 : 2);
    mpCamera->Begin();
    mpCamera->Clear();
    for (EFHudWindowBase* x = w->RenderLink(); x != nullptr; x = x->RenderLink())
    {
        x->Render(mpCamera);
    }
    // Called before the camera's End, while a target texture is still set as its raster.
    if (mpfnPostRenderCB != nullptr)
    {
        mpfnPostRenderCB();
    }
    mpCamera->End();
    if (texture != 0)
    {
        // The camera is kept between calls, so a raster left on it would also receive the next
        // draw meant for the screen.
        mpCamera->SetRasters(nullptr, nullptr);
    }
    goHGRenderStateMgr.EnableStencilWrite(stencil);
    HGHud_SP::End();
}

// Both arrays are filled together, with the HGLight fetched once, here. A light added twice takes
// two entries.
void EFHudMgr::AddLight(database::LightInstance* light)
{
    if (light == nullptr)
    {
        return;
    }
    if (muLightCount >= kMaxLights || muHGLightCount >= kMaxLights)
    {
        DTPrintf("HUD: already %u lights; the light is not added\n", unsigned(kMaxLights));
        return;
    }
    mapLights[muLightCount++] = light;
    mapHGLights[muHGLightCount++] = light->GetHGLight();
}

namespace
{
// Closes the gap and keeps the order: taking B out of A, B, C leaves A, C, null and a count of 2.
// A value that is not there changes nothing, and of duplicates only the first goes.
template <class T>
void RemoveFirst(T** array, uint32_t& count, T* value)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (array[i] == value)
        {
            for (uint32_t k = i + 1; k < count; ++k)
            {
                array[k - 1] = array[k];
            }
            array[--count] = nullptr;
            return;
        }
    }
}
}  // namespace

void EFHudMgr::RemoveLight(database::LightInstance* light)
{
    if (light == nullptr)
    {
        return;
    }
    RemoveFirst(mapLights, muLightCount, light);
    RemoveFirst(mapHGLights, muHGLightCount, light->GetHGLight());
}

// Only windows below the root are tested; the root itself and detached windows are not visited.
void EFHudMgr::FreeUnloadingResource(unsigned short loadUnitIndex)
{
    if (mpRoot == nullptr)
    {
        return;
    }
    bool deleted = false;
    // Depth first; a deleted window takes its subtree, and the walk goes on with its sibling.
    struct Walk
    {
        static void Visit(EFHudWindowBase* parent, unsigned short lu, bool& deleted)
        {
            for (EFHudWindowBase* c = parent->GetFirstChild(); c != nullptr;)
            {
                // Read before the delete, which frees c and its subtree but leaves its siblings
                // alone.
                EFHudWindowBase* next = c->GetNextSibling();
                if (c->IsUsingUnloadingResource(lu))
                {
                    delete c;
                    deleted = true;
                }
                else
                {
                    Visit(c, lu, deleted);
                }
                c = next;
            }
        }
    };
    Walk::Visit(mpRoot, loadUnitIndex, deleted);
    if (deleted)
    {
        SetRenderOrderDirty();
    }
}
