/*
 * Starts both aspect ratios at 4:3 and scale 1, shadow map off.
 */
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr_BC.h"

HGGraphicsMgr_BC::HGGraphicsMgr_BC()
    : mfSoftwareAspectRatio(1.333333f), mfHardwareAspectRatio(1.333333f), mfAspectScaleFactor(1.0f), mbShadowmap(false)
{
}

HGGraphicsMgr_BC::~HGGraphicsMgr_BC() {}
