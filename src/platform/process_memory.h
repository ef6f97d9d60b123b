#pragma once

// How the program's memory allocator treats large blocks, and memory a
// process holds that reads as nothing but zeros.

#include <cstddef>
#include <cstdint>

namespace orvane::platform {

// Every block of 1 MiB or more is mapped on its own and unmapped when freed.
// Captures allocate screen-sized frames (8 MB at 1920×1080) on short-lived
// threads; by default the allocator raises its mapping threshold once such a
// block is freed and serves the later ones from heaps that keep their pages,
// so the process grew with every capture. Also sets the same for the
// program's child processes (its web processes). Call first thing in main,
// before any other thread exists.
void return_large_blocks_to_the_system();

// Gives back each whole page of [data, data + bytes) of private anonymous
// memory that holds nothing but zeros: it reads as zeros afterwards, as
// before, and takes memory again only once written. Answers how many bytes
// were given back. A write into one of those pages from another thread
// between the look and the return would be lost: call it only where no
// other thread writes to that memory.
std::size_t give_back_zero_pages(void* data, std::size_t bytes);

// The same over the heap the allocator grows (the process's "[heap]"
// mapping). Call it only while no other thread allocates or writes to the
// heap.
std::size_t give_back_zero_heap_pages();

// The machine's physical memory in bytes; 0 when the system does not say.
// Any thread.
std::uint64_t physical_memory_bytes();

}
