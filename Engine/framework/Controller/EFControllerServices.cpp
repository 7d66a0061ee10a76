/*
 * Joins the engine controller to the memory, database, physics, file, audio and user-interface
 * layers. At start-up ReadMemoryLayout turns the settings into an EFMemoryLayout, and CarveMemory
 * allocates by it and keeps a copy for GetMemoryLayout; ForgetPools later empties the pool
 * holders. Database calls that have an entry in gHooks try that entry first and otherwise go to
 * the DatabaseManager. The rest are thin calls or flags whose order is up to the caller.
 */
#include "Engine/framework/Controller/EFControllerServices.h"

#include <cstdint>
#include <new>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"
#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/framework/Collision/Tesmora/TesmoraRuntimeTypes.h"
#include "Engine/framework/Controller/EFAppContext.h"
#include "Engine/framework/Controller/EFEngineController.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ParticleEngine/ParticleEmitter.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Engine/framework/Resources/EFStaticRes_SP.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Libraries/Base/Stream/DTIniSetting.h"

kyv::SingletonPtr<memory::ObjectPoolGeneric> gpMatrixPool;
kyv::SingletonPtr<memory::ObjectPoolGeneric> gpParticlePool;
kyv::SingletonPtr<memory::ObjectPoolGeneric> gpParticleEmitterPool;

namespace
{
// Holds the struct's defaults until CarveMemory copies its argument here.
EFMemoryLayout gLayout;
EFControllerServices::DatabaseHooks gHooks;

// A long-lived pool: its record comes from the back of the current heap.
memory::ObjectPoolGeneric* BackPool(unsigned long elementSize, unsigned long count, float growth)
{
    // The caller picks the heap: inside a HeapChange the record comes from the heap chosen there.
    // The pool is built with placement new on this memory, so it must not be released with a plain
    // delete.
    void* record = MMBackMalloc(sizeof(memory::ObjectPoolGeneric));
    return new (record) memory::ObjectPoolGeneric(elementSize, count, growth);
}

database::DatabaseManager* Database()
{
    return database::DatabaseManager::GetInstance();
}
}  // namespace

