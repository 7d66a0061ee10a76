// Root of every object constructed in place over load-unit bytes.
#pragma once

#include <cstddef>

// Proves the byte offset of a member of an in-place class. Such classes are polymorphic, so not
// standard-layout and offsetof warns; the i386 ABI lays them out with the dispatch word first and the
// members in order, which is what the images rely on.
#define LIP_STATIC_ASSERT_OFFSET(type, member, offset)                                                     \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") static_assert( \
        offsetof(type, member) == (offset), #type "::" #member " is not at " #offset);                     \
    _Pragma("GCC diagnostic pop")

namespace lip
{

class LoadInPlaceBase
{
public:
    LoadInPlaceBase() = default;
    virtual ~LoadInPlaceBase() = default;

    // Runs the deleting destructor. Pooled run-time classes override it to return the object to its pool.
    // An item inside load-unit memory only has its destructor's work done: its bytes belong to the unit.
    virtual void Destroy();

    // Logic attributes of the object: default none (null data and, when size is given, 0).
    virtual void GetLogicAttributes(void** data, unsigned long* size) const;
};

}  // namespace lip
