// Disc layer of the engine: the single instance goAsyncIOMgr (see WII/HKAsyncIOMgr_SP.h).
#pragma once

#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/WII/HKAsyncIOMgr_SP.h"

class HKAsyncIOMgr : public HKAsyncIOMgr_SP
{
};

extern HKAsyncIOMgr goAsyncIOMgr;
