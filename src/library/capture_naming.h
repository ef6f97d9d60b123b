#pragma once

// The names of capture files: the extension a format asks for, the names
// made from the user's date pattern (with its running number), the names
// taken from the media a player shows, and the claim of one of those names in
// the save folder (pixels/free_name.h: two captures in the same second, or
// from two processes, never share a name and never replace a file).

#include "pixels/free_name.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::library {

namespace fs = std::filesystem;

struct CaptureExtension {
    std::string extension; // of the file name, without the dot
    std::string format; // handed to the encoder (format_for_extension)
    bool webp_too_large = false; // WebP asked for, but the image is 16,384 px or more
};

// Lower-cased `image_format`: "png", "bmp", "gif", "tif" → "tiff", "tiff",
// "webp" (JPEG when `width` or `height` is 16,384 or more), every other value
// "jpg" with the value itself as the encoder's format (which encodes JPEG).
CaptureExtension capture_file_extension(std::string_view image_format, std::uint32_t width, std::uint32_t height);
// The same without the size test, for a path chosen before the image is known.
std::string capture_extension(std::string_view image_format);

// Media texts. Position: under a minute three digits ("007"), else minutes
// then two-digit seconds without a separator (83 s → "123"). Index: at least
// three digits.
std::string media_position_text(std::uint64_t seconds);
std::string media_index_text(std::uint32_t number);
// A name part from a path, a page field or a title: runs of controls, spaces
// and " * / : < > ? \ | become one space (none at the start), white space and
// trailing dots go, at most 80 characters are kept; none when nothing is left.
std::optional<std::string> sanitize_name_part(std::string_view text);
struct MediaPathParts {
    std::optional<std::string> name; // the file's stem
    std::optional<std::string> folder; // the parent folder's name
};
// Either separator ("/" or "\") splits; a part that is not valid UTF-8 is none.
MediaPathParts split_media_path(std::string_view path_text);
// The stem `smart_rename_source` asks for: "folder", "filename",
// "folder_position", "filename_position" (joined with "_", or the one present),
// and "position" for every other value.
std::optional<std::string> compose_media_name(std::string_view source, const std::optional<std::string>& position,
    const std::optional<std::string>& name, const std::optional<std::string>& folder);

using pixels::NameCandidate;
using pixels::NameCandidates;

// How many candidates a pattern name tries before the folder counts as full.
inline constexpr std::uint32_t pattern_name_attempts = 10'000;

// Names from the strftime pattern at `local_time`. Without "%n": "{name}.{ext}",
// then "{name}-2.{ext}", "-3", …; with "%n" the running number (at least two
// digits) starts after the largest one found in one listing of `folder`
// (1 when none, or when the folder cannot be read). The formatted name is made
// safe for one folder entry: path separators and control characters become
// "_", so an imported pattern holding "/" or ".." stays in the folder; an empty
// or unusable pattern falls back to the default one. Names in `reserved`
// (compared without regard to ASCII case) are passed over.
NameCandidates pattern_names(const fs::path& folder, std::string_view extension, std::string_view pattern,
    const std::tm& local_time, std::vector<std::string> reserved = {});
// Names from a media stem: "{stem}.{ext}", "{stem}a.{ext}" … "{stem}z.{ext}",
// then "{stem}_{HHMMSS}.{ext}" at `local_time`. The stem goes through
// sanitize_name_part; an unusable stem gives no candidate.
NameCandidates media_names(std::string_view stem, std::string_view extension, const std::tm& local_time);
// `first`'s candidates, then `second`'s.
NameCandidates chain_names(NameCandidates first, NameCandidates second);

// The first candidate no entry of `folder` has; what callers that only name
// (and create nothing) use. None when all are present.
std::optional<NameCandidate> first_absent_name(const fs::path& folder, const NameCandidates& candidates);

struct ClaimedFile {
    fs::path path;
    bool from_media = false;
};

// Writes `bytes` to a hidden temporary file in `folder`, flushes it to disk and
// renames it to the first candidate that no entry of `folder` has, atomically
// (an existing file is never replaced). On every failure the temporary file is
// removed and nothing new remains in the folder: "{folder}: no free file name"
// when every candidate is taken, else the step and the system's reason. Any
// thread; concurrent claims in one folder get different names. A claimed name
// with a running number is put to name_in_use_elsewhere (face.h), whose
// answer changes no choice.
std::expected<ClaimedFile, std::string> claim_capture_file(
    const fs::path& folder, const NameCandidates& candidates, std::string_view bytes);

// The prefix of the temporary files claim_capture_file leaves in a folder only
// when the process dies mid-write; no library file starts with it.
inline constexpr std::string_view partial_capture_prefix = ".orvane-capture-";

// How long ago a temporary file must have been written last before a sweep
// takes it: a claim of a running instance writes, flushes and renames its
// file within moments of its last write.
inline constexpr std::chrono::seconds unfinished_capture_age { 60 };

// Removes from `folder` (not its subfolders) the temporary files of captures
// whose process died mid-write: regular files of the claim's temporary shape
// with partial_capture_prefix, last written unfinished_capture_age ago or
// more, that no process holds open. Every other entry is left alone. Returns
// how many went. Blocks on the folder listing; never fails.
std::size_t sweep_unfinished_captures(const fs::path& folder);

}
