// Start-up of the engine executable: the disc files it reads first, the options, the start language and the
// build-stamp check.
#pragma once

#include <cstddef>
#include <string>

class DTIniFile;
class EFAppContext;

namespace kyv
{
class CommandLineParser;
}

// The engine executable's file name, as the logic modules' build stamp names it.
extern const char gszEngineFileName[];
// When this engine was built, as "Mmm dd yyyy hh:mm:ss": the logic modules must be stamped later.
extern const char gszEngineBuildTime[];

// GQR2 to GQR5: load and store as unsigned 8-bit, unsigned 16-bit, signed 8-bit and signed 16-bit, scale 0.
void SetQuantizationRegisters();
// Declares the engine's options ("g", "l" required; "d", "s", "q").
void DeclareEngineOptions(kyv::CommandLineParser& parser);
// False when a required option is missing (or given empty); the message names it.
bool RetreiveCommandLineOptions(kyv::CommandLineParser& parser, EFAppContext& context);
// Writes the start language (two letters, upper case, terminated; out holds at least 4 characters) and
// records the console language.
void GetEngineStartupLanguage(char* out);
// The same from the given settings.
void GetEngineStartupLanguage(const DTIniFile& settings, char* out);

// Fills an empty settings store from a file of the disc (upper-cased); false when the file cannot be opened,
// and as DTIniFile::Read. opened (when given) tells whether the file could be opened.
bool ReadSettingsFile(DTIniFile& store, const char* path, bool* opened = nullptr);
// When a settings file gave no entry, writes why (the file is missing, empty, or none of its lines holds
// '=') and returns true; false when the store holds entries.
bool DescribeUnreadSettings(const DTIniFile& store, const char* name, bool opened, char* why, size_t whySize);
// Reports each command-line key that names no engine option (they are ignored).
void ReportUnknownOptions(const kyv::CommandLineParser& parser);
// Loads the working folder's "lusizes.tbl" into the sizes table; an absent or empty file leaves it empty.
void LoadLoadUnitSizes();

// Checks the stamp store against the engine's build time; on failure, why says what is wrong.
bool CheckRelTimeStamp(const DTIniFile& stamps, const char* engineBuildTime, char* why, size_t whySize);
// Reads "RELTIMESTAMP.INI"; false, with the reason and what to do reported, when the check fails.
bool VerifyRelTimeStamp();

// Reports each argument that is neither an option nor an option's value (they are ignored).
void ReportPositionalArguments(int argc, char** argv);
// -h or --help (before -e, whose arguments are the game's).
bool IsHelpRequest(int argc, char** argv);
// What -h prints: the options, the disc folder and its files, the stand-ins' settings.
std::string EngineUsage();

// The whole start-up and run; the process's exit status.
int EngineMain(int argc, char** argv);
