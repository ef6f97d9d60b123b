#pragma once

// The small picture under the cursor when a capture is dragged out of the
// shot toast: a reduced PNG copy in this process's folder of the per-user
// temporary folder.

#include "base/ui_language.h"
#include "platform/image_codec.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::library {

// "orvane_dragicon_" + the file name with spaces and dots made "_" + ".png"
// ("img" without a file name).
std::string drag_icon_name(const std::filesystem::path& capture);

// Decodes `capture` reduced as a thumbnail is (decode::decode_image_reduced,
// its refusals in `language`), fits it into a `max_size` square (220 when
// none; smaller images are enlarged) and writes it into `temporary`
// (replacing an icon of the same name). Answers the icon's path; fails with
// the decoder's, the encoder's or the file system's text.
std::expected<std::filesystem::path, std::string> drag_icon_file(const std::filesystem::path& capture,
    std::optional<std::uint32_t> max_size, const std::filesystem::path& temporary, const platform::ImageCodec& codec,
    const base::UiLanguageFlag* language = nullptr);

}
