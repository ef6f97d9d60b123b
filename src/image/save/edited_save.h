#pragma once

// Saving the editor's finished picture: over (or beside) a file the editor
// opened, as a new capture, or as a new file in the active save folder. The
// page's PNG is decoded before anything is written, PNG targets receive the
// page's bytes unchanged and other targets a re-encoding, an animated GIF or
// WebP is never replaced by a still (the still goes beside it as a PNG), a
// file the user has is replaced only through a temporary sibling, and every
// new name is claimed atomically. Blocks on file work; any thread.

#include "decode/face.h"
#include "image/save/edited_files.h"

#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvane::image::save {

struct EditedSaveRequest {
    std::string base64_png; // a "data:image/png;base64," URL or bare base64
    std::optional<std::string> overwrite_path; // empty counts as absent
    bool as_copy = false;
    bool dedupe_if_exists = false;
    bool as_new_capture = false;
    std::optional<std::string> source_path;
    bool animated_copy = false;
    // The token the editor got when it opened `overwrite_path` from outside
    // the library: the editor's own or the hand-over of a drop.
    std::optional<std::string> open_token;
};

// What a save needs of the library and the capture save; every member
// outlives the saves. Empty functions do nothing (predicates answer false).
struct EditedSaveServices {
    // Whether a page may name the path: a file of the save folders or the
    // board, or one the user handed over (a drop) under the request's token.
    std::function<bool(const fs::path&, const std::optional<std::string>& token)> in_library;
    std::function<std::expected<fs::path, std::string>()> active_save_dir;
    std::function<std::string()> file_name_pattern;
    std::function<std::tm()> local_time;
    std::function<void(const std::string&)> refresh_thumbnail;
    // The library's one change notice of a written file, and its indexing.
    std::function<void(std::string)> add_to_library;
    // Saves the image as a new capture (naming, revision and index included).
    std::function<std::expected<fs::path, std::string>(
        const pixels::RgbaImage&, const std::optional<std::string>& source)>
        save_as_capture;
    // Called after a file the user had was replaced, with the path text the
    // page sent and the file's signature just before (the backups follow it).
    std::function<void(const std::string& path_text, const std::optional<std::string>& before)> replaced;
    EditedCopies* copies = nullptr;
    const EditorOpenings* openings = nullptr;
};

// The written file's path as text, or the error text (English only).
std::expected<std::string, std::string> save_edited_image(const EditedSaveServices& services, const EditedSaveRequest& request);

// Writes the PNG bytes to the first free "<stem>.png", "<stem> (<i>).png"
// (i up to 99999) beside `target`, claimed atomically, and registers the copy.
// With `strip_numbering` a trailing " (<digits>)" of the stem goes first.
std::expected<fs::path, std::string> free_edited_name(
    EditedCopies& copies, const fs::path& target, std::string_view png, bool strip_numbering);

// `stem` without a trailing " (<digits>)": "shot (3)" gives "shot"; "shot (x)",
// "shot ()" and "shot (3) a" stay.
std::string strip_numbering(std::string stem);

}
