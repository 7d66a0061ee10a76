// A word of switches that logic can read; a non-zero word is broadcast to logic once and cleared.
#pragma once

#include <cstdint>

class EFDipSwitchMgr
{
public:
    EFDipSwitchMgr() : muiDipSwitches(0), muiReserved(0) {}

    void Initialize() {}
    // Non-zero word: notification 54 with {0, word}; bit 0 resumes the particle engine; then cleared.
    void Update();

    uint32_t GetDipSwitchState() const { return muiDipSwitches; }
    void SetDipSwitchState(uint32_t word) { muiDipSwitches = word; }

private:
    uint32_t muiDipSwitches;
    [[maybe_unused]] uint32_t muiReserved;
};

extern EFDipSwitchMgr* gpoDipSwitchMgr;
