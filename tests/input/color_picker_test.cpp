#include "input/desktop/color_picker.h"

#include "capture/fake_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <future>

namespace orvane::input {
namespace {

    using Kind = platform::PickInput::Kind;
    using Answer = std::expected<std::optional<std::string>, std::string>;

    // A cover that hands out scripted input; the pointer is where the last event was.
    class ScriptedCover final : public platform::PickWindow {
    public:
        struct Log {
            int opened = 0, closed = 0, loupes = 0;
            platform::ArgbImage last_loupe;
            platform::DesktopPoint last_loupe_at;
        };
        ScriptedCover(std::deque<platform::PickInput> script, Log& log)
            : m_script(std::move(script))
            , m_log(log)
        {
            ++m_log.opened;
        }
        ~ScriptedCover() override { ++m_log.closed; }
        std::optional<platform::PickInput> next(std::chrono::milliseconds) override
        {
            if (m_script.empty())
                return std::nullopt;
            auto input = m_script.front();
            m_script.pop_front();
            m_at = input.at;
            return input;
        }
        std::optional<platform::DesktopPoint> pointer() override { return m_at; }
        void show_loupe(platform::DesktopPoint at, const platform::ArgbImage& image) override
        {
            ++m_log.loupes;
            m_log.last_loupe = image;
            m_log.last_loupe_at = at;
        }
        void hide_loupe() override {}

    private:
        std::deque<platform::PickInput> m_script;
        Log& m_log;
        platform::DesktopPoint m_at;
    };

    platform::PickInput at(Kind kind, int x, int y, int delta = 0)
    {
        return { .kind = kind, .at = { x, y }, .delta = delta, .ctrl = false };
    }

    struct PickerDesk {
        orvane::testing::FakeScreen screen;
        ScriptedCover::Log log;
        std::deque<platform::PickInput> script;
        std::uint64_t now = 1000;
        std::uint64_t step_ms = 50; // the clock moves one tick at each look
        std::vector<platform::PickInput> wheels;
        std::vector<std::string> errors;
        std::optional<std::string> open_error;

        ColorPicker picker()
        {
            return ColorPicker({
                .screen = screen,
                .open_window = [this](const platform::PickWindowOptions&)
                    -> std::expected<std::unique_ptr<platform::PickWindow>, std::string> {
                    if (open_error)
                        return std::unexpected(*open_error);
                    return std::make_unique<ScriptedCover>(script, log);
                },
                .now_ms = [this] { return now += step_ms; },
                .wheel = [this](const platform::PickInput& input) { wheels.push_back(input); },
                .error_line = [this](std::string_view line) { errors.emplace_back(line); },
            });
        }
    };

    TEST(PickColours, HexTextsParseAndPrint)
    {
        const std::pair<const char*, std::optional<std::uint32_t>> cases[] = { { "#F0A", 0xff00aa }, { "f0a", 0xff00aa },
            { "##ff00aa", 0xff00aa }, { " #FF00AA ", 0xff00aa }, { "#ff00aa0", std::nullopt },
            { "#ff00a", std::nullopt }, { "#ggg", std::nullopt }, { "", std::nullopt } };
        for (auto [text, value] : cases)
            EXPECT_EQ(parse_hex_color(text), value) << text;
        EXPECT_EQ(color_text(0xff0000), "#ff0000");
        EXPECT_EQ(color_text(0x00010a), "#00010a");
    }

