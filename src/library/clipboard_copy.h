#pragma once

// Captures on the clipboard: as a file list, as an image decoded from a
// file, and as the editor's rendered image together with a file, so one copy
// pastes as a picture into a document and as a file into a file manager.
// Main thread (the clipboard writer's).

#include "base/ui_language.h"
#include "platform/clipboard_writer.h"
#include "platform/image_codec.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::library {

// "Nothing selected to copy" (bilingual) for an empty list.
std::expected<void, std::string> copy_files_to_clipboard(
    platform::ClipboardWriter& clipboard, const std::vector<std::string>& paths, const base::UiLanguageFlag& language);

// The file's picture, decoded whole while its share of the pixel budget is
// held; a picture beyond the budget is refused in `language`.
std::expected<void, std::string> copy_capture_to_clipboard(platform::ClipboardWriter& clipboard,
    const std::filesystem::path& path, const platform::ImageCodec& codec,
    const base::UiLanguageFlag* language = nullptr);

struct EditorCopy {
    std::string base64_png; // with or without "data:image/png;base64,"
    std::optional<std::string> file_path;
    std::optional<std::string> file_name;
};

// The editor's copy. With `file_path` the file is decoded and re-encoded and
// is itself the file entry; otherwise the PNG is written to a fresh folder
// "ov-copy-<ns>" under "Orvane-copy" in `temporary`, whose folders older than
// a day are removed first. True when the copy carries a file entry. The
// file's decode holds its share of the pixel budget, as above.
std::expected<bool, std::string> copy_png_data_url_to_clipboard(platform::ClipboardWriter& clipboard,
    const EditorCopy& copy, const std::filesystem::path& temporary, const platform::ImageCodec& codec,
    std::chrono::system_clock::time_point now, const base::UiLanguageFlag* language = nullptr);

// The name of the temporary copy of `file_name` (without its last extension,
// Windows-forbidden characters replaced, trimmed, "capture" when empty) + ".png".
std::string editor_copy_name(const std::optional<std::string>& file_name);

}
