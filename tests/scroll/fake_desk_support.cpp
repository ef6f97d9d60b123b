#include "scroll/fake_desk.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace orvane::testing {

namespace {

    using namespace std::chrono_literals;

    void put(RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t rgb)
    {
        std::uint8_t* p = image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
        p[0] = std::uint8_t(rgb >> 16);
        p[1] = std::uint8_t(rgb >> 8);
        p[2] = std::uint8_t(rgb);
        p[3] = 255;
    }

    std::uint32_t next_random(std::uint32_t& state)
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }

    // One line of marks: words of dark rectangles with gaps, 60 % of the
    // line's height tall, in a grey that differs per line, ending anywhere
    // between a fifth of the width and its end, as lines of text do.
    void draw_line(RgbaImage& page, std::uint32_t top, std::uint32_t line_height, std::uint32_t seed)
    {
        std::uint32_t state = seed * 2654435761u + 17;
        std::uint32_t mark_top = top + line_height / 5;
        std::uint32_t mark_rows = std::max<std::uint32_t>(line_height * 3 / 5, 1);
        std::uint32_t shade = 0x10 + next_random(state) % 0x70;
        std::uint32_t rgb = (shade << 16) | ((shade / 2) << 8) | (0x80 - shade / 2);
        std::uint32_t x = 8 + next_random(state) % 24;
        std::uint32_t end = page.width / 5 + next_random(state) % (page.width - page.width / 5);
        while (x + 4 < end) {
            std::uint32_t word = 10 + next_random(state) % 60;
            for (std::uint32_t y = mark_top; y < std::min(mark_top + mark_rows, page.height); ++y)
                for (std::uint32_t dx = 0; dx < word && x + dx < page.width; ++dx)
                    // Letter-like gaps inside a word, different in every line.
                    if ((dx + y + seed) % 7 != 0)
                        put(page, x + dx, y, rgb);
            x += word + 6 + next_random(state) % 18;
        }
    }

    const std::uint8_t* at(const RgbaImage& image, std::uint32_t x, std::uint32_t y)
    {
        return image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
    }

}

RgbaImage make_page(const PageSpec& spec)
{
    RgbaImage page = RgbaImage::blank(spec.width, spec.height);
    for (std::size_t i = 0; i < page.pixels.size(); ++i)
        page.pixels[i] = 255;
    for (std::uint32_t line = 0; line * spec.line_height < spec.height; ++line) {
        bool repeated = spec.repeat > 0 && line >= spec.repeat_at && line < spec.repeat_at + spec.repeat;
        draw_line(page, line * spec.line_height, spec.line_height, repeated ? spec.seed * 7919 : spec.seed * 104729 + line);
    }
    return page;
}

RgbaImage make_band(std::uint32_t width, std::uint32_t height, std::uint32_t rgb)
{
    RgbaImage band = RgbaImage::blank(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            bool mark = y >= height / 3 && y < height * 2 / 3 && x % 40 < 24;
            put(band, x, y, mark ? 0x202020 : rgb);
        }
    return band;
}

RgbaImage rows_of(const RgbaImage& image, std::uint32_t from, std::uint32_t count)
{
    RgbaImage out = RgbaImage::blank(image.width, count);
    std::memcpy(out.pixels.data(), at(image, 0, from), std::size_t(count) * image.width * 4);
    return out;
}

RgbaImage stack(std::initializer_list<const RgbaImage*> parts)
{
    std::uint32_t width = 0, height = 0;
    for (const auto* part : parts) {
        width = std::max(width, part->width);
        height += part->height;
    }
    RgbaImage out = RgbaImage::blank(width, height);
    std::uint32_t y = 0;
    for (const auto* part : parts)
        for (std::uint32_t row = 0; row < part->height; ++row, ++y)
            std::memcpy(out.pixels.data() + std::size_t(y) * width * 4, at(*part, 0, row), std::size_t(part->width) * 4);
    return out;
}

FakeDesk::FakeDesk(DeskSpec spec)
    : m_spec(std::move(spec))
    , m_start(std::chrono::steady_clock::time_point { std::chrono::hours(1000) })
    , m_now(m_start)
{
}

std::int64_t FakeDesk::max_offset() const
{
    std::int64_t footer = m_spec.footer ? m_spec.footer->height : 0;
    return std::max<std::int64_t>(std::int64_t(m_spec.page.height) - m_spec.region.height + footer, 0);
}

