// The recorder's A/V sync over a long recording, and the stop time of that
// recording. On a private 1920 x 1080 Xvfb a drawing process flashes a block
// white once a second of CLOCK_MONOTONIC (the second's number painted above
// it as a row of black and white squares) while the rest of the screen moves
// every frame, and a player sounds a short beep into a private PulseAudio
// null sink at the same instants. Our recorder records the screen with the
// system sound into an MP4, which is decoded back: each flash's first white
// frame is paired with the nearest beep onset, and the offset (beep onset -
// flash pts) over the first 10 s is set beside the last 10 s.
//
// Neither child keeps exact time on a loaded machine, so each one's lateness
// is measured apart from the recorder and a figure without it is printed
// beside the raw one: the drawer notes when each flash was on the screen,
// and the beeps' lateness at the sink is read from the spacing of the
// captured samples before they reach the recorder (as bench_monitor_audio
// does), which no stamp of ours can move.
//
// Usage: bench_av_sync [seconds, default 600] [minutes a part, default 10]
// (the setting's default: a recording longer than a part is joined at its
// stop, and a shorter part length shows the joins' share).

#include "hud/recording_audio.h"
#include "hud/sound_server.h"
#include "platform/audio_capture.h"
#include "platform/screen_grab.h"
#include "private_screen.h"
#include "recorder/recorder.h"

#include <fmt/format.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace orvane::bench;

constexpr int fps = 30;
constexpr int rate = 48000;
constexpr std::int64_t ns_per_second = 1'000'000'000;

// The drawing: the second's number as the counter along the top, the flash
// block below it, a block moving below that.
constexpr int flash_top = 64;
constexpr int flash_width = counter_bits * counter_square;
constexpr int flash_height = 400;
// White for this many frames: a one-frame flash can fall between two grabs
// of a capture whose frames jitter, and only its first frame is measured.
constexpr int flash_frames = 3;
// Decoded back at a quarter of the size: a square is then 10 px.
constexpr int scale = 4;

// The beep: 30 ms of 1 kHz, well above the onset threshold.
constexpr int beep_frames = rate * 30 / 1000;
constexpr double beep_hz = 1000;
constexpr float beep_level = 0.8f;
constexpr float onset_level = 0.3f;

std::int64_t monotonic_ns()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * ns_per_second + now.tv_nsec;
}

void sleep_until_ns(std::int64_t at_ns)
{
    timespec until { time_t(at_ns / ns_per_second), long(at_ns % ns_per_second) };
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) { }
}

// One line a second in a child's log: the second and how late, in µs.
void log_lateness(std::FILE* log, std::int64_t second, std::int64_t late_ns)
{
    std::fprintf(log, "%lld %lld\n", static_cast<long long>(second), static_cast<long long>(late_ns / 1000));
    std::fflush(log);
}

std::map<std::int64_t, double> read_lateness_ms(const fs::path& path)
{
    std::map<std::int64_t, double> late;
    if (std::FILE* log = std::fopen(path.c_str(), "r")) {
        long long second = 0;
        long long late_us = 0;
        while (std::fscanf(log, "%lld %lld", &second, &late_us) == 2)
            late[second] = double(late_us) / 1000.0;
        std::fclose(log);
    }
    return late;
}

// When second `second`'s flash and beep are due: just after the whole
// second, by a fraction of a frame that steps by the golden ratio from one
// second to the next, so that any ten flashes meet the recorder's frame grid
// at phases spread over a frame and their mean is not held to one frame's
// rounding.
std::int64_t flash_due_ns(std::int64_t second)
{
    return second * ns_per_second + (second * 618 % 1000) * (ns_per_second / fps) / 1000;
}

// The moving block on a frame grid, and each second's flash at its own time,
// the second's number painted from the end of the flash before.
void draw_flashes(const std::string& display_name, const fs::path& log_path)
{
    CoverWindow cover(display_name, screen_width, screen_height);
    std::FILE* log = std::fopen(log_path.c_str(), "w");
    if (!cover.ok() || !log)
        return;
    const std::int64_t flash_length_ns = flash_frames * ns_per_second / fps;
    std::int64_t second = monotonic_ns() / ns_per_second + 1;
    const std::int64_t grid_ns = second * ns_per_second;
    bool white = false;
    cover.draw_counter(std::uint64_t(second));
    for (std::int64_t n = 0;;) {
        const std::int64_t tick_ns = grid_ns + n * ns_per_second / fps;
        const std::int64_t flash_ns = flash_due_ns(second) + (white ? flash_length_ns : 0);
        if (tick_ns < flash_ns) {
            sleep_until_ns(tick_ns);
            cover.draw_moving_block(std::uint32_t(n++), 540, 400);
            cover.sync();
            continue;
        }
        sleep_until_ns(flash_ns);
        white = !white;
        cover.fill(0, flash_top, flash_width, flash_height, white ? 0xffffff : cover.background);
        if (!white)
            cover.draw_counter(std::uint64_t(++second));
        cover.sync();
        if (white)
            log_lateness(log, second, monotonic_ns() - flash_ns);
    }
}

