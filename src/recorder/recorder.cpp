#include "recorder/recorder.h"

#include "base/logs.h"
#include "base/threads.h"
#include "platform/video_encoder.h"
#include "recorder/pending_roots.h"
#include "recorder/merge_leftovers.h"
#include "recorder/mic_sidecar.h"
#include "recorder/placement.h"
#include "recorder/recording_measures.h"
#include "recorder/save_progress.h"
#include "recorder/texts.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <deque>
#include <thread>
#include <tuple>

namespace orvane::recorder {

namespace {

    using namespace std::chrono_literals;

    std::int64_t monotonic_us(std::chrono::steady_clock::time_point at)
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
    }

    // The sound kept while a recording's first frame is read: a second of
    // the feed's 10 ms chunks.
    constexpr std::size_t early_chunks = 100;

    // An output's monitor opened just now may deliver its first sound a
    // while later (the output renegotiates its latency, or wakes): frames
    // from before it would start the file with a hole in its sound, so the
    // capture waits for it, within a bound.
    void wait_for_sound(const std::atomic<bool>& flowing)
    {
        constexpr auto bound = std::chrono::milliseconds(1000);
        const auto until = std::chrono::steady_clock::now() + bound;
        while (!flowing.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!flowing.load())
            base::geom_log(fmt::format("[video] no sound within {} ms of opening -> the picture starts without it", bound.count()));
    }

    std::string reason_notice(StopReason reason, bool english)
    {
        switch (reason) {
        case StopReason::screen_ended:
            return pick(english, "画面を録画できなくなったため録画を停止しました",
                "Recording stopped because the screen could no longer be recorded");
        case StopReason::window_ended:
            return pick(english, "ウィンドウを録画できなくなったため録画を停止しました",
                "Recording stopped because the window could no longer be recorded");
        case StopReason::window_closed:
            return pick(english, "録画していたウィンドウが閉じられたため録画を停止しました",
                "Recording stopped because the window being recorded was closed");
        case StopReason::write_failed:
        case StopReason::stalled:
            return pick(english, "ファイルに保存できなくなったため録画を停止しました。それまでの録画は保存しました",
                "Recording stopped because the file could no longer be saved. The recording up to that point was saved");
        case StopReason::low_disk:
            return pick(english, "空き容量が少ないため録画を停止しました", "Recording stopped because disk space is low");
        case StopReason::webp_full:
            return pick(english, "WebP で保存できる大きさの上限に達したため、録画を停止しました",
                "Recording stopped because the WebP file reached its size limit");
        case StopReason::none:
            break;
        }
        return {};
    }

    // Where a recording left as it was recorded lies, and why.
    std::string as_recorded_notice(const JoinResult& saved, bool english)
    {
        const std::string path = saved.placed.string();
        switch (saved.as_recorded) {
        case AsRecorded::no_room:
            return english ? fmt::format("The recording is saved at {} as it was recorded, in fragments: the disk had no "
                                         "room to copy it into a plain MP4. It plays, but some players may seek in it poorly",
                                 path)
                           : fmt::format("録画は {} に録画したときの断片のまま保存しました。ふつうの MP4 に書き直す空き容量が"
                                         "ディスクにありませんでした。再生はできますが、プレーヤーによってはシークがうまくいきません",
                                 path);
        case AsRecorded::copy_failed:
            return english ? fmt::format("The recording is saved at {} as it was recorded, in fragments: copying it into a "
                                         "plain MP4 failed ({}). It plays, but some players may seek in it poorly",
                                 path, saved.copy_error)
                           : fmt::format("録画は {} に録画したときの断片のまま保存しました。ふつうの MP4 への書き直しに"
                                         "失敗しました（{}）。再生はできますが、プレーヤーによってはシークがうまくいきません",
                                 path, saved.copy_error);
        case AsRecorded::none:
            break;
        }
        return {};
    }

    // Two notices as one: the main window shows one text at a time.
    std::string both_notices(const std::string& first, const std::string& second, bool english)
    {
        if (first.empty() || second.empty())
            return first + second;
        return first + (english ? ". " : "。") + second;
    }

    // What a start that failed leaves behind goes: its work folder and
    // record, or the animated image it began.
    void undo_start_files(const RecordingPaths& paths, bool parts)
    {
        std::error_code ignored;
        if (parts)
            remove_work_folder(paths.work_folder, paths.marker);
        else if (!paths.output.empty())
            fs::remove(paths.output, ignored);
    }

    // The fitted area in desktop pixels.
    platform::ScreenRect area_rect(const FittedArea& area)
    {
        const auto& m = area.monitor.rect;
        if (!area.crop)
            return m;
        return { m.x + std::int32_t(area.crop->x0), m.y + std::int32_t(area.crop->y0), area.width, area.height };
    }

    std::uint32_t even_at_least_32(std::uint32_t value, std::uint32_t limit)
    {
        value = std::min(value, limit) & ~1u;
        return std::max<std::uint32_t>(value, std::min<std::uint32_t>(32, limit & ~1u));
    }

}

std::string local_time_text()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char buffer[32] {};
    std::strftime(buffer, sizeof buffer, "%Y%m%d_%H%M%S", &local);
    return buffer;
}

