#pragma once

// The microphone of a recording that wrote it beside the video (the mic
// sidecar): merged into the finished file, or kept next to it as an .m4a
// named after it when the merge fails, without ever losing the recording or
// the microphone.

#include "platform/mic_mix.h"
#include "recorder/recorder_types.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvane::recorder {

// The media work: writes `output` from the recording and the microphone;
// answers the layout label ("mix+sys+mic", "sys+mic") or the error text.
using MixMic = std::function<std::expected<std::string, std::string>(
    const std::filesystem::path& recording, const std::filesystem::path& mic, const std::filesystem::path& output)>;
// Whether a file holds readable audio; the error text when not.
using ProbeAudio = std::function<std::expected<void, std::string>(const std::filesystem::path& file)>;

// `mix` of the recording and its microphone into `output`: first "mix+sys+mic"
// (a mixed track ahead of the recording's own and the microphone's), failing
// that "sys+mic" (the microphone as one more track); the label of the layout
// made, or the second failure's text. Never touches the inputs; `progress`
// hears the mix's milliseconds.
std::expected<std::string, std::string> mix_mic_audio(const std::filesystem::path& recording,
    const std::filesystem::path& mic, const std::filesystem::path& output, const platform::MixProgress& progress = {});

// The first free name for a kept microphone beside `recording`:
// "{stem}-mic.m4a", then "{stem}-mic-1.m4a", "-2" and on ("OV_Video" for a
// name without a stem).
std::filesystem::path mic_keep_name(const std::filesystem::path& recording);

// Where the microphone of `recording` ends up when it is not merged: the
// sidecar renamed to mic_keep_name, or the sidecar itself when it is
// unreadable or cannot be renamed (or is an .m4a already).
std::filesystem::path keep_mic_sidecar(
    const std::filesystem::path& recording, const std::filesystem::path& sidecar, const ProbeAudio& probe);

// The sidecar of a recording just put in place as `recording`: deleted when
// it was merged, else kept beside the recording (keep_mic_sidecar) when it
// holds anything; an empty one is deleted, an unreadable entry left alone.
// Where the microphone was kept, if it was.
std::optional<std::filesystem::path> finish_mic_sidecar(const std::filesystem::path& recording,
    const std::optional<std::filesystem::path>& sidecar, bool merged, const ProbeAudio& probe);

// Merges `sidecar` into `recording` through "{recording}.merging" and a
// "{recording}.premerge" backup; on success the sidecar is gone and the
// answer is empty. On any failure the recording keeps its unmerged self
// under its own name and the answer is where the microphone was kept. An
// empty or missing sidecar is deleted and answers nothing.
std::optional<std::filesystem::path> merge_mic_sidecar(const std::filesystem::path& recording,
    const std::filesystem::path& sidecar, const MixMic& mix, const ProbeAudio& probe);

// The microphone's work at a join, over the video engine's mixes and probe.
// Any thread; each call blocks for its media work.
MicWork recording_mic_work();

}
