#include "recorder/animation_files.h"

#include "platform/os_error.h"

#include <webp/encode.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvane::recorder {

namespace {

    constexpr std::uint64_t size_cap_bytes = 4'187'593'113;

    void put24(std::vector<std::uint8_t>& out, std::uint32_t value)
    {
        out.push_back(std::uint8_t(value));
        out.push_back(std::uint8_t(value >> 8));
        out.push_back(std::uint8_t(value >> 16));
    }

    void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
    {
        put24(out, value);
        out.push_back(std::uint8_t(value >> 24));
    }

    struct PendingFrame {
        std::vector<std::uint8_t> data;
        std::uint32_t x = 0, y = 0, width = 0, height = 0;
        std::uint32_t time_ms = 0;
    };

    // The container is written by hand so that only the changed rectangle
    // of each frame is stored; libwebp encodes each rectangle as one still.
    // Chunks go straight to the descriptor, so the writer knows where the
    // last whole one ends: a write that fails (a full disk) leaves the file
    // cut back there and closed, keeping the frames recorded before.
    class WebpFile final : public AnimationFile {
    public:
        WebpFile(int fd, WebPConfig config, std::uint32_t width, std::uint32_t height,
            std::uint32_t source_width, std::uint32_t source_height)
            : m_fd(fd)
            , m_config(config)
            , m_width(width)
            , m_height(height)
            , m_source_width(source_width)
            , m_source_height(source_height)
        {
        }
        ~WebpFile() override
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }

        std::expected<void, std::string> write_header()
        {
            std::vector<std::uint8_t> vp8x { 0x02, 0, 0, 0 };
            put24(vp8x, m_width - 1);
            put24(vp8x, m_height - 1);
            std::vector<std::uint8_t> anim { 0, 0, 0, 0, 0, 0 };
            if (auto written = write_bytes({ reinterpret_cast<const std::uint8_t*>("RIFF\0\0\0\0WEBP"), 12 }); !written)
                return written;
            m_bytes = m_written;
            if (auto written = write_chunk("VP8X", vp8x); !written)
                return written;
            return write_chunk("ANIM", anim);
        }

        std::expected<void, std::string> write(std::span<const std::uint8_t> bgra, std::int64_t ts) override
        {
            // Past a failed write the file ends inside a chunk: nothing more
            // can follow it.
            if (m_failure)
                return std::unexpected(*m_failure);
            if (m_last_ts && ts - *m_last_ts < 60 * ticks_per_ms)
                return {};
            if (!m_first_ts)
                m_first_ts = ts;
            m_last_ts = ts;
            std::vector<std::uint8_t> reduced;
            if (m_width < m_source_width) {
                reduced = reduce_bgra(bgra, m_source_width, m_source_height, m_width, m_height);
                bgra = reduced;
            }
            auto time_ms = std::uint32_t(std::clamp<std::int64_t>((ts - *m_first_ts) / ticks_per_ms, 0, UINT32_MAX));
            return encode_frame(bgra, time_ms);
        }

        std::expected<void, std::string> finish(std::int64_t end_ts) override
        {
            auto result = finish_file(end_ts);
            if (::close(std::exchange(m_fd, -1)) != 0 && result)
                return std::unexpected(platform::os_message(errno));
            return result;
        }

        bool full() const override { return m_full; }
        std::uint64_t whole_frames() const override { return m_frames; }

