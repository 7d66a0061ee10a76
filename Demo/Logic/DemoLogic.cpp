// The demo game's logic: the code resource "DemoLogic" of the starting load unit.
//
// As the logic library "demologic" it registers an interface block and is constructed while the load
// unit loads. As the logic of the director, a game object it creates from the definition "director", it
// becomes the database client: it loads the load unit LEVEL into a child slot, hears its progress and
// completion, finds the item "waypoints" of it by name hash and by id, and unloads it again. Meanwhile it
// runs a small world: drones (placed in the load unit from the definition "drone", and made at run time)
// move on their own state function with wait timers; the director parents some, sends them messages and
// kills some while it makes others, and once a second of game time it prints the live count and what
// changed, how many drones the world's culling finds in view and how many objects each pipeline holds.
//
// The director carries the camera that draws the frame, behind the drones' field, and sweeps it to and
// fro: drones and scenery come into its view and leave it, and what leaves it is no longer drawn. A
// drone's logic keeps running out of view while it is near (band 0, within 20 units of the camera);
// farther off and unseen it stops until the director kills it.
#include <cstdarg>
#include <cstdio>

#include "DemoSave.h"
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

const ApiExtraTimers_& Timers()
{
    return *reinterpret_cast<const ApiExtraTimers_*>(Cons().GetApiExtra() + kApiExtraTimerSlot);
}
const ApiGameObj_& Obj()
{
    return *reinterpret_cast<const ApiGameObj_*>(Cons().GetApiGameObj());
}
const ApiCamera_& Cam()
{
    return *reinterpret_cast<const ApiCamera_*>(Cons().GetApiCamera());
}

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

// --- the drones ---

const unsigned long kMessageTurn = 1;
const float kTick = 0.1f;  // s between two director steps
const unsigned kMaxDrones = 24;

struct WorldStats
{
    unsigned mCreated;
    unsigned mKilled;
    unsigned mParented;
    unsigned mMessages;
    unsigned mTurns;  // messages the drones acted on
};
WorldStats gStats = {};
unsigned gTicks = 0;
unsigned gSeed = 1;
unsigned long gDroneProxy = 0;

unsigned Next()
{
    gSeed = gSeed * 1103515245u + 12345u;
    return (gSeed >> 16) & 0x7FFF;
}

// Live drones of the enabled list (the director is one of them too: it is left out).
unsigned ListDrones(uint32_t* out, unsigned capacity)
{
    GameObjListQueryContext_t_ query = {0, capacity, out, 0, nullptr};
    Obj().GetEnabledObjects(&query);
    unsigned n = 0;
    const unsigned long self = Obj().GetUID(kHandleSelf);
    for (unsigned i = 0; i < query.muiCount; ++i)
    {
        if (out[i] != self)
        {
            out[n++] = out[i];
        }
    }
    return n;
}

// Clipping of the drones: near, always thinking; far and out of view, logic off.
EFClippingParams DroneClipping()
{
    EFClippingParams params = {};
    params.mfHysteresis = 2.0f;
    params.maBands[0] = {20.0f, 0, 0};
    for (unsigned b = 1; b < EFClippingParams::kBandCount; ++b)
    {
        params.maBands[b] = {-1.0f, 0x400, 0};
    }
    return params;
}

// The director thinks wherever it is.
EFClippingParams DirectorClipping()
{
    EFClippingParams params = {};
    for (EFClippingBand& band : params.maBands)
    {
        band = {-1.0f, 0, 0};
    }
    return params;
}

long DroneState(void*)
{
    const DTVector3d step(0.5f, 0.0f, 0.0f);
    Obj().Translate(kHandleSelf, &step);
    Obj().Sleep(kHandleSelf, 0.25f);
    return 0;
}

long DroneMessage(unsigned long message, unsigned long, void*)
{
    if (message == kMessageTurn)
    {
        const DTVector3d up(0.0f, 1.0f, 0.0f);
        Obj().Rotate(kHandleSelf, &up, 0.5f);
        ++gStats.mTurns;
        return 1;
    }
    return 0;
}

// One step of the world: make, parent, message and kill, so that the live count rises and falls.
void StepWorld()
{
    uint32_t drones[64];
    const unsigned count = ListDrones(drones, 64);
    const bool growing = (gTicks / 50) % 2 == 0;  // five seconds up, five seconds down
    if (growing && count < kMaxDrones && gDroneProxy != 0)
    {
        const float x = float(Next() % 20) - 14.0f;
        const float z = float(Next() % 20) + 4.0f;
        const DTMatrix at(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1);
        if (Obj().CreateGameObject(gDroneProxy, &at) != 0)
        {
            ++gStats.mCreated;
        }
    }
    if (count >= 2 && Next() % 4 == 0)
    {
        Obj().AddChild(drones[Next() % count], 0x7FFFFFFF, drones[Next() % count], 0);
        ++gStats.mParented;
    }
    if (count != 0)
    {
        if (Obj().SendMessageTo(drones[Next() % count], kMessageTurn, 0, nullptr) != 0)
        {
            ++gStats.mMessages;
        }
        // Falling, one drone in four ticks goes besides the chance kills: some are still there when the
        // camera sweeps back over the field.
        if ((!growing && gTicks % 4 == 0) || Next() % 5 == 0)
        {
            Obj().KillObject(drones[Next() % count]);
            ++gStats.mKilled;
        }
    }
    ++gTicks;
}

