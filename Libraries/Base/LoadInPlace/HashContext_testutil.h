// A relocation context for tests whose hash queries answer from a table of their own.
#pragma once

#include <cstdint>
#include <map>

#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace liptest
{
class HashContext : public lip::RelocationContext
{
public:
    std::map<uint32_t, void*> mHashes;
    void* InternalQueryByHash(unsigned long hash) const override
    {
        auto it = mHashes.find(static_cast<uint32_t>(hash));
        return it != mHashes.end() ? it->second : nullptr;
    }
};
}  // namespace liptest
