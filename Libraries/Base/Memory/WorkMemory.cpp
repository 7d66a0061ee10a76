/*
 * Defines the shared work memory pointer, null before any constructor runs.
 */
#include "Libraries/Base/Memory/WorkMemory.h"

namespace memory
{
DTAlignedWorkMemory<1>* gpWorkMemory = nullptr;
}  // namespace memory
