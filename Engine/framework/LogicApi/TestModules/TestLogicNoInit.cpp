// A logic module without "InitializeEngineData": the engine refuses it.
#include "Engine/framework/LogicApi/EFApiTables.h"

LOGIC_EXPORT void EnemyConstructor(EFApiSlot*, unsigned long, unsigned long, void**) {}
