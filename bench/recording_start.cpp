// A recording's start as a user meets it, beside ffmpeg's x11grab, on a
// private Xvfb screen of 1920 x 1080 under openbox with the real program
// driven over its loopback test transport:
// - from the Start (the command the tray's or a page's button sends) to the
//   first frame of the file, read back from a counter of milliseconds that a
//   drawing process of its own keeps painting in the screen's top-left
//   corner, so both are timed from outside by what their files show;
// - ffmpeg -f x11grab from its launch to its first frame of the same screen,
//   and the ratio of the medians;
// - the main thread's longest stall during our start: a status poll (the
//   HUD's) goes to the main thread back to back from the Start until the
//   recording has run a second; its longest wait is printed.
// Cases: a full-screen start without sound; with the system sound of a warm
// device (a private PulseAudio whose null sink plays, as when anything plays
// or the replay buffer has the device open); a region started from its
// standby (the HUD's Start), whose sound the standby opened ahead.
//
// Usage: bench_recording_start [runs per case, default 5]

#include "figures.h"
#include "hud/sound_server.h"
#include "platform/http_client.h"
#include "private_screen.h"
#include "warm_ups.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace orvane::bench;
using Clock = std::chrono::steady_clock;

// The counter's time base, shared with the drawing process (a fork).
const Clock::time_point epoch = Clock::now();

std::uint32_t now_ms() { return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - epoch).count()); }

// Paints the milliseconds since `epoch` (16 bits) in the top-left corner,
// again and again.
void draw_clock(const std::string& display_name)
{
    CoverWindow cover(display_name, counter_bits * counter_square, counter_square);
    if (!cover.ok())
        return;
    for (;;) {
        cover.draw_counter(now_ms() & 0xffff);
        cover.sync();
        std::this_thread::sleep_for(1ms);
    }
}

// The counter in the first frame of `video`; none when it cannot be read.
std::optional<std::uint32_t> first_counter(const fs::path& video)
{
    std::string command = fmt::format("ffmpeg -v error -i '{}' -vf crop={}:{}:0:0 -frames:v 1 -f rawvideo -pix_fmt gray -",
        video.string(), counter_bits * counter_square, counter_square);
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    const std::size_t row = std::size_t(counter_bits) * counter_square;
    std::vector<std::uint8_t> frame(row * counter_square);
    bool read = std::fread(frame.data(), 1, frame.size(), pipe) == frame.size();
    pclose(pipe);
    if (!read)
        return std::nullopt;
    return std::uint32_t(read_counter(frame.data() + row * (counter_square / 2)));
}

