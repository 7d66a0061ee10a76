// A logic module for the tests of the general tables: it reaches gApiMath and gApiTransfo through the
// getters of gApiCons, as game logic does, and moves a small transform chain with them.
#include "Engine/framework/LogicApi/EFApiTables.h"

namespace
{
EFApiSlot* gCons = nullptr;

const ApiCons_& Cons()
{
    return *reinterpret_cast<const ApiCons_*>(gCons);
}
const ApiMath_& Math()
{
    return *reinterpret_cast<const ApiMath_*>(Cons().GetApiMath());
}
const ApiTransfo_& Transfo()
{
    return *reinterpret_cast<const ApiTransfo_*>(Cons().GetApiTransfo());
}
}  // namespace

LOGIC_EXPORT void InitializeEngineData(EFApiSlot* cons)
{
    gCons = cons;
}

// A parent turned by `angle` about up and moved by (x, y, z), a child `reach` along the parent's at
// axis. out[0..2]: the child's world position; out[3..5]: that position taken back into the child's
// space (the origin); out[6..8]: the child's at axis in the world; out[9]: the distance from the parent's
// position to the child's. Returns the number of entries that failed (0).
LOGIC_EXPORT int TestApiMoveChain(float angle, float x, float y, float z, float reach, float* out)
{
    const ApiMath_& m = Math();
    const ApiTransfo_& t = Transfo();
    int failures = 0;
    DTTransfo* parent = nullptr;
    DTTransfo* child = nullptr;
    failures += t.TransfoCreate(&parent) != EFR_OK;
    failures += t.TransfoCreate(&child) != EFR_OK;
    DTVector3d up, step, along, origin, position, back, at;
    m.CVectorSet(&up, 0.0f, 1.0f, 0.0f);
    m.CVectorSet(&step, x, y, z);
    m.CVectorSet(&origin, 0.0f, 0.0f, 0.0f);
    failures += t.TransfoRotate(parent, &up, angle) != EFR_OK;
    failures += t.TransfoTranslate(parent, &step) != EFR_OK;
    failures += t.TransfoAddChild(parent, child) != EFR_OK;
    m.CVectorSet(&along, 0.0f, 0.0f, 1.0f);
    m.CVectorScale(&along, &along, reach);
    failures += t.TransfoSetTranslation(child, &along) != EFR_OK;
    failures += t.TransfoTransformPosition(child, &origin, &position) != EFR_OK;
    failures += t.TransfoInvertTransformPosition(child, &position, &back) != EFR_OK;
    const DTMatrix* world = nullptr;
    failures += t.TransfoGetWMat(child, &world) != EFR_OK;
    m.CMatGetAt(&at, world);
    DTVector3d direction;
    const DTMatrix* parentWorld = nullptr;
    failures += t.TransfoGetWMat(parent, &parentWorld) != EFR_OK;
    DTVector3d from;
    m.CMatGetPos(&from, parentWorld);
    out[9] = m.CVectorGetDirectionAndDistanceTo(&direction, &from, &position);
    const DTVector3d* results[] = {&position, &back, &at};
    for (int i = 0; i < 3; ++i)
    {
        out[3 * i] = results[i]->x;
        out[3 * i + 1] = results[i]->y;
        out[3 * i + 2] = results[i]->z;
    }
    failures += t.TransfoDestroy(child) != EFR_OK;
    failures += t.TransfoDestroy(parent) != EFR_OK;
    return failures;
}
