#pragma once

// What peers may call of the video engine: the media work the recorder and
// its sound share with the editor. Each call runs its media work on a worker
// thread of its own and blocks the caller until it ends (a fault inside
// answers "mf thread panicked"): never call one on the main thread. Any
// other thread; calls are independent.
//
// - concat.h: a recording's parts joined (`concat_parts`), and whether a
//   single part's sound must be rebuilt to fit its video
//   (`audio_stream_info`).
// - the microphone kept apart while recording: its sound-only writer, and
//   putting it into the finished recording, mixed or as a track of its own;
// - probes.h: what a file holds, where its sound ends (`probe_audio`).

#include "commands/state_registry.h"
#include "platform/geometry.h"
#include "platform/mic_mix.h"
#include "platform/video_encoder.h"
#include "video/concat.h"
#include "video/probes.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::video {

// A sound-only file (AAC in fragmented MP4: 128 kbit/s mono, 192 stereo) fed
// with the recording's sound; fails with the encoder's text. The writer is
// used by one thread (the recording's audio thread).
std::expected<std::unique_ptr<platform::Mp4Encoder>, std::string> open_audio_writer(
    const std::filesystem::path& path, std::uint32_t rate, std::uint32_t channels);

// `recording` with every stream copied and `mic`'s sound as one more track.
std::expected<void, std::string> merge_mic_track(
    const std::filesystem::path& recording, const std::filesystem::path& mic, const std::filesystem::path& output);

// `recording` with `mic` mixed into its sound (see platform/mic_mix.h).
std::expected<void, std::string> mix_mic_track(const std::filesystem::path& recording, const std::filesystem::path& mic,
    const std::filesystem::path& output, const platform::MixProgress& progress = {});

// What the editor asks of the recorder above it: whether a recording is under
// way as the start gates see it and the area the last one recorded (any
// thread, never waiting for a start), and the show of the editor's window
// (`label`) kept off a recorded area, whether `show` ran (main thread). The
// recorder's module manages the record, filled; before that nothing records
// and a show simply runs.
struct EditorRecorderSeams {
    std::function<bool()> recording_active;
    std::function<std::optional<platform::ScreenRect>()> last_recorded_area;
    std::function<bool(std::string_view label, const std::function<void()>& show)> show_off_capture;
};

// The managed record, or null. Any thread.
const EditorRecorderSeams* editor_recorder_seams(const commands::StateRegistry& states);

}
