// The controller's calls into the database, memory, file and audio-library layers, in one place, so that
// the controller reads as its sequence of steps. Main thread only.
#pragma once

#include <cstdint>

#include "Libraries/Base/Collections/Singleton.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Libraries/Base/Memory/ObjectPool.h"

class DTIniFile;
class EFAppContext;

// The engine's pools, made by the memory set-up; the holders let go of them at the end of the game.
extern kyv::SingletonPtr<memory::ObjectPoolGeneric> gpMatrixPool;
extern kyv::SingletonPtr<memory::ObjectPoolGeneric> gpParticlePool;
extern kyv::SingletonPtr<memory::ObjectPoolGeneric> gpParticleEmitterPool;

// The memory the controller carves at start-up, as read from the settings.
struct EFMemoryLayout
{
    unsigned long muiLoadMemorySize = 0;  // bytes, multiple of 32
    bool mbDisableAudio = false;
    bool mbAudioSizesRead = false;  // false when audio is off: the audio sizes were not looked at
    unsigned long muiAudioRamSize = 0;
    unsigned long muiReservedAudioRamSize = 0;
    unsigned long muiWorkMemSize = 0;
    unsigned long muiMatrixPoolSize = 0;
    float mfMatrixPoolGrowth = 0.0f;
    unsigned long muiParticlePoolSize = 0;
    float mfParticlePoolGrowth = 0.0f;
    unsigned long muiEmitterPoolSize = 0;
    float mfEmitterPoolGrowth = 0.0f;
    unsigned long muiGameObjectPoolSize = 0;
    float mfGameObjectPoolGrowth = 0.0f;
    bool mbGameObjectPoolInMem2 = false;
};

namespace EFControllerServices
{
// Element size of the run-time game-object pool (bytes), until the game-object class is in the build.
const unsigned long kGameObjectInstanceSize = sizeof(database::DynGameObjectInstance);

// The memory layout from the settings (an absent key keeps its default). The audio sizes are read only
// when audio is on: neither audioOff nor "DisableSoundEngine" switches it off.
EFMemoryLayout ReadMemoryLayout(const DTIniFile& settings, bool audioOff);
// Memory: load-unit and built-in memory, audio sizes, logic and device memory, work memory, pools.
// False when a built-in load unit is missing.
bool CarveMemory(const EFMemoryLayout& layout, unsigned long neutralId, unsigned long localeId);
const EFMemoryLayout& GetMemoryLayout();
// The pool holders let go of their pools (which stay allocated).
void ForgetPools();

// Database.
// Logic modules may be linked from here on; with loadStringTable their symbol string table is read.
void EnableLogicModules(bool loadStringTable);
bool LoadStaticResources();
bool StartupDatabase(const EFAppContext& context);
void ResetDatabase();
bool IsCommandQueueEmpty();
void ProcessCommandQueue();

// Physics layer registration with the load-in-place object factory.
bool InitPhysics();
void ResetPhysics();
void TerminatePhysics();

// File input/output.
void PumpFileIO();

// The audio library's switch that asks the frame time to follow the audio clock.
bool AudioLibraryFollowsClock();
// Sets that switch (the audio library does not carry one yet).
void SetAudioFollowSwitch(bool on);
void DestroyAudioLibrary();

// The engine symbol registry of logic-code assemblies.
void TerminateSymbolRegistry();

// The user-interface module's per-frame update, when it is loaded.
void UpdateUserInterfaceModule();
// All movies of the user-interface module paused or resumed, when the module is loaded.
void PauseUserInterfaceMovies(bool paused);

// Requests that leave the game after the HOME-button menu, for the disc manager to carry out.
void RequestReturnToMenu();
void RequestRestart();

// Tests: replace the database's answers (null: the real database).
struct DatabaseHooks
{
    bool (*mpfnIsCommandQueueEmpty)() = nullptr;
    void (*mpfnProcessCommandQueue)() = nullptr;
    bool (*mpfnStartup)() = nullptr;
    void (*mpfnReset)() = nullptr;
    bool (*mpfnLoadStaticResources)() = nullptr;
};
void SetDatabaseHooks(const DatabaseHooks& hooks);
}  // namespace EFControllerServices
