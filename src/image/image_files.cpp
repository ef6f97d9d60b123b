#include "image/image_files.h"

#include "image/output_file.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>

namespace orvane::image {

std::expected<std::uint64_t, std::string> modified_unix_ms(const std::filesystem::path& path)
{
    std::error_code error;
    auto stamp = std::filesystem::last_write_time(path, error);
    if (error)
        return std::unexpected(os_error_text(error.value()));
    auto since = std::chrono::file_clock::to_sys(stamp).time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : std::uint64_t(ms);
}

bool is_blank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::expected<void, std::string> make_output_folder(const ImageServices& services, const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected(
            std::string(services.pick("出力先フォルダを作成できません: ", "Could not create the output folder: "))
            + os_error_text(error.value()));
    return {};
}

pixels::RgbaImage opaque_over_white(const pixels::RgbaImage& image)
{
    const decode::RgbImage rgb = decode::flatten_rgba_to_rgb(image);
    pixels::RgbaImage out = pixels::RgbaImage::blank(rgb.width, rgb.height);
    for (std::size_t i = 0, o = 0; i + 2 < rgb.pixels.size(); i += 3, o += 4) {
        std::copy(&rgb.pixels[i], &rgb.pixels[i] + 3, &out.pixels[o]);
        out.pixels[o + 3] = 255;
    }
    return out;
}

}
