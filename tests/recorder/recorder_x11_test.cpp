#include "capture/x_server.h"
#include "capture/program_support.h"

#include <X11/Xutil.h>

#include "../platform/fakes.h"
#include "hud/face.h"
#include "recorder/mic_layout.h"
#include "hud/module.h"
#include "hud/recording_status.h"
#include "files.h"
#include "needs.h"
#include "platform/desktop_windows.h"
#include "platform/video_frames.h"
#include "platform/window_manager.h"
#include "recorder/recorder.h"
#include "recorder/recorder_support.h"

#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>

namespace orvane::recorder {
namespace {

    using namespace std::chrono_literals;
    using testing::ScratchFolder;
    using testing::XServer;

    class SeenEvents final : public commands::EventSink {
    public:
        void emit(std::string_view event, std::string payload) override
        {
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(std::string(event), std::move(payload));
        }
        std::vector<std::string> payloads_of(std::string_view event)
        {
            std::lock_guard lock(m_mutex);
            std::vector<std::string> found;
            for (const auto& [name, payload] : m_events)
                if (name == event)
                    found.push_back(payload);
            return found;
        }

    private:
        std::mutex m_mutex;
        std::vector<std::pair<std::string, std::string>> m_events;
    };

    // Keeps a window's pixels changing (a new colour or, with `noise`, new
    // random pixels every 10 ms) from a connection of its own, as a video
    // or a scrolling page would.
    class Animator {
    public:
        Animator(const std::string& display_name, Window window, int width, int height, bool noise = false)
        {
            m_thread = std::thread([=, this] {
                Display* d = XOpenDisplay(display_name.c_str());
                GC gc = XCreateGC(d, window, 0, nullptr);
                std::mt19937 random(7);
                std::vector<std::uint32_t> pixels(std::size_t(width) * height);
                XImage* image = XCreateImage(d, DefaultVisual(d, 0), 24, ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
                    unsigned(width), unsigned(height), 32, 0);
                for (std::uint32_t n = 0; !m_stop.load(); ++n) {
                    if (noise) {
                        for (auto& p : pixels)
                            p = random();
                        XPutImage(d, window, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
                    } else {
                        XSetForeground(d, gc, (n * 0x10305) & 0x00ffffff);
                        XFillRectangle(d, window, gc, 0, 0, unsigned(width), unsigned(height / 2));
                    }
                    XSync(d, False);
                    std::this_thread::sleep_for(10ms);
                }
                image->data = nullptr;
                XDestroyImage(image);
                XFreeGC(d, gc);
                XCloseDisplay(d);
            });
        }
        ~Animator()
        {
            m_stop.store(true);
            m_thread.join();
        }

    private:
        std::atomic<bool> m_stop { false };
        std::thread m_thread;
    };

    // The server's grabs as they are; the doubles below change one answer.
    class ForwardingGrab : public platform::ScreenGrab {
    public:
        explicit ForwardingGrab(std::unique_ptr<platform::ScreenGrab> grab)
            : m_grab(std::move(grab))
        {
        }
        std::expected<std::vector<platform::Monitor>, std::string> monitors() override { return m_grab->monitors(); }
        std::optional<std::string> primary_rotation() override { return m_grab->primary_rotation(); }
        std::expected<std::unique_ptr<platform::MonitorReader>, std::string> open_monitor_reader(
            const platform::Monitor& monitor) override
        {
            return m_grab->open_monitor_reader(monitor);
        }
        std::expected<platform::BgraFrame, std::string> grab_rect(const platform::ScreenRect& rect) override
        {
            return m_grab->grab_rect(rect);
        }
        std::expected<std::unique_ptr<platform::MonitorCapture>, std::string> start_monitor_capture(
            const platform::Monitor& monitor, platform::FrameHandler handler) override
        {
            return m_grab->start_monitor_capture(monitor, std::move(handler));
        }
        std::expected<platform::BgraFrame, std::string> grab_window(std::uint64_t window) override
        {
            return m_grab->grab_window(window);
        }
        platform::HiddenWindows hide_own_windows(const platform::ScreenRect& area) override
        {
            return m_grab->hide_own_windows(area);
        }
        void restore_own_windows(const platform::HiddenWindows& hidden) override { m_grab->restore_own_windows(hidden); }

    private:
        std::unique_ptr<platform::ScreenGrab> m_grab;
    };

    // The server's grabs, with a window's own pixels refused: a server
    // without the composite extension.
    class NoWindowPixels final : public ForwardingGrab {
    public:
        using ForwardingGrab::ForwardingGrab;
        std::expected<platform::BgraFrame, std::string> grab_window(std::uint64_t) override
        {
            return std::unexpected(std::string("no composite extension"));
        }
    };

    // A screen whose first frame comes back `delay` after the screen was
    // read, as the first grab of a large screen does on a loaded machine.
    class SlowFirstFrame final : public ForwardingGrab {
    public:
        SlowFirstFrame(std::unique_ptr<platform::ScreenGrab> grab, std::chrono::milliseconds delay)
            : ForwardingGrab(std::move(grab))
            , m_delay(delay)
        {
        }
        std::expected<std::unique_ptr<platform::MonitorReader>, std::string> open_monitor_reader(
            const platform::Monitor& monitor) override
        {
            auto inner = ForwardingGrab::open_monitor_reader(monitor);
            if (!inner)
                return inner;
            return std::make_unique<Reader>(std::move(*inner), m_delay);
        }

    private:
        class Reader final : public platform::MonitorReader {
        public:
            Reader(std::unique_ptr<platform::MonitorReader> inner, std::chrono::milliseconds delay)
                : m_inner(std::move(inner))
                , m_delay(delay)
            {
            }
            std::uint32_t width() const override { return m_inner->width(); }
            std::uint32_t height() const override { return m_inner->height(); }
            std::expected<platform::AcquiredFrame, platform::AcquireError> acquire(
                std::chrono::milliseconds timeout, const std::optional<platform::CropBox>& crop) override
            {
                auto frame = m_inner->acquire(timeout, crop);
                if (std::exchange(m_first, false))
                    std::this_thread::sleep_for(m_delay);
                return frame;
            }
            void recycle(std::vector<std::uint8_t> bytes) override { m_inner->recycle(std::move(bytes)); }

        private:
            std::unique_ptr<platform::MonitorReader> m_inner;
            std::chrono::milliseconds m_delay;
            bool m_first = true;
        };
        std::chrono::milliseconds m_delay;
    };

    // A feed that cannot start: no sound server to reach.
    class RefusedFeed final : public AudioFeed {
    public:
        std::expected<void, std::string> start(std::function<void(AudioChunk&&)>) override
        {
            return std::unexpected(std::string("sound server: Connection refused"));
        }
        void stop() override { }
        int track_count() const override { return 1; }
    };