// Milliseconds from `asked` to the first frame of `video`, on the counter's
// 16-bit clock; none when the file shows no counter after `asked`.
std::optional<double> first_frame_after(std::uint32_t asked, const fs::path& video)
{
    auto shown = first_counter(video);
    if (!shown)
        return std::nullopt;
    std::uint32_t after = (*shown - asked) & 0xffff;
    if (after > 30'000)
        return std::nullopt;
    return double(after);
}

// The real program in a home of its own on `display_name`, with the test
// transport on; commands go to it as a page's would.
class Program {
public:
    Program(const std::string& display_name, const nlohmann::json& settings)
        : m_home(fs::temp_directory_path() / fmt::format("orvane-bench-start-{}-{}", getpid(), ++s_count))
    {
        fs::remove_all(m_home);
        for (auto sub : { "config", "data/com.quenlow.orvane", "cache", "tmp", "run", "videos" })
            fs::create_directories(m_home / sub);
        fs::permissions(m_home / "run", fs::perms::owner_all);
        auto record = settings;
        record["save_dir"] = (m_home / "videos").string();
        record["language"] = "en";
        std::ofstream(m_home / "data/com.quenlow.orvane/settings.json") << record.dump();
        std::vector<std::string> env = { "HOME=" + m_home.string(), "XDG_CONFIG_HOME=" + (m_home / "config").string(),
            "XDG_DATA_HOME=" + (m_home / "data").string(), "XDG_CACHE_HOME=" + (m_home / "cache").string(),
            "TMPDIR=" + (m_home / "tmp").string(), "XDG_RUNTIME_DIR=" + (m_home / "run").string(),
            "DISPLAY=" + display_name, "PATH=/usr/bin:/bin", "ORVANE_TEST_TRANSPORT=1" };
        for (const char* name : { "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER" })
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        std::string exe = (fs::read_symlink("/proc/self/exe").parent_path() / "orvane").string();
        fs::path out = m_home / "out.txt", err = m_home / "err.txt";
        m_pid = start_child([&] {
            std::FILE* o = std::freopen(out.c_str(), "w", stdout);
            std::FILE* e = std::freopen(err.c_str(), "w", stderr);
            (void)o;
            (void)e;
            std::vector<char*> argv { exe.data(), nullptr }, envp;
            for (auto& entry : env)
                envp.push_back(entry.data());
            envp.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
        });
        for (auto until = Clock::now() + 30s; m_token.empty() && Clock::now() < until;) {
            std::this_thread::sleep_for(50ms);
            std::ifstream in(out);
            in >> m_port >> m_token;
        }
    }
    ~Program()
    {
        stop_child(m_pid);
        std::error_code ignored;
        fs::remove_all(m_home, ignored);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Up with its warm-ups over, within 40 s.
    bool ready() const
    {
        for (auto until = Clock::now() + 40s; Clock::now() < until; std::this_thread::sleep_for(100ms))
            if (!m_token.empty() && orvane::testing::warm_ups_over(log(), errors()))
                return true;
        return false;
    }
    // The answer's status and body; status 0 when none came.
    orvane::platform::HttpResponse post(const std::string& command, const std::string& body = "{}") const
    {
        auto answer = m_http->send({ .method = "POST",
            .url = fmt::format("http://127.0.0.1:{}/invoke/{}", m_port, command),
            .headers = { { "Authorization", "Bearer " + m_token }, { "X-Orvane-Label", "main" } },
            .body = body,
            .timeout = 30s });
        return answer ? *answer : orvane::platform::HttpResponse {};
    }
    std::string log() const { return text_of(m_home / "tmp" / fmt::format("orvane-{}", geteuid()) / "orvane-geom.log"); }
    std::string errors() const { return text_of(m_home / "err.txt"); }
    std::size_t count_in_log(const std::string& line) const
    {
        auto text = log();
        std::size_t count = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++count;
        return count;
    }

private:
    static std::string text_of(const fs::path& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static inline int s_count = 0;
    fs::path m_home;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_token;
    std::unique_ptr<orvane::platform::HttpClient> m_http = orvane::platform::make_linux_http_client();
};

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    for (auto until = Clock::now() + bound; Clock::now() < until; std::this_thread::sleep_for(20ms))
        if (done())
            return true;
    return done();
}

// Status polls to the main thread back to back while it lives; the longest
// wait of one.
class StallWatch {
public:
    explicit StallWatch(const Program& program)
        : m_thread([this, &program] {
            while (!m_stop.load()) {
                auto sent = Clock::now();
                (void)program.post("video_status");
                double waited = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                m_longest = std::max(m_longest.load(), waited);
            }
        })
    {
    }
    double stop()
    {
        m_stop.store(true);
        m_thread.join();
        return m_longest.load();
    }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<double> m_longest { 0 };
    std::thread m_thread;
};

struct StartFacts {
    std::optional<double> first_frame_ms;
    double answered_ms = 0; // the start command's own answer
    double longest_stall_ms = 0;
};

// One recording of ours: `start_command` is the Start; the recording runs a
// second and is stopped.
StartFacts record_ours(const Program& program, const std::string& start_command)
{
    StartFacts facts;
    StallWatch stalls(program);
    std::uint32_t asked = now_ms();
    auto sent = Clock::now();
    auto answer = program.post(start_command);
    facts.answered_ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    if (answer.status != 200) {
        fmt::print("  {} answered {} {}\n", start_command, answer.status, answer.body);
        facts.longest_stall_ms = stalls.stop();
        return facts;
    }
    (void)wait_for([&] { return program.post("video_status").body.find("\"recording\":true") != std::string::npos; }, 10s);
    std::this_thread::sleep_for(1s);
    facts.longest_stall_ms = stalls.stop();
    auto stopped = program.post("video_stop");
    if (stopped.status != 200) {
        fmt::print("  video_stop answered {} {}\n", stopped.status, stopped.body);
        return facts;
    }
    auto path = nlohmann::json::parse(stopped.body, nullptr, false);
    if (path.is_string())
        facts.first_frame_ms = first_frame_after(asked, path.get<std::string>());
    return facts;
}

// ffmpeg's x11grab of `size` at the screen's top-left corner, from its
// launch to its first frame.
std::optional<double> record_ffmpeg(const std::string& display_name, const std::string& size, const fs::path& folder)
{
    fs::path output = folder / "ffmpeg.mp4";
    std::string input = display_name + "+0,0";
    std::uint32_t asked = now_ms();
    pid_t pid = start_child([&] {
        execlp("ffmpeg", "ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", "30", "-video_size",
            size.c_str(), "-i", input.c_str(), "-frames:v", "3", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
            "yuv420p", output.c_str(), static_cast<char*>(nullptr));
    });
    int status = 0;
    waitpid(pid, &status, 0);
    return first_frame_after(asked, output);
}

// Our region started from its standby: the region session, the region
// confirmed on its overlay, the standby; then the HUD's Start.
bool enter_standby(const Program& program)
{
    auto overlays = program.count_in_log("overlay-js first-paint");
    auto standbys = program.count_in_log("video STANDBY region_abs");
    if (program.post("start_video_capture_from_app").status != 200)
        return false;
    if (!wait_for([&] { return program.count_in_log("overlay-js first-paint") > overlays; }, 20s))
        return false;
    if (program.post("video_start_region", R"({"x":0,"y":0,"width":640,"height":360})").status != 200)
        return false;
    return wait_for([&] { return program.count_in_log("video STANDBY region_abs") > standbys; }, 10s);
}

struct CaseLine {
    std::string name;
    std::vector<double> ours, peer, answered, stalls;
    double idle_stall_ms = 0;
};

void print(const CaseLine& line)
{
    double ours = median(line.ours), peer = median(line.peer);
    fmt::print("{}: Start to first frame, median of {}: ours {:.0f} ms, ffmpeg x11grab {:.0f} ms (of {}), ratio {:.2f}; "
               "the start answered after {:.0f} ms; the main thread's longest stall {:.0f} ms (worst {:.0f} ms; "
               "{:.0f} ms in 2 s without a start)\n",
        line.name, line.ours.size(), ours, peer, line.peer.size(), peer > 0 ? ours / peer : 0, median(line.answered),
        median(line.stalls), line.stalls.empty() ? 0 : *std::ranges::max_element(line.stalls), line.idle_stall_ms);
}

}

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Children are forked with what stdout holds: each line goes out first.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    PrivateScreen screen(screen_width, screen_height);
    if (!screen.up()) {
        fmt::print("Xvfb {} did not come up\n", screen.name());
        return 1;
    }
    const std::string& display_name = screen.name();
    setenv("DISPLAY", display_name.c_str(), 1);
    pid_t wm = start_child([] { execlp("openbox", "openbox", static_cast<char*>(nullptr)); });
    pid_t clock = start_child([&] { draw_clock(display_name); });
    orvane::testing::SoundServer sound;
    sound.play(orvane::testing::tone(440, 600, 0.3f), 200);
    if (!sound.up() || !sound.monitor_hears(10s)) {
        fmt::print("the bench's PulseAudio daemon does not play\n");
        return 1;
    }
    fs::path folder = fs::temp_directory_path() / fmt::format("orvane-bench-start-peer-{}", getpid());
    fs::create_directories(folder);

    fmt::print("a recording's Start to its first frame at 1920x1080, {} runs a case, timed by the screen's own clock\n", runs);
    struct Setup {
        const char* name;
        nlohmann::json settings;
        bool region;
    };
    const Setup setups[] = {
        { "full screen, no sound", { { "video_capture_audio", "none" } }, false },
        { "full screen, system sound (warm device)", { { "video_capture_audio", "system" } }, false },
        { "region 640x360 from its standby (the HUD's Start), system sound",
            { { "video_capture_audio", "system" }, { "video_manual_start", true } }, true },
    };
    for (const auto& setup : setups) {
        Program program(display_name, setup.settings);
        if (!program.ready()) {
            fmt::print("{}: the program did not come up\n{}\n", setup.name, program.errors());
            continue;
        }
        (void)program.post("hide_main_to_tray");
        CaseLine line { setup.name, {}, {}, {}, {} };
        // The same polls for as long without a start: what the machine
        // itself costs them.
        StallWatch idle(program);
        std::this_thread::sleep_for(2s);
        line.idle_stall_ms = idle.stop();
        for (int run = 0; run < runs; ++run) {
            if (setup.region && !enter_standby(program)) {
                fmt::print("  run {}: no standby\n", run);
                continue;
            }
            auto ours = record_ours(program, setup.region ? "video_standby_start" : "video_start");
            if (ours.first_frame_ms)
                line.ours.push_back(*ours.first_frame_ms);
            line.answered.push_back(ours.answered_ms);
            line.stalls.push_back(ours.longest_stall_ms);
            if (auto peer = record_ffmpeg(display_name, setup.region ? "640x360" : "1920x1080", folder))
                line.peer.push_back(*peer);
        }
        print(line);
    }
    stop_child(clock);
    stop_child(wm);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
