// The record of notification 13 (an animation event for logic): sent by animation nodes, whose records
// the registry owns once deferred, and by a model's cut-scene events, whose records live on the caller's
// stack for the call.
#pragma once

#include <cstdint>

struct EFAnimEventNotification
{
    uint32_t muiAnimationId;
    uint32_t muiType;
    uint32_t muiParameter;
    uint32_t muiRecord;  // address of the matched table record (or of a cut-scene event's two floats), or 0
};
static_assert(sizeof(EFAnimEventNotification) == 16, "an event notification record is 16 bytes");
