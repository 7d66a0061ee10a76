/*
 * Builds the paths of a load unit's files and looks up their listed sizes. GetListedLoadUnitSizes
 * takes its lookup keys from FormatLoadUnitPaths, so the two cannot drift apart in how they name a
 * file. Paths are written by FormatPath, which keeps them within 256 bytes.
 */
#include "Engine/framework/Database/LoadUnitFiles.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Stream/DTLUSizesFile.h"

namespace database
{
namespace
{
const size_t kPathSize = 256;

// Formats a path of at most 255 characters; a longer one is cut and reported.
void FormatPath(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void FormatPath(char* out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The limit is fixed because only a pointer arrives here, so a smaller buffer would be
    // overrun.
    const int length = std::vsnprintf(out, kPathSize, format, args);
    va_end(args);
    // vsnprintf returns the length the whole path would have had: 255 still fits with its closing
    // zero, 256 is already cut.
    if (length < 0 || (size_t)length >= kPathSize)
    {
        DTPrintf("Load-unit path cut to %u characters: %s\n", (unsigned)(kPathSize - 1), out);
    }
}
}  // namespace

void FormatLoadUnitPaths(const char* game, const char* loadUnit, const char* textLanguage,
                         const char* audioLanguage, char* general, char* language, char* soundBank,
                         char* languageSoundBank, char* logicCode, char* folder, bool relative)
{
    // Formatted once, then put in front of the file names. If it is cut, the paths built on it are
    // wrong as well, and the caller learns of it only from the printed report.
    char dir[kPathSize];
    FormatPath(dir, "%s%s\\%s\\", relative ? "" : HKGetWorkingFolder(), game, loadUnit);
    if (general)
    {
        FormatPath(general, lip::kGeneralImagePattern, dir, loadUnit);
    }
    if (language)
    {
        FormatPath(language, lip::kLanguageImagePattern, dir, loadUnit, textLanguage);
    }
    if (soundBank)
    {
        FormatPath(soundBank, lip::kSoundBankPattern, dir, loadUnit);
    }
    if (languageSoundBank)
    {
        FormatPath(languageSoundBank, lip::kLanguageSoundBankPattern, dir, loadUnit, audioLanguage);
    }
    if (logicCode)
    {
        FormatPath(logicCode, lip::kLogicCodeImagePattern, dir, loadUnit);
    }
    if (folder)
    {
        // Passed as an argument, not as the format, so a percent sign in a folder name stays plain
        // text.
        FormatPath(folder, "%s", dir);
    }
}

bool GetListedLoadUnitSizes(const char* game, const char* loadUnit, const char* textLanguage,
                            const char* audioLanguage, unsigned long* general, unsigned long* language,
                            unsigned long* soundBank, unsigned long* languageSoundBank,
                            unsigned long* logicCode)
{
    const DTLUSizesFile& table = DTLUSizesFile::GetInstance();
    if (!table.IsLoaded())
    {
        return false;
    }
    // All five paths are built, wanted or not, and their order has to match the outputs below,
    // since one index serves both.
    char paths[5][kPathSize];
    FormatLoadUnitPaths(game, loadUnit, textLanguage, audioLanguage, paths[0], paths[1], paths[2], paths[3],
                        paths[4], nullptr, true);
    unsigned long* outputs[5] = {general, language, soundBank, languageSoundBank, logicCode};
    for (int i = 0; i < 5; ++i)
    {
        // Rounding goes up to a multiple of 32: 33 becomes 64, while 64 and 0 stay.
        if (outputs[i])
        {
            *outputs[i] = memory::RoundUp32(table.GetSize(paths[i]));
        }
    }
    return true;
}
}  // namespace database