struct Recorder::Session {
    std::uint64_t id = 0;
    RecordingPaths paths;
    bool parts = false;
    std::string extension;
    fs::path save_folder;
    RecordingSettings settings;
    std::shared_ptr<CaptureControl> control;
    std::shared_ptr<AudioQueue> queue;
    std::unique_ptr<AudioFeed> audio;
    // The microphone kept apart when the system sound is recorded too.
    std::shared_ptr<MicSidecar> mic;
    std::unique_ptr<CaptureThread> capture;
    std::optional<std::chrono::steady_clock::time_point> pause_started;
    bool window = false; // the window's own pixels, not an area
    bool window_fallback = false; // asked for a window, recording its area
    KeepAwakeHold awake;
    std::uint64_t window_id = 0;
    std::shared_ptr<FollowState> follow; // the area moves with a window
    std::unique_ptr<WindowFollower> follower;
    bool replay = false;
    platform::ScreenRect area;
    platform::ScreenRect monitor;
    std::atomic<bool> watch_stop { false };
    std::thread watcher;
};

namespace {

    // The microphone's own file beside the recording, named in the record
    // so that a recovery finds it; without one the microphone is not kept.
    std::shared_ptr<MicSidecar> open_mic_sidecar(const RecordingPaths& paths)
    {
        fs::path path = mic_sidecar_path(paths);
        auto sidecar = MicSidecar::open(path);
        if (!sidecar) {
            base::geom_log(fmt::format("[video] mic sidecar unavailable ({}) -> recording without the mic", sidecar.error()));
            return nullptr;
        }
        if (auto marker = read_marker(paths.marker)) {
            marker->mic = path.string();
            if (auto written = write_marker(paths.marker, *marker); !written)
                base::geom_log(fmt::format("[video] mic sidecar not named in the record: {}", written.error()));
        }
        return std::move(*sidecar);
    }

}

std::expected<FittedArea, std::string> fit_area(
    const std::vector<platform::Monitor>& monitors, const StartRequest& request)
{
    if (monitors.empty())
        return std::unexpected(std::string("モニタ情報なし"));
    const platform::Monitor* monitor = &monitors.front();
    if (request.monitor_index) {
        if (*request.monitor_index < 1)
            return std::unexpected(std::string("モニタ取得: IndexIsLowerThanOne"));
        if (*request.monitor_index > monitors.size())
            return std::unexpected(std::string("モニタ取得: NotFound"));
        monitor = &monitors[*request.monitor_index - 1];
    } else if (request.pointer && !request.region) {
        auto at = *request.pointer;
        auto holds_pointer = [at](const platform::Monitor& m) {
            return at.x >= m.rect.x && at.y >= m.rect.y && std::int64_t(at.x) < std::int64_t(m.rect.x) + m.rect.width
                && std::int64_t(at.y) < std::int64_t(m.rect.y) + m.rect.height;
        };
        if (auto found = std::find_if(monitors.begin(), monitors.end(), holds_pointer); found != monitors.end())
            monitor = &*found;
    }
    const auto& r = monitor->rect;
    if (!request.region) {
        FittedArea area { *monitor, std::nullopt, r.width & ~1u, r.height & ~1u };
        if (area.width != r.width || area.height != r.height)
            area.crop = platform::CropBox { 0, 0, area.width, area.height };
        return area;
    }
    const auto& region = *request.region;
    std::int64_t cx = std::int64_t(region.x) + region.width / 2;
    std::int64_t cy = std::int64_t(region.y) + region.height / 2;
    auto holds = [&](const platform::Monitor& m) {
        return cx >= m.rect.x && cy >= m.rect.y && cx < std::int64_t(m.rect.x) + m.rect.width
            && cy < std::int64_t(m.rect.y) + m.rect.height;
    };
    auto found = std::find_if(monitors.begin(), monitors.end(), holds);
    if (found == monitors.end())
        return std::unexpected(std::string("モニタ取得: NotFound"));
    const auto& m = found->rect;
    // Even sizes of at least 32 px, kept on the monitor: a region at the
    // right edge moves left rather than reaching past it.
    std::uint32_t width = even_at_least_32(region.width, m.width);
    std::uint32_t height = even_at_least_32(region.height, m.height);
    std::int64_t x = std::clamp<std::int64_t>(std::int64_t(region.x) - m.x, 0, std::int64_t(m.width) - width);
    std::int64_t y = std::clamp<std::int64_t>(std::int64_t(region.y) - m.y, 0, std::int64_t(m.height) - height);
    return FittedArea { *found,
        platform::CropBox { std::uint32_t(x), std::uint32_t(y), std::uint32_t(x) + width, std::uint32_t(y) + height },
        width, height };
}

std::optional<platform::ScreenRect> Recorder::fitted_area(const StartRequest& request) const
{
    auto monitors = m_services.screen ? m_services.screen->monitors()
                                      : std::expected<std::vector<platform::Monitor>, std::string>(std::unexpected(""));
    if (!monitors)
        return std::nullopt;
    auto area = fit_area(*monitors, request);
    if (!area)
        return std::nullopt;
    return area_rect(*area);
}

std::optional<FollowTarget> Recorder::area_follow_target(std::uint64_t window, const FittedArea& area) const
{
    if (!area.crop || !m_services.window_probe.frame)
        return std::nullopt;
    auto frame = m_services.window_probe.frame(window);
    if (!frame) {
        base::geom_log("video FOLLOW: clicked window is gone -> fixed region");
        return std::nullopt;
    }
    const auto& monitor = area.monitor.rect;
    platform::ScreenRect recorded { monitor.x + std::int32_t(area.crop->x0), monitor.y + std::int32_t(area.crop->y0),
        area.width, area.height };
    return follow_target(window, platform::edges_of(*frame), recorded, monitor);
}

Recorder::Recorder(RecorderServices services)
    : m_services(std::move(services))
{
}

