/*
 * Starts the cut-scene and polls it from the director's steps. gPhase goes from kNone to kPlaying
 * only when the stream starts, then to kOver at its end, after which a step returns false without
 * asking the stream again.
 */
#include "DemoCutScene.h"

#include <cstdio>

namespace
{
enum Phase
{
    kNone,
    kPlaying,
    kOver,
};
Phase gPhase = kNone;
unsigned gSteps = 0;

const ApiCutscene_& Cut(const ApiCons_& cons)
{
    return *reinterpret_cast<const ApiCutscene_*>(cons.GetApiCutScene());
}
}  // namespace

void DemoCutSceneStart(const ApiCons_& cons)
{
    const ApiDatabase_& db = *reinterpret_cast<const ApiDatabase_*>(cons.GetApiDatabase());
    const unsigned long id = db.GetUIDFromHash(db.GenerateHash(16, "flyover"));
    // An id of 0 gives r = 1, printed below as 0x00000001.
    const long r = id != 0 ? Cut(cons).CutSceneStreamPlay(id, "EN", nullptr) : 1;
    if (id != 0 && r == 0)
    {
        gPhase = kPlaying;
        std::printf("demo: cut-scene \"flyover\" started: the camera flies over the level\n");
    }
    else
    {
        std::printf("demo: no cut-scene (0x%08lX)\n", static_cast<unsigned long>(r));
    }
    std::fflush(stdout);
}

bool DemoCutSceneStep(const ApiCons_& cons)
{
    if (gPhase != kPlaying)
    {
        return false;
    }
    long code = 0;
    const float t = Cut(cons).CutSceneStreamGetTime(&code);
    ++gSteps;
    // An end code in steps 1 and 2 is ignored, so the earliest end is step 3.
    if (code == 1 && gSteps > 2)
    {
        gPhase = kOver;
        std::printf("demo: cut-scene over after %u director steps\n", gSteps);
        std::fflush(stdout);
        return false;
    }
    (void)t;
    return true;
}
