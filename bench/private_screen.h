#pragma once

// What the recorder's figure programs share: child processes of their own
// (a drawing process, a player) and a private Xvfb screen to record.

#include <X11/Xlib.h>
#include <fmt/format.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::bench {

// Runs `body` in a forked child that ends with it, or with this process.
inline pid_t start_child(const std::function<void()>& body)
{
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        body();
        _exit(0);
    }
    return pid;
}

inline void stop_child(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// An Xvfb of `width` x `height` on a display number it picks itself (so
// it never meets another server, which a fixed number could connect to);
// ends with this object.
class PrivateScreen {
public:
    PrivateScreen(int width, int height)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_server = start_child([&] {
            close(fds[0]);
            // Its search for a free number complains of each taken one.
            if (int null = open("/dev/null", O_WRONLY); null >= 0)
                dup2(null, 2);
            std::string size = fmt::format("{}x{}x24", width, height);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
                static_cast<char*>(nullptr));
        });
        close(fds[1]);
        std::string number;
        for (char c = 0; read(fds[0], &c, 1) == 1 && c != '\n';)
            number += c;
        close(fds[0]);
        if (number.empty())
            return;
        m_name = ":" + number;
        if (Display* probe = XOpenDisplay(m_name.c_str())) {
            XCloseDisplay(probe);
            m_up = true;
        }
    }
    ~PrivateScreen() { stop_child(m_server); }
    PrivateScreen(const PrivateScreen&) = delete;
    PrivateScreen& operator=(const PrivateScreen&) = delete;

    bool up() const { return m_up; }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    pid_t m_server = -1;
    bool m_up = false;
};

}
