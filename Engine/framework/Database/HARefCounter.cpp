#include "Engine/framework/Database/HARefCounter.h"

namespace HALibrary
{
HARefCounter::HARefCounter(const lip::RelocationContext& ctx) : database::LoadInPlaceBase(ctx)
{
    muiCount = 0;
    mpFirstNode = nullptr;
}

void HARefCounter::StopLUSounds()
{
    // Playbacks register with the counter once the audio library plays load-unit sounds; none does yet.
}
}  // namespace HALibrary
