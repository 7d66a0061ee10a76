// The restart service of this console: restarts a program with "-R" and up to 14 arguments; a program
// started so is not on its first boot. It has no stable memory (size 0, nothing copied).
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Kernel/SERVICES/HKServices.h"

class HKRebootServiceWII : public HKRebootService
{
public:
    static const uint32_t kMaxArguments = 15;  // "-R" included

    int IsFirstBoot(int& first) const override
    {
        first = static_cast<int>(muiFirstBoot);
        return 0;
    }
    int GetStableMemorySize(unsigned long& size) const override
    {
        size = 0;
        return 0;
    }
    int CopyToStableMemory(const void*, unsigned long) override { return 0; }
    int CopyFromStableMemory(void*, unsigned long) override { return 0; }
    // Blacks the screen and starts the program; 0 only when the start failed.
    int Reboot(const char* path, const char** arguments) override;
    int InitializeService(bool firstBoot) override
    {
        muiFirstBoot = firstBoot ? 1 : 0;
        return 0;
    }

    // The argument list Reboot hands over: "-R", the arguments (14 at most), a null entry. The texts
    // live in the service until the next call.
    const char* const* BuildArguments(const char** arguments);

private:
    uint32_t muiFirstBoot = 1;
    char maszRestart[4] = {};
    const char* mapArguments[kMaxArguments + 1] = {};
};
