// The demo's particles: a fountain in the level, and a burst where a drone is killed.
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// From the director's constructor: makes the fountain and the markers' billboard group.
void DemoParticlesStart(EFApiSlot* cons);
// Before a drone is killed: a burst of particles where it stands.
void DemoParticlesBurst(unsigned long drone);
// Once a second: the emitters' count in the line of the demo's report.
unsigned DemoParticlesEmitters();
// The markers' billboard group (-1: refused).
long DemoParticlesMarkers();