Recorder::~Recorder()
{
    if (recording())
        (void)stop();
    // A stop the session's watch began may still be saving: it uses this
    // recorder to its end.
    {
        std::unique_lock lock(m_own_stops_mutex);
        m_own_stops_done.wait(lock, [this] { return m_own_stops == 0; });
    }
    // Tries still waiting end; the next start's recovery places theirs.
    m_exiting->store(true);
    std::lock_guard lock(m_liveness->mutex);
    m_liveness->alive = false;
}

bool Recorder::recording() const
{
    std::lock_guard lock(m_mutex);
    return m_session != nullptr;
}

bool Recorder::recording_now() const
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    return !lock.owns_lock() || m_session != nullptr || m_starting;
}

bool Recorder::starting() const
{
    std::lock_guard lock(m_mutex);
    return m_starting;
}

std::optional<std::chrono::steady_clock::time_point> Recorder::saving_since() const
{
    std::lock_guard lock(m_saves_mutex);
    if (m_saves == 0)
        return std::nullopt;
    return m_saving_since;
}

bool Recorder::paused() const
{
    std::lock_guard lock(m_mutex);
    return m_session && m_session->control->paused.load();
}

bool Recorder::replay_running() const
{
    std::lock_guard lock(m_mutex);
    return m_session && m_session->replay;
}

SessionView Recorder::view_of(const Session& session)
{
    return { .output = session.replay ? fs::path() : session.paths.output,
        .area = session.area,
        .started = session.control->start,
        .paused_total = std::chrono::microseconds(session.control->paused_total_us.load()),
        .pause_started = session.pause_started,
        .paused = session.control->paused.load(),
        .replay = session.replay,
        .window = session.window,
        .parts_folder = session.parts ? std::optional<fs::path>(session.paths.work_folder) : std::nullopt,
        .mic_sidecar = session.mic ? std::optional<fs::path>(session.mic->path()) : std::nullopt,
        .following = session.follow && session.follow->active.load(),
        .window_notice = session.window_fallback ? 2 : 0 };
}

std::optional<SessionView> Recorder::session_view() const
{
    std::lock_guard lock(m_mutex);
    if (!m_session)
        return std::nullopt;
    return view_of(*m_session);
}

