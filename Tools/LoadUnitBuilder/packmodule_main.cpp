// Packs a logic module's shared object behind its module header:
//   pack_logic_module <shared object> <module file> <version> <uninitialised-data bytes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

// The module is put together in memory and written last, so a shared object that cannot be read
// leaves an earlier module file untouched.
int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr,
                     "usage: pack_logic_module <shared object> <module file> <version> <bss bytes>\n");
        return 1;
    }
    std::vector<uint8_t> object;
    // An empty file is treated as unreadable, so PackLogicModule is not called without an object.
    if (!lub::ReadFileBytes(argv[1], &object) || object.empty())
    {
        std::fprintf(stderr, "pack_logic_module: cannot read %s\n", argv[1]);
        return 1;
    }
    // Both numbers are read as decimal: "4 0" gives version 4 and no uninitialised bytes.
    const std::vector<uint8_t> module =
        lub::PackLogicModule(object, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                             static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
    std::string error;
    if (!lub::WriteFileBytes(argv[2], module, &error))
    {
        std::fprintf(stderr, "pack_logic_module: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
