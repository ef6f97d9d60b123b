// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/x_server.h"
#include "needs.h"
#include "paths.h"
#include "pictures.h"
#include "pixels/still_encoders.h"
#include "platform/clock.h"
#include "scroll/capture_flow.h"
#include "scroll/fake_desk.h"
#include "scroll/fake_host.h"
#include "scroll/fixture_programs.h"
#include "scroll/strips.h"
#include "command_output.h"

#include <sched.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvane::scroll {
namespace {

    using namespace std::chrono_literals;
    using testing::make_page;
    using testing::rows_of;
    using testing::stack;

    struct ScratchFolder {
        std::filesystem::path path = std::filesystem::temp_directory_path()
            / ("orvane-scroll-fixtures-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
        ScratchFolder() { std::filesystem::create_directories(path); }
        ~ScratchFolder()
        {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    };

    void write_png(const std::filesystem::path& path, const RgbaImage& image)
    {
        auto png = pixels::encode_png(image);
        ASSERT_TRUE(png) << png.error();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    }

    // Where the stitched image first leaves the page rendered whole, and
    // how much taller or shorter it is: rows missing or doubled show in
    // both.
    std::string difference_text(const RgbaImage& image, const RgbaImage& expected)
    {
        auto difference = testing::compare_rows(image, expected);
        std::ostringstream text;
        text << image.width << "x" << image.height << " against " << expected.width << "x" << expected.height
             << ", rows differing: " << difference.rows_differing << ", first at " << difference.first;
        return text.str();
    }

    // One capture on a real display, through the real desk.
    struct DisplayCapture {
        testing::FakeHost host;
        commands::ScrollControls controls;
        testing::LogCapture lines;
        std::unique_ptr<platform::Clock> clock = platform::make_linux_clock();

        void run(testing::DisplayServices& services, const platform::ScreenEdges& area)
        {
            ASSERT_TRUE(controls.try_start());
            auto desk = services.desk(*clock, lines.log());
            run_scroll_capture(host, *desk, controls, lines.log(), { area.left, area.top, area.width(), area.height() }, {});
        }
    };

    struct Screen {
        testing::XServer server;
        explicit Screen(int width = 1280, int height = 800)
            : server(width, height, { { "only", 0, 0, width, height } }, true)
        {
        }
        std::optional<testing::DisplayServices> services;

        void start()
        {
            ASSERT_TRUE(testing::session_bus_available());
            ASSERT_TRUE(testing::tool_available("Xvfb"));
            ASSERT_TRUE(testing::tool_available("openbox"));
            ASSERT_TRUE(server.ok()) << server.error();
            services.emplace(server.name());
            ASSERT_TRUE(services->input) << "no XTest on the test display";
        }
    };

    // The text view's peer: its view on the screen and its content drawn whole.
    struct TextPeer {
        std::unique_ptr<testing::ChildProgram> program;
        platform::ScreenEdges view;
        RgbaImage whole;

        void start(const std::string& display, const std::filesystem::path& folder)
        {
            auto whole_path = folder / "whole.png";
            program = std::make_unique<testing::ChildProgram>(
                std::vector<std::string> { orvane::testing::binary_dir() + "/scroll_peer", "text", whole_path.string() },
                std::map<std::string, std::string> {
                    { "DISPLAY", display }, { "GDK_BACKEND", "x11" }, { "GTK_OVERLAY_SCROLLING", "0" } });
            ASSERT_TRUE(program->line_starting("ready ", 20s)) << "the GTK peer did not come up";
            auto line = program->line_starting("view ", 5s);
            ASSERT_TRUE(line);
            int x = 0, y = 0, w = 0, h = 0;
            ASSERT_EQ(std::sscanf(line->c_str(), "view %d %d %d %d", &x, &y, &w, &h), 4);
            view = { x, y, x + w, y + h };
            auto decoded = testing::decode_picture(whole_path);
            ASSERT_TRUE(decoded) << decoded.error();
            whole = std::move(*decoded);
        }
    };

    TEST(ScrollFixtures, ALongTextInATextViewComesOutWhole)
    {
        Screen screen;
        ASSERT_NO_FATAL_FAILURE(screen.start());
        ScratchFolder folder;
        for (bool fast_path : { false, true }) {
            SCOPED_TRACE(fast_path ? "through its scroll bar" : "by the wheel");
            TextPeer peer;
            ASSERT_NO_FATAL_FAILURE(peer.start(screen.server.name(), folder.path));
            DisplayCapture capture;
            capture.host.values.fast_path = fast_path;
            capture.run(*screen.services, peer.view);
            ASSERT_EQ(capture.host.delivered.size(), 1u) << capture.lines.all();
            const RgbaImage& image = capture.host.delivered[0];
            auto difference = testing::compare_rows(image, peer.whole);
            EXPECT_TRUE(difference.same_size && difference.rows_differing == 0)
                << difference_text(image, peer.whole) << "\n"
                << capture.lines.all();
            EXPECT_EQ(capture.lines.has("[scroll] uia fast: engaged"), fast_path) << capture.lines.all();
        }
    }

    TEST(ScrollFixtures, AWindowThatClosesMidCaptureEndsItWithWhatWasStitched)
    {
        Screen screen;
        ASSERT_NO_FATAL_FAILURE(screen.start());
        ScratchFolder folder;
        TextPeer peer;
        ASSERT_NO_FATAL_FAILURE(peer.start(screen.server.name(), folder.path));
        DisplayCapture capture;
        capture.host.values.start_top = false;
        // The window closes once the capture stitched past its first screen.
        capture.host.on_progress = [&](const testing::FakeHost::Progress& report) {
            if (report.height > std::uint32_t(peer.view.height()))
                peer.program->end();
        };
        capture.run(*screen.services, peer.view);
        EXPECT_TRUE(capture.lines.has("[scroll] capture failed mid-scroll: the window under the region closed"))
            << capture.lines.all();
        ASSERT_EQ(capture.host.delivered.size(), 1u);
        const RgbaImage& image = capture.host.delivered[0];
        ASSERT_GT(image.height, std::uint32_t(peer.view.height()));
        ASSERT_LT(image.height, peer.whole.height);
        EXPECT_EQ(testing::compare_rows(image, rows_of(peer.whole, 0, image.height)).rows_differing, 0)
            << difference_text(image, rows_of(peer.whole, 0, image.height));
    }

    // A page of pictures, each shown pixel for pixel, so the page rendered
    // whole is known to the pixel.
    struct WebFixture {
        const char* name;
        std::string html;
        RgbaImage expected;
        // Rows of the result that belong to the side column and are not
        // compared with the page.
        std::uint32_t side = 0;
    };

    constexpr int page_width = 800;
    constexpr int page_height = 500;

    std::string image_tag(const std::string& file, std::uint32_t width, std::uint32_t height, const char* extra = "")
    {
        return "<img src=\"" + file + "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height)
            + "\" " + extra + ">";
    }

    std::string document(const std::string& style, const std::string& body)
    {
        return "<!doctype html><html><head><meta charset=\"utf-8\"><style>html{scrollbar-width:none}"
               "body{margin:0;background:#fff}img{display:block}"
            + style + "</style></head><body>" + body + "</body></html>";
    }

    // A side bar of menu rows in alternating shades, down to its first column.
    RgbaImage side_bar(std::uint32_t height)
    {
        RgbaImage side = RgbaImage::blank(160, height);
        for (std::uint32_t y = 0; y < side.height; ++y)
            for (std::uint32_t x = 0; x < side.width; ++x) {
                std::uint8_t shade = std::uint8_t((y / 23) % 2 ? 70 + (y * 7) % 40 : 205 - (x * 3) % 30);
                std::uint8_t* p = side.pixels.data() + (std::size_t(y) * side.width + x) * 4;
                p[0] = shade, p[1] = shade, p[2] = std::uint8_t(shade / 2 + 100), p[3] = 255;
            }
        return side;
    }

    // The page as stitched: `content` right of the side bar, the side bar's
    // last row repeated below its own height.
    RgbaImage beside(const RgbaImage& side, const RgbaImage& content)
    {
        RgbaImage out = RgbaImage::blank(side.width + content.width, content.height);
        for (std::uint32_t y = 0; y < content.height; ++y) {
            std::memcpy(out.pixels.data() + std::size_t(y) * out.width * 4,
                side.pixels.data() + std::size_t(std::min(y, side.height - 1)) * side.width * 4, std::size_t(side.width) * 4);
            std::memcpy(out.pixels.data() + (std::size_t(y) * out.width + side.width) * 4,
                content.pixels.data() + std::size_t(y) * content.width * 4, std::size_t(content.width) * 4);
        }
        return out;
    }

    std::vector<WebFixture> web_fixtures(const std::filesystem::path& folder)
    {
        std::vector<WebFixture> fixtures;
        {
            // A sticky header, a footer fixed to the view's bottom, and the
            // lower pictures loaded only as the page nears them.
            RgbaImage header = make_page({ .width = page_width, .height = 56, .line_height = 14, .seed = 21 });
            RgbaImage footer = make_page({ .width = page_width, .height = 40, .line_height = 10, .seed = 22 });
            std::vector<RgbaImage> parts;
            std::string body = "<div style=\"position:sticky;top:0\">" + image_tag("header.png", page_width, 56) + "</div>";
            for (int i = 0; i < 4; ++i) {
                parts.push_back(make_page({ .width = page_width, .height = 640, .seed = std::uint32_t(30 + i) }));
                write_png(folder / ("part" + std::to_string(i) + ".png"), parts.back());
                body += image_tag("part" + std::to_string(i) + ".png", page_width, 640, i >= 2 ? "loading=\"lazy\"" : "");
            }
            body += "<div style=\"height:40px\"></div><div style=\"position:fixed;left:0;bottom:0\">"
                + image_tag("footer.png", page_width, 40) + "</div>";
            write_png(folder / "header.png", header);
            write_png(folder / "footer.png", footer);
            fixtures.push_back({ "sticky header, fixed footer, lazy pictures", document("", body),
                stack({ &header, &parts[0], &parts[1], &parts[2], &parts[3], &footer }) });
        }
        {
            // A side bar fixed to the view's left, down to its first column,
            // and a run of 40 identical lines between numbered ones.
            RgbaImage side = side_bar(page_height);
            RgbaImage content = make_page({ .width = page_width - 160, .height = 2600, .repeat_at = 20, .repeat = 40, .seed = 40 });
            write_png(folder / "side.png", side);
            write_png(folder / "content.png", content);
            std::string body = "<div style=\"position:fixed;left:0;top:0\">" + image_tag("side.png", 160, page_height)
                + "</div><div style=\"margin-left:160px\">" + image_tag("content.png", content.width, content.height) + "</div>";
            fixtures.push_back({ "fixed side bar, 40 identical lines", document("", body), beside(side, content), 160 });
        }
        {
            // All three fixed parts at once around a list of 50-row lines,
            // 40 of them identical: inside the run every shift of whole lines
            // fits the frames alike.
            RgbaImage side = side_bar(page_height);
            RgbaImage header = make_page({ .width = page_width - 160, .height = 56, .line_height = 14, .seed = 51 });
            RgbaImage footer = make_page({ .width = page_width - 160, .height = 40, .line_height = 10, .seed = 52 });
            RgbaImage list = make_page(
                { .width = page_width - 160, .height = 3500, .line_height = 50, .repeat_at = 15, .repeat = 40, .seed = 53 });
            write_png(folder / "side50.png", side);
            write_png(folder / "header50.png", header);
            write_png(folder / "footer50.png", footer);
            write_png(folder / "list50.png", list);
            std::string body = "<div style=\"position:fixed;left:0;top:0;z-index:2\">" + image_tag("side50.png", 160, page_height)
                + "</div><div style=\"margin-left:160px\"><div style=\"position:sticky;top:0\">"
                + image_tag("header50.png", header.width, 56) + "</div>" + image_tag("list50.png", list.width, list.height)
                + "<div style=\"height:40px\"></div><div style=\"position:fixed;left:160px;bottom:0\">"
                + image_tag("footer50.png", footer.width, 40) + "</div></div>";
            RgbaImage column = stack({ &header, &list, &footer });
            fixtures.push_back({ "sticky header, fixed footer and side bar, 40 identical 50-row lines", document("", body),
                beside(side, column), 160 });
        }
        for (std::size_t i = 0; i < fixtures.size(); ++i)
            std::ofstream(folder / ("page" + std::to_string(i) + ".html")) << fixtures[i].html;
        return fixtures;
    }

    // Every fixture page in one browser, by the wheel and through the
    // accessibility tree.
    TEST(ScrollFixtures, WebPagesComeOutWholeRowForRow)
    {
        Screen screen;
        ASSERT_NO_FATAL_FAILURE(screen.start());
        ASSERT_TRUE(testing::tool_available("chromium"));
        ScratchFolder folder;
        auto fixtures = web_fixtures(folder.path);
        testing::Chromium browser(screen.server.name(), folder.path / "profile");
        for (bool fast_path : { false, true })
            for (std::size_t i = 0; i < fixtures.size(); ++i) {
                const auto& fixture = fixtures[i];
                SCOPED_TRACE(std::string(fixture.name) + (fast_path ? ", fast path" : ", wheel"));
                auto area = browser.open(folder.path / ("page" + std::to_string(i) + ".html"),
                    rows_of(fixture.expected, 0, 40), *screen.services, page_width, page_height);
                ASSERT_TRUE(area) << "the page did not show";
                ASSERT_EQ(area->width(), page_width);
                DisplayCapture capture;
                capture.host.values.fast_path = fast_path;
                capture.run(*screen.services, *area);
                ASSERT_EQ(capture.host.delivered.size(), 1u) << capture.lines.all();
                RgbaImage image = capture.host.delivered[0];
                RgbaImage expected = fixture.expected;
                if (fixture.side > 0) {
                    // The side bar's own rows are checked once, at the top.
                    EXPECT_EQ(testing::compare_rows(crop(image, 0, 0, fixture.side, page_height),
                                  crop(expected, 0, 0, fixture.side, page_height)).rows_differing,
                        0) << capture.lines.all();
                    image = crop(image, fixture.side, 0, image.width - fixture.side, image.height);
                    expected = crop(expected, fixture.side, 0, expected.width - fixture.side, expected.height);
                }
                auto difference = testing::compare_rows(image, expected);
                EXPECT_TRUE(difference.same_size && difference.rows_differing == 0)
                    << difference_text(image, expected) << "\n"
                    << capture.lines.all();
            }
    }

    // A busy loop on every core the test may run on, as a build beside the
    // capture would be: the browser's own smooth scroll then lags the turns.
    class CoreLoad {
    public:
        CoreLoad()
        {
            cpu_set_t cores;
            CPU_ZERO(&cores);
            int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? std::min(CPU_COUNT(&cores), 8) : 2;
            for (int i = 0; i < count; ++i)
                m_loops.emplace_back([](std::stop_token stop) {
                    std::atomic<std::uint64_t> spins = 0;
                    while (!stop.stop_requested())
                        spins.fetch_add(1, std::memory_order_relaxed);
                });
        }

    private:
        std::vector<std::jthread> m_loops;
    };

    // The page laid out in a view as tall as the page itself, by the same
    // browser without a window: its fixed and sticky parts at their places
    // in the stitched result.
    std::optional<RgbaImage> page_rendered_whole(const std::filesystem::path& page, const std::filesystem::path& folder,
        int width, int height)
    {
        auto shot = folder / "whole.png";
        std::string command = "chromium --headless " + std::string(geteuid() == 0 ? "--no-sandbox " : "")
            + "--user-data-dir=" + (folder / "headless").string()
            + " --disable-gpu --force-device-scale-factor=1 --hide-scrollbars --window-size=" + std::to_string(width) + ","
            + std::to_string(height) + " --screenshot=" + shot.string() + " file://" + page.string() + " 2>&1";
        testing::command_output(command);
        auto decoded = testing::decode_picture(shot);
        if (!decoded)
            return std::nullopt;
        return std::move(*decoded);
    }

    // How many times the 50 rows from `first` of `page` show in `image`,
    // right of the side bar: the identical rows kept.
    int times_shown(const RgbaImage& image, const RgbaImage& page, std::uint32_t first, std::uint32_t side)
    {
        if (image.width != page.width || page.height < first + 50)
            return 0;
        std::size_t bytes = std::size_t(image.width - side) * 4;
        auto row = [side](const RgbaImage& from, std::uint32_t y) {
            return from.pixels.data() + (std::size_t(y) * from.width + side) * 4;
        };
        int shown = 0;
        for (std::uint32_t y = 0; y + 50 <= image.height; ++y) {
            std::uint32_t k = 0;
            while (k < 50 && std::memcmp(row(image, y + k), row(page, first + k), bytes) == 0)
                ++k;
            shown += k == 50 ? 1 : 0;
        }
        return shown;
    }

    // The first row of `page` from which its rows are those `rows` starts with.
    std::optional<std::uint32_t> found_at(const RgbaImage& page, const RgbaImage& rows, std::uint32_t count)
    {
        std::size_t bytes = std::size_t(rows.width) * 4;
        auto row = [](const RgbaImage& from, std::uint32_t y) { return from.pixels.data() + std::size_t(y) * from.width * 4; };
        if (rows.width != page.width || rows.height < count)
            return std::nullopt;
        for (std::uint32_t y = 0; y + count <= page.height; ++y) {
            std::uint32_t k = 0;
            while (k < count && std::memcmp(row(page, y + k), row(rows, k), bytes) == 0)
                ++k;
            if (k == count)
                return y;
        }
        return std::nullopt;
    }

    // Waits (10 s at most) until two grabs 200 ms apart show the same and
    // `wanted` holds for it; that grab.
    std::optional<RgbaImage> at_rest(testing::DisplayServices& services, const platform::ScreenEdges& area,
        const std::function<bool(const RgbaImage&)>& wanted = [](const RgbaImage&) { return true; })
    {
        auto previous = services.grab(area);
        for (int look = 0; look < 50 && previous; ++look) {
            std::this_thread::sleep_for(200ms);
            auto now = services.grab(area);
            if (now && now->pixels == previous->pixels && wanted(*now))
                return now;
            previous = std::move(now);
        }
        return std::nullopt;
    }

    // The page of the identical rows, in a window and rendered whole.
    struct RowsPage {
        static constexpr int width = 1000, height = 820, side = 160, header = 70, footer = 60;
        static constexpr std::uint32_t run_first = header + 130 * 50, run_rows = 40;
        static constexpr std::uint32_t run_end = run_first + run_rows * 50;
        static constexpr std::uint32_t body_rows = height - header - footer;
        RgbaImage whole;
        // The whole page right of the side bar, without the footer.
        RgbaImage list;
        platform::ScreenEdges area;

        // Home, then 36 turns of the wheel: the view's body comes to rest
        // some six capture turns above the run, wherever exactly. The row of
        // `list` at the body's top, or none when the page did not settle
        // above the run in three tries.
        std::optional<std::uint32_t> place_above_run(testing::DisplayServices& services) const
        {
            for (int tries = 0; tries < 3; ++tries) {
                services.pointer->move_to({ area.left + width / 2, area.top + height / 2 });
                services.input->tap_key(platform::NavigationKey::home);
                bool top = at_rest(services, area, [this](const RgbaImage& view) {
                    return found_at(crop(view, side, 0, width - side, height), list, height - footer) == 0u;
                }).has_value();
                if (!top)
                    continue;
                // A loaded machine's browser may take fewer of the turns: a
                // view at rest short of the place takes a few more, one past
                // the run's start goes back to the top.
                for (int turns = 36, sent = 0; sent < 72; sent += turns, turns = 4) {
                    services.input->send_wheel(-turns);
                    auto view = at_rest(services, area);
                    if (!view)
                        break;
                    auto at = found_at(list, crop(*view, side, header, width - side, body_rows), body_rows);
                    if (!at || *at + body_rows >= run_first)
                        break;
                    if (*at + 3200 >= run_first)
                        return at;
                }
            }
            return std::nullopt;
        }
    };

    // A list of 300 rows of 50 px between a sticky header and a fixed
    // footer beside a fixed side bar, with 40 identical rows in a run
    // taller than the view, scrolled by the browser's own smooth scrolling
    // as it ships, again and again, with the test's cores idle and busy.
    // Each capture starts a few turns above the run and is finished, as a
    // user would, a screen below it.
    TEST(ScrollFixtures, ARunOfIdenticalRowsTallerThanTheViewIsKeptWholeInEveryCapture)
    {
        using P = RowsPage;
        constexpr int captures = 4;
        Screen screen(1280, 1024);
        ASSERT_NO_FATAL_FAILURE(screen.start());
        ASSERT_TRUE(testing::tool_available("chromium"));
        ScratchFolder folder;
        auto path = std::filesystem::path(testing::fixtures_dir()) / "pages" / "identical_rows.html";
        RowsPage page;
        auto whole = page_rendered_whole(path, folder.path, P::width, P::header + 300 * 50 + P::footer);
        ASSERT_TRUE(whole) << "the headless browser drew no picture of the page";
        page.whole = std::move(*whole);
        page.list = crop(page.whole, P::side, 0, P::width - P::side, page.whole.height - P::footer);
        ASSERT_EQ(times_shown(page.whole, page.whole, P::run_first, P::side), int(P::run_rows));
        testing::Chromium browser(screen.server.name(), folder.path / "profile", { "--hide-scrollbars" });
        auto area = browser.open(path, rows_of(page.whole, 0, 40), *screen.services, P::width, P::height);
        ASSERT_TRUE(area) << "the page did not show";
        ASSERT_EQ(area->width(), P::width);
        ASSERT_EQ(area->height(), P::height);
        page.area = *area;
        for (bool loaded : { false, true }) {
            std::optional<CoreLoad> load;
            if (loaded)
                load.emplace();
            for (int i = 0; i < captures; ++i) {
                SCOPED_TRACE(std::string(loaded ? "busy cores" : "idle cores") + ", capture " + std::to_string(i + 1));
                auto start = page.place_above_run(*screen.services);
                ASSERT_TRUE(start) << "the page did not come to rest above the run";
                DisplayCapture capture;
                capture.host.values.fast_path = false;
                capture.host.values.start_top = false;
                capture.host.on_progress = [&](const testing::FakeHost::Progress& report) {
                    if (*start + report.height > P::run_end + P::height)
                        capture.controls.request_manual_done();
                };
                capture.run(*screen.services, page.area);
                ASSERT_EQ(capture.host.delivered.size(), 1u) << capture.lines.all();
                const RgbaImage& image = capture.host.delivered[0];
                ASSERT_EQ(image.width, std::uint32_t(P::width));
                int kept = times_shown(image, page.whole, P::run_first, P::side);
                // The result: the view's body from the capture's first
                // frame on, the side bar beside it from that frame.
                RgbaImage stitched = crop(image, P::side, 0, P::width - P::side, image.height);
                ASSERT_LE(*start + stitched.height, page.list.height) << difference_text(stitched, page.list);
                RgbaImage expected = rows_of(page.list, *start, stitched.height);
                auto difference = testing::compare_rows(stitched, expected);
                EXPECT_EQ(kept, int(P::run_rows)) << difference_text(stitched, expected) << "\n" << capture.lines.all();
                EXPECT_EQ(difference.rows_differing, 0) << difference_text(stitched, expected);
                EXPECT_GT(*start + stitched.height, P::run_end);
                EXPECT_EQ(testing::compare_rows(crop(image, 0, 0, P::side, P::height - P::header),
                              crop(page.whole, 0, P::header, P::side, P::height - P::header))
                              .rows_differing,
                    0);
            }
        }
    }

}
}
