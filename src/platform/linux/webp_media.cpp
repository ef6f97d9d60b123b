#include "platform/linux/webp_media.h"

#include <fmt/format.h>
#include <webp/demux.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform::webp_media {

namespace {

    constexpr std::int64_t ticks_per_ms = 10'000;
    // No recording is larger; a canvas beyond it is refused before anything
    // is decoded (two canvases are held).
    constexpr std::uint64_t canvas_limit_pixels = 8192ull * 8192;

    // FFmpeg's codes, so the texts read as the other media texts do.
    constexpr std::uint32_t invalid_data = 0xBEBBB1B7;

    std::string invalid(std::string_view what) { return fmt::format("{}: Invalid data found when processing input (0x{:08X})", what, invalid_data); }
    std::string system_error(int error)
    {
        return fmt::format("open: {} (0x{:08X})", std::strerror(error), std::uint32_t(-error));
    }

    // The whole file, mapped.
    class Mapped {
    public:
        static std::expected<std::shared_ptr<Mapped>, std::string> open(const std::filesystem::path& path)
        {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return std::unexpected(system_error(errno));
            struct stat facts {};
            if (::fstat(fd, &facts) != 0 || facts.st_size < 12) {
                ::close(fd);
                return std::unexpected(invalid("open"));
            }
            void* bytes = ::mmap(nullptr, std::size_t(facts.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            ::close(fd);
            if (bytes == MAP_FAILED)
                return std::unexpected(system_error(errno));
            auto mapped = std::make_shared<Mapped>();
            mapped->m_bytes = static_cast<const std::uint8_t*>(bytes);
            mapped->m_size = std::size_t(facts.st_size);
            return mapped;
        }
        ~Mapped()
        {
            if (m_bytes)
                ::munmap(const_cast<std::uint8_t*>(m_bytes), m_size);
        }
        WebPData data() const { return { m_bytes, m_size }; }

    private:
        const std::uint8_t* m_bytes = nullptr;
        std::size_t m_size = 0;
    };

    // What the demuxer tells without decoding: the canvas and each frame's
    // start and length in ms.
    struct Layout {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::pair<std::int64_t, std::int64_t>> frames; // start, duration (ms)
        std::int64_t end_ms() const { return frames.empty() ? 0 : frames.back().first + frames.back().second; }
    };

    std::expected<Layout, std::string> read_layout(const Mapped& file)
    {
        WebPData data = file.data();
        WebPDemuxer* demux = WebPDemux(&data);
        if (!demux)
            return std::unexpected(invalid("webp"));
        Layout layout { WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH), WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT), {} };
        WebPIterator it;
        std::int64_t at = 0;
        if (WebPDemuxGetFrame(demux, 1, &it)) {
            do {
                // A still picture has no duration: it counts as one frame of 100 ms.
                std::int64_t duration = it.num_frames > 1 || it.duration > 0 ? it.duration : 100;
                layout.frames.emplace_back(at, duration);
                at += duration;
            } while (WebPDemuxNextFrame(&it));
            WebPDemuxReleaseIterator(&it);
        }
        WebPDemuxDelete(demux);
        if (layout.width == 0 || layout.height == 0 || layout.frames.empty()
            || std::uint64_t(layout.width) * layout.height > canvas_limit_pixels)
            return std::unexpected(invalid("webp"));
        return layout;
    }

    class WebpInput final : public MediaInput {
    public:
        explicit WebpInput(Layout layout)
            : m_layout(std::move(layout))
        {
            double seconds = double(m_layout.end_ms()) / 1000.0;
            m_streams.push_back({ .index = 0,
                .kind = MediaKind::video,
                .codec = "webp",
                .mp4_copyable = false,
                .width = m_layout.width,
                .height = m_layout.height,
                .stated_fps = seconds > 0 ? double(m_layout.frames.size()) / seconds : 0 });
        }
        const std::vector<MediaStream>& streams() const override { return m_streams; }
        std::int64_t duration() const override { return m_layout.end_ms() * ticks_per_ms; }
        void select(const std::vector<int>& streams) override { m_selected = std::find(streams.begin(), streams.end(), 0) != streams.end(); }
        std::expected<void, std::string> seek(std::int64_t at) override
        {
            m_next = 0;
            while (m_next + 1 < m_layout.frames.size() && m_layout.frames[m_next + 1].first * ticks_per_ms <= at)
                ++m_next;
            return {};
        }
        std::expected<std::optional<MediaPacket>, std::string> read() override
        {
            if (!m_selected || m_next >= m_layout.frames.size())
                return std::nullopt;
            auto [start, length] = m_layout.frames[m_next++];
            return MediaPacket { .stream = 0, .pts = start * ticks_per_ms, .dts = start * ticks_per_ms, .duration = length * ticks_per_ms, .keyframe = true };
        }

