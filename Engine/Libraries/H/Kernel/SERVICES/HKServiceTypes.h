// Types of the console services that logic code also sees (through the logic API's header).
#pragma once

// Records and values these services take and never read on this console.
struct stMessageDialogSettings;
struct FILEDESCRIPTOR;
enum _LoadSaveType
{
    kLoadSaveTypeNone = 0
};
enum _MCLoadSaveType
{
    kMCLoadSaveTypeNone = 0
};
enum _MCLoadSaveState
{
    kMCLoadSaveStateNone = 0
};
