// Test helper: the engine controller as the database asks it, with English text and audio, for tests and
// benchmarks that run the database without the engine.
#pragma once

#include "Engine/framework/Database/EngineControllerInterface.h"
#include "Engine/framework/Database/LoadUnitFiles.h"

namespace dbtest
{
class EnglishController final : public database::EngineControllerInterface
{
public:
    void GetLoadUnitPaths(const char* game, const char* loadUnit, char* general, char* language,
                          char* soundBank, char* languageSoundBank, char* logicCode, char* folder,
                          bool relative) const override
    {
        database::FormatLoadUnitPaths(game, loadUnit, "EN", "EN", general, language, soundBank,
                                      languageSoundBank, logicCode, folder, relative);
    }
    bool GetLoadUnitSizes(const char* game, const char* loadUnit, unsigned long* general,
                          unsigned long* language, unsigned long* soundBank, unsigned long* languageSoundBank,
                          unsigned long* logicCode) const override
    {
        return database::GetListedLoadUnitSizes(game, loadUnit, "EN", "EN", general, language, soundBank,
                                                languageSoundBank, logicCode);
    }
    bool IsResettingOrQuitting() const override { return false; }
};
}  // namespace dbtest
