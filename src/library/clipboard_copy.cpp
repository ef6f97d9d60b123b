#include "library/clipboard_copy.h"

#include "base/atomic_file.h"
#include "base/text_helpers.h"
#include "decode/face.h"
#include "pixels/base64.h"
#include "settings/face.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace orvane::library {

namespace fs = std::filesystem;

namespace {

    // Removes copy folders older than a day; only names "ov-copy-<digits>".
    void prune_copies(const fs::path& root, std::chrono::system_clock::time_point now)
    {
        settings::for_each_entry(root, [now](const fs::directory_entry& entry) {
            auto name = entry.path().filename().string();
            if (!name.starts_with("ov-copy-") || name.size() == 8
                || !std::all_of(name.begin() + 8, name.end(), [](unsigned char c) { return std::isdigit(c); }))
                return;
            std::error_code ec;
            auto modified = entry.last_write_time(ec);
            if (!ec && now - std::chrono::file_clock::to_sys(modified) > std::chrono::hours(24))
                fs::remove_all(entry.path(), ec);
        });
    }

    std::expected<std::string, std::string> png_of_file(
        const fs::path& path, const platform::ImageCodec& codec, const base::UiLanguageFlag* language)
    {
        // The copy commands run on the main thread, which never waits for
        // the budget.
        auto hold
            = decode::reserve_for_picture_at_once(path, decode::k_whole_decode_bytes_per_pixel, language);
        if (!hold)
            return std::unexpected(hold.error());
        auto image = decode::as_rgba8(decode::decode_image_any(path));
        if (!image)
            return std::unexpected(image.error());
        return codec.encode_png(*image);
    }

}

std::string editor_copy_name(const std::optional<std::string>& file_name)
{
    std::string name = file_name.value_or("");
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0)
        name.erase(dot);
    name = settings::trim_space(base::sanitize_file_name_chars(name));
    if (name.empty())
        name = "capture";
    return name + ".png";
}

std::expected<void, std::string> copy_files_to_clipboard(
    platform::ClipboardWriter& clipboard, const std::vector<std::string>& paths, const base::UiLanguageFlag& language)
{
    if (paths.empty())
        return std::unexpected(std::string(language.pick("コピー対象がありません", "Nothing selected to copy")));
    std::vector<fs::path> files(paths.begin(), paths.end());
    return clipboard.set_files(files);
}

std::expected<void, std::string> copy_capture_to_clipboard(platform::ClipboardWriter& clipboard,
    const fs::path& path, const platform::ImageCodec& codec, const base::UiLanguageFlag* language)
{
    auto png = png_of_file(path, codec, language);
    if (!png)
        return std::unexpected(png.error());
    return clipboard.set_png(std::move(*png), std::nullopt);
}

std::expected<bool, std::string> copy_png_data_url_to_clipboard(platform::ClipboardWriter& clipboard,
    const EditorCopy& copy, const fs::path& temporary, const platform::ImageCodec& codec,
    std::chrono::system_clock::time_point now, const base::UiLanguageFlag* language)
{
    if (copy.file_path) {
        auto png = png_of_file(*copy.file_path, codec, language);
        if (!png)
            return std::unexpected(png.error());
        if (auto set = clipboard.set_png(std::move(*png), fs::path(*copy.file_path)); !set)
            return std::unexpected(set.error());
        return true;
    }
    std::string_view payload = copy.base64_png;
    constexpr std::string_view prefix = "data:image/png;base64,";
    if (payload.starts_with(prefix))
        payload.remove_prefix(prefix.size());
    auto decoded = pixels::decode_base64(payload);
    if (!decoded)
        return std::unexpected("base64 decode error: " + decoded.error());
    if (auto image = decode::decode_image_bytes(*decoded); !image)
        return std::unexpected(image.error());
    std::optional<std::string> png(std::in_place, decoded->begin(), decoded->end());

    std::optional<fs::path> file;
    auto root = temporary / "Orvane-copy";
    prune_copies(root, now);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    auto folder = root / fmt::format("ov-copy-{}", ns < 0 ? 0 : ns);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec) {
        auto target = folder / editor_copy_name(copy.file_name);
        if (base::write_file_replacing(target, *png))
            file = target;
    }
    bool has_file = file.has_value();
    if (auto set = clipboard.set_png(std::move(*png), std::move(file)); !set)
        return std::unexpected(set.error());
    return has_file;
}

}
