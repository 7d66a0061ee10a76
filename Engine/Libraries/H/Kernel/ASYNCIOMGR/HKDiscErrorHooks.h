// Who hears that a disc problem froze the game and that it is over: the drive watch calls these at its
// outermost depth; the networking manager installs its flags here.
#pragma once

struct HKDiscErrorHooks
{
    void (*mpOnFreeze)();
    void (*mpOnResume)();
};

// The installed hooks; either may be null.
HKDiscErrorHooks& GetDiscErrorHooks();
