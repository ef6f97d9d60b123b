#include "pixels/gif_animation.h"

#include "pixels/neuquant.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

namespace orvane::pixels {

namespace {

    constexpr std::size_t buffer_bytes = 8 * 1024;
    constexpr std::uint8_t transparent_index = 255;
    // A pixel's entry while quantising when it is left out of the frame's
    // palette (the changed-pixel layout's palettes have at most 255).
    constexpr std::uint8_t left_out = 255;
    // How much farther from the source than the new frame's colour the
    // colour on show may be and still stay (sum of the three channels).
    constexpr int keep_slack = 6;
    // How many bands the still screen is refined in, one a frame.
    constexpr std::uint64_t refine_bands = 8;

    GifFileType* gif_of(void* file) { return static_cast<GifFileType*>(file); }

    std::string system_text(int error) { return std::strerror(error); }

    std::string gif_error(int code)
    {
        const char* text = GifErrorString(code);
        return text ? text : "GIF error " + std::to_string(code);
    }

    int distance(const std::uint8_t* a, const std::uint8_t* b)
    {
        return std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])) + std::abs(int(a[2]) - int(b[2]));
    }

    std::uint32_t key_of(const std::uint8_t* p) { return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]; }

    // Up to 256 colours, each with its entry in the order first met: an
    // open-addressed table four times as large, so a look-up is a probe or
    // two whatever the picture.
    class ColourTable {
    public:
        // The colour's entry, added when new; none when the table is full.
        std::optional<std::uint8_t> entry(std::uint32_t key, std::size_t limit)
        {
            std::size_t slot = (key * 2654435761u) >> (32 - slot_bits);
            while (m_keys[slot] != empty && m_keys[slot] != key)
                slot = (slot + 1) & (slots - 1);
            if (m_keys[slot] == key)
                return m_entries[slot];
            if (m_colours.size() == limit)
                return std::nullopt;
            m_keys[slot] = key;
            m_entries[slot] = std::uint8_t(m_colours.size());
            m_colours.push_back({ std::uint8_t(key >> 16), std::uint8_t(key >> 8), std::uint8_t(key) });
            return m_entries[slot];
        }
        Palette palette() && { return Palette { std::move(m_colours) }; }

    private:
        static constexpr int slot_bits = 10;
        static constexpr std::size_t slots = std::size_t(1) << slot_bits;
        static constexpr std::uint32_t empty = 0xFFFFFFFFu;
        std::vector<std::uint32_t> m_keys = std::vector<std::uint32_t>(slots, empty);
        std::vector<std::uint8_t> m_entries = std::vector<std::uint8_t>(slots, 0);
        std::vector<std::array<std::uint8_t, 3>> m_colours;
    };

    // The colours of `rgba` exactly, with each pixel's entry, when there are
    // at most `limit`: text, a window's flat chrome and the like then show
    // without a loss, where the network would only come near them.
    std::optional<std::pair<Palette, std::vector<std::uint8_t>>> exact_colours(std::span<const std::uint8_t> rgba, std::size_t limit)
    {
        ColourTable table;
        std::vector<std::uint8_t> indices(rgba.size() / 4);
        std::uint32_t last_key = 0xFFFFFFFFu;
        std::uint8_t last = 0;
        for (std::size_t i = 0; i < indices.size(); ++i) {
            std::uint32_t key = key_of(&rgba[i * 4]);
            if (key != last_key) {
                auto entry = table.entry(key, limit);
                if (!entry)
                    return std::nullopt;
                last_key = key;
                last = *entry;
            }
            indices[i] = last;
        }
        return std::pair { std::move(table).palette(), std::move(indices) };
    }

    // A palette for `rgba` and each pixel's entry.
    std::pair<Palette, std::vector<std::uint8_t>> quantise(std::span<const std::uint8_t> rgba, int colours, int factor)
    {
        if (auto exact = exact_colours(rgba, std::size_t(colours)))
            return std::move(*exact);
        NeuQuant quant(rgba, colours, factor);
        return { quant.palette(), quant.map(rgba) };
    }

    // What a pixel is to a later frame of the changed-pixel layout.
    enum Mark : std::uint8_t { unchanged, changed, in_band };

    // The pixels whose mark is `mark`, or (`unchanged`) those of any other.
    std::vector<std::uint8_t> gather(std::span<const std::uint8_t> rgba, const std::vector<std::uint8_t>& marks, Mark mark)
    {
        std::vector<std::uint8_t> picked;
        for (std::size_t i = 0; i < marks.size(); ++i)
            if (mark == unchanged ? marks[i] != unchanged : marks[i] == mark)
                picked.insert(picked.end(), &rgba[i * 4], &rgba[i * 4] + 4);
        return picked;
    }

    // Writes `entries` over the indices of the pixels `wanted` picks, in order.
    template<class Wanted> void scatter(std::vector<std::uint8_t>& indices, const std::vector<std::uint8_t>& marks,
        const std::vector<std::uint8_t>& entries, Wanted wanted)
    {
        for (std::size_t i = 0, k = 0; i < marks.size(); ++i)
            if (wanted(marks[i]))
                indices[i] = entries[k++];
    }

    // A palette made over the changed pixels and the band's only, so that
    // its colours serve what the frame will store: their exact colours when
    // all fit; else the changed pixels' exact colours with the entries left
    // over for the band; else one palette for both, learnt over both. Band
    // pixels are then stored where they come nearer their source than what
    // is on show; pixels of neither get `left_out`.
    std::pair<Palette, std::vector<std::uint8_t>> quantise_marked(
        std::span<const std::uint8_t> rgba, const std::vector<std::uint8_t>& marks, int colours, int factor)
    {
        std::vector<std::uint8_t> indices(marks.size(), left_out);
        auto is_marked = [](std::uint8_t mark) { return mark != unchanged; };
        auto exact = exact_colours(gather(rgba, marks, changed), std::size_t(colours));
        if (!exact) {
            auto [palette, entries] = quantise(gather(rgba, marks, unchanged), colours, factor);
            scatter(indices, marks, entries, is_marked);
            return { std::move(palette), std::move(indices) };
        }
        if (auto all = exact_colours(gather(rgba, marks, unchanged), std::size_t(colours))) {
            scatter(indices, marks, all->second, is_marked);
            return { std::move(all->first), std::move(indices) };
        }
        auto& [palette, entries] = *exact;
        scatter(indices, marks, entries, [](std::uint8_t mark) { return mark == changed; });
        if (const int spare = colours - int(palette.colours.size()); spare >= 2) {
            auto [band_palette, band_entries] = quantise(gather(rgba, marks, in_band), spare, factor);
            for (std::uint8_t& entry : band_entries)
                entry = std::uint8_t(entry + palette.colours.size());
            scatter(indices, marks, band_entries, [](std::uint8_t mark) { return mark == in_band; });
            palette.colours.insert(palette.colours.end(), band_palette.colours.begin(), band_palette.colours.end());
        }
        return { std::move(palette), std::move(indices) };
    }

    // The colour table's size, a power of two from 2 to 256 (with room for
    // the transparent entry): a frame of few colours then codes each pixel
    // in fewer bits.
    int table_size(std::size_t entries)
    {
        int size = 2;
        while (std::size_t(size) < entries)
            size *= 2;
        return size;
    }

}

