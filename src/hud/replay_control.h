#pragma once

// The replay buffer's commands: start (the recorder records the monitor
// under the pointer, with the sound the recording settings choose, into the
// in-memory ring), stop, save (the
// ring's last seconds written to "OV_Replay_<time>.mp4" in the save folder
// on a thread of its own, announced by "video-replay-saved" or
// "video-replay-failed") and the toggle of the hotkey, tray and launcher.
// Any thread; the refusals are the recorder's Japanese texts.

#include "commands/events.h"
#include "hud/replay_buffer.h"
#include "platform/video_encoder.h"
#include "shell/taskbar_progress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <thread>
#include <vector>

namespace orvane::hud {

inline constexpr const char* replay_not_running = "リプレイは動いていません";
inline constexpr const char* replay_refused_while_recording = "録画中はリプレイを始められません";
inline constexpr const char* replay_save_busy = "前の保存を処理しています";

// The first free "OV_Replay_<time>.mp4", "-1", "-2", ... in `folder`.
std::filesystem::path free_replay_path(const std::filesystem::path& folder, const std::string& time_text);

// The desktop notice a replay start shows: how to save and stop it, in the
// interface language; the accelerators are trimmed, and empty ones (hotkeys
// off) point to the tray, or to the main window's Save and Stop on a
// desktop with no tray. Pure.
struct ReplayNotice {
    std::string title;
    std::string body;
};
enum class ReplayReach { tray, main_window };
ReplayNotice replay_notice(
    bool english, std::string_view save_keys, std::string_view stop_keys, ReplayReach reach = ReplayReach::tray);

struct ReplayServices {
    // A session of the recorder runs (a recording or the buffer).
    std::function<bool()> session_running;
    std::function<bool()> replay_running;
    // Starts the recorder's replay session with its packets going to `sink`.
    std::function<std::expected<void, std::string>(platform::VideoPacketSink sink)> start_session;
    std::function<std::expected<void, std::string>()> stop_session;
    std::function<std::expected<std::filesystem::path, std::string>()> save_folder;
    // `video_replay_seconds` now.
    std::function<std::uint32_t()> replay_seconds;
    // The local time as "%Y%m%d_%H%M%S".
    std::function<std::string()> time_text;
    commands::EventSink* events = nullptr;
    // The save's taskbar entry, begun on the save's thread as it starts writing.
    shell::TaskbarLink taskbar;
    // Shows the start's notice; empty: none.
    std::function<void(const ReplayNotice&)> notify;
    // The language and the hotkeys of the moment: english, save, stop.
    std::function<std::tuple<bool, std::string, std::string>()> notice_inputs;
    // Whether the desktop shows the tray icon now; empty: it does.
    std::function<bool()> tray_shown;
};

class ReplayControl {
public:
    explicit ReplayControl(ReplayServices services);
    // Waits for a save that has ended; one still writing (the exit stopped
    // waiting for it) finishes on its own without announcing itself.
    ~ReplayControl();

    std::expected<void, std::string> start();
    std::expected<void, std::string> stop();
    // Starts a save of the ring as it is now. Fails when no buffer runs or
    // a save is still writing.
    std::expected<void, std::string> save();
    // Stops a running buffer, else starts one unless a recording runs; the
    // refusal when something could not be done.
    std::expected<void, std::string> toggle();
    // The same, writing a refusal to the standard error stream as
    // "[hotkey] replay start: ", "[hotkey] replay stop: " or
    // "[hotkey] replay save: " and the text (the hotkeys, tray, launcher).
    void toggle_reporting();
    void save_reporting();
    bool saving() const { return m_flags->saving.load(); }
    // Waits up to `limit` for a save under way; true when none is (the exit).
    bool wait_saved(std::chrono::milliseconds limit);
    // Frees what the buffer held once its session has ended.
    void drop_ring();
    // The length a save takes: the setting last applied (at the start or a
    // settings save), clamped to 10..300 s; 30 s before either.
    std::chrono::microseconds keep() const;
    // A saved `video_replay_seconds`: a running buffer keeps that much from
    // its next packet on, and the next save takes that much.
    void apply_seconds(std::uint32_t seconds);
    // Waits for the save thread (at exit, in tests).
    void join();

private:
    std::shared_ptr<ReplayRing> ring() const;

    ReplayServices m_services;
    mutable std::mutex m_mutex; // guards m_ring and m_save
    std::shared_ptr<ReplayRing> m_ring;
    std::thread m_save;
    // Shared with the save thread, which may outlive this object.
    struct SaveFlags {
        std::atomic<bool> saving { false };
        std::atomic<bool> abandoned { false };
        std::mutex mutex;
        std::condition_variable ended;
    };
    std::shared_ptr<SaveFlags> m_flags = std::make_shared<SaveFlags>();
    std::atomic<std::uint32_t> m_seconds { 30 };
};

}
