/*
 * Defines the destructor out of line; its body releases nothing itself.
 */
#include "Engine/Libraries/H/Kernel/HKAssembly.h"

HKAssembly::~HKAssembly() {}
