// Stand-in for the console's relocatable-module loader. A host module is a 96-byte header followed by an
// i386 ELF shared object. The engine reads the file into memory and hands the bytes over; linking loads
// the shared object from those bytes (never from a path of the module file), so every link is a separate
// instance with its own globals, even of the same module.
//
// The shared object exports "_prolog" (void* (void* module): returns the module's symbol resolver,
// void* (const char* name)) and "_epilog" (void (void* module)); linking fills the header's prolog and
// epilog words with them. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/OS/OS.h"

// Header of a host module file. The engine reads version, uninitialised-data size, prolog and epilog at
// the console's offsets; the other words are the host format's own.
struct OSModuleHeader
{
    uint32_t magic;         // kOSModuleMagic
    uint32_t objectOffset;  // shared object, from the header's start (96 when written by the builder)
    uint32_t objectSize;    // bytes of the shared object
    uint32_t link;          // the loader's record while linked, 0 otherwise
    uint32_t reserved0[3];
    uint32_t version;  // 3 or lower: linked with OSLinkFixed
    uint32_t bssSize;  // uninitialised data placed behind the module
    uint32_t reserved1[4];
    uint32_t prolog;  // filled by linking
    uint32_t epilog;  // filled by linking
    uint32_t reserved2[9];
};
static_assert(sizeof(OSModuleHeader) == 96, "a module header is 96 bytes");
static_assert(offsetof(OSModuleHeader, version) == 28 && offsetof(OSModuleHeader, bssSize) == 32,
              "version and uninitialised-data size at bytes 28 and 32");
static_assert(offsetof(OSModuleHeader, prolog) == 52 && offsetof(OSModuleHeader, epilog) == 56,
              "prolog and epilog at bytes 52 and 56");

const uint32_t kOSModuleMagic = 0x4C455248u;  // the bytes "HREL" in host byte order

typedef void* (*OSModuleProlog)(void* module);
typedef void (*OSModuleEpilog)(void* module);

extern "C"
{
    // Links the module; bss (bssSize bytes) is zero-filled. FALSE, with the reason in the debug output,
    // when the bytes are not a loadable module. The module must stay in place until it is unlinked.
    BOOL OSLink(OSModuleHeader* module, void* bss);
    // The same for modules of the older format (version 3 or lower).
    BOOL OSLinkFixed(OSModuleHeader* module, void* bss);
    // Unloads a linked module; its prolog and epilog words are cleared. FALSE when it is not linked.
    BOOL OSUnlink(OSModuleHeader* module);
    // The symbol string table of the modules (the engine keeps the buffer for the rest of the program).
    void OSSetStringTable(void* table);
}

// Host-only helpers and test hooks.
namespace platform
{
namespace os
{
// Null when size bytes hold a whole module header and the shared object it names, and that object's
// structure is one the dynamic linker can take as it stands (CheckModuleObject); else the reason.
const char* CheckModule(const void* bytes, size_t size);
// Null when size bytes are an i386 ELF shared object whose headers, program headers, dynamic section,
// string, symbol, hash, version and relocation tables lie inside the bytes and agree with each other,
// whose loadable segments agree with its section headers, whose relocations write only its writable
// segments, whose initialisers lie in its code and which needs only the C library; else the reason
// (OSModuleImage.cpp).
const char* CheckModuleObject(const void* bytes, size_t size);
// Modules linked now.
int LinkedModuleCount();
// What OSSetStringTable was last given (null before).
const void* GetModuleStringTable();
}  // namespace os
}  // namespace platform
