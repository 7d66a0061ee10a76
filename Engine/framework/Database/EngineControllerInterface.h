// What the database asks of the engine controller: the paths and sizes of a load unit's files, which
// follow the controller's languages, and whether the engine is on its way to a reset or the end of the
// game, and its frame counter. The controller hands itself over while it exists
// (DatabaseManager::SetEngineController).
#pragma once

#include <cstdint>

namespace database
{
class EngineControllerInterface
{
public:
    // Paths of a load unit's files (LoadUnitFiles.h); each output holds at least 256 characters, or is
    // null (not wanted); relative leaves the working folder out.
    virtual void GetLoadUnitPaths(const char* game, const char* loadUnit, char* general, char* language,
                                  char* soundBank, char* languageSoundBank, char* logicCode, char* folder,
                                  bool relative) const = 0;
    // Sizes from "lusizes.tbl", each rounded up to 32; false when the table is not available.
    virtual bool GetLoadUnitSizes(const char* game, const char* loadUnit, unsigned long* general,
                                  unsigned long* language, unsigned long* soundBank,
                                  unsigned long* languageSoundBank, unsigned long* logicCode) const = 0;
    // A reset or the end of the game has been asked for.
    virtual bool IsResettingOrQuitting() const = 0;
    // The end of the game has been asked for (no reset).
    virtual bool IsQuitting() const { return false; }
    // The controller's frame counter (lights stamp their changes with it).
    virtual uint32_t GetFrameCounter() const { return 0; }

protected:
    ~EngineControllerInterface() = default;
};
}  // namespace database