    // A tone whose first chunk comes `delay` after the feed started, as an
    // output's monitor opened just now delivers: no sound before it exists.
    class LateToneFeed final : public AudioFeed {
    public:
        explicit LateToneFeed(std::chrono::milliseconds delay)
            : m_delay(delay)
        {
        }
        ~LateToneFeed() override { stop(); }
        std::expected<void, std::string> start(std::function<void(AudioChunk&&)> on_chunk) override
        {
            m_starter = std::thread([this, on_chunk = std::move(on_chunk)]() mutable {
                std::unique_lock lock(m_mutex);
                if (!m_stopped.wait_for(lock, m_delay, [this] { return m_stop; }))
                    (void)m_tone.start(std::move(on_chunk));
            });
            return {};
        }
        void stop() override
        {
            {
                std::lock_guard lock(m_mutex);
                m_stop = true;
            }
            m_stopped.notify_all();
            if (m_starter.joinable())
                m_starter.join();
            m_tone.stop();
        }
        int track_count() const override { return 1; }

    private:
        std::chrono::milliseconds m_delay;
        testing::ToneFeed m_tone;
        std::mutex m_mutex;
        std::condition_variable m_stopped;
        bool m_stop = false;
        std::thread m_starter;
    };

    enum class Sound {
        none,
        tone,
        late_tone,
        refused,
    };

    enum class WindowPixels {
        none,
        readable,
        refused,
    };

    struct Rig {
        explicit Rig(XServer& server, fs::path save_folder, RecordingSettings settings = {}, Sound sound = Sound::tone,
            WindowPixels window_pixels = WindowPixels::readable, CaptureExclusion* exclusion = nullptr, int sound_tracks = 1,
            std::unique_ptr<platform::ScreenGrab> grab = nullptr)
            : screen(grab                                 ? std::move(grab)
                      : window_pixels == WindowPixels::refused
                      ? std::make_unique<NoWindowPixels>(platform::make_linux_screen_grab(server.name()))
                      : platform::make_linux_screen_grab(server.name()))
            , desktop(platform::make_linux_desktop_windows(server.name()))
            , window_manager(platform::make_linux_window_manager(server.name()))
            , folder(std::move(save_folder))
        {
            settings.english = true;
            recorder = std::make_unique<Recorder>(RecorderServices {
                .screen = screen.get(),
                .save_folder = [this]() -> std::expected<fs::path, std::string> { return folder; },
                .settings = [settings] { return settings; },
                .make_audio_feed = sound == Sound::none
                    ? std::function<std::unique_ptr<AudioFeed>(bool)>()
                    : [sound, sound_tracks](bool) -> std::unique_ptr<AudioFeed> {
                          if (sound == Sound::refused)
                              return std::make_unique<RefusedFeed>();
                          if (sound == Sound::late_tone)
                              return std::make_unique<LateToneFeed>(400ms);
                          return std::make_unique<testing::ToneFeed>(sound_tracks);
                      },
                .events = &events,
                .time_text = [] { return std::string("20250131_235959"); },
                .window_probe = { .frame = [this](std::uint64_t window) { return desktop->frame_bounds(window); },
                    .minimized = [this](std::uint64_t window) { return window_manager->minimized(window); } },
                .watch_interval = 100ms,
                .taskbar = taskbar_link(),
                .exclusion = exclusion,
                .show_frame =
                    [this](const platform::ScreenRect& r) {
                        std::lock_guard lock(frame_mutex);
                        frame_calls.push_back(fmt::format("frame {},{} {}x{}", r.x, r.y, r.width, r.height));
                    },
                .hide_frame =
                    [this] {
                        std::lock_guard lock(frame_mutex);
                        frame_calls.push_back("frame hidden");
                    },
                .mic = recorder::recording_mic_work(),
            });
            taskbar.set_hook([this](std::uint32_t word) {
                std::lock_guard lock(taskbar_mutex);
                taskbar_words.push_back(word);
            });
            std::lock_guard lock(taskbar_mutex);
            held = recorder.get();
        }
        // The sender may ask while the recorder goes.
        ~Rig()
        {
            std::lock_guard lock(taskbar_mutex);
            held = nullptr;
        }
        // The taskbar's last applied word once its sender is idle.
        std::uint32_t taskbar_word()
        {
            EXPECT_TRUE(taskbar.wait_idle(3s));
            std::lock_guard lock(taskbar_mutex);
            return taskbar_words.empty() ? ~0u : taskbar_words.back();
        }
        // The progress link, noting each entry's label.
        windowing::TaskbarLink taskbar_link()
        {
            auto link = taskbar.link();
            link.begin = [this, begin = link.begin](std::string_view label) {
                std::lock_guard lock(taskbar_mutex);
                taskbar_labels.emplace_back(label);
                return begin(label);
            };
            return link;
        }
        // What the border frame was told, in order.
        std::vector<std::string> frames_told()
        {
            std::lock_guard lock(frame_mutex);
            return frame_calls;
        }
        bool frame_told(const std::string& call)
        {
            auto told = frames_told();
            return std::find(told.begin(), told.end(), call) != told.end();
        }
        std::mutex frame_mutex;
        std::vector<std::string> frame_calls;
        std::unique_ptr<platform::ScreenGrab> screen;
        std::unique_ptr<platform::DesktopWindows> desktop;
        std::unique_ptr<platform::WindowManager> window_manager;
        fs::path folder;
        SeenEvents events;
        std::mutex taskbar_mutex;
        std::vector<std::uint32_t> taskbar_words;
        std::vector<std::string> taskbar_labels;
        Recorder* held = nullptr;
        windowing::TaskbarProgress taskbar { [this] {
            std::lock_guard lock(taskbar_mutex);
            return held && held->recording();
        } };
        std::unique_ptr<Recorder> recorder;
    };

