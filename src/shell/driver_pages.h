#pragma once

// Gives back the pages of the GL driver and its compiler library in the
// pages' web process. WebKit aborts that process without an EGL display, so
// it loads Mesa's software driver, and with it LLVM; LLVM's start-up code
// (static constructors spread over its whole text) leaves some 35 MB of its
// file mapped, though every page renders in software and nothing in the
// process compiles shaders afterwards. The extension unmaps those clean pages
// once the pages are quiet, leaving them to the page cache, which can let
// them go; were the driver to run after all, they fault back in from the
// file. Both sides include this header; it needs the standard library only.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orvane::shell {

// The libraries whose pages are given back: LLVM, and Mesa's driver itself
// (one file under every driver's name; "swrast" in software).
inline constexpr std::array<std::string_view, 2> cold_driver_libraries { "libLLVM", "swrast_dri" };

struct MappedRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool operator==(MappedRange const&) const = default;
};

// The mappings in `smaps` (the text of /proc/<pid>/smaps) of a file whose
// name starts with `library` that hold nothing but the file's own pages:
// private, readable, never writable, and no anonymous page (a relocated
// segment protected after the fact is read-only yet all private copies,
// which dropping would turn back into the file's bytes). A folder of that
// name is not the library.
std::vector<MappedRange> clean_library_mappings(std::string_view smaps, std::string_view library);

// Unmaps this process's clean pages of `library`; answers how many bytes of
// mappings were dropped.
std::size_t drop_clean_library_pages(std::string_view library);

}
