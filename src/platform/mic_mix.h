#pragma once

// Putting a microphone recorded apart (a sound-only file) into a finished
// video file, without touching either input: mixed into the recording's
// sound as a new first audio track, or added as one more track.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace orvane::platform {

// Done and total milliseconds of the mix, from the mixing thread.
using MixProgress = std::function<void(std::int64_t done_ms, std::int64_t total_ms)>;

// Writes `output` (MP4) with, in this order: every video stream of
// `recording` copied, a new AAC track of the recording's first audio track
// and the microphone mixed sample by sample (saturating, no gain), every
// audio stream of the recording copied, the microphone's stream copied. The
// mix has the recording's first audio track's rate and at most 2 channels
// and runs to the end of the longer input; missing sound counts as silence.
// Fails with the library's text or "マイク側に音声がありません",
// "本体に音声がありません（ミックスできない）", "長さが取れません".
std::expected<void, std::string> mix_mic_track(const std::filesystem::path& recording,
    const std::filesystem::path& mic, const std::filesystem::path& output, const MixProgress& progress = {});

// Writes `output` (MP4) with every stream of `recording` copied, then the
// microphone's first audio stream copied. Fails with the library's text,
// "マイク側に音声がありません" or "本体にストリームがありません".
std::expected<void, std::string> merge_mic_track(
    const std::filesystem::path& recording, const std::filesystem::path& mic, const std::filesystem::path& output);

}
