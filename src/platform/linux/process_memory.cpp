#include "platform/process_memory.h"

#include <cstdlib>
#include <malloc.h>

namespace orvane::platform {

namespace {
    constexpr int large_block_bytes = 1 << 20;
}

void return_large_blocks_to_the_system()
{
    // A fixed threshold also turns off the allocator's own raising of it.
    ::mallopt(M_MMAP_THRESHOLD, large_block_bytes);
    // Kept when the user set one.
    ::setenv("MALLOC_MMAP_THRESHOLD_", "1048576", 0);
}

}
