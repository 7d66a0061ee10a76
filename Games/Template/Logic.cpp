// The template game's logic, the logic module of its load unit START. Copy the folder to start a game of
// one's own (the README's "Make a game" tells how).
//
// As the logic library "template" (the code resource "Template") it is constructed while START loads. As
// the logic of the placed game object "hero" (the code resource "Hero") it carries the camera that draws
// the frame, turns it a little every frame, and says once a second of game time how long it has run.
// Logic reaches the engine only through the tables of EFApiTables.h that it is handed.
#include <cstdarg>
#include <cstdio>

#include "Engine/framework/LogicApi/EFApiTables.h"

namespace
{
EFApiSlot* gCons = nullptr;
unsigned gSeconds = 0;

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
const ApiGameObj_& Obj()
{
    return *reinterpret_cast<const ApiGameObj_*>(Cons().GetApiGameObj());
}
const ApiCamera_& Cam()
{
    return *reinterpret_cast<const ApiCamera_*>(Cons().GetApiCamera());
}
const ApiExtraTimers_& Timers()
{
    return *reinterpret_cast<const ApiExtraTimers_*>(Cons().GetApiExtra() + kApiExtraTimerSlot);
}

// The hero's state function: runs every frame.
long HeroState(void*)
{
    const DTVector3d up(0.0f, 1.0f, 0.0f);
    Obj().Rotate(kHandleSelf, &up, 0.01f);
    Obj().Sleep(kHandleSelf, 0.0f);
    return 0;
}

// The hero's timer callback: once a second.
long HeroSecond(void*)
{
    Say("template: t=%us\n", ++gSeconds);
    return 0;
}
}  // namespace

// Called once the module is linked, before any other function of it.
LOGIC_EXPORT void InitializeEngineData(EFApiSlot* cons)
{
    gCons = cons;
    Say("template: logic module linked\n");
}

// The library's constructor and destructor.
LOGIC_EXPORT void TemplateConstructor(EFApiSlot* cons, unsigned long, unsigned long, void**)
{
    gCons = cons;
    Say("template: library constructed\n");
}

LOGIC_EXPORT void TemplateDestructor(unsigned long)
{
    Say("template: library destroyed\n");
}

// The hero's constructor: its state function, its camera and its timer.
LOGIC_EXPORT void HeroConstructor(EFApiSlot* cons, unsigned long, unsigned long, void**)
{
    gCons = cons;
    Cons().SetExternalFunction(0, HeroState);
    Cons().SetExternalFunction(1, HeroSecond);
    Cons().SetInitialState(0);
    const unsigned long camera = Cam().CreateCamera(kHandleSelf);
    if (camera != 0xFFFFFFFFul)
    {
        const CColor_ sky = {0.2f, 0.4f, 0.3f, 1.0f};
        Cam().SetClearColor(camera, &sky);
        Cam().SetClearMode(camera, 0x3);
        Cam().Activate(camera, 1);
    }
    const unsigned long timer = Timers().TimerCreate();
    Timers().TimerSetFrequency(timer, 1.0f);
    Timers().TimerRegisterNotify(kHandleSelf, timer, 1);
    Say("template: hero made\n");
}
