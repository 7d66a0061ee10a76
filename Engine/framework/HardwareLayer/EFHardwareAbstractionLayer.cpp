/*
 * Owns five platform services behind one layer object that is created on first use. Each getter
 * fills its empty slot with a plain base service, while the Generate calls put a new service in
 * the slot and, except for the datagram one, return what its InitializeService gives. A pointer
 * taken from a getter ends with the matching Generate call, with DestroyServices or with the layer
 * itself.
 */
#include "Engine/framework/HardwareLayer/EFHardwareAbstractionLayer.h"

#include "Engine/Libraries/H/Kernel/SERVICES/WII/HKRebootServiceWII.h"
#include "Engine/Libraries/H/Network/HKDatagramserviceUDP.h"

EFHardwareAbstractionLayer* EFHardwareAbstractionLayer::ms_hardwareAbstractionLayer = nullptr;

namespace
{
// The argument is built before the call, so the new service's constructor runs while the old
// service still exists. An empty slot is fine, as deleting null does nothing.
template <typename T>
void Replace(T*& slot, T* service)
{
    delete slot;
    slot = service;
}
}  // namespace

EFHardwareAbstractionLayer* EFHardwareAbstractionLayer::GetHardwareLayer()
{
    if (ms_hardwareAbstractionLayer == nullptr)
    {
        ms_hardwareAbstractionLayer = new EFHardwareAbstractionLayer();
    }
    return ms_hardwareAbstractionLayer;
}

void EFHardwareAbstractionLayer::DestroyHardwareLayer()
{
    delete ms_hardwareAbstractionLayer;
    // Without this reset the next GetHardwareLayer would return the deleted layer instead of
    // making a new one.
    ms_hardwareAbstractionLayer = nullptr;
}

EFHardwareAbstractionLayer::~EFHardwareAbstractionLayer()
{
    DestroyServices();
}

HKDatagramservice* EFHardwareAbstractionLayer::GetDatagramservice()
{
    if (mpDatagramservice == nullptr)
    {
        // Kept in the slot, so later calls return the same object and Heartbeat starts to reach
        // it.
        mpDatagramservice = new HKDatagramservice("");
    }
    return mpDatagramservice;
}

HKMessageService* EFHardwareAbstractionLayer::GetMessageService()
{
    if (mpMessageService == nullptr)
    {
        mpMessageService = new HKMessageService();
    }
    return mpMessageService;
}

HKLoadSaveService* EFHardwareAbstractionLayer::GetLoadSaveService()
{
    if (mpLoadSaveService == nullptr)
    {
        mpLoadSaveService = new HKLoadSaveService();
    }
    return mpLoadSaveService;
}

HKRebootService* EFHardwareAbstractionLayer::GetRebootService()
{
    if (mpRebootService == nullptr)
    {
        mpRebootService = new HKRebootService();
    }
    return mpRebootService;
}

HKKeyboardService* EFHardwareAbstractionLayer::GetKeyboardService()
{
    if (mpKeyboardService == nullptr)
    {
        mpKeyboardService = new HKKeyboardService();
    }
    return mpKeyboardService;
}

void EFHardwareAbstractionLayer::GenerateDatagramservice(const char* productId)
{
    // The service that sends UDP datagrams (the network library makes it).
    Replace(mpDatagramservice, HKCreateDatagramservice(productId));
}

int EFHardwareAbstractionLayer::GenerateMessageService(const char* language)
{
    Replace(mpMessageService, new HKMessageService());
    return mpMessageService->InitializeService(language);
}

int EFHardwareAbstractionLayer::GenerateLoadSaveService(const char* language, const char* productCode)
{
    Replace(mpLoadSaveService, new HKLoadSaveService());
    return mpLoadSaveService->InitializeService(language, productCode);
}

int EFHardwareAbstractionLayer::GenerateRebootService(bool firstBoot)
{
    // The template argument is spelled out because the slot and the new object have different
    // pointer types, from which T cannot be deduced.
    Replace<HKRebootService>(mpRebootService, new HKRebootServiceWII());
    return mpRebootService->InitializeService(firstBoot);
}

int EFHardwareAbstractionLayer::GenerateKeyboardService(const char* language)
{
    Replace(mpKeyboardService, new HKKeyboardService());
    return mpKeyboardService->InitializeService(language);
}

void EFHardwareAbstractionLayer::Heartbeat()
{
    if (mpDatagramservice != nullptr)
    {
        mpDatagramservice->Heartbeat();
    }
}

// The layer can go on living after this: with the slots back at null, the getters make base
// services again, and the second run from the destructor deletes nothing twice.
void EFHardwareAbstractionLayer::DestroyServices()
{
    delete mpDatagramservice;
    mpDatagramservice = nullptr;
    delete mpMessageService;
    mpMessageService = nullptr;
    delete mpLoadSaveService;
    mpLoadSaveService = nullptr;
    delete mpRebootService;
    mpRebootService = nullptr;
    delete mpKeyboardService;
    mpKeyboardService = nullptr;
}
