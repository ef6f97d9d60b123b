#pragma once

// Fuzz inputs through what the recorder reads back after a crash: the
// recovery record beside a work folder and the audio note beside a part
// (text), and a part file itself (an MP4 cut off anywhere), with the
// properties that must hold for any bytes. Shared by the libFuzzer targets
// and by the test that replays tests/fixtures/recorder_fuzz/.

#include "platform/part_concat.h"
#include "video/part_notes.h"
#include "platform/video_encoder.h"
#include "recorder/part_files.h"
#include "recorder/work_folder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

namespace orvane::fuzz {

inline void require_record(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz property failed: %s\n", what);
        std::abort();
    }
}

// The text as a recovery record and as an audio note: what either reads is
// written and read back unchanged.
inline void check_recorder_records(std::string_view text)
{
    if (auto marker = recorder::parse_marker(text)) {
        auto again = recorder::parse_marker(recorder::marker_json(*marker));
        require_record(again && *again == *marker, "a recovery record is written and read back unchanged");
    }
    if (auto note = recorder::parse_audio_note(text)) {
        auto again = recorder::parse_audio_note(recorder::audio_note_text(*note));
        require_record(again && *again == *note, "an audio note is written and read back unchanged");
    }
}

// The bytes as the one part of a work folder, read as a recovery reads it:
// its length, its coded sound, and a join into a new file.
inline void check_part_file(std::span<const std::uint8_t> bytes)
{
    static const std::filesystem::path folder = [] {
        auto made = std::filesystem::temp_directory_path() / ("orvane-part-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    const auto part = recorder::part_path(folder, 1);
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    (void)platform::playable_duration_ms(part);
    (void)platform::coded_audio_frames(part, 48000);
    (void)video::coded_frames_from_file(part, 48000);
    const auto joined = folder / "joined.mp4";
    std::error_code ignored;
    std::filesystem::remove(joined, ignored);
    auto length = platform::concat_parts_copied({ part }, joined, {});
    require_record(length.has_value() || !std::filesystem::exists(joined), "a failed join leaves no file");
}

}
