// The model-instance fixtures are header only; this file makes the folder's tests and benchmark link the
// test framework they use.
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
