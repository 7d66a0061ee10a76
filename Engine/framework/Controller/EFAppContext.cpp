/*
 * Gives the start-up record its defaults: both languages "EN", names empty, switches off and no
 * game-specific parser.
 */
#include "Engine/framework/Controller/EFAppContext.h"

#include <cstring>

EFAppContext::EFAppContext() : mbEnableLogicDLLs(false), mbQuietAsserts(false), mpGameSpecificParser(nullptr)
{
    std::strcpy(mszAudioLanguage, "EN");
    std::strcpy(mszTextLanguage, "EN");
    mszStartingGameName[0] = '\0';
    mszStartingLuName[0] = '\0';
    mszStartingLevelName[0] = '\0';
}
