// The executable's operating-system interface manager: log files and message boxes do nothing here.
#pragma once

#include <cstdarg>
#include <vector>

#include "Engine/framework/Console/EFOsInterfaceMgr.h"

class EIOsInterfaceMgr : public EFOsInterfaceMgr
{
public:
    EIOsInterfaceMgr();
    ~EIOsInterfaceMgr() override;
    unsigned long CreateLogFile(char* name, EFAccessMode_e mode) override;  // 0
    virtual void WriteToLog(unsigned long handle, char* format, va_list args);
    virtual void MessageBoxOk(char* format, va_list args);

private:
    std::vector<void*> moLogFiles;
};
