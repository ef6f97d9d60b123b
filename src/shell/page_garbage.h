#pragma once

// The message that asks the pages' web process for a full garbage collection.
// The pages drop whole views at a time (a library grid read anew, a toast's
// picture), and the script objects that kept those views alive are collected
// only in a full collection, which the engine runs rarely while its own heap
// is small: until then the views' memory stays taken, and it grows with every
// capture. So once the pages have had no event for a while, and the user's
// input has been quiet as long (a collection pauses every page for tens of
// milliseconds), the shell sends this to one page (all of ours share one
// process) and the extension collects there and then. Both sides include
// this header.

#include <chrono>
#include <string_view>

namespace orvane::shell {

inline constexpr std::string_view collect_garbage_message = "orvane-collect-garbage";
// The reply carries the collection's duration in microseconds.
inline constexpr std::string_view collect_garbage_reply_type = "(t)";
// How long the pages must have had no event, and the input no move, before
// the collection.
inline constexpr std::chrono::milliseconds collect_garbage_quiet { 2000 };

}
