// The executable's operating-system interface manager: log files and message boxes do nothing here.
#pragma once

#include <cstdarg>

#include "Engine/framework/Console/EFOsInterfaceMgr.h"
#include "Libraries/Base/Collections/DTVector.h"

class EIOsInterfaceMgr : public EFOsInterfaceMgr
{
public:
    EIOsInterfaceMgr();
    ~EIOsInterfaceMgr() override;
    unsigned long CreateLogFile(char* name, EFAccessMode_e mode) override;  // 0
    virtual void WriteToLog(unsigned long handle, char* format, va_list args);
    virtual void MessageBoxOk(char* format, va_list args);

private:
    DTVector<void*> moLogFiles;  // growth step 8
};
