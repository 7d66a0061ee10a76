// Containers of the stand-ins take the host's memory, never the engine's heaps: the console's libraries
// keep their own memory, and the engine's check of what its heaps still hold at shut-down must not count
// theirs.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform
{
template <class T>
struct HostAllocator
{
    typedef T value_type;
    HostAllocator() = default;
    template <class U>
    HostAllocator(const HostAllocator<U>&)
    {
    }
    T* allocate(std::size_t n)
    {
        void* p = std::malloc(n * sizeof(T));
        if (p == nullptr)
        {
            std::abort();  // the host is out of memory
        }
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    template <class U>
    bool operator==(const HostAllocator<U>&) const
    {
        return true;
    }
    template <class U>
    bool operator!=(const HostAllocator<U>&) const
    {
        return false;
    }
};

template <class T>
using HostVector = std::vector<T, HostAllocator<T>>;
using HostString = std::basic_string<char, std::char_traits<char>, HostAllocator<char>>;
}  // namespace platform
