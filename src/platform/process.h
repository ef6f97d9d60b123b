#pragma once

// Starting this program afresh in place of the running process.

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

}
