#pragma once

// Work the heal can do beside its search, as it reads nothing the search
// writes: on a helper thread when the process may run on a second core, else
// on the caller's thread once its result is asked for, so a single core does
// no extra switching. Either way the result is the same to the bit.

#include "base/threads.h"
#include "image/row_bands.h"

#include <future>
#include <type_traits>
#include <utility>

namespace orvane::image::heal {

// Whether the process may run on more than one core just now.
inline bool has_spare_core()
{
    return base::usable_cores() > 1;
}

// A thread that cannot be started leaves the work for the caller's thread:
// the library falls back to deferred when both ways are allowed.
template<class Work> std::future<std::invoke_result_t<Work>> run_aside(Work&& work)
{
    const std::launch how = has_spare_core() ? std::launch::async | std::launch::deferred : std::launch::deferred;
    return std::async(how, std::forward<Work>(work));
}

}
