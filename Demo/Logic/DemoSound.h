// The demo's sounds through gApiSound: each drone hums from where it is, the director rings a chime every
// second and plays the music, calm while the drones thin out and busy while they multiply.
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// From a drone's constructor: its hum starts, following it.
void DemoSoundDrone(EFApiSlot* cons);
// From the director's constructor: the music starts in its first state.
void DemoSoundStart(EFApiSlot* cons);
// Once a second from the director: the chime, the music's state for the phase (busy while growing), and
// the music again once its theme has played to its end.
void DemoSoundEverySecond(EFApiSlot* cons, unsigned second, bool growing);
