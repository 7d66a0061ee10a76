// Options from the command line and from the settings store.
//
// On the command line only short names are keys: "-gGAME", "-g GAME" and "--g GAME" all give "g" the
// value GAME; a key followed by another key (or by nothing) gets the empty value. Long names serve the
// settings store only. The argument "-e" ends the engine's options: what follows goes to a game-specific
// parser that accepts every key and keeps every value given for it. Unknown keys and stray arguments
// are ignored (the unknown keys are kept for the caller to report); the caller decides what a missing
// required option means.
#pragma once

#include <cstdint>

#include "Libraries/Base/Collections/DTVector.h"

class DTIniFile;

namespace kyv
{
class CommandLineOption
{
public:
    CommandLineOption();
    CommandLineOption(const char* shortName, const char* longName, const char* help, const char* value,
                      bool multiValued);
    // Copies names, help and value.
    CommandLineOption(const CommandLineOption& other);
    CommandLineOption& operator=(const CommandLineOption& other);
    ~CommandLineOption();

    const char* GetShortName() const { return mpShortName; }
    const char* GetLongName() const { return mpLongName; }
    const char* GetHelp() const { return mpHelp; }
    // The value given, or the default; null for a required option not given yet.
    const char* GetValue() const { return mpValue; }
    // Every value given, in order (multi-valued options only).
    const DTVector<char*>& GetValues() const { return mValues; }
    bool IsMultiValued() const { return mbMultiValued; }
    bool IsGiven() const { return mbGiven; }

    void SetValue(const char* value);
    void AddValue(const char* value);

    char* mpShortName;
    char* mpLongName;
    char* mpHelp;
    char* mpValue;
    DTVector<char*> mValues;
    bool mbMultiValued;
    bool mbGiven;
    CommandLineOption* mpNext;
};

class CommandLineParser
{
public:
    CommandLineParser();
    ~CommandLineParser();
    CommandLineParser(const CommandLineParser&) = delete;
    CommandLineParser& operator=(const CommandLineParser&) = delete;

    void AddRequiredOption(const char* shortName, const char* longName, const char* help);
    // defaultValue may be null.
    void AddOption(const char* shortName, const char* longName, const char* help, const char* defaultValue,
                   bool multiValued);
    // override: a value given again replaces the earlier one (else the first stays).
    void ParseCommandLine(unsigned long argc, char** argv, bool override);
    // Fills options by their long names (lookup ignores case over the long name's length).
    void ParseIniFile(DTIniFile& store, bool override);

    // By exact short name, required options first; null when unknown.
    const CommandLineOption* GetOption(const char* shortName) const;
    const DTVector<CommandLineOption>& GetMissingRequiredOptions() const;
    // Options after "-e", or null when none were given.
    CommandLineParser* GetGameSpecificParser() const { return mpGameSpecificParser; }
    // The keys of the last command line that name no option, in order, each with the value it was given
    // (null when none); they were ignored. The caller may report them.
    const DTVector<CommandLineOption>& GetUnknownOptions() const { return mUnknownOptions; }

private:
    bool ResolveKey(char*& key, char*& value, const char* argument);
    void ResolveOption(char* key, char* value, bool override);
    void ParseGameSpecificArgs(unsigned int count, char** arguments);
    void ParseArguments(unsigned int count, char** arguments, bool override, bool gameSpecific);
    void ClearOptionLists();
    CommandLineOption* FindOption(const char* shortName) const;

    CommandLineOption* mpRequiredOptions;
    CommandLineOption* mpOptionalOptions;
    DTVector<CommandLineOption> mUnknownOptions;
    mutable DTVector<CommandLineOption> mMissingRequiredOptions;
    CommandLineParser* mpGameSpecificParser;
    char mShortKey[2];
};
}  // namespace kyv
