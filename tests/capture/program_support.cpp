#include "capture/program_support.h"

#include "paths.h"
#include "warm_ups.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::testing {

using namespace std::chrono_literals;

bool poll(const std::function<bool()>& test, std::chrono::milliseconds bound)
{
    auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        if (test())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return test();
}

::testing::AssertionResult Program::up(std::chrono::milliseconds bound)
{
    if (!ok())
        return ::testing::AssertionFailure() << "the program did not start";
    if (!transport(bound))
        return ::testing::AssertionFailure() << "no transport line: " << errors();
    if (!poll([&] { return call("app_theme", "{}").starts_with("200 "); }, bound))
        return ::testing::AssertionFailure() << "no command answered: " << errors();
    return ::testing::AssertionSuccess();
}

Program::Program(const std::string& display, const std::filesystem::path& home, std::vector<std::string> extra_env,
    std::filesystem::path executable)
    : m_home(home)
    , m_out(home / "stdout.txt")
    , m_err(home / "stderr.txt")
{
    for (auto sub : { "config", "data", "cache", "tmp", "run" })
        std::filesystem::create_directories(home / sub);
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    std::vector<std::string> env = { "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
        "TMPDIR=" + (home / "tmp").string(), "XDG_RUNTIME_DIR=" + (home / "run").string(), "DISPLAY=" + display,
        "ORVANE_TEST_TRANSPORT=1", "PATH=/usr/bin:/bin" };
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);
    for (auto& e : extra_env)
        env.push_back(std::move(e));
    std::string exe = executable.empty() ? orvane::testing::binary_dir() + "/orvane" : executable.string();
    std::vector<char*> argv { exe.data(), nullptr };
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Program::~Program()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

int Program::quit(std::chrono::milliseconds bound)
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    for (auto until = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < until;) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return -1;
}

bool Program::transport(std::chrono::milliseconds bound)
{
    auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(m_out);
        if (in >> m_port >> m_token)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::string Program::call(const std::string& command, const std::string& payload) const
{
    std::string line = "curl -s -o - -w ' %{http_code}' -X POST -H 'Authorization: Bearer " + m_token
        + "' -H 'X-Orvane-Label: main' --data '" + payload + "' 'http://127.0.0.1:" + m_port + "/invoke/" + command
        + "'";
    std::string answer;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            answer.append(buffer, n);
        ::pclose(pipe);
    }
    auto space = answer.rfind(' ');
    return space == std::string::npos ? answer : answer.substr(space + 1) + " " + answer.substr(0, space);
}

void Program::record_events(const std::filesystem::path& file, std::chrono::seconds span) const
{
    std::string line = "curl -s -N --max-time " + std::to_string(span.count()) + " -H 'Authorization: Bearer " + m_token
        + "' -H 'X-Orvane-Label: main' 'http://127.0.0.1:" + m_port + "/events' > '" + file.string() + "' 2>/dev/null &";
    (void)std::system(line.c_str());
}

std::string Program::errors() const
{
    std::ifstream in(m_err);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<pid_t> Program::web_processes() const
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state, parent;
        rest >> state >> parent;
        // An ended one not yet reaped (a zombie) hosts nothing.
        if (state != "Z" && parent == std::to_string(m_pid)
            && text.substr(open + 1, close - open - 1).starts_with("WebKitWebProces"))
            found.push_back(static_cast<pid_t>(std::stoi(pid)));
    }
    return found;
}

::testing::AssertionResult started(Program& program)
{
    auto up = program.up(30s);
    if (!up)
        return up;
    // The warm-ups' pages took over 30 s on two cores shared with other suites.
    return warmed_up(program, 60s);
}

::testing::AssertionResult warmed_up(const Program& program, std::chrono::milliseconds bound)
{
    auto log_path = program.home() / "tmp" / ("orvane-" + std::to_string(::geteuid())) / "orvane-geom.log";
    auto log = [&] {
        std::ifstream in(log_path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    if (poll([&] { return warm_ups_over(log(), program.errors()); }, bound))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the warm-ups did not end: " << log() << program.errors();
}

}
