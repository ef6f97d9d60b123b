#pragma once

// Where a recording's files lie until it is placed: the finished file's free
// name, the work folder of numbered MP4 parts under the save folder's hidden
// ".ovrec" root, and the recovery record (`Marker`) beside the work folder.
// Pure file work on the calling thread; each marker is written by one thread
// at a time.

#include "pixels/free_name.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::recorder {

namespace fs = std::filesystem;

inline constexpr std::string_view parts_root_name = ".ovrec";
// What every recording's name begins with, then "_".
inline constexpr std::string_view recording_name_prefix = "OV_Video";

// The recovery record of one work folder, in the order of its JSON keys.
struct Marker {
    std::string final_path;
    std::string dir;
    std::string mic;
    bool replay = false;
    std::string dst;
    std::optional<std::uint64_t> dst_size;
    bool mic_merged = false;
    bool unrecoverable = false;
    std::uint32_t attempts = 0;
    bool gave_up = false;

    bool operator==(const Marker&) const = default;
};

// The paths of one recording, all derived from its free base name.
struct RecordingPaths {
    fs::path output; // save folder / base + "." + extension
    fs::path work_folder; // save folder / .ovrec / base
    fs::path marker; // save folder / .ovrec / base + ".json"
};

// The first free base name prefix_time, prefix_time-1 ... prefix_time-9999:
// one whose output file, work folder, marker, ".micaudio" sidecar and
// "-mic.m4a" file are all absent. A name whose existence cannot be checked
// (a permission error) counts as taken. Fails when every name is taken.
std::expected<RecordingPaths, std::string> choose_recording_name(
    const fs::path& save_folder, std::string_view prefix, std::string_view time_text, std::string_view extension);
// The same over the names the user's file-name pattern gives (file names
// ending in "." and `extension`): running-number names are tried as they
// come; any other name's base is tried as base, base-1 ... base-9999.
std::expected<RecordingPaths, std::string> choose_recording_name(
    const fs::path& save_folder, const pixels::NameCandidates& names, std::string_view extension);

// The marker's one-line compact JSON.
std::string marker_json(const Marker& marker);
// Reads a marker text: an object (unknown keys skipped, missing ones
// defaulted) or an array of at most ten values in key order. A repeated key,
// a value of the wrong type or trailing data gives nothing.
std::optional<Marker> parse_marker(std::string_view text);
std::optional<Marker> read_marker(const fs::path& path);
// Through "<name>.json.tmp", flushed, then renamed over the marker: a reader
// sees the old or the new record. Fails with "marker write: ..." or
// "marker rename: ..."; the old marker then stays as it was.
std::expected<void, std::string> write_marker(const fs::path& path, const Marker& marker);

// Makes the parts root and the work folder and writes the first marker, which
// must not exist yet. On failure removes what it made.
std::expected<void, std::string> create_parts_folder(
    const fs::path& work_folder, const fs::path& marker_path, const Marker& marker);

// "part-0001.mp4" for index 1.
fs::path part_path(const fs::path& work_folder, std::uint32_t index);
// An optional "+" and at least one digit, nothing else, at most 2^64 - 1.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);
// The index of a "part-N.mp4" name (N as parse_unsigned_decimal reads it),
// or nothing.
std::optional<std::uint64_t> parse_part_index(std::string_view file_name);
// Exactly ".mp4" and a name beginning "part-".
bool is_part_file(const fs::path& path);
// The work folder's part files with a readable index, oldest first, leaving
// out those with a ".skip" mark beside them. Empty when the folder cannot be
// read.
std::vector<fs::path> list_parts(const fs::path& work_folder);

// Removes the work folder with its content, then the marker, then the parts
// root when nothing else is left in it. Errors are ignored.
void remove_work_folder(const fs::path& work_folder, const fs::path& marker_path);

}