    private:
        Layout m_layout;
        std::vector<MediaStream> m_streams;
        bool m_selected = true;
        std::size_t m_next = 0;
    };

    class WebpFrames final : public VideoFrameReader {
    public:
        std::expected<void, std::string> open(const std::filesystem::path& path)
        {
            auto mapped = Mapped::open(path);
            if (!mapped)
                return std::unexpected(mapped.error());
            m_file = std::move(*mapped);
            auto layout = read_layout(*m_file);
            if (!layout)
                return std::unexpected(layout.error());
            m_layout = std::move(*layout);
            WebPAnimDecoderOptions options;
            if (!WebPAnimDecoderOptionsInit(&options))
                return std::unexpected(invalid("webp"));
            options.color_mode = MODE_BGRA;
            options.use_threads = 1;
            WebPData data = m_file->data();
            m_decoder = WebPAnimDecoderNew(&data, &options);
            if (!m_decoder)
                return std::unexpected(invalid("webp"));
            return {};
        }
        ~WebpFrames() override
        {
            if (m_decoder)
                WebPAnimDecoderDelete(m_decoder);
            sws_freeContext(m_scaler);
        }

        std::uint32_t width() const override { return m_layout.width; }
        std::uint32_t height() const override { return m_layout.height; }
        std::int64_t duration() const override { return m_layout.end_ms() * ticks_per_ms; }

        // Each frame is drawn over the ones before: decoding starts again
        // from the first.
        std::expected<void, std::string> seek(std::int64_t) override
        {
            WebPAnimDecoderReset(m_decoder);
            m_index = 0;
            m_current.clear();
            return {};
        }

        std::expected<std::optional<std::int64_t>, std::string> next() override
        {
            std::uint8_t* canvas = nullptr;
            int end_ms = 0;
            if (!WebPAnimDecoderHasMoreFrames(m_decoder))
                return std::nullopt;
            if (!WebPAnimDecoderGetNext(m_decoder, &canvas, &end_ms))
                return std::unexpected(invalid("webp frame"));
            m_current.assign(canvas, canvas + std::size_t(m_layout.width) * m_layout.height * 4);
            std::int64_t start = m_index < m_layout.frames.size() ? m_layout.frames[m_index].first : end_ms;
            ++m_index;
            return start * ticks_per_ms;
        }

        void hold() override { m_held = m_current; }

        std::expected<void, std::string> copy(Slot slot, std::span<std::uint8_t> into, std::uint32_t width, std::uint32_t height) override
        {
            const auto& frame = slot == Slot::held ? m_held : m_current;
            if (frame.empty())
                return std::unexpected(std::string("no frame to copy"));
            if (into.size() < std::size_t(width) * height * 4 || width == 0 || height == 0)
                return std::unexpected(std::string("frame buffer too small"));
            m_scaler = sws_getCachedContext(m_scaler, int(m_layout.width), int(m_layout.height), AV_PIX_FMT_BGRA, int(width),
                int(height), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!m_scaler)
                return std::unexpected(std::string("no scaling for this frame"));
            const std::uint8_t* source[4] = { frame.data(), nullptr, nullptr, nullptr };
            const int source_stride[4] = { int(m_layout.width * 4), 0, 0, 0 };
            std::uint8_t* target[4] = { into.data(), nullptr, nullptr, nullptr };
            const int target_stride[4] = { int(width * 4), 0, 0, 0 };
            sws_scale(m_scaler, source, source_stride, 0, int(m_layout.height), target, target_stride);
            // The recording is opaque; a transparent corner reads as black.
            for (std::size_t i = 3; i < std::size_t(width) * height * 4; i += 4)
                into[i] = 255;
            return {};
        }

    private:
        std::shared_ptr<Mapped> m_file;
        Layout m_layout;
        WebPAnimDecoder* m_decoder = nullptr;
        SwsContext* m_scaler = nullptr;
        std::size_t m_index = 0;
        std::vector<std::uint8_t> m_current;
        std::vector<std::uint8_t> m_held;
    };

}

bool is_webp(const std::filesystem::path& path)
{
    char head[12] = {};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool read = ::read(fd, head, sizeof head) == ssize_t(sizeof head);
    ::close(fd);
    return read && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

std::expected<std::unique_ptr<MediaInput>, std::string> open_input(const std::filesystem::path& path)
{
    auto mapped = Mapped::open(path);
    if (!mapped)
        return std::unexpected(mapped.error());
    auto layout = read_layout(**mapped);
    if (!layout)
        return std::unexpected(layout.error());
    return std::make_unique<WebpInput>(std::move(*layout));
}

std::expected<std::unique_ptr<VideoFrameReader>, std::string> open_frames(const std::filesystem::path& path)
{
    auto reader = std::make_unique<WebpFrames>();
    if (auto opened = reader->open(path); !opened)
        return std::unexpected(opened.error());
    return reader;
}

}
