#include "capture/pulse_support.h"

#include "child_environment.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>


namespace orvane::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

    pid_t spawn(std::vector<std::string> argv, const std::string& out_file = {},
        const std::vector<std::string>& extra_env = {})
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (!out_file.empty())
            posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        ChildEnvironment env(extra_env);
        pid_t pid = 0;
        int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.get());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    void stop_process(pid_t pid)
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(20ms);
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }

}

PulseDaemon::PulseDaemon()
{
    static int count = 0;
    m_dir = fs::temp_directory_path() / ("orvane-pulse-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    fs::permissions(m_dir, fs::perms::owner_all);
    m_socket = (m_dir / "native").string();
    m_pid = spawn({ "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-F", "/dev/null",
        "--use-pid-file=no", "--disallow-module-loading", "--log-target=stderr",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + m_socket,
        "--load=module-null-sink sink_name=orvane_test_sink" },
        {},
        // Off the session bus: two daemons on one bus fight over the server's
        // bus name and the second gives up, so cases could not run side by side.
        { "HOME=" + m_dir.string(), "XDG_RUNTIME_DIR=" + m_dir.string(), "PULSE_RUNTIME_PATH=" + m_dir.string(),
            "DBUS_SESSION_BUS_ADDRESS=disabled:", "DISPLAY=" });
    ::setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
    for (int i = 0; i < 250 && !fs::exists(m_socket); ++i)
        std::this_thread::sleep_for(20ms);
}

PulseDaemon::~PulseDaemon()
{
    stop_process(m_pid);
    ::unsetenv("PULSE_SERVER");
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
}

bool PulseDaemon::up() const { return m_pid > 0 && fs::exists(m_socket); }

std::string PulseDaemon::server_variable() const { return "PULSE_SERVER=unix:" + m_socket; }

MonitorRecorder::MonitorRecorder(const PulseDaemon& daemon)
    : m_file(daemon.dir() / "monitor.raw")
{
    m_pid = spawn({ "parec", "--device=orvane_test_sink.monitor", "--raw", "--format=s16le", "--channels=1",
                      "--rate=44100", "--latency-msec=20" },
        m_file.string());
    // The stream needs a moment before it records anything.
    std::this_thread::sleep_for(300ms);
}

MonitorRecorder::~MonitorRecorder() { stop_process(m_pid); }

std::vector<std::int16_t> MonitorRecorder::stop()
{
    stop_process(std::exchange(m_pid, -1));
    std::ifstream in(m_file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

Loudness loudness(const std::vector<std::int16_t>& samples, int threshold)
{
    Loudness out;
    for (auto s : samples) {
        int magnitude = std::abs(int(s));
        out.peak = std::max(out.peak, magnitude);
        out.loud += magnitude > threshold;
    }
    return out;
}

}
