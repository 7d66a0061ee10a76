/*
 * Defines the global loader object that the header declares as extern.
 */
#include "Engine/Libraries/H/Kernel/HKModuleLoader.h"

HKModuleLoader goHKModuleLoader;
