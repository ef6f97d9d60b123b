#pragma once

// The recorder: at most one recording at a time, from its start (name, work
// folder and recovery record, writer, capture thread, sound) through pause
// and resume to its stop, which finishes the writer and places the finished
// file in the save folder. A recording the process could not finish is
// placed by recover() at the next start.
//
// Thread-safe: the commands, the tray and the recording's own watcher call
// it from their threads. start() and stop() block their caller (the stop
// until the file is placed, a few seconds for a long recording).

#include "commands/events.h"
#include "commands/events.generated.h"
#include "platform/desktop_windows.h"
#include "platform/screen_grab.h"
#include "recorder/audio_feed.h"
#include "recorder/capture_exclusion.h"
#include "recorder/capture_thread.h"
#include "recorder/frame_overlay.h"
#include "recorder/keep_awake.h"
#include "recorder/part_files.h"
#include "recorder/place_later.h"
#include "recorder/placement.h"
#include "recorder/window_follow.h"
#include "recorder/work_folder.h"
#include "shell/taskbar_progress.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::recorder {

namespace fs = std::filesystem;

// The settings a recording reads when it starts.
struct RecordingSettings {
    std::string format = "mp4"; // "mp4", "gif", "webp"; anything else is MP4
    std::uint32_t fps = 30;
    std::uint32_t bitrate = 8'000'000;
    std::uint32_t segment_minutes = 10;
    std::uint64_t min_free_mb = 1024;
    bool follow_window = true;
    bool stop_on_window_close = true;
    bool english = false;
    OverlaySettings overlay;
};

// Why a recording ended by itself.
enum class StopReason {
    none,
    screen_ended,
    window_ended,
    window_closed,
    write_failed,
    // The file stopped growing while frames went on being sent.
    stalled,
    low_disk,
    webp_full,
};

// What a start asks for, in desktop pixels.
struct StartRequest {
    // One-based monitor number; absent: the monitor under `pointer`, or
    // without one the primary monitor.
    std::optional<std::size_t> monitor_index;
    // Where the pointer was when the user asked (the hotkey, the tray): the
    // first monitor holding it is recorded, else the first monitor.
    std::optional<platform::DesktopPoint> pointer;
    // A region of the desktop; absent: the whole monitor.
    std::optional<platform::ScreenRect> region;
    // Record this top-level window itself (its own pixels, wherever it moves).
    std::optional<std::uint64_t> window;
    // The replay buffer: the encoded video and sound go here, no file; its
    // stop places nothing. Starts emit "video-replay" true, stops false.
    std::optional<platform::VideoPacketSink> replay;
};

struct RecorderServices {
    platform::ScreenGrab* screen = nullptr;
    std::function<std::expected<fs::path, std::string>()> save_folder;
    std::function<RecordingSettings()> settings;
    // The recording's sound; empty or null: no sound track. `mic_apart`: a
    // recording keeps the microphone as a track of its own, laid out when it
    // is saved; the replay buffer, which keeps one track, asks it mixed in.
    std::function<std::unique_ptr<AudioFeed>(bool mic_apart)> make_audio_feed;
    // The overlay of a recording whose area's top-left corner is at
    // (origin x, origin y) on the desktop; empty or null: frames go as
    // captured.
    std::function<std::unique_ptr<FrameOverlay>(const OverlayConfig&, std::int32_t, std::int32_t)> make_overlay;
    commands::EventSink* events = nullptr; // null: no events
    // The local time as "%Y%m%d_%H%M%S"; empty: the system's local time.
    std::function<std::string()> time_text;
    // The names a recording started now in `folder` may take (the user's
    // file-name pattern after `recording_name_prefix` and "_", file names
    // ending in "." and `extension`); empty, or no name: the prefix, "_" and
    // the time text.
    std::function<pixels::NameCandidates(const fs::path& folder, std::string_view extension)> recording_names;
    // What a region recording tied to a window asks about that window when
    // the window cannot be recorded on its own; empty: the region stays put.
    WindowProbe window_probe;
    // How long a recording that could not be placed at its stop waits
    // between its 30 further tries.
    std::chrono::milliseconds place_later_interval = std::chrono::seconds(60);
    // The file listing the parts roots with recordings placed later
    // (pending_roots.h); empty, or an error: none is kept.
    std::function<std::expected<fs::path, std::string>()> pending_roots_file;
    // How long a start waits for its capture thread to open the screen
    // reader and the writer.
    CaptureInitLimits capture_init;
    // How often the watcher looks at the disk and the capture thread.
    std::chrono::milliseconds watch_interval { 500 };
    // How long an MP4 recording's files may stay the same size while frames
    // are sent before the recording is stopped as stalled (the encoder or
    // the disk hangs): the encoder pushes a fragment about every second.
    std::chrono::milliseconds stall_limit = std::chrono::seconds(10);
    // The finish ("save") and recovery ("recover") progress, and the
    // session's begin and end for the taskbar's mark; empty: none.
    shell::TaskbarLink taskbar;
    // Keeps the program's own windows off the recorded area while a
    // session runs; null: they are recorded like any other.
    CaptureExclusion* exclusion = nullptr;
    // Held for the machine while recording and saving; null: none.
    KeepAwake* keep_awake = nullptr;
    // The border frame around the recorded area, which lies just outside
    // it: shown (or moved) around an area, hidden. A recording shows it from
    // its start to its stop, moving it with a followed or recorded window;
    // the replay buffer shows none. Any thread; empty: no frame.
    std::function<void(const platform::ScreenRect& area)> show_frame;
    std::function<void()> hide_frame;
    // Told when a session has started and once it has stopped (its capture
    // ended), on the starting and the stopping thread; empty: nobody.
    std::function<void(const SessionView&)> session_began;
    std::function<void(const SessionView&)> session_ended;
    // The microphone's work when a recording that kept it apart is saved;
    // empty: its sidecar stays beside the recording untouched.
    MicWork mic;
    // Told of each video the recorder has put in place (after a stop, a
    // later try or a recovery), for its library thumbnail; empty: nobody.
    std::function<void(const fs::path&)> video_placed;
};

