#pragma once

// The relauncher of a restart: a separate process that waits until this one
// has ended and then starts the executable afresh, with no switches. It is
// this same executable, started with an argument vector (never a shell
// string), so a path with quotes, blanks or "$" is passed as it is.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace orvane::platform {

// The switch that makes a start the relauncher; only the relauncher's own
// argument vector (program, switch, process id) carries it.
inline constexpr std::string_view relaunch_switch = "--relaunch-after";
inline constexpr std::chrono::milliseconds relaunch_wait_limit { 60'000 };

class Relauncher {
public:
    virtual ~Relauncher() = default;
    // Starts `executable` as the relauncher of process `pid`, in a session of
    // its own so the end of this process's group does not take it along; never
    // waited for. Fails with the spawn error text.
    virtual std::expected<void, std::string> spawn(const std::filesystem::path& executable, pid_t pid) = 0;
};

std::unique_ptr<Relauncher> make_linux_relauncher();

// The process to wait for when the argument vector is exactly the
// relauncher's, else nothing.
std::optional<pid_t> relaunch_target(int argc, char** argv);

// Waits until `pid` has ended (pidfd when the kernel has it, else a poll of
// /proc), at most `limit`; true when it ended in time.
bool wait_for_process_end(pid_t pid, std::chrono::milliseconds limit);

// The relauncher's whole life: waits for `pid` (at most 60 s), then replaces
// itself with the running executable started with no arguments. Returns only
// when that fails, with the line that says why.
std::string run_relauncher(pid_t pid);

}
