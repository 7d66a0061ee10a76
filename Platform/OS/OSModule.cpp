#include "Platform/OS/OSModule.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstring>

namespace
{
// What the loader keeps for a linked module. The dynamic linker knows a module by its path, so the
// descriptor behind "/proc/self/fd/N" stays open until the unlink: a reused number would hand out the
// instance that is still loaded instead of a new one.
struct LinkRecord
{
    void* handle;
    int descriptor;
};

int gLinked = 0;
const void* gStringTable = nullptr;

bool WriteAll(int fd, const uint8_t* bytes, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, bytes, size);
        if (n <= 0)
        {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The dynamic linker trusts the tables it reads: some damage that the module check cannot see (values
// it asserts on, initialisers it calls, a finalisers' table without its size) ends the process inside
// it. So the module is linked and unlinked first in a child process, whose death costs nothing; null when
// that went well there (or the linker refused the module, which the link then reports), else what failed.
const int kLinkRefused = 97;  // the trial's exit status when the linker refused the module cleanly

const char* ProbeLink(const char* path)
{
    const pid_t child = ::fork();
    if (child < 0)
    {
        return nullptr;  // no probe to be had: the link itself decides
    }
    if (child == 0)
    {
        // The child's reports (the sanitizers' too) would read as the engine's own: they go nowhere.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
        {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // The unlink too: the linker reads the finalisers' tables only then.
        void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ::_exit(handle != nullptr ? (::dlclose(handle) == 0 ? 0 : 1) : kLinkRefused);
    }
    // A child stuck (a lock another thread held when it was made) is given a few seconds.
    for (int waited = 0; waited < 5000; ++waited)
    {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
        {
            if (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kLinkRefused))
            {
                return nullptr;  // linked, or refused with an error the link itself reports
            }
            // A signal, or a sanitizer's exit after one.
            return "the dynamic linker fails on it (a trial link in a child process died)";
        }
        if (done < 0)
        {
            return nullptr;
        }
        ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return nullptr;
}

BOOL Link(OSModuleHeader* module, void* bss)
{
    const char* why =
        platform::os::CheckModule(module, module != nullptr ? module->objectOffset + module->objectSize : 0);
    if (why != nullptr)
    {
        OSReport("OSLink: %s\n", why);
        return 0;
    }
    if (module->link != 0)
    {
        OSReport("OSLink: the module is linked already\n");
        return 0;
    }
    const int fd = ::memfd_create("logic-module", MFD_CLOEXEC);
    if (fd < 0)
    {
        OSReport("OSLink: no memory file for the module\n");
        return 0;
    }
    const uint8_t* object = reinterpret_cast<const uint8_t*>(module) + module->objectOffset;
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
    if (!WriteAll(fd, object, module->objectSize))
    {
        OSReport("OSLink: the module's shared object cannot be written to its memory file\n");
        ::close(fd);
        return 0;
    }
    if (const char* failure = ProbeLink(path))
    {
        OSReport("OSLink: the module's shared object does not load: %s\n", failure);
        ::close(fd);
        return 0;
    }
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* error = ::dlerror();
        OSReport("OSLink: the module's shared object does not load: %s\n",
                 error != nullptr ? error : "write failed");
        ::close(fd);
        return 0;
    }
    void* prolog = ::dlsym(handle, "_prolog");
    void* epilog = ::dlsym(handle, "_epilog");
    if (prolog == nullptr || epilog == nullptr)
    {
        OSReport("OSLink: the module exports no %s\n", prolog == nullptr ? "_prolog" : "_epilog");
        ::dlclose(handle);
        ::close(fd);
        return 0;
    }
    if (bss != nullptr && module->bssSize != 0)
    {
        std::memset(bss, 0, module->bssSize);
    }
    module->link = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(new LinkRecord{handle, fd}));
    module->prolog = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(prolog));
    module->epilog = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(epilog));
    ++gLinked;
    return 1;
}
}  // namespace

extern "C"
{
    BOOL OSLink(OSModuleHeader* module, void* bss)
    {
        return Link(module, bss);
    }

    BOOL OSLinkFixed(OSModuleHeader* module, void* bss)
    {
        return Link(module, bss);
    }

    BOOL OSUnlink(OSModuleHeader* module)
    {
        if (module == nullptr || module->link == 0)
        {
            return 0;
        }
        LinkRecord* record = reinterpret_cast<LinkRecord*>(static_cast<uintptr_t>(module->link));
        ::dlclose(record->handle);
        ::close(record->descriptor);
        delete record;
        module->link = 0;
        module->prolog = 0;
        module->epilog = 0;
        --gLinked;
        return 1;
    }

    void OSSetStringTable(void* table)
    {
        gStringTable = table;
    }
}

namespace platform
{
namespace os
{
const char* CheckModule(const void* bytes, size_t size)
{
    if (bytes == nullptr || size < sizeof(OSModuleHeader))
    {
        return "the module is shorter than its 96-byte header";
    }
    const OSModuleHeader* header = static_cast<const OSModuleHeader*>(bytes);
    if (header->magic != kOSModuleMagic)
    {
        return "not a module (its header has no module mark)";
    }
    if (header->objectOffset < sizeof(OSModuleHeader) || header->objectSize == 0 ||
        header->objectOffset > size || header->objectSize > size - header->objectOffset)
    {
        return "the module is truncated: its shared object does not lie within its bytes";
    }
    return CheckModuleObject(static_cast<const uint8_t*>(bytes) + header->objectOffset, header->objectSize);
}

int LinkedModuleCount()
{
    return gLinked;
}

const void* GetModuleStringTable()
{
    return gStringTable;
}
}  // namespace os
}  // namespace platform
