// What the database asks of the rest of the engine: the pump of audio and file input/output, the sizes
// table, the engine controller's load-unit paths and run flags, the audio manager's update and the
// game-object world. Kept in one place so the streamer and the commands read as the state machine they
// are. Files themselves are read through the kernel's HKFile_BC.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/DatabaseTypes.h"

namespace memory
{
class Heap;
}

namespace database
{
namespace services
{
// Pumps the audio manager (0.0017 s) and the file manager, as a waiting streamer does.
void PumpAudioAndFiles();
// The sound framework's update, installed by the sound framework while it exists (null: only the audio
// library's bank loads are advanced).
typedef void (*SoundFrameworkUpdate)(float seconds);
void SetSoundFrameworkUpdate(SoundFrameworkUpdate update);
// Size "lusizes.tbl" lists for a path relative to the game folder; 0 when absent.
unsigned long GetListedSize(const char* path);
// Paths of a load unit's files: general, language, sound bank, language sound bank, logic-code image and
// folder (each 260 characters or null). Relative paths are the keys of "lusizes.tbl".
void GetLoadUnitPaths(const char* game, const char* loadUnit, char* general, char* language, char* soundBank,
                      char* langSoundBank, char* logicCode, char* folder, bool relative);
// Sizes of the five files, each rounded up to 32: general, language, bank, language bank, logic-code image.
bool GetLoadUnitSizes(const char* game, const char* loadUnit, uint32_t sizes[5]);
// The engine is resetting or quitting (run flags 0x8 or 0x4).
bool IsEngineResettingOrQuitting();
// The engine is quitting (run flag 0x4).
bool IsEngineQuitting();
// The whole audio system is switched off.
bool IsAudioDisabled();
// The database client's events interface, null when the client is gone or does not listen.
LogicInterface_t_* FindDatabaseClientInterface(unsigned long uid);
// Gives a video slot's heap back.
void ReleaseVideoHeap(memory::Heap* heap);

// Fills the type registry (item factories and run-time type creators) once.
void RegisterRuntimeTypes();

// Elapsed-time counter of one slice, in seconds.
class SliceTimer
{
public:
    SliceTimer();
    ~SliceTimer();
    SliceTimer(const SliceTimer&) = delete;
    SliceTimer& operator=(const SliceTimer&) = delete;
    void Reset();
    float GetElapsed();

private:
    void* mpImpl;
};
}  // namespace services
}  // namespace database
