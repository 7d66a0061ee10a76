// The hardware-abstraction layer and its services (datagram, message, load/save, reboot, keyboard).
#pragma once

class HKDatagramservice;

class EFHardwareAbstractionLayer
{
public:
    static EFHardwareAbstractionLayer* GetHardwareLayer();
    static void DestroyHardwareLayer();
    static bool Exists() { return msInstance != nullptr; }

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
    EFHardwareAbstractionLayer() : mbFirstBoot(true) {}
    bool mbFirstBoot;
    static EFHardwareAbstractionLayer* msInstance;
};
