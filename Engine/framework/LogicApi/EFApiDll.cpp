// gApiDllExemple and gApiDllScaleform: the tables of the two engine-side code modules. Each group holds
// the import record the code-module loader binds by name; its four entries load, unload and query the
// module. The user-interface module also gets two private functions (its initialisation and release)
// and, at initialisation, the graphics layer, the audio library and a way to reach engine textures.
#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Database/EFDynamicLibrary.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"

namespace
{
// The four entries of a code-module table over its import record.
template <SDllImportInfo& kInfo>
struct ModuleEntries
{
    static long ApiUnload() { return EFDynamicLibraryUnload(&kInfo) ? 1 : 0; }
    // Loaded and bound: a module whose binding failed stays linked but counts as absent, so that the
    // engine's own calls never reach it.
    static long ApiIsLoaded()
    {
        for (const SDllImportInfo* i = EFDynamicLibraryFirstLoaded(); i != nullptr; i = i->mpNext)
        {
            if (i == &kInfo)
            {
                return 1;
            }
        }
        return 0;
    }
    static unsigned long ApiGetSize() { return EFDynamicLibrarySize(&kInfo); }
    static bool Load(void* buffer, unsigned long size)
    {
        kInfo.mpBuffer = buffer;
        kInfo.muiBufferSize = static_cast<uint32_t>(size);
        return EFDynamicLibraryLoad(&kInfo);
    }
};

void InitRecord(SDllImportInfo& info, SDllImportInfo::Import* imports, uint32_t count, const char* name,
                long (*stub)())
{
    info.mpImports = imports;
    info.muiImportCount = count;
    info.mszName = name;
    info.mpfnStub = reinterpret_cast<EFApiSlot>(stub);
    EFDynamicLibraryResetImport(&info);
}
}  // namespace

namespace dllexemple
{
SDllImportInfo go_ImportDll;
SDllImportInfo::Import go_ImportProc[] = {
    {&gApiDllExemple[4], "DllExemple_GetPi"},
    {&gApiDllExemple[6], "DllExemple_MultBy2"},
    {&gApiDllExemple[7], "DllExemple_MultBy3"},
    {&gApiDllExemple[5], "DllExemple_MultAByB"},
};
using Entries = ModuleEntries<go_ImportDll>;
long ApiLoad(void* buffer, unsigned long size)
{
    return Entries::Load(buffer, size) ? 1 : 0;
}
}  // namespace dllexemple

namespace dllscaleform
{
SDllImportInfo go_ImportDll;
// Private: logic cannot reach them.
EFApiSlot gp_ScaleformInit = nullptr;
EFApiSlot gp_ScaleformRelease = nullptr;
const char* const kBoundNames[35] = {
    "ScaleformRendererRenew", "ScaleformRendererRelease", "ScaleformUpdate", "ScaleformSetStatisticsState",
    "SetFontLibrary", "MovieSetMemoryHandler", "MovieOpen", "MovieSetViewport", "MovieGetVariable",
    "MovieSetVariable", "MovieGetVariableArray", "MovieSetVariableArray", "MovieSetVariableArraySize",
    "MovieSetCommandCallback", "MovieSetExternalInterfaceCallback", "MovieSetDynTextCallback",
    "MovieSetFilenameToMemCallback", "MovieSendEvent", "MovieInvoke", "MovieSetTime", "MovieGotoFrame",
    "MovieGetFrameInfo", "MovieHitTest", "MovieSetState", "MovieSetMatrix", "MovieRender", "MovieRenderAll",
    "MovieSetPause", "MovieSetPauseAll", "MovieClose", "MovieGetUserData", "MovieSetUserData", "MovieOpenAR",
    "MovieDetectAspectRatio", "MovieSetNumPointers"};
SDllImportInfo::Import go_ImportProc[37];
using Entries = ModuleEntries<go_ImportDll>;

// The platform texture object of the dictionary's texture with that id; null when there is none.
void* GetTexturePtr(unsigned long id)
{
    HGTexture* texture = graphics::TextureDictionary::GetInstance().GetTexture(static_cast<uint32_t>(id));
    return texture != nullptr ? static_cast<void*>(texture->GetTexObj()) : nullptr;
}

long ApiLoad(void* buffer, unsigned long size)
{
    if (!Entries::Load(buffer, size))
    {
        return 0;
    }
    HALibrary::HAMgr* audio = HALibrary::HAMgr::GetInstance();  // made when there is none yet
    using Init = long (*)(HGGraphicsMgr*, HALibrary::HAMgr*, void* (*)(unsigned long));
    return reinterpret_cast<Init>(gp_ScaleformInit)(HGGraphicsMgr::GetInstance(), audio, GetTexturePtr);
}
long ApiUnload()
{
    gp_ScaleformRelease();  // the stub while nothing is loaded
    return Entries::ApiUnload();
}
}  // namespace dllscaleform

void InitDllExempleEntries()
{
    InitRecord(dllexemple::go_ImportDll, dllexemple::go_ImportProc, 4, "Exemple", dllexemple::ApiNotInit);
    ApiDllExemple_& t = ApiTable<ApiDllExemple_>(gApiDllExemple);
    t.ApiLoad = dllexemple::ApiLoad;
    t.ApiUnload = dllexemple::Entries::ApiUnload;
    t.ApiIsLoaded = dllexemple::Entries::ApiIsLoaded;
    t.ApiGetSize = dllexemple::Entries::ApiGetSize;
}

void InitDllScaleformEntries()
{
    using namespace dllscaleform;
    go_ImportProc[0] = {&gp_ScaleformInit, "ScaleformInit"};
    go_ImportProc[1] = {&gp_ScaleformRelease, "ScaleformRelease"};
    for (unsigned i = 0; i < 35; ++i)
    {
        go_ImportProc[2 + i] = {&gApiDllScaleform[4 + i], kBoundNames[i]};
    }
    InitRecord(go_ImportDll, go_ImportProc, 37, "Scalfrm", ApiNotInit);
    ApiDllScaleform_& t = ApiTable<ApiDllScaleform_>(gApiDllScaleform);
    t.ApiLoad = dllscaleform::ApiLoad;
    t.ApiUnload = dllscaleform::ApiUnload;
    t.ApiIsLoaded = Entries::ApiIsLoaded;
    t.ApiGetSize = Entries::ApiGetSize;
}
