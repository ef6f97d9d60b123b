#pragma once

// Hints to the OS about how a large buffer will be used, and large buffers
// made ready ahead of the moment they are filled.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::platform {

// Asks that the whole pages inside [data, data + bytes) be backed by large
// pages when they are first touched, so that filling a buffer of many
// megabytes takes a few page faults instead of thousands. Only a hint: call
// it before the buffer is first written; memory the OS cannot serve that way
// stays as it is, and nothing ever fails. Any thread.
void prefer_large_pages(void* data, std::size_t bytes);

// Puts every page of [data, data + bytes) in place now, as writing to each
// would, but in one call where the kernel can: for a buffer about to be
// filled while something else is waited for. Any thread.
void put_pages_in_place(void* data, std::size_t bytes);

// Starts making `count` zeroed buffers of `bytes` each on helper threads,
// their pages already in place (on large pages where the OS has them), for work about to fill buffers of that size
// (a screen's pixels): a fresh page costs a fault the first time it is
// written, thousands of them for one screen, and here they are taken while
// the caller still waits for its input. A buffer nobody takes within a few
// seconds is freed, so the memory is held only around the moment it was
// asked for. Any thread.
void prepare_ready_buffers(std::size_t bytes, unsigned count);

// One of the buffers prepared for exactly `bytes` (size `bytes`, zeroed),
// waiting for it while it is being made; an empty vector when none was
// asked for. Any thread.
std::vector<std::uint8_t> take_ready_buffer(std::size_t bytes);

}
