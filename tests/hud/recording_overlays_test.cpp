#include "hud/recording_overlays.h"

#include "hud/overlay_fakes.h"

#include <gtest/gtest.h>

namespace orvane::hud {
namespace {

    using namespace std::chrono_literals;
    using recorder::KeystrokeMode;
    using recorder::OverlayConfig;
    using recorder::PointerStyle;
    using Pixel = std::array<int, 3>; // B, G, R

    constexpr std::uint8_t grey = 101;
    constexpr std::uint8_t alpha = 77;
    constexpr std::array<std::uint8_t, 3> colour { 200, 10, 50 };

    struct Rig {
        explicit Rig(OverlayConfig config, std::int32_t origin_x = 0, std::int32_t origin_y = 0)
        {
            OverlayDesktop desktop;
            auto cursor_reader = std::make_unique<testing::FakeCursor>();
            cursor = cursor_reader.get();
            desktop.cursor = std::move(cursor_reader);
            auto window_reader = std::make_unique<testing::FakeWindows>();
            windows = window_reader.get();
            desktop.windows = std::move(window_reader);
            desktop.now = [this] { return time.now; };
            desktop.caption = [this](std::string_view text, std::uint32_t font_px) -> std::expected<platform::CoverageMask, std::string> {
                captions.emplace_back(text, font_px);
                if (caption_fails)
                    return std::unexpected(std::string("no font"));
                return platform::CoverageMask { 10, 6, std::vector<std::uint8_t>(60, 255) };
            };
            state = overlay_state_new(config, origin_x, origin_y, std::move(desktop));
        }
        // A frame of grey pixels whose fourth byte is `alpha`, drawn over.
        std::vector<std::uint8_t> frame(std::uint32_t w, std::uint32_t h)
        {
            std::vector<std::uint8_t> bytes(std::size_t(w) * h * 4, grey);
            for (std::size_t i = 3; i < bytes.size(); i += 4)
                bytes[i] = alpha;
            width = w;
            render_recording_overlay(*state, bytes, w, h);
            return bytes;
        }
        Pixel at(const std::vector<std::uint8_t>& bytes, int x, int y) const
        {
            const auto* p = bytes.data() + (std::size_t(y) * width + std::size_t(x)) * 4;
            return { p[0], p[1], p[2] };
        }
        void click(std::int32_t x, std::int32_t y, MouseButton button = MouseButton::left)
        {
            std::lock_guard lock(state->inputs->click_mutex);
            state->inputs->clicks.push_back({ time.now, x, y, button });
        }
        testing::OverlayTime time;
        testing::FakeCursor* cursor = nullptr;
        testing::FakeWindows* windows = nullptr;
        std::vector<std::pair<std::string, std::uint32_t>> captions;
        bool caption_fails = false;
        std::unique_ptr<OverlayState> state;
        std::uint32_t width = 0;
    };

    const Pixel untouched { grey, grey, grey };

    bool alpha_kept(const std::vector<std::uint8_t>& bytes)
    {
        for (std::size_t i = 3; i < bytes.size(); i += 4)
            if (bytes[i] != alpha)
                return false;
        return true;
    }

    TEST(RecordingOverlays, NothingConfiguredMakesNoOverlay)
    {
        EXPECT_EQ(overlay_state_new({}, 0, 0, {}), nullptr);
        EXPECT_EQ(recorder::overlay_config({ .include_cursor = false }), std::nullopt);
    }

