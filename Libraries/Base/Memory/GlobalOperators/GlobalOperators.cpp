// Global operator new and delete: exactly MMMalloc and MMFree. MMMalloc never returns null (an exhausted
// heap stops the program), so the throwing and the non-throwing forms behave alike.
#include <cstddef>
#include <new>

#include "Libraries/Base/Memory/MMMemory.h"

void* operator new(std::size_t size)
{
    return MMMalloc(size);
}
void* operator new[](std::size_t size)
{
    return MMMalloc(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return MMMalloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return MMMalloc(size);
}

void operator delete(void* p) noexcept
{
    MMFree(p);
}
void operator delete[](void* p) noexcept
{
    MMFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    MMFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    MMFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    MMFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    MMFree(p);
}