RgbaImage FakeDesk::frame() const
{
    auto width = std::uint32_t(m_spec.region.width);
    auto height = std::uint32_t(m_spec.region.height);
    RgbaImage out = RgbaImage::blank(width, height);
    auto offset = std::int64_t(std::lround(m_current));
    const RgbaImage* header_image = header();
    std::uint32_t header = header_image ? header_image->height : 0;
    bool footer_shown = m_spec.footer && m_current > double(m_spec.footer_from);
    std::uint32_t footer = footer_shown ? m_spec.footer->height : 0;
    std::uint32_t side = m_spec.sidebar ? m_spec.sidebar->width : 0;
    RgbaImage inner;
    if (m_spec.inner_rows > 0)
        inner = make_page({ .width = width, .height = m_spec.inner_rows + std::uint32_t(m_spec.inner_range) + 1, .line_height = 16, .seed = 99 });
    for (std::uint32_t y = 0; y < height; ++y) {
        const RgbaImage* source = &m_spec.page;
        std::int64_t row = offset + y;
        if (y < header) {
            source = header_image;
            row = y;
        } else if (y >= height - footer) {
            source = &*m_spec.footer;
            row = y - (height - footer);
        } else if (m_spec.inner_rows > 0 && row >= m_spec.inner_from && row < m_spec.inner_from + m_spec.inner_rows) {
            source = &inner;
            row = m_inner_offset + (row - m_spec.inner_from);
        }
        row = std::clamp<std::int64_t>(row, 0, std::int64_t(source->height) - 1);
        std::memcpy(out.pixels.data() + std::size_t(y) * width * 4, at(*source, 0, std::uint32_t(row)),
            std::size_t(std::min(width, source->width)) * 4);
        if (side > 0)
            std::memcpy(out.pixels.data() + std::size_t(y) * width * 4, at(*m_spec.sidebar, 0, y), std::size_t(side) * 4);
        if (y >= m_spec.animated_from && y < m_spec.animated_from + m_spec.animated_rows)
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint32_t grey = 40 + (m_tick * 53 + y * 7 + (x / 16) * 3) % 180;
                put(out, x, y, grey << 16 | grey << 8 | grey);
            }
    }
    return out;
}

