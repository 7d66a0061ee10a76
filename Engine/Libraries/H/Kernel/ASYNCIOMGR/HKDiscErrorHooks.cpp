/*
 * Holds the one shared hook table, with every hook null at first.
 */
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKDiscErrorHooks.h"

HKDiscErrorHooks& GetDiscErrorHooks()
{
    static HKDiscErrorHooks hooks = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return hooks;
}
