#pragma once

// How the program's memory allocator treats large blocks.

namespace orvane::platform {

// Every block of 1 MiB or more is mapped on its own and unmapped when freed.
// Captures allocate screen-sized frames (8 MB at 1920×1080) on short-lived
// threads; by default the allocator raises its mapping threshold once such a
// block is freed and serves the later ones from heaps that keep their pages,
// so the process grew with every capture. Also sets the same for the
// program's child processes (its web processes). Call first thing in main,
// before any other thread exists.
void return_large_blocks_to_the_system();

}
