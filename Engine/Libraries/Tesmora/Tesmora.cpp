#include "Engine/Libraries/Tesmora/Tesmora.h"

namespace
{
bool gbInitialized = false;
}

namespace Tesmora
{
uint32_t Init(lip::LipObjectFactory&)
{
    gbInitialized = true;
    return 1;
}

void Terminate(lip::LipObjectFactory&)
{
    gbInitialized = false;
}
void Reset(lip::LipObjectFactory&)
{
    gbInitialized = false;
}
bool IsInitialized()
{
    return gbInitialized;
}
}  // namespace Tesmora