struct GifAnimation::Quantised {
    RgbaImage source;
    std::uint32_t delay_cs = 0;
    Palette palette;
    std::vector<std::uint8_t> indices;
};

GifAnimation::GifAnimation(int fd, const GifOptions& options)
    : m_fd(fd)
    , m_options(options)
{
    m_buffer.reserve(buffer_bytes);
}

GifAnimation::~GifAnimation()
{
    for (auto& pending : m_queue)
        if (pending.valid())
            pending.wait();
    if (m_gif)
        EGifCloseFile(gif_of(m_gif), nullptr);
    if (m_fd >= 0)
        ::close(m_fd);
}

int GifAnimation::output(void* file, const std::uint8_t* bytes, int length)
{
    auto* self = static_cast<GifAnimation*>(gif_of(file)->UserData);
    if (self->m_failure)
        return 0;
    self->m_buffer.insert(self->m_buffer.end(), bytes, bytes + length);
    if (self->m_buffer.size() >= buffer_bytes && !self->flush())
        return 0;
    return length;
}

bool GifAnimation::flush()
{
    std::size_t done = 0;
    while (done < m_buffer.size()) {
        ssize_t written = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_failure = system_text(written < 0 ? errno : ENOSPC);
            m_buffer.clear();
            return false;
        }
        done += std::size_t(written);
        m_bytes += std::uint64_t(written);
    }
    m_buffer.clear();
    return true;
}

