// Links relocatable code modules (the logic modules of load units and the engine-side code modules) with
// the operating system's module loader, from bytes the engine has read. A linked module's prolog hands
// out its symbol resolver; the epilog runs before the unlink. Main thread only.
#pragma once

#include <cstdint>

class HKModuleLoader_BC
{
public:
    // Finds a module's exported name (null when unknown).
    typedef void* (*SymbolResolver)(const char* name);
    // The engine reads a module file's first bytes, its header, before the rest.
    static const uint32_t kHeaderSize = 96;

    HKModuleLoader_BC() = default;
    virtual ~HKModuleLoader_BC();

    // Null when `size` bytes hold a whole module this platform can link; else the reason. The base links
    // nothing.
    virtual const char* CheckModule(const void* module, unsigned long size) const;
    // Header words: the module format's version and the bytes of uninitialised data it wants behind it.
    virtual uint32_t GetVersion(const void* module) const;
    virtual uint32_t GetBssSize(const void* module) const;
    // Links a checked module (version 3 or lower with the older linker); bss receives its uninitialised
    // data. False, reported, when it does not link.
    virtual bool Link(void* module, void* bss);
    // The resolver the linked module's prolog returns (null when it gives none).
    virtual SymbolResolver CallProlog(void* module);
    virtual void CallEpilog(void* module);
    virtual bool Unlink(void* module);
    // Reads the modules' symbol string table file into a buffer of its own (its size rounded up to 32,
    // plus a terminating zero) and hands it to the module loader; null when the file cannot be read.
    virtual void* LoadStringTable(const char* path);

    HKModuleLoader_BC(const HKModuleLoader_BC&) = delete;
    HKModuleLoader_BC& operator=(const HKModuleLoader_BC&) = delete;
};
