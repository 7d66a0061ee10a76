// Engine-side code modules: modules under "/Dll" ("/Dll/<name>_TesmRet.rel") that logic asks the engine to
// load and unload. A load links the module, calls its "DllInit" with the logic API's table and binds the
// record's imports by name; while the module is absent every import holds the record's stub. Main thread
// only; the file reads are synchronous.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/LogicTypes.h"

struct SDllImportInfo
{
    // A variable that receives a function of the module, and the function's name.
    struct Import
    {
        EFApiSlot* mpVariable;
        const char* mszName;
    };

    Import* mpImports = nullptr;
    uint32_t muiImportCount = 0;
    const char* mszName = "";      // the short name in the file name
    void* mpModule = nullptr;      // null while not loaded
    EFApiSlot mpfnStub = nullptr;  // what an unbound import holds
    void* mpBuffer = nullptr;      // given by the user before a load, or taken by the loader
    uint32_t muiBufferSize = 0;
    uint32_t muiNeededSize = 0;  // the module's padded file size plus its uninitialised data; 0 until known
    bool mbOwnsBuffer = false;
    SDllImportInfo* mpNext = nullptr;  // the next loaded module
};

// Reads and links the record's module into its buffer (or one taken from the back of the heap); null when
// the file is missing, unreadable, not a module, too large for the given buffer, or does not link.
void* LoadDllFile(SDllImportInfo* info);
// Loads and binds the module; when it is loaded already, unloads it instead and answers false. A module
// that does not bind is unloaded again at once (epilog, unlink, its buffer freed) and the answer is false.
bool EFDynamicLibraryLoad(SDllImportInfo* info);
// "DllInit" gets the API table, then every import its function. True, with the record at the head of the
// loaded list, only when "DllInit" exists and every import is bound; otherwise every import is put back
// on the stub (no table is left half bound) and the module stays linked for the caller to unload.
bool EFDynamicLibraryImport(SDllImportInfo* info, void* (*resolver)(const char* name));
// Epilog, unlink, the loader's own buffer freed, imports on the stub; false when nothing was loaded.
bool EFDynamicLibraryUnload(SDllImportInfo* info);
// Bytes a user must give for the module (needed size + 32); 0 when the file cannot be read.
uint32_t EFDynamicLibrarySize(SDllImportInfo* info);
void EFDynamicLibraryResetImport(SDllImportInfo* info);
// Unloads every loaded module, the most recently loaded first.
void EFDynamicLibraryUnloadAll();
// The most recently loaded module's record, null when none is loaded.
SDllImportInfo* EFDynamicLibraryFirstLoaded();
