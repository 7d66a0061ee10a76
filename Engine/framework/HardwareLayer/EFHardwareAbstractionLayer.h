// The hardware-abstraction layer and its services (datagram, message, load/save, reboot, keyboard).
#pragma once

#include "Libraries/Base/Collections/Singleton.h"

class HKDatagramservice;

class EFHardwareAbstractionLayer : public DPStaticSingleton<EFHardwareAbstractionLayer>
{
public:
    // Created on first use.
    static EFHardwareAbstractionLayer* GetHardwareLayer() { return GetInstance(); }
    static void DestroyHardwareLayer() { DestroyInstance(); }
    static bool Exists() { return HasInstance(); }

    void GenerateDatagramservice(const char* productId) { (void)productId; }
    void GenerateMessageService(const char* language) { (void)language; }
    void GenerateLoadSaveService(const char* language, const char* productCode)
    {
        (void)language;
        (void)productCode;
    }
    void GenerateKeyboardService(const char* language) { (void)language; }
    void GenerateRebootService(bool firstBoot) { mbFirstBoot = firstBoot; }
    HKDatagramservice* GetDatagramservice() const { return nullptr; }
    // Once per running frame.
    void Heartbeat() {}

    bool IsFirstBoot() const { return mbFirstBoot; }

private:
    friend class DPStaticSingleton<EFHardwareAbstractionLayer>;
    EFHardwareAbstractionLayer() : mbFirstBoot(true) {}
    bool mbFirstBoot;
};
