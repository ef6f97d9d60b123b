#pragma once

// What a recording part's audio note is checked against: the sound coded
// into the part as its MP4 sample table counts it, read from the file's
// boxes without decoding. Pure file reading; any thread.

#include "platform/part_concat.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::video {

namespace fs = std::filesystem;

// The boxes that fill `bytes` one after another: (type, payload). A size of
// 1 takes a 64-bit size, 0 runs to the end; a box that does not fit ends the
// list.
struct Mp4Box {
    std::string_view type;
    std::span<const std::uint8_t> payload;
};
std::vector<Mp4Box> list_child_boxes(std::span<const std::uint8_t> bytes);

// A part's coded sound in frames at `rate`, from the file's sample table:
// none for a fragmented file, a `moov` over 256 MiB, no sound track or more
// than one, or an empty one.
std::optional<std::uint64_t> coded_frames_from_file(const fs::path& part, std::uint32_t rate);

// Why a note does not fit its part's `coded` frames ("rate 7999",
// "frames 49025 + skip 0 > coded 48000", ...); none when it fits.
std::optional<std::string> note_misfit(const platform::PartSound& note, std::uint64_t coded);

}
