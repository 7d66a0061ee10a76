// An engine-side code module for the tests: "DllInit" and four functions bound by name.
#include "Engine/framework/LogicApi/EFApiTables.h"

namespace
{
EFApiSlot* gCons = nullptr;
int gInitCalls = 0;
}  // namespace

LOGIC_EXPORT void DllInit(EFApiSlot* cons)
{
    gCons = cons;
    ++gInitCalls;
}

LOGIC_EXPORT float DllExemple_GetPi()
{
    return 3.14159265f;
}

LOGIC_EXPORT float DllExemple_MultAByB(float a, float b)
{
    return a * b;
}

LOGIC_EXPORT float DllExemple_MultBy2(float a)
{
    return a * 2.0f;
}

LOGIC_EXPORT float DllExemple_MultBy3(float a)
{
    return a * 3.0f;
}

LOGIC_EXPORT int TestDllInitCalls()
{
    return gInitCalls;
}

LOGIC_EXPORT EFApiSlot* TestDllCons()
{
    return gCons;
}
