/*
 * Plays the zoom from animation slot 0 of self onto the given camera, and prints that slot's time
 * beside the camera's field of view so the two can be compared.
 */
#include "DemoCameraAnim.h"

#include <cstdio>

void DemoCameraAnimStart(const ApiCons_& cons, unsigned long self, unsigned long camera)
{
    if (camera == 0xFFFFFFFFul)
    {
        return;
    }
    const ApiAnim_& anim = *reinterpret_cast<const ApiAnim_*>(cons.GetApiAnim());
    anim.Connect(self, 0, camera);
    anim.Play(self, 0, 0x2, 0.0f);
}

void DemoCameraAnimReport(const ApiCons_& cons, unsigned long self, unsigned long camera, unsigned long walker,
                          unsigned second)
{
    // The director still reports every second when CreateCamera gave it no camera, and gCamera
    // then holds this value.
    if (camera == 0xFFFFFFFFul)
    {
        return;
    }
    const ApiAnim_& anim = *reinterpret_cast<const ApiAnim_*>(cons.GetApiAnim());
    const ApiCamera_& cam = *reinterpret_cast<const ApiCamera_*>(cons.GetApiCamera());
    std::printf("demo: t=%us camera zoom at %.2f s, field of view %.3f; walker texture swap at %.2f s\n", second,
                double(anim.GetTime(self, 0)), double(cam.GetFOV(camera)), double(anim.GetTime(walker, 0)));
    std::fflush(stdout);
}
