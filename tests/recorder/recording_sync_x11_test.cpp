// A recording's sound beside its picture from its first second, in the real
// program: a window on a still screen flashes once a second while a player
// beeps into the test's null sink at the same instants, and the program
// records the screen with the system sound at 5 fps. In the file each
// flash's beep lies half a frame interval after the instant the flash's
// first frame was grabbed: a frame shows what changed over the interval
// before its grab, so that is where a change and its sound meet on average.
// The flash dims from white by one grey level
// every 2 ms, so its first frame tells how long after the flash it was
// grabbed; the flashes fall at phases spread over the frame interval, so a
// frame read off the file's frame grid and rounded onto it shows as an
// offset of up to half an interval, 100 ms.

// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/program_support.h"
#include "capture/x_server.h"
#include "command_output.h"
#include "hud/beep_player.h"
#include "hud/sound_server.h"
#include "needs.h"
#include "platform/fakes.h"
#include "recorder/recorder_support.h"

#include <X11/Xlib.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace orvane::recorder {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;
    using testing::monotonic_ns;
    using testing::sleep_until_ns;

    constexpr std::int64_t ns_per_ms = 1'000'000;
    constexpr std::int64_t ns_per_second = 1'000'000'000;
    constexpr int rate = 48000;

    // The flash: white, one level darker every 2 ms down to the floor,
    // which it keeps until it goes; a frame with a level above the floor was
    // grabbed (255 - level) * 2 ms after the flash.
    constexpr int flash_x = 400, flash_y = 200, flash_width = 400, flash_height = 300;
    constexpr int top_level = 255;
    constexpr int floor_level = 100;
    constexpr std::int64_t ms_per_level = 2;
    constexpr std::int64_t flash_ns = 400 * ns_per_ms;
    constexpr std::int64_t frame_ns = 200 * ns_per_ms;

    // Second `second`'s flash and beep: after the whole second by a fraction
    // of a frame that steps by the golden ratio from one second to the next.
    std::int64_t due_ns(std::int64_t second)
    {
        return second * ns_per_second + (second * 618 % 1000) * frame_ns / 1000;
    }
    constexpr unsigned long dark = 0x303030;

    // A thread of its own draws the flashes on a window over the screen.
    class Flasher {
    public:
        explicit Flasher(const std::string& display)
            : m_thread([this, display] { run(display); })
        {
        }
        ~Flasher()
        {
            m_stop = true;
            m_thread.join();
        }
        bool ok() const { return m_ok; }

    private:
        void run(const std::string& name)
        {
            Display* display = XOpenDisplay(name.c_str());
            if (!display)
                return;
            XSetWindowAttributes attributes {};
            attributes.override_redirect = True;
            attributes.background_pixel = dark;
            Window window = XCreateWindow(display, DefaultRootWindow(display), flash_x, flash_y, flash_width,
                flash_height, 0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
            XMapRaised(display, window);
            GC gc = XCreateGC(display, window, 0, nullptr);
            auto paint = [&](unsigned long colour) {
                XSetForeground(display, gc, colour);
                XFillRectangle(display, window, gc, 0, 0, flash_width, flash_height);
                XSync(display, False);
            };
            paint(dark);
            m_ok = true;
            for (std::int64_t second = monotonic_ns() / ns_per_second + 1; !m_stop; ++second) {
                const std::int64_t due = due_ns(second);
                sleep_until_ns(due);
                // The level of the moment it is drawn: a late drawer shows how late.
                for (std::int64_t age = 0; age < (top_level - floor_level) * ms_per_level * ns_per_ms;) {
                    paint(0x010101ul * std::uint32_t(top_level - age / ns_per_ms / ms_per_level));
                    sleep_until_ns(monotonic_ns() + ns_per_ms);
                    age = monotonic_ns() - due;
                }
                paint(0x010101ul * floor_level);
                sleep_until_ns(due + flash_ns);
                paint(dark);
            }
            XFreeGC(display, gc);
            XCloseDisplay(display);
        }

        std::atomic<bool> m_stop { false };
        std::atomic<bool> m_ok { false };
        std::thread m_thread;
    };

    // A thread of its own beeps into the default sink when each flash is
    // due, and notes how late it placed the latest beep.
    class Beeper {
    public:
        Beeper()
            : m_thread([this] { run(); })
        {
        }
        ~Beeper()
        {
            m_stop = true;
            m_thread.join();
        }
        std::int64_t worst_late_ns() const { return m_worst_late_ns; }
        void forget_lateness() { m_worst_late_ns = 0; }
        bool ok() const { return m_ok; }

    private:
        void run()
        {
            pa_simple* stream = testing::open_beep_stream("orvane-test-beeper", rate, nullptr);
            if (!stream)
                return;
            m_ok = true;
            testing::play_beeps(
                stream, rate, monotonic_ns() / ns_per_second + 1, due_ns,
                [this](std::int64_t, std::int64_t late_ns) {
                    m_worst_late_ns = std::max<std::int64_t>(m_worst_late_ns, late_ns);
                },
                [this] { return !m_stop; });
            pa_simple_free(stream);
        }

        std::atomic<bool> m_stop { false };
        std::atomic<bool> m_ok { false };
        std::atomic<std::int64_t> m_worst_late_ns { 0 };
        std::thread m_thread;
    };

    struct FlashFrame {
        double pts_s = 0;
        std::optional<double> grabbed_after_ms; // absent: grabbed past the dimming
    };

    // The first frame of each flash, with when it was grabbed after the flash.
    std::vector<FlashFrame> flash_frames(const fs::path& video)
    {
        auto stamps = testing::video_packet_times(testing::probe(video, true));
        constexpr int scale = 8;
        constexpr int width = flash_width / scale, height = flash_height / scale;
        std::FILE* pipe = ::popen(fmt::format("ffmpeg -v error -i '{}' -map 0:v:0 -fps_mode passthrough -vf "
                                              "crop={}:{}:{}:{},scale={}:{}:flags=area -f rawvideo -pix_fmt gray -",
                                      video.string(), flash_width, flash_height, flash_x, flash_y, width, height)
                                      .c_str(),
            "r");
        std::vector<FlashFrame> flashes;
        if (!pipe)
            return flashes;
        std::vector<std::uint8_t> frame(std::size_t(width) * height);
        // A recording that starts during a flash has no first frame of it.
        bool was_lit = true;
        for (std::size_t index = 0; std::fread(frame.data(), 1, frame.size(), pipe) == frame.size(); ++index) {
            // The middle, away from the edges the encoder blurs.
            double sum = 0;
            int count = 0;
            for (int y = height / 4; y < height * 3 / 4; ++y)
                for (int x = width / 4; x < width * 3 / 4; ++x, ++count)
                    sum += frame[std::size_t(y) * width + std::size_t(x)];
            const double level = sum / count;
            const bool lit = level > (floor_level + 0x30) / 2;
            if (lit && !was_lit && index < stamps.size())
                flashes.push_back({ stamps[index],
                    level >= floor_level + 2 ? std::optional((top_level - std::min(level, double(top_level))) * ms_per_level)
                                             : std::nullopt });
            was_lit = lit;
        }
        ::pclose(pipe);
        return flashes;
    }

    // The beeps' onsets in the file's first sound track, in seconds of
    // presentation time.
    std::vector<double> beep_onsets(const fs::path& video)
    {
        auto probed = testing::probe(video);
        const auto* audio = testing::stream_of(probed, "audio");
        const double start_s = audio && audio->contains("start_time") ? std::stod((*audio)["start_time"].get<std::string>()) : 0.0;
        auto raw = testing::command_output(fmt::format("ffmpeg -v error -i '{}' -map 0:a:0 -ac 1 -f f32le -", video.string()));
        std::vector<double> onsets;
        std::int64_t quiet_until = 0;
        const auto count = std::int64_t(raw.size() / sizeof(float));
        for (std::int64_t i = 0; i < count; ++i) {
            float value = 0;
            std::memcpy(&value, raw.data() + i * std::int64_t(sizeof(float)), sizeof value);
            if (std::fabs(value) > 0.3f && i >= quiet_until) {
                onsets.push_back(start_s + double(i) / rate);
                quiet_until = i + rate / 2;
            }
        }
        return onsets;
    }

    std::string diagnostics(const testing::ScratchFolder& home)
    {
        std::ifstream in(home.path() / "tmp" / ("orvane-" + std::to_string(::geteuid())) / "orvane-geom.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TEST(RecordingSyncX11, EachFlashsBeepLiesBesideItsFrameFromTheRecordingsFirstSecondOn)
    {
        for (auto tool : { "Xvfb", "openbox", "curl", "ffmpeg", "ffprobe", "pulseaudio", "pactl" })
            ASSERT_TRUE(testing::tool_available(tool));
        testing::SoundServer sound;
        ASSERT_TRUE(sound.up()) << "the test's PulseAudio daemon did not start";
        testing::XServer server { 1280, 720, { { "one", 0, 0, 1280, 720 } }, true };
        ASSERT_TRUE(server.ok()) << server.error();
        testing::ScratchFolder home;
        const fs::path data = home.path() / "data" / "com.quenlow.orvane";
        fs::create_directories(data);
        fs::create_directories(home.path() / "videos");
        const nlohmann::json settings = { { "save_dir", (home.path() / "videos").string() }, { "video_format", "mp4" },
            { "video_capture_audio", "system" }, { "video_fps", 5 }, { "language", "en" } };
        std::ofstream(data / "settings.json") << settings.dump();
        testing::Program program(server.name(), home.path(), { std::string("PULSE_SERVER=") + sound.address() });
        ASSERT_TRUE(testing::started(program)) << program.errors();

        Flasher flasher(server.name());
        Beeper beeper;
        ASSERT_TRUE(testing::poll([&] { return flasher.ok() && beeper.ok(); }, 5000ms)) << "the flasher or the player did not start";
        // The player's first beeps, while its stream's latency settles, go unrecorded.
        std::this_thread::sleep_for(3s);
        beeper.forget_lateness();
        auto answer = program.call("video_start", "{}");
        ASSERT_TRUE(answer.starts_with("200 ")) << answer << diagnostics(home);
        ASSERT_TRUE(testing::poll([&] { return diagnostics(home).find("[video] recording ") != std::string::npos; }, 20000ms))
            << "no recording started\n"
            << diagnostics(home);
        std::this_thread::sleep_for(7s);
        auto stopped = program.call("video_stop", "{}");
        ASSERT_TRUE(stopped.starts_with("200 \"")) << stopped << diagnostics(home);
        const fs::path video = nlohmann::json::parse(stopped.substr(4)).get<std::string>();
        // A beep the player could not place on time would move it, not the recorder.
        ASSERT_LT(beeper.worst_late_ns(), ns_per_ms) << "the player fell behind";

        auto flashes = flash_frames(video);
        auto beeps = beep_onsets(video);
        std::string seen;
        int early = 0;
        for (const auto& flash : flashes) {
            auto nearest = std::ranges::min_element(beeps, {}, [&](double beep) { return std::fabs(beep - flash.pts_s); });
            ASSERT_NE(nearest, beeps.end()) << "no beep in the file";
            ASSERT_LT(std::fabs(*nearest - flash.pts_s), 0.5)
                << "the flash at " << flash.pts_s << " s has no beep\n"
                << diagnostics(home);
            ASSERT_TRUE(flash.grabbed_after_ms) << "the flash at " << flash.pts_s << " s was grabbed over 300 ms late";
            // How far the file puts the sound from where it belongs against
            // the picture it was heard with.
            const double offset_ms
                = (*nearest - flash.pts_s) * 1000 + *flash.grabbed_after_ms - double(frame_ns / 2) / ns_per_ms;
            seen += fmt::format(" {:.2f} s: {:+.1f} ms;", flash.pts_s, offset_ms);
            early += flash.pts_s < 2.0 ? 1 : 0;
            // A frame read on its slot shows the screen of that instant; a
            // thread held back by a loaded machine reads a little later.
            EXPECT_LE(std::fabs(offset_ms), 40.0) << "the flash at " << flash.pts_s << " s";
        }
        EXPECT_GE(early, 1) << "no flash in the first 2 s";
        EXPECT_GE(flashes.size(), 6u);
        std::cout << "sound - picture per flash:" << seen << "\n";
    }

}
}
