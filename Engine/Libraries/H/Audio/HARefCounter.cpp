#include "Engine/Libraries/H/Audio/HARefCounter.h"

namespace HALibrary
{
// Members are deliberately left out of the initialiser list: the head keeps the image's bytes.
HARefCounter::HARefCounter(const lip::RelocationContext& ctx)
{
    (void)ctx;
    muiCount = 0;
    mpFirstNode = nullptr;
}

void HARefCounter::StopLUSounds()
{
    // Playbacks register with the counter once the audio library plays load-unit sounds; none does yet.
}
}  // namespace HALibrary
