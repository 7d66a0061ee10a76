// Fuzz target of the controller script (an input replay file): any text as a script, then frames of
// polling every remote and controller port as the input library polls them.
#include <cstdlib>
#include <string>

#include "Platform/KPAD/KPAD.h"
#include "Platform/PAD/PAD.h"
#include "Platform/WPAD/WPAD.h"
#include "Platform/WPAD/WPADScript.h"
#include "Testing/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::wpad::Reset();
    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!platform::wpad::LoadScript(text, &error) && error.empty())
    {
        std::abort();  // a refusal always says why
    }
    for (int frame = 0; frame < 64; ++frame)
    {
        for (int32_t channel = 0; channel < WPAD_MAX_CONTROLLERS; ++channel)
        {
            uint32_t type = 0;
            if (WPADProbe(channel, &type) == 0)
            {
                KPADStatus samples[16];
                if (KPADRead(channel, samples, 16) > 16)
                {
                    std::abort();
                }
            }
        }
        PADStatus pads[PAD_MAX_CONTROLLERS];
        PADRead(pads);
        PADClampCircle(pads);
    }
    platform::wpad::Reset();
    return 0;
}

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    seeds.Add("remote_and_pad", std::string("# replay\n0 0 type=nunchuk buttons=800 stick=0.5,-0.5 accel=0,1,0\n"
                                            "3 0 pointer=0.1,0.2 valid=1 dist=1.5 battery=2 low=1\n"
                                            "5 1 type=classic ext=10 rstick=0.1,0.2 triggers=0.5,1\n"
                                            "2 4 type=pad buttons=1100 stick=60,-70 cstick=10,10 analog=200,0\n"
                                            "9 0 type=none\n"));
}
