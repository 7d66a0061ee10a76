// A stand-in of the user-interface code module for the tests: every name the engine binds, with the calls
// it receives counted. "MovieGetUserData" hands the counters out, "MovieSetUserData" takes a counter of releases.
#include "Engine/framework/LogicApi/EFApiTables.h"

namespace
{
struct Counters
{
    EFApiSlot* mpCons;      // what DllInit received
    void* maInit[3];        // what ScaleformInit received
    int miInitCalls;
    int miReleaseCalls;
    int miUpdateCalls;
    int miPauseAllCalls;
    int miLastPauseAll;
};
Counters gCounters = {};
int* gpReleaseWitness = nullptr;  // the caller's counter of releases, which outlives the module
}  // namespace

LOGIC_EXPORT void DllInit(EFApiSlot* cons)
{
    gCounters.mpCons = cons;
}
LOGIC_EXPORT long ScaleformInit(void* graphics, void* audio, void* textures)
{
    gCounters.maInit[0] = graphics;
    gCounters.maInit[1] = audio;
    gCounters.maInit[2] = textures;
    ++gCounters.miInitCalls;
    return 7;
}
LOGIC_EXPORT void ScaleformRelease()
{
    ++gCounters.miReleaseCalls;
    if (gpReleaseWitness != nullptr)
    {
        ++*gpReleaseWitness;
    }
}
LOGIC_EXPORT void MovieSetUserData(int* witness)
{
    gpReleaseWitness = witness;
}
LOGIC_EXPORT void ScaleformUpdate()
{
    ++gCounters.miUpdateCalls;
}
LOGIC_EXPORT void MovieSetPauseAll(bool pause)
{
    ++gCounters.miPauseAllCalls;
    gCounters.miLastPauseAll = pause ? 1 : 0;
}
LOGIC_EXPORT void* MovieGetUserData()
{
    return &gCounters;
}

#define TEST_NOTHING(name) \
    LOGIC_EXPORT long name() { return 0; }
TEST_NOTHING(ScaleformRendererRenew)
TEST_NOTHING(ScaleformRendererRelease)
TEST_NOTHING(ScaleformSetStatisticsState)
TEST_NOTHING(SetFontLibrary)
TEST_NOTHING(MovieSetMemoryHandler)
TEST_NOTHING(MovieOpen)
TEST_NOTHING(MovieSetViewport)
TEST_NOTHING(MovieGetVariable)
TEST_NOTHING(MovieSetVariable)
TEST_NOTHING(MovieGetVariableArray)
TEST_NOTHING(MovieSetVariableArray)
TEST_NOTHING(MovieSetVariableArraySize)
TEST_NOTHING(MovieSetCommandCallback)
TEST_NOTHING(MovieSetExternalInterfaceCallback)
TEST_NOTHING(MovieSetDynTextCallback)
TEST_NOTHING(MovieSetFilenameToMemCallback)
TEST_NOTHING(MovieSendEvent)
TEST_NOTHING(MovieInvoke)
TEST_NOTHING(MovieSetTime)
TEST_NOTHING(MovieGotoFrame)
TEST_NOTHING(MovieGetFrameInfo)
TEST_NOTHING(MovieHitTest)
TEST_NOTHING(MovieSetState)
TEST_NOTHING(MovieSetMatrix)
TEST_NOTHING(MovieRender)
TEST_NOTHING(MovieRenderAll)
TEST_NOTHING(MovieSetPause)
TEST_NOTHING(MovieClose)
TEST_NOTHING(MovieOpenAR)
TEST_NOTHING(MovieDetectAspectRatio)
TEST_NOTHING(MovieSetNumPointers)