    TEST(RecordingOverlays, RippleGrowsAndFadesOverItsLifeInTheButtonsColour)
    {
        OverlayConfig config { .pointer_size = 20, .pointer_color = colour, .ripple = true };
        struct Case {
            const char* name;
            std::chrono::milliseconds age;
            MouseButton button;
            int distance;
            Pixel expected;
        };
        // Radius 0.5 x size at opacity 0.75 at once, 1.35 x size at 0.375
        // after 260 ms, gone after 520 ms.
        const Case cases[] = {
            { "at once on the small radius", 0ms, MouseButton::left, 10, { 62, 32, 175 } },
            { "at once beyond it", 0ms, MouseButton::left, 27, untouched },
            { "half-way on the grown radius", 260ms, MouseButton::left, 27, { 81, 66, 138 } },
            { "half-way inside", 260ms, MouseButton::left, 10, untouched },
            { "at the end of its life", 520ms, MouseButton::left, 44, untouched },
            { "after its life", 521ms, MouseButton::left, 44, untouched },
            { "the right button in cyan", 0ms, MouseButton::right, 10, { 203, 183, 50 } },
        };
        for (const auto& c : cases) {
            // The area starts at (100, 200) on the desktop; the click is at its (50, 50).
            Rig rig(config, 100, 200);
            rig.click(150, 250, c.button);
            rig.time.advance(c.age);
            auto frame = rig.frame(120, 100);
            EXPECT_EQ(rig.at(frame, 50 + c.distance, 50), c.expected) << c.name;
            EXPECT_EQ(rig.at(frame, 50, 50 - c.distance), c.expected) << c.name;
            EXPECT_TRUE(alpha_kept(frame)) << c.name;
            std::lock_guard lock(rig.state->inputs->click_mutex);
            EXPECT_EQ(rig.state->inputs->clicks.size(), c.age > 520ms ? 0u : 1u) << c.name;
        }
    }

    TEST(RecordingOverlays, EachHighlightStyleShadesItsOwnRing)
    {
        struct Case {
            PointerStyle style;
            int dx, dy;
            Pixel expected;
        };
        // Size 20 around the pointer at (40, 40) of a grey 100 x 81 frame.
        const Case cases[] = {
            { PointerStyle::classic, 0, 0, { 89, 80, 122 } },
            { PointerStyle::classic, 20, 0, { 70, 46, 159 } }, // disc edge and outline
            { PointerStyle::classic, 23, 0, untouched },
            { PointerStyle::soft, 0, 0, { 92, 86, 116 } },
            { PointerStyle::soft, 14, 0, { 94, 88, 114 } }, // fading toward the edge
            { PointerStyle::soft, 20, 0, untouched }, // no outline
            { PointerStyle::ring, 0, 0, untouched },
            { PointerStyle::ring, 20, 0, { 58, 24, 183 } },
            { PointerStyle::ring, 23, 0, { 99, 98, 103 } }, // the soft band outside the line
            { PointerStyle::glow, 0, 0, { 81, 66, 138 } },
            { PointerStyle::glow, 10, 0, { 94, 89, 113 } },
            { PointerStyle::glow, 23, 0, untouched },
            { PointerStyle::spotlight, 0, 0, untouched },
            { PointerStyle::spotlight, 20, 0, { 71, 57, 123 } },
            { PointerStyle::spotlight, 23, 0, { 69, 69, 69 } }, // darkening inside the box
            { PointerStyle::spotlight, 24, 24, { 65, 65, 65 } }, // the box's corner: full 35 %
            { PointerStyle::spotlight, 30, 0, { 66, 66, 66 } }, // outside the box: the table, rounded
            { PointerStyle::spotlight, -40, -40, { 66, 66, 66 } },
        };
        for (const auto& c : cases) {
            Rig rig({ .pointer_size = 20, .pointer_color = colour, .pointer_style = c.style, .halo = true });
            rig.cursor->at = platform::DesktopPoint { 40, 40 };
            auto frame = rig.frame(100, 81);
            EXPECT_EQ(rig.at(frame, 40 + c.dx, 40 + c.dy), c.expected)
                << "style " << int(c.style) << " at " << c.dx << ", " << c.dy;
            EXPECT_TRUE(alpha_kept(frame)) << int(c.style);
        }
    }

    TEST(RecordingOverlays, NoPointerNoHighlightAndShortBuffersAreLeftAlone)
    {
        Rig rig({ .pointer_size = 20, .pointer_color = colour, .pointer_style = PointerStyle::spotlight, .halo = true });
        auto frame = rig.frame(100, 81);
        EXPECT_EQ(rig.at(frame, 0, 0), untouched);
        EXPECT_EQ(rig.at(frame, 40, 40), untouched);

        rig.cursor->at = platform::DesktopPoint { 40, 40 };
        std::vector<std::uint8_t> short_frame(100 * 81 * 4 - 1, grey);
        render_recording_overlay(*rig.state, short_frame, 100, 81);
        EXPECT_EQ(short_frame, std::vector<std::uint8_t>(100 * 81 * 4 - 1, grey));
    }

