#pragma once

// The program's helper executables (helpers/): where they are, and starting
// one with its end of a socket.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace orvane::platform {

// The helper `name` beside this executable (the build tree), else in
// ../lib/orvane (installed); when neither holds it, the first, whose start
// then fails and says where it looked.
std::filesystem::path helper_program(std::string_view name);

// Whether a started helper leads a process group of its own, which it can
// end with every process it started.
enum class HelperGroup { the_programs, its_own };

// Starts `program` with `args` after its path, `socket_end` as its
// descriptor `descriptor` (the program's copy is closed) and no signal
// blocked. Fails with "cannot start <program>: <reason>".
std::expected<pid_t, std::string> start_helper(const std::filesystem::path& program,
    const std::vector<std::string>& args, int socket_end, int descriptor, HelperGroup group);

}
