#include "platform/child_process.h"

#include "platform/os_error.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::platform {

namespace {

    // The thread every child is forked from. A child's death signal follows
    // the thread that forked it, not the process, so that thread lives as
    // long as the process: a start thread that ended would take its engine
    // with it. Never destroyed, so it outlives every static that might start
    // a child during exit.
    class Spawner {
    public:
        static Spawner& instance()
        {
            static Spawner* spawner = new Spawner();
            return *spawner;
        }

        template<class F> auto run(F task) -> decltype(task())
        {
            using R = decltype(task());
            auto promise = std::make_shared<std::promise<R>>();
            auto answer = promise->get_future();
            {
                std::lock_guard lock(m_mutex);
                m_tasks.push_back([promise, task = std::move(task)]() mutable { promise->set_value(task()); });
            }
            m_wake.notify_one();
            return answer.get();
        }

    private:
        Spawner()
        {
            std::thread([this] { loop(); }).detach();
        }

        void loop()
        {
            for (;;) {
                std::function<void()> task;
                {
                    std::unique_lock lock(m_mutex);
                    m_wake.wait(lock, [this] { return !m_tasks.empty(); });
                    task = std::move(m_tasks.front());
                    m_tasks.pop_front();
                }
                task();
            }
        }

        std::mutex m_mutex;
        std::condition_variable m_wake;
        std::deque<std::function<void()>> m_tasks;
    };

    std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& added)
    {
        std::vector<std::string> entries;
        for (char** entry = environ; entry && *entry; ++entry) {
            std::string_view text(*entry);
            auto equals = text.find('=');
            auto name = text.substr(0, equals);
            bool replaced = false;
            for (const auto& [key, value] : added)
                replaced = replaced || key == name;
            if (!replaced)
                entries.emplace_back(text);
        }
        for (const auto& [key, value] : added)
            entries.push_back(key + "=" + value);
        return entries;
    }

    std::vector<char*> pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> list;
        for (auto& text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    }

    // Runs in the forked child: only calls that are safe after a fork of a
    // threaded process.
    [[noreturn]] void become_child(pid_t parent, int output, int report, char* const* argv, char* const* envp)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // Out of our process group: a terminal's Ctrl+C is ours to pass on.
        ::setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0)
            ::dup2(in, STDIN_FILENO);
        // Everything else of ours stays ours; the report pipe closes on exec.
        ::close_range(3, report - 1, 0);
        ::close_range(report + 1, ~0U, 0);
        ::execve(argv[0], argv, envp);
        int error = errno;
        (void)!::write(report, &error, sizeof error);
        ::_exit(127);
    }

    class LinuxChild final : public ChildProcess {
    public:
        LinuxChild(pid_t pid, int pidfd)
            : m_pid(pid)
            , m_pidfd(pidfd)
        {
        }
        ~LinuxChild() override
        {
            if (m_pidfd >= 0)
                ::close(m_pidfd);
        }

        int pid() const override { return m_pid; }

        bool running() override
        {
            std::lock_guard lock(m_mutex);
            return reap(false);
        }

        bool wait_for_exit(std::chrono::milliseconds bound) override
        {
            std::lock_guard lock(m_mutex);
            if (!reap(false))
                return true;
            if (m_pidfd >= 0) {
                pollfd entry { m_pidfd, POLLIN, 0 };
                auto until = std::chrono::steady_clock::now() + bound;
                for (;;) {
                    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
                    int ready = ::poll(&entry, 1, int(std::max<long long>(0, left.count())));
                    if (ready < 0 && errno == EINTR)
                        continue;
                    break;
                }
                return !reap(false);
            }
            // Without a pidfd: short polls of the status.
            auto until = std::chrono::steady_clock::now() + bound;
            while (reap(false)) {
                if (std::chrono::steady_clock::now() >= until)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return true;
        }

        void kill_and_wait() override
        {
            std::lock_guard lock(m_mutex);
            if (!reap(false))
                return;
            ::kill(m_pid, SIGKILL);
            reap(true);
        }

        std::optional<int> exit_status() const override
        {
            std::lock_guard lock(m_mutex);
            return m_status;
        }

        bool listens_on(std::uint16_t port) const override
        {
            std::set<std::string> ours = socket_inodes();
            bool seen = false;
            for (const char* table : { "tcp", "tcp6" }) {
                std::ifstream file("/proc/" + std::to_string(m_pid) + "/net/" + table);
                std::string line;
                std::getline(file, line); // the heading
                while (std::getline(file, line)) {
                    std::istringstream fields(line);
                    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
                    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
                    auto colon = local.rfind(':');
                    if (state != "0A" || colon == std::string::npos)
                        continue;
                    if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port)
                        continue;
                    if (!reaches_loopback(local.substr(0, colon)))
                        continue;
                    if (!ours.contains(inode))
                        return false;
                    seen = true;
                }
            }
            return seen;
        }

    private:
        // Whether the process still runs; reaps it when it ended. Under m_mutex.
        bool reap(bool block)
        {
            if (m_status)
                return false;
            int status = 0;
            pid_t got;
            do
                got = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
            while (got < 0 && errno == EINTR);
            if (got == 0)
                return true;
            if (got < 0) {
                // Reaped elsewhere or not ours: it is gone either way.
                m_status = -1;
                return false;
            }
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }

        static bool reaches_loopback(const std::string& hex)
        {
            // IPv4 in the kernel's byte order; IPv6 as four such words.
            return hex == "0100007F" || hex == "00000000" || hex == "00000000000000000000000000000000"
                || hex == "00000000000000000000000001000000" || hex == "0000000000000000FFFF00000100007F";
        }

        std::set<std::string> socket_inodes() const
        {
            std::set<std::string> inodes;
            std::error_code error;
            auto folder = std::filesystem::path("/proc") / std::to_string(m_pid) / "fd";
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                auto target = std::filesystem::read_symlink(entry.path(), error).string();
                if (target.starts_with("socket:[") && target.ends_with("]"))
                    inodes.insert(target.substr(8, target.size() - 9));
            }
            return inodes;
        }

        pid_t m_pid;
        int m_pidfd;
        mutable std::mutex m_mutex;
        std::optional<int> m_status;
    };

}

std::expected<std::unique_ptr<ChildProcess>, std::string> start_child(const ChildSpec& spec)
{
    std::string program = spec.program.string();
    std::vector<std::string> args { program };
    args.insert(args.end(), spec.args.begin(), spec.args.end());
    auto environment = merged_environment(spec.environment);
    std::string output_path = spec.output.empty() ? std::string("/dev/null") : spec.output.string();

    return Spawner::instance().run([&]() -> std::expected<std::unique_ptr<ChildProcess>, std::string> {
        int output = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (output < 0)
            return std::unexpected(os_step_text(output_path, errno));
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            int error = errno;
            ::close(output);
            return std::unexpected(os_step_text(program, error));
        }
        auto argv = pointers(args);
        auto envp = pointers(environment);
        pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid == 0)
            become_child(parent, output, report[1], argv.data(), envp.data());
        int fork_error = errno;
        ::close(output);
        ::close(report[1]);
        if (pid < 0) {
            ::close(report[0]);
            return std::unexpected(os_step_text(program, fork_error));
        }
        int exec_error = 0;
        ssize_t got;
        do
            got = ::read(report[0], &exec_error, sizeof exec_error);
        while (got < 0 && errno == EINTR);
        ::close(report[0]);
        if (got == sizeof exec_error) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
            return std::unexpected(os_step_text(program, exec_error));
        }
        int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
        return std::make_unique<LinuxChild>(pid, pidfd);
    });
}

}
