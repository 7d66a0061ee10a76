/*
 * Fills a fixed table with the debug commands when the static interface object is constructed, and
 * deletes them when it is destroyed. Pause and step act through the run control set on the
 * interface and still return 0 when there is none.
 */
#include "Engine/framework/Console/EFCommand.h"

#include <cstring>

EFCommand::EFCommand(const char* name) : muiReserved0(0), muiReserved1(0)
{
    // At most 31 characters fit in the 32 bytes; strncpy writes no terminator for a name that
    // long, so the next line does.
    std::strncpy(mszName, name, sizeof(mszName) - 1);
    mszName[sizeof(mszName) - 1] = '\0';
}

EFCommand::~EFCommand() {}

int EFCommandPause::Execute(const std::vector<std::string>&)
{
    if (EFRunControl* run = EFCommandLineInterface::GetRunControl())
    {
        if (run->IsPaused())
        {
            // The pause must be lifted first, so that the frame runs as a resumed one.
            run->SetPaused(false);
            run->RunOneFrame();
        }
        else
        {
            run->SetPaused(true);
        }
    }
    return 0;
}

int EFCommandStep::Execute(const std::vector<std::string>&)
{
    if (EFRunControl* run = EFCommandLineInterface::GetRunControl())
    {
        run->RunOneFrame();
    }
    return 0;
}

EFRunControl* EFCommandLineInterface::mspRunControl = nullptr;
EFCommandLineInterface EFCommandLineInterface::mCommandLineInterface;

EFCommandLineInterface::EFCommandLineInterface() : mapCommands(), muiCommandCount(0)
{
    // These 13 entries fit the 20 slots; their order fixes the index GetCommand takes.
    Add(new EFCommandDrawJoints());
    Add(new EFCommandPause());
    Add(new EFCommandStep());
    Add(new EFCommandSwitchColPrims());
    Add(new EFCommandSwitchPage());
    Add(new EFCommandSwitchTopic());
    Add(new EFCommandSetCurGameObj());
    Add(new EFCommandGetClippingStats());
    Add(new EFCommandToggleOCM());
    Add(new EFCommandSwitchOCMView());
    Add(new EFCommandSwitchOCMBitfieldMSB());
    Add(new EFCommandSwitchOCMBitfieldLSB());
    Add(new EFCommandSwitchOCMBitfieldGroup());
}

EFCommandLineInterface::~EFCommandLineInterface()
{
    for (uint32_t i = 0; i < muiCommandCount; ++i)
    {
        delete mapCommands[i];
        mapCommands[i] = nullptr;
    }
    muiCommandCount = 0;
}

void EFCommandLineInterface::Add(EFCommand* command)
{
    if (muiCommandCount < kMaxCommands)
    {
        mapCommands[muiCommandCount++] = command;
    }
    else
    {
        // Add owns the command either way, so one that finds the table full is deleted.
        delete command;
    }
}
