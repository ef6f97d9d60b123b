#include "library/thumbnails.h"

#include "base/siphash.h"
#include "base/text_helpers.h"
#include "decode/face.h"
#include "pixels/base64.h"
#include "pixels/image_formats.h"
#include "pixels/pixel_limit.h"
#include "platform/os_error.h"
#include "settings/face.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace orvane::library {

namespace fs = std::filesystem;

namespace {

    std::optional<std::string> read_file(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::stringstream bytes;
        bytes << in.rdbuf();
        if (in.bad())
            return std::nullopt;
        return bytes.str();
    }

    // Cache files are written whole under a fresh name and renamed, so a
    // reader never sees half of one.
    // Two requests for one uncached thumbnail may write it at once: each
    // writes its own sibling, and the last rename wins.
    bool write_cache_file(const fs::path& target, std::string_view bytes)
    {
        static std::atomic<std::uint64_t> serial { 0 };
        fs::path part = target.native() + fmt::format(".{}.part", serial.fetch_add(1));
        {
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), std::streamsize(bytes.size()));
            if (!out.good()) {
                std::error_code ec;
                fs::remove(part, ec);
                return false;
            }
        }
        std::error_code ec;
        fs::rename(part, target, ec);
        if (ec)
            fs::remove(part, ec);
        return !ec;
    }

    constexpr std::uint32_t default_thumbnail = 240;

}

std::string_view image_mime(std::string_view ext)
{
    return pixels::media_type(pixels::format_for_extension(ext)).value_or("image/png");
}

pixels::RgbaImage fit_square(const pixels::RgbaImage& image, std::uint32_t max, const platform::ImageCodec& codec)
{
    const pixels::ImageSize fitted = decode::fitted_size({ image.width, image.height }, max);
    if (fitted == pixels::ImageSize { image.width, image.height })
        return image;
    return codec.scale_bilinear(image, fitted.width, fitted.height);
}

std::string video_placeholder_png(const platform::ImageCodec& codec)
{
    pixels::RgbaImage image;
    image.width = 320;
    image.height = 180;
    image.pixels.resize(320 * 180 * 4);
    for (std::uint32_t y = 0; y < 180; ++y) {
        for (std::uint32_t x = 0; x < 320; ++x) {
            bool mark = (x < 22 || x >= 298) && y % 24 >= 6 && y % 24 <= 17;
            auto* p = reinterpret_cast<unsigned char*>(image.pixels.data()) + (std::size_t(y) * 320 + x) * 4;
            p[0] = mark ? 58 : 32;
            p[1] = mark ? 65 : 37;
            p[2] = mark ? 80 : 48;
            p[3] = 255;
        }
    }
    return codec.encode_png(image).value_or(std::string());
}

Thumbnails::Thumbnails(ThumbnailServices services)
    : m_services(std::move(services))
{
}

