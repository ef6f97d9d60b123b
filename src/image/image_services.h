#pragma once

// What the long image operations (combine, batch) need of the rest of the
// system, handed in by the module so that the operations stay testable: the
// check of the paths a page names, the active save folder, the workspace
// stash, the library revision, the UI language, the `batch-progress` event
// and the taskbar progress.

#include "base/ui_language.h"
#include "decode/face.h"
#include "pixels/base64.h"
#include "shell/taskbar_progress.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::image {

// The `batch-progress` payload: kind "process", "combine" or "rename";
// phase "run" or "encode" (indeterminate, as is a total of 0).
struct BatchProgress {
    std::string kind;
    std::string phase;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const BatchProgress&) const = default;
};

struct ImageServices {
    // Every path lies in the library or was handed over by the user under one
    // of the tokens; else the library's refusal text. Empty: nothing passes.
    std::function<std::expected<void, std::string>(
        std::span<const std::string> paths, const std::optional<std::vector<std::string>>& tokens)>
        admit;
    // The active save folder (not created), or its lookup's error text.
    std::function<std::expected<std::filesystem::path, std::string>()> save_dir;
    // The file itself, or its workspace stash copy when the file is gone.
    std::function<std::filesystem::path(std::string_view path)> resolve_with_stash;
    std::function<void()> bump_library_rev;
    std::function<void(const BatchProgress&)> progress;
    // Empty: no taskbar progress.
    shell::TaskbarLink taskbar;
    std::function<bool()> english;

    std::expected<void, std::string> admit_paths(
        std::span<const std::string> paths, const std::optional<std::vector<std::string>>& tokens) const
    {
        if (!admit)
            return std::unexpected(std::string("library not ready"));
        return admit(paths, tokens);
    }

    std::string_view pick(std::string_view japanese, std::string_view english_text) const
    {
        return english && english() ? english_text : japanese;
    }

    // The share of the pixel budget of a road that holds `bytes_per_pixel`
    // for each pixel of the picture at `path` (reserve_for_picture), its
    // refusal in the UI language.
    std::expected<base::PixelReservation, std::string> reserve_picture(
        const std::filesystem::path& path, std::uint64_t bytes_per_pixel) const
    {
        base::UiLanguageFlag language;
        language.set_from_language(english && english() ? "en" : "ja");
        return decode::reserve_for_picture(path, bytes_per_pixel, &language);
    }
    // The same for a picture a page hands over as a data URL (or bare
    // base64): its size from its header; nothing for bytes that do not
    // read as a picture, which the decode then refuses in its own words.
    std::expected<base::PixelReservation, std::string> reserve_page_picture(
        std::string_view image_url, std::uint64_t bytes_per_pixel) const
    {
        auto bytes = pixels::decode_data_url(image_url);
        if (!bytes)
            return base::PixelReservation {};
        auto size = decode::image_bytes_dimensions(*bytes);
        if (!size || !decode::check_allowance(size->width, size->height, 1))
            return base::PixelReservation {};
        return reserve_pictures(size->width * std::uint64_t(size->height) * bytes_per_pixel, *size);
    }
    // `bytes` in all for several pictures that make one of `made`.
    std::expected<base::PixelReservation, std::string> reserve_pictures(
        std::uint64_t bytes, pixels::ImageSize made) const
    {
        base::UiLanguageFlag language;
        language.set_from_language(english && english() ? "en" : "ja");
        return base::reserve_picture_bytes(bytes, made.width, made.height, &language);
    }
};

}
