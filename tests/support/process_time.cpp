// SPDX-License-Identifier: MIT
#include "support/process_time.h"

#include <sys/resource.h>

// Adds the user and system time of all the process's threads; 2 s and 500000 µs make 2.5.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
