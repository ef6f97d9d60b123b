#pragma once

// Hints to the OS about how a large buffer will be used.

#include <cstddef>

namespace orvane::platform {

// Asks that the whole pages inside [data, data + bytes) be backed by large
// pages when they are first touched, so that filling a buffer of many
// megabytes takes a few page faults instead of thousands. Only a hint: call
// it before the buffer is first written; memory the OS cannot serve that way
// stays as it is, and nothing ever fails. Any thread.
void prefer_large_pages(void* data, std::size_t bytes);

}