namespace EFControllerServices
{
EFMemoryLayout ReadMemoryLayout(const DTIniFile& settings, bool audioOff)
{
    // Sizes and counts: a value that is not a number, or a negative one, is reported and the default
    // used. The audio sizes keep their older rule: a negative size counts as 0.
    auto integer = [&settings](const char* key, int32_t fallback)
    { return DTIniInteger(settings, key, fallback, 0, INT32_MAX); };
    auto real = [&settings](const char* key, float fallback)
    { return DTIniReal(settings, key, fallback, 0.0f, 1000.0f); };
    auto boolean = [&settings](const char* key, bool fallback)
    {
        // Only an absent key gives the fallback. A key that is present but does not read as 1
        // gives false, even where the fallback is true.
        const IniListNode* node = settings.FindEntry(key);
        return node ? node->GetBoolValue() == 1 : fallback;
    };
    // The load memory size is rounded up to a multiple of 32, so a setting of 100 gives 128. The
    // limits 32 and 0x4000000 are multiples already, so rounding cannot pass the upper one.
    EFMemoryLayout layout;
    // Load memory comes from the console's second memory, 64 MiB.
    layout.muiLoadMemorySize =
        memory::RoundUp32((unsigned long)DTIniInteger(settings, "LoadMemorySize", 0xE00000, 32, 0x4000000));
    layout.mbDisableAudio = boolean("DisableSoundEngine", false);
    // With audio off, mbAudioSizesRead stays false and CarveMemory leaves the audio library's
    // sizes alone.
    if (!audioOff && !layout.mbDisableAudio)
    {
        // The whole int32_t range is accepted so that a negative size reaches the clamp below: -1
        // becomes 0 and not the default 0x100000.
        int32_t audioRam = DTIniInteger(settings, "AudioRamSize", 0x100000, INT32_MIN, INT32_MAX);
        int32_t reservedRam = DTIniInteger(settings, "AudioReservedRamSize", 0, INT32_MIN, INT32_MAX);
        layout.muiAudioRamSize = audioRam < 0 ? 0 : (unsigned long)audioRam;
        layout.muiReservedAudioRamSize = reservedRam < 0 ? 0 : (unsigned long)reservedRam;
        layout.mbAudioSizesRead = true;
    }
    // This size is in bytes, while the pool sizes below count elements.
    layout.muiWorkMemSize = (unsigned long)integer("WorkMemSize", 0x40000);
    layout.muiMatrixPoolSize = (unsigned long)integer("MatrixPoolSize", 64);
    layout.mfMatrixPoolGrowth = real("MatrixPoolGrowthFactor", 0.0f);
    layout.muiParticlePoolSize = (unsigned long)integer("ParticlePoolSize", 8192);
    layout.mfParticlePoolGrowth = real("ParticlePoolGrowthFactor", 0.0f);
    layout.muiEmitterPoolSize = (unsigned long)integer("ParticleEmitterPoolSize", 256);
    layout.mfEmitterPoolGrowth = real("ParticleEmitterPoolGrowthFactor", 0.0f);
    layout.muiGameObjectPoolSize = (unsigned long)integer("GameObjectInstancePoolSize", 256);
    layout.mfGameObjectPoolGrowth = real("GameObjectInstancePoolGrowthFactor", 0.0f);
    layout.mbGameObjectPoolInMem2 = boolean("UseDynamicGOIMEM2", false);
    return layout;
}

// Looks up both built-in load units before it takes any memory, so a missing one fails early. The
// layout is stored even then, and GetMemoryLayout returns the one from the failed attempt.
bool CarveMemory(const EFMemoryLayout& layout, unsigned long neutralId, unsigned long localeId)
{
    gLayout = layout;
    EFStaticRes_SP neutral;
    EFStaticRes_SP locale;
    if (!neutral.Init(neutralId) || !locale.Init(localeId))
    {
        DTPrintf(
            "EFEngineController::InitializeMemory: built-in load unit %lu or %lu is not in this program\n",
            neutralId, localeId);
        return false;
    }
    // Each unit is rounded by itself, which leaves room for both to start on a 32-byte boundary:
    // sizes 100 and 40 need 128 + 64 = 192 bytes.
    const unsigned long staticSize =
        memory::RoundUp32(neutral.GetSize()) + memory::RoundUp32(locale.GetSize());
    // The inner scope limits the heap change to this one allocation; work memory and the pools
    // below come from the heap that was current before.
    signed char* start = nullptr;
    {
        memory::HeapChange second(memory::GetExpendedHeap());
        // The 32 spare bytes pay for the alignment. If the block's address ends in 0x04, start
        // moves up by 28 bytes and both regions still fit behind it.
        void* block = MMMalloc(layout.muiLoadMemorySize + staticSize + 32);
        start = static_cast<signed char*>(memory::RoundUp32(block));
    }
    // The built-in units lie directly behind the load memory. Their region is aligned as well,
    // because start and muiLoadMemorySize are both multiples of 32.
    database::DatabaseManager::SetLoadMemoryInfo(start, layout.muiLoadMemorySize,
                                                 start + layout.muiLoadMemorySize, staticSize);
    // One range covers both regions, counted from the aligned start.
    memory::SetExcludedMemory(start, layout.muiLoadMemorySize + staticSize);

    // When the sizes were not read, the zeros in the layout are only defaults and must not be
    // passed on as a real setting.
    if (layout.mbAudioSizesRead)
    {
        HALibrary::HAMgr_BC::SetAudioRamSize(layout.muiAudioRamSize);
        HALibrary::HAMgr_BC::SetReservedAudioRamSize(layout.muiReservedAudioRamSize);
    }
    // The flag is passed as it stands now, so EnableLogicModules has to run before CarveMemory to
    // have an effect here. The logic buffer and its size are asked for only after this set-up.
    MMInitializeLogicMemory(database::MemorySlot::msbEnableLogicCodeDlls);
    MMInitializeDeviceMemory();
    database::DatabaseManager::SetLogicMemoryInfo(memory::GetLogicBuffer(), memory::GetLogicBufferSize());
    Database()->SetStaticResInfo(neutral.GetAddress(), neutral.GetSize(), locale.GetAddress(),
                                 locale.GetSize());

    void* record = MMBackMalloc(sizeof(DTAlignedWorkMemory<1>));
    void* buffer = MMBackMalloc(layout.muiWorkMemSize);
    memory::gpWorkMemory = new (record) DTAlignedWorkMemory<1>(buffer, layout.muiWorkMemSize);

    gpMatrixPool = BackPool(sizeof(DTInitializedMatrix), layout.muiMatrixPoolSize, layout.mfMatrixPoolGrowth);
    gpParticlePool = BackPool(sizeof(particle_engine::ParticleStd_LL), layout.muiParticlePoolSize,
                              layout.mfParticlePoolGrowth);
    gpParticleEmitterPool = BackPool(sizeof(particle_engine::ParticleEmitter), layout.muiEmitterPoolSize,
                                     layout.mfEmitterPoolGrowth);
    particle_engine::ParticleEngine::SetPools(gpParticlePool.Get(), gpParticleEmitterPool.Get());
    // Both branches build the same pool; the flag only decides which heap is current while
    // BackPool runs.
    if (layout.mbGameObjectPoolInMem2)
    {
        memory::HeapChange second(memory::GetExpendedHeap());
        gpGameObjectInstancePool =
            BackPool(kGameObjectInstanceSize, layout.muiGameObjectPoolSize, layout.mfGameObjectPoolGrowth);
    }
    else
    {
        gpGameObjectInstancePool =
            BackPool(kGameObjectInstanceSize, layout.muiGameObjectPoolSize, layout.mfGameObjectPoolGrowth);
    }
    return true;
}

const EFMemoryLayout& GetMemoryLayout()
{
    return gLayout;
}

void ForgetPools()
{
    gpMatrixPool.Set(nullptr);
    // The particle engine is detached before the holders of its two pools are emptied.
    particle_engine::ParticleEngine::SetPools(nullptr, nullptr);
    gpParticlePool.Set(nullptr);
    gpParticleEmitterPool.Set(nullptr);
    gpGameObjectInstancePool.Set(nullptr);
}

void EnableLogicModules(bool loadStringTable)
{
    // Set whether or not the string table is wanted; loadStringTable only decides about the read.
    database::MemorySlot::msbEnableLogicCodeDlls = true;
    if (loadStringTable)
    {
        database::MemorySlot::LoadRelocatableStringTable("stringTable.str");
    }
}

bool LoadStaticResources()
{
    return gHooks.mpfnLoadStaticResources ? gHooks.mpfnLoadStaticResources()
                                          : Database()->LoadStaticResources();
}

// A hook replaces the whole start-up and is not given the context. The starting level name is not
// passed to the database here.
bool StartupDatabase(const EFAppContext& context)
{
    return gHooks.mpfnStartup ? gHooks.mpfnStartup()
                              : Database()->Startup(context.mszStartingGameName, context.mszStartingLuName,
                                                    context.moExtraLoadUnits);
}

void ResetDatabase()
{
    if (gHooks.mpfnReset)
    {
        gHooks.mpfnReset();
        return;
    }
    Database()->Reset();
}

bool IsCommandQueueEmpty()
{
    return gHooks.mpfnIsCommandQueueEmpty ? gHooks.mpfnIsCommandQueueEmpty()
                                          : Database()->IsCommandQueueEmpty();
}

void ProcessCommandQueue()
{
    if (gHooks.mpfnProcessCommandQueue)
    {
        gHooks.mpfnProcessCommandQueue();
        return;
    }
    Database()->ProcessCommandQueue();
}

// The physics layer's collision classes live in the framework: they register beside its start.
bool InitPhysics()
{
    lip::LipObjectFactory& factory = lip::LipObjectFactory::GetInstance();
    const bool started = Tesmora::Init(factory) != 0;
    // Runs after Init and whatever its result, so a failure shows only in the return value.
    Tesmora::RegisterRuntimeTypes(factory);
    return started;
}
void ResetPhysics()
{
    lip::LipObjectFactory& factory = lip::LipObjectFactory::GetInstance();
    Tesmora::Reset(factory);
    // Registered again after the reset, in the same order as in InitPhysics.
    Tesmora::RegisterRuntimeTypes(factory);
}
void TerminatePhysics()
{
    Tesmora::Terminate(lip::LipObjectFactory::GetInstance());
}

void PumpFileIO()
{
    goHKFileMgr.Update();
}

// Held here until the audio library carries the switch; off: the frame time follows the console clock.
bool gbAudioFollowSwitch = false;
bool AudioLibraryFollowsClock()
{
    return gbAudioFollowSwitch;
}
void SetAudioFollowSwitch(bool on)
{
    gbAudioFollowSwitch = on;
}
void DestroyAudioLibrary()
{
    HALibrary::HAMgr::DestroyInstance();
}

void TerminateSymbolRegistry()
{
    HKAssembly_BC::Terminate();
}

void UpdateUserInterfaceModule()
{
    // The slots are copied and tested for null before use, and the module must also report itself
    // loaded. EFApiSlot does not carry the function's own signature, so the loaded check is cast
    // to one that returns long before its result is read.
    EFApiSlot isLoaded = gApiDllScaleform[kApiDllScaleformIsLoaded];
    EFApiSlot update = gApiDllScaleform[kApiDllScaleformUpdate];
    if (isLoaded && reinterpret_cast<long (*)()>(isLoaded)() != 0 && update)
    {
        update();
    }
}

void PauseUserInterfaceMovies(bool paused)
{
    EFApiSlot isLoaded = gApiDllScaleform[kApiDllScaleformIsLoaded];
    EFApiSlot pauseAll = gApiDllScaleform[kApiDllScaleformMovieSetPauseAll];
    if (isLoaded && reinterpret_cast<long (*)()>(isLoaded)() != 0 && pauseAll)
    {
        // The cast restores the bool parameter that EFApiSlot lacks. It must match the function
        // stored in the slot, since a call through a different type is undefined behaviour.
        reinterpret_cast<void (*)(bool)>(pauseAll)(paused);
    }
}

// The disc manager carries both requests out at its next check.
void RequestReturnToMenu()
{
    // Only raises a flag, so the caller goes on running until that check.
    goAsyncIOMgr.mbReturnToMenuRequested = true;
}
void RequestRestart()
{
    goAsyncIOMgr.mbResetRequested = true;
}

void SetDatabaseHooks(const DatabaseHooks& hooks)
{
    // Replaces the whole set: an entry left null goes back to the real database, so passing a
    // default DatabaseHooks undoes earlier replacements.
    gHooks = hooks;
}
}  // namespace EFControllerServices