    TEST(RecordingOverlays, CursorImageBlendsAtItsHotspotAndIsReadOncePerShape)
    {
        Rig rig({ .draw_cursor = true });
        // 3 x 1: opaque red, half-transparent blue, nothing; hotspot on the second.
        rig.cursor->shown = platform::CursorPicture { 7, 3, 1, 1, 0, { 255, 0, 0, 255, 0, 0, 255, 128, 9, 9, 9, 0 } };
        rig.cursor->at = platform::DesktopPoint { 10, 5 };
        auto frame = rig.frame(20, 10);
        EXPECT_EQ(rig.at(frame, 9, 5), (Pixel { 0, 0, 255 }));
        EXPECT_EQ(rig.at(frame, 10, 5), (Pixel { 178, 50, 50 }));
        EXPECT_EQ(rig.at(frame, 11, 5), untouched);
        EXPECT_TRUE(alpha_kept(frame));
        // Clipped at the frame's edge.
        rig.cursor->at = platform::DesktopPoint { 0, 0 };
        frame = rig.frame(20, 10);
        EXPECT_EQ(rig.at(frame, 0, 0), (Pixel { 178, 50, 50 }));
        EXPECT_EQ(rig.cursor->pictures_read, 1);
        // Another shape is read anew; one too large draws nothing.
        rig.cursor->shown = platform::CursorPicture { 8, 513, 1, 0, 0, std::vector<std::uint8_t>(513 * 4, 255) };
        frame = rig.frame(20, 10);
        EXPECT_EQ(rig.cursor->pictures_read, 2);
        EXPECT_EQ(rig.at(frame, 0, 0), untouched);
    }

    TEST(RecordingOverlays, CaptionSitsInARoundedBoxAtTheBottomCentre)
    {
        Rig rig({ .keystroke_mode = KeystrokeMode::all });
        add_key_label(*rig.state->inputs, "Ctrl+C", rig.time.now);
        // Height 100: font 13 px, padding 7 x 4, margin 12; the 10 x 6 text
        // makes a 24 x 14 box at (88, 74).
        auto frame = rig.frame(200, 100);
        ASSERT_EQ(rig.captions.size(), 1u);
        EXPECT_EQ(rig.captions[0], (std::pair<std::string, std::uint32_t> { "Ctrl+C", 13 }));
        struct Spot {
            const char* name;
            int x, y;
            Pixel expected;
        };
        const Pixel box { 38, 38, 38 };
        const Pixel text { 255, 255, 255 };
        const Spot spots[] = {
            { "box, left edge", 89, 81, box },
            { "box, first column, half covered", 88, 81, { 69, 69, 69 } },
            { "box, right edge", 111, 81, box },
            { "left of the box", 87, 81, untouched },
            { "above the box", 100, 73, untouched },
            { "below the box", 100, 88, untouched },
            { "rounded corner", 88, 74, untouched },
            { "text's first pixel", 95, 78, text },
            { "text's last pixel", 104, 83, text },
            { "right of the text", 105, 83, box },
        };
        for (const auto& s : spots)
            EXPECT_EQ(rig.at(frame, s.x, s.y), s.expected) << s.name;
        EXPECT_TRUE(alpha_kept(frame));
        // The same text on the next frame is not rasterised again.
        (void)rig.frame(200, 100);
        EXPECT_EQ(rig.captions.size(), 1u);
    }