std::expected<fs::path, std::string> Recorder::start(const StartRequest& request)
{
    // The session lock is taken to claim the start and to store the
    // session, never across the start's waits (the sound server, the
    // encoder, the screen, the main thread moving our windows aside): the
    // status poll on the main thread reads the session under it, and a
    // start that waits for the main thread must not hold what the main
    // thread waits for.
    {
        std::lock_guard lock(m_mutex);
        if (m_session || m_starting)
            return std::unexpected(std::string("すでに録画中です"));
        m_starting = true;
    }
    struct StartingMark {
        Recorder& recorder;
        ~StartingMark()
        {
            std::lock_guard lock(recorder.m_mutex);
            recorder.m_starting = false;
            recorder.m_starting_marker.reset();
        }
    } starting { *this };
    if (!m_services.screen)
        return std::unexpected(std::string("モニタ情報を取得できません"));
    // Held from here, so a failed start lets go of it on its way out.
    KeepAwakeHold awake(m_services.keep_awake, GuardKind::recording);
    auto settings = m_services.settings ? m_services.settings() : RecordingSettings {};
    auto session = std::make_unique<Session>();
    session->settings = settings;
    session->replay = request.replay.has_value();
    session->extension = session->replay ? "mp4" : settings.format == "gif" ? "gif" : settings.format == "webp" ? "webp" : "mp4";
    session->parts = session->extension == "mp4" && !session->replay;

    auto folder = m_services.save_folder ? m_services.save_folder() : std::unexpected(std::string("no save folder"));
    if (!folder)
        return std::unexpected(folder.error());
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error)
        return std::unexpected(error.message());
    session->save_folder = *folder;
    // The replay buffer names its files when it saves them.
    if (!session->replay) {
        auto time_text = m_services.time_text ? m_services.time_text() : local_time_text();
        auto names = m_services.recording_names ? m_services.recording_names(*folder, session->extension)
                                                : pixels::NameCandidates {};
        auto paths = names ? choose_recording_name(*folder, names, session->extension)
                           : choose_recording_name(*folder, recording_name_prefix, time_text, session->extension);
        if (!paths)
            return std::unexpected(paths.error());
        session->paths = *paths;
        // A recovery meanwhile leaves this recording's folder alone.
        std::lock_guard lock(m_mutex);
        if (session->parts)
            m_starting_marker = session->paths.marker;
    }

    auto monitors = m_services.screen->monitors();
    if (!monitors)
        return std::unexpected(fmt::format("モニタ取得: {}", monitors.error()));
    auto area = fit_area(*monitors, request);
    if (!area)
        return std::unexpected(area.error());

    const auto& m = area->monitor.rect;
    if (request.pointer && !request.monitor_index && !request.region)
        base::geom_log(fmt::format("[trigger] fullscreen video start mon=({},{},{}x{})", m.x, m.y, m.width, m.height));
    session->area = area_rect(*area);
    session->monitor = area->monitor.rect;
    WriterConfig config;
    config.packets = request.replay;
    config.output_path = session->paths.output;
    config.extension = session->extension;
    config.width = area->width;
    config.height = area->height;
    config.frame_rate = session->extension == "gif" ? 10 : session->extension == "webp" ? 15 : std::clamp<std::uint32_t>(settings.fps, 5, 60);
    config.bit_rate = std::clamp<std::uint32_t>(settings.bitrate, 1'000'000, 80'000'000);
    config.part_length_ticks = std::int64_t(settings.segment_minutes) * 60 * ticks_per_second;
    if (session->parts) {
        config.work_folder = session->paths.work_folder;
        config.parts = m_parts;
        m_parts->reset_failed_closings();
        Marker marker { .final_path = session->paths.output.string(), .dir = session->paths.work_folder.string() };
        if (auto made = create_parts_folder(session->paths.work_folder, session->paths.marker, marker); !made) {
            base::geom_log(fmt::format("[video] parts unavailable ({}) -> not starting", made.error()));
            return std::unexpected(pick(settings.english, "録画を始められませんでした。保存先のフォルダを確認してください。",
                "Could not start recording. Check the save folder."));
        }
    }
    auto undo_files = [&] {
        undo_start_files(session->paths, session->parts);
        if (session->mic) {
            (void)session->mic->finish();
            std::error_code ignored;
            fs::remove(session->mic->path(), ignored);
        }
    };
    // The replay buffer carries the recording's sound too, in its packets.
    if ((session->parts || session->replay) && m_services.make_audio_feed) {
        session->audio = m_services.make_audio_feed(!session->replay);
        if (session->audio) {
            session->queue = std::make_shared<AudioQueue>();
            config.audio = session->queue;
        }
        if (session->parts && session->audio && session->audio->track_count() > 1)
            session->mic = open_mic_sidecar(session->paths);
    }

    bool window_pixels = false;
    std::optional<FollowTarget> follow_target;
    if (request.window && settings.follow_window) {
        // The window's own pixels when they can be read; otherwise the
        // recorded area moves with the window.
        auto probe = m_services.screen->grab_window(*request.window);
        if (probe) {
            m_services.screen->recycle(std::move(probe->bytes));
            window_pixels = true;
            session->window = true;
            session->window_id = *request.window;
        } else {
            base::geom_log(fmt::format("[video] window capture unavailable ({}) -> follow the window by moving the area", probe.error()));
            session->window_fallback = true;
            follow_target = area_follow_target(*request.window, *area);
        }
    }
    if (follow_target) {
        session->follow = std::make_shared<FollowState>();
        // The frame goes where the area goes.
        if (m_services.show_frame && !session->replay)
            session->follow->moved = [show = m_services.show_frame, width = area->width, height = area->height](
                                         const FollowArea& moved) { show({ moved.x, moved.y, width, height }); };
    }
    // Its start instant is set by the capture thread once it is ready: the
    // recording's time begins with its first possible frame.
    session->control = std::make_shared<CaptureControl>();
    session->control->start = std::chrono::steady_clock::now();
    // The sound opens before the capture, so that its opening, which can
    // take a while, is not a silent start of the video. Each chunk is stamped
    // against the capture's start, which the capture thread sets once it is
    // ready, before its first frame.
    auto sound_flowing = std::make_shared<std::atomic<bool>>(false);
    if (session->audio) {
        auto control = session->control;
        auto queue = session->queue;
        auto track_count = session->audio->track_count();
        // Until the first frame is in, the last second of chunks waits here:
        // the frame's instant is when its grab began, and what was heard
        // while it was read belongs after it. The recording's start moves
        // once the capture is ready, so they are placed against it only
        // then; the writer drops what came before the frame.
        auto started = session->audio->start([control, queue, track_count, mic = session->mic, flowing = sound_flowing,
                                                 frame_rate = config.frame_rate,
                                                 early = std::deque<AudioChunk>()](AudioChunk&& chunk) mutable {
            if (chunk.track == 0 || track_count == 1)
                flowing->store(true);
            if (control->paused.load() || chunk.sample_rate_hz != 48000 || chunk.channels != 2)
                return;
            const std::int64_t first = control->first_frame_us.load();
            if (first < 0) {
                early.push_back(std::move(chunk));
                if (early.size() > early_chunks * std::size_t(track_count))
                    early.pop_front();
                return;
            }
            const std::int64_t origin = monotonic_us(control->start) + control->paused_total_us.load();
            // The parts take the system sound, or the only one; a second
            // track (the microphone) goes to its sidecar or nowhere.
            auto pass = [&](AudioChunk& piece) {
                const std::int64_t at_us = piece.pts_us - origin;
                if (piece.track == 0 || track_count == 1)
                    queue->push({ at_us, std::move(piece.samples) });
                else if (mic)
                    // Both tracks start where the file's sound does.
                    mic->push(at_us - sound_origin_us(first, frame_rate), piece.samples);
            };
            if (!early.empty()) {
                // A first frame that took long to come in shows here.
                const auto heard = std::ranges::count_if(
                    early, [&](const AudioChunk& held) { return held.track == 0 && held.pts_us - origin >= first; });
                base::geom_log(fmt::format("[video] sound heard while the first frame was read: {} chunks", heard));
                for (auto& held : early)
                    pass(held);
                early.clear();
            }
            pass(chunk);
        });
        if (!started) {
            base::geom_log(fmt::format("[video] audio unavailable ({}) -> recording without sound", started.error()));
            session->audio.reset();
            // A sound track no packet reaches would hold every video packet
            // in the muxer's interleaving queue, out of the file.
            config.audio = nullptr;
        }
    }
    // Opened on the capture thread, which the start waits for within a
    // bound: a screen reader or an encoder that hangs fails the start
    // instead of holding it.
    auto open_capture = [screen = m_services.screen, config, window = request.window, window_pixels,
                            minimized = m_services.window_probe.minimized, monitor = area->monitor,
                            crop = area->crop, width = area->width, height = area->height,
                            follow = session->follow]() -> std::expected<OpenedCapture, std::string> {
        auto writer = RecordingWriter::open(config);
        if (!writer)
            return std::unexpected(writer.error());
        if (window_pixels)
            return OpenedCapture { window_source(*screen, *window, width, height, minimized), std::move(*writer) };
        auto reader = screen->open_monitor_reader(monitor);
        if (!reader)
            return std::unexpected(reader.error());
        return OpenedCapture { screen_source(std::move(*reader), crop, follow,
                                   [screen, monitor] { return screen->open_monitor_reader(monitor); }),
            std::move(*writer) };
    };
    std::unique_ptr<FrameOverlay> overlay;
    if (auto overlay_wanted = overlay_config(settings.overlay); overlay_wanted && m_services.make_overlay) {
        // A window recording maps the pointer into the window's picture
        // wherever the window goes.
        if (session->window)
            overlay_wanted->target_window = *request.window;
        std::int32_t origin_x = area->monitor.rect.x + std::int32_t(area->crop ? area->crop->x0 : 0);
        std::int32_t origin_y = area->monitor.rect.y + std::int32_t(area->crop ? area->crop->y0 : 0);
        overlay = m_services.make_overlay(*overlay_wanted, origin_x, origin_y);
    }
    // Before the first frame: a window takes a moment to move aside, and
    // that moment must not be in the video.
    if (m_services.exclusion)
        m_services.exclusion->set_capture_exclusion(session->area);
    if (session->audio)
        wait_for_sound(*sound_flowing);
    auto pacing = session->extension == "mp4" ? FramePacing::video : FramePacing::animation;
    auto capture = CaptureThread::start(std::move(open_capture), session->control, config.frame_rate, pacing,
        std::move(overlay), m_services.capture_init, nullptr,
        [paths = session->paths, parts = session->parts] { undo_start_files(paths, parts); });
    if (!capture) {
        if (session->audio)
            session->audio->stop();
        if (m_services.exclusion)
            m_services.exclusion->set_capture_exclusion(std::nullopt);
        if (capture.error() == capture_init_timeout_running)
            return std::unexpected(pick(settings.english, "録画を始められませんでした。少し待ってからもう一度試してください",
                "Could not start recording. Wait a moment and try again"));
        undo_files();
        return std::unexpected(fmt::format("録画セッション開始に失敗: {}", capture.error()));
    }
    session->capture = std::move(*capture);
    session->id = m_session_counter.fetch_add(1) + 1;
    std::uint64_t id = session->id;
    if (follow_target) {
        bool stop_on_close = settings.stop_on_window_close;
        session->follower = start_window_follow(m_services.window_probe, *follow_target, area->monitor.rect,
            std::int32_t(area->width), std::int32_t(area->height), session->follow, [this, id, stop_on_close] {
                if (!stop_on_close) {
                    base::geom_log("video FOLLOW: window closed -> keep recording (setting off)");
                    // Nothing moves the area any more; the frame marked a window.
                    if (m_services.hide_frame)
                        m_services.hide_frame();
                    return;
                }
                base::geom_log("video FOLLOW: window closed -> stop");
                // The stop joins the follower, whose thread this is.
                stop_on_own_thread(StopReason::window_closed, id);
            });
    }
    fs::path output = session->paths.output;
    base::geom_log(fmt::format("[video] {} {}x{} at {} fps -> {}", session->replay ? "REPLAY" : "recording",
        config.width, config.height, config.frame_rate, session->replay ? "memory" : output.string()));
    session->awake = std::move(awake);
    auto view = view_of(*session);
    {
        std::lock_guard lock(m_mutex);
        // Begun here: the watcher looks the session up as its first step.
        session->watcher = std::thread([this, id] {
            base::name_current_thread("ov-video-watch");
            watch(id);
        });
        m_session = std::move(session);
        m_starting = false;
        if (!view.replay)
            m_last_area = view.area;
    }
    m_services.taskbar.changed();
    if (m_services.events) {
        if (view.replay)
            commands::emit(*m_services.events, commands::event::video_replay, true);
        else
            commands::emit(*m_services.events, commands::event::video_started);
    }
    if (m_services.show_frame && !view.replay)
        m_services.show_frame(view.area);
    if (m_services.session_began)
        m_services.session_began(view);
    return output;
}

