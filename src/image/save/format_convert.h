#pragma once

// Converting an image file to PNG, JPEG or WebP beside itself: the source is
// decoded, the copy is written aside and renamed to the first free
// "<stem>.<ext>", "<stem> (<n>).<ext>" (claimed atomically, so two
// conversions never share a name and the source is never replaced), and the
// library learns of the new file. Blocks on file work; any thread.

#include "base/ui_language.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace orvane::image::save {

struct ConvertServices {
    const base::UiLanguageFlag* language = nullptr; // null: English
    std::function<void(const std::string&)> refresh_thumbnail;
    std::function<void(std::string)> add_to_library;
};

// The new file's path as text, or the error text in the UI language.
std::expected<std::string, std::string> convert_image_format(
    const ConvertServices& services, const std::filesystem::path& source, std::string_view format);

}
