#pragma once

// The meters outside a recording: while the settings page polls, a monitor
// thread captures the configured sources and feeds the shared meters; it ends
// when polls stop for more than 2 s, when a poll asks for a reset, or when a
// recording starts (whose feed then owns the meters).

#include "commands/records.generated.h"
#include "hud/audio_levels.h"
#include "platform/audio_capture.h"
#include "platform/clock.h"
#include "settings/app_settings.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace orvane::hud {

class LevelMonitor {
public:
    // All must outlive the monitor. `settings` is read when a monitor starts.
    LevelMonitor(platform::AudioCapture& capture, AudioState& state, const platform::Clock& clock,
        std::function<settings::AppSettings()> settings);
    // Ends a running monitor and waits for it (one tick plus closing its streams).
    ~LevelMonitor();

    // The answer of one poll; starts a monitor when none runs and no recording
    // does, or, with `reset`, ends the running one so the next poll starts one
    // with the settings as they are then. Never fails; any thread.
    commands::AudioLevels poll(bool reset);

    // The audio settings changed: a running monitor ends, so the next poll
    // starts one on the devices configured then. Nothing when none runs.
    // Any thread; returns at once.
    void restart();

    bool running() const { return m_running; }
    bool has_sys() const { return m_has_sys; }
    bool has_mic() const { return m_has_mic; }

private:
    void run(settings::AppSettings settings);
    bool keep_going();

    platform::AudioCapture& m_capture;
    AudioState& m_state;
    const platform::Clock& m_clock;
    std::function<settings::AppSettings()> m_settings;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_has_sys { false };
    std::atomic<bool> m_has_mic { false };
    std::mutex m_poll_mutex;
    std::optional<std::chrono::steady_clock::time_point> m_last_poll;
    std::mutex m_thread_mutex;
    std::thread m_thread;
};

}