std::optional<platform::ScreenRect> Recorder::last_recorded_area() const
{
    std::lock_guard lock(m_mutex);
    return m_last_area;
}

void Recorder::watch(std::uint64_t id)
{
    std::shared_ptr<CaptureControl> control;
    const CaptureThread* capture = nullptr;
    std::atomic<bool>* watch_stop = nullptr;
    fs::path folder;
    std::uint64_t min_free_mb = 0;
    bool window = false;
    std::uint64_t window_id = 0;
    platform::ScreenRect monitor;
    platform::ScreenRect area;
    bool parts = false;
    RecordingPaths paths;
    {
        std::lock_guard lock(m_mutex);
        if (!m_session || m_session->id != id)
            return;
        parts = m_session->parts;
        paths = m_session->paths;
        control = m_session->control;
        capture = m_session->capture.get();
        watch_stop = &m_session->watch_stop;
        folder = m_session->save_folder;
        min_free_mb = m_session->settings.min_free_mb;
        window = m_session->window;
        window_id = m_session->window_id;
        monitor = m_session->monitor;
        area = m_session->area;
    }
    // A recorded window whose pixels can no longer be read: closed when it
    // is gone, otherwise its capture ended while it lives on.
    auto window_outcome = [this, window_id] {
        bool alive = m_services.window_probe.frame && m_services.window_probe.frame(window_id).has_value();
        base::geom_log(alive ? "video WINDOW: capture ended while the window is alive -> stop"
                             : "video WINDOW: window closed -> stop");
        return alive ? StopReason::window_ended : StopReason::window_closed;
    };
    GrowthWatch growth(m_services.stall_limit);
    struct LongestLine {
        const GrowthWatch& growth;
        bool parts;
        ~LongestLine()
        {
            if (parts)
                base::geom_log(fmt::format(
                    "[video] watch: longest time the file did not grow while frames were sent: {} ms",
                    growth.longest_still().count()));
        }
    } longest_line { growth, parts };
    // The session outlives this loop: its stop sets watch_stop and waits
    // for the loop before the session goes.
    // A recorded window's frame goes with the window, and away while the
    // window is minimised or gone; it starts around the recorded area.
    std::optional<platform::ScreenRect> framed;
    bool minimized = false;
    auto follow_window_frame = [&] {
        if (!window || !m_services.show_frame || !m_services.hide_frame)
            return;
        bool now_minimized = m_services.window_probe.minimized && m_services.window_probe.minimized(window_id);
        if (now_minimized && !minimized)
            base::geom_log("video WINDOW: minimized -> hide the frame");
        minimized = now_minimized;
        auto frame = m_services.window_probe.frame ? m_services.window_probe.frame(window_id) : std::nullopt;
        auto wanted = window_frame_area(frame, now_minimized, monitor);
        if (wanted.has_value() == framed.has_value()
            && (!wanted || std::tie(wanted->x, wanted->y, wanted->width, wanted->height)
                    == std::tie(framed->x, framed->y, framed->width, framed->height)))
            return;
        if (wanted)
            m_services.show_frame(*wanted);
        else
            m_services.hide_frame();
        framed = wanted;
    };
    if (window)
        framed = area;
    while (!watch_stop->load()) {
        for (auto slept = 0ms; slept < m_services.watch_interval && !watch_stop->load(); slept += 20ms) {
            std::this_thread::sleep_for(20ms);
            follow_window_frame();
        }
        if (watch_stop->load())
            return;
        // A window of ours shown over the area since the last turn.
        if (m_services.exclusion)
            m_services.exclusion->recheck();
        StopReason reason = StopReason::none;
        if (capture->ended()) {
            reason = control->write_failed.load() ? StopReason::write_failed
                : window                          ? window_outcome()
                                                  : StopReason::screen_ended;
            if (reason == StopReason::screen_ended)
                base::geom_log("[video] watch: ScreenEnded -> stop the recording");
        } else if (parts
            && growth.look(recorded_bytes(paths.output, paths.work_folder), control->frames_written.load(),
                std::chrono::steady_clock::now())) {
            base::geom_log("[video] watch: Stalled -> stop the recording");
            reason = StopReason::stalled;
        } else if (min_free_mb > 0) {
            if (auto free_mb = free_space_mb(folder); free_mb && *free_mb < min_free_mb) {
                base::geom_log(fmt::format("[video] auto-stop: free space under {}MB", min_free_mb));
                reason = StopReason::low_disk;
            }
        }
        if (reason != StopReason::none) {
            // A stop of its own: the session's stop must not wait for this
            // thread, which is the one running it.
            stop_on_own_thread(reason, id);
            return;
        }
    }
}

