#pragma once

// The web engine's options, set as its variables; one the user set already
// is left as it is.
// - The script engine's tiers: our pages are small interfaces that run
//   little script between events, and the engine's compiling tiers cost the
//   pages' process about 14 MB (their executable memory, compiler threads
//   and code) for a library screen some 40 ms slower to first paint;
//   scrolling and the overlay's paths are native work either way. So the
//   pages run in the engine's interpreter. The web process inherits the UI
//   process's environment when it starts, so the option travels with it.
// - The engine's memory poller: a thread of its own in this process reads
//   the system's memory tables unbuffered every 5 s, 1.2 ms each time, which
//   was more than half of what the program cost at rest. What it bought is
//   a purge of the pages' caches once the system's memory is 90 % used; the
//   pages' memory is already given back by the shell's own collection once
//   they are quiet (page_garbage.h), so a program at rest need not wake.

#include <array>
#include <string_view>
#include <utility>

namespace orvane::shell {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> page_engine_variables { {
    { "JSC_useJIT", "0" },
    { "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1" },
} };

// Sets each of `page_engine_variables` that the environment does not name.
// Like the GL variables, before GTK and WebKit start threads that read the
// environment.
void set_page_engine_variables();

}
