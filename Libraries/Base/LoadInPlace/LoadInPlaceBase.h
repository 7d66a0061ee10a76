// Root of every object constructed in place over load-unit bytes.
#pragma once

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
