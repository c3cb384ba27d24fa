#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

// What the benchmarks measure with: this thread's CPU time, and the median of runs taken in turns
// (the machine is shared, so load drifts between whole runs).
namespace BenchClock {

inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace BenchClock
