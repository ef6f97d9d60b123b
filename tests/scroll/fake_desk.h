#pragma once

// A page that scrolls on synthetic frames, for the scroll engines: a tall
// picture seen through a viewport the size of the region, moved by wheel
// notches, End and Home, and an accessibility scroller, with fixed bands and
// columns drawn over it, rows that animate in place, smooth gliding and a
// page that grows at its end. Time is virtual: it moves only with sleeps, so
// a capture of a minute runs in milliseconds and always the same way.

#include "scroll/scroll_desk.h"
#include "scroll/scroll_log.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::testing {

using pixels::RgbaImage;

// Deterministic pixels: text-like lines of dark marks on white, each line
// distinct, `line_height` rows apart; `repeat` lines from `repeat_at` on are
// all the same line (a run of identical rows).
struct PageSpec {
    std::uint32_t width = 400;
    std::uint32_t height = 3000;
    std::uint32_t line_height = 20;
    std::uint32_t repeat_at = 0;
    std::uint32_t repeat = 0;
    std::uint32_t seed = 1;
};
RgbaImage make_page(const PageSpec& spec);
// A band of one colour with a darker mark in it, so it is not flat.
RgbaImage make_band(std::uint32_t width, std::uint32_t height, std::uint32_t rgb);
// Rows [from, from + count) of `image`, whole width.
RgbaImage rows_of(const RgbaImage& image, std::uint32_t from, std::uint32_t count);
RgbaImage stack(std::initializer_list<const RgbaImage*> parts);

struct DeskSpec {
    RgbaImage page;
    // The region on the screen: the viewport.
    scroll::Region region { 100, 100, 400, 300 };
    std::int32_t screen_width = 1920;
    std::int32_t screen_height = 1080;
    // Rows the page moves per notch; from `faster_from` on, `faster_px`.
    std::int32_t px_per_notch = 90;
    std::int64_t faster_from = -1;
    std::int32_t faster_px = 0;
    bool posted_works = false;
    bool input_works = true;
    bool keys_work = true;
    // How long a movement glides to its end; 0: at once.
    std::int32_t glide_ms = 0;
    // Drawn over the viewport's top and bottom, and over its left columns
    // (the sidebar stands still; its own rows do not scroll).
    std::optional<RgbaImage> header;
    // A taller header that replaces it once the page scrolled past `taller_from`.
    std::optional<RgbaImage> taller_header;
    std::int64_t taller_from = 0;
    std::optional<RgbaImage> footer;
    // The footer shows only once the page scrolled past this.
    std::int64_t footer_from = -1;
    std::optional<RgbaImage> sidebar;
    // Viewport rows [from, from + count) repaint with a moving pattern at
    // every grab.
    std::uint32_t animated_from = 0;
    std::uint32_t animated_rows = 0;
    // Appended to the page each time the view reaches its end, `grows`
    // times (-1: without end).
    std::optional<RgbaImage> growth;
    int grows = 0;
    // Grabs after this many fail ("the window is gone").
    std::optional<int> grabs_until_failure;
    // The accessibility scroller, over the same page.
    bool scroller = false;
    double scroller_view_override = -1;
    // The rows the scroller's 0 to 100 % span; -1: the whole page (a
    // smaller span is a service that went stale behind the page).
    std::int64_t scroller_range = -1;
    // Page rows [inner_from, inner_from + inner_rows) are an inner
    // scroller: wheel input aimed inside it moves its own picture, by
    // `inner_range` rows at most, and only past its end moves the page.
    std::uint32_t inner_from = 0;
    std::uint32_t inner_rows = 0;
    std::int32_t inner_px_per_notch = 30;
    std::int64_t inner_range = 60;
    // The accessibility service finds the inner scroller first (its view
    // as given), the page's one step further out.
    bool inner_is_scroller = false;
    double inner_view = 80;
    // A busy page: turns given while the view is at `late_from` or further
    // down reach it `late_ms` later (0: at once).
    std::int32_t late_ms = 0;
    std::int64_t late_from = 0;
};

class FakeDesk final : public scroll::ScrollDesk {
public:
    explicit FakeDesk(DeskSpec spec);

    std::expected<RgbaImage, std::string> grab(const scroll::Region& region) override;
    void sleep_for(std::chrono::milliseconds duration) override;
    std::chrono::steady_clock::time_point now() override { return m_now; }
    bool post_wheel(scroll::ScreenPoint at, int notches) override;
    void send_wheel(int notches) override;
    std::optional<scroll::ScreenPoint> pointer() override { return m_pointer; }
    void move_pointer(scroll::ScreenPoint at) override
    {
        m_pointer = at;
        m_moves.push_back(at);
    }
    void tap_key(scroll::NavigationKey key) override;
    bool bring_to_front(scroll::ScreenPoint) override { return !std::exchange(m_in_front, true); }
    std::unique_ptr<scroll::Scroller> find_scroller(scroll::ScreenPoint at, unsigned skip) override;

    // What the page shows now, whole viewport.
    RgbaImage frame() const;
    // The page as one tall picture: header, the page's body and footer.
    const RgbaImage& page() const { return m_spec.page; }
    std::int64_t offset() const { return m_current; }
    std::int64_t max_offset() const;
    double elapsed_s() const { return std::chrono::duration<double>(m_now - m_start).count(); }
    int posted_turns() const { return m_posted; }
    int input_turns() const { return m_input; }
    int grabs() const { return m_grabs; }
    const std::vector<scroll::ScreenPoint>& pointer_moves() const { return m_moves; }
    // Runs at every sleep, with the virtual time since the start (a test's
    // user pressing a button mid-capture).
    std::function<void(double seconds)> on_time;

    // The scroller's own view of the page.
    double percent() const;
    double view() const;
    void set_percent(double percent);
    // Puts the view at `rows` from the page's top at once.
    void scroll_to(std::int64_t rows) { m_target = m_current = double(rows); }

private:
    void move_by(std::int64_t rows);
    void turn(int notches);
    void move_by_turn(int notches);
    const RgbaImage* header() const;
    void advance(std::chrono::milliseconds duration);
    bool inside_inner(scroll::ScreenPoint at) const;
    void turn_at(scroll::ScreenPoint at, int notches);

    DeskSpec m_spec;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_now;
    double m_current = 0;
    double m_target = 0;
    double m_glide_speed = 0;
    std::int64_t m_inner_offset = 0;
    std::optional<scroll::ScreenPoint> m_pointer;
    std::vector<scroll::ScreenPoint> m_moves;
    bool m_in_front = false;
    int m_posted = 0;
    int m_input = 0;
    int m_grabs = 0;
    std::uint32_t m_tick = 0;
    // Late turns: when each reaches the page, and its notches.
    std::vector<std::pair<std::chrono::steady_clock::time_point, int>> m_late_turns;
};

// Collects the engine's lines. `all()` gives every standard-error line and
// the log's last 40 (all of them with SCROLL_FULL_LOG set).
struct LogCapture {
    std::vector<std::string> diagnostic;
    std::vector<std::string> error_stream;
    scroll::ScrollLog log();
    // Lines of either channel that contain `text`.
    int count(std::string_view text) const;
    bool has(std::string_view text) const { return count(text) > 0; }
    std::string all() const;
};

// The rows of `image` that differ from the same rows of `expected`: their
// count, and where the first one is (-1 when none), with the sizes checked.
struct ImageDifference {
    bool same_size = false;
    std::int64_t rows_differing = 0;
    std::int64_t first = -1;
};
ImageDifference compare_rows(const RgbaImage& image, const RgbaImage& expected);

}
