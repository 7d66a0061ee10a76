// The files of a load unit on the disc, the one place their paths are built (from the image format's file
// name patterns). Load unit L of game G lives in the folder "G\L\": the general image "L.WII", the language
// image "L_T.WII" (T the text language), the sound bank "L.SBK", the language sound bank "L_A.SBK" (A the
// audio language) and the logic-code image "L.WIL". Reads go through the file API's working folder;
// "lusizes.tbl" lists the paths without it.
#pragma once

namespace database
{
// The paths of a load unit's files, and its folder; each output holds at least 256 characters, or is null
// (not wanted). relative leaves the working folder out. A path that does not fit is cut and reported.
void FormatLoadUnitPaths(const char* game, const char* loadUnit, const char* textLanguage,
                         const char* audioLanguage, char* general, char* language, char* soundBank,
                         char* languageSoundBank, char* logicCode, char* folder, bool relative);

// The sizes that "lusizes.tbl" lists for the five files, each rounded up to 32 (0 when a file is not
// listed; an output may be null); false, with the outputs untouched, when the table was not loaded.
bool GetListedLoadUnitSizes(const char* game, const char* loadUnit, const char* textLanguage,
                            const char* audioLanguage, unsigned long* general, unsigned long* language,
                            unsigned long* soundBank, unsigned long* languageSoundBank,
                            unsigned long* logicCode);
}  // namespace database
