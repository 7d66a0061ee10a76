// The disc the cut-scene tests and fuzz target read from: a host folder made the disc's root.
#pragma once

#include "Platform/DVD/DVD.h"

namespace cstest
{
// Makes the folder at path the disc's root; null goes back to the default disc.
inline void UseDiscFolder(const char* path)
{
    platform::dvd::SetRootFolder(path);
}
}  // namespace cstest
