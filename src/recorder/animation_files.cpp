#include "recorder/animation_files.h"

#include "platform/os_error.h"

#include <gif_lib.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <optional>
#include <utility>

namespace orvane::recorder {

namespace {

    std::string gif_text(int code)
    {
        const char* text = GifErrorString(code);
        return text ? text : "GIF error " + std::to_string(code);
    }

    // The file through a descriptor of our own, so the writer knows which of
    // its bytes reached the file: a write that fails (a full disk) leaves a
    // frame cut off, and the file is then cut back to the last whole frame
    // and closed, keeping what was recorded before.
    class GifFile final : public AnimationFile {
    public:
        GifFile(int fd, std::uint32_t width, std::uint32_t height, std::uint32_t source_width,
            std::uint32_t source_height)
            : m_fd(fd)
            , m_width(width)
            , m_height(height)
            , m_source_width(source_width)
            , m_source_height(source_height)
        {
        }
        ~GifFile() override
        {
            if (m_file)
                EGifCloseFile(m_file, nullptr);
            if (m_fd >= 0)
                ::close(m_fd);
        }

        std::expected<void, std::string> open()
        {
            int error = 0;
            m_file = EGifOpen(this, &GifFile::output, &error);
            if (!m_file)
                return std::unexpected(gif_text(error));
            EGifSetGifVersion(m_file, true);
            return {};
        }

        std::expected<void, std::string> write(std::span<const std::uint8_t> bgra, std::int64_t ts) override
        {
            // Past a failed write the stream ends inside a frame: nothing
            // more can follow it.
            if (m_failure)
                return std::unexpected(*m_failure);
            // One frame every 90 ms at most; its delay is the time since the
            // previous frame written, the first one's 100 ms.
            std::int64_t delay_ms = 100;
            if (m_last_ts) {
                std::int64_t elapsed = ts - *m_last_ts;
                if (elapsed < 90 * ticks_per_ms)
                    return {};
                delay_ms = elapsed / ticks_per_ms;
            }
            m_last_ts = ts;
            std::vector<std::uint8_t> reduced;
            if (m_width < m_source_width) {
                reduced = reduce_bgra(bgra, m_source_width, m_source_height, m_width, m_height);
                bgra = reduced;
            }
            auto put = put_frame(bgra, delay_ms);
            if (!put)
                m_failure = put.error();
            return put;
        }

        std::expected<void, std::string> finish(std::int64_t) override
        {
            int error = 0;
            GifFileType* file = std::exchange(m_file, nullptr);
            if (m_frames == 0) {
                EGifCloseFile(file, &error);
                return std::unexpected(m_failure.value_or("no frames"));
            }
            // The trailer goes right after the last whole frame.
            if (m_failure && (::ftruncate(m_fd, m_whole_bytes) != 0 || ::lseek(m_fd, m_whole_bytes, SEEK_SET) < 0)) {
                EGifCloseFile(file, &error);
                return std::unexpected(*m_failure + "; " + platform::os_message(errno));
            }
            m_failure.reset();
            bool closed = EGifCloseFile(file, &error) == GIF_OK && !m_failure;
            int status = ::close(std::exchange(m_fd, -1));
            if (!closed)
                return std::unexpected(m_failure.value_or(gif_text(error)));
            if (status != 0)
                return std::unexpected(platform::os_message(errno));
            return {};
        }

        std::uint64_t whole_frames() const override { return std::uint64_t(m_frames); }

    private:
        static int output(GifFileType* file, const GifByteType* bytes, int length)
        {
            auto* self = static_cast<GifFile*>(file->UserData);
            int done = 0;
            while (done < length) {
                ssize_t written = ::write(self->m_fd, bytes + done, std::size_t(length - done));
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0) {
                    self->m_failure = platform::os_message(written < 0 ? errno : ENOSPC);
                    break;
                }
                done += int(written);
            }
            self->m_bytes += std::uint64_t(done);
            return done;
        }

