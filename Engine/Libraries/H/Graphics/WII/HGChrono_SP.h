// Stopwatch on the console's time base, for timings within a frame (one interval shorter than 2^31
// ticks, a total below 2^32 ticks: about 35 and 70 seconds).
#pragma once

#include <cstdint>

class HGChrono_SP
{
public:
    // Sets neither value: Reset before the first Stop.
    HGChrono_SP() {}
    virtual ~HGChrono_SP() {}

    void Reset() { muTotal = 0; }
    void Start();
    // Adds the interval since Start (the signed difference of the low 32 bits of the time base).
    void Stop();
    // The low 32 bits of the total over the time-base frequency, in seconds.
    float GetTotalInSeconds() const;

    uint64_t muStart;
    uint64_t muTotal;
};