    TEST(PickColours, CursorAndLoupeFollowTheDensity)
    {
        const std::pair<std::uint32_t, std::uint32_t> cursors[] = { { 0, 32 }, { 96, 32 }, { 144, 48 }, { 500, 128 } };
        for (auto [dpi, side] : cursors)
            EXPECT_EQ(eyedropper_cursor(dpi).side, side) << dpi;
        auto cursor = eyedropper_cursor(96);
        auto hot = eyedropper_hotspot(32);
        EXPECT_EQ(hot.x, 2);
        EXPECT_EQ(hot.y, 29);
        // The tube is black and opaque, the corners empty, and a white outline runs round it.
        EXPECT_EQ(cursor.pixels[16 * 32 + 14], 0xff000000u);
        EXPECT_EQ(cursor.pixels[31 * 32 + 31], 0u);
        EXPECT_EQ(cursor.pixels[0], 0u);
        EXPECT_TRUE(std::ranges::count(cursor.pixels, 0xffffffffu) > 20);
        EXPECT_EQ(pick_loupe(1.0, 0, 0).side, 218u);
        EXPECT_EQ(pick_loupe(1.5, 0, 0).side, 326u);
        auto loupe = pick_loupe(1.0, 0xff0000, 0x0000ff);
        auto pixel = [&](int column, int row) { return loupe.pixels[std::size_t(row) * loupe.side + column]; };
        EXPECT_EQ(pixel(109, 109), 0u);               // the hole shows the screen
        EXPECT_EQ(pixel(109, 109 - 76), 0xffff0000u); // upper ring: the live colour
        EXPECT_EQ(pixel(109, 109 + 76), 0xff0000ffu); // lower ring: the starting colour
        EXPECT_EQ(pixel(109, 109 + 98), 0xff808080u); // the grey rim
        EXPECT_EQ(pixel(0, 0), 0u);
    }

    TEST(PickSession, ThePixelUnderTheReleaseIsAnsweredAndEveryOtherEndIsNone)
    {
        struct Case {
            const char* name;
            std::deque<platform::PickInput> script;
            std::optional<std::string> answer;
        };
        const Case cases[] = {
            { "press and release", { at(Kind::left_down, 3, 2), at(Kind::left_up, 3, 2) }, "#c86432" },
            { "drag then release", { at(Kind::left_down, 0, 0), at(Kind::motion, 5, 1), at(Kind::left_up, 7, 3) }, "#c86432" },
            { "escape", { at(Kind::escape, 3, 2) }, std::nullopt },
            { "right button", { at(Kind::other_button, 3, 2) }, std::nullopt },
            { "release off the frozen copy", { at(Kind::left_down, 3, 2), at(Kind::left_up, 9, 2) }, std::nullopt },
            { "keys other than escape are swallowed", { at(Kind::key, 1, 1), at(Kind::left_down, 1, 1), at(Kind::left_up, 1, 1) }, "#c86432" },
            { "a release without a press does nothing", { at(Kind::left_up, 1, 1), at(Kind::escape, 1, 1) }, std::nullopt },
        };
        for (const auto& c : cases) {
            PickerDesk desk;
            desk.script = c.script;
            auto answer = desk.picker().pick(std::nullopt);
            ASSERT_TRUE(answer) << c.name;
            EXPECT_EQ(*answer, c.answer) << c.name;
            EXPECT_EQ(desk.log.opened, 1) << c.name;
            EXPECT_EQ(desk.log.closed, 1) << c.name; // the cover (and its grabs) went on every end
        }
    }

    TEST(PickSession, TheLoupeShowsOnlyWhileHeldAndComparesWithTheStartingColour)
    {
        PickerDesk desk;
        desk.script = { at(Kind::motion, 1, 1), at(Kind::left_down, 4, 2), at(Kind::motion, 5, 2),
            at(Kind::left_up, 5, 2) };
        ASSERT_TRUE(desk.picker().pick(0x0000ff));
        EXPECT_EQ(desk.log.loupes, 2);
        EXPECT_EQ(desk.log.last_loupe_at.x, 5 - 109);
        const auto& loupe = desk.log.last_loupe;
        EXPECT_EQ(loupe.pixels[std::size_t(109 - 76) * loupe.side + 109], 0xffc86432u);
        EXPECT_EQ(loupe.pixels[std::size_t(109 + 76) * loupe.side + 109], 0xff0000ffu);
    }

