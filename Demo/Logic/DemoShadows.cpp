#include "DemoShadows.h"

void DemoShadowDrone(EFApiSlot* cons)
{
    const ApiCons_& c = *reinterpret_cast<const ApiCons_*>(cons);
    const ApiGameObj_& obj = *reinterpret_cast<const ApiGameObj_*>(c.GetApiGameObj());
    ShadowParams_ p = {};
    obj.GetShadowParams(kHandleSelf, &p);
    p.muiMode = 0x10 | 0x2;  // a texture shadow, dropped as a silhouette
    p.muiParam4 = 64;        // its texture's side
    p.mfParam1 = 0.4f;       // how much it darkens (out of 1): the floor's dark tiles still show it
    p.mfParam2 = 3.0f;       // it reaches 3 m from the drone's sphere
    // Down and a little aside, as from a high sun, so that the camera sees it beside the drone.
    p.mfDirection[0] = 0.45f, p.mfDirection[1] = -1.0f, p.mfDirection[2] = -0.35f;
    obj.SetShadowParams(kHandleSelf, &p);
}
