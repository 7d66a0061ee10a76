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
//
// The director also drops three crates onto the level's ground: game objects whose physics object
// (gApiPhysic) takes the collision box of their model's primitive table and becomes a body of the default
// physics world (gApiTesmora); once a second it prints their heights. And it makes a walker, a crate on
// a ball whose phantom becomes a character proxy, which walks across the ground and up a step onto a
// platform, falling (by the logic's own gravity) whenever it stands on nothing.
#include <cstdarg>
#include <cstdio>

#include "DemoCameraAnim.h"
#include "DemoCutScene.h"
#include "DemoEffects.h"
#include "DemoVideo.h"
#include "DemoHud.h"
#include "DemoProjector.h"
#include "DemoInput.h"
#include "DemoRibbonReach.h"
#include "DemoParticles.h"
#include "DemoReplication.h"
#include "DemoSave.h"
#include "DemoShadows.h"
#include "DemoSound.h"
#include "DemoSplineDrone.h"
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
const ApiMath_& Math()
{
    return *reinterpret_cast<const ApiMath_*>(Cons().GetApiMath());
}
const ApiTransfo_& Transfo()
{
    return *reinterpret_cast<const ApiTransfo_*>(Cons().GetApiTransfo());
}
const ApiCamera_& Cam()
{
    return *reinterpret_cast<const ApiCamera_*>(Cons().GetApiCamera());
}
const ApiAnim_& Anim()
{
    return *reinterpret_cast<const ApiAnim_*>(Cons().GetApiAnim());
}
const ApiPhysic_& Phys()
{
    return *reinterpret_cast<const ApiPhysic_*>(Cons().GetApiPhysic());
}
const ApiTesmora_& Bodies()
{
    return *reinterpret_cast<const ApiTesmora_*>(Cons().GetApiTesmora());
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
const unsigned kMinDrones = 4;  // the down phase stops here: the world never empties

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
unsigned long gRibbon = 0;  // the ribbon's unique id once its animation plays
unsigned gLastLive = 0;  // the live count of the last line (the placed drones before it)
unsigned gSeed = 1;
unsigned long gDroneProxy = 0;

unsigned Next()
{
    gSeed = gSeed * 1103515245u + 12345u;
    return (gSeed >> 16) & 0x7FFF;
}

// The falling crates: not drones, so the director leaves them alone.
const unsigned kCrates = 3;
unsigned long gCrates[kCrates] = {};
unsigned long gWalker = 0;
bool IsCrate(unsigned long id)
{
    if ((id == gWalker && id != 0) || DemoSplineDroneIs(id))
    {
        return true;
    }
    for (unsigned long crate : gCrates)
    {
        if (crate == id)
        {
            return true;
        }
    }
    return false;
}

// Live drones of the enabled list (the director and the crates are in it too: they are left out).
unsigned ListDrones(uint32_t* out, unsigned capacity)
{
    GameObjListQueryContext_t_ query = {0, capacity, out, 0, nullptr};
    Obj().GetEnabledObjects(&query);
    unsigned n = 0;
    const unsigned long self = Obj().GetUID(kHandleSelf);
    for (unsigned i = 0; i < query.muiCount; ++i)
    {
        if (out[i] != self && out[i] != gRibbon && !IsCrate(out[i]))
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

// --- motion: every move goes through the engine's transform and maths tables ---

// The transform of the object whose logic runs (null when it has none).
DTTransfo* SelfTransfo()
{
    DTTransfo* transfo = nullptr;
    return Obj().GetTransfo(kHandleSelf, 0x7FFFFFFF, &transfo) == EFR_OK ? transfo : nullptr;
}

// The up axis of the world, about which drones and the camera turn.
DTVector3d WorldUp()
{
    DTVector3d up;
    Math().CVectorSet(&up, 0.0f, 1.0f, 0.0f);
    return up;
}

// Turns the object whose logic runs about the world's up axis.
void TurnSelf(float angle)
{
    const DTVector3d up = WorldUp();
    Transfo().TransfoRotate(SelfTransfo(), &up, angle);
}

// Drones speed up and slow down every three seconds of the director's steps; a fast drone spins (its
// animation 1), a slow one hovers (0), and each change cross-fades over half a second.
long DroneState(void*)
{
    if (DemoSplineDroneStep(Cons()))
        return 0;
    const bool fast = (gTicks / 30) % 2 != 0;
    DTVector3d step;
    Math().CVectorSet(&step, fast ? 0.9f : 0.3f, 0.0f, 0.0f);
    Transfo().TransfoTranslate(SelfTransfo(), &step);
    const unsigned long self = Obj().GetUID(kHandleSelf);
    if (Anim().IsAnimPlaying(self, fast ? 1 : 0) == 0)
    {
        Anim().Play(self, fast ? 1 : 0, 0x10, 0.5f);
    }
    Obj().Sleep(kHandleSelf, 0.25f);
    return 0;
}

long DroneMessage(unsigned long message, unsigned long, void*)
{
    if (message == kMessageTurn)
    {
        TurnSelf(0.5f);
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
    if (gTicks == 0)
    {
        gLastLive = count;  // the placed ones, before anything is made or killed
    }
    const bool growing = (gTicks / 50) % 2 == 0;  // five seconds up, five seconds down
    if (growing && count < kMaxDrones && gDroneProxy != 0)
    {
        DTVector3d position;
        Math().CVectorSet(&position, float(Next() % 20) - 14.0f, 0.0f, float(Next() % 20) + 4.0f);
        DTMatrix at;
        Math().CMatSetIdentity(&at);
        Math().CMatSetPos(&at, &position);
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
        // Falling, one drone in four ticks goes, down to a few: some are still there when the camera sweeps
        // back over the field.
        if ((!growing && count > kMinDrones && gTicks % 4 == 0) || (growing && Next() % 5 == 0))
        {
            const uint32_t victim = drones[Next() % count];
            DemoParticlesBurst(victim);
            Obj().KillObject(victim);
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
    DemoCameraAnimStart(Cons(), Obj().GetUID(kHandleSelf), gCamera);
}

void SweepCamera()
{
    const bool left = (gTicks / kSweepSteps) % 2 == 0;
    TurnSelf(left ? -kSweep : kSweep);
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

// --- the falling crates: physics from their model's primitives ---

void DropCrates()
{
    const unsigned long proxy =
        Db().GetUIDFromHash(Db().GenerateHash(UIDTYPE_GAME_OBJECT_DEFINITION_PROXY, "fallingbox"));
    unsigned made = 0;
    for (unsigned i = 0; i < kCrates && proxy != 0; ++i)
    {
        const DTMatrix at(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -6.0f + 2.5f * float(i), 4.0f + 3.0f * float(i), 6, 1);
        gCrates[i] = Obj().CreateGameObject(proxy, &at);
        if (gCrates[i] == 0)
            continue;
        Phys().CreatePhysic(gCrates[i], 0);
        Tesmora::Actor* body = nullptr;
        if (Bodies().CreateFromOldPhysics(gCrates[i]) == EFR_OK &&
            Bodies().GetCollidableFromIndeces(gCrates[i], 0x7FFFFFFF, 0, &body) == EFR_OK && body != nullptr)
            ++made;
    }
    Say("demo: %u crates fall onto the level's ground\n", made);
}

void ReportCrates(unsigned second)
{
    char line[160];
    int at = std::snprintf(line, sizeof(line), "demo: t=%us crate heights", second);
    bool resting = true;
    for (unsigned long crate : gCrates)
    {
        DTVector3d p(0, 0, 0);
        if (crate != 0)
            Obj().GetPosition(crate, 0x7FFFFFFF, &p);
        at += std::snprintf(line + at, sizeof(line) - size_t(at), " %.2f", double(p.y));
        Tesmora::Actor* body = nullptr;
        resting = resting && crate != 0 && Bodies().GetCollidableFromIndeces(crate, 0x7FFFFFFF, 0, &body) == EFR_OK &&
                  body != nullptr && Bodies().CRBIsActive(body) == 0;
    }
    Say("%s%s\n", line, resting ? " (at rest)" : "");
}

// --- the walker: a character proxy walking across the level ---

Tesmora::CharacterProxy* gWalkerProxy = nullptr;
float gWalkerFall = 0.0f;

void MakeWalker()
{
    const unsigned long proxy = Db().GetUIDFromHash(Db().GenerateHash(UIDTYPE_GAME_OBJECT_DEFINITION_PROXY, "walker"));
    const DTMatrix at(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, 0.5f, 10, 1);
    gWalker = proxy != 0 ? Obj().CreateGameObject(proxy, &at) : 0;
    if (gWalker == 0)
        return;
    Phys().CreatePhysic(gWalker, 0);
    Bodies().CreateFromOldPhysics(gWalker);
    TesmoraCharacterProxyCinfo_ cinfo = {};
    cinfo.mfMargin = 0.04f;
    cinfo.mfMaxSlopeCos = 0.7071068f;
    Bodies().CreateCharacterProxy(gWalker, &cinfo, &gWalkerProxy);
    Say("demo: the walker %s\n", gWalkerProxy != nullptr ? "sets off across the level" : "has no character proxy");
}

// Each director step: 1 m/s along x, and a fall while nothing is under it.
void StepWalker(float dt)
{
    if (gWalkerProxy == nullptr)
        return;
    const DTVector3d down(0, -1, 0);
    TesmoraSupportSurfaceInfo_ support = {};
    Bodies().CheckCharacterProxySupport(gWalkerProxy, &down, &support);
    // Standing or against a step's edge (sliding) it does not fall; on nothing it does.
    gWalkerFall = support.muiState != 0 ? 0.0f : gWalkerFall - 10.0f * dt;
    const DTVector3d v(1.0f, gWalkerFall, 0.0f);
    Bodies().SetCharacterProxyVelocity(gWalkerProxy, &v);
}

void ReportWalker(unsigned second)
{
    if (gWalkerProxy == nullptr)
        return;
    DTVector3d p(0, 0, 0);
    Bodies().GetCharacterProxyPosition(gWalkerProxy, &p);
    Say("demo: t=%us walker at %.1f %.2f %.1f\n", second, double(p.x), double(p.y), double(p.z));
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
    // A line alone reads as a whole: the count a second ago and what changed it since.
    Say("demo: t=%us live %u (was %u, +%u made, -%u killed, %u parented, %u messages, %u turns)\n", ++gSeconds,
        live, gLastLive, gStats.mCreated, gStats.mKilled, gStats.mParented, gStats.mMessages, gStats.mTurns);
    gLastLive = live;
    Say("demo: t=%us in view %u of %u drones; pipelines: logic %u, physics %u, animation %u\n", gSeconds, seen,
        live, CountPipeline(0), CountPipeline(1), CountPipeline(2));
    unsigned spinning = 0;
    for (unsigned i = 0; i < live; ++i)
    {
        spinning += Anim().IsAnimPlaying(all[i], 1) != 0 ? 1 : 0;
    }
    Say("demo: t=%us ribbon wave at %.2f s (%s); %u drones spinning, the others hovering\n", gSeconds,
        double(Anim().GetTime(gRibbon, 0)), Obj().IsInFrustum(gRibbon, nullptr) != 0 ? "in view" : "out of view",
        spinning);
    gStats = WorldStats{};
    DemoSoundEverySecond(gCons, gSeconds, (gTicks / 50) % 2 == 0);
    DemoReplicationEverySecond(gSeconds, live);
    DemoEffectsEverySecond(Cons(), gSeconds);
    ReportCrates(gSeconds);
    Say("demo: t=%us particle emitters %u (the fountain, the two beacons and the bursts of killed drones), "
        "markers %s\n",
        gSeconds, DemoParticlesEmitters(), DemoParticlesMarkers() != -1 ? "shown" : "refused");
    ReportWalker(gSeconds);
    DemoCameraAnimReport(Cons(), Obj().GetUID(kHandleSelf), gCamera, gWalker, gSeconds);
    DemoRibbonReachReport(Cons(), gRibbon, gSeconds);
    DemoVideoReport(Cons(), gSeconds);
    DemoSaveEverySecond();
    return 0;
}

// The ribbon is the one object with a single animation: the director starts its loop.
void PlayRibbon()
{
    uint32_t all[64];
    const unsigned live = gRibbon == 0 ? ListDrones(all, 64) : 0;
    for (unsigned i = 0; i < live; ++i)
    {
        if (Anim().GetNbAnims(all[i]) == 1 && Anim().Play(all[i], 0, 0x2, 0.0f) == 1)
        {
            gRibbon = all[i];
        }
    }
}

// The director's state function: loads LEVEL once, and steps the world every 0.1 s of game time.
long DirectorState(void*)
{
    PlayRibbon();
    DemoVideoStep(Cons());
    DemoRibbonReachStep(Cons(), gRibbon, gTicks);
    if (!DemoCutSceneStep(Cons()) && !DemoInputSteer(Cons(), kHandleSelf))
    {
        SweepCamera();
    }
    StepWorld();
    uint32_t drones[64];
    DemoHudUpdate(Cons(), gTicks, ListDrones(drones, 64));
    StepWalker(kTick);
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
        // Behind and above the drones' field, looking along +z and a little down (the rotation about x
        // whose cosine is 0.96 and sine 0.28).
        DTMatrix at;
        Math().CMatSetIdentity(&at);
        DTVector3d tilt, position;
        Math().CVectorSet(&tilt, Math().atan2f(0.28f, 0.96f), 0.0f, 0.0f);
        Math().CMatFromEuler(&at, &tilt);
        Math().CVectorSet(&position, -4.0f, 5.0f, -12.0f);
        Math().CMatSetPos(&at, &position);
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
    DemoProjectorStart(Cons(), Obj().GetUID(kHandleSelf));
    DemoEffectsStart(Cons(), false);  // the glow comes on later (DemoEffectsEverySecond)
    DemoCutSceneStart(Cons());
    DemoVideoStart(Cons());
    DemoHudStart(Cons());
    DropCrates();
    MakeWalker();
    DemoSplineDroneStart(Cons(), gDroneProxy);
    const unsigned long timer = Timers().TimerCreate();
    Timers().TimerSetFrequency(timer, 1.0f);
    Timers().TimerRegisterNotify(kHandleSelf, timer, 1);
    DemoSaveStart(gCons, 2);
    DemoParticlesStart(gCons);
    DemoSoundStart(gCons);
    Cons().SetExternalFunction(3, DemoReplicationHostHeard);
    DemoReplicationStart(gCons, 3);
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
    DemoSoundDrone(gCons);
    DemoShadowDrone(gCons);
}

// For the tests: the phase of the director's work, 0 waiting to 3 done.
LOGIC_EXPORT long DemoLogicPhase()
{
    return CurrentPhase();
}
