// The hardware-abstraction layer and its services (datagram, message, load/save, reboot, keyboard).
#pragma once

#include "Engine/Libraries/H/Network/HKDatagramserviceUDP.h"
#include "Libraries/Base/Collections/Singleton.h"

// Keeps a process-wide singleton whose state is one owned datagram service and a first-boot flag.
// GenerateDatagramservice installs the service that the network library makes, GetDatagramservice
// falls back to a base one when the slot is empty, and Heartbeat forwards to whatever the slot
// holds. The message, load/save and keyboard Generate calls just discard their arguments.
class EFHardwareAbstractionLayer : public DPStaticSingleton<EFHardwareAbstractionLayer>
{
public:
    // Created on first use.
    static EFHardwareAbstractionLayer* GetHardwareLayer() { return GetInstance(); }
    static void DestroyHardwareLayer() { DestroyInstance(); }
    static bool Exists() { return HasInstance(); }

    void GenerateDatagramservice(const char* productId)
    {
        // The old service is gone before the new one is made, so pointers got earlier from
        // GetDatagramservice end here.
        delete mpDatagramservice;
        mpDatagramservice = HKCreateDatagramservice(productId);
    }
    void GenerateMessageService(const char* language) { (void)language; }
    void GenerateLoadSaveService(const char* language, const char* productCode)
    {
        (void)language;
        (void)productCode;
    }
    void GenerateKeyboardService(const char* language) { (void)language; }
    void GenerateRebootService(bool firstBoot) { mbFirstBoot = firstBoot; }
    // The base (null) service when none was generated.
    HKDatagramservice* GetDatagramservice()
    {
        if (mpDatagramservice == nullptr)
        {
            mpDatagramservice = new HKDatagramservice("");
        }
        return mpDatagramservice;
    }
    // Once per running frame.
    void Heartbeat()
    {
        if (mpDatagramservice != nullptr)
        {
            mpDatagramservice->Heartbeat();
        }
    }

    bool IsFirstBoot() const { return mbFirstBoot; }

private:
    // Constructor and destructor are private, so the singleton base needs this to create and
    // delete the layer.
    friend class DPStaticSingleton<EFHardwareAbstractionLayer>;
    // Until GenerateRebootService says otherwise, the layer counts as being on its first boot.
    EFHardwareAbstractionLayer() : mbFirstBoot(true), mpDatagramservice(nullptr) {}
    ~EFHardwareAbstractionLayer() { delete mpDatagramservice; }
    bool mbFirstBoot;
    HKDatagramservice* mpDatagramservice;
};