std::expected<RgbaImage, std::string> FakeDesk::grab(const scroll::Region& region)
{
    if (m_spec.grabs_until_failure && m_grabs >= *m_spec.grabs_until_failure)
        return std::unexpected(std::string("the window is gone"));
    ++m_grabs;
    ++m_tick;
    RgbaImage whole = frame();
    auto width = std::uint32_t(std::clamp(region.width, 1, m_spec.region.width));
    auto height = std::uint32_t(std::clamp(region.height, 1, m_spec.region.height));
    if (width == whole.width && height == whole.height)
        return whole;
    RgbaImage out = RgbaImage::blank(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(out.pixels.data() + std::size_t(y) * width * 4, at(whole, 0, y), std::size_t(width) * 4);
    return out;
}

void FakeDesk::advance(std::chrono::milliseconds duration)
{
    double ms = double(duration.count());
    m_now += duration;
    std::erase_if(m_late_turns, [this](const auto& late) {
        if (late.first > m_now)
            return false;
        move_by_turn(late.second);
        return true;
    });
    if (m_current != m_target) {
        double step = m_glide_speed > 0 ? m_glide_speed * ms : std::abs(m_target - m_current);
        m_current = m_current < m_target ? std::min(m_target, m_current + step) : std::max(m_target, m_current - step);
    }
    if (m_spec.growth && m_spec.grows != 0 && std::lround(m_current) >= max_offset()) {
        m_spec.page = stack({ &m_spec.page, &*m_spec.growth });
        if (m_spec.grows > 0)
            --m_spec.grows;
    }
    if (on_time)
        on_time(elapsed_s());
}

void FakeDesk::sleep_for(std::chrono::milliseconds duration)
{
    advance(duration);
}

void FakeDesk::move_by(std::int64_t rows)
{
    m_target = std::clamp<double>(m_target + double(rows), 0, double(max_offset()));
    m_glide_speed = m_spec.glide_ms > 0 ? std::abs(m_target - m_current) / m_spec.glide_ms : 0;
    if (m_spec.glide_ms == 0)
        m_current = m_target;
}

const RgbaImage* FakeDesk::header() const
{
    if (m_spec.taller_header && m_current > double(m_spec.taller_from))
        return &*m_spec.taller_header;
    return m_spec.header ? &*m_spec.header : nullptr;
}

void FakeDesk::turn(int notches)
{
    if (m_spec.late_ms > 0 && m_current >= double(m_spec.late_from)) {
        m_late_turns.emplace_back(m_now + std::chrono::milliseconds(m_spec.late_ms), notches);
        return;
    }
    move_by_turn(notches);
}

void FakeDesk::move_by_turn(int notches)
{
    bool faster = m_spec.faster_from >= 0 && m_target >= double(m_spec.faster_from);
    move_by(-std::int64_t(notches) * (faster ? m_spec.faster_px : m_spec.px_per_notch));
}

bool FakeDesk::inside_inner(scroll::ScreenPoint p) const
{
    std::int64_t row = std::lround(m_current) + (p.y - m_spec.region.y);
    return m_spec.inner_rows > 0 && row >= m_spec.inner_from && row < std::int64_t(m_spec.inner_from) + m_spec.inner_rows;
}

void FakeDesk::turn_at(scroll::ScreenPoint p, int notches)
{
    if (inside_inner(p)) {
        std::int64_t moved = std::clamp<std::int64_t>(
            m_inner_offset - std::int64_t(notches) * m_spec.inner_px_per_notch, 0, m_spec.inner_range);
        // At its end the turn goes on to the page, as browsers chain it.
        if (moved != m_inner_offset) {
            m_inner_offset = moved;
            return;
        }
    }
    turn(notches);
}

bool FakeDesk::post_wheel(scroll::ScreenPoint p, int notches)
{
    ++m_posted;
    if (!m_spec.posted_works)
        return true;
    turn_at(p, notches);
    return true;
}

void FakeDesk::send_wheel(int notches)
{
    ++m_input;
    if (!m_spec.input_works || !m_pointer)
        return;
    const auto& r = m_spec.region;
    if (m_pointer->x < r.x || m_pointer->y < r.y || m_pointer->x >= r.x + r.width || m_pointer->y >= r.y + r.height)
        return;
    turn_at(*m_pointer, notches);
}

void FakeDesk::tap_key(scroll::NavigationKey key)
{
    if (!m_spec.keys_work)
        return;
    move_by(key == scroll::NavigationKey::end ? max_offset() : -max_offset() - 1);
}

double FakeDesk::percent() const
{
    std::int64_t most = m_spec.scroller_range >= 0 ? m_spec.scroller_range : max_offset();
    if (m_spec.scroller_range >= 0)
        return std::min(100.0, most == 0 ? 0.0 : m_current / double(most) * 100.0);
    return most == 0 ? 0.0 : m_current / double(most) * 100.0;
}

double FakeDesk::view() const
{
    if (m_spec.scroller_view_override >= 0)
        return m_spec.scroller_view_override;
    return double(m_spec.region.height) / double(max_offset() + m_spec.region.height) * 100.0;
}

void FakeDesk::set_percent(double percent)
{
    std::int64_t most = m_spec.scroller_range >= 0 ? m_spec.scroller_range : max_offset();
    m_target = m_current = std::clamp(percent, 0.0, 100.0) / 100.0 * double(most);
}

std::unique_ptr<scroll::Scroller> FakeDesk::find_scroller(scroll::ScreenPoint, unsigned skip)
{
    class PageScroller final : public scroll::Scroller {
    public:
        explicit PageScroller(FakeDesk& desk)
            : m_desk(desk)
        {
        }
        std::optional<double> vertical_percent() override { return m_desk.percent(); }
        std::optional<double> view_size() override { return m_desk.view(); }
        bool set_vertical_percent(double percent) override
        {
            m_desk.set_percent(percent);
            return true;
        }

    private:
        FakeDesk& m_desk;
    };
    class InnerScroller final : public scroll::Scroller {
    public:
        explicit InnerScroller(FakeDesk& desk)
            : m_desk(desk)
        {
        }
        std::optional<double> vertical_percent() override
        {
            return double(m_desk.m_inner_offset) / double(m_desk.m_spec.inner_range) * 100.0;
        }
        std::optional<double> view_size() override { return m_desk.m_spec.inner_view; }
        bool set_vertical_percent(double percent) override
        {
            m_desk.m_inner_offset = std::lround(percent / 100.0 * double(m_desk.m_spec.inner_range));
            return true;
        }

    private:
        FakeDesk& m_desk;
    };
    if (m_spec.inner_is_scroller) {
        if (skip == 0)
            return std::make_unique<InnerScroller>(*this);
        --skip;
    }
    if (!m_spec.scroller || skip > 0)
        return nullptr;
    return std::make_unique<PageScroller>(*this);
}

scroll::ScrollLog LogCapture::log()
{
    return { [this](std::string_view line) { diagnostic.emplace_back(line); },
        [this](std::string_view line) { error_stream.emplace_back(line); } };
}

int LogCapture::count(std::string_view text) const
{
    int found = 0;
    for (const auto* lines : { &diagnostic, &error_stream })
        for (const auto& line : *lines)
            if (line.find(text) != std::string::npos)
                ++found;
    return found;
}

std::string LogCapture::all() const
{
    std::string text;
    for (const auto& line : error_stream)
        text += "E " + line + "\n";
    // The log's last lines: enough to see how a capture ended.
    std::size_t from = diagnostic.size() > 40 && !std::getenv("SCROLL_FULL_LOG") ? diagnostic.size() - 40 : 0;
    for (std::size_t i = from; i < diagnostic.size(); ++i)
        text += "L " + diagnostic[i] + "\n";
    return text;
}

ImageDifference compare_rows(const RgbaImage& image, const RgbaImage& expected)
{
    ImageDifference result;
    result.same_size = image.width == expected.width && image.height == expected.height;
    std::uint32_t rows = std::min(image.height, expected.height);
    std::uint32_t width = std::min(image.width, expected.width);
    for (std::uint32_t y = 0; y < rows; ++y)
        if (std::memcmp(at(image, 0, y), at(expected, 0, y), std::size_t(width) * 4) != 0) {
            ++result.rows_differing;
            if (result.first < 0)
                result.first = y;
        }
    return result;
}

}
