// Latency and drift of the system-sound capture: clicks one second apart are
// played into a private null sink and recorded through the recording feed;
// each click's capture stamp is set beside the time its sample was due. The
// drift is the growth of that offset between the 10th second and the end.
// The clicks' distance in captured samples is printed beside: a player that
// ran dry on a loaded machine moves the clicks themselves, which no capture
// stamp can undo, and shows there.
//
//   bench_monitor_audio            10 s
//   bench_monitor_audio --minutes 10

#include "hud/recording_audio.h"
#include "hud/sound_server.h"
#include "platform/audio_capture.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
constexpr int rate = 48000;

std::int64_t now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Steady::now().time_since_epoch()).count();
}

// Mono clicks: 2 ms at full scale at each whole second from 1 s to `seconds`.
std::vector<float> click_track(int seconds)
{
    std::vector<float> out(std::size_t(seconds + 1) * rate, 0.0f);
    for (int s = 1; s <= seconds; ++s)
        for (int i = 0; i < rate / 500; ++i)
            out[std::size_t(s) * rate + std::size_t(i)] = 0.9f;
    return out;
}

}

int main(int argc, char** argv)
{
    int seconds = 10;
    if (argc == 3 && std::strcmp(argv[1], "--minutes") == 0)
        seconds = std::max(1, std::atoi(argv[2])) * 60;
    orvane::testing::SoundServer server;
    if (!server.up()) {
        std::fprintf(stderr, "the private PulseAudio daemon did not start\n");
        return 1;
    }
    auto capture = orvane::platform::make_linux_audio_capture("orvane-bench");
    orvane::hud::AudioState state;
    orvane::hud::FeedOptions options;
    options.system = true;
    orvane::hud::RecordingAudioFeed feed(*capture, state, options);

    std::mutex mutex;
    std::vector<std::int64_t> onsets_us;
    std::vector<std::int64_t> onset_frames;
    std::int64_t quiet_until_us = 0;
    std::int64_t frames_seen = 0;
    // The sink's own clock against the monotonic one: for each chunk, the
    // arrival time less the time its last sample takes at the nominal rate.
    // A callback only comes late, so the lowest of a stretch is its truth.
    std::vector<std::pair<std::int64_t, std::int64_t>> arrivals; // (monotonic us, frames through this chunk)
    auto started = feed.start([&](orvane::recorder::AudioChunk&& chunk) {
        std::lock_guard lock(mutex);
        arrivals.emplace_back(now_us(), frames_seen + std::int64_t(chunk.samples.size() / 2));
        for (std::size_t frame = 0; frame * 2 < chunk.samples.size(); ++frame) {
            auto at = chunk.pts_us + std::int64_t(frame) * 1'000'000 / rate;
            if (std::fabs(chunk.samples[frame * 2]) > 0.5f && at > quiet_until_us) {
                onsets_us.push_back(at);
                onset_frames.push_back(frames_seen + std::int64_t(frame));
                quiet_until_us = at + 500'000;
            }
        }
        frames_seen += std::int64_t(chunk.samples.size() / 2);
    });
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    // A player with a 2 s buffer: a busy machine does not run it dry.
    auto mono = click_track(seconds);
    std::vector<float> track(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i)
        track[2 * i] = track[2 * i + 1] = mono[i];
    auto play_call_us = now_us();
    server.play(track, 2000);
    std::this_thread::sleep_for(std::chrono::seconds(seconds + 3));
    feed.stop();
    std::lock_guard lock(mutex);
    if (onsets_us.size() < 2) {
        std::fprintf(stderr, "only %zu clicks were captured\n", onsets_us.size());
        return 1;
    }
    auto offset_ms = [&](std::size_t k) {
        return double(onsets_us[k] - onsets_us[0] - std::int64_t(k) * 1'000'000) / 1000.0;
    };
    std::printf("clicks played %d, captured %zu\n", seconds, onsets_us.size());
    std::printf("first click: capture stamp - (play call + 1 s) = %.1f ms (includes the playback buffer)\n",
        double(onsets_us[0] - play_call_us - 1'000'000) / 1000.0);
    auto at_ten = std::min<std::size_t>(9, onsets_us.size() - 1);
    std::printf("offset after %zu s: %.2f ms\n", at_ten + 1, offset_ms(at_ten));
    std::printf("offset after %zu s: %.2f ms\n", onsets_us.size(), offset_ms(onsets_us.size() - 1));
    std::printf("drift from %zu s to %zu s: %.2f ms\n", at_ten + 1, onsets_us.size(),
        offset_ms(onsets_us.size() - 1) - offset_ms(at_ten));
    auto played_late_ms = [&](std::size_t k) {
        return double(onset_frames[k] - onset_frames[0] - std::int64_t(k) * rate) * 1000.0 / rate;
    };
    const auto last = onsets_us.size() - 1;
    std::printf("the clicks' own lateness in captured samples: %.2f ms after %zu s, %.2f ms after %zu s\n",
        played_late_ms(at_ten), at_ten + 1, played_late_ms(last), onsets_us.size());
    std::printf("stamps against the captured sound: %.2f ms after %zu s, %.2f ms after %zu s, drift %.2f ms\n",
        offset_ms(at_ten) - played_late_ms(at_ten), at_ten + 1, offset_ms(last) - played_late_ms(last),
        onsets_us.size(), offset_ms(last) - played_late_ms(last) - offset_ms(at_ten) + played_late_ms(at_ten));
    // How far the sink's samples ran ahead of the monotonic clock between
    // the first and the last 10 s: clicks a whole number of samples apart
    // are that much closer in real time, so the stamps, which follow the
    // monotonic clock, move by as much without any latency growing.
    auto lowest_lag_us = [&](std::int64_t from_us, std::int64_t to_us) {
        std::optional<std::int64_t> low;
        for (auto [at, frames] : arrivals)
            if (at >= from_us && at < to_us) {
                auto lag = at - frames * 1'000'000 / rate;
                low = low ? std::min(*low, lag) : lag;
            }
        return low.value_or(0);
    };
    if (arrivals.size() > 2) {
        auto first_us = arrivals.front().first, end_us = arrivals.back().first;
        auto gained_us = lowest_lag_us(first_us, first_us + 10'000'000) - lowest_lag_us(end_us - 10'000'000, end_us + 1);
        double span_s = double(end_us - first_us) / 1e6;
        std::printf("the sink's clock against the monotonic one: %.2f ms ahead over %.0f s (%+.1f ppm)\n",
            double(gained_us) / 1000.0, span_s, double(gained_us) / span_s);
        std::printf("stamps against the sink's clock: drift %.2f ms\n",
            offset_ms(last) - played_late_ms(last) - offset_ms(at_ten) + played_late_ms(at_ten)
                + double(gained_us) / 1000.0);
    }
    return 0;
}
