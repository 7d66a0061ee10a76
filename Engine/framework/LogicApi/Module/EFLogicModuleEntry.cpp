// The loader's entry points that every logic module and engine-side code module carries: the prolog
// hands out the module's symbol resolver, which finds the names this module exports (and only those).
#include <dlfcn.h>

#include "Engine/framework/LogicApi/EFApiTables.h"

namespace
{
void* gSelf = nullptr;        // this instance's handle; the loader's own reference keeps it loaded
const void* gBase = nullptr;  // where this instance lies, to tell its symbols from those of libraries

void* Resolve(const char* name)
{
    void* symbol = gSelf != nullptr && name != nullptr ? ::dlsym(gSelf, name) : nullptr;
    Dl_info info;
    if (symbol == nullptr || ::dladdr(symbol, &info) == 0 || info.dli_fbase != gBase)
    {
        return nullptr;
    }
    return symbol;
}
}  // namespace

LOGIC_EXPORT void* _prolog(void*)
{
    Dl_info info;
    if (::dladdr(reinterpret_cast<void*>(&Resolve), &info) == 0 || info.dli_fname == nullptr)
    {
        return nullptr;
    }
    gBase = info.dli_fbase;
    gSelf = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (gSelf != nullptr)
    {
        ::dlclose(gSelf);
    }
    return reinterpret_cast<void*>(&Resolve);
}

LOGIC_EXPORT void _epilog(void*)
{
    gSelf = nullptr;
    gBase = nullptr;
}
