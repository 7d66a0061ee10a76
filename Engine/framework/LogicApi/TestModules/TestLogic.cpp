// A logic module for the tests: a code resource "Enemy" whose constructor uses the context entries of
// gApiCons, state and message functions that leave traces in the global and local data, two plain code
// resources "Ally" and "Boss", a trace of every entry-point call, and queries the tests read back through
// the module's resolver.
#include "Engine/framework/LogicApi/EFApiTables.h"

namespace
{
EFApiSlot* gCons = nullptr;  // as InitializeEngineData gave it
int gInitCalls = 0;
int gConstructorCalls = 0;
int gDestructorCalls = 0;
int gRegisterCalls = 0;
unsigned long gLastConstructorCount = 0;
unsigned long gLastDestructorCount = 0;
unsigned long gLastZero = 1;
void** gLastGlobalList = nullptr;

// Pointer variables through which the engine hands this module its data blocks.
struct Global
{
    long mStateCalls;
    long mLastLocalSerial;
};
Global* gGlobal = nullptr;
struct Local
{
    long mSerial;  // given by the constructor
    long mStateCalls;
};
Local* gLocal = nullptr;
long gNextSerial = 1;

// Every entry-point call in order: its kind ('r' registration, 'c' constructor, 'd' destructor) and the
// first letter of its code resource, "rEcE".
char gTrace[256];
unsigned gTraceLength = 0;
void Trace(char kind, char resource)
{
    if (gTraceLength + 2 < sizeof(gTrace))
    {
        gTrace[gTraceLength++] = kind;
        gTrace[gTraceLength++] = resource;
        gTrace[gTraceLength] = '\0';
    }
}

const ApiCons_& Cons()
{
    return *reinterpret_cast<const ApiCons_*>(gCons);
}

long State0(void*)
{
    ++gGlobal->mStateCalls;
    ++gLocal->mStateCalls;
    gGlobal->mLastLocalSerial = gLocal->mSerial;
    return gLocal->mSerial;
}

long State1(void* data)
{
    return data != nullptr ? *static_cast<long*>(data) * 2 : -1;
}

long Message(unsigned long message, unsigned long argument, void*)
{
    return static_cast<long>(message * 100 + argument) + (gLocal != nullptr ? gLocal->mSerial * 10000 : 0);
}
}  // namespace

LOGIC_EXPORT void InitializeEngineData(EFApiSlot* cons)
{
    gCons = cons;
    ++gInitCalls;
}

LOGIC_EXPORT void EnemyConstructor(EFApiSlot* cons, unsigned long count, unsigned long zero, void** globals)
{
    Trace('c', 'E');
    ++gConstructorCalls;
    gLastConstructorCount = count;
    gLastZero = zero;
    gLastGlobalList = globals;
    gCons = cons;
    const ApiCons_& api = Cons();
    api.SetExternalFunction(0, State0);
    api.SetExternalFunction(1, State1);
    api.GetGlobalData(reinterpret_cast<void**>(&gGlobal), sizeof(Global));
    api.GetLocalData(reinterpret_cast<void**>(&gLocal), sizeof(Local));
    if (gLocal != nullptr)
    {
        gLocal->mSerial = gNextSerial++;
    }
    api.SetInitialState(0);
    api.SetMessageFunction(Message);
}

LOGIC_EXPORT void EnemyDestructor(unsigned long count)
{
    Trace('d', 'E');
    ++gDestructorCalls;
    gLastDestructorCount = count;
}

LOGIC_EXPORT void EnemyRegister(EFApiSlot* cons)
{
    gCons = cons;
    Trace('r', 'E');
    ++gRegisterCalls;
}

// Code resources that only leave their trace.
#define TEST_LOGIC_TRACED_RESOURCE(name, letter)                                          \
    LOGIC_EXPORT void name##Constructor(EFApiSlot*, unsigned long, unsigned long, void**) \
    {                                                                                     \
        Trace('c', letter);                                                               \
    }                                                                                     \
    LOGIC_EXPORT void name##Destructor(unsigned long)                                     \
    {                                                                                     \
        Trace('d', letter);                                                               \
    }                                                                                     \
    LOGIC_EXPORT void name##Register(EFApiSlot*)                                          \
    {                                                                                     \
        Trace('r', letter);                                                               \
    }
TEST_LOGIC_TRACED_RESOURCE(Ally, 'A')
TEST_LOGIC_TRACED_RESOURCE(Boss, 'B')

LOGIC_EXPORT const char* TestLogicTrace()
{
    return gTrace;
}

// What the tests read: 0 init calls, 1 constructors, 2 destructors, 3 registrations, 4 the last
// constructor count, 5 the last destructor count, 6 the constructor's third argument, 7 the global
// block's state calls (-1 without a block).
LOGIC_EXPORT long TestLogicQuery(int which)
{
    switch (which)
    {
        case 0:
            return gInitCalls;
        case 1:
            return gConstructorCalls;
        case 2:
            return gDestructorCalls;
        case 3:
            return gRegisterCalls;
        case 4:
            return static_cast<long>(gLastConstructorCount);
        case 5:
            return static_cast<long>(gLastDestructorCount);
        case 6:
            return static_cast<long>(gLastZero);
        case 7:
            return gGlobal != nullptr ? gGlobal->mStateCalls : -1;
        default:
            return -1;
    }
}

LOGIC_EXPORT EFApiSlot* TestLogicCons()
{
    return gCons;
}

LOGIC_EXPORT void** TestLogicGlobalList()
{
    return gLastGlobalList;
}

// The module's variables, so tests see what the engine wrote into them.
LOGIC_EXPORT void* TestLogicGlobalVariable()
{
    return gGlobal;
}

LOGIC_EXPORT void* TestLogicLocalVariable()
{
    return gLocal;
}

// A mark the tests set, to tell two instances of the module apart.
namespace
{
int gMark = 0;
}

LOGIC_EXPORT void TestLogicSetMark(int mark)
{
    gMark = mark;
}

LOGIC_EXPORT int TestLogicGetMark()
{
    return gMark;
}
