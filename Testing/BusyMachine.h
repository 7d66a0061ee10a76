// A busy machine for benchmarks that must also be measured under load: BENCH_BUSY_PROCESSES=N forks N
// processes that walk buffers of their own (as compilers and other programs do: processor time and cache
// lines), waits until the one-minute load average has climbed above N - 2 (for at most two minutes), and
// ends them when the benchmark ends, when it dies, or after 30 minutes at the latest. Processes, not
// threads: the benchmark's own process stays single-threaded, as the engine is. Unset or 0: nothing
// starts. LoadAverage() is what benchmarks report beside their figures.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace testutil
{
// The one-minute load average, -1 when it cannot be read.
inline double LoadAverage()
{
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    double load = -1.0;
    if (f != nullptr)
    {
        if (std::fscanf(f, "%lf", &load) != 1)
        {
            load = -1.0;
        }
        std::fclose(f);
    }
    return load;
}

class BusyMachine
{
public:
    BusyMachine()
    {
        const char* value = std::getenv("BENCH_BUSY_PROCESSES");
        const int count = value != nullptr ? std::atoi(value) : 0;
        if (count <= 0)
        {
            return;
        }
        const pid_t parent = getpid();
        for (int i = 0; i < count && i < 64; ++i)
        {
            const pid_t pid = fork();
            if (pid == 0)
            {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                {
                    _exit(0);
                }
                Walk(uint32_t(i));
                _exit(0);
            }
            if (pid > 0)
            {
                mChildren.push_back(pid);
            }
        }
        std::fprintf(stderr, "busy machine: %d processes; waiting for the load average to pass %d\n", count,
                     count - 2);
        for (int s = 0; s < 120 && LoadAverage() < count - 2; ++s)
        {
            sleep(1);
        }
        std::fprintf(stderr, "busy machine: load average %.2f\n", LoadAverage());
    }
    ~BusyMachine()
    {
        for (pid_t pid : mChildren)
        {
            kill(pid, SIGTERM);
        }
        for (pid_t pid : mChildren)
        {
            waitpid(pid, nullptr, 0);
        }
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    static double Seconds()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }

    // Reads and writes 2 MiB of its own in a scattered order for 30 minutes at most.
    static void Walk(uint32_t seed)
    {
        const size_t kWords = (2u << 20) / sizeof(uint32_t);
        std::unique_ptr<uint32_t[]> buffer(new uint32_t[kWords]());
        volatile uint32_t* words = buffer.get();
        uint32_t x = seed * 2654435761u + 1;
        const double end = Seconds() + 30 * 60;
        while (Seconds() < end)
        {
            for (int i = 0; i < 100000; ++i)
            {
                x = x * 1664525u + 1013904223u;
                words[(x >> 8) % kWords] += x;
            }
        }
    }

    std::vector<pid_t> mChildren;
};
}  // namespace testutil
