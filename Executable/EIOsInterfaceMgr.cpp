/*
 * Stands in for log files and message boxes: creating a log returns handle 0, the rest discards
 * its arguments.
 */
#include "Executable/EIOsInterfaceMgr.h"

EIOsInterfaceMgr::EIOsInterfaceMgr() : moLogFiles(8) {}

EIOsInterfaceMgr::~EIOsInterfaceMgr() {}

unsigned long EIOsInterfaceMgr::CreateLogFile(char*, EFAccessMode_e)
{
    return 0;
}

void EIOsInterfaceMgr::WriteToLog(unsigned long, char*, va_list) {}

void EIOsInterfaceMgr::MessageBoxOk(char*, va_list) {}
