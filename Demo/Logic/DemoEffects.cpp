#include "DemoEffects.h"

#include <cstdio>

#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

void DemoEffectsStart(const ApiCons_& cons, bool glow)
{
    const ApiGraphics_& graphics = *reinterpret_cast<const ApiGraphics_*>(cons.GetApiGraphics());
    const ApiDatabase_& db = *reinterpret_cast<const ApiDatabase_*>(cons.GetApiDatabase());
    // The plane follows the camera: two by two patches of 3 m (and the rings beyond) a hand above the floor, slow waves
    // between a deep and a light green-blue.
    const unsigned long patches[4] = {0, 1, 2, 3};
    const DTVector3d position(0.0f, 0.12f, 0.0f);
    unsigned long water = 0;
    const long made = graphics.CreateWaterPlane(2, patches, &position, 6.0f,
                                                db.GetUIDFromHash(db.GenerateHash(UIDTYPE_TEXTURE, "scales")), 0,
                                                &water);
    const _sPWWaveParams waves = {{{0.04f, 1.3f, 0.0f, 1.0f}, {0.03f, 0.9f, 2.1f, 1.7f}, {0.02f, 2.1f, 4.2f, 2.6f}}};
    const CColor_ deep = {0.05f, 0.2f, 0.35f, 1.0f}, light = {0.3f, 0.65f, 0.75f, 1.0f};
    graphics.SetWaterWaves(water, &waves);
    graphics.SetWaterColors(water, &deep, &light);
    std::printf("demo: water plane %lu (result %ld)\n", water, made);
    if (glow)
    {
        DemoEffectsGlowOn(cons);
    }
    std::fflush(stdout);
}

void DemoEffectsGlowOn(const ApiCons_& cons)
{
    const ApiFBEffects_& fx = *reinterpret_cast<const ApiFBEffects_*>(cons.GetApiFBEffects());
    // Only texels whose blue-green-red value passes 0.55 glow: the pane's light scales, the water's light bands
    // and the walls, not the crates.
    fx.SetHDRPixelThreshold(0.55f);
    fx.SetHDRBloomFactor(0.6f);
    fx.SetHDRBlurFactor(1.0f);
    fx.EnableHighDynamicRange(1);
    std::printf("demo: glow on\n");
    std::fflush(stdout);
}

void DemoEffectsEverySecond(const ApiCons_& cons, unsigned seconds)
{
    if (seconds == kDemoGlowFromSecond)
    {
        DemoEffectsGlowOn(cons);
    }
}