// A whole monitor's rectangle, or the region fitted into the monitor that
// holds its centre: even sizes of at least 32 px, entirely on that monitor.
struct FittedArea {
    platform::Monitor monitor;
    std::optional<platform::CropBox> crop; // monitor pixels
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
std::expected<FittedArea, std::string> fit_area(
    const std::vector<platform::Monitor>& monitors, const StartRequest& request);

class Recorder {
public:
    explicit Recorder(RecorderServices services);
    // Stops a running recording and places what it wrote (bounded by the
    // writer's finish).
    ~Recorder();

    // Starts a recording; the finished file's path. Fails with "すでに録画中です"
    // while one runs or starts, or with the step that failed; nothing stays
    // behind. Blocks for the start's own work (the sound, the encoder, the
    // screen reader), never for a reader of the session.
    std::expected<fs::path, std::string> start(const StartRequest& request);
    // The desktop area `request` would record now; none when no monitor
    // holds it. Any thread; does not wait for a start.
    std::optional<platform::ScreenRect> fitted_area(const StartRequest& request) const;
    // Ends the recording and places its file; the file's path. Fails with
    // "録画していません" / "Not recording" when none runs, or with the reason
    // the file could not be placed (the work folder then stays for recover()).
    std::expected<fs::path, std::string> stop();
    // Pauses or resumes; true when paused now. Fails when nothing records.
    std::expected<bool, std::string> toggle_pause();
    // Whether a session runs. Never waits for a start or a stop: a start
    // holds the session lock only to claim itself and to store its session.
    bool recording() const;
    // As recording(), also true while a start is under way or a stop holds
    // the session lock.
    bool recording_now() const;
    // Whether a start is under way (its session not stored yet).
    bool starting() const;
    bool paused() const;
    // When the saves under way began (the count last rose from 0); none
    // when no stopped recording is being saved.
    std::optional<std::chrono::steady_clock::time_point> saving_since() const;
    // Whether the running session is the replay buffer.
    bool replay_running() const;
    std::optional<SessionView> session_view() const;
    // The area the last recording (not the replay buffer) recorded when it
    // started, desktop pixels; none before the first. Any thread.
    std::optional<platform::ScreenRect> last_recorded_area() const;

    // Places every recording left in `save_folder`'s work folders by a
    // process that could not finish it; the paths placed. Skips the running
    // recording's folder and keeps a notice of each recording it tried.
    std::vector<fs::path> recover(const fs::path& save_folder);
    // The notices of recover() not taken yet, each once: [kind, file name,
    // placed path] with kind "recovered", "retry" or "kept".
    std::vector<std::array<std::string, 3>> take_notices();
    // The work folder of the last recording recover() kept (could not
    // place), for the user to look at; none when none was kept.
    std::optional<fs::path> last_kept_folder() const;

private:
    struct Session;
    void watch(std::uint64_t id);
    // Where a region recording follows `window` from, when it can.
    std::optional<FollowTarget> area_follow_target(std::uint64_t window, const FittedArea& area) const;
    std::expected<fs::path, std::string> finish_session(std::unique_ptr<Session> session, StopReason reason);
    std::expected<fs::path, std::string> stop_with(StopReason reason, std::optional<std::uint64_t> only_id);
    void stop_on_own_thread(StopReason reason, std::uint64_t id);
    void emit_notice(std::string text);
    void place_later(const RecordingPaths& paths);
    std::optional<fs::path> pending_roots_file() const;
    // The recording's placement after its stop: joined, the microphone laid
    // out, moved into place, the user told where the microphone went.
    std::expected<JoinResult, std::string> save_parts(Session& session, bool leave_out_unplayable);
    void tell_mic_kept(const std::optional<fs::path>& kept, const fs::path& recording);
    static SessionView view_of(const Session& session);

    RecorderServices m_services;
    std::shared_ptr<PartBook> m_parts = std::make_shared<PartBook>();
    std::shared_ptr<SaveJobs> m_jobs = std::make_shared<SaveJobs>();
    // Whether the recorder still stands, for the tries placing a recording
    // later, which outlive a stop (and may outlive the recorder).
    struct Liveness {
        std::mutex mutex;
        bool alive = true;
    };
    std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
    std::shared_ptr<std::atomic<bool>> m_exiting = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex m_mutex; // guards the four members below
    std::unique_ptr<Session> m_session;
    // A start claimed the recorder and has not stored its session yet; the
    // recovery record it made, once it has one.
    bool m_starting = false;
    std::optional<fs::path> m_starting_marker;
    std::optional<platform::ScreenRect> m_last_area;
    std::mutex m_stop_mutex; // one stop at a time
    // Stops a session's own threads ask for run on threads of their own;
    // the recorder outlives every one of them.
    std::mutex m_own_stops_mutex;
    std::condition_variable m_own_stops_done;
    std::size_t m_own_stops = 0;
    std::atomic<std::uint64_t> m_session_counter { 0 };
    mutable std::mutex m_saves_mutex;
    std::uint64_t m_saves = 0;
    std::chrono::steady_clock::time_point m_saving_since;
    mutable std::mutex m_notice_mutex;
    std::vector<std::array<std::string, 3>> m_notices;
    std::optional<fs::path> m_last_kept;
};

}
