#include "Libraries/Base/LoadInPlace/ItemHead.h"

#include <cstring>

#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"

namespace lip
{
namespace
{
ItemHead::ReleaseHook gReleaseHook = nullptr;
}

ItemHead::ItemHead(unsigned long uid, const char* name)
    : maReserved{0, 0}, muiUid(static_cast<uint32_t>(uid) | kUidRuntimeFlag)
{
    std::memset(mszName, 0, sizeof(mszName));
    if (name != nullptr)
    {
        std::memcpy(mszName, name, strnlen(name, sizeof(mszName)));
    }
}

// Members are left out of the initialiser list on purpose: id and name keep the image's bytes.
ItemHead::ItemHead(const RelocationContext& ctx)
{
    (void)ctx;
}

ItemHead::~ItemHead()
{
    if ((muiUid & kUidRuntimeFlag) == 0 && gReleaseHook != nullptr)
    {
        gReleaseHook(muiUid, this);
    }
}

void ItemHead::SetReleaseHook(ReleaseHook hook)
{
    gReleaseHook = hook;
}
}  // namespace lip
