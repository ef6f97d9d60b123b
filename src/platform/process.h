#pragma once

// Starting this program afresh in place of the running process, and whether
// another process still runs.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvane::platform {

class Process {
public:
    virtual ~Process() = default;

    // Replaces the running process with `executable` started with `args`
    // (program path first). Descriptors opened close-on-exec are released,
    // so the new image can take the single-instance lock. Returns only on
    // failure, with the error text.
    virtual std::string replace_with(const std::filesystem::path& executable, const std::vector<std::string>& args)
        = 0;
};

std::unique_ptr<Process> make_linux_process();

// This process's id.
std::uint32_t current_process_id();
// Whether process `pid` still runs: true for this process, and for one that
// exists but belongs to another user; false for an id no process holds. Any
// thread; never blocks.
bool process_alive(std::uint32_t pid);

}
