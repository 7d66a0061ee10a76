// The demo game's logic: the code resource "DemoLogic" of the starting load unit.
//
// As the logic library "demologic" it registers an interface block and is constructed while the load
// unit loads. As the logic of the director, a game object it creates from the definition "director", it
// becomes the database client: it loads the load unit LEVEL into a child slot, hears its progress and
// completion, finds the item "waypoints" of it by name hash and by id, and unloads it again.
#include <cstdarg>
#include <cstdio>

#include "Engine/framework/LogicApi/EFApiTables.h"

namespace
{
EFApiSlot* gCons = nullptr;

// A progress line, at once (the engine's own output is not buffered either).
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

const ApiCons_& Cons()
{
    return *reinterpret_cast<const ApiCons_*>(gCons);
}
const ApiDatabase_& Db()
{
    return *reinterpret_cast<const ApiDatabase_*>(Cons().GetApiDatabase());
}
const ApiLogicLib_& Lib()
{
    return *reinterpret_cast<const ApiLogicLib_*>(Cons().GetApiLogicLib());
}

// The two entries of the game-object table the director uses, by their published slots and types.
const int kCreateGameObjectSlot = 5;
const int kRegisterInterfaceSlot = 91;
typedef unsigned long (*CreateGameObjectFunc_)(unsigned long proxy, const void* placement);
typedef long (*RegisterInterfaceFunc_)(unsigned long object, LogicInterface_t_ record);

// What the library offers other logic.
struct DemoInterface_
{
    long (*mpfnPhase)();
};

enum Phase
{
    kWaiting,  // the director has not run yet
    kLoading,
    kUnloading,
    kDone,
};
Phase gPhase = kWaiting;
int gLastPercent = -1;
const DatabaseSchedulingParams_ kSlice = {0.004f, 0};

long CurrentPhase()
{
    return gPhase;
}

int32_t OnLoadProgress(LogicInterface_t_*, database::MemorySlot*, uint16_t, float progress)
{
    const int percent = static_cast<int>(progress * 100.0f);
    if (gLastPercent < 0 || percent / 25 != gLastPercent / 25)
    {
        Say("demo: loading LEVEL, %d%%\n", percent);
    }
    gLastPercent = percent;
    return 0;
}

int32_t OnLoadCompleted(LogicInterface_t_*, int32_t result, database::MemorySlot*, uint16_t index,
                        const LoadUnitParams_*)
{
    Say("demo: LEVEL loaded as load unit %u (result 0x%08X)\n", static_cast<unsigned>(index),
        static_cast<unsigned>(result));
    const unsigned long hash = Db().GenerateHash(UIDTYPE_SCENE_VECTOR_ARRAY, "waypoints");
    const unsigned long byHash = Db().GetUIDFromHashInLU(index, hash);
    void* points = nullptr;
    unsigned long count = 0;
    const long found = Db().GetSceneVectors(byHash, &points, &count, nullptr);
    Say("demo: \"waypoints\" by hash 0x%08lX is item 0x%08lX (%s); by id: %lu vectors\n", hash, byHash,
        Db().ValidateUid(byHash) ? "valid" : "not valid", found == EFR_OK ? count : 0ul);
    Db().UnloadAndPopChildSlot(Db().GetRootSlot(), &kSlice);
    gLastPercent = -1;
    gPhase = kUnloading;
    return 0;
}

int32_t OnUnloadProgress(LogicInterface_t_*, database::MemorySlot*, float progress)
{
    const int percent = static_cast<int>(progress * 100.0f);
    if (gLastPercent < 0 || percent / 25 != gLastPercent / 25)
    {
        Say("demo: unloading LEVEL, %d%%\n", percent);
    }
    gLastPercent = percent;
    return 0;
}

IDatabaseEvents_ gEvents = {OnLoadProgress, OnLoadCompleted, nullptr, OnUnloadProgress, nullptr, nullptr};

// The director's state function: loads LEVEL once.
long DirectorState(void*)
{
    if (gPhase == kWaiting)
    {
        const MemorySlotParams_ sizes = {0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFEu};
        LoadUnitParams_ level = {"DEMO", "LEVEL"};
        Db().PushChildSlotAndLoadFromDisc(Db().GetRootSlot(), &sizes, &level, &kSlice);
        gPhase = kLoading;
    }
    else if (gPhase == kUnloading && Db().IsCommandQueueEmpty())
    {
        Say("demo: LEVEL unloaded\n");
        gPhase = kDone;
    }
    return 0;
}
}  // namespace

LOGIC_EXPORT void InitializeEngineData(EFApiSlot* cons)
{
    gCons = cons;
    Say("demo: logic module linked\n");
}

LOGIC_EXPORT void DemoLogicRegister(EFApiSlot* cons)
{
    gCons = cons;
    const unsigned long library = Db().GetUIDFromHash(Db().GenerateHash(UIDTYPE_LOGIC_LIBRARY, "demologic"));
    DemoInterface_* block =
        static_cast<DemoInterface_*>(Lib().RegisterInterface(library, sizeof(DemoInterface_)));
    if (block != nullptr)
    {
        block->mpfnPhase = CurrentPhase;
    }
    Say("demo: library 0x%08lX registered its interface\n", library);
}

LOGIC_EXPORT void DemoLogicConstructor(EFApiSlot* cons, unsigned long count, unsigned long, void**)
{
    gCons = cons;
    if (Db().RegisterDatabaseClient(kHandleSelf) != EFR_OK)
    {
        // Constructed as the library: no game object runs this call. The director is made here.
        Say("demo: library constructed\n");
        const unsigned long proxy =
            Db().GetUIDFromHash(Db().GenerateHash(UIDTYPE_GAME_OBJECT_DEFINITION_PROXY, "director"));
        const unsigned long director =
            proxy != 0 ? reinterpret_cast<CreateGameObjectFunc_>(
                             Cons().GetApiGameObj()[kCreateGameObjectSlot])(proxy, nullptr)
                       : 0;
        if (director == 0)
        {
            Say("demo: no director yet: the database client comes with the game objects\n");
        }
        return;
    }
    reinterpret_cast<RegisterInterfaceFunc_>(Cons().GetApiGameObj()[kRegisterInterfaceSlot])(
        kHandleSelf, LogicInterface_t_{0, kDatabaseEventsInterfaceId, &gEvents, 0});
    Cons().SetExternalFunction(0, DirectorState);
    Cons().SetInitialState(0);
    Say("demo: director %lu is the database client\n", count);
}

LOGIC_EXPORT void DemoLogicDestructor(unsigned long)
{
    Say("demo: logic destroyed\n");
}

// For the tests: the phase of the director's work, 0 waiting to 3 done.
LOGIC_EXPORT long DemoLogicPhase()
{
    return CurrentPhase();
}