    TEST(PickSession, TheWheelGoesToTheEditorAndTheCopyIsTakenAgainAfterIt)
    {
        PickerDesk desk;
        desk.script = { at(Kind::wheel, 2, 1, -120), at(Kind::wheel, 2, 1, -120) };
        for (int i = 0; i < 12; ++i)
            desk.script.push_back(at(Kind::none, 2, 1));
        desk.script.push_back(at(Kind::escape, 2, 1));
        ASSERT_TRUE(desk.picker().pick(std::nullopt));
        ASSERT_EQ(desk.wheels.size(), 2u);
        EXPECT_EQ(desk.wheels[0].delta, -120);
        // One grab at the start and one after the burst of notches.
        EXPECT_EQ(std::ranges::count(desk.screen.calls, std::string("grab_rect 0,0")), 2);
    }

    TEST(PickSession, TimeLimitFailuresAndASecondPick)
    {
        PickerDesk desk;
        desk.step_ms = 20'000; // a minute goes by in three looks, the button held meanwhile
        desk.script = { at(Kind::left_down, 1, 1), at(Kind::motion, 2, 1), at(Kind::motion, 3, 1), at(Kind::motion, 4, 1),
            at(Kind::left_up, 4, 1) };
        EXPECT_EQ(*desk.picker().pick(std::nullopt), std::nullopt);
        EXPECT_EQ(desk.log.closed, 1);

        PickerDesk grab_failed;
        grab_failed.screen.script.grab_errors[{ 0, 0 }] = "no screen";
        EXPECT_EQ(*grab_failed.picker().pick(std::nullopt), std::nullopt);
        EXPECT_EQ(grab_failed.errors, std::vector<std::string> { "[pick-color] snapshot failed" });
        EXPECT_EQ(grab_failed.log.opened, 0);

        PickerDesk held;
        held.open_error = "the pointer is held by another program";
        EXPECT_EQ(*held.picker().pick(std::nullopt), std::nullopt);
        EXPECT_EQ(held.errors,
            std::vector<std::string> { "[pick-color] create input window failed: the pointer is held by another program" });

        // A second pick while one runs is refused; the first still answers.
        PickerDesk busy;
        std::promise<void> opened;
        std::atomic<bool> announced { false };
        std::promise<void> release;
        auto release_future = release.get_future().share();
        ColorPicker picker({
            .screen = busy.screen,
            .open_window = [&](const platform::PickWindowOptions&)
                -> std::expected<std::unique_ptr<platform::PickWindow>, std::string> {
                if (!announced.exchange(true))
                    opened.set_value();
                release_future.wait();
                return std::make_unique<ScriptedCover>(
                    std::deque { at(Kind::left_down, 1, 1), at(Kind::left_up, 1, 1) }, busy.log);
            },
            .now_ms = [] { return std::uint64_t(5); },
            .wheel = {},
            .error_line = [](std::string_view) {},
        });
        auto first = std::async(std::launch::async, [&] { return picker.pick(std::nullopt); });
        opened.get_future().wait();
        EXPECT_EQ(picker.pick(std::nullopt).error(), "already picking");
        release.set_value();
        EXPECT_EQ(*first.get(), std::optional<std::string>("#c86432"));
        EXPECT_TRUE(picker.pick(std::nullopt)); // free again

        ColorPicker failing({
            .screen = busy.screen,
            .open_window = [](const platform::PickWindowOptions&)
                -> std::expected<std::unique_ptr<platform::PickWindow>, std::string> { throw std::runtime_error("boom"); },
            .now_ms = [] { return std::uint64_t(5); },
            .wheel = {},
            .error_line = [](std::string_view) {},
        });
        EXPECT_EQ(failing.pick(std::nullopt).error(), "picker thread panicked");
        EXPECT_EQ(failing.pick(std::nullopt).error(), "picker thread panicked"); // the busy flag was cleared
    }

}
}
