// Rounding up to 32 bytes, the unit of the console's cache lines, of its disc transfers and of the engine's
// heap chunks and image files.
#pragma once

#include <cstdint>
#include <type_traits>

namespace memory
{
// The smallest multiple of 32 not below a byte count (which must leave room for it below the type's top).
template <typename T>
constexpr T RoundUp32(T bytes)
{
    static_assert(std::is_unsigned<T>::value, "a byte count");
    return (bytes + T(31)) & ~T(31);
}

// The first 32-byte aligned address at or after p.
template <typename T>
T* RoundUp32(T* p)
{
    return reinterpret_cast<T*>(RoundUp32(reinterpret_cast<uintptr_t>(p)));
}
}  // namespace memory
