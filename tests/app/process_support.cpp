#include "app/process_support.h"
#include "paths.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::app {

using namespace std::chrono_literals;

namespace {
    int s_started = 0;
    constexpr const char* identifier = "com.quenlow.orvane";
}

Home::Home()
{
    for (const char* sub : { "home", "data", "config", "cache", "run", "tmp" })
        std::filesystem::create_directories(m_folder.path() / sub);
    ::chmod((m_folder.path() / "run").c_str(), 0700);
}

std::vector<std::string> Home::environment() const
{
    std::vector<std::string> values;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text = *entry;
        bool ours = false;
        for (std::string_view name : { "HOME=", "XDG_", "TMPDIR=" })
            ours = ours || text.starts_with(name);
        if (!ours)
            values.emplace_back(text);
    }
    auto root = m_folder.path();
    values.push_back("HOME=" + (root / "home").string());
    values.push_back("XDG_DATA_HOME=" + (root / "data").string());
    values.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    values.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
    values.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
    values.push_back("TMPDIR=" + (root / "tmp").string());
    return values;
}

std::filesystem::path Home::local_data() const
{
    return m_folder.path() / "data" / identifier;
}

std::filesystem::path Home::roaming_data() const
{
    return m_folder.path() / "config" / identifier;
}

std::filesystem::path Home::geometry_log() const
{
    return m_folder.path() / "tmp" / ("orvane-" + std::to_string(::getuid())) / "orvane-geom.log";
}

Started::Started(const Home& home, std::vector<std::string> extra_args, std::vector<std::string> extra_env,
    std::filesystem::path executable)
{
    m_stderr = home.path() / ("stderr-" + std::to_string(s_started) + ".txt");
    m_stdout = home.path() / ("stdout-" + std::to_string(s_started++) + ".txt");
    if (executable.empty())
        executable = orvane::testing::binary_dir() + "/orvane";
    std::vector<std::string> args { executable.string() };
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    auto env = home.environment();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& value : env)
        envp.push_back(value.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, m_stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, m_stdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start orvane");
}

Started::~Started()
{
    if (!m_status) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::optional<int> Started::wait(std::chrono::milliseconds bound)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!m_status) {
        int status = 0;
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(20ms);
    }
    return m_status;
}

std::string Started::error_output() const
{
    return file_text(m_stderr);
}

std::string Started::output() const
{
    return file_text(m_stdout);
}

bool wait_until(std::function<bool()> done, std::chrono::milliseconds bound)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

std::string command_output(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 4096> buffer;
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), got);
    ::pclose(pipe);
    return output;
}

std::string window_of(pid_t pid, const std::string& title)
{
    return command_output("for w in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do "
                          "xprop -id $w _NET_WM_PID 2>/dev/null | grep -qx '_NET_WM_PID(CARDINAL) = "
        + std::to_string(pid) + "' && xprop -id $w WM_NAME | grep -q '\"" + title
        + "\"' && xwininfo -id $w | grep -q 'IsViewable' && echo $w; done | head -n 1 | tr -d '\\n'");
}

std::string managed_window_of(pid_t pid, const std::string& title)
{
    const std::string owner = pid ? " --pid " + std::to_string(pid) : std::string();
    return command_output("for w in $(xdotool search --onlyvisible" + owner + " --name '^" + title
        + "$' 2>/dev/null); do xprop -id $w WM_STATE 2>/dev/null | grep -q 'window state' && { printf %s $w; break; }; "
          "done");
}

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

ProgramTransport::ProgramTransport(const Started& program)
{
    wait_until(
        [&] {
            std::istringstream in(program.output());
            return static_cast<bool>(in >> m_port >> m_token);
        },
        std::chrono::seconds(20));
}

std::string ProgramTransport::call(const std::string& command, const std::string& payload) const
{
    auto answer = command_output("curl -s -o - -w ' %{http_code}' -X POST -H 'Authorization: Bearer " + m_token
        + "' -H 'X-Orvane-Label: main' --data '" + payload + "' 'http://127.0.0.1:" + m_port + "/invoke/" + command
        + "'");
    auto space = answer.rfind(' ');
    return space == std::string::npos ? answer : answer.substr(space + 1) + " " + answer.substr(0, space);
}

}