    TEST(RecordingOverlays, CaptionFontFollowsTheFrameHeightAndAFailedTextIsTriedAgain)
    {
        const std::pair<std::uint32_t, std::uint32_t> heights[] = { { 1080, 34 }, { 200, 13 }, { 400, 18 } };
        for (auto [height, font_px] : heights) {
            Rig rig({ .keystroke_mode = KeystrokeMode::shortcuts });
            add_key_label(*rig.state->inputs, "Enter", rig.time.now);
            (void)rig.frame(64, height);
            ASSERT_EQ(rig.captions.size(), 1u) << height;
            EXPECT_EQ(rig.captions[0].second, font_px) << height;
        }
        Rig rig({ .keystroke_mode = KeystrokeMode::all });
        add_key_label(*rig.state->inputs, "A", rig.time.now);
        rig.caption_fails = true;
        auto frame = rig.frame(200, 100);
        EXPECT_EQ(rig.at(frame, 100, 81), untouched);
        rig.caption_fails = false;
        frame = rig.frame(200, 100);
        EXPECT_EQ(rig.captions.size(), 2u);
        EXPECT_NE(rig.at(frame, 100, 81), untouched);
        // Gone 1.6 s after the press.
        rig.time.advance(1601ms);
        frame = rig.frame(200, 100);
        EXPECT_EQ(rig.at(frame, 100, 81), untouched);
    }

    TEST(RecordingOverlays, WindowPositionsMapIntoTheLetterboxedPicture)
    {
        struct Case {
            const char* name;
            WindowMapping mapping;
            double x, y;
            VideoPoint expected;
        };
        const Case cases[] = {
            // A window 20 px wider than its frame is centred in it: shifted by 10.
            { "close sizes shift", { { 0, 0, 240, 100 }, 0, 0, 220, 100, 220, 100 }, 100, 50, { 90, 50 } },
            // 40 px wider: scaled onto the frame.
            { "far sizes scale", { { 0, 0, 260, 100 }, 0, 0, 220, 100, 220, 100 }, 130, 50, { 110, 50 } },
            // A frame of 200 x 100 shown at half size below a 25 px bar.
            { "letterboxed half size", { { 0, 0, 200, 100 }, 0, 25, 100, 50, 200, 100 }, 100, 50, { 50, 50 } },
            { "offset picture", { { 0, 0, 200, 100 }, 30, 0, 200, 100, 200, 100 }, 0, 0, { 30, 0 } },
            { "no frame yet", { { 0, 0, 200, 100 }, 7, 9, 0, 0, 0, 0 }, 50, 50, { 7, 9 } },
        };
        for (const auto& c : cases)
            EXPECT_EQ(map_to_video(c.mapping, c.x, c.y), c.expected) << c.name;
    }

    TEST(RecordingOverlays, WindowRecordingDrawsOverTheTargetOnlyOnceItsPlaceIsKnown)
    {
        OverlayConfig config { .target_window = 5, .pointer_size = 20, .pointer_color = colour, .halo = true };
        Rig rig(config);
        rig.windows->place(5, { .bounds = { 300, 200, 200, 100 } });
        rig.cursor->at = platform::DesktopPoint { 350, 250 };
        rig.state->inputs->over_target.store(true);
        auto frame = rig.frame(400, 300);
        EXPECT_EQ(rig.at(frame, 50, 50), untouched) << "no mapping yet";

        // The window's 200 x 100 frame is shown twice as large from (0, 50).
        fx_window_rect(*rig.state, { 200, 100, 0, 50, 400, 200 });
        frame = rig.frame(400, 300);
        EXPECT_EQ(rig.at(frame, 100, 150), (Pixel { 89, 80, 122 }));
        // The window's place cannot be read: the last mapping stays.
        rig.windows->bounds_readable = false;
        fx_window_rect(*rig.state, { 200, 100, 0, 0, 400, 300 });
        frame = rig.frame(400, 300);
        EXPECT_EQ(rig.at(frame, 100, 150), (Pixel { 89, 80, 122 }));
        // Off the target: nothing.
        rig.state->inputs->over_target.store(false);
        frame = rig.frame(400, 300);
        EXPECT_EQ(rig.at(frame, 100, 150), untouched);
    }

