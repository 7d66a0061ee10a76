#include "Engine/framework/LogicApi/EFLogicApi.h"

// No table is registered yet.
void Init_cons() {}
void Stop_cons() {}
void Destroy_cons() {}
