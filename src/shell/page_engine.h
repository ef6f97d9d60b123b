#pragma once

// The script engine's options for the pages' web process. Our pages are
// small interfaces that run little script between events, and the engine's
// compiling tiers cost that process about 14 MB (their executable memory,
// compiler threads and code) for a library screen some 40 ms slower to
// first paint; scrolling and the overlay's paths are native work either way.
// So the pages run in the engine's interpreter. The web process inherits the
// UI process's environment when it starts, so the options travel as the
// engine's variables; one the user set already is left as it is.

#include <array>
#include <string_view>
#include <utility>

namespace orvane::shell {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 1> page_engine_variables { {
    { "JSC_useJIT", "0" },
} };

// Sets each of `page_engine_variables` that the environment does not name.
// Like the GL variables, before GTK and WebKit start threads that read the
// environment.
void set_page_engine_variables();

}
