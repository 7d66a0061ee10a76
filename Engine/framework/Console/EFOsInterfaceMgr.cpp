/*
 * Default platform hooks that report success without doing work, together with the global pointer
 * to the current manager. The constructor publishes the object and the destructor withdraws it.
 */
#include "Engine/framework/Console/EFOsInterfaceMgr.h"

EFOsInterfaceMgr* gpoOsInterfaceMgr = nullptr;

EFOsInterfaceMgr::EFOsInterfaceMgr()
{
    gpoOsInterfaceMgr = this;
}

EFOsInterfaceMgr::~EFOsInterfaceMgr()
{
    // A manager constructed later has replaced the pointer, and destroying the older one must
    // leave it.
    if (gpoOsInterfaceMgr == this)
    {
        gpoOsInterfaceMgr = nullptr;
    }
}

unsigned long EFOsInterfaceMgr::CreateLogFile(char*, EFAccessMode_e)
{
    return 0xFFFFFFFFul;
}
void EFOsInterfaceMgr::ReleaseLogFile(unsigned long) {}
unsigned long EFOsInterfaceMgr::PreInitialize()
{
    return 1;
}
unsigned long EFOsInterfaceMgr::PostInitialize()
{
    return 1;
}
void EFOsInterfaceMgr::PreTerminate() {}
void EFOsInterfaceMgr::PostTerminate() {}
void EFOsInterfaceMgr::SetApplicationTitle(char*) {}

bool EFOsInterfaceMgr::Initialize()
{
    // PostInitialize is not run when PreInitialize returns 0.
    return PreInitialize() != 0 && PostInitialize() != 0;
}
