// A logic library (load-unit item type 43): a logic code resource shared by other logic through an
// interface block that the library's own logic registers ("Register", then "Constructor", while its load
// unit loads). The block is owned by the library and freed with it.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/LoadInPlaceBase.h"

namespace database
{
class LogicCodeResource;

class LogicLibrary : public LoadInPlaceBase
{
public:
    // Resolves the stored name hash of its code resource (0xFFFFFFFF, or a hash of another item type:
    // none); no interface block yet.
    explicit LogicLibrary(const lip::RelocationContext& ctx);
    ~LogicLibrary() override;

    // A new block of size bytes (contents undefined) replaces and frees the previous one.
    void* RegisterLib(unsigned long size);
    void* GetInterface() const { return mpInterface; }
    LogicCodeResource* GetCodeResource() const { return mpCodeResource; }

    LogicCodeResource* mpCodeResource;
    void* mpInterface;
};
static_assert(sizeof(LogicLibrary) == 56, "a logic library is 56 bytes");
LIP_STATIC_ASSERT_OFFSET(LogicLibrary, mpCodeResource, 48)
LIP_STATIC_ASSERT_OFFSET(LogicLibrary, mpInterface, 52)
}  // namespace database
