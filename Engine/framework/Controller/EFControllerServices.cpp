#include "Engine/framework/Controller/EFControllerServices.h"

#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/framework/Controller/EFAppContext.h"
#include "Engine/framework/Controller/EFEngineController.h"
#include "Platform/OS/OS.h"

namespace
{
EFMemoryLayout gLayout;
EFControllerServices::DatabaseHooks gHooks;
}  // namespace

namespace EFControllerServices
{
bool CarveMemory(const EFMemoryLayout& layout, unsigned long, unsigned long)
{
    gLayout = layout;
    return true;
}

const EFMemoryLayout& GetMemoryLayout()
{
    return gLayout;
}

void ForgetPools() {}

void EnableLogicModules(bool) {}

bool LoadStaticResources()
{
    return gHooks.mpfnLoadStaticResources ? gHooks.mpfnLoadStaticResources() : true;
}

bool StartupDatabase(const EFAppContext&)
{
    return gHooks.mpfnStartup ? gHooks.mpfnStartup() : true;
}

void ResetDatabase()
{
    if (gHooks.mpfnReset)
    {
        gHooks.mpfnReset();
    }
}

bool IsCommandQueueEmpty()
{
    return gHooks.mpfnIsCommandQueueEmpty ? gHooks.mpfnIsCommandQueueEmpty() : true;
}

void ProcessCommandQueue()
{
    if (gHooks.mpfnProcessCommandQueue)
    {
        gHooks.mpfnProcessCommandQueue();
    }
}

bool InitPhysics()
{
    return true;
}
void ResetPhysics() {}
void TerminatePhysics() {}

void PumpFileIO() {}
const char* WorkingFolder()
{
    return "";
}
bool HasSizesTable()
{
    return false;
}
unsigned long GetFileSizeFromTable(const char*)
{
    return 0;
}

bool AudioLibraryFollowsClock()
{
    return false;
}
void DestroyAudioLibrary() {}

void TerminateSymbolRegistry() {}

void UpdateUserInterfaceModule() {}

// Leaving the game ends the run here.
void RequestReturnToMenu()
{
    OSReport("EFEngineController: return to the console menu requested\n");
    if (gpoEngineController)
    {
        gpoEngineController->QuitGame(0);
    }
}

void RequestRestart()
{
    OSReport("EFEngineController: restart requested\n");
    if (gpoEngineController)
    {
        gpoEngineController->QuitGame(0);
    }
}

void SetDatabaseHooks(const DatabaseHooks& hooks)
{
    gHooks = hooks;
}
}  // namespace EFControllerServices
