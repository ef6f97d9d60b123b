#include "players/player_support.h"

#include "platform/local_stream.h"

#include <fmt/format.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::testing {

namespace {

    constexpr uid_t nobody = 65534;

    pid_t spawn(const std::vector<std::string>& argv, std::vector<std::string> env, bool quiet)
    {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (const char* path = std::getenv("PATH"))
            env.push_back(std::string("PATH=") + path);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (quiet) {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        pid_t pid = -1;
        if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

}

bool make_clip(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    pid_t pid = spawn({ "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                          "testsrc=duration=120:size=64x48:rate=5", "-c:v", "mpeg4", "-g", "5", "-y", path.string() },
        {}, true);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int free_loopback_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

PlayerProcess::PlayerProcess(std::vector<std::string> argv, std::vector<std::string> env)
    : m_pid(spawn(argv, std::move(env), true))
{
}

PlayerProcess::~PlayerProcess()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

std::vector<std::string> mpv_command(
    const std::filesystem::path& socket, const std::filesystem::path& clip, int start_secs, std::vector<std::string> extra)
{
    std::vector<std::string> argv { "mpv", "--vo=null", "--ao=null", "--no-terminal", "--pause",
        fmt::format("--start={}", start_secs) };
    if (!socket.empty())
        argv.push_back("--input-ipc-server=" + socket.string());
    if (clip.empty())
        argv.push_back("--idle=yes");
    for (auto& e : extra)
        argv.push_back(std::move(e));
    if (!clip.empty())
        argv.push_back(clip.string());
    return argv;
}

bool wait_for_socket(const std::filesystem::path& socket, std::chrono::milliseconds bound)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (platform::connect_local_socket(socket))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

namespace {

    std::vector<std::string> vlc_argv(std::initializer_list<std::string> head, const std::filesystem::path& clip,
        int start_secs, std::vector<std::string> extra)
    {
        std::vector<std::string> argv;
        if (::geteuid() == 0)
            argv = { "setpriv", fmt::format("--reuid={}", nobody), fmt::format("--regid={}", nobody), "--clear-groups",
                "--" };
        argv.insert(argv.end(), head);
        argv.push_back(fmt::format("--start-time={}", start_secs));
        for (auto& e : extra)
            argv.push_back(std::move(e));
        argv.push_back(clip.string());
        return argv;
    }

}

std::vector<std::string> vlc_command(const std::filesystem::path& clip, int start_secs, std::vector<std::string> extra)
{
    // A picture without a video output would end the clip at once.
    return vlc_argv({ "cvlc", "--vout=dummy", "--aout=dummy", "--no-media-library" }, clip, start_secs, std::move(extra));
}

std::vector<std::string> vlc_window_command(const std::filesystem::path& clip, int start_secs)
{
    // Its own interface's window is the one that names the process; the bus
    // interface stays off, so VLC publishes no playback session.
    return vlc_argv({ "vlc", "-I", "qt", "--vout=xcb_x11", "--aout=dummy", "--no-media-library", "--no-dbus",
                        "--no-qt-privacy-ask", "--no-qt-video-autoresize" },
        clip, start_secs, {});
}

void hand_to_vlc_user(const std::filesystem::path& folder)
{
    if (::geteuid() != 0)
        return;
    std::error_code error;
    for (auto parent = folder; parent.has_parent_path() && parent != parent.parent_path()
         && parent.parent_path() != std::filesystem::temp_directory_path();
         parent = parent.parent_path())
        std::filesystem::permissions(parent.parent_path(), std::filesystem::perms::others_exec,
            std::filesystem::perm_options::add, error);
    ::chown(folder.c_str(), nobody, nobody);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        ::lchown(entry.path().c_str(), nobody, nobody);
}

bool wait_for_port(int port, std::chrono::milliseconds bound)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (platform::tcp_port_open(fmt::format("127.0.0.1:{}", port), std::chrono::milliseconds(250)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}
