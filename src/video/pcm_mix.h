#pragma once

// Several audio tracks made into one: each decoded to 16-bit frames at one
// rate and channel count, read window by window over the same time span,
// summed with saturation and written as PCM into an output's AAC stream.

#include "platform/media_files.h"
#include "video/media_worker.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane::video {

namespace fs = std::filesystem;

// The audio streams of `input` in the editor's track order (the file's).
std::vector<int> audio_stream_indices(const platform::MediaInput& input);

// One decoded track. A chunk whose start lies within 5 frames of where the
// previous one ended is placed right after it (the decoder's rounding);
// one farther off is placed at its own time.
class PcmSource {
public:
    // `track`: the track number. Fails with "音声トラック {track} がありません"
    // when the file has no such track, or the platform's text.
    static std::expected<PcmSource, std::string> open(const fs::path& path, std::uint32_t track, std::uint32_t rate, std::uint32_t channels);
    // Wraps a reader (the caller checked the track).
    PcmSource(std::unique_ptr<platform::PcmTrackReader> reader, std::uint32_t rate, std::uint32_t channels);

    std::uint32_t rate() const { return m_rate; }
    std::uint32_t channels() const { return m_channels; }

    // Exactly (end - start) x rate / 10^7 frames of [start, end), zero
    // where the track has nothing (before it, in gaps, after its end). Reads
    // on from where the last window left off.
    std::expected<std::vector<std::int16_t>, std::string> read_forward(std::int64_t start, std::int64_t end);
    // The same for any window: the reader moves to `start` first.
    std::expected<std::vector<std::int16_t>, std::string> read_window(std::int64_t start, std::int64_t end);
    // Moves the reader to `at`, forgetting what it held.
    std::expected<void, std::string> seek(std::int64_t at);

private:
    // Places the frames of `chunk` (first frame `first`) that fall into the
    // window starting at frame `origin`; whether the chunk runs past it.
    bool place(std::int64_t first, const std::vector<std::int16_t>& chunk, std::int64_t origin, std::vector<std::int16_t>& out) const;

    std::unique_ptr<platform::PcmTrackReader> m_reader;
    std::uint32_t m_rate;
    std::uint32_t m_channels;
    struct Pending {
        std::int64_t first = 0;
        std::vector<std::int16_t> samples;
    };
    std::optional<Pending> m_pending;
    std::optional<std::int64_t> m_expected_next;
    bool m_at_end = false;
};

// Opens each listed track at `rate` and `channels`; a track that cannot be
// opened is left out (a stderr line, counted in `failed`). Fails with the
// first failure when none opens, or "ミックスする音声トラックがありません" for an
// empty list.
struct MixSources {
    std::vector<PcmSource> sources;
    std::uint32_t failed = 0;
};
std::expected<MixSources, std::string> open_mix_sources(
    const fs::path& path, const std::vector<std::uint32_t>& tracks, std::uint32_t rate, std::uint32_t channels);

// The sources summed into one stream of an output, range by range.
class AudioMixer {
public:
    AudioMixer(std::vector<PcmSource> sources, platform::MediaOutput& output, int stream, std::uint32_t rate, std::uint32_t channels);

    // The next range: source time [start, end) goes to output time `out_time`.
    std::expected<void, std::string> seek(std::int64_t start, std::int64_t end, std::int64_t out_time);
    // Mixes a second at a time while the range has source time left and the
    // output time is below `limit`; samples go out in 20 ms pieces. A
    // cancelled job ends it with "canceled".
    std::expected<void, std::string> mix_until(std::int64_t limit, ConvertJob* job);
    std::int64_t out_time() const { return m_out_time; }

private:
    std::vector<PcmSource> m_sources;
    platform::MediaOutput& m_output;
    int m_stream;
    std::uint32_t m_rate;
    std::uint32_t m_channels;
    std::int64_t m_position = 0;
    std::int64_t m_end = 0;
    std::int64_t m_out_time = 0;
};

// a + b in 16 bits, held at the ends of the range.
inline std::int16_t saturating_add(std::int16_t a, std::int16_t b)
{
    int sum = int(a) + int(b);
    return std::int16_t(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
}

}
