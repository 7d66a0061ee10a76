/*
 * Switches the ribbon between its played animation and inverse kinematics, by the tick alone.
 * While it reaches, each step moves gTarget round a circle and has the solver bend the joints to
 * bring the head there. The report measures against the same gTarget, so it belongs after a step,
 * and it prints nothing in the waving phase. gReaching marks the phase, so that the animation is
 * stopped and started only at the change.
 */
#include "DemoRibbonReach.h"

#include <cstdio>

namespace
{
const unsigned kPhaseSteps = 40;  // four seconds of waving, then four of reaching
const unsigned long kHead = 2;    // the ribbon's joints: tail 0, body 1, head 2
bool gReaching = false;
DTVector3d gTarget;

const ApiAnim_& Anim(const ApiCons_& cons)
{
    return *reinterpret_cast<const ApiAnim_*>(cons.GetApiAnim());
}
const ApiGameObj_& Obj(const ApiCons_& cons)
{
    return *reinterpret_cast<const ApiGameObj_*>(cons.GetApiGameObj());
}
const ApiTransfo_& Transfo(const ApiCons_& cons)
{
    return *reinterpret_cast<const ApiTransfo_*>(cons.GetApiTransfo());
}
const ApiMath_& Math(const ApiCons_& cons)
{
    return *reinterpret_cast<const ApiMath_*>(cons.GetApiMath());
}
}  // namespace

void DemoRibbonReachStep(const ApiCons_& cons, unsigned long ribbon, unsigned tick)
{
    if (ribbon == 0)
    {
        return;
    }
    // Whole phases are counted and the odd ones reach: ticks 0 to 39 give 0 (wave), 40 to 79 give
    // 1 (reach), 80 gives 2 (wave again).
    const bool reach = (tick / kPhaseSteps) % 2 == 1;
    if (!reach)
    {
        if (gReaching)
        {
            Anim(cons).Play(ribbon, 0, 0x2, 0.0f);
            gReaching = false;
        }
        return;
    }
    if (!gReaching)
    {
        Anim(cons).StopAnim(ribbon, 0);  // the joints keep what the solver gives them
        gReaching = true;
    }
    DTTransfo* head = nullptr;
    DTVector3d base;
    if (Obj(cons).GetTransfo(ribbon, kHead, &head) != EFR_OK || head == nullptr)
    {
        return;
    }
    Obj(cons).GetPosition(ribbon, 0x7FFFFFFF, &base);
    // A circle of radius 0.6 above the ribbon's middle, a little towards the camera.
    const float a = 0.15f * float(tick);
    // The angle grows 0.15 rad a tick, so a phase of 40 ticks covers 6 rad, just short of a full
    // turn. At tick 40 it is 6.0, which puts the target about 0.58 along x and 0.63 above the
    // base.
    Math(cons).CVectorSet(&gTarget, base.x + 0.6f * Math(cons).cosf(a), base.y + 0.8f + 0.6f * Math(cons).sinf(a),
                          base.z - 0.3f);
    DTMatrix target;
    Math(cons).CMatSetIdentity(&target);
    Math(cons).CMatSetPos(&target, &gTarget);
    Transfo(cons).TransfoSolveIK(head, &target);
}

void DemoRibbonReachReport(const ApiCons_& cons, unsigned long ribbon, unsigned second)
{
    DTTransfo* head = nullptr;
    DTTransfo* body = nullptr;
    const DTMatrix* world = nullptr;
    const DTMatrix* bodyWorld = nullptr;
    // The tests run left to right and stop at the first failure, so a joint's matrix is asked for
    // only once the joint itself was found.
    if (!gReaching || Obj(cons).GetTransfo(ribbon, kHead, &head) != EFR_OK ||
        Obj(cons).GetTransfo(ribbon, kHead - 1, &body) != EFR_OK || Transfo(cons).TransfoGetWMat(head, &world) != EFR_OK ||
        Transfo(cons).TransfoGetWMat(body, &bodyWorld) != EFR_OK || world == nullptr || bodyWorld == nullptr)
    {
        return;
    }
    // The first argument is the fourth row of a world matrix, where the translation sits.
    auto distance = [&cons](const float* a, const DTVector3d& b) {
        const float dx = a[0] - b.x, dy = a[1] - b.y, dz = a[2] - b.z;
        return double(Math(cons).sqrtf(dx * dx + dy * dy + dz * dz));
    };
    DTVector3d bodyAt;
    Math(cons).CVectorSet(&bodyAt, bodyWorld->m[3][0], bodyWorld->m[3][1], bodyWorld->m[3][2]);
    // The bones keep their length: the bend, not a stretch, brings the head there.
    std::printf("demo: t=%us ribbon reaches: its head is %.4f from the target, %.4f from the body\n", second,
                distance(world->m[3], gTarget), distance(world->m[3], bodyAt));
    std::fflush(stdout);
}
