#include "hud/replay_control.h"

#include "base/logs.h"
#include "base/text_helpers.h"
#include "base/threads.h"
#include "commands/events.generated.h"

#include <fmt/format.h>

namespace orvane::hud {

namespace fs = std::filesystem;

fs::path free_replay_path(const fs::path& folder, const std::string& time_text)
{
    std::string stem = "OV_Replay_" + time_text;
    for (int n = 0;; ++n) {
        fs::path candidate = folder / (n == 0 ? stem + ".mp4" : fmt::format("{}-{}.mp4", stem, n));
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error)))
            return candidate;
    }
}

ReplayNotice replay_notice(bool english, std::string_view save_keys, std::string_view stop_keys, ReplayReach reach)
{
    auto save = base::trim_white_space(save_keys);
    auto stop = base::trim_white_space(stop_keys);
    bool tray = reach == ReplayReach::tray;
    ReplayNotice notice { english ? "Replay is on" : "リプレイ中", {} };
    if (!save.empty() && !stop.empty()) {
        auto also = tray ? (english ? "You can also use the tray." : "トレイからも操作できます。")
                         : (english ? "The main window has Save and Stop too." : "メインウィンドウの保存・停止でも操作できます。");
        notice.body = english ? fmt::format("Save: {}. Stop: {}. {}", save, stop, also)
                              : fmt::format("保存は {}、停止は {}。{}", save, stop, also);
    } else if (tray)
        notice.body = english ? "Save and stop it from the tray." : "保存と停止はトレイから操作できます。";
    else
        notice.body = english ? "Save and stop it in the main window." : "保存と停止はメインウィンドウから操作できます。";
    return notice;
}

ReplayControl::ReplayControl(ReplayServices services)
    : m_services(std::move(services))
{
}

ReplayControl::~ReplayControl()
{
    // A save the exit gave up on finishes alone and tells nobody; it looks
    // under the same lock, so it has either told already or never will.
    std::lock_guard lock(m_mutex);
    bool running = false;
    {
        std::lock_guard flags(m_flags->mutex);
        running = m_flags->saving.load();
        if (running)
            m_flags->abandoned.store(true);
    }
    if (m_save.joinable() && running)
        m_save.detach();
    else if (m_save.joinable())
        m_save.join();
}

void ReplayControl::join()
{
    std::thread save;
    {
        std::lock_guard lock(m_mutex);
        save = std::move(m_save);
    }
    if (save.joinable())
        save.join();
}

std::chrono::microseconds ReplayControl::keep() const { return std::chrono::seconds(m_seconds.load()); }

void ReplayControl::apply_seconds(std::uint32_t seconds)
{
    auto now = std::uint32_t(replay_length(seconds).count());
    auto old = m_seconds.exchange(now);
    if (old == now || !m_services.replay_running || !m_services.replay_running())
        return;
    base::geom_log(fmt::format("[video] replay seconds {} -> {} during replay: keep {}s -> {}s", old, now, old, now));
    if (auto buffered = ring())
        buffered->set_keep(std::chrono::seconds(now));
}

std::shared_ptr<ReplayRing> ReplayControl::ring() const
{
    std::lock_guard lock(m_mutex);
    return m_ring;
}

