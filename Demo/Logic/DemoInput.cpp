/*
 * Reads two buttons of remote 0 and turns self by a fixed angle for each step one is held.
 */
#include "DemoInput.h"

#include <cstdio>

namespace
{
// Value numbers of a remote: Left and Right of its pad.
const unsigned long kLeft = 6;
const unsigned long kRight = 7;
const float kTurn = 0.05f;  // radians per step
bool gAnnounced = false;
}  // namespace

bool DemoInputSteer(const ApiCons_& cons, unsigned long self)
{
    const ApiInput_& input = *reinterpret_cast<const ApiInput_*>(cons.GetApiInput());
    const ApiGameObj_& obj = *reinterpret_cast<const ApiGameObj_*>(cons.GetApiGameObj());
    const bool left = input.IsInputPushed(0, kLeft, nullptr) != 0;
    const bool right = input.IsInputPushed(0, kRight, nullptr) != 0;
    // Both held cancel out like neither, and the director sweeps instead.
    if (left == right)
    {
        return false;
    }
    if (!gAnnounced)
    {
        std::printf("demo: steering the camera from remote 0\n");
        std::fflush(stdout);
        gAnnounced = true;
    }
    const DTVector3d up(0.0f, 1.0f, 0.0f);
    // At the director's 0.1 s step, 0.05 radians make half a radian per second.
    obj.Rotate(self, &up, left ? kTurn : -kTurn);
    return true;
}