    double seconds_since(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    TEST(RecorderX11, FullScreenAndRegionRecordingsHaveTheirSizeRateDurationAndStreams)
    {
        ASSERT_TRUE(testing::tool_available("ffprobe"));
        XServer server(1280, 720, { { "A", 0, 0, 1280, 720 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        Window window = server.open_window(80, 60, 600, 400, 0x204060, false);
        Animator animator(server.name(), window, 600, 400);
        struct Case {
            const char* name;
            StartRequest request;
            int width, height;
        };
        const std::vector<Case> cases = {
            { "full screen", {}, 1280, 720 },
            { "region", { .region = platform::ScreenRect { 100, 100, 320, 240 } }, 320, 240 },
            // Odd sizes become even; a region past the right edge moves onto the monitor.
            { "odd region at the edge", { .region = platform::ScreenRect { 1100, 500, 301, 99 } }, 300, 98 },
        };
        for (const auto& c : cases) {
            ScratchFolder scratch;
            testing::ScopedUmask strict(077);
            Rig rig(server, scratch.path());
            auto started = rig.recorder->start(c.request);
            ASSERT_TRUE(started) << c.name << ": " << started.error();
            auto begun = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(2s);
            auto stopped = rig.recorder->stop();
            double wall = seconds_since(begun);
            ASSERT_TRUE(stopped) << c.name << ": " << stopped.error();
            EXPECT_EQ(*stopped, scratch.path() / "OV_Video_20250131_235959.mp4") << c.name;
            // The work folder and its record go once the file is placed.
            EXPECT_FALSE(fs::exists(scratch.path() / ".ovrec")) << c.name;
            // Readable by all as the captures are, though the umask is strict.
            EXPECT_EQ(testing::mode_of(*stopped), 0644u) << c.name;

            auto probed = testing::probe(*stopped, true);
            const auto* video = testing::stream_of(probed, "video");
            const auto* audio = testing::stream_of(probed, "audio");
            ASSERT_TRUE(video && audio) << c.name << ": " << probed.dump();
            EXPECT_EQ((*video)["codec_name"], "h264") << c.name;
            EXPECT_EQ((*video)["width"], c.width) << c.name;
            EXPECT_EQ((*video)["height"], c.height) << c.name;
            EXPECT_EQ((*audio)["codec_name"], "aac") << c.name;
            // A starved machine can leave most slots of the 2 s empty: only
            // the frames that came are checked here.
            auto times = testing::video_packet_times(probed);
            ASSERT_GE(times.size(), 2u) << c.name;
            double duration = std::stod(probed["format"]["duration"].get<std::string>());
            // One frame's length after the last frame's start.
            EXPECT_NEAR(duration, times.back() + 1.0 / 30, 1.0 / 30) << c.name;
            EXPECT_EQ((*video)["r_frame_rate"], "30/1") << c.name;
            // How many slots a loaded machine leaves empty is the benchmark's
            // to count; the file never lasts longer than the recording did.
            EXPECT_LE(duration, wall + 2.0 / 30) << c.name;
            EXPECT_EQ(rig.events.payloads_of("video-stopped"), std::vector<std::string> { "\"" + stopped->string() + "\"" });
        }
    }

    TEST(RecorderX11, TheMicrophoneKeptApartIsMixedIntoTheSavedRecording)
    {
        ASSERT_TRUE(testing::tool_available("ffprobe"));
        XServer server(640, 480, { { "A", 0, 0, 640, 480 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        Window window = server.open_window(0, 0, 640, 480, 0x204060, false);
        Animator animator(server.name(), window, 640, 480);
        ScratchFolder scratch;
        Rig rig(server, scratch.path(), {}, Sound::tone, WindowPixels::readable, nullptr, 2);
        ASSERT_TRUE(rig.recorder->start({}));
        fs::path sidecar = scratch.path() / "OV_Video_20250131_235959.micaudio";
        // The microphone has its own file while recording, named in the record.
        EXPECT_TRUE(fs::exists(sidecar));
        EXPECT_EQ(read_marker(scratch.path() / ".ovrec" / "OV_Video_20250131_235959.json")->mic, sidecar.string());
        std::this_thread::sleep_for(2s);
        auto stopped = rig.recorder->stop();
        ASSERT_TRUE(stopped) << stopped.error();
        auto probed = testing::probe(*stopped);
        std::vector<std::string> kinds;
        for (const auto& stream : probed["streams"])
            kinds.push_back(stream["codec_type"].get<std::string>());
        EXPECT_EQ(kinds, (std::vector<std::string> { "video", "audio", "audio", "audio" })) << probed.dump();
        // Both sounds start with the first frame and end at the stop, whatever
        // frames a loaded machine left out.
        double mic_seconds = std::stod(probed["streams"][3]["duration"].get<std::string>());
        double system_seconds = std::stod(probed["streams"][2]["duration"].get<std::string>());
        EXPECT_NEAR(mic_seconds, system_seconds, 0.1);
        EXPECT_FALSE(fs::exists(sidecar));
        EXPECT_FALSE(fs::exists(scratch.path() / ".ovrec"));
        EXPECT_TRUE(rig.events.payloads_of("video-mic-kept").empty());
    }

    TEST(RecorderX11, ARecordingsSoundStartsWithItsFirstFrame)
    {
        struct Case {
            const char* what;
            Sound sound;
            std::chrono::milliseconds first_frame_delay;
        };
        const Case cases[] = {
            // The sound heard while the first frame is read belongs after it.
            { "a first frame 400 ms in coming", Sound::tone, 400ms },
            // The picture waits for a sound that starts late.
            { "a sound 400 ms late", Sound::late_tone, 0ms },
        };
        ScratchFolder scratch;
        XServer server(640, 480, { { "A", 0, 0, 640, 480 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        Animator animator(server.name(), server.open_window(0, 0, 640, 480, 0x204060, false), 640, 480);
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        for (const auto& c : cases) {
            const fs::path folder = scratch.path() / c.what;
            fs::create_directories(folder);
            Rig rig(server, folder, {}, c.sound, WindowPixels::readable, nullptr, 1,
                std::make_unique<SlowFirstFrame>(platform::make_linux_screen_grab(server.name()), c.first_frame_delay));
            auto started = rig.recorder->start({});
            ASSERT_TRUE(started) << c.what << ": " << started.error();
            std::this_thread::sleep_for(1500ms);
            auto stopped = rig.recorder->stop();
            ASSERT_TRUE(stopped) << c.what << ": " << stopped.error();
            // The tone from the file's first moments on, not a silence where
            // the frames ran ahead of the sound.
            auto sound = testing::decoded_audio(*stopped, 0, true);
            ASSERT_FALSE(sound.empty()) << c.what;
            EXPECT_GT(testing::tone_level_throughout(sound, 440, 0.05, 0.35), 0.25) << c.what;
            EXPECT_GT(testing::tone_level_throughout(sound, 440, 0.5, 1.0), 0.25) << c.what;
        }
    }

    TEST(RecorderX11, SecondStartAndStopWhenIdleAreRefused)
    {
        XServer server(640, 480, { { "A", 0, 0, 640, 480 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        ScratchFolder scratch;
        Rig rig(server, scratch.path(), {}, Sound::none);
        auto idle = rig.recorder->stop();
        ASSERT_FALSE(idle);
        EXPECT_EQ(idle.error(), "Not recording");
        auto paused = rig.recorder->toggle_pause();
        ASSERT_FALSE(paused);
        EXPECT_EQ(paused.error(), "Not recording"); // in the interface's language, as the stop's
        ASSERT_TRUE(rig.recorder->start({}));
        auto again = rig.recorder->start({});
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "すでに録画中です");
        auto bad_monitor = fit_area({ { { 0, 0, 640, 480 }, true, "A" } }, { .monitor_index = 2 });
        EXPECT_EQ(bad_monitor.error(), "モニタ取得: NotFound");
        EXPECT_EQ(fit_area({ { { 0, 0, 640, 480 }, true, "A" } }, { .monitor_index = 0 }).error(),
            "モニタ取得: IndexIsLowerThanOne");
        auto st = rig.recorder->stop(); EXPECT_TRUE(st) << st.error();
    }

    // A stop pressed while the recording started (the gates stop it as soon
    // as its session stands) ends it before its first frame's interval, or
    // before its first frame: the file still holds that frame, playable.
    TEST(RecorderX11, ARecordingStoppedTheMomentItStartedIsSavedWithItsFirstFrame)
    {
        ASSERT_TRUE(testing::tool_available("ffprobe"));
        XServer server(640, 480, { { "A", 0, 0, 640, 480 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        ScratchFolder scratch;
        Rig rig(server, scratch.path(), {}, Sound::none);
        ASSERT_TRUE(rig.recorder->start({}));
        auto stopped = rig.recorder->stop();
        ASSERT_TRUE(stopped) << stopped.error();
        auto probed = testing::probe(*stopped, true);
        const auto* video = testing::stream_of(probed, "video");
        ASSERT_NE(video, nullptr) << probed.dump();
        EXPECT_EQ((*video)["width"], 640);
        EXPECT_FALSE(testing::video_packet_times(probed).empty());
        EXPECT_GT(std::stod(probed["format"]["duration"].get<std::string>()), 0.0);
        EXPECT_TRUE(rig.events.payloads_of("video-auto-stopped").empty()) << "a save failure was told";
    }

    TEST(RecorderX11, TheTaskbarMarkFollowsTheSessionAndTheSaveEndsItsBar)
    {
        XServer server(640, 480, { { "A", 0, 0, 640, 480 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        ScratchFolder scratch;
        Rig rig(server, scratch.path(), {}, Sound::none);
        ASSERT_TRUE(rig.recorder->start({}));
        // The mark alone: no operation runs.
        EXPECT_EQ(rig.taskbar_word(), 1u);
        std::this_thread::sleep_for(600ms);
        ASSERT_TRUE(rig.recorder->stop());
        EXPECT_EQ(rig.taskbar_word(), 0u);
        std::lock_guard lock(rig.taskbar_mutex);
        EXPECT_EQ(rig.taskbar_labels, std::vector<std::string> { "save" });
    }

    TEST(RecorderX11, PauseAndResumeLeaveNoGapInTheTimestamps)
    {
        ASSERT_TRUE(testing::tool_available("ffprobe"));
        XServer server(640, 480, { { "A", 0, 0, 640, 480 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        Window window = server.open_window(0, 0, 640, 480, 0x000000, false);
        Animator animator(server.name(), window, 640, 480);
        ScratchFolder scratch;
        Rig rig(server, scratch.path());
        ASSERT_TRUE(rig.recorder->start({}));
        auto begun = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(rig.recorder->toggle_pause(), true);
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(rig.recorder->toggle_pause(), false);
        std::this_thread::sleep_for(1s);
        auto stopped = rig.recorder->stop();
        double wall = seconds_since(begun);
        ASSERT_TRUE(stopped) << stopped.error();
        auto probed = testing::probe(*stopped, true);
        auto times = testing::video_packet_times(probed);
        ASSERT_GT(times.size(), 10u);
        double widest = 0;
        for (std::size_t i = 1; i < times.size(); ++i)
            widest = std::max(widest, times[i] - times[i - 1]);
        // The resume costs a frame slot or two (more on a loaded machine);
        // a jump would be the pause's 1.5 s.
        EXPECT_LT(widest, 0.5);
        // The 1.5 s of the pause are not in the file, for frames or sound.
        double duration = std::stod(probed["format"]["duration"].get<std::string>());
        EXPECT_LE(duration, wall - 1.5 + 2.0 / 30);
        EXPECT_GT(duration, 1.0);
        const auto* audio = testing::stream_of(probed, "audio");
        ASSERT_TRUE(audio);
        // Sound kept through the pause would be 1.5 s longer; the tone's
        // last chunks may still be due when its feed is stopped.
        EXPECT_NEAR(std::stod((*audio)["duration"].get<std::string>()), duration, 0.25);
    }

    // A red 320 x 240 window at (40, 40) under a window manager, recorded
    // on its own.
    struct RecordedWindow {
        XServer server { 1280, 720, { { "A", 0, 0, 1280, 720 } }, true };
        ScratchFolder scratch;
        Window target = 0;
        std::unique_ptr<Rig> rig;

        std::expected<fs::path, std::string> start()
        {
            if (!server.ok())
                return std::unexpected(server.error());
            target = server.open_window(40, 40, 320, 240, 0xff0000, false);
            rig = std::make_unique<Rig>(server, scratch.path(), RecordingSettings {}, Sound::none);
            return rig->recorder->start({ .region = platform::ScreenRect { 40, 40, 320, 240 }, .window = target });
        }
    };

    TEST(RecorderX11, WindowRecordingFollowsTheWindowWhenItMoves)
    {
        ASSERT_TRUE(testing::tool_available("xdotool"));
        RecordedWindow recorded;
        auto started = recorded.start();
        ASSERT_TRUE(started) << started.error();
        auto& [server, scratch, target, rig_ptr] = recorded;
        auto& rig = *rig_ptr;
        std::this_thread::sleep_for(800ms);
        ASSERT_EQ(testing::run_command(fmt::format("DISPLAY={} xdotool windowmove {} 800 400", server.name(), target)), 0);
        // Where the window stood now shows a blue one: an area recording would show it.
        server.open_window(40, 40, 320, 240, 0x0000ff, false);
        std::this_thread::sleep_for(1200ms);
        auto stopped = rig.recorder->stop();
        ASSERT_TRUE(stopped) << stopped.error();
        auto frames = platform::make_linux_video_frames();
        auto duration = frames->duration_ms(*stopped);
        ASSERT_TRUE(duration) << duration.error();
        auto last = frames->frame_at(*stopped, *duration > 200 ? *duration - 200 : 0, 320);
        ASSERT_TRUE(last) << last.error();
        const auto& image = *last;
        std::size_t centre = (std::size_t(image.height / 2) * image.width + image.width / 2) * 4;
        EXPECT_GT(image.pixels[centre], 200); // red
        EXPECT_LT(image.pixels[centre + 2], 60); // not blue
    }

    // A window's own pixels carry no change reports: a window that changes
    // all the time is read once a frame interval, at the rate asked.
    TEST(RecorderX11, ARecordedWindowThatKeepsChangingIsReadOnceAFrameInterval)
    {
        ASSERT_TRUE(testing::tool_available("ffprobe"));
        RecordedWindow recorded;
        auto started = recorded.start();
        ASSERT_TRUE(started) << started.error();
        Animator animator(recorded.server.name(), recorded.target, 320, 240);
        std::this_thread::sleep_for(1500ms);
        auto stopped = recorded.rig->recorder->stop();
        ASSERT_TRUE(stopped) << stopped.error();
        auto times = testing::video_packet_times(testing::probe(*stopped, true));
        std::sort(times.begin(), times.end());
        ASSERT_GE(times.size(), 10u);
        // 30 fps: most frames 1/30 s apart (the writer puts them on that
        // grid) where the machine keeps up.
        std::vector<double> gaps;
        for (std::size_t i = 1; i < times.size(); ++i)
            gaps.push_back(times[i] - times[i - 1]);
        std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
        EXPECT_LT(gaps[gaps.size() / 2], 1.5 / 30) << times.size() << " frames in " << times.back() << " s";
    }

    TEST(RecorderX11, ARegionTiedToAWindowMovesWithItWhenTheWindowCannotBeRecordedAlone)
    {
        ASSERT_TRUE(testing::tool_available("xdotool"));
        XServer server(1280, 720, { { "A", 0, 0, 1280, 720 } }, true);
        ASSERT_TRUE(server.ok()) << server.error();
        Window target = server.open_window(40, 60, 320, 240, 0xff0000, false);
        auto desktop = platform::make_linux_desktop_windows(server.name());
        // The frame once the window manager has decorated the window.
        std::optional<platform::ScreenRect> frame;
        for (int i = 0; i < 150 && !(frame && frame->height > 240); ++i) {
            std::this_thread::sleep_for(20ms);
            frame = desktop->frame_bounds(target);
        }
        ASSERT_TRUE(frame && frame->height > 240);
        int client_x = 0, client_y = 0;
        Window child = 0;
        XTranslateCoordinates(server.display(), target, DefaultRootWindow(server.display()), 0, 0, &client_x, &client_y, &child);
        ScratchFolder scratch;
        Rig rig(server, scratch.path(), {}, Sound::none, WindowPixels::refused);
        // A click on the window picks its frame as the region.
        auto started = rig.recorder->start({ .region = *frame, .window = target });
        ASSERT_TRUE(started) << started.error();
        std::this_thread::sleep_for(800ms);
        ASSERT_EQ(testing::run_command(fmt::format("DISPLAY={} xdotool windowmove {} 700 380", server.name(), target)), 0);
        // What stood where the window was shows blue now.
        server.open_window(40, 60, 320, 240, 0x0000ff, false);
        std::this_thread::sleep_for(1200ms);
        // The HUD's status: the area follows the window it could not
        // record alone, and what is written so far counts.
        commands::StateRegistry states;
        states.manage(std::shared_ptr<Recorder>(rig.recorder.get(), [](Recorder*) {}));
        hud::AudioState audio;
        hud::RecordingStatusReader reader;
        auto status = reader.read(hud::recorder_snapshot(states), audio, std::chrono::steady_clock::now());
        EXPECT_TRUE(status.recording);
        EXPECT_TRUE(status.following);
        EXPECT_FALSE(status.window);
        EXPECT_EQ(status.notice, std::optional<std::string>("window-fallback"));
        EXPECT_TRUE(testing::poll(
            [&] { return reader.read(hud::recorder_snapshot(states), audio, std::chrono::steady_clock::now()).bytes > 0; }, 5s));
        auto stopped = rig.recorder->stop();
        ASSERT_TRUE(stopped) << stopped.error();
        auto frames = platform::make_linux_video_frames();
        auto duration = frames->duration_ms(*stopped);
        ASSERT_TRUE(duration) << duration.error();
        // The red inside of the window, in the frame's pixels, 4 px in.
        std::uint32_t left = client_x - frame->x + 4, top = client_y - frame->y + 4, right = left + 311, bottom = top + 231;
        struct Moment {
            const char* name;
            std::uint64_t at_ms;
        };
        for (const auto& moment : { Moment { "before the move", 300 }, Moment { "after it", *duration - 200 } }) {
            auto image = frames->frame_at(*stopped, moment.at_ms, frame->width & ~1u);
            ASSERT_TRUE(image) << image.error();
            for (auto [x, y] : { std::pair { left, top }, { right, top }, { left, bottom }, { right, bottom },
                     { (left + right) / 2, (top + bottom) / 2 } }) {
                ASSERT_LT(x, image->width);
                ASSERT_LT(y, image->height);
                std::size_t at = (std::size_t(y) * image->width + x) * 4;
                EXPECT_GT(image->pixels[at], 200) << moment.name << " at " << x << "," << y;
                EXPECT_LT(image->pixels[at + 1], 60) << moment.name << " at " << x << "," << y;
                EXPECT_LT(image->pixels[at + 2], 60) << moment.name << " at " << x << "," << y;
            }
        }
    }

    TEST(RecorderX11, TheBorderFrameMarksARegionFromStartToStop)
    {
        XServer server(1280, 720, { { "A", 0, 0, 1280, 720 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        ScratchFolder scratch;
        Rig rig(server, scratch.path(), {}, Sound::none);
        auto started = rig.recorder->start({ .region = platform::ScreenRect { 200, 120, 640, 360 } });
        ASSERT_TRUE(started) << started.error();
        EXPECT_EQ(rig.frames_told(), std::vector<std::string> { "frame 200,120 640x360" });
        std::this_thread::sleep_for(400ms);
        // Nothing moves a plain region's frame while it records.
        EXPECT_EQ(rig.frames_told().size(), 1u);
        ASSERT_TRUE(rig.recorder->stop());
        EXPECT_EQ(rig.frames_told(), (std::vector<std::string> { "frame 200,120 640x360", "frame hidden" }));
    }

    TEST(RecorderX11, ARecordedWindowsFrameGoesWithTheWindowAndAwayWhileItIsMinimised)
    {
        ASSERT_TRUE(testing::tool_available("xdotool"));
        RecordedWindow recorded;
        auto started = recorded.start();
        ASSERT_TRUE(started) << started.error();
        auto& [server, scratch, target, rig_ptr] = recorded;
        auto& rig = *rig_ptr;
        ASSERT_FALSE(rig.frames_told().empty());
        EXPECT_EQ(rig.frames_told().front(), "frame 40,40 320x240");
        ASSERT_EQ(testing::run_command(fmt::format("DISPLAY={} xdotool windowmove --sync {} 800 400", server.name(), target)), 0);
        auto frame = rig.desktop->frame_bounds(target);
        ASSERT_TRUE(frame);
        auto moved = fmt::format("frame {},{} {}x{}", frame->x, frame->y, std::min<std::uint32_t>(frame->width, 1280 - frame->x),
            std::min<std::uint32_t>(frame->height, 720 - frame->y));
        EXPECT_TRUE(testing::poll([&] { return rig.frame_told(moved); }, 5s)) << moved << " not told; last "
                                                                                << rig.frames_told().back();
        ASSERT_EQ(testing::run_command(fmt::format("DISPLAY={} xdotool windowminimize --sync {}", server.name(), target)), 0);
        EXPECT_TRUE(testing::poll([&] { return rig.frames_told().back() == "frame hidden"; }, 5s));
        ASSERT_EQ(testing::run_command(fmt::format("DISPLAY={} xdotool windowmap --sync {}", server.name(), target)), 0);
        EXPECT_TRUE(testing::poll([&] { return rig.frames_told().back() == moved; }, 5s)) << rig.frames_told().back();
        ASSERT_TRUE(rig.recorder->stop());
        EXPECT_EQ(rig.frames_told().back(), "frame hidden");
    }

    TEST(RecorderX11, AMinimisedWindowKeepsItsRecordingGoingWithItsLastImage)
    {
        ASSERT_TRUE(testing::tool_available("xdotool"));
        RecordedWindow recorded;
        auto started = recorded.start();
        ASSERT_TRUE(started) << started.error();
        auto& [server, scratch, target, rig_ptr] = recorded;
        auto& rig = *rig_ptr;
        auto begun = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(700ms);
        ASSERT_EQ(testing::run_command(fmt::format("DISPLAY={} xdotool windowminimize --sync {}", server.name(), target)), 0);
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(rig.recorder->recording());
        ASSERT_EQ(testing::run_command(fmt::format("DISPLAY={} xdotool windowmap --sync {}", server.name(), target)), 0);
        std::this_thread::sleep_for(500ms);
        auto stopped = rig.recorder->stop();
        double wall = seconds_since(begun);
        ASSERT_TRUE(stopped) << stopped.error();
        EXPECT_TRUE(rig.events.payloads_of("video-auto-stopped").empty());
        auto probed = testing::probe(*stopped, true);
        auto times = testing::video_packet_times(probed);
        ASSERT_FALSE(times.empty()) << probed.dump();
        // The minimised spell is in the file, at least one frame every 500 ms.
        EXPECT_GT(times.back(), wall - 0.7);
        for (std::size_t i = 1; i < times.size(); ++i)
            EXPECT_LT(times[i] - times[i - 1], 0.6) << "a gap after " << times[i - 1] << " s";
    }

    TEST(RecorderX11, AWindowThatCanNoLongerBeRecordedButLivesOnEndsAsNoLongerRecordable)
    {
        ASSERT_TRUE(testing::tool_available("xdotool"));
        RecordedWindow recorded;
        auto started = recorded.start();
        ASSERT_TRUE(started) << started.error();
        std::this_thread::sleep_for(700ms);
        // Withdrawn, not minimised: its pixels are gone, the window is not.
        ASSERT_EQ(testing::run_command(
                      fmt::format("DISPLAY={} xdotool windowunmap --sync {}", recorded.server.name(), recorded.target)),
            0);
        std::vector<std::string> notices;
        for (int i = 0; i < 100 && notices.empty(); ++i) {
            std::this_thread::sleep_for(50ms);
            notices = recorded.rig->events.payloads_of("video-auto-stopped");
        }
        EXPECT_EQ(notices, std::vector<std::string> { "\"Recording stopped because the window could no longer be recorded\"" });
        EXPECT_FALSE(recorded.rig->recorder->recording());
        EXPECT_TRUE(platform::make_linux_video_frames()->duration_ms(*started));
    }

    TEST(RecorderX11, ClosingTheRecordedWindowStopsAndKeepsTheRecording)
    {
        XServer server(640, 480, { { "A", 0, 0, 640, 480 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        Window target = server.open_window(20, 20, 200, 100, 0x00ff00, false);
        ScratchFolder scratch;
        Rig rig(server, scratch.path(), {}, Sound::none);
        ASSERT_TRUE(rig.recorder->start({ .region = platform::ScreenRect { 20, 20, 200, 100 }, .window = target }));
        std::this_thread::sleep_for(700ms);
        XDestroyWindow(server.display(), target);
        XSync(server.display(), False);
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            std::this_thread::sleep_for(50ms);
            ended = !rig.recorder->recording();
        }
        ASSERT_TRUE(ended);
        std::vector<std::string> notices;
        for (int i = 0; i < 100 && notices.empty(); ++i) {
            std::this_thread::sleep_for(50ms);
            notices = rig.events.payloads_of("video-auto-stopped");
        }
        EXPECT_EQ(notices, std::vector<std::string> { "\"Recording stopped because the window being recorded was closed\"" });
        EXPECT_TRUE(platform::make_linux_video_frames()->duration_ms(scratch.path() / "OV_Video_20250131_235959.mp4"));
    }

    struct KilledCase {
        const char* name;
        Sound sound;
        bool moving;
    };

    class KilledRecording : public ::testing::TestWithParam<KilledCase> { };

    // Whatever the recording held in memory when it was killed is lost; what
    // reached the file (all but its last fragment) is placed. A still screen
    // gives the encoder a frame or two a second, and a sound track that
    // never starts gets no packet at all: neither may keep the video out of
    // the file.
    TEST_P(KilledRecording, IsPlacedAtTheNextStartWithAllButItsLastMoments)
    {
        const auto& c = GetParam();
        ASSERT_TRUE(testing::tool_available("ffprobe"));
        XServer server(640, 480, { { "A", 0, 0, 640, 480 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        Window window = server.open_window(0, 0, 640, 480, 0x000000, false);
        ScratchFolder scratch;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // Forked before the animator's thread exists: a child forked from a
        // process with other threads can inherit a lock one of them held.
        pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            Rig rig(server, scratch.path(), {}, c.sound);
            char ok = rig.recorder->start({}) ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        std::optional<Animator> animator;
        if (c.moving)
            animator.emplace(server.name(), window, 640, 480);
        char ok = 0;
        // A child that died says nothing (end of file); one that hangs is
        // given 60 s.
        pollfd answer { ready[0], POLLIN, 0 };
        bool told = ::poll(&answer, 1, 60'000) == 1 && ::read(ready[0], &ok, 1) == 1;
        if (!told || ok != '1') {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            ::close(ready[0]);
            FAIL() << "the recording did not start in the child";
        }
        auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(3s);
        ::kill(child, SIGKILL);
        double killed_after = seconds_since(started);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        ASSERT_TRUE(fs::exists(scratch.path() / ".ovrec" / "OV_Video_20250131_235959.json"));

        Rig next(server, scratch.path());
        auto placed = next.recorder->recover(scratch.path());
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_EQ(placed.front(), scratch.path() / "OV_Video_20250131_235959.mp4");
        EXPECT_FALSE(fs::exists(scratch.path() / ".ovrec"));
        auto probed = testing::probe(placed.front());
        ASSERT_TRUE(testing::stream_of(probed, "video")) << probed.dump();
        EXPECT_EQ(testing::stream_of(probed, "audio") != nullptr, c.sound == Sound::tone) << probed.dump();
        double duration = std::stod(probed["format"]["duration"].get<std::string>());
        EXPECT_GE(duration, killed_after - 1.0);
        EXPECT_LE(duration, killed_after + 0.1);
        auto notices = next.recorder->take_notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices.front()[0], "recovered");
        EXPECT_EQ(notices.front()[1], "OV_Video_20250131_235959.mp4");
        EXPECT_TRUE(next.recorder->take_notices().empty());
    }

    INSTANTIATE_TEST_SUITE_P(RecorderX11, KilledRecording,
        ::testing::Values(KilledCase { "a_moving_screen_with_sound", Sound::tone, true },
            KilledCase { "a_still_screen_with_sound", Sound::tone, false },
            KilledCase { "no_sound_server", Sound::refused, true }),
        [](const auto& info) { return std::string(info.param.name); });

    TEST(RecorderX11, AFullDiskStopsTheRecordingAndKeepsWhatWasWritten)
    {
        ASSERT_TRUE(testing::running_as_root());
        ASSERT_TRUE(testing::tool_available("ffprobe"));
        XServer server(640, 480, { { "A", 0, 0, 640, 480 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        Window window = server.open_window(0, 0, 640, 480, 0x000000, false);
        Animator animator(server.name(), window, 640, 480, true);
        ScratchFolder scratch;
        fs::path disk = scratch.path() / "disk";
        fs::create_directory(disk);
        ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=3m"), 0) << std::strerror(errno);
        struct Unmount {
            fs::path path;
            ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
        } unmount { disk };
        Rig rig(server, disk, { .bitrate = 80'000'000, .min_free_mb = 0 });
        ASSERT_TRUE(rig.recorder->start({}));
        bool ended = false;
        for (int i = 0; i < 300 && !ended; ++i) {
            std::this_thread::sleep_for(50ms);
            ended = !rig.recorder->recording();
        }
        ASSERT_TRUE(ended);
        std::vector<std::string> notices;
        for (int i = 0; i < 100 && notices.empty(); ++i) {
            std::this_thread::sleep_for(50ms);
            notices = rig.events.payloads_of("video-auto-stopped");
        }
        // The disk has no room left to copy the part into a plain MP4: the
        // user hears where the recording is and why it stays in fragments.
        auto placed = disk / "OV_Video_20250131_235959.mp4";
        EXPECT_EQ(notices,
            std::vector<std::string> { nlohmann::json(
                "Recording stopped because the file could no longer be saved. The recording up to that point was saved. "
                "The recording is saved at "
                + placed.string()
                + " as it was recorded, in fragments: the disk had no room to copy it into a plain MP4. It plays, "
                  "but some players may seek in it poorly")
                                           .dump() });
        EXPECT_EQ(rig.events.payloads_of("video-stopped"), std::vector<std::string> { nlohmann::json(placed.string()).dump() });
        auto probed = testing::probe(placed);
        ASSERT_TRUE(testing::stream_of(probed, "video")) << probed.dump();
        EXPECT_GT(std::stod(probed["format"]["duration"].get<std::string>()), 0.0);
    }

    class AnimationOnAFullDisk : public ::testing::TestWithParam<std::string> {};

    TEST_P(AnimationOnAFullDisk, StopsTheRecordingAndKeepsWhatWasWritten)
    {
        const std::string& format = GetParam();
        XServer server(640, 480, { { "A", 0, 0, 640, 480 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        Window window = server.open_window(0, 0, 640, 480, 0x000000, false);
        Animator animator(server.name(), window, 640, 480, true); // noise: every frame is large
        ScratchFolder scratch;
        constexpr rlim_t limit_bytes = 1'500'000;
        auto output = scratch.path() / ("OV_Video_20250131_235959." + format);
        std::vector<std::string> notices;
        {
            testing::FileSizeLimit full(limit_bytes);
            Rig rig(server, scratch.path(), { .format = format, .min_free_mb = 0 }, Sound::none);
            ASSERT_TRUE(rig.recorder->start({}));
            ASSERT_TRUE(testing::poll([&] { return !rig.recorder->recording(); }, 20s)) << "it never stopped";
            ASSERT_TRUE(testing::poll([&] { return !(notices = rig.events.payloads_of("video-auto-stopped")).empty(); }, 5s));
            EXPECT_EQ(rig.events.payloads_of("video-stopped"), std::vector<std::string> { nlohmann::json(output.string()).dump() });
        }
        EXPECT_EQ(notices, std::vector<std::string> { "\"Recording stopped because the file could no longer be saved. "
                                                       "The recording up to that point was saved\"" });
        ASSERT_TRUE(fs::exists(output));
        EXPECT_LE(fs::file_size(output), limit_bytes);
        auto frames = format == "gif" ? testing::read_gif(output).delays.size() : testing::webp_timestamps(output).size();
        EXPECT_GE(frames, 2u);
    }

    INSTANTIATE_TEST_SUITE_P(RecorderX11, AnimationOnAFullDisk, ::testing::Values("gif", "webp"),
        [](const auto& info) { return info.param; });

    // Whether any pixel of the image is the fixture's red, allowing for
    // the encoder's colour error.
    bool shows_red(const platform::RgbaImage& image)
    {
        for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
            if (image.pixels[i] > 180 && image.pixels[i + 1] < 80 && image.pixels[i + 2] < 80)
                return true;
        return false;
    }

    // The exclusion's view of the main window, played by `ours`: its outer
    // rectangle while it is viewable.
    std::function<std::optional<platform::ScreenRect>(std::string_view)> main_window_bounds(
        XServer& server, platform::WindowManager& manager, Window ours)
    {
        return [&server, &manager, ours](std::string_view label) -> std::optional<platform::ScreenRect> {
            if (label != "main" || !server.viewable(ours))
                return std::nullopt;
            return manager.outer_rect(ours);
        };
    }

    TEST(RecorderX11, OurWindowOverTheRecordedMonitorStandsAsideOnScreenAndIsInNoFrame)
    {
        XServer server(1280, 480, { { "A", 0, 0, 640, 480 }, { "B", 640, 0, 640, 480 } }, true);
        ASSERT_TRUE(server.ok()) << server.error();
        ScratchFolder scratch;
        Window ours = server.open_window(100, 100, 300, 200, 0xff0000, false);
        ASSERT_TRUE(testing::poll([&] { return server.pixel_at(250, 200) == 0xff0000; }, 5s));
        auto manager = platform::make_linux_window_manager(server.name());
        auto grab = platform::make_linux_screen_grab(server.name());
        // The main window as the program's toolkit would move it.
        CaptureExclusion exclusion({
            .shown_bounds = main_window_bounds(server, *manager, ours),
            .move =
                [&](std::string_view, std::int32_t x, std::int32_t y) {
                    ASSERT_EQ(testing::run_command(fmt::format("DISPLAY={} xdotool windowmove {} {} {}", server.name(),
                                  ours, x, y)),
                        0);
                },
            .monitors =
                [&] {
                    std::vector<platform::ScreenRect> rects;
                    for (const auto& m : grab->monitors().value_or(std::vector<platform::Monitor> {}))
                        rects.push_back(m.rect);
                    return rects;
                },
        });
        Rig rig(server, scratch.path(), {}, Sound::none, WindowPixels::readable, &exclusion);
        ASSERT_TRUE(rig.recorder->start({ .monitor_index = 1 }));
        // On the other monitor, still on screen, while the first is recorded.
        auto aside = manager->outer_rect(ours);
        ASSERT_TRUE(aside);
        EXPECT_GT(aside->x, 600); // the window manager may put its frame a pixel either way
        EXPECT_TRUE(server.viewable(ours));
        std::this_thread::sleep_for(1200ms);
        auto stopped = rig.recorder->stop();
        ASSERT_TRUE(stopped) << stopped.error();
        // Back where it stood once the recording is over.
        EXPECT_TRUE(testing::poll([&] { return server.pixel_at(250, 200) == 0xff0000; }, 5s));

        auto frames = platform::make_linux_video_frames();
        auto duration = frames->duration_ms(*stopped);
        ASSERT_TRUE(duration) << duration.error();
        for (std::uint64_t at : { std::uint64_t(0), *duration / 2, *duration > 100 ? *duration - 100 : 0 }) {
            auto frame = frames->frame_at(*stopped, at, 640);
            ASSERT_TRUE(frame) << frame.error();
            EXPECT_FALSE(shows_red(*frame)) << "at " << at << " ms";
        }
    }

    // A window with no room aside is hidden, and the recording waits for
    // the window manager to take its frame down: the toolkit says "hidden"
    // at once, while the frame still stands on the screen. The window
    // manager is held for a moment after the hide to make that moment long.
    TEST(RecorderX11, AHiddenWindowsFrameIsOffTheScreenBeforeTheFirstFrame)
    {
        XServer server(640, 480, { { "A", 0, 0, 640, 480 } }, true);
        ASSERT_TRUE(server.ok()) << server.error();
        ScratchFolder scratch;
        constexpr std::uint32_t green = 0x20c040;
        server.open_window(0, 0, 640, 480, green, false);
        Window ours = server.open_window(100, 100, 300, 200, 0xff0000, false);
        ASSERT_TRUE(testing::poll([&] { return server.pixel_at(250, 200) == 0xff0000; }, 5s));
        auto manager = platform::make_linux_window_manager(server.name());
        auto grab = platform::make_linux_screen_grab(server.name());
        std::jthread release;
        CaptureExclusion exclusion({
            .shown_bounds = main_window_bounds(server, *manager, ours),
            .hide =
                [&](std::string_view) {
                    server.hold_window_manager(true);
                    XUnmapWindow(server.display(), ours);
                    XSync(server.display(), False);
                    release = std::jthread([&server] {
                        std::this_thread::sleep_for(400ms);
                        server.hold_window_manager(false);
                    });
                },
            .wait_off_glass = [&](std::string_view, std::chrono::milliseconds bound) {
                return grab->wait_off_glass(ours, bound);
            },
            .monitors = [] { return std::vector<platform::ScreenRect> { { 0, 0, 640, 480 } }; },
        });
        Rig rig(server, scratch.path(), {}, Sound::none, WindowPixels::readable, &exclusion);
        ASSERT_TRUE(rig.recorder->start({ .monitor_index = 1 }));
        std::this_thread::sleep_for(600ms);
        auto stopped = rig.recorder->stop();
        ASSERT_TRUE(stopped) << stopped.error();
        release = {};

        auto frames = platform::make_linux_video_frames();
        auto first = frames->frame_at(*stopped, 0, 640);
        ASSERT_TRUE(first) << first.error();
        ASSERT_EQ(first->pixels.size(), 640u * 480u * 4);
        // Where the window stood: what lay beneath, not the window still
        // drawn inside its frame.
        const auto* p = &first->pixels[(std::size_t(200) * 640 + 250) * 4];
        EXPECT_TRUE(std::abs(p[0] - 0x20) < 24 && std::abs(p[1] - 0xc0) < 24 && std::abs(p[2] - 0x40) < 24)
            << fmt::format("where the window stood: {:02x}{:02x}{:02x}", p[0], p[1], p[2]);
    }

    TEST(RecorderX11, AStartAtThePointerRecordsTheMonitorUnderIt)
    {
        ASSERT_TRUE(testing::tool_available("xdotool"));
        XServer server(1440, 600, { { "A", 0, 0, 640, 480 }, { "B", 640, 0, 800, 600 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        ScratchFolder scratch;
        Rig rig(server, scratch.path(), {}, Sound::none);
        struct Case {
            int x, y;
            int width;
        };
        // On B; on A; below A, where no monitor is: the first monitor.
        for (auto c : { Case { 1000, 300, 800 }, Case { 20, 20, 640 }, Case { 100, 550, 640 } }) {
            ASSERT_EQ(testing::run_command(fmt::format("DISPLAY={} xdotool mousemove {} {}", server.name(), c.x, c.y)), 0);
            auto pointer = rig.desktop->pointer_position();
            ASSERT_TRUE(pointer);
            ASSERT_TRUE(rig.recorder->start({ .pointer = *pointer }));
            std::this_thread::sleep_for(600ms);
            auto stopped = rig.recorder->stop();
            ASSERT_TRUE(stopped) << stopped.error();
            auto probed = testing::probe(*stopped);
            const auto* video = testing::stream_of(probed, "video");
            ASSERT_NE(video, nullptr) << probed.dump();
            EXPECT_EQ((*video)["width"], c.width) << c.x << "," << c.y;
        }
    }

    // The server's grabs, with the screen reader's opening held until the
    // test lets it go (a stuck server), or refused.
    class HeldReader final : public ForwardingGrab {
    public:
        using ForwardingGrab::ForwardingGrab;
        std::expected<std::unique_ptr<platform::MonitorReader>, std::string> open_monitor_reader(
            const platform::Monitor& monitor) override
        {
            asked.store(true);
            m_released.wait();
            if (refuse)
                return std::unexpected(std::string("no shared memory"));
            return ForwardingGrab::open_monitor_reader(monitor);
        }
        void release() { m_release.set_value(); }

        bool refuse = false;
        std::atomic<bool> asked { false };

    private:
        std::promise<void> m_release;
        std::shared_future<void> m_released = m_release.get_future().share();
    };

    TEST(RecorderX11, AScreenReaderThatDoesNotOpenInTimeFailsTheStartAndLeavesNoWorkFolder)
    {
        XServer server(640, 480, { { "A", 0, 0, 640, 480 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        for (bool refused : { true, false }) {
            ScratchFolder scratch;
            HeldReader screen(platform::make_linux_screen_grab(server.name()));
            screen.refuse = refused;
            Recorder recorder({ .screen = &screen,
                .save_folder = [&]() -> std::expected<fs::path, std::string> { return scratch.path(); },
                .settings = [] { return RecordingSettings { .english = true }; },
                // Short bounds only where the opening is held on purpose: the
                // encoder's own opening takes its time on a loaded machine.
                .capture_init = refused ? CaptureInitLimits {} : CaptureInitLimits { .open = 100ms, .wind_down = 100ms } });
            if (refused) {
                // Refused within the bound: the reader's own text.
                screen.release();
                auto started = recorder.start({});
                ASSERT_FALSE(started);
                EXPECT_EQ(started.error(), "録画セッション開始に失敗: no shared memory");
            } else {
                // Still opening after both bounds: no other way is tried.
                auto started = recorder.start({});
                ASSERT_FALSE(started);
                EXPECT_EQ(started.error(), "Could not start recording. Wait a moment and try again");
                EXPECT_FALSE(recorder.recording());
                screen.release();
            }
            // The abandoned thread's clean-up runs once its opening returns.
            EXPECT_TRUE(testing::poll([&] { return !fs::exists(scratch.path() / ".ovrec"); }, 10s)) << refused;
        }
    }

    // The status poll, the pause button and the tray ask about the session
    // from the main thread, which a start may itself wait for (to move our
    // windows aside): none of them waits for a start in progress.
    TEST(RecorderX11, QuestionsAboutTheSessionAreAnsweredWhileAStartWaitsForItsScreen)
    {
        XServer server(640, 480, { { "A", 0, 0, 640, 480 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        ScratchFolder scratch;
        HeldReader screen(platform::make_linux_screen_grab(server.name()));
        Recorder recorder({ .screen = &screen,
            .save_folder = [&]() -> std::expected<fs::path, std::string> { return scratch.path(); },
            .settings = [] { return RecordingSettings { .english = true }; } });
        auto first = std::async(std::launch::async, [&] { return recorder.start({}); });
        ASSERT_TRUE(testing::poll([&] { return screen.asked.load(); }, 10s));

        auto answers = std::async(std::launch::async, [&] {
            auto view = recorder.session_view();
            auto pause = recorder.toggle_pause();
            return std::tuple { view.has_value(), recorder.recording(), recorder.recording_now(), pause.has_value(),
                recorder.start({}) };
        });
        bool answered = answers.wait_for(10s) == std::future_status::ready;
        screen.release();
        ASSERT_TRUE(answered) << "the questions waited for the start";
        auto [viewed, recording, recording_now, paused, second] = answers.get();
        EXPECT_FALSE(viewed);
        EXPECT_FALSE(recording);
        EXPECT_TRUE(recording_now) << "a start under way is the recorder in use";
        EXPECT_FALSE(paused);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "すでに録画中です");

        auto started = first.get();
        ASSERT_TRUE(started) << started.error();
        EXPECT_TRUE(recorder.session_view().has_value());
        auto stopped = recorder.stop();
        EXPECT_TRUE(stopped) << stopped.error();
    }

}
}
