// Moves one load unit between the disc (or memory) and a memory slot as a state machine run in slices:
// each Update advances states until the request's time budget is used up. Loading reads the images and
// sound banks, relocates the tables and constructs the items; unloading runs the reverse states.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/DatabaseTypes.h"

namespace database
{
class MemorySlot;
class LoadUnitStreamingContext;
class LoadUnitStreamingStateBase;

class LoadUnitStreamer
{
public:
    LoadUnitStreamer();
    // Deletes the context (closing its file, freeing the decompressor and read buffer) and the state.
    ~LoadUnitStreamer();

    LoadUnitStreamer(const LoadUnitStreamer&) = delete;
    LoadUnitStreamer& operator=(const LoadUnitStreamer&) = delete;

    // A load of game/load unit (names as given) into an empty slot; cancellable until the banks are read.
    void StartLoadingFromDisc(MemorySlot& slot, const LoadUnitParams_& params,
                              const DatabaseSchedulingParams_& sched);
    // A load of images already in memory (copied into the slot, the language image behind the general one);
    // starts at the relocation states. Images that do not fit the slot make the run fail.
    void StartLoadingFromMemory(MemorySlot& slot, const void* general, unsigned long generalSize,
                                const void* language, unsigned long languageSize);
    // Unloads the load unit of a loaded slot.
    void StartUnloading(MemorySlot& slot, const DatabaseSchedulingParams_& sched);

    // One slice. done: the run is over; slot: the run's slot; progress: 0 to 1. 0 or a negative failure.
    int32_t Update(bool* done, MemorySlot** slot, float* progress);
    // Drives the run to its end, pumping audio and file input/output; a negative result returns at once.
    int32_t Flush();
    // Stops a cancellable run (any run with force) and gives the slot back empty.
    bool Cancel(bool force);

    // The check that a load unit gives back what its life made (tests and ENGINE_REPORT_HELD_MEMORY): the
    // engine-heap blocks made while the streamer runs a load unit's load and unload slices belong to it,
    // and those still held when its unload completes are reported as a leak and counted. What the client
    // logic makes while it hears of the run is its own. Off by default.
    static void SetHeldMemoryCheck(bool on);
    // Unloads that left blocks held since the check was switched on.
    static uint32_t GetLeakingUnloadCount();

    // The state being run, null when idle or finished.
    const LoadUnitStreamingStateBase* GetCurrentState() const { return mpState; }
    const LoadUnitStreamingContext* GetContext() const { return mpContext; }

private:
    void NewContext(MemorySlot& slot, const DatabaseSchedulingParams_& sched, bool cancellable);

    LoadUnitStreamingStateBase* mpState;
    LoadUnitStreamingContext* mpContext;
};
}  // namespace database
