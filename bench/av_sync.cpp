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
// Ours' sync error is then parted by its own stamps, kept on their way in
// (each frame's as the reader hands it over, each beep's as the feed does):
// the frame grid's rounding of the frame's stamp, the screen read after the
// stamp, the beep's stamp against its due time, the beep's place in the file
// against its stamp. The worst pairs show which side a large error came
// from; over every frame, how far its pts lies from its stamp (a grab late
// for its slot) and how long the reader's call ran before it asked for the
// pixels (its questions to the server, which make a grab late).
//
// Then ffmpeg (x11grab + pulse from the sink's monitor) records the same
// screen and sink for as long, pinned to the same cores as ours, and each
// second's offset of both is printed beside the other. The flash dims over
// its first tens of milliseconds, so each flash frame tells when it was
// grabbed and the frame grid's rounding is taken out of the sync figure.
// Ours lays the sound half a frame interval after the grab's instant (a
// frame shows what changed over the interval before it), so its sync figure
// centres there, and its raw offset within half an interval of 0.
//
// Usage: bench_av_sync [seconds, default 600] [minutes a part, default 10]
// [busy processes on the cores, default 0]
// (the setting's default: a recording longer than a part is joined at its
// stop, and a shorter part length shows the joins' share). The cores are
// ORVANE_BENCH_CORES, 2,3 unless set; busy processes there load them alike
// for both recorders.

#include "hud/beep_player.h"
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
#include <atomic>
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
using orvane::testing::monotonic_ns;
using orvane::testing::sleep_until_ns;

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

// The beeps (30 ms of 1 kHz at 0.8) stand well above the onset threshold.
constexpr float onset_level = 0.3f;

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

// How long after its due time a flash was on the screen when a frame took
// it, read from the frame: the block starts white and dims by two grey
// levels a millisecond, drawn from the clock each millisecond, to a floor it
// keeps till its end. A frame grabbed past the ramp reads only "late".
constexpr int ramp_top_level = 255;
constexpr int ramp_floor_level = 135;
constexpr int ramp_levels_per_ms = 2;
constexpr std::int64_t ns_per_ms = 1'000'000;
constexpr int ramp_steps = (ramp_top_level - ramp_floor_level) / ramp_levels_per_ms;
// A flash frame's mean grey is over this (the background is 0x30).
constexpr int lit_level = 100;

int ramp_level(std::int64_t age_ns)
{
    return std::max<int>(ramp_floor_level, ramp_top_level - int(age_ns * ramp_levels_per_ms / ns_per_ms));
}

std::optional<double> grabbed_after_ms(double level)
{
    if (level < ramp_floor_level + ramp_levels_per_ms)
        return std::nullopt;
    return (ramp_top_level - std::min<double>(level, ramp_top_level)) / ramp_levels_per_ms;
}

// The moving block on a frame grid, and each second's flash at its own time
// with its ramp, the second's number painted from the end of the flash before.
void draw_flashes(const std::string& display_name, const fs::path& log_path)
{
    CoverWindow cover(display_name, screen_width, screen_height);
    std::FILE* log = std::fopen(log_path.c_str(), "w");
    if (!cover.ok() || !log)
        return;
    const std::int64_t flash_length_ns = flash_frames * ns_per_second / fps;
    std::int64_t second = monotonic_ns() / ns_per_second + 1;
    const std::int64_t grid_ns = second * ns_per_second;
    std::optional<std::int64_t> lit_ns; // the flash under way's due time
    std::int64_t step = 0; // its ramp's steps drawn
    cover.draw_counter(std::uint64_t(second));
    for (std::int64_t n = 0;;) {
        const std::int64_t tick_ns = grid_ns + n * ns_per_second / fps;
        const std::int64_t flash_ns = !lit_ns ? flash_due_ns(second)
            : step < ramp_steps               ? *lit_ns + step * ns_per_ms
                                              : *lit_ns + flash_length_ns;
        if (tick_ns < flash_ns) {
            sleep_until_ns(tick_ns);
            cover.draw_moving_block(std::uint32_t(n++), 540, 400);
            cover.sync();
            continue;
        }
        sleep_until_ns(flash_ns);
        if (lit_ns && step >= ramp_steps) {
            lit_ns.reset();
            cover.fill(0, flash_top, flash_width, flash_height, cover.background);
            cover.draw_counter(std::uint64_t(++second));
            cover.sync();
            continue;
        }
        const bool onset = !lit_ns;
        if (onset) {
            lit_ns = flash_ns;
            step = 0;
        }
        // A drawer that ran late paints the level of now and skips the steps it missed.
        const std::int64_t age_ns = monotonic_ns() - *lit_ns;
        cover.fill(0, flash_top, flash_width, flash_height, 0x010101ul * std::uint32_t(ramp_level(age_ns)));
        cover.sync();
        step = std::max(step + 1, age_ns / ns_per_ms + 1);
        if (onset)
            log_lateness(log, second, monotonic_ns() - flash_ns);
    }
}

