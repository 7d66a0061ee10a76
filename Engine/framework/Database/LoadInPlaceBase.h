// The common head of load-unit items and of the run-time objects that share their unique ids.
#pragma once

#include <cstdint>

#include "Libraries/Base/LoadInPlace/ItemHead.h"

namespace lip
{
class RelocationContext;
}

namespace database
{
// The item head of the database's items (the head itself is lip::ItemHead, which the graphics layer's
// items share). Destroying a load-unit item clears its data entry in its loaded load unit, so that no
// query finds the destroyed item.
class LoadInPlaceBase : public lip::ItemHead
{
public:
    LoadInPlaceBase(unsigned long uid, const char* name);
    explicit LoadInPlaceBase(const lip::RelocationContext& ctx);
};
static_assert(sizeof(LoadInPlaceBase) == 48, "the item head is 48 bytes");
}  // namespace database