std::expected<bool, std::string> Recorder::toggle_pause()
{
    bool english = m_services.settings ? m_services.settings().english : false;
    std::lock_guard lock(m_mutex);
    if (!m_session)
        return std::unexpected(pick(english, "録画していません", "Not recording"));
    auto& control = *m_session->control;
    auto now = std::chrono::steady_clock::now();
    if (control.paused.load()) {
        // Stamps go on from where they stopped: the paused span is taken out.
        auto span = std::chrono::duration_cast<std::chrono::microseconds>(now - *m_session->pause_started).count();
        control.paused_total_us.fetch_add(span);
        m_session->pause_started.reset();
        control.paused.store(false);
    } else {
        m_session->pause_started = now;
        control.paused.store(true);
    }
    // A paused recording lets the display sleep; the system stays awake.
    if (m_services.keep_awake)
        m_services.keep_awake->set_paused(control.paused.load());
    return control.paused.load();
}

std::expected<fs::path, std::string> Recorder::stop() { return stop_with(StopReason::none, std::nullopt); }

// The watch and the follower cannot stop the session on their own threads,
// which the stop joins.
void Recorder::stop_on_own_thread(StopReason reason, std::uint64_t id)
{
    {
        std::lock_guard lock(m_own_stops_mutex);
        ++m_own_stops;
    }
    // The count ends when the closure goes: after the stop, however it
    // ended, or at once when no thread could take it.
    std::shared_ptr<void> count(nullptr, [this](void*) {
        std::lock_guard lock(m_own_stops_mutex);
        --m_own_stops;
        m_own_stops_done.notify_all();
    });
    base::spawn_named(
        "ov-video-stop", [this, reason, id, count = std::move(count)] { (void)stop_with(reason, id); });
}

