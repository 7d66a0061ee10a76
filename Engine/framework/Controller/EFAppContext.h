// The start-up record: filled by main from the command line and the settings, read by the engine
// controller and by every database start-up (also after a reset). Lives in main for the whole run.
#pragma once

#include <string>
#include <vector>

namespace kyv
{
class CommandLineParser;
}

class EFAppContext
{
public:
    EFAppContext();

    bool mbEnableLogicDLLs;         // option "d": load the logic modules' symbol string table
    bool mbQuietAsserts;            // option "q"
    char mszAudioLanguage[4];       // two-letter code, upper case
    char mszTextLanguage[4];        // two-letter code, upper case
    char mszStartingGameName[16];   // option "g", upper case; never empty once start-up has passed
    char mszStartingLuName[16];     // option "l", upper case; never empty once start-up has passed
    char mszStartingLevelName[16];  // option "s", upper case; may be empty
    std::vector<std::string> moExtraLoadUnits;     // loaded after the starting load unit
    kyv::CommandLineParser* mpGameSpecificParser;  // options after "e", or null; not owned
};
