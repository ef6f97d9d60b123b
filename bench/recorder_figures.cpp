// The recorder's figures, printed from one run on a private Xvfb screen of
// 1920 x 1080 whose content moves every frame (a drawing process of its own):
// - CPU seconds (user + system) per recorded second at 30 fps, ours beside
//   ffmpeg's x11grab with libx264 at the same preset, CRF, rate ceiling and
//   no B-frames, and the ratio;
// - the frame counter the drawing process paints (a row of black and white
//   squares, one number a tick) read back from each recording: frames
//   dropped and doubled at 30 fps, and the drops at 60 fps;
// - the time from the stop to a closed, playable file;
// - the frames per second of an animated WebP recording of the moving
//   screen, read back through libwebp's decoder, against the format's cap
//   of 15;
// - a GIF recording's likeness to what was on screen: the same captured
//   frames through the recorder's GIF writer and through ffmpeg's palette
//   per frame (palettegen stats_mode=single, paletteuse new=1), the SSIM of
//   each against the frames.
//
// Usage: bench_recorder_figures [seconds per recording, default 10];
// ORVANE_BENCH_WEBP_ONLY=1 prints the WebP figure alone.

#include "figures.h"
#include "platform/screen_grab.h"
#include "platform/video_encoder.h"
#include "private_screen.h"
#include "recorder/animation_files.h"
#include "recorder/recorder.h"

#include <fmt/format.h>
#include <webp/demux.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace orvane::bench;

double cpu_seconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

enum class Motion {
    block, // a block slides along a band of the screen
    everywhere, // every pixel changes, as in a played video
};

// Paints the counter and the motion `fps` times a second, on a window
// covering the screen.
void draw_frames(const std::string& display_name, int fps, Motion motion = Motion::block)
{
    CoverWindow cover(display_name, screen_width, screen_height);
    if (!cover.ok())
        return;
    auto period = std::chrono::nanoseconds(1'000'000'000 / fps);
    auto next = std::chrono::steady_clock::now();
    for (std::uint32_t n = 0;; ++n) {
        if (motion == Motion::block)
            cover.draw_moving_block(n, 150, 400);
        else
            cover.draw_moving_bars(n, counter_square, screen_height - counter_square);
        cover.draw_counter(n);
        cover.sync();
        next += period;
        std::this_thread::sleep_until(next);
    }
}

struct CounterFacts {
    int frames = 0;
    int doubled = 0;
    int dropped = 0;
};

// Reads the counter of every frame of `path` back through ffmpeg.
CounterFacts read_counters(const fs::path& path)
{
    CounterFacts facts;
    std::string command = fmt::format("ffmpeg -v error -i '{}' -vf crop={}:{}:0:0 -f rawvideo -pix_fmt gray -",
        path.string(), counter_bits * counter_square, counter_square);
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return facts;
    const std::size_t row = std::size_t(counter_bits) * counter_square;
    std::vector<std::uint8_t> frame(row * counter_square);
    std::optional<std::uint32_t> previous;
    while (std::fread(frame.data(), 1, frame.size(), pipe) == frame.size()) {
        auto value = std::uint32_t(read_counter(frame.data() + row * (counter_square / 2)));
        if (previous) {
            if (value == *previous)
                ++facts.doubled;
            else if (value > *previous + 1)
                facts.dropped += int(value - *previous - 1);
        }
        previous = value;
        ++facts.frames;
    }
    pclose(pipe);
    return facts;
}

struct RunFacts {
    double cpu_per_second = 0;
    double stop_ms = 0;
    CounterFacts counters;
};

RunFacts record_ours(const std::string& display_name, const fs::path& folder, int fps, int seconds)
{
    auto screen = orvane::platform::make_linux_screen_grab(display_name);
    orvane::recorder::Recorder recorder({
        .screen = screen.get(),
        .save_folder = [folder]() -> std::expected<fs::path, std::string> { return folder; },
        .settings = [fps] { return orvane::recorder::RecordingSettings { .fps = std::uint32_t(fps), .min_free_mb = 0 }; },
        .time_text = [fps] { return fmt::format("ours_{}", fps); },
    });
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    auto started = recorder.start({});
    if (!started) {
        fmt::print("our start failed: {}\n", started.error());
        return {};
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    auto stop_begun = std::chrono::steady_clock::now();
    auto stopped = recorder.stop();
    RunFacts facts;
    facts.stop_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stop_begun).count();
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    if (!stopped) {
        fmt::print("our stop failed: {}\n", stopped.error());
        return {};
    }
    facts.cpu_per_second = (cpu_seconds(after) - cpu_seconds(before)) / seconds;
    facts.counters = read_counters(*stopped);
    return facts;
}

struct WebpFacts {
    int frames = 0;
    double seconds = 0;
};

// The frames of an animated WebP recording and how long it plays.
WebpFacts record_webp(const std::string& display_name, const fs::path& folder, int seconds)
{
    auto screen = orvane::platform::make_linux_screen_grab(display_name);
    orvane::recorder::Recorder recorder({
        .screen = screen.get(),
        .save_folder = [folder]() -> std::expected<fs::path, std::string> { return folder; },
        .settings = [] { return orvane::recorder::RecordingSettings { .format = "webp", .min_free_mb = 0 }; },
        .time_text = [] { return std::string("ours_webp"); },
    });
    if (auto started = recorder.start({}); !started) {
        fmt::print("our WebP start failed: {}\n", started.error());
        return {};
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    auto stopped = recorder.stop();
    if (!stopped) {
        fmt::print("our WebP stop failed: {}\n", stopped.error());
        return {};
    }
    std::FILE* file = std::fopen(stopped->c_str(), "rb");
    std::vector<std::uint8_t> bytes;
    for (int c; file && (c = std::fgetc(file)) != EOF;)
        bytes.push_back(std::uint8_t(c));
    if (file)
        std::fclose(file);
    WebPData data { bytes.data(), bytes.size() };
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    WebpFacts facts;
    if (WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options)) {
        int end_ms = 0;
        std::uint8_t* pixels = nullptr;
        while (WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &pixels, &end_ms))
            ++facts.frames;
        facts.seconds = end_ms / 1000.0;
        WebPAnimDecoderDelete(decoder);
    }
    return facts;
}