std::expected<std::unique_ptr<GifAnimation>, std::string> GifAnimation::create(
    const std::filesystem::path& path, const GifOptions& options)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(system_text(errno));
    // Readable by all whatever the umask, as the captures are.
    (void)::fchmod(fd, 0644);
    std::unique_ptr<GifAnimation> animation(new GifAnimation(fd, options));
    int error = 0;
    GifFileType* gif = EGifOpen(animation.get(), [](GifFileType* file, const GifByteType* bytes, int length) {
        return output(file, bytes, length);
    }, &error);
    if (!gif)
        return std::unexpected(gif_error(error));
    EGifSetGifVersion(gif, true);
    animation->m_gif = gif;
    return animation;
}

std::expected<void, std::string> GifAnimation::add(RgbaImage frame, std::uint32_t delay_cs)
{
    if (m_failure)
        return std::unexpected(*m_failure);
    if (m_frames == 0 && m_queue.empty()) {
        m_width = frame.width;
        m_height = frame.height;
    }
    if (frame.width != m_width || frame.height != m_height || frame.pixels.size() < std::size_t(m_width) * m_height * 4)
        return std::unexpected(std::string("frame size differs from the first frame's"));
    const bool changed_only = m_options.layout == GifOptions::Layout::changed_pixels;
    const int colours = changed_only ? 255 : 256;
    const int factor = m_options.sample_factor;
    std::vector<std::uint8_t> marks;
    if (changed_only)
        marks = marks_of(frame);
    auto job = [source = std::move(frame), marks = std::move(marks), delay_cs, colours, factor]() mutable {
        auto out = std::make_shared<Quantised>();
        std::tie(out->palette, out->indices)
            = marks.empty() ? quantise(source.pixels, colours, factor) : quantise_marked(source.pixels, marks, colours, factor);
        out->source = std::move(source);
        out->delay_cs = delay_cs;
        return out;
    };
    m_queue.push_back(std::async(m_options.helper_threads ? std::launch::async : std::launch::deferred, std::move(job)));
    while (m_queue.size() > std::max(m_options.helper_threads, 1u))
        if (auto written = write_oldest(); !written)
            return written;
    return {};
}

// Each pixel changed since it was last handed to a palette (every pixel of
// the first frame), and after the first frame a band of the screen in turn:
// the first frame's 255 colours are spread thin over the whole picture, so
// the frames after it refine the still screen band by band.
std::vector<std::uint8_t> GifAnimation::marks_of(const RgbaImage& frame)
{
    const std::size_t pixels = std::size_t(m_width) * m_height;
    const bool first = m_stored.empty();
    if (first)
        m_stored.assign(pixels * 3, 0);
    const std::uint64_t band = m_frames_marked++ % refine_bands;
    std::vector<std::uint8_t> marks(pixels, unchanged);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* source = &frame.pixels[i * 4];
        std::uint8_t* stored = &m_stored[i * 3];
        if (first || distance(source, stored) > keep_slack) {
            marks[i] = changed;
            std::memcpy(stored, source, 3);
        } else if ((i / m_width) * refine_bands / m_height == band) {
            marks[i] = in_band;
        }
    }
    return marks;
}

std::expected<void, std::string> GifAnimation::write_oldest()
{
    auto frame = m_queue.front().get();
    m_queue.pop_front();
    auto written = write(*frame);
    if (written && !flush())
        return std::unexpected(*m_failure);
    if (!written)
        m_failure = m_failure.value_or(written.error());
    return written;
}