std::optional<fs::path> Thumbnails::thumbs_dir() const
{
    if (!m_services.local_data)
        return std::nullopt;
    auto dir = *m_services.local_data / "thumbs";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

std::optional<fs::path> Thumbnails::thumbnail_path(const fs::path& source, std::uint32_t max) const
{
    std::error_code ec;
    auto size = fs::file_size(source, ec);
    if (ec)
        return std::nullopt;
    auto time = fs::last_write_time(source, ec);
    if (ec)
        return std::nullopt;
    auto modified = settings::unix_ms(time);
    if (!modified)
        return std::nullopt;
    auto text = settings::path_text(source);
    text.push_back('\xff');
    auto ext = base::ascii_lower(settings::path_extension(source).value_or(""));
    std::string_view suffix = (ext == "png" || ext == "bmp" || ext == "gif") ? "" : "_o1";
    auto dir = thumbs_dir();
    if (!dir)
        return std::nullopt;
    return *dir / fmt::format("{:016x}_{}_{}_{}{}.png", base::siphash13(text), *modified, size, max, suffix);
}

fs::path Thumbnails::video_thumbnail_path(const fs::path& video) const
{
    fs::path dir = m_services.local_data ? *m_services.local_data / "video-thumbs" : fs::path(".");
    return dir / fmt::format("{:016x}.jpg", base::siphash13(settings::path_text(video)));
}

int Thumbnails::decodes_in_progress() const
{
    std::lock_guard lock(m_gate_mutex);
    return m_decoding;
}

std::string Thumbnails::video_thumbnail(const fs::path& path, std::uint32_t max_size)
{
    auto cached = video_thumbnail_path(path);
    if (auto bytes = read_file(cached))
        return pixels::data_url("image/jpeg", *bytes);
    if (m_services.video) {
        auto duration = m_services.video->duration_ms(path);
        std::uint64_t first = duration && *duration >= 1201 ? 1000 : 0;
        for (std::uint64_t at : { first, std::uint64_t(0) }) {
            auto frame = m_services.video->frame_at(path, at, std::max<std::uint32_t>(max_size, 240));
            if (!frame)
                continue;
            auto jpeg = m_services.codec->encode_jpeg(*frame, 85);
            if (!jpeg)
                continue;
            std::error_code ec;
            fs::create_directories(cached.parent_path(), ec);
            write_cache_file(cached, *jpeg);
            return pixels::data_url("image/jpeg", *jpeg);
        }
    }
    return pixels::data_url("image/png", video_placeholder_png(*m_services.codec));
}

std::expected<std::string, std::string> Thumbnails::decode_and_encode(const fs::path& path, std::uint32_t max)
{
    // The picture's share of the pixel budget, if its decode took one, is
    // held until the thumbnail is encoded.
    auto decoded = decode::decode_image_reduced(path, max, m_services.language);
    if (!decoded)
        return std::unexpected(decoded.error());
    auto image = decode::as_rgba8(std::move(decoded->image));
    if (!image)
        return std::unexpected(image.error());
    return m_services.codec->encode_png(fit_square(*image, max, *m_services.codec));
}

std::expected<std::string, std::string> Thumbnails::get_thumbnail(
    std::string_view requested, std::optional<std::uint32_t> max_size)
{
    std::uint32_t max = max_size.value_or(default_thumbnail);
    if (max == 0)
        max = default_thumbnail;
    fs::path requested_path { std::string(requested) };
    if (settings::is_video_path(requested_path))
        return video_thumbnail(requested_path, max);
    fs::path source = m_services.board ? m_services.board->resolve_with_stash(requested) : requested_path;
    auto cache = thumbnail_path(source, max);
    if (cache) {
        if (auto bytes = read_file(*cache))
            return pixels::data_url("image/png", *bytes);
    }
    {
        std::unique_lock lock(m_gate_mutex);
        m_gate_free.wait(lock, [this] { return m_decoding < 3; });
        ++m_decoding;
    }
    auto png = decode_and_encode(source, max);
    {
        std::lock_guard lock(m_gate_mutex);
        if (m_decoding > 0)
            --m_decoding;
    }
    m_gate_free.notify_one();
    if (!png)
        return std::unexpected(png.error());
    if (cache) {
        write_cache_file(*cache, *png);
        auto previous = m_writes.fetch_add(1);
        if (previous % 256 == 0 && m_services.spawn)
            m_services.spawn([this] { prune(); });
    }
    return pixels::data_url("image/png", *png);
}

void Thumbnails::refresh_thumbnail(std::string_view path)
{
    fs::path source { std::string(path) };
    // A saved video gets its frame 480 pixels wide, made once.
    if (settings::is_video_path(source)) {
        (void)video_thumbnail(source, 480);
        return;
    }
    auto cache = thumbnail_path(source, default_thumbnail);
    std::error_code ec;
    if (!cache || fs::exists(*cache, ec))
        return;
    if (auto png = decode_and_encode(source, default_thumbnail))
        write_cache_file(*cache, *png);
}

void Thumbnails::prune(std::size_t keep)
{
    auto dir = thumbs_dir();
    if (!dir)
        return;
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    settings::for_each_entry(*dir, [&files](const fs::directory_entry& entry) {
        std::error_code ec;
        auto time = entry.last_write_time(ec);
        if (!ec)
            files.emplace_back(time, entry.path());
    });
    if (files.size() <= keep)
        return;
    std::sort(files.begin(), files.end());
    std::error_code ec;
    for (std::size_t i = 0; i + keep < files.size(); ++i)
        fs::remove(files[i].second, ec);
}

std::expected<std::string, std::string> Thumbnails::get_full_image(
    std::string_view requested, std::string_view load_failed_prefix)
{
    fs::path requested_path { std::string(requested) };
    fs::path source = m_services.board ? m_services.board->resolve_with_stash(requested) : requested_path;
    auto ext = base::ascii_lower(settings::path_extension(requested_path).value_or(""));
    // The page decodes the whole picture: held while it is read and handed
    // over, and a picture beyond the budget is refused in words of its own.
    auto hold
        = decode::reserve_for_picture(source, decode::k_shown_picture_bytes_per_pixel, m_services.language);
    if (!hold)
        return std::unexpected(hold.error());
    if (ext == "jxl") {
        auto image = decode::as_rgba8(decode::decode_image_any(source));
        if (!image)
            return std::unexpected(std::string(load_failed_prefix) + image.error());
        auto png = m_services.codec->encode_png(*image);
        if (!png)
            return std::unexpected(png.error());
        return pixels::data_url("image/png", *png);
    }
    // The page decodes these bytes itself, into 8-bit RGBA: what the header
    // declares is held to the decoders' limits at that size first, so a
    // small file claiming a huge picture never reaches the web process. A
    // header reader may refuse such a size itself.
    if (auto size = decode::image_dimensions(source)) {
        auto within = pixels::check_pixel_limit(size->width, size->height);
        if (within)
            within = decode::check_allowance(size->width, size->height, 4);
        if (!within)
            return std::unexpected(std::string(load_failed_prefix) + within.error());
    } else if (decode::is_size_refusal(size.error())) {
        return std::unexpected(std::string(load_failed_prefix) + size.error());
    }
    std::error_code ec;
    if (auto length = fs::file_size(source, ec); !ec && length > decode::k_image_allowance_bytes)
        return std::unexpected(std::string(load_failed_prefix) + decode::k_memory_limit_text);
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return std::unexpected(platform::os_message(errno));
    std::stringstream bytes;
    bytes << in.rdbuf();
    return pixels::data_url(image_mime(ext), bytes.str());
}

}