std::expected<fs::path, std::string> Recorder::stop_with(StopReason reason, std::optional<std::uint64_t> only_id)
{
    std::lock_guard stopping(m_stop_mutex);
    std::unique_ptr<Session> session;
    bool english = m_services.settings ? m_services.settings().english : false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_session || (only_id && m_session->id != *only_id))
            return std::unexpected(pick(english, "録画していません", "Not recording"));
        session = std::move(m_session);
    }
    // The saving guard comes before the recording guard goes, so the system
    // is never left free to sleep in between.
    KeepAwakeHold saving(m_services.keep_awake, GuardKind::saving);
    session->awake.reset();
    {
        std::lock_guard lock(m_saves_mutex);
        if (m_saves++ == 0)
            m_saving_since = std::chrono::steady_clock::now();
    }
    struct SaveDone {
        Recorder* recorder;
        ~SaveDone()
        {
            std::lock_guard lock(recorder->m_saves_mutex);
            --recorder->m_saves;
        }
    } save_done { this };
    m_services.taskbar.changed();
    return finish_session(std::move(session), reason);
}

std::expected<fs::path, std::string> Recorder::finish_session(std::unique_ptr<Session> session, StopReason reason)
{
    bool english = session->settings.english;
    // Two steps: the capture ends, then the file is placed.
    auto saving = m_services.taskbar.start("save");
    saving.set(0, 2);
    SaveProgressNotice notice([events = m_services.events](const SaveProgress& progress) {
        if (events)
            commands::emit(*events, commands::event::video_save_progress,
                commands::VideoSaveProgress { .id = progress.id,
                    .percent = progress.percent ? std::optional<double>(*progress.percent) : std::nullopt,
                    .done = progress.done });
    });
    if (m_services.events && !session->replay)
        commands::emit(*m_services.events, commands::event::video_stopping);
    session->follower.reset();
    if (session->follow)
        session->follow->active.store(false);
    session->watch_stop.store(true);
    if (session->watcher.joinable())
        session->watcher.join();
    if (session->audio)
        session->audio->stop();
    // Whatever the microphone wrote stays readable; the join decides on it.
    if (session->mic)
        if (auto finished = session->mic->finish(); !finished)
            base::geom_log(fmt::format("[video] stop: mic sidecar finish error {}", finished.error()));
    auto summary = session->capture->stop_and_join();
    // The windows come back once the last frame is taken and before the
    // save, which may take a while; the frame goes with the recording.
    if (m_services.hide_frame)
        m_services.hide_frame();
    if (m_services.exclusion)
        m_services.exclusion->set_capture_exclusion(std::nullopt);
    base::geom_log(fmt::format("[video] stop: {} frames, {} write errors", summary.frames, summary.write_errors));
    if (summary.error && reason == StopReason::none && session->control->write_failed.load())
        reason = StopReason::write_failed;
    saving.set(1, 2);
    if (m_services.session_ended)
        m_services.session_ended(view_of(*session));
    if (session->replay) {
        // What the buffer held goes with it; its saves wrote their own files.
        if (m_services.events)
            commands::emit(*m_services.events, commands::event::video_replay, false);
        if (reason != StopReason::none)
            emit_notice(reason_notice(reason, english));
        return fs::path();
    }

    std::expected<fs::path, std::string> placed;
    std::string as_recorded;
    if (session->parts) {
        // A part that did not close cleanly may be cut off: the parts are
        // then copied into a new file, which mends such a part, rather than
        // moved as they are.
        std::uint64_t unclosed = m_parts->wait_part_closed();
        if (unclosed > 0)
            base::geom_log(fmt::format("[video] stop: {} parts did not close cleanly", unclosed));
        auto saved = save_parts(*session, unclosed > 0 || summary.error.has_value());
        if (saved) {
            placed = saved->placed;
            as_recorded = as_recorded_notice(*saved, english);
        } else {
            placed = std::unexpected(saved.error());
        }
    } else if (summary.error && summary.frames_kept == 0) {
        // An animated image without a frame is no file: nothing is left that
        // a viewer would show as broken.
        std::error_code ignored;
        fs::remove(session->paths.output, ignored);
        placed = std::unexpected(summary.error.value());
    } else {
        // A capture or disk that failed midway leaves the file closed after
        // its last whole frame: what was recorded stays, as with an MP4.
        placed = session->paths.output;
    }
    if (!placed) {
        base::geom_log(fmt::format("[video] stop: join FAILED: {}", placed.error()));
        auto retry = session->parts ? failed_save_retry(session->paths.marker) : SaveRetry::none;
        if (retry == SaveRetry::shortly) {
            emit_notice(pick(english, "録画を保存できませんでした。少しあとにもう一度試します",
                "Couldn't save the recording. It will be tried again shortly"));
            place_later(session->paths);
        } else {
            emit_notice(retry == SaveRetry::next_start
                    ? pick(english, "録画を保存できませんでした。次の起動でもう一度試します",
                          "Couldn't save the recording. It will be tried again next time the app starts")
                    : pick(english, "録画を保存できませんでした", "Couldn't save the recording"));
        }
        if (m_services.events)
            commands::emit(*m_services.events, commands::event::video_stopped, std::optional<std::string>(""));
        return placed;
    }
    if (m_services.events)
        commands::emit(*m_services.events, commands::event::video_stopped, std::optional<std::string>(placed->string()));
    if (auto text = both_notices(reason_notice(reason, english), as_recorded, english); !text.empty())
        emit_notice(std::move(text));
    return placed;
}

std::optional<fs::path> Recorder::pending_roots_file() const
{
    if (!m_services.pending_roots_file)
        return std::nullopt;
    auto file = m_services.pending_roots_file();
    if (!file)
        return std::nullopt;
    return *file;
}

