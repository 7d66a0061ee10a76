/*
 * Flies one drone round a closed path at a steady speed. Start stores the path, creates the drone
 * at its first point and keeps both handles; the step then acts only when the calling object is
 * that drone. Each step turns speed and frame time into a distance, lets the spline group advance
 * gFactor by it, and places and turns the drone from the new factor. All this state is file-wide,
 * so it serves a single drone.
 */
#include "DemoSplineDrone.h"

#include <cstdio>

namespace
{
const unsigned long kSplineId = 0x5D;
const unsigned long kSegments = 4;
// 2 kSegments + 1 control points, the last the first: each segment's end is the middle of its neighbours'
// middle points, so the path turns without a kink.
const float kPoints[2 * kSegments + 1][3] = {
    {0.0f, 1.5f, 10.0f}, {0.0f, 2.5f, 14.0f}, {-4.0f, 1.5f, 14.0f}, {-8.0f, 0.5f, 14.0f}, {-8.0f, 1.5f, 10.0f},
    {-8.0f, 2.5f, 6.0f}, {-4.0f, 1.5f, 6.0f}, {0.0f, 0.5f, 6.0f},   {0.0f, 1.5f, 10.0f},
};
const float kSpeed = 3.0f;  // m/s along the arc

unsigned long gDrone = 0;
long gSpline = -1;
float gFactor = 0.0f;     // global factor of the last move
float gFlown = 0.0f;      // m asked of the moves so far
float gTime = 0.0f;       // s of the drone's steps
unsigned gLastSecond = 0;
bool gStarted = false;

const ApiGameObj_& Obj(const ApiCons_& cons)
{
    return *reinterpret_cast<const ApiGameObj_*>(cons.GetApiGameObj());
}
const ApiSpline_& Spline(const ApiCons_& cons)
{
    return *reinterpret_cast<const ApiSpline_*>(cons.GetApiSpline());
}
const ApiGame_& Game(const ApiCons_& cons)
{
    return *reinterpret_cast<const ApiGame_*>(cons.GetApiGame());
}
const ApiMath_& Math(const ApiCons_& cons)
{
    return *reinterpret_cast<const ApiMath_*>(cons.GetApiMath());
}
// It thinks wherever it is, not only near the camera as the other drones.
void SetAlwaysThinking(const ApiCons_& cons, unsigned long object)
{
    EFClippingParams always = {};
    // Each band gets the same entry, so it makes no difference which of them applies.
    for (EFClippingBand& band : always.maBands)
        band = {-1.0f, 0, 0};
    Obj(cons).SetClippingParams(object, &always, 0);
}
}  // namespace

void DemoSplineDroneStart(const ApiCons_& cons, unsigned long droneProxy)
{
    DTVector3d points[2 * kSegments + 1];
    for (unsigned long i = 0; i < 2 * kSegments + 1; ++i)
        Math(cons).CVectorSet(&points[i], kPoints[i][0], kPoints[i][1], kPoints[i][2]);
    // Segment i takes points 2i to 2i + 2 and shares its last point with the next one, so four
    // segments need nine points.
    gSpline = Spline(cons).AddSpline(kSplineId, 0x8, points, kSegments);
    // The proxy is tested only after the path was added: without one the path stays in the store,
    // gDrone stays 0 and no object is taken for the spline drone.
    if (gSpline < 0 || droneProxy == 0)
    {
        std::printf("demo: no spline path (%s)\n", gSpline < 0 ? "the store refused it" : "no drone proxy");
        std::fflush(stdout);
        return;
    }
    DTMatrix at;
    Math(cons).CMatSetIdentity(&at);
    Math(cons).CMatSetPos(&at, &points[0]);
    gDrone = Obj(cons).CreateGameObject(droneProxy, &at);
    SetAlwaysThinking(cons, gDrone);
    char line[400];
    int used = std::snprintf(line, sizeof(line), "demo: a drone follows spline %ld at %g m/s through", gSpline,
                            double(kSpeed));
    // snprintf returns the length it wanted, not what fitted, so used can pass 400. Without the
    // size test the remaining room would wrap round to a huge unsigned value.
    for (unsigned long i = 0; i < 2 * kSegments + 1 && used > 0 && size_t(used) < sizeof(line); ++i)
        used += std::snprintf(line + used, sizeof(line) - size_t(used), "%s %g %g %g", i == 0 ? "" : ",",
                             double(kPoints[i][0]), double(kPoints[i][1]), double(kPoints[i][2]));
    std::printf("%s\n", line);
    std::fflush(stdout);
}

bool DemoSplineDroneIs(unsigned long object)
{
    // gDrone is 0 until a drone is made, so a zero object must not match it.
    return object != 0 && object == gDrone;
}

bool DemoSplineDroneStep(const ApiCons_& cons)
{
    const unsigned long self = Obj(cons).GetUID(kHandleSelf);
    if (!DemoSplineDroneIs(self) || gSpline < 0)
        return false;
    if (!gStarted)
    {
        SetAlwaysThinking(cons, kHandleSelf);  // over what the drones' constructor gave it
        gStarted = true;
    }
    else if (unsigned(gTime) != gLastSecond)
    {
        // Reached when the whole second changes: going from 0.99 to 1.01 s prints t=1. The
        // position is read before this frame's move, so it belongs to gFactor and gFlown as the
        // last step left them.
        gLastSecond = unsigned(gTime);
        DTVector3d drawn;
        Obj(cons).GetPosition(kHandleSelf, 0x7FFFFFFF, &drawn);
        std::printf("demo: t=%us spline drone at %.6f (%.4f m flown): %.5f %.5f %.5f\n", gLastSecond, double(gFactor),
                    double(gFlown), double(drawn.x), double(drawn.y), double(drawn.z));
        std::fflush(stdout);
    }
    const float dt = Game(cons).GetFrameDeltaTime();
    gFactor = Spline(cons).MoveDistance(gSpline, gFactor, kSpeed * dt);
    gFlown += kSpeed * dt;
    gTime += dt;
    DTVector3d at, along, up;
    Spline(cons).GetPosition(gSpline, gFactor, &at);
    Spline(cons).GetTangent(gSpline, gFactor, &along);
    Math(cons).CVectorSet(&up, 0.0f, 1.0f, 0.0f);
    Obj(cons).SetTranslation(kHandleSelf, &at);
    // The angle turns about the vertical only, from +z towards +x. The path sets out along (0, 1,
    // 4), and atan2f(0, 4) is 0; flying along -x gives -pi/2. The climb is left out, so the drone
    // stays upright.
    Obj(cons).SetRotation(kHandleSelf, &up, Math(cons).atan2f(along.x, along.z));
    Obj(cons).Sleep(kHandleSelf, 0.0f);
    return true;
}
