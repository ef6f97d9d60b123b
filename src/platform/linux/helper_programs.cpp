#include "platform/linux/helper_programs.h"

#include "platform/os_error.h"

#include <csignal>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace orvane::platform {

std::filesystem::path helper_program(std::string_view name)
{
    std::error_code error;
    auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    auto installed = folder / ".." / "lib" / "orvane" / name;
    if (!std::filesystem::is_regular_file(folder / name, error) && std::filesystem::is_regular_file(installed, error))
        return installed;
    return folder / name;
}

std::expected<pid_t, std::string> start_helper(const std::filesystem::path& program,
    const std::vector<std::string>& args, int socket_end, int descriptor, HelperGroup group)
{
    std::string path = program.string();
    std::vector<std::string> words { path };
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Also clears close-on-exec when the end already is that descriptor.
    posix_spawn_file_actions_adddup2(&actions, socket_end, descriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The starting thread may hold signals blocked that the helper must get.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGMASK;
    if (group == HelperGroup::its_own) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = -1;
    int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(socket_end);
    if (error != 0)
        return std::unexpected(os_step_text("cannot start " + path, error));
    return pid;
}

}