std::expected<JoinResult, std::string> Recorder::save_parts(Session& session, bool leave_out_unplayable)
{
    (void)m_jobs->try_mark(session.paths.marker);
    auto joined = join_recording_parts({ .paths = session.paths,
        .sidecar = session.mic ? std::optional<fs::path>(session.mic->path()) : std::nullopt,
        .leave_out_unplayable = leave_out_unplayable,
        .mic = m_services.mic });
    m_jobs->clear(session.paths.marker);
    if (!joined)
        return std::unexpected(joined.error().error);
    if (joined->kept_mic)
        tell_mic_kept(joined->kept_mic, joined->placed);
    if (m_services.video_placed)
        m_services.video_placed(joined->placed);
    return std::move(*joined);
}

void Recorder::tell_mic_kept(const std::optional<fs::path>& kept, const fs::path& recording)
{
    if (!m_services.events || !kept)
        return;
    // Kept under its own ".m4a" name the user can open; anything else is
    // the hidden sidecar, which no player shows.
    if (kept->extension() == ".m4a")
        commands::emit(*m_services.events, commands::event::video_mic_kept, kept->string());
    else
        commands::emit(*m_services.events, commands::event::video_mic_lost, recording.string());
}

void Recorder::place_later(const RecordingPaths& paths)
{
    // Listed so that the next start finds the recording even when the save
    // folder is another one by then.
    auto roots_file = pending_roots_file();
    fs::path root = paths.marker.parent_path();
    if (roots_file)
        if (auto listed = update_pending_roots(*roots_file, root, true); !listed)
            base::geom_log(fmt::format("[video] {}", listed.error()));
    spawn_place_later({ .paths = paths,
        .jobs = m_jobs,
        .place =
            [mic = m_services.mic, placed = m_services.video_placed](const RecordingPaths& p) -> std::expected<fs::path, std::string> {
                auto joined = join_recording_parts(
                    { .paths = p, .sidecar = recording_mic(p), .leave_out_unplayable = true, .mic = mic });
                if (!joined)
                    return std::unexpected(joined.error().error);
                if (placed)
                    placed(joined->placed);
                return joined->placed;
            },
        .announce =
            [this, liveness = m_liveness, roots_file, root, jobs = m_jobs](const fs::path& placed) {
                if (roots_file && !root_waits_for_placement(root, jobs.get()))
                    (void)update_pending_roots(*roots_file, root, false);
                std::lock_guard lock(liveness->mutex);
                if (!liveness->alive || !m_services.events)
                    return;
                // Opened at once unless the user is recording again.
                if (recording())
                    commands::emit(*m_services.events, commands::event::video_saved_later,
                        commands::VideoSavedLater { .path = placed.string(), .after_stop = true });
                else
                    commands::emit(*m_services.events, commands::event::video_saved_open,
                        commands::VideoSavedOpen { .path = placed.string() });
            },
        .interval = m_services.place_later_interval,
        .cancel = m_exiting });
}

void Recorder::emit_notice(std::string text)
{
    base::geom_log(fmt::format("[video] notice: {}", text));
    if (m_services.events)
        commands::emit(*m_services.events, commands::event::video_auto_stopped, text);
}

std::vector<fs::path> Recorder::recover(const fs::path& save_folder)
{
    std::optional<fs::path> live;
    {
        std::lock_guard lock(m_mutex);
        if (m_session && m_session->parts)
            live = m_session->paths.marker;
        else if (m_starting_marker)
            live = m_starting_marker;
    }
    std::vector<fs::path> placed;
    std::lock_guard lock(m_notice_mutex);
    // The folder's recordings report into it as they are placed.
    auto recovering = m_services.taskbar.start("recover");
    // A merge cut off by a crash puts its recording back first, before a
    // recovered recording could take the free name.
    restore_interrupted_merges(save_folder);
    auto notices = recover_folder(save_folder, live, m_services.mic);
    // Recordings put off under another save folder are placed there, where
    // they began; a root with nothing left waiting leaves the list.
    if (auto roots_file = pending_roots_file()) {
        auto current = (save_folder / parts_root_name).lexically_normal();
        for (const auto& root : read_pending_roots(*roots_file)) {
            if (root.lexically_normal() != current) {
                restore_interrupted_merges(root.parent_path());
                auto more = recover_folder(root.parent_path(), live, m_services.mic);
                notices.insert(notices.end(), more.begin(), more.end());
            }
            if (!root_waits_for_placement(root, m_jobs.get()))
                (void)update_pending_roots(*roots_file, root, false);
        }
    }
    recovering.end();
    for (const auto& notice : notices) {
        bool recovered = notice.kind == "recovered";
        if (recovered)
            placed.push_back(notice.path);
        if (recovered && m_services.video_placed)
            m_services.video_placed(notice.path);
        if (notice.kind == "kept")
            m_last_kept = notice.path;
        m_notices.push_back({ notice.kind, notice.kind == "kept" ? std::string() : notice.path.filename().string(),
            recovered ? notice.path.string() : std::string() });
    }
    if (!m_notices.empty() && m_services.events)
        commands::emit(*m_services.events, commands::event::video_recovery_notice);
    return placed;
}

std::optional<fs::path> Recorder::last_kept_folder() const
{
    std::lock_guard lock(m_notice_mutex);
    return m_last_kept;
}

std::vector<std::array<std::string, 3>> Recorder::take_notices()
{
    std::lock_guard lock(m_notice_mutex);
    return std::exchange(m_notices, {});
}

}
