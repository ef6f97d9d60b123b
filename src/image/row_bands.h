#pragma once

// Splits row-wise image work over a few threads. Each band is a run of whole
// rows, and the caller computes every row from its inputs alone, so the
// result does not depend on how many bands there are: the bytes are the same
// on a one-core machine and on a busy many-core one.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvane::image {

// Calls `work(first, end)` for consecutive bands covering rows [0, rows),
// one band per thread, the calling thread taking the first. Work below
// about a quarter of a million units (`units_per_row` × rows) stays on the
// calling thread; at most 8 threads, never more than `usable_cores`. When
// a thread cannot be started its band runs on the calling thread. Returns
// when every band is done; an exception from a band is rethrown here after
// the other bands ended. Any thread.
void for_each_row_band(std::uint32_t rows, std::size_t units_per_row,
    const std::function<void(std::uint32_t first, std::uint32_t end)>& work);

}
