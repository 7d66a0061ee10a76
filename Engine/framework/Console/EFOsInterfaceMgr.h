// The platform's hooks for start-up, log files, message boxes and the application title. On this console
// they do nothing; the executable derives its own manager from this base.
#pragma once

enum EFAccessMode_e
{
    EF_ACCESS_READ = 0,
    EF_ACCESS_WRITE = 1,
    EF_ACCESS_APPEND = 2
};

class EFOsInterfaceMgr
{
public:
    EFOsInterfaceMgr();  // publishes gpoOsInterfaceMgr
    virtual ~EFOsInterfaceMgr();
    virtual unsigned long CreateLogFile(char* name, EFAccessMode_e mode);  // 0xFFFFFFFF: no log file
    virtual void ReleaseLogFile(unsigned long handle);
    virtual unsigned long PreInitialize();   // non-zero: success
    virtual unsigned long PostInitialize();  // non-zero: success
    virtual void PreTerminate();
    virtual void PostTerminate();
    virtual void SetApplicationTitle(char* title);

    // PreInitialize then PostInitialize; true only when both succeed.
    bool Initialize();
};

extern EFOsInterfaceMgr* gpoOsInterfaceMgr;