// Plays silence into the default sink in 10 ms blocks through a 500 ms
// buffer, starting a beep at the sample that the stream's latency says is
// heard when the next second's flash is due. The log holds how late each beep was
// placed (a player that fell behind places it as soon as it can).
void play_beeps(const fs::path& log_path)
{
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, rate, 2 };
    constexpr int block_frames = rate / 100;
    const pa_buffer_attr attributes { .maxlength = std::uint32_t(-1),
        .tlength = std::uint32_t(rate / 2 * 2 * sizeof(float)),
        .prebuf = std::uint32_t(-1),
        .minreq = std::uint32_t(-1),
        .fragsize = std::uint32_t(-1) };
    int error = 0;
    pa_simple* stream = pa_simple_new(
        nullptr, "orvane-bench-player", PA_STREAM_PLAYBACK, nullptr, "beeps", &spec, nullptr, &attributes, &error);
    std::FILE* log = std::fopen(log_path.c_str(), "w");
    if (!stream || !log) {
        std::fprintf(stderr, "the player could not start: %s\n", pa_strerror(error));
        return;
    }
    // The first seconds fill the buffer: its latency means nothing before.
    std::int64_t next_second = monotonic_ns() / ns_per_second + 3;
    std::optional<int> beep_at;
    std::vector<float> block(std::size_t(block_frames) * 2);
    for (;;) {
        const pa_usec_t latency_us = pa_simple_get_latency(stream, &error);
        const std::int64_t heard_ns = monotonic_ns() + std::int64_t(latency_us) * 1000;
        std::ranges::fill(block, 0.0f);
        int from = 0;
        if (!beep_at) {
            const std::int64_t due_ns = flash_due_ns(next_second);
            std::int64_t due_frame = (due_ns - heard_ns) * rate / ns_per_second;
            if (due_frame < block_frames) {
                from = int(std::max<std::int64_t>(due_frame, 0));
                beep_at = 0;
                log_lateness(log, next_second, heard_ns + std::int64_t(from) * ns_per_second / rate - due_ns);
                ++next_second;
            }
        }
        for (int i = from; beep_at && i < block_frames; ++i) {
            auto value = float(beep_level * std::sin(2 * M_PI * beep_hz * *beep_at / rate));
            block[std::size_t(i) * 2] = block[std::size_t(i) * 2 + 1] = value;
            if (++*beep_at == beep_frames)
                beep_at.reset();
        }
        if (pa_simple_write(stream, block.data(), block.size() * sizeof(float), &error) < 0)
            break;
    }
    pa_simple_free(stream);
}

// The onsets of a sound: the first sample over the threshold after half a
// second under it, by sample index.
class OnsetFinder {
public:
    // Whether sample `index` (of increasing indexes) starts a beep.
    bool onset(std::int64_t index, float value)
    {
        if (std::fabs(value) <= onset_level || index < m_quiet_until)
            return false;
        m_quiet_until = index + rate / 2;
        return true;
    }

private:
    std::int64_t m_quiet_until = 0;
};

// The beeps as captured, before the recorder: the second each was heard in
// (by the capture's stamp) and its index in the captured samples.
struct HeardBeeps {
    std::mutex mutex;
    std::map<std::int64_t, std::int64_t> frame_by_second;
    std::int64_t frames = 0;
    OnsetFinder onsets;

