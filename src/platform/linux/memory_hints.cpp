#include "platform/memory_hints.h"

#include <cstdint>
#include <sys/mman.h>

namespace orvane::platform {

void prefer_large_pages(void* data, std::size_t bytes)
{
    // Transparent huge pages come in 2 MiB units; only those wholly inside
    // the buffer can be asked for.
    constexpr std::uintptr_t huge = std::uintptr_t(1) << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (begin + bytes) & ~(huge - 1);
    if (data == nullptr || end <= first)
        return;
    (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}
