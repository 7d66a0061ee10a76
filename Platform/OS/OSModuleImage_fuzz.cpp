// Fuzz target of the module check that stands before the dynamic linker: any bytes as a module file
// (the 96-byte header and the shared object behind it). The check reads only inside the bytes; what it
// accepts is never linked here (the linker would run the object's code). Seeds: the build's own modules.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "Platform/OS/OSModule.h"
#include "Testing/FuzzTarget.h"

namespace
{
const char* const kModules[] = {"DemoLogic.rel", "TestLogic.rel", "TestLogicV3.rel", "TestLogicNoInit.rel",
                                "TestDll.rel"};
bool gSeedAccepted = false;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* why = platform::os::CheckModule(data, size);
    if (why != nullptr && why[0] == '\0')
    {
        std::abort();  // a refusal always says why
    }
    gSeedAccepted = gSeedAccepted || why == nullptr;
    if (size > sizeof(OSModuleHeader))
    {
        // The shared object alone, as the check sees it behind a sound header.
        (void)platform::os::CheckModuleObject(data + sizeof(OSModuleHeader), size - sizeof(OSModuleHeader));
    }
    return 0;
}

// The fuzz build makes no logic modules: its seeds are the plain build's.
void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    for (const char* folder : {ENGINE_BUILD_DIR, ENGINE_PLAIN_BUILD_DIR})
    {
        for (const char* name : kModules)
        {
            std::ifstream in(std::string(folder) + "/logic_modules/" + name, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!bytes.empty())
            {
                seeds.Add(name, bytes);
            }
        }
        if (!seeds.All().empty())
        {
            return;
        }
    }
    std::fprintf(stderr, "module fuzz: no logic module in %s or %s to seed from\n", ENGINE_BUILD_DIR,
                 ENGINE_PLAIN_BUILD_DIR);
}

// The build's modules were found and pass the check.
int FuzzSeedsReplayed()
{
    if (!gSeedAccepted)
    {
        std::fprintf(stderr, "module fuzz: no seed module was accepted (are the build's logic modules made?)\n");
        return 1;
    }
    return 0;
}
