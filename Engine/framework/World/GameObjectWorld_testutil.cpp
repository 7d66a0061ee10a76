// The world fixture is header only (other folders' tests include it); built here once on its own so that
// it compiles by itself, and so that this folder's benchmarks link the test library it uses.
#include "Engine/framework/World/GameObjectWorld_testutil.h"
