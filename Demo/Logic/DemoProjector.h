// The director's projector: a checker texture thrown forward from the director, made and set through the
// projector group of the logic API and carried as a child of the director.
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// Makes the projector (nothing when the projector group is not there) and attaches it to `director`.
void DemoProjectorStart(const ApiCons_& cons, unsigned long director);