std::expected<void, std::string> ReplayControl::start()
{
    if (m_services.session_running && m_services.session_running())
        return std::unexpected(std::string(replay_refused_while_recording));
    {
        std::lock_guard lock(m_mutex);
        m_ring.reset();
    }
    apply_seconds(m_services.replay_seconds ? m_services.replay_seconds() : 30);
    auto keep_now = keep();
    // The ring is made when the encoder has described its stream, on the
    // recorder's capture thread as it opens the encoder; the packets come
    // after, on the writing thread it starts then.
    auto slot = std::make_shared<std::shared_ptr<ReplayRing>>();
    platform::VideoPacketSink sink {
        .stream = [this, slot, keep_now](const platform::VideoStreamInfo& info) {
            *slot = std::make_shared<ReplayRing>(info, keep_now);
            std::lock_guard lock(m_mutex);
            m_ring = *slot;
        },
        .packet = [slot](platform::VideoPacket packet) {
            if (*slot)
                (*slot)->push(std::move(packet));
        },
        .audio_stream = [slot](const platform::AudioStreamInfo& info) {
            if (*slot)
                (*slot)->set_audio(info);
        },
        .audio_packet = [slot](platform::VideoPacket packet) {
            if (*slot)
                (*slot)->push_audio(std::move(packet));
        },
    };
    auto started = m_services.start_session(std::move(sink));
    if (!started)
        return started;
    base::geom_log(fmt::format("video REPLAY start keep={}s (in memory)", keep_now.count() / 1'000'000));
    if (m_services.notify && m_services.notice_inputs) {
        auto [english, save, stop] = m_services.notice_inputs();
        // With no tray the user reaches the buffer through the main window.
        bool tray = !m_services.tray_shown || m_services.tray_shown();
        m_services.notify(replay_notice(english, save, stop, tray ? ReplayReach::tray : ReplayReach::main_window));
    }
    return {};
}

std::expected<void, std::string> ReplayControl::stop()
{
    if (!m_services.replay_running || !m_services.replay_running())
        return std::unexpected(std::string(replay_not_running));
    auto stopped = m_services.stop_session();
    if (!stopped)
        return stopped;
    return {};
}

std::expected<void, std::string> ReplayControl::save()
{
    if (!m_services.replay_running || !m_services.replay_running())
        return std::unexpected(std::string(replay_not_running));
    if (m_flags->saving.exchange(true))
        return std::unexpected(std::string(replay_save_busy));
    auto buffered = ring();
    join();
    auto folder = m_services.save_folder ? m_services.save_folder() : std::unexpected(std::string("保存先が分かりません"));
    auto time_text = m_services.time_text ? m_services.time_text() : std::string("replay");
    // The thread holds what it needs itself: an exit that stops waiting for
    // it lets it run on past this object.
    std::lock_guard lock(m_mutex);
    m_save = std::thread([flags = m_flags, events = m_services.events, taskbar = m_services.taskbar, buffered, folder,
                             time_text] {
        base::name_current_thread("ov-replay-save");
        auto started = std::chrono::steady_clock::now();
        std::expected<fs::path, std::string> saved = std::unexpected(std::string(nothing_to_save));
        if (!folder) {
            saved = std::unexpected(folder.error());
        } else if (buffered) {
            auto path = free_replay_path(*folder, time_text);
            if (auto written = buffered->save(path, taskbar); written)
                saved = path;
            else
                saved = std::unexpected(written.error());
        }
        if (saved) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            base::geom_log(fmt::format("[video] replay saved -> {} in {}ms", saved->string(), ms.count()));
        } else {
            base::geom_log(fmt::format("[video] replay save FAILED: {}", saved.error()));
        }
        std::lock_guard done(flags->mutex);
        if (events && !flags->abandoned.load()) {
            if (saved)
                commands::emit(*events, commands::event::video_replay_saved, saved->string());
            else
                commands::emit(*events, commands::event::video_replay_failed, saved.error());
        }
        flags->saving.store(false);
        flags->ended.notify_all();
    });
    return {};
}

bool ReplayControl::wait_saved(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_flags->mutex);
    return m_flags->ended.wait_for(lock, limit, [this] { return !m_flags->saving.load(); });
}

void ReplayControl::drop_ring()
{
    std::lock_guard lock(m_mutex);
    m_ring.reset();
}

void ReplayControl::toggle_reporting()
{
    bool stopping = m_services.replay_running && m_services.replay_running();
    if (auto done = toggle(); !done)
        base::stderr_line(fmt::format("[hotkey] replay {}: {}\n", stopping ? "stop" : "start", done.error()));
}

void ReplayControl::save_reporting()
{
    if (auto done = save(); !done)
        base::stderr_line(fmt::format("[hotkey] replay save: {}\n", done.error()));
}

std::expected<void, std::string> ReplayControl::toggle()
{
    if (m_services.replay_running && m_services.replay_running())
        return stop();
    // A running recording is left alone.
    if (m_services.session_running && m_services.session_running())
        return {};
    return start();
}

}
