#include "DemoEffects.h"

void DemoEffectsStart(const ApiCons_& cons)
{
    const ApiFBEffects_& fx = *reinterpret_cast<const ApiFBEffects_*>(cons.GetApiFBEffects());
    // Blue decides first: the pane's pale checks (blue 160) pass the threshold, the crates' (blue 64) do not.
    fx.SetHDRPixelThreshold(0.6f);
    fx.SetHDRBloomFactor(0.6f);
    fx.SetHDRBlurFactor(1.5f);
    fx.EnableHighDynamicRange(1);
}