    void note(const orvane::recorder::AudioChunk& chunk)
    {
        if (chunk.track != 0 || chunk.channels < 1)
            return;
        std::lock_guard lock(mutex);
        const auto count = std::int64_t(chunk.samples.size()) / chunk.channels;
        for (std::int64_t i = 0; i < count; ++i)
            if (onsets.onset(frames + i, chunk.samples[std::size_t(i * chunk.channels)])) {
                const std::int64_t at_us = chunk.pts_us + i * 1'000'000 / chunk.sample_rate_hz;
                frame_by_second[(at_us + 500'000) / 1'000'000] = frames + i;
            }
        frames += count;
    }

    // How late each beep reached the sink, from the captured samples' count:
    // milliseconds, against the first beep.
    std::map<std::int64_t, double> lateness_ms()
    {
        std::lock_guard lock(mutex);
        std::map<std::int64_t, double> late;
        if (frame_by_second.empty())
            return late;
        const auto [first_second, first_frame] = *frame_by_second.begin();
        for (const auto& [second, frame] : frame_by_second)
            late[second] = double(frame - first_frame) * 1000.0 / rate
                - double(flash_due_ns(second) - flash_due_ns(first_second)) / 1e6;
        return late;
    }
};

// The recording's sound, looked at on its way to the recorder.
class TappedFeed final : public orvane::recorder::AudioFeed {
public:
    TappedFeed(std::unique_ptr<orvane::recorder::AudioFeed> inner, HeardBeeps& heard)
        : m_inner(std::move(inner))
        , m_heard(heard)
    {
    }
    std::expected<void, std::string> start(std::function<void(orvane::recorder::AudioChunk&&)> on_chunk) override
    {
        return m_inner->start([this, on_chunk = std::move(on_chunk)](orvane::recorder::AudioChunk&& chunk) {
            m_heard.note(chunk);
            on_chunk(std::move(chunk));
        });
    }
    void stop() override { m_inner->stop(); }
    int track_count() const override { return m_inner->track_count(); }

private:
    std::unique_ptr<orvane::recorder::AudioFeed> m_inner;
    HeardBeeps& m_heard;
};

std::string command_output(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::vector<double> numbers_of(const std::string& text)
{
    std::vector<double> numbers;
    for (const char* at = text.c_str(); *at;) {
        char* end = nullptr;
        double value = std::strtod(at, &end);
        if (end == at) {
            ++at;
            continue;
        }
        numbers.push_back(value);
        at = end;
    }
    return numbers;
}

// What ffprobe reads of `path`: its streams' kinds and its duration.
std::string probe_summary(const fs::path& path)
{
    auto lines = command_output(fmt::format(
        "ffprobe -v error -show_entries stream=codec_type:format=duration -of default=nw=1 '{}'", path.string()));
    std::string kinds;
    std::string duration;
    for (std::size_t at = 0, end; at < lines.size(); at = end + 1) {
        end = std::min(lines.find('\n', at), lines.size());
        std::string_view line(lines.data() + at, end - at);
        if (line.starts_with("codec_type="))
            kinds += (kinds.empty() ? "" : " + ") + std::string(line.substr(11));
        else if (line.starts_with("duration="))
            duration = std::string(line.substr(9));
    }
    if (kinds.empty())
        return "nothing: not a playable file";
    return fmt::format("{}, {} s", kinds, duration);
}

struct Flash {
    std::int64_t second = 0;
    double pts_s = 0;
};

struct VideoFacts {
    std::vector<Flash> flashes;
    std::size_t frames = 0;
    std::size_t stamps = 0;
};

// Each flash's first white frame with its presentation time and the second
// painted above it. The stamps come from the packets (no B-frames: decode
// order is presentation order), the pixels from decoding every frame as it is.
VideoFacts read_flashes(const fs::path& path)
{
    VideoFacts facts;
    auto stamps = numbers_of(command_output(fmt::format(
        "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '{}'", path.string())));
    std::ranges::sort(stamps);
    facts.stamps = stamps.size();
    const int width = flash_width / scale;
    const int height = (flash_top + flash_height) / scale;
    std::string command = fmt::format("ffmpeg -v error -i '{}' -map 0:v:0 -fps_mode passthrough "
                                      "-vf crop={}:{}:0:0,scale={}:{}:flags=area -f rawvideo -pix_fmt gray -",
        path.string(), flash_width, flash_top + flash_height, width, height);
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return facts;
    std::vector<std::uint8_t> frame(std::size_t(width) * height);
    bool was_white = false;
    while (std::fread(frame.data(), 1, frame.size(), pipe) == frame.size()) {
        const std::size_t index = facts.frames++;
        // The block's middle, away from its edges, which the encoder blurs.
        std::uint64_t sum = 0;
        std::uint64_t count = 0;
        for (int y = (flash_top + 32) / scale; y < (flash_top + flash_height - 32) / scale; ++y)
            for (int x = 32 / scale; x < (flash_width - 32) / scale; ++x, ++count)
                sum += frame[std::size_t(y) * width + std::size_t(x)];
        const bool white = sum > count * 150;
        if (white && !was_white && index < stamps.size()) {
            auto second = std::int64_t(read_counter(frame.data() + std::size_t(counter_square / scale / 2) * width, scale));
            facts.flashes.push_back({ second, stamps[index] });
        }
        was_white = white;
    }
    pclose(pipe);
    return facts;
}

// The beep onsets of the first sound track, in seconds of presentation time.
std::vector<double> read_beeps(const fs::path& path)
{
    auto start = numbers_of(command_output(fmt::format(
        "ffprobe -v error -select_streams a:0 -show_entries stream=start_time -of csv=p=0 '{}'", path.string())));
    const double start_s = start.empty() ? 0.0 : start.front();
    std::vector<double> beeps;
    std::string command = fmt::format("ffmpeg -v error -i '{}' -map 0:a:0 -ac 1 -f f32le -", path.string());
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return beeps;
    std::vector<float> samples(rate / 10);
    OnsetFinder onsets;
    std::int64_t index = 0;
    for (std::size_t n; (n = std::fread(samples.data(), sizeof(float), samples.size(), pipe)) > 0;)
        for (std::size_t i = 0; i < n; ++i, ++index)
            if (onsets.onset(index, samples[i]))
                beeps.push_back(start_s + double(index) / rate);
    pclose(pipe);
    return beeps;
}

struct Pair {
    std::int64_t second = 0;
    double flash_s = 0;
    double offset_ms = 0;
};

// Each flash with the beep nearest to it, when one lies within half a second.
std::vector<Pair> pair_up(const std::vector<Flash>& flashes, const std::vector<double>& beeps)
{
    std::vector<Pair> pairs;
    for (const auto& flash : flashes) {
        auto after = std::ranges::lower_bound(beeps, flash.pts_s);
        std::optional<double> nearest;
        if (after != beeps.end())
            nearest = *after;
        if (after != beeps.begin() && (!nearest || flash.pts_s - *(after - 1) < *nearest - flash.pts_s))
            nearest = *(after - 1);
        if (nearest && std::fabs(*nearest - flash.pts_s) < 0.5)
            pairs.push_back({ flash.second, flash.pts_s, (*nearest - flash.pts_s) * 1000.0 });
    }
    return pairs;
}

struct Window {
    double mean_ms = 0;
    double low_ms = 0;
    double high_ms = 0;
    int count = 0;
};

// The mean and range of `value` over the pairs of the first or last 10 s.
Window window_of(const std::vector<Pair>& pairs, bool last, const std::function<std::optional<double>(const Pair&)>& value)
{
    Window window { 0, 1e9, -1e9, 0 };
    for (const auto& pair : pairs) {
        bool inside = last ? pair.flash_s > pairs.back().flash_s - 9.5 : pair.flash_s < pairs.front().flash_s + 9.5;
        auto v = inside ? value(pair) : std::nullopt;
        if (!v)
            continue;
        window.mean_ms += *v;
        window.low_ms = std::min(window.low_ms, *v);
        window.high_ms = std::max(window.high_ms, *v);
        ++window.count;
    }
    if (window.count > 0)
        window.mean_ms /= window.count;
    return window;
}

std::optional<double> lookup(const std::map<std::int64_t, double>& table, std::int64_t second)
{
    auto found = table.find(second);
    return found == table.end() ? std::nullopt : std::optional(found->second);
}

}

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(12, std::atoi(argv[1])) : 600;
    const auto part_minutes = std::uint32_t(argc > 2 ? std::max(1, std::atoi(argv[2])) : 10);
    PrivateScreen screen(screen_width, screen_height);
    if (!screen.up()) {
        fmt::print("Xvfb {} did not come up\n", screen.name());
        return 1;
    }
    orvane::testing::SoundServer sound;
    if (!sound.up()) {
        fmt::print("the private PulseAudio daemon did not start\n");
        return 1;
    }
    const fs::path folder = fs::temp_directory_path() / fmt::format("orvane-av-sync-{}", getpid());
    fs::create_directories(folder);
    const fs::path drawn_log = folder / "drawn.txt";
    const fs::path played_log = folder / "played.txt";
    // Both children before any thread of ours.
    pid_t drawer = start_child([&] { draw_flashes(screen.name(), drawn_log); });
    pid_t player = start_child([&] { play_beeps(played_log); });

    auto grab = orvane::platform::make_linux_screen_grab(screen.name());
    auto capture = orvane::platform::make_linux_audio_capture("orvane-bench");
    orvane::hud::AudioState state;
    HeardBeeps heard;
    orvane::recorder::Recorder recorder({
        .screen = grab.get(),
        .save_folder = [folder]() -> std::expected<fs::path, std::string> { return folder; },
        .settings =
            [part_minutes] {
                return orvane::recorder::RecordingSettings {
                    .fps = fps, .segment_minutes = part_minutes, .min_free_mb = 0, .english = true
                };
            },
        .make_audio_feed = [&](bool) -> std::unique_ptr<orvane::recorder::AudioFeed> {
            orvane::hud::FeedOptions options;
            options.system = true;
            return std::make_unique<TappedFeed>(
                std::make_unique<orvane::hud::RecordingAudioFeed>(*capture, state, options), heard);
        },
        .time_text = [] { return std::string("av_sync"); },
    });
    // The player's first beeps, while its stream's latency settles, stay
    // out of the recording.
    std::this_thread::sleep_for(6s);
    auto started = recorder.start({});
    if (!started) {
        fmt::print("the recording did not start: {}\n", started.error());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto stop_begun = std::chrono::steady_clock::now();
    auto stopped = recorder.stop();
    const double stop_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stop_begun).count();
    stop_child(drawer);
    stop_child(player);
    if (!stopped) {
        fmt::print("the stop failed: {}\n", stopped.error());
        return 1;
    }
    const auto probed = probe_summary(*stopped);

    auto video = read_flashes(*stopped);
    auto beeps = read_beeps(*stopped);
    auto pairs = pair_up(video.flashes, beeps);
    fmt::print("recorded {} s of 1920x1080 at {} fps with the system sound, {} min a part: {} frames ({} stamps), "
               "flashes {}, beeps {}, pairs {}\n",
        seconds, fps, part_minutes, video.frames, video.stamps, video.flashes.size(), beeps.size(), pairs.size());
    fmt::print("stop to a closed, playable MP4: {:.0f} ms (ffprobe reads {})\n", stop_ms, probed);
    if (pairs.size() < 2) {
        fmt::print("too few flashes were paired with a beep\n");
        return 1;
    }

    // Each second's offset: a slip at the start shows as a slope here.
    for (const auto& pair : pairs)
        fmt::print("  {:6.2f} s: {:+.1f} ms\n", pair.flash_s, pair.offset_ms);
    auto drawn_late = read_lateness_ms(drawn_log);
    auto placed_late = read_lateness_ms(played_log);
    auto sink_late = heard.lateness_ms();
    auto print_windows = [&](const char* what, const std::function<std::optional<double>(const Pair&)>& value,
                             bool drift) {
        auto first = window_of(pairs, false, value);
        auto last = window_of(pairs, true, value);
        fmt::print("{}: first 10 s {:.1f} ms ({:.1f} to {:.1f}, {} s), last 10 s {:.1f} ms ({:.1f} to {:.1f}, {} s)", what,
            first.mean_ms, first.low_ms, first.high_ms, first.count, last.mean_ms, last.low_ms, last.high_ms,
            last.count);
        if (drift)
            fmt::print(", drift {:+.1f} ms (goal: at most 50 ms)", last.mean_ms - first.mean_ms);
        fmt::print("\n");
    };
    print_windows("A/V offset (beep onset - flash pts)", [](const Pair& p) { return p.offset_ms; }, true);
    print_windows("the beeps' lateness at the sink (captured samples)",
        [&](const Pair& p) { return lookup(sink_late, p.second); }, false);
    print_windows("the beeps' lateness as placed by the player", [&](const Pair& p) { return lookup(placed_late, p.second); },
        false);
    print_windows("the flashes' lateness as drawn", [&](const Pair& p) { return lookup(drawn_late, p.second); }, false);
    print_windows("A/V offset without the player's and the drawer's lateness",
        [&](const Pair& p) -> std::optional<double> {
            auto sink = lookup(sink_late, p.second);
            auto drawn = lookup(drawn_late, p.second);
            if (!sink || !drawn)
                return std::nullopt;
            return p.offset_ms - *sink + *drawn;
        },
        true);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
