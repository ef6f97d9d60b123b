#include "hud/sound_server.h"

#include "child_environment.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>


namespace orvane::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

    pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& extra_env, const std::string& input = {})
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ChildEnvironment env(extra_env);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = 0;
        int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.get());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    void end_process(pid_t pid)
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 150 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(20ms);
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }

}

SoundServer::SoundServer()
{
    static int count = 0;
    m_dir = fs::temp_directory_path() / ("orvane-sound-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    fs::permissions(m_dir, fs::perms::owner_all);
    auto socket = (m_dir / "native").string();
    m_server = "unix:" + socket;
    {
        std::ofstream script(m_dir / "server.pa");
        script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n"
               << "load-module module-null-sink sink_name=" << test_sink
               << " sink_properties=device.description=Test-output rate=48000 channels=2\n"
               << "load-module module-pipe-source source_name=" << test_mic << " file=" << (m_dir / "mic.fifo").string()
               << " format=float32le rate=48000 channels=2 source_properties=device.description=Test-mic\n"
               << "set-default-sink " << test_sink << "\n"
               << "set-default-source " << test_mic << "\n";
    }
    auto runtime = (m_dir / "runtime").string();
    fs::create_directories(runtime);
    m_pid = spawn({ "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                      "--log-target=stderr", "-F", (m_dir / "server.pa").string() },
        // Off the session bus: two daemons on one bus fight over the server's
        // bus name and the second gives up, so cases could not run side by side.
        { "XDG_RUNTIME_DIR=" + runtime, "PULSE_RUNTIME_PATH=" + runtime, "HOME=" + m_dir.string(),
            "DBUS_SESSION_BUS_ADDRESS=disabled:", "DISPLAY=" });
    ::setenv("PULSE_SERVER", m_server.c_str(), 1);
    for (int i = 0; i < 500 && !up(); ++i)
        std::this_thread::sleep_for(20ms);
}

SoundServer::~SoundServer()
{
    stop_playing();
    end_process(m_pid);
    ::unsetenv("PULSE_SERVER");
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
}

bool SoundServer::monitor_hears(std::chrono::milliseconds bound) const
{
    std::string line = "PULSE_SERVER='" + m_server + "' parec --raw --format=float32le --rate=48000 --channels=2 "
        + "--latency-msec=10 --device=" + test_sink + ".monitor 2>/dev/null";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe)
        return false;
    bool heard = false;
    std::vector<float> block(480 * 2);
    for (auto until = std::chrono::steady_clock::now() + bound; !heard && std::chrono::steady_clock::now() < until;) {
        if (std::fread(block.data(), sizeof(float), block.size(), pipe) != block.size())
            break;
        heard = std::any_of(block.begin(), block.end(), [](float v) { return std::abs(v) > 0.01f; });
    }
    ::pclose(pipe);
    return heard;
}

void SoundServer::freeze() const
{
    if (m_pid > 0)
        ::kill(m_pid, SIGSTOP);
}

void SoundServer::thaw() const
{
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
}

bool SoundServer::up() const
{
    int status = 0;
    if (m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) != 0)
        return false;
    return fs::exists(m_dir / "native") && fs::exists(m_dir / "mic.fifo");
}

int SoundServer::pactl(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv { "pactl" };
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = spawn(argv, { "PULSE_SERVER=" + m_server });
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SoundServer::play(const std::vector<float>& samples, int latency_ms)
{
    auto file = m_dir / ("play-" + std::to_string(m_played++) + ".raw");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    m_players.push_back(spawn({ "pacat", "--playback", std::string("--device=") + test_sink, "--raw",
                                  "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=" + std::to_string(latency_ms) },
        { "PULSE_SERVER=" + m_server }, file.string()));
}

void SoundServer::stop_playing()
{
    for (auto pid : m_players)
        end_process(pid);
    m_players.clear();
}

void SoundServer::speak(const std::vector<float>& samples) const
{
    int fd = ::open((m_dir / "mic.fifo").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The pipe takes what it is given at once; a microphone delivers in real
    // time, so the samples go in 10 ms pieces on a 10 ms schedule.
    constexpr std::size_t piece = 480 * 2;
    auto next = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < samples.size(); at += piece) {
        const char* bytes = reinterpret_cast<const char*>(samples.data() + at);
        std::size_t left = std::min(piece, samples.size() - at) * sizeof(float);
        while (left > 0) {
            auto written = ::write(fd, bytes, left);
            if (written <= 0) {
                ::close(fd);
                return;
            }
            bytes += written;
            left -= std::size_t(written);
        }
        next += 10ms;
        std::this_thread::sleep_until(next);
    }
    ::close(fd);
}

std::vector<float> tone(double hz, double seconds, float level)
{
    std::vector<float> out;
    auto frames = std::size_t(seconds * 48000);
    out.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        auto value = float(level * std::sin(2 * M_PI * hz * double(i) / 48000));
        out.push_back(value);
        out.push_back(value);
    }
    return out;
}

}
