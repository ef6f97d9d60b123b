#pragma once

// Quit, restart and second instance: the ways out of, or back into, the
// running process. The tray's "Quit" asks the main page first (a generation
// handshake, so an image being edited is not lost), "Restart app" starts a
// relauncher and quits, and a second start quits, does nothing or brings the
// main window back.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

inline constexpr std::chrono::milliseconds quit_answer_limit { 2000 };

// What the handshake needs of the rest of the system. Every member may be
// called from the tray handler (main thread), a command thread or the
// fallback thread.
struct QuitHost {
    std::function<bool()> has_main_window;
    // `tray-quit-requested` with the generation, to the window "main" only.
    std::function<std::expected<void, std::string>(std::uint64_t generation)> emit_quit_request;
    std::function<void()> restore_main_window;
    std::function<void()> request_exit; // exit code 0
    // Runs a job on a thread of its own, for no longer than the application.
    std::function<void(std::function<void()>)> start_job;
    // The job's wait; false when the application is going away.
    std::function<bool(std::chrono::milliseconds)> sleep;
};

// Process-wide state of the quit handshake. Thread-safe: the two counters
// are atomics; nothing else is shared.
class QuitHandshake {
public:
    explicit QuitHandshake(QuitHost host);

    // The tray's "Quit": takes the next generation, asks the main page and
    // returns at once; without an answer within 2 s the main window is
    // shown and the process keeps running. Without a main window it quits.
    void tray_quit();
    // `quit_request_answer`: accepted only from the window "main" and only
    // for the latest generation that has not been answered yet; anything
    // else changes nothing and is refused with its reason. With `hold` the
    // main window is shown (the page asks the user); without it the process
    // quits.
    std::expected<void, std::string> answer(std::string_view sender, std::uint64_t generation, bool hold);
    // `quit_after_confirm`: the user chose to quit without saving; only the
    // main page may ask.
    std::expected<void, std::string> after_confirm(std::string_view sender);

    std::uint64_t generation() const { return m_generation.load(); }
    std::uint64_t answered_generation() const { return m_answered.load(); }

private:
    void fallback(std::uint64_t generation);

    QuitHost m_host;
    std::atomic<std::uint64_t> m_generation = 0;
    std::atomic<std::uint64_t> m_answered = 0;
};

struct RestartHost {
    std::function<std::expected<std::filesystem::path, std::string>()> executable;
    std::function<std::expected<void, std::string>(const std::filesystem::path&, int pid)> spawn_relauncher;
    std::function<int()> process_id;
    std::function<void()> request_exit;
};

// The tray's "Restart app": starts the relauncher, then quits; when the
// executable is unknown or the relauncher cannot start, the process stays.
void restart_via_relauncher(const RestartHost& host);

// True when an argument equals `wanted` exactly (whole and case-sensitive).
bool has_switch(const std::vector<std::string>& args, std::string_view wanted);

struct SecondInstanceHost {
    std::function<void()> request_exit;
    std::function<void()> restore_main_window;
};

// A later start handed over to this one: "--quit" anywhere wins and quits,
// else "--autostart" does nothing, else the main window comes up.
void handle_second_start(const SecondInstanceHost& host, const std::vector<std::string>& args);

}
