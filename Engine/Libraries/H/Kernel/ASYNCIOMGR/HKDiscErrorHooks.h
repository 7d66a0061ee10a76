// Who hears that a disc problem froze the game and that it is over: the drive watch calls these at its
// outermost depth; the networking manager installs its flags here.
#pragma once

struct HKDiscErrorHooks
{
    void (*mpOnFreeze)();
    void (*mpOnResume)();
    // Each round of the wait while frozen (input and sound are updated with no time passing).
    void (*mpOnFrozenRound)();
    // The game's own freeze and resume (its sound paused and resumed), beside the network layer's flags.
    void (*mpOnFreezeGame)();
    void (*mpOnResumeGame)();
    // The game's part of the clean-up before the console leaves the program: every sound group paused,
    // the remotes' rumble off, a save in progress completed.
    void (*mpOnShutdownCleanup)();
};

// The installed hooks; either may be null.
HKDiscErrorHooks& GetDiscErrorHooks();
