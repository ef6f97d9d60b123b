#pragma once

// The real program on a test's X server, with a home of its own and the
// loopback test transport on; commands go to it over that transport.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testing {

// Looks at `test` every 20 ms until it holds or `bound` has passed; its last answer.
bool poll(const std::function<bool()>& test, std::chrono::milliseconds bound);

class Program {
public:
    // `extra_env` adds NAME=value entries to the program's environment;
    // `executable` runs another build than this one's (a copy kept from
    // before a change, with its web-extensions folder beside it).
    Program(const std::string& display, const std::filesystem::path& home, std::vector<std::string> extra_env = {},
        std::filesystem::path executable = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Waits for the transport's "<port> <token>" line.
    bool transport(std::chrono::milliseconds bound);
    // Started, its transport up and a command answered, each within `bound`.
    ::testing::AssertionResult up(std::chrono::milliseconds bound);
    // The HTTP status, a space and the body.
    std::string call(const std::string& command, const std::string& payload) const;
    std::string errors() const;
    // Starts a reader of the events sent to every page into `file`, for at
    // most `span`; it ends by itself. Call once the transport is up.
    void record_events(const std::filesystem::path& file, std::chrono::seconds span) const;
    // Ends the program as a desktop's logout does (SIGTERM) and answers its
    // exit status (-1 when it did not end within `bound`; then it is killed).
    int quit(std::chrono::milliseconds bound);
    bool ok() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // The web processes the program started (one, shared by its pages).
    std::vector<pid_t> web_processes() const;
    const std::filesystem::path& home() const { return m_home; }

private:
    pid_t m_pid = -1;
    std::filesystem::path m_home, m_out, m_err;
    std::string m_port, m_token;
};

// The program started, opened its transport and answers a call (30 s for
// each), then made and painted its helper windows off-screen (`warmed_up`,
// 30 s).
::testing::AssertionResult started(Program& program);

// The start-up's warm-ups are over (tests/warm_ups.h), within `bound`, in
// the program's logs.
::testing::AssertionResult warmed_up(const Program& program, std::chrono::milliseconds bound);

}