// The SSIM ("All") of `encoded` against `source` at the GIF's size.
double gif_ssim(const fs::path& encoded, const fs::path& source, std::uint32_t width, std::uint32_t height)
{
    std::string command = fmt::format("ffmpeg -hide_banner -i '{}' -i '{}' -lavfi \"[1:v]scale={}:{}:flags=area,format=yuv420p[r];"
                                      "[0:v]format=yuv420p[e];[e][r]ssim\" -f null - 2>&1",
        encoded.string(), source.string(), width, height);
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        pclose(pipe);
    }
    auto at = text.rfind("All:");
    return at == std::string::npos ? 0 : std::stod(text.substr(at + 4));
}

struct GifFacts {
    double ssim = 0;
    std::uintmax_t bytes = 0;
};

GifFacts gif_facts(const fs::path& encoded, const fs::path& source, std::uint32_t width, std::uint32_t height)
{
    std::error_code ignored;
    return { gif_ssim(encoded, source, width, height), fs::file_size(encoded, ignored) };
}

// The frames of `source` (10 a second, screen_width x screen_height)
// written by the recorder's GIF writer and by ffmpeg with a palette per
// frame; the SSIM and size of each.
std::pair<GifFacts, GifFacts> gif_likeness_of(const fs::path& source, const fs::path& folder)
{
    auto [width, height] = orvane::recorder::gif_size(screen_width, screen_height);
    fs::path ours = folder / "ours.gif", peer = folder / "peer.gif";
    auto writer = orvane::recorder::open_gif_file(ours, screen_width, screen_height);
    if (!writer)
        return {};
    std::string command = fmt::format("ffmpeg -v error -i '{}' -vf fps=10,scale={}:{} -f rawvideo -pix_fmt bgra -",
        source.string(), screen_width, screen_height);
    std::vector<std::uint8_t> frame(std::size_t(screen_width) * screen_height * 4);
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        for (std::int64_t n = 0; std::fread(frame.data(), 1, frame.size(), pipe) == frame.size(); ++n)
            (void)(*writer)->write(frame, n * 1'000'000);
        pclose(pipe);
    }
    if (!(*writer)->finish(0))
        return {};
    run_tool({ "ffmpeg", "-v", "error", "-y", "-i", source.string(), "-vf",
        fmt::format("fps=10,scale={}:{}:flags=area,split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1",
            width, height),
        peer.string() });
    return { gif_facts(ours, source, width, height), gif_facts(peer, source, width, height) };
}

// A GIF recording's frames (10 a second) captured once, losslessly, then
// written both ways.
std::pair<GifFacts, GifFacts> gif_likeness(const std::string& display_name, const fs::path& folder, int seconds)
{
    fs::path captured = folder / "gif_source.mkv";
    if (!run_tool({ "ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", "10", "-video_size",
            fmt::format("{}x{}", screen_width, screen_height), "-i", display_name, "-t", std::to_string(seconds), "-c:v",
            "libx264rgb", "-qp", "0", "-preset", "ultrafast", captured.string() }))
        return {};
    return gif_likeness_of(captured, folder);
}

