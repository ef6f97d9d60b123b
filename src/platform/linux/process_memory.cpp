#include "platform/process_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace orvane::platform {

namespace {
    constexpr int large_block_bytes = 1 << 20;

    bool only_zeros(const unsigned char* page, std::size_t bytes)
    {
        static const unsigned char zeros[4096] {};
        for (std::size_t at = 0; at < bytes; at += sizeof zeros)
            if (std::memcmp(page + at, zeros, std::min(sizeof zeros, bytes - at)) != 0)
                return false;
        return true;
    }
}

void return_large_blocks_to_the_system()
{
    // A fixed threshold also turns off the allocator's own raising of it.
    ::mallopt(M_MMAP_THRESHOLD, large_block_bytes);
    // Kept when the user set one.
    ::setenv("MALLOC_MMAP_THRESHOLD_", "1048576", 0);
}

std::size_t give_back_zero_pages(void* data, std::size_t bytes)
{
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t end = (begin + bytes) & ~(page - 1);
    std::size_t given = 0;
    // Runs of zero pages are given back in one call each.
    std::uintptr_t run = 0;
    auto give_run = [&](std::uintptr_t until) {
        if (run != 0 && until > run && ::madvise(reinterpret_cast<void*>(run), until - run, MADV_DONTNEED) == 0)
            given += until - run;
        run = 0;
    };
    for (std::uintptr_t at = first; at < end; at += page) {
        if (only_zeros(reinterpret_cast<const unsigned char*>(at), page)) {
            if (run == 0)
                run = at;
        } else {
            give_run(at);
        }
    }
    if (end > first)
        give_run(end);
    return given;
}

std::size_t give_back_zero_heap_pages()
{
    // Found before the look, whose own memory must not change under it.
    std::uintptr_t begin = 0, end = 0;
    {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.ends_with(" [heap]") && std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) == 2)
                break;
    }
    if (end <= begin)
        return 0;
    return give_back_zero_pages(reinterpret_cast<void*>(begin), end - begin);
}

std::uint64_t physical_memory_bytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? std::uint64_t(pages) * std::uint64_t(page) : 0;
}

}
