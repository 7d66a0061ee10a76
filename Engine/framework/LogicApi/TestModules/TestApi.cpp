// A logic module for the tests of the general tables: it reaches gApiMath, gApiTransfo and gApiSpline
// through the getters of gApiCons, as game logic does, moves a small transform chain, walks a spline and
// bends an arm with them.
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

// A drone's walk along spline `id` as logic does it: from the start, `steps` moves of `step` units, each
// position written to out (3 floats per step). Returns the spline's index, -1 when there is none.
LOGIC_EXPORT long TestApiWalkSpline(unsigned long id, float step, int steps, float* out)
{
    const ApiSpline_& s = *reinterpret_cast<const ApiSpline_*>(Cons().GetApiSpline());
    const long index = s.GetIndex(id);
    if (index < 0)
        return -1;
    float at = 0.0f;
    for (int i = 0; i < steps; ++i)
    {
        at = s.MoveDistance(index, at, step);
        DTVector3d p;
        s.GetPosition(index, at, &p);
        out[3 * i] = p.x;
        out[3 * i + 1] = p.y;
        out[3 * i + 2] = p.z;
    }
    return index;
}

// A three-joint arm (bones of `bone` along x) reaching for (x, y, z) with TransfoSolveIK; out[0..2]: the
// hand's world position, out[3]: the elbow's distance from the shoulder. Returns the entry's result.
LOGIC_EXPORT long TestApiReach(float bone, float x, float y, float z, float* out)
{
    const ApiTransfo_& t = Transfo();
    DTTransfo* joints[3] = {nullptr, nullptr, nullptr};
    for (DTTransfo*& j : joints)
        t.TransfoCreate(&j);
    const DTVector3d along(bone, 0, 0);
    t.TransfoSetTranslation(joints[1], &along);
    t.TransfoSetTranslation(joints[2], &along);
    t.TransfoAddChild(joints[0], joints[1]);
    t.TransfoAddChild(joints[1], joints[2]);
    DTMatrix target;
    const DTMatrix* hand = nullptr;
    t.TransfoGetWMat(joints[2], &hand);
    target = *hand;
    target.m[3][0] = x;
    target.m[3][1] = y;
    target.m[3][2] = z;
    const long result = t.TransfoSolveIK(joints[2], &target);
    t.TransfoGetWMat(joints[2], &hand);
    const DTMatrix* elbow = nullptr;
    t.TransfoGetWMat(joints[1], &elbow);
    out[0] = hand->m[3][0];
    out[1] = hand->m[3][1];
    out[2] = hand->m[3][2];
    const float ex = elbow->m[3][0], ey = elbow->m[3][1], ez = elbow->m[3][2];
    out[3] = Math().sqrtf(ex * ex + ey * ey + ez * ez);
    t.TransfoLeaveParent(joints[2]);
    t.TransfoLeaveParent(joints[1]);
    for (DTTransfo* j : joints)
        t.TransfoDestroy(j);
    return result;
}