    private:
        std::expected<void, std::string> finish_file(std::int64_t end_ts)
        {
            if (m_failure)
                return keep_whole_chunks();
            if (m_pending) {
                // The last frame lasts one interval of the 15 fps recording.
                (void)end_ts;
                std::int64_t end_ms = (*m_last_ts - *m_first_ts + 666'666) / ticks_per_ms;
                auto duration = std::uint32_t(std::max<std::int64_t>(end_ms - m_pending->time_ms, 1));
                if (auto written = write_anmf(*m_pending, duration); !written)
                    return keep_whole_chunks();
                m_pending.reset();
            }
            if (m_frames == 0)
                return std::unexpected(std::string("webp: no frames"));
            return write_riff_size();
        }

        // The file as far as its last whole chunk, with the size that says so.
        std::expected<void, std::string> keep_whole_chunks()
        {
            std::string failure = m_failure.value_or("webp: write failed");
            if (m_frames == 0)
                return std::unexpected(failure);
            if (::ftruncate(m_fd, off_t(m_bytes)) != 0)
                return std::unexpected(failure + "; " + platform::os_message(errno));
            return write_riff_size();
        }

        std::expected<void, std::string> write_riff_size()
        {
            std::uint64_t length = m_bytes;
            if (length > 4'294'967'303ull)
                return std::unexpected("webp: " + std::to_string(length) + " bytes is over the 4GiB limit of the format");
            std::vector<std::uint8_t> size;
            put32(size, std::uint32_t(length - 8));
            // The field is inside the file already: rewriting it needs no space.
            if (::pwrite(m_fd, size.data(), 4, 4) != 4)
                return std::unexpected(platform::os_message(errno));
            return {};
        }

        std::expected<void, std::string> encode_frame(std::span<const std::uint8_t> frame, std::uint32_t time_ms)
        {
            if (m_full)
                return {};
            std::size_t stride = std::size_t(m_width) * 4;
            if (frame.size() < stride * m_height)
                return std::unexpected(std::string("webp: frame buffer too small"));
            std::uint32_t left = 0, top = 0, right = m_width - 1, bottom = m_height - 1;
            if (!m_previous.empty() && !changed_rect(frame, left, top, right, bottom))
                return {};
            std::uint32_t x = left & ~1u, y = top & ~1u;
            std::uint32_t width = right - x + 1, height = bottom - y + 1;
            if (m_pending) {
                auto duration = std::uint32_t(std::max<std::int64_t>(std::int64_t(time_ms) - m_pending->time_ms, 0));
                if (auto written = write_anmf(*m_pending, duration); !written)
                    return written;
                m_pending.reset();
                if (m_bytes >= size_cap_bytes) {
                    m_full = true;
                    return {};
                }
            }
            auto data = encode_rect(frame.data() + y * stride + std::size_t(x) * 4, stride, width, height);
            if (!data)
                return std::unexpected(data.error());
            m_pending = PendingFrame { std::move(*data), x, y, width, height, time_ms };
            m_previous.assign(frame.begin(), frame.begin() + std::ptrdiff_t(stride * m_height));
            return {};
        }

        bool changed_rect(std::span<const std::uint8_t> frame, std::uint32_t& left, std::uint32_t& top,
            std::uint32_t& right, std::uint32_t& bottom) const
        {
            std::size_t stride = std::size_t(m_width) * 4;
            bool any = false;
            for (std::uint32_t row = 0; row < m_height; ++row) {
                const std::uint8_t* now = frame.data() + row * stride;
                const std::uint8_t* before = m_previous.data() + row * stride;
                if (std::memcmp(now, before, stride) == 0)
                    continue;
                std::uint32_t first = 0;
                while (std::memcmp(now + first * 4, before + first * 4, 4) == 0)
                    ++first;
                std::uint32_t last = m_width - 1;
                while (std::memcmp(now + last * 4, before + last * 4, 4) == 0)
                    --last;
                if (!any) {
                    top = row;
                    left = first;
                    right = last;
                }
                left = std::min(left, first);
                right = std::max(right, last);
                bottom = row;
                any = true;
            }
            return any;
        }

        std::expected<std::vector<std::uint8_t>, std::string> encode_rect(
            const std::uint8_t* origin, std::size_t stride, std::uint32_t width, std::uint32_t height)
        {
            WebPPicture picture;
            if (!WebPPictureInit(&picture))
                return std::unexpected(std::string("webp: picture init failed"));
            picture.use_argb = 1;
            picture.width = int(width);
            picture.height = int(height);
            WebPMemoryWriter memory;
            WebPMemoryWriterInit(&memory);
            picture.writer = WebPMemoryWrite;
            picture.custom_ptr = &memory;
            std::expected<std::vector<std::uint8_t>, std::string> result;
            if (!WebPPictureImportBGRA(&picture, origin, int(stride)))
                result = std::unexpected(std::string("webp: import failed"));
            else if (!WebPEncode(&m_config, &picture))
                result = std::unexpected("webp: encode failed (error " + std::to_string(int(picture.error_code)) + ")");
            else
                result = bitstream_chunks(memory.mem, memory.size);
            WebPPictureFree(&picture);
            WebPMemoryWriterClear(&memory);
            return result;
        }

        static std::expected<std::vector<std::uint8_t>, std::string> bitstream_chunks(const std::uint8_t* bytes, std::size_t size)
        {
            if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WEBP", 4) != 0)
                return std::unexpected(std::string("webp: unexpected encoder output"));
            std::vector<std::uint8_t> out;
            for (std::size_t at = 12; at + 8 <= size;) {
                std::uint32_t length = std::uint32_t(bytes[at + 4]) | std::uint32_t(bytes[at + 5]) << 8
                    | std::uint32_t(bytes[at + 6]) << 16 | std::uint32_t(bytes[at + 7]) << 24;
                std::size_t extent = std::min<std::size_t>(8 + std::size_t(length) + (length & 1), size - at);
                if (std::memcmp(bytes + at, "VP8 ", 4) == 0 || std::memcmp(bytes + at, "VP8L", 4) == 0
                    || std::memcmp(bytes + at, "ALPH", 4) == 0)
                    out.insert(out.end(), bytes + at, bytes + at + extent);
                at += extent;
            }
            if (out.empty())
                return std::unexpected(std::string("webp: no bitstream chunk in encoder output"));
            return out;
        }

        std::expected<void, std::string> write_anmf(const PendingFrame& frame, std::uint32_t duration)
        {
            std::vector<std::uint8_t> payload;
            put24(payload, frame.x / 2);
            put24(payload, frame.y / 2);
            put24(payload, frame.width - 1);
            put24(payload, frame.height - 1);
            put24(payload, std::clamp<std::uint32_t>(duration, 1, 16'777'215));
            payload.push_back(0x02);
            payload.insert(payload.end(), frame.data.begin(), frame.data.end());
            if (auto written = write_chunk("ANMF", payload); !written)
                return written;
            ++m_frames;
            return {};
        }

        std::expected<void, std::string> write_chunk(const char* fourcc, const std::vector<std::uint8_t>& payload)
        {
            std::vector<std::uint8_t> head(fourcc, fourcc + 4);
            put32(head, std::uint32_t(payload.size()));
            const std::uint8_t pad = 0;
            auto written = write_bytes(head);
            if (written)
                written = write_bytes(payload);
            if (written && payload.size() % 2 != 0)
                written = write_bytes({ &pad, 1 });
            if (written)
                m_bytes = m_written;
            return written;
        }

        std::expected<void, std::string> write_bytes(std::span<const std::uint8_t> bytes)
        {
            while (!bytes.empty()) {
                ssize_t done = ::write(m_fd, bytes.data(), bytes.size());
                if (done < 0 && errno == EINTR)
                    continue;
                if (done <= 0) {
                    m_failure = platform::os_message(done < 0 ? errno : ENOSPC);
                    return std::unexpected(*m_failure);
                }
                m_written += std::uint64_t(done);
                bytes = bytes.subspan(std::size_t(done));
            }
            return {};
        }

        int m_fd = -1;
        WebPConfig m_config;
        std::uint32_t m_width, m_height, m_source_width, m_source_height;
        std::uint64_t m_bytes = 0; // up to the end of the last whole chunk
        std::uint64_t m_written = 0;
        std::optional<std::string> m_failure;
        std::uint64_t m_frames = 0;
        bool m_full = false;
        std::vector<std::uint8_t> m_previous;
        std::optional<PendingFrame> m_pending;
        std::optional<std::int64_t> m_first_ts;
        std::optional<std::int64_t> m_last_ts;
    };

}

std::expected<std::unique_ptr<AnimationFile>, std::string> open_webp_file(
    const std::filesystem::path& path, std::uint32_t width, std::uint32_t height)
{
    auto [w, h] = webp_canvas(width, height);
    if (w == 0 || h >= 16'384)
        return std::unexpected("webp: canvas " + std::to_string(w) + "x" + std::to_string(h) + " is out of range");
    if (h < 3)
        h = 2;
    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 90.0f))
        return std::unexpected(std::string("webp: config init failed"));
    config.method = 0;
    config.thread_level = 1;
    if (!WebPValidateConfig(&config))
        return std::unexpected(std::string("webp: invalid config"));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(platform::os_message(errno));
    // Readable by all whatever the umask, as the captures are.
    (void)::fchmod(fd, 0644);
    auto writer = std::make_unique<WebpFile>(fd, config, w, h, width, height);
    if (auto header = writer->write_header(); !header)
        return std::unexpected(header.error());
    return writer;
}

}