void print_gif_likeness(std::string_view what, const std::pair<GifFacts, GifFacts>& facts)
{
    const auto& [ours, peer] = facts;
    fmt::print("GIF recording of {}, SSIM against the frames: ours {:.3f} in {:.0f} KiB, ffmpeg palette per frame "
               "{:.3f} in {:.0f} KiB; SSIM ratio {:.3f}, size ratio {:.2f}\n",
        what, ours.ssim, double(ours.bytes) / 1024, peer.ssim, double(peer.bytes) / 1024,
        peer.ssim > 0 ? ours.ssim / peer.ssim : 0, peer.bytes > 0 ? double(ours.bytes) / double(peer.bytes) : 0);
}

RunFacts record_ffmpeg(const std::string& display_name, const fs::path& folder, int fps, int seconds)
{
    fs::path output = folder / fmt::format("ffmpeg_{}.mp4", fps);
    pid_t pid = start_child([&] {
        std::string rate = std::to_string(fps);
        std::string size = fmt::format("{}x{}", screen_width, screen_height);
        std::string duration = std::to_string(seconds);
        execlp("ffmpeg", "ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", rate.c_str(), "-video_size",
            size.c_str(), "-i", display_name.c_str(), "-t", duration.c_str(), "-c:v", "libx264", "-preset", "veryfast",
            "-crf", "23", "-bf", "0", "-maxrate", "8M", "-bufsize", "16M", "-pix_fmt", "yuv420p", output.c_str(),
            static_cast<char*>(nullptr));
    });
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    RunFacts facts;
    facts.cpu_per_second = cpu_seconds(usage) / seconds;
    facts.counters = read_counters(output);
    return facts;
}

}

int main(int argc, char** argv)
{
    int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    // ORVANE_BENCH_GIF_SOURCE=FILE: only the GIF writer, on a 1920x1080
    // recording of a real desktop (bench/gif_export.sh --keep makes one).
    if (const char* source = std::getenv("ORVANE_BENCH_GIF_SOURCE")) {
        fs::path folder = fs::temp_directory_path() / fmt::format("orvane-recorder-bench-{}", getpid());
        fs::create_directories(folder);
        print_gif_likeness(fs::path(source).filename().string(), gif_likeness_of(source, folder));
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return 0;
    }
    PrivateScreen screen(screen_width, screen_height);
    if (!screen.up()) {
        fmt::print("Xvfb {} did not come up\n", screen.name());
        return 1;
    }
    const std::string& display_name = screen.name();
    fs::path folder = fs::temp_directory_path() / fmt::format("orvane-recorder-bench-{}", getpid());
    fs::create_directories(folder);

    fmt::print("recording {} s of a moving 1920x1080 screen; H.264 veryfast CRF 23, no B-frames, 8 Mbit/s ceiling\n",
        seconds);
    for (int fps : std::getenv("ORVANE_BENCH_WEBP_ONLY") ? std::vector<int> {} : std::vector<int> { 30, 60 }) {
        pid_t drawer = start_child([&] { draw_frames(display_name, fps); });
        std::this_thread::sleep_for(500ms);
        auto ours = record_ours(display_name, folder, fps, seconds);
        auto peer = record_ffmpeg(display_name, folder, fps, seconds);
        stop_child(drawer);
        fmt::print("{} fps: CPU s per recorded s: ours {:.3f}, ffmpeg x11grab {:.3f}, ratio {:.2f}\n", fps,
            ours.cpu_per_second, peer.cpu_per_second, peer.cpu_per_second > 0 ? ours.cpu_per_second / peer.cpu_per_second : 0);
        fmt::print("{} fps: frames ours {} (dropped {}, doubled {}), ffmpeg {} (dropped {}, doubled {})\n", fps,
            ours.counters.frames, ours.counters.dropped, ours.counters.doubled, peer.counters.frames,
            peer.counters.dropped, peer.counters.doubled);
        fmt::print("{} fps: stop to a closed, playable file: {:.0f} ms\n", fps, ours.stop_ms);
    }
    pid_t drawer = start_child([&] { draw_frames(display_name, 30, Motion::everywhere); });
    std::this_thread::sleep_for(500ms);
    auto webp = record_webp(display_name, folder, seconds);
    stop_child(drawer);
    fmt::print("animated WebP 1920x1080, every pixel changing: {} frames in {:.2f} s, {:.1f} fps (cap 15)\n", webp.frames, webp.seconds,
        webp.seconds > 0 ? webp.frames / webp.seconds : 0);
    drawer = start_child([&] { draw_frames(display_name, 10, Motion::everywhere); });
    std::this_thread::sleep_for(500ms);
    auto gif = gif_likeness(display_name, folder, std::min(seconds, 5));
    stop_child(drawer);
    print_gif_likeness("the moving screen", gif);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
