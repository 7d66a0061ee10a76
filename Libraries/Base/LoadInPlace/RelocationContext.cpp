/*
 * Supplies the empty-handed default lookups and patches the function words of logic code, either
 * by symbol name or by base address.
 */
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

#include <cstdio>

namespace lip
{

void* RelocationContext::InternalQueryByUid(unsigned long) const
{
    return nullptr;
}

void* RelocationContext::InternalQueryByHash(unsigned long) const
{
    return nullptr;
}

void RelocationContext::RelocateAssembly(unsigned long* word, const char* prefix, const char* name) const
{
    if (*word == 0xFFFFFFFFul)
    {
        *word = 0;
        return;
    }
    // Comes before the 0xFFFFFFFD test because a resolver answers for that word too; the name
    // alone decides and the stored value is dropped.
    if (mSymbolResolver != nullptr)
    {
        char joined[256];
        std::snprintf(joined, sizeof(joined), "%s%s", prefix != nullptr ? prefix : "",
                      name != nullptr ? name : "");
        *word = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(mSymbolResolver(joined)));
        return;
    }
    if (*word == 0xFFFFFFFDul)
    {
        *word = 0;
        return;
    }
    *word += mBaseAddress;
}

}  // namespace lip
