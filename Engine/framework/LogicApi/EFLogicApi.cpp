#include "Engine/framework/LogicApi/EFLogicApi.h"

EFApiSlot gApiDllScaleform[kApiDllScaleformSlots] = {};

// No table is registered yet.
void Init_cons() {}
void Stop_cons() {}
void Destroy_cons() {}
