// What the load-unit streamer does with a load unit's logic code, one entry point per step: the check
// that refuses logic this build cannot run, an assembly's relocation slice, and the logic libraries'
// registration, construction and destruction. The logic module itself is linked and unlinked by the
// memory slot (MemorySlot::LoadRelocatableModule, UnloadRelocatableModule). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{
class LogicCodeAssembly;
class LogicLibrary;

namespace logiccode
{
// Before relocation, over the images as read (already checked; null for one that was not read): true
// when every logic code resource they hold can be bound: with the linked module's resolver every entry
// point it names exists, without a module none would have to run an assembly's machine code. Otherwise
// false with the reason in why.
bool CheckRunnableLogicCode(const uint8_t* general, const uint8_t* language, const uint8_t* logicCode,
                            lip::SymbolResolver resolver, char* why, size_t whySize);

// Applies the assembly's next slice of at most 500 relocations from `first`; the cursor after it (the
// relocation count once all are done).
uint32_t RelocateAssemblySlice(LogicCodeAssembly& assembly, uint32_t first);

// A library's code resource: its registration function, its constructor, its destructor (called without
// a logic-stack entry). Nothing for a library without code resource.
void RegisterLibrary(LogicLibrary& library);
void ConstructLibrary(LogicLibrary& library);
void DestroyLibrary(LogicLibrary& library);
}  // namespace logiccode
}  // namespace database
