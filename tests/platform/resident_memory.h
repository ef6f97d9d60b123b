#pragma once

// The memory this process holds in RAM now, for tests of what it frees.

#include <fstream>
#include <unistd.h>

namespace orvane::platform {

inline long resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

}
