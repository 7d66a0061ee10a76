// gApiExtra's entries over the console services of the hardware-abstraction layer: message dialogs and
// the software keyboard (slots 4 to 12) and the restart service (slots 84 to 89).
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Engine/framework/HardwareLayer/EFHardwareAbstractionLayer.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"

namespace
{
// Shared route to the services for the entries below. They use the returned layer and its services
// without a null test, so the layer has to exist before logic calls one of them.
EFHardwareAbstractionLayer* Layer()
{
    return EFHardwareAbstractionLayer::GetHardwareLayer();
}

long IsMessageDialogShowing()
{
    return Layer()->GetMessageService()->IsMessageDisplayed();
}
long ShowMessageDialogString(stMessageDialogSettings* settings, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // A null format is replaced by an empty string because vsnprintf needs a valid one. Longer
    // output is cut, which does not count as an error: a 2000-character message gives n = 2000 and
    // keeps its first 1023 characters plus the terminator.
    const int n = std::vsnprintf(text, sizeof(text), format != nullptr ? format : "", args);
    va_end(args);
    // A negative result means the formatting failed, so the buffer's contents are dropped and the
    // dialog gets an empty message.
    if (n < 0)
    {
        text[0] = '\0';
    }
    text[sizeof(text) - 1] = '\0';
    return Layer()->GetMessageService()->ShowMessage(settings, text);
}
// The engine has no text items yet: every id names none, so nothing is shown.
long ShowMessageDialogText(stMessageDialogSettings*, unsigned long, ...)
{
    return 0;
}
long ShowMessageDialogID(stMessageDialogSettings* settings, unsigned long id)
{
    return Layer()->GetMessageService()->ShowMessage(settings, id);
}
long MessageDialogReturn()
{
    return Layer()->GetMessageService()->MessageReturn();
}
void AbortMessageDialog()
{
    Layer()->GetMessageService()->AbortMessage();
}
// With no text items, the keyboard shows the caller's first text.
long StartKeyboardUtility(unsigned long, unsigned short* first, unsigned short* second, ...)
{
    // A status of 0 from the service becomes 1 for logic and any other status becomes 0. The id
    // and the variadic arguments are not read.
    return Layer()->GetKeyboardService()->ShowKeyboard(first, second) == 0 ? 1 : 0;
}
long IsKeyboardUtilityActive()
{
    return Layer()->GetKeyboardService()->IsKeyboardShown() == 0 ? 1 : 0;
}
long GetKeyboardResult(unsigned short* buffer, unsigned long size)
{
    return Layer()->GetKeyboardService()->GetKeyboardResult(buffer, size);
}

int IsFirstBoot()
{
    int first = 1;
    // A failed query answers 1, so logic treats an unknown state as a first boot.
    return Layer()->GetRebootService()->IsFirstBoot(first) == 0 ? first : 1;
}
unsigned long GetStableMemorySize()
{
    unsigned long size = 0;
    // On failure the size is 0, whatever the service may have written to the local.
    return Layer()->GetRebootService()->GetStableMemorySize(size) == 0 ? size : 0;
}
long CopyToStableMemory(const void* data, unsigned long size)
{
    return Layer()->GetRebootService()->CopyToStableMemory(data, size);
}
long CopyFromStableMemory(void* buffer, unsigned long size)
{
    return Layer()->GetRebootService()->CopyFromStableMemory(buffer, size);
}
long Reboot(const char* program)
{
    return Layer()->GetRebootService()->Reboot(program, nullptr);
}
long RebootWithParams(const char* program, const char** parameters)
{
    return Layer()->GetRebootService()->Reboot(program, parameters);
}
}  // namespace

void InitExtraServiceEntries()
{
    ApiExtraDialogs_& d = *reinterpret_cast<ApiExtraDialogs_*>(&gApiExtra[kApiExtraDialogSlot]);
    // The initialisers are positional and must follow the member order of the struct. Several
    // entries share a signature, such as IsMessageDialogShowing and MessageDialogReturn, so
    // swapping them would still compile and fill the wrong slots.
    d = ApiExtraDialogs_{IsMessageDialogShowing, ShowMessageDialogString, ShowMessageDialogText,
                         ShowMessageDialogID,    MessageDialogReturn,     AbortMessageDialog,
                         StartKeyboardUtility,   IsKeyboardUtilityActive, GetKeyboardResult};
    ApiExtraReboot_& r = *reinterpret_cast<ApiExtraReboot_*>(&gApiExtra[kApiExtraRebootSlot]);
    r = ApiExtraReboot_{IsFirstBoot, GetStableMemorySize, CopyToStableMemory, CopyFromStableMemory,
                        Reboot,      RebootWithParams};
}