std::expected<void, std::string> GifAnimation::write(const Quantised& frame)
{
    GifFileType* gif = gif_of(m_gif);
    const bool changed_only = m_options.layout == GifOptions::Layout::changed_pixels;
    const std::size_t pixels = std::size_t(m_width) * m_height;
    if (m_frames == 0) {
        if (EGifPutScreenDesc(gif, int(m_width), int(m_height), 8, 0, nullptr) != GIF_OK)
            return std::unexpected(gif_error(gif->Error));
        if (m_options.loop_forever) {
            const GifByteType loop[3] = { 1, 0, 0 };
            bool ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK
                && EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK
                && EGifPutExtensionTrailer(gif) == GIF_OK;
            if (!ok)
                return std::unexpected(gif_error(gif->Error));
        }
        if (changed_only)
            m_shown.assign(pixels * 3, 0);
    }
    // Where the frame shows something new: every pixel, or (after the first)
    // those whose colour on show is no longer the closer one.
    std::vector<std::uint8_t> indices = frame.indices;
    std::uint32_t left = 0, top = 0, right = m_width - 1, bottom = m_height - 1;
    // The entry after the palette's colours stands for "as on show".
    const std::uint8_t transparent = std::uint8_t(std::min<std::size_t>(frame.palette.colours.size(), transparent_index));
    const int table = table_size(frame.palette.colours.size() + (changed_only ? 1 : 0));
    if (changed_only) {
        bool any = false;
        left = m_width;
        top = m_height;
        right = bottom = 0;
        for (std::uint32_t y = 0; y < m_height; ++y)
            for (std::uint32_t x = 0; x < m_width; ++x) {
                std::size_t i = std::size_t(y) * m_width + x;
                if (indices[i] == left_out) {
                    indices[i] = transparent;
                    continue;
                }
                const std::uint8_t* source = &frame.source.pixels[i * 4];
                const auto& colour = frame.palette.colours[indices[i]];
                std::uint8_t* shown = &m_shown[i * 3];
                if (m_frames > 0 && distance(source, shown) <= distance(source, colour.data()) + keep_slack) {
                    indices[i] = transparent;
                    continue;
                }
                std::memcpy(shown, colour.data(), 3);
                any = true;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        if (!any)
            left = right = top = bottom = 0; // one transparent pixel holds the time
    }
    GraphicsControlBlock control { changed_only ? DISPOSE_DO_NOT : DISPOSE_BACKGROUND, false, int(frame.delay_cs),
        changed_only && m_frames > 0 ? int(transparent) : NO_TRANSPARENT_COLOR };
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    std::vector<GifColorType> colours(std::size_t(table), GifColorType { 0, 0, 0 });
    for (std::size_t c = 0; c < frame.palette.colours.size(); ++c)
        colours[c] = { frame.palette.colours[c][0], frame.palette.colours[c][1], frame.palette.colours[c][2] };
    ColorMapObject* map = GifMakeMapObject(table, colours.data());
    const std::uint32_t width = right - left + 1, height = bottom - top + 1;
    bool ok = map && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK
        && EGifPutImageDesc(gif, int(left), int(top), int(width), int(height), false, map) == GIF_OK;
    for (std::uint32_t y = top; ok && y <= bottom; ++y)
        ok = EGifPutLine(gif, indices.data() + std::size_t(y) * m_width + left, int(width)) == GIF_OK;
    if (map)
        GifFreeMapObject(map);
    if (!ok || m_failure)
        return std::unexpected(m_failure.value_or(gif_error(gif->Error)));
    // The frame's last line put out its compressed data: once the buffer is
    // on disk, the frame is whole there.
    if (!flush())
        return std::unexpected(*m_failure);
    ++m_frames;
    m_whole_bytes = m_bytes;
    return {};
}

std::expected<void, std::string> GifAnimation::finish()
{
    while (!m_queue.empty() && !m_failure)
        (void)write_oldest();
    m_queue.clear();
    int error = 0;
    GifFileType* gif = gif_of(std::exchange(m_gif, nullptr));
    if (m_frames == 0) {
        EGifCloseFile(gif, &error);
        return std::unexpected(m_failure.value_or("no frames"));
    }
    // The trailer goes right after the last whole frame.
    if (m_failure && (::ftruncate(m_fd, off_t(m_whole_bytes)) != 0 || ::lseek(m_fd, off_t(m_whole_bytes), SEEK_SET) < 0)) {
        EGifCloseFile(gif, &error);
        return std::unexpected(*m_failure + "; " + system_text(errno));
    }
    m_failure.reset();
    m_buffer.clear();
    bool closed = EGifCloseFile(gif, &error) == GIF_OK && flush() && !m_failure;
    int status = ::close(std::exchange(m_fd, -1));
    if (!closed)
        return std::unexpected(m_failure.value_or(gif_error(error)));
    if (status != 0)
        return std::unexpected(system_text(errno));
    return {};
}

}