// --- the camera: on the director, sweeping to and fro over the drones' field ---

unsigned long gCamera = 0xFFFFFFFFul;
const float kSweep = 0.015f;  // radians per director step
const unsigned kSweepSteps = 60;

void MakeCamera()
{
    gCamera = Cam().CreateCamera(kHandleSelf);
    if (gCamera == 0xFFFFFFFFul)
    {
        return;  // no graphics manager: nothing is drawn
    }
    Cam().SetFOV(gCamera, 0.9f);
    Cam().SetNearClipPlane(gCamera, 0.5f);
    Cam().SetFarClipPlane(gCamera, 200.0f);
    const CColor_ sky = {0.1f, 0.15f, 0.3f, 1.0f};
    Cam().SetClearColor(gCamera, &sky);
    Cam().SetClearMode(gCamera, 0x3);
    Cam().Activate(gCamera, 1);
}

void SweepCamera()
{
    const DTVector3d up(0.0f, 1.0f, 0.0f);
    const bool left = (gTicks / kSweepSteps) % 2 == 0;
    Obj().Rotate(kHandleSelf, &up, left ? -kSweep : kSweep);
}

// Objects in a pipeline of the last culling pass (0 in view: logic runs, 1 physics, 2 animation).
unsigned CountPipeline(unsigned long type)
{
    uint32_t ids[64];
    unsigned total = 0;
    GameObjListQueryContext_t_ query = {0, 64, ids, 0, nullptr};
    do
    {
        query.muiCount = 0;
        if (Obj().GetPipelineObjects(type, &query) < 0)
        {
            break;
        }
        total += query.muiCount;
    } while (query.mpCursor != nullptr && query.muiCount != 0);
    return total;
}

// The director's logic timer, once a second of game time: the live count and what changed, and what the
// camera sees.
unsigned gSeconds = 0;
long DirectorSecond(void*)
{
    uint32_t all[64];
    const unsigned live = ListDrones(all, 64);
    unsigned seen = 0;
    for (unsigned i = 0; i < live; ++i)
    {
        seen += Obj().IsInFrustum(all[i], nullptr) != 0 ? 1 : 0;
    }
    Say("demo: t=%us live %u (+%u made, -%u killed, %u parented, %u messages, %u turns)\n", ++gSeconds, live,
        gStats.mCreated, gStats.mKilled, gStats.mParented, gStats.mMessages, gStats.mTurns);
    Say("demo: t=%us in view %u of %u drones; pipelines: logic %u, physics %u, animation %u\n", gSeconds, seen,
        live, CountPipeline(0), CountPipeline(1), CountPipeline(2));
    gStats = WorldStats{};
    DemoSaveEverySecond();
    return 0;
}

// The director's state function: loads LEVEL once, and steps the world every 0.1 s of game time.
long DirectorState(void*)
{
    SweepCamera();
    StepWorld();
    Obj().Sleep(kHandleSelf, kTick);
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
        gDroneProxy = Db().GetUIDFromHash(Db().GenerateHash(UIDTYPE_GAME_OBJECT_DEFINITION_PROXY, "drone"));
        // Behind and above the drones' field, looking along +z and a little down.
        const DTMatrix at(1, 0, 0, 0, 0, 0.96f, 0.28f, 0, 0, -0.28f, 0.96f, 0, -4, 5, -12, 1);
        const unsigned long director = proxy != 0 ? Obj().CreateGameObject(proxy, &at) : 0;
        if (director == 0)
        {
            Say("demo: the director could not be made\n");
        }
        return;
    }
    Obj().RegisterInterface(kHandleSelf, LogicInterface_t_{0, kDatabaseEventsInterfaceId, &gEvents, 0});
    const EFClippingParams clipping = DirectorClipping();
    Obj().SetClippingParams(kHandleSelf, &clipping, 0);
    Cons().SetExternalFunction(0, DirectorState);
    Cons().SetExternalFunction(1, DirectorSecond);
    Cons().SetInitialState(0);
    MakeCamera();
    const unsigned long timer = Timers().TimerCreate();
    Timers().TimerSetFrequency(timer, 1.0f);
    Timers().TimerRegisterNotify(kHandleSelf, timer, 1);
    DemoSaveStart(gCons, 2);
    Say("demo: director %lu is the database client\n", count);
}

// The library and the director share this code; count is how many of them it still serves.
LOGIC_EXPORT void DemoLogicDestructor(unsigned long count)
{
    if (count <= 1)
    {
        Say("demo: logic destroyed\n");
    }
}

// The drones' code: a state function that moves and waits, and a message function that turns.
LOGIC_EXPORT void DroneConstructor(EFApiSlot* cons, unsigned long, unsigned long, void**)
{
    gCons = cons;
    Cons().SetExternalFunction(0, DroneState);
    Cons().SetInitialState(0);
    Cons().SetMessageFunction(DroneMessage);
    const EFClippingParams clipping = DroneClipping();
    Obj().SetClippingParams(kHandleSelf, &clipping, 0);
}

// For the tests: the phase of the director's work, 0 waiting to 3 done.
LOGIC_EXPORT long DemoLogicPhase()
{
    return CurrentPhase();
}