// Beeps into the default sink when each second's flash is due; the log
// holds how late each beep was placed.
void play_beeps(const fs::path& log_path)
{
    int error = 0;
    pa_simple* stream = orvane::testing::open_beep_stream("orvane-bench-player", rate, &error);
    std::FILE* log = std::fopen(log_path.c_str(), "w");
    if (!stream || !log) {
        std::fprintf(stderr, "the player could not start: %s\n", pa_strerror(error));
        return;
    }
    // The first seconds fill the buffer: its latency means nothing before.
    orvane::testing::play_beeps(
        stream, rate, monotonic_ns() / ns_per_second + 3, flash_due_ns,
        [log](std::int64_t second, std::int64_t late_ns) { log_lateness(log, second, late_ns); }, [] { return true; });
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
    std::map<std::int64_t, double> stamp_error_ms; // the onset's stamp - its due time
    std::map<std::int64_t, std::int64_t> stamp_us; // the onset's stamp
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
                const std::int64_t second = (at_us + 500'000) / 1'000'000;
                frame_by_second[second] = frames + i;
                stamp_error_ms[second] = double(at_us * 1000 - flash_due_ns(second)) / 1e6;
                stamp_us[second] = at_us;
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

// When the recorder asked for each frame it took, in order: the file's
// frames are these, one for one (the moving block changes every frame, so
// no frame is a repeat), which sets each flash frame's stamp beside its pts.
struct GrabStamps {
    std::mutex mutex;
    std::vector<std::int64_t> asked_us;
    std::vector<std::int64_t> called_us; // when the recorder called for the frame
};

class TappedMonitorReader final : public orvane::platform::MonitorReader {
public:
    TappedMonitorReader(std::unique_ptr<orvane::platform::MonitorReader> inner, GrabStamps& stamps)
        : m_inner(std::move(inner))
        , m_stamps(stamps)
    {
    }
    std::uint32_t width() const override { return m_inner->width(); }
    std::uint32_t height() const override { return m_inner->height(); }
    std::expected<orvane::platform::AcquiredFrame, orvane::platform::AcquireError> acquire(
        std::chrono::milliseconds timeout, const std::optional<orvane::platform::CropBox>& crop) override
    {
        const auto called = std::chrono::steady_clock::now();
        auto acquired = m_inner->acquire(timeout, crop);
        auto us = [](std::chrono::steady_clock::time_point at) {
            return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
        };
        if (acquired && acquired->frame.read_at) {
            std::lock_guard lock(m_stamps.mutex);
            m_stamps.asked_us.push_back(us(*acquired->frame.read_at));
            m_stamps.called_us.push_back(us(called));
        }
        return acquired;
    }
    void recycle(std::vector<std::uint8_t> bytes) override { m_inner->recycle(std::move(bytes)); }

private:
    std::unique_ptr<orvane::platform::MonitorReader> m_inner;
    GrabStamps& m_stamps;
};

class TappedScreen final : public orvane::platform::ScreenGrab {
public:
    TappedScreen(orvane::platform::ScreenGrab& inner, GrabStamps& stamps)
        : m_inner(inner)
        , m_stamps(stamps)
    {
    }
    std::expected<std::vector<orvane::platform::Monitor>, std::string> monitors() override { return m_inner.monitors(); }
    std::optional<std::string> primary_rotation() override { return m_inner.primary_rotation(); }
    std::expected<std::unique_ptr<orvane::platform::MonitorReader>, std::string> open_monitor_reader(
        const orvane::platform::Monitor& monitor) override
    {
        auto opened = m_inner.open_monitor_reader(monitor);
        if (!opened)
            return std::unexpected(opened.error());
        return std::make_unique<TappedMonitorReader>(std::move(*opened), m_stamps);
    }
    std::expected<orvane::platform::BgraFrame, std::string> grab_rect(const orvane::platform::ScreenRect& rect) override
    {
        return m_inner.grab_rect(rect);
    }
    void recycle(std::vector<std::uint8_t> bytes) override { m_inner.recycle(std::move(bytes)); }
    std::expected<std::unique_ptr<orvane::platform::MonitorCapture>, std::string> start_monitor_capture(
        const orvane::platform::Monitor& monitor, orvane::platform::FrameHandler handler) override
    {
        return m_inner.start_monitor_capture(monitor, std::move(handler));
    }
    std::expected<orvane::platform::BgraFrame, std::string> grab_window(std::uint64_t window) override
    {
        return m_inner.grab_window(window);
    }
    orvane::platform::HiddenWindows hide_own_windows(const orvane::platform::ScreenRect& area) override
    {
        return m_inner.hide_own_windows(area);
    }
    void restore_own_windows(const orvane::platform::HiddenWindows& hidden) override
    {
        m_inner.restore_own_windows(hidden);
    }

private:
    orvane::platform::ScreenGrab& m_inner;
    GrabStamps& m_stamps;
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
    std::optional<double> grabbed_after_ms; // past the flash's due time
    std::size_t frame = 0; // its index in the file
};

struct VideoFacts {
    std::vector<Flash> flashes;
    std::size_t frames = 0;
    std::size_t stamps = 0;
    std::vector<double> pts_s; // every frame's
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
    facts.pts_s = stamps;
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
        const bool white = sum > count * lit_level;
        if (white && !was_white && index < stamps.size()) {
            auto second = std::int64_t(read_counter(frame.data() + std::size_t(counter_square / scale / 2) * width, scale));
            facts.flashes.push_back({ second, stamps[index], grabbed_after_ms(double(sum) / double(count)), index });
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
    double offset_ms = 0; // beep onset - flash pts
    std::optional<double> grabbed_after_ms;
    std::size_t frame = 0;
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
            pairs.push_back(
                { flash.second, flash.pts_s, (*nearest - flash.pts_s) * 1000.0, flash.grabbed_after_ms, flash.frame });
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

std::string load_text()
{
    std::string load = command_output("cut -d' ' -f1-3 /proc/loadavg");
    while (!load.empty() && load.back() == '\n')
        load.pop_back();
    return load;
}

// Every thread of this process, and those it starts later, on `cores`.
void pin_here(const std::string& cores)
{
    command_output(fmt::format("taskset -a -p -c {} {} >/dev/null 2>&1", cores, getpid()));
}

struct Recording {
    std::string who;
    fs::path path;
    std::string load_before;
    std::string load_after;
    std::map<std::int64_t, double> sink_late; // ours only: seen before the recorder
    std::map<std::int64_t, double> stamp_error; // ours only: the capture's stamps
    std::map<std::int64_t, std::int64_t> beep_stamp_us; // ours only
    std::vector<std::int64_t> frame_asked_us; // ours only: each frame's stamp
    std::vector<std::int64_t> frame_called_us; // ours only: when the reader was called for it
    std::vector<double> frame_pts_s;
    std::vector<Pair> pairs;
};

// Ours, in this process, as the recorder's road takes the system sound.
std::expected<Recording, std::string> record_ours(
    const std::string& display, const fs::path& folder, int seconds, std::uint32_t part_minutes)
{
    Recording made { "ours", {}, load_text(), {}, {}, {} };
    auto platform_grab = orvane::platform::make_linux_screen_grab(display);
    GrabStamps grab_stamps;
    auto grab = std::make_unique<TappedScreen>(*platform_grab, grab_stamps);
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
    auto started = recorder.start({});
    if (!started)
        return std::unexpected("the recording did not start: " + started.error());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto stop_begun = std::chrono::steady_clock::now();
    auto stopped = recorder.stop();
    const double stop_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stop_begun).count();
    made.load_after = load_text();
    if (!stopped)
        return std::unexpected("the stop failed: " + stopped.error());
    fmt::print("ours: stop to a closed, playable MP4: {:.0f} ms (ffprobe reads {})\n", stop_ms, probe_summary(*stopped));
    made.path = *stopped;
    made.sink_late = heard.lateness_ms();
    std::lock_guard lock(heard.mutex);
    made.stamp_error = heard.stamp_error_ms;
    made.beep_stamp_us = heard.stamp_us;
    std::lock_guard grabs(grab_stamps.mutex);
    made.frame_asked_us = grab_stamps.asked_us;
    made.frame_called_us = grab_stamps.called_us;
    return made;
}

// The peer on the same screen and sink, pinned to the same cores.
std::expected<Recording, std::string> record_ffmpeg(
    const std::string& display, const fs::path& folder, int seconds, const std::string& cores)
{
    Recording made { "ffmpeg", folder / "ffmpeg.mp4", load_text(), {}, {}, {} };
    const auto command = fmt::format("taskset -c {} ffmpeg -nostdin -v error -y -f x11grab -framerate {} -video_size {}x{} "
                                     "-draw_mouse 0 -i {} -f pulse -i {}.monitor -c:v libx264 -preset ultrafast "
                                     "-pix_fmt yuv420p -c:a aac -t {} '{}' 2>&1",
        cores, fps, screen_width, screen_height, display, orvane::testing::test_sink, seconds, made.path.string());
    const auto said = command_output(command);
    made.load_after = load_text();
    if (!fs::exists(made.path))
        return std::unexpected("ffmpeg wrote nothing: " + said);
    fmt::print("ffmpeg: ffprobe reads {}{}\n", probe_summary(made.path), said.empty() ? "" : "; it said: " + said);
    return made;
}

// A pair's offset with the frame's and the beep's own lateness taken out:
// how far the file puts the sound from the picture it was heard with.
std::optional<double> sync_error_ms(const Pair& pair, const std::map<std::int64_t, double>& placed_late)
{
    if (!pair.grabbed_after_ms)
        return std::nullopt;
    return pair.offset_ms + *pair.grabbed_after_ms - lookup(placed_late, pair.second).value_or(0.0);
}

std::string cell(std::optional<double> value)
{
    return value ? fmt::format("{:+7.1f}", *value) : std::string("      -");
}

// Per second of the first and the last 10 s, each recording side by side.
void print_seconds(const std::vector<Recording>& made, const std::map<std::int64_t, double>& placed_late)
{
    std::size_t longest = 0;
    std::string head = "  second";
    for (const auto& recording : made) {
        longest = std::max(longest, recording.pairs.size());
        head += fmt::format(" | {:>7} raw {:>7} sync", recording.who, recording.who);
        if (!recording.stamp_error.empty())
            head += " sound stamp";
    }
    fmt::print("per second (raw: beep onset - flash pts; sync: the same with the frame's grab and the beep's "
               "placing taken out; sound stamp: the beep's stamp as captured - its due time; ms):\n{}\n",
        head);
    for (std::size_t i = 0; i < longest; ++i) {
        if (i == 10 && longest > 20)
            fmt::print("     ...\n");
        if (i >= 10 && i + 10 < longest)
            continue;
        std::string line = fmt::format("  {:6}", i + 1);
        for (const auto& recording : made) {
            const bool stamped = !recording.stamp_error.empty();
            if (i >= recording.pairs.size()) {
                line += fmt::format(" | {:>11} {:>12}{:>12}", "", "", "");
                continue;
            }
            const auto& pair = recording.pairs[i];
            line += fmt::format(" | {:>11} {:>12}", cell(pair.offset_ms), cell(sync_error_ms(pair, placed_late)));
            if (stamped)
                line += fmt::format("{:>12}", cell(lookup(recording.stamp_error, pair.second)));
        }
        fmt::print("{}\n", line);
    }
}

// A pair's sync error in its parts, from ours' own stamps of the frame and
// the beep; they add up to it. The frame's pts against its stamp (the
// rounding onto the file's frame grid, less than the stamp: the picture
// shows early); the screen against the stamp (the pixels read later than
// asked for: a late reply); the beep's stamp against its due time, less its
// lateness at the sink (the capture clock); the beep's place in the file
// against its stamp (the sound's timeline, its stretch or squeeze).
constexpr double aac_priming_ms = 1024 * 1000.0 / rate;

struct SyncParts {
    double pts_past_stamp_ms = 0;
    double screen_past_stamp_ms = 0;
    double sound_stamp_ms = 0;
    double sound_place_ms = 0;
};

std::optional<SyncParts> sync_parts(
    const Recording& recording, const Pair& pair, const std::map<std::int64_t, double>& placed_late)
{
    const auto& asked = recording.frame_asked_us;
    auto beep = recording.beep_stamp_us.find(pair.second);
    if (!pair.grabbed_after_ms || pair.frame >= asked.size() || beep == recording.beep_stamp_us.end())
        return std::nullopt;
    const double origin_us = double(asked.front());
    const double frame_us = double(asked[pair.frame]);
    const double due_us = double(flash_due_ns(pair.second)) / 1000.0;
    // The file's frames after its first and its decoded sound both lie the
    // AAC encoder's priming later than their stamps: the muxer moves the
    // video by the sound's negative start, the decoder keeps the priming.
    const double flash_ms = pair.flash_s * 1000.0 - (pair.frame > 0 ? aac_priming_ms : 0.0);
    const double beep_ms = pair.flash_s * 1000.0 + pair.offset_ms - aac_priming_ms;
    return SyncParts {
        .pts_past_stamp_ms = flash_ms - (frame_us - origin_us) / 1000.0,
        .screen_past_stamp_ms = *pair.grabbed_after_ms - (frame_us - due_us) / 1000.0,
        .sound_stamp_ms = (double(beep->second) - due_us) / 1000.0 - lookup(placed_late, pair.second).value_or(0.0),
        .sound_place_ms = beep_ms - (double(beep->second) - origin_us) / 1000.0,
    };
}

// The worst pairs of ours in their parts, and each part's range over all
// pairs: which side a large sync error came from.
void print_parts(const Recording& recording, const std::map<std::int64_t, double>& placed_late)
{
    if (recording.frame_asked_us.empty())
        return;
    std::vector<std::pair<double, const Pair*>> worst;
    Window pts { 0, 1e9, -1e9, 0 }, screen = pts, stamp = pts, place = pts;
    auto widen = [](Window& window, double value) {
        window.low_ms = std::min(window.low_ms, value);
        window.high_ms = std::max(window.high_ms, value);
        window.mean_ms += value;
        ++window.count;
    };
    for (const auto& pair : recording.pairs)
        if (auto parts = sync_parts(recording, pair, placed_late)) {
            worst.emplace_back(std::fabs(*sync_error_ms(pair, placed_late)), &pair);
            widen(pts, parts->pts_past_stamp_ms);
            widen(screen, parts->screen_past_stamp_ms);
            widen(stamp, parts->sound_stamp_ms);
            widen(place, parts->sound_place_ms);
        }
    if (worst.empty())
        return;
    std::ranges::sort(worst, std::greater {}, &std::pair<double, const Pair*>::first);
    fmt::print("  the sync error in parts (sync = place + stamp + screen - pts; ms): pts: the frame's pts - its "
               "stamp; screen: the screen read - the stamp; stamp: the beep's stamp - its due time, less its "
               "lateness at the sink; place: the beep in the file - its stamp\n");
    auto range = [](const Window& w) {
        return fmt::format("{:+.1f} ({:+.1f} to {:+.1f})", w.mean_ms / std::max(w.count, 1), w.low_ms, w.high_ms);
    };
    fmt::print("    over {} pairs: pts {}, screen {}, stamp {}, place {}\n", pts.count, range(pts), range(screen),
        range(stamp), range(place));
    // Every frame, flash or not: how far its pts lies from its stamp, and
    // how long the reader's call ran before it asked for the pixels.
    const auto& asked = recording.frame_asked_us;
    const auto& called = recording.frame_called_us;
    std::vector<double> off_ms;
    std::vector<double> asking_ms;
    for (std::size_t i = 1; i < std::min(asked.size(), recording.frame_pts_s.size()); ++i) {
        off_ms.push_back(std::fabs(
            (recording.frame_pts_s[i] - recording.frame_pts_s[0]) * 1000.0 - aac_priming_ms
            - double(asked[i] - asked[0]) / 1000.0));
        asking_ms.push_back(double(asked[i] - called[i]) / 1000.0);
    }
    auto spread = [](std::vector<double> values) {
        if (values.empty())
            return std::string("-");
        std::ranges::sort(values);
        auto at = [&](double share) { return values[std::size_t(share * double(values.size() - 1))]; };
        return fmt::format("median {:.1f}, 99 % {:.1f}, max {:.1f}", at(0.5), at(0.99), values.back());
    };
    fmt::print("    every frame: |pts - stamp| {} ms; the reader's call before it asked for the pixels {} ms\n",
        spread(off_ms), spread(asking_ms));
    for (std::size_t i = 0; i < std::min<std::size_t>(5, worst.size()); ++i) {
        const Pair& pair = *worst[i].second;
        auto parts = *sync_parts(recording, pair, placed_late);
        const auto asking_ms
            = double(recording.frame_asked_us[pair.frame] - recording.frame_called_us[pair.frame]) / 1000.0;
        fmt::print("    at {:6.2f} s (second {}): sync {:+6.1f} = place {:+6.1f} + stamp {:+6.1f} + screen {:+6.1f} "
                   "- pts {:+6.1f} (the reader asked for the pixels {:.1f} ms into its call)\n",
            pair.flash_s, pair.second, *sync_error_ms(pair, placed_late), parts.sound_place_ms, parts.sound_stamp_ms,
            parts.screen_past_stamp_ms, parts.pts_past_stamp_ms, asking_ms);
    }
}

void print_summary(const Recording& recording, const std::map<std::int64_t, double>& placed_late,
    const std::map<std::int64_t, double>& drawn_late)
{
    const auto& pairs = recording.pairs;
    auto print_windows = [&](const char* what, const std::function<std::optional<double>(const Pair&)>& value,
                             bool drift) {
        auto first = window_of(pairs, false, value);
        auto last = window_of(pairs, true, value);
        fmt::print("  {}: first 10 s {:.1f} ms ({:.1f} to {:.1f}, {} s), last 10 s {:.1f} ms ({:.1f} to {:.1f}, {} s)",
            what, first.mean_ms, first.low_ms, first.high_ms, first.count, last.mean_ms, last.low_ms, last.high_ms,
            last.count);
        if (drift)
            fmt::print(", drift {:+.1f} ms", last.mean_ms - first.mean_ms);
        fmt::print("\n");
    };
    auto sync = [&](const Pair& p) { return sync_error_ms(p, placed_late); };
    double worst = 0, worst_raw = 0;
    std::size_t counted = 0;
    for (const auto& pair : pairs) {
        worst_raw = std::max(worst_raw, std::fabs(pair.offset_ms));
        if (auto error = sync(pair)) {
            worst = std::max(worst, std::fabs(*error));
            ++counted;
        }
    }
    fmt::print("{} (load {} before, {} after): {} pairs\n", recording.who, recording.load_before, recording.load_after,
        pairs.size());
    print_windows("A/V offset (beep onset - flash pts)", [](const Pair& p) { return p.offset_ms; }, true);
    print_windows("A/V sync error (frame's grab and beep's placing out)", sync, true);
    fmt::print("  max |A/V offset| from the first second on: {:.1f} ms over {} pairs (goal: 20 ms)\n", worst_raw,
        pairs.size());
    fmt::print("  max |sync error| from the first second on: {:.1f} ms over {} of {} pairs\n", worst, counted,
        pairs.size());
    print_windows("the flashes' lateness as drawn", [&](const Pair& p) { return lookup(drawn_late, p.second); }, false);
    print_windows("the frames' grab after the flash", [](const Pair& p) { return p.grabbed_after_ms; }, false);
    if (!recording.stamp_error.empty())
        print_windows("the beeps' capture stamps - their due time",
            [&](const Pair& p) { return lookup(recording.stamp_error, p.second); }, true);
    if (!recording.sink_late.empty())
        print_windows("the beeps' lateness at the sink (captured samples)",
            [&](const Pair& p) { return lookup(recording.sink_late, p.second); }, false);
    print_parts(recording, placed_late);
}

}

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(12, std::atoi(argv[1])) : 600;
    const auto part_minutes = std::uint32_t(argc > 2 ? std::max(1, std::atoi(argv[2])) : 10);
    const int spinners = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
    const char* cores_set = std::getenv("ORVANE_BENCH_CORES");
    const std::string cores = cores_set && *cores_set ? cores_set : "2,3";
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
    // Both children before any thread of ours, and on any core: they are
    // the scene, not the recorders.
    pid_t drawer = start_child([&] { draw_flashes(screen.name(), drawn_log); });
    pid_t player = start_child([&] { play_beeps(played_log); });
    std::vector<pid_t> busy;
    for (int i = 0; i < spinners; ++i) {
        busy.push_back(start_child([] {
            for (std::atomic<std::uint64_t> n = 0;; n.fetch_add(1, std::memory_order_relaxed)) { }
        }));
        command_output(fmt::format("taskset -p -c {} {} >/dev/null 2>&1", cores, busy.back()));
    }
    auto stop_children = [&] {
        for (pid_t pid : busy)
            stop_child(pid);
        stop_child(drawer);
        stop_child(player);
    };
    fmt::print("{} s of 1920x1080 at {} fps with the system sound, ours ({} min a part) then ffmpeg x11grab + pulse, "
               "both on cores {} with {} busy processes there\n",
        seconds, fps, part_minutes, cores, spinners);
    // The player's first beeps, while its stream's latency settles, stay
    // out of the recordings.
    std::this_thread::sleep_for(6s);
    pin_here(cores);
    std::vector<Recording> made;
    for (auto record : { std::function([&] { return record_ours(screen.name(), folder, seconds, part_minutes); }),
             std::function([&] { return record_ffmpeg(screen.name(), folder, seconds, cores); }) }) {
        auto recording = record();
        if (!recording) {
            fmt::print("{}\n", recording.error());
            stop_children();
            return 1;
        }
        made.push_back(std::move(*recording));
    }
    stop_children();
    pin_here(fmt::format("0-{}", std::thread::hardware_concurrency() - 1));

    auto drawn_late = read_lateness_ms(drawn_log);
    auto placed_late = read_lateness_ms(played_log);
    for (auto& recording : made) {
        auto video = read_flashes(recording.path);
        auto beeps = read_beeps(recording.path);
        recording.pairs = pair_up(video.flashes, beeps);
        recording.frame_pts_s = video.pts_s;
        fmt::print("{}: {} frames ({} stamps), flashes {}, beeps {}, pairs {}\n", recording.who, video.frames,
            video.stamps, video.flashes.size(), beeps.size(), recording.pairs.size());
        if (recording.pairs.size() < 2) {
            fmt::print("too few flashes were paired with a beep\n");
            return 1;
        }
    }
    print_seconds(made, placed_late);
    for (const auto& recording : made)
        print_summary(recording, placed_late, drawn_late);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