    TEST(RecordingOverlays, ChangedWhileThePointerMovesARippleLivesOrTheCaptionChanges)
    {
        Rig rig({ .pointer_size = 20, .keystroke_mode = KeystrokeMode::all, .draw_cursor = true, .ripple = true });
        rig.cursor->at = platform::DesktopPoint { 10, 10 };
        EXPECT_TRUE(fx_cursor_moved(*rig.state)) << "nothing drawn yet";
        (void)rig.frame(50, 50);
        EXPECT_FALSE(fx_cursor_moved(*rig.state));
        rig.cursor->at = platform::DesktopPoint { 11, 10 };
        EXPECT_TRUE(fx_cursor_moved(*rig.state));
        (void)rig.frame(50, 50);
        add_key_label(*rig.state->inputs, "Tab", rig.time.now);
        EXPECT_TRUE(fx_cursor_moved(*rig.state));
        (void)rig.frame(50, 50);
        EXPECT_FALSE(fx_cursor_moved(*rig.state));

        rig.click(20, 20);
        (void)rig.frame(50, 50);
        rig.time.advance(520ms);
        EXPECT_TRUE(fx_cursor_moved(*rig.state)) << "the ripple still lives";
        rig.time.advance(1ms);
        EXPECT_TRUE(fx_cursor_moved(*rig.state)) << "the last frame still showed it";
        (void)rig.frame(50, 50);
        EXPECT_FALSE(fx_cursor_moved(*rig.state));
        rig.time.advance(1100ms);
        EXPECT_TRUE(fx_cursor_moved(*rig.state)) << "the caption has timed out since";
        (void)rig.frame(50, 50);
        EXPECT_FALSE(fx_cursor_moved(*rig.state));
    }

    TEST(RecordingOverlays, SettingsMakeTheConfiguration)
    {
        struct Case {
            const char* name;
            recorder::OverlaySettings settings;
            std::optional<OverlayConfig> expected;
        };
        using S = recorder::OverlaySettings;
        const Case cases[] = {
            { "the cursor alone", S { .include_cursor = true }, OverlayConfig { .draw_cursor = true } },
            { "nothing", S { .include_cursor = false }, std::nullopt },
            { "ripples, size clamped up", S { .include_cursor = false, .click_ripple = true, .size = 3 },
                OverlayConfig { .pointer_size = 8, .ripple = true } },
            { "highlight, size clamped down, style", S { .halo = true, .color = "#22C55E", .size = 200, .style = "glow" },
                OverlayConfig { .pointer_size = 120, .pointer_color = { 0x22, 0xc5, 0x5e }, .pointer_style = PointerStyle::glow,
                    .draw_cursor = true, .halo = true } },
            { "styles are exact", S { .halo = true, .style = "Spotlight" },
                OverlayConfig { .draw_cursor = true, .halo = true } },
            { "keys only", S { .include_cursor = false, .keystroke_mode = "shortcuts" },
                OverlayConfig { .keystroke_mode = KeystrokeMode::shortcuts } },
            { "an unknown key mode is off", S { .include_cursor = false, .keystroke_mode = "some" }, std::nullopt },
        };
        auto same = [](const OverlayConfig& a, const OverlayConfig& b) {
            return a.target_window == b.target_window && a.pointer_size == b.pointer_size && a.pointer_color == b.pointer_color
                && a.pointer_style == b.pointer_style && a.keystroke_mode == b.keystroke_mode
                && a.draw_cursor == b.draw_cursor && a.halo == b.halo && a.ripple == b.ripple;
        };
        for (const auto& c : cases) {
            auto made = recorder::overlay_config(c.settings);
            ASSERT_EQ(made.has_value(), c.expected.has_value()) << c.name;
            if (made) {
                EXPECT_TRUE(same(*made, *c.expected)) << c.name;
            }
        }
    }

    TEST(RecordingOverlays, ColourTextsParse)
    {
        using RGB = std::array<std::uint8_t, 3>;
        const RGB amber { 250, 204, 21 };
        const std::pair<const char*, RGB> cases[] = {
            { "#22c55e", { 0x22, 0xc5, 0x5e } },
            { "  ##A855F7 ", { 0xa8, 0x55, 0xf7 } },
            { "3b82f6", { 0x3b, 0x82, 0xf6 } },
            { "#fff", amber },
            { "red", amber },
            { "#12345g", amber },
            { "", amber },
        };
        for (const auto& [text, rgb] : cases)
            EXPECT_EQ(recorder::parse_fx_color(text), rgb) << text;
    }

}
}