        std::expected<void, std::string> put_frame(std::span<const std::uint8_t> bgra, std::int64_t delay_ms)
        {
            std::size_t pixels = std::size_t(m_width) * m_height;
            std::vector<GifByteType> red(pixels), green(pixels), blue(pixels), indices(pixels);
            for (std::size_t i = 0; i < pixels; ++i) {
                blue[i] = bgra[i * 4];
                green[i] = bgra[i * 4 + 1];
                red[i] = bgra[i * 4 + 2];
            }
            int colours = 256;
            std::vector<GifColorType> palette(256);
            if (GifQuantizeBuffer(m_width, m_height, &colours, red.data(), green.data(), blue.data(), indices.data(),
                    palette.data())
                != GIF_OK)
                return std::unexpected(std::string("colour quantisation failed"));
            if (m_frames == 0 && EGifPutScreenDesc(m_file, int(m_width), int(m_height), 8, 0, nullptr) != GIF_OK)
                return std::unexpected(m_failure.value_or(gif_text(m_file->Error)));
            GraphicsControlBlock control { DISPOSE_BACKGROUND, false, int(std::lround(double(delay_ms) / 10.0)), NO_TRANSPARENT_COLOR };
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            ColorMapObject* map = GifMakeMapObject(256, palette.data());
            bool ok = map && EGifPutExtension(m_file, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK
                && EGifPutImageDesc(m_file, 0, 0, int(m_width), int(m_height), false, map) == GIF_OK;
            for (std::uint32_t y = 0; ok && y < m_height; ++y)
                ok = EGifPutLine(m_file, indices.data() + std::size_t(y) * m_width, int(m_width)) == GIF_OK;
            if (map)
                GifFreeMapObject(map);
            if (!ok || m_failure)
                return std::unexpected(m_failure.value_or(gif_text(m_file->Error)));
            // The frame's last line flushed its compressed data: all of it is
            // in the file.
            ++m_frames;
            m_whole_bytes = off_t(m_bytes);
            return {};
        }

        int m_fd = -1;
        GifFileType* m_file = nullptr;
        std::uint32_t m_width, m_height, m_source_width, m_source_height;
        std::optional<std::int64_t> m_last_ts;
        int m_frames = 0;
        std::uint64_t m_bytes = 0; // written so far
        off_t m_whole_bytes = 0; // up to the end of the last whole frame
        std::optional<std::string> m_failure;
    };

    std::uint32_t proportional_height(std::uint32_t width, std::uint32_t height, std::uint32_t to_width)
    {
        return std::uint32_t(std::lround(float(height) * float(to_width) / float(width)));
    }

}

std::pair<std::uint32_t, std::uint32_t> gif_size(std::uint32_t width, std::uint32_t height)
{
    std::uint32_t w = std::min<std::uint32_t>(width, 720) & ~1u;
    std::uint32_t h = proportional_height(width, height, w);
    return { w, h < 3 ? 2 : h };
}

std::pair<std::uint32_t, std::uint32_t> webp_canvas(std::uint32_t width, std::uint32_t height)
{
    std::uint32_t w = std::min<std::uint32_t>(width, 1920) & ~1u;
    if (w == width)
        return { width, height };
    return { w, std::max<std::uint32_t>(proportional_height(width, height, w), 1) };
}

std::vector<std::uint8_t> reduce_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
    std::uint32_t to_width, std::uint32_t to_height)
{
    std::vector<std::uint8_t> out(std::size_t(to_width) * to_height * 4);
    for (std::uint32_t oy = 0; oy < to_height; ++oy) {
        std::uint32_t y0 = std::uint32_t(std::uint64_t(oy) * height / to_height);
        std::uint32_t y1 = std::max(y0 + 1, std::uint32_t(std::uint64_t(oy + 1) * height / to_height));
        for (std::uint32_t ox = 0; ox < to_width; ++ox) {
            std::uint32_t x0 = std::uint32_t(std::uint64_t(ox) * width / to_width);
            std::uint32_t x1 = std::max(x0 + 1, std::uint32_t(std::uint64_t(ox + 1) * width / to_width));
            std::uint32_t sum[4] = {};
            for (std::uint32_t y = y0; y < y1; ++y)
                for (std::uint32_t x = x0; x < x1; ++x)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += bgra[(std::size_t(y) * width + x) * 4 + std::size_t(c)];
            std::uint32_t count = (y1 - y0) * (x1 - x0);
            for (int c = 0; c < 4; ++c)
                out[(std::size_t(oy) * to_width + ox) * 4 + std::size_t(c)] = std::uint8_t((sum[c] + count / 2) / count);
        }
    }
    return out;
}

std::expected<std::unique_ptr<AnimationFile>, std::string> open_gif_file(
    const std::filesystem::path& path, std::uint32_t width, std::uint32_t height)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(platform::os_message(errno));
    auto [w, h] = gif_size(width, height);
    auto file = std::make_unique<GifFile>(fd, w, h, width, height);
    if (auto opened = file->open(); !opened)
        return std::unexpected(opened.error());
    return file;
}

}
