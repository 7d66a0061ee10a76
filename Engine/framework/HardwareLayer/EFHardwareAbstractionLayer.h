// The hardware-abstraction layer: the single owner of the console services (datagram, message, load/save,
// reboot, keyboard). A service asked for before it was generated is created as its null base service,
// so the getters never return null. A generating operation replaces (and releases) the stored service.
#pragma once

#include "Engine/Libraries/H/Kernel/SERVICES/HKServices.h"

class EFHardwareAbstractionLayer
{
public:
    // Created with no services on the first call.
    static EFHardwareAbstractionLayer* GetHardwareLayer();
    // Destroys the services and the layer.
    static void DestroyHardwareLayer();
    static bool Exists() { return ms_hardwareAbstractionLayer != nullptr; }

    virtual ~EFHardwareAbstractionLayer();

    HKDatagramservice* GetDatagramservice();
    HKMessageService* GetMessageService();
    HKLoadSaveService* GetLoadSaveService();
    HKRebootService* GetRebootService();
    HKKeyboardService* GetKeyboardService();

    void GenerateDatagramservice(const char* productId);
    int GenerateMessageService(const char* language);
    int GenerateLoadSaveService(const char* language, const char* productCode);
    int GenerateRebootService(bool firstBoot);
    int GenerateKeyboardService(const char* language);

    // Once per running frame: the datagram service's heartbeat, when it exists.
    void Heartbeat();
    void DestroyServices();

private:
    EFHardwareAbstractionLayer() = default;
    EFHardwareAbstractionLayer(const EFHardwareAbstractionLayer&) = delete;
    EFHardwareAbstractionLayer& operator=(const EFHardwareAbstractionLayer&) = delete;

    static EFHardwareAbstractionLayer* ms_hardwareAbstractionLayer;

    HKDatagramservice* mpDatagramservice = nullptr;
    HKMessageService* mpMessageService = nullptr;
    HKLoadSaveService* mpLoadSaveService = nullptr;
    HKRebootService* mpRebootService = nullptr;
    HKKeyboardService* mpKeyboardService = nullptr;
};
