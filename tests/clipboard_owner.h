#pragma once

// Another program on the clipboard: xclip serves the given bytes as one
// target until the owner object is destroyed (then the clipboard has no
// owner). Needs xclip on PATH (tests/needs.h: tool_available).

#include "platform/clipboard_seq.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::testing {

class ClipboardOwner {
public:
    explicit ClipboardOwner(const std::string& bytes, const std::string& target = "UTF8_STRING")
    {
        int in[2];
        if (pipe(in) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            close(in[0]);
            close(in[1]);
            execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-t", target.c_str(), "-i",
                static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        [[maybe_unused]] auto written = write(in[1], bytes.data(), bytes.size());
        close(in[1]);
    }
    ~ClipboardOwner()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// Polls, at most 3 s, until the clipboard's owner changed since `before`.
inline bool clipboard_changed_from(const platform::ClipboardSequence& sequence, std::uint32_t before)
{
    for (int i = 0; i < 300 && sequence.current() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return sequence.current() != before;
}

}
