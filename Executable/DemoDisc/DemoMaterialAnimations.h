// The demo's camera and material animations, written with the load-unit builder: the director's zoom (a
// camera animation of the lens), the walker crate's texture swap and the pane's scrolling UVs. The
// definitions name them in their slots (DemoGame.cpp, DemoPhysics.cpp).
#pragma once

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

// Names of the resources, for the definitions' slots.
extern const char* const kDemoDirectorZoom;
extern const char* const kDemoWalkerSwap;
extern const char* const kDemoPaneScroll;

void AddDemoMaterialAnimations(lub::LoadUnitBuilder& lu);
