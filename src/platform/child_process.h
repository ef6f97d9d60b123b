#pragma once

// Programs this process runs beside itself (the sync engine) and whose lives
// end with ours: however this process ends, a SIGKILL included, the kernel
// ends the child too. Any thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::platform {

struct ChildSpec {
    std::filesystem::path program;
    std::vector<std::string> args; // after the program's own name
    // Added to (or replacing in) this process's environment. The values do
    // not show in the process list, unlike arguments.
    std::vector<std::pair<std::string, std::string>> environment;
    // The child's standard output and error, truncated at the start; empty:
    // /dev/null.
    std::filesystem::path output;
};

class ChildProcess {
public:
    virtual ~ChildProcess() = default; // leaves the process running
    virtual int pid() const = 0;
    // Whether it still runs; reaps it once it ended.
    virtual bool running() = 0;
    // Waits at most `bound` for it to end; true when it has ended.
    virtual bool wait_for_exit(std::chrono::milliseconds bound) = 0;
    // SIGKILL, then waits for the end without a bound.
    virtual void kill_and_wait() = 0;
    // How it ended: the exit code, or 128 + the signal; none while it runs.
    virtual std::optional<int> exit_status() const = 0;
    // Whether the process holds a listening TCP socket on `port` of the
    // loopback or any address (read from /proc while it runs).
    virtual bool listens_on(std::uint16_t port) const = 0;
};

// Starts `spec`. Fails with "<program>: " and the system's text when the
// program cannot be run. Blocks for the fork and exec only.
std::expected<std::unique_ptr<ChildProcess>, std::string> start_child(const ChildSpec& spec);

}
