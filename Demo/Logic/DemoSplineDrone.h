// The spline drone: one drone of its own that flies a closed path of four quadratic segments around the
// middle of the field, made by logic into the engine's spline store (gApiSpline's AddSpline) and walked by
// arc length with the spline group's entries, 3 m a second, every frame. The director leaves it alone.
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// Puts the path in the spline store and makes the drone from the drone proxy (nothing without one); says
// so with the path's control points and speed: "demo: a drone follows spline <index> at <m/s> m/s through
// x y z, x y z, ...".
void DemoSplineDroneStart(const ApiCons_& cons, unsigned long droneProxy);
// Whether a game object is the spline drone (the director's lists leave it out).
bool DemoSplineDroneIs(unsigned long object);
// The drone's step, from the drones' state function: false for any other drone. The spline drone moves by
// the frame's time along the path, faces along it and runs again the next frame; once a second of its
// time it prints where the last frame put it: "demo: t=<s>s spline drone at <factor> (<m> m flown): x y z".
bool DemoSplineDroneStep(const ApiCons_& cons);
