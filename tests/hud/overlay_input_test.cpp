#include "hud/overlay_input.h"

#include "hud/overlay_fakes.h"

#include <gtest/gtest.h>

namespace orvane::hud {
namespace {

    using namespace std::chrono_literals;
    using platform::RawInput;
    using platform::RawInputKind;
    using recorder::KeystrokeMode;

    constexpr std::uint32_t ctrl = 0xffe3, shift = 0xffe1, alt = 0xffe9, super = 0xffeb, enter = 0xff0d;

    TEST(OverlayInput, KeysAreNamedAsTheModeAllows)
    {
        struct Case {
            KeystrokeMode mode;
            std::uint32_t key;
            HeldModifiers held;
            std::optional<std::string> label;
        };
        const Case cases[] = {
            { KeystrokeMode::shortcuts, 'a', {}, std::nullopt },
            { KeystrokeMode::shortcuts, 'a', { .shift = true }, std::nullopt },
            { KeystrokeMode::shortcuts, 'a', { .ctrl = true }, "Ctrl+A" },
            { KeystrokeMode::shortcuts, 'x', { .alt = true, .win = true }, "Alt+Win+X" },
            { KeystrokeMode::shortcuts, '7', { .win = true }, "Win+7" },
            { KeystrokeMode::shortcuts, enter, {}, "Enter" },
            { KeystrokeMode::shortcuts, 0xffc2, {}, "F5" },
            { KeystrokeMode::shortcuts, 0xff52, { .shift = true }, "Shift+↑" },
            { KeystrokeMode::shortcuts, ',', { .ctrl = true }, std::nullopt },
            { KeystrokeMode::all, 'a', {}, "A" },
            { KeystrokeMode::all, 'a', { .shift = true }, "Shift+A" },
            { KeystrokeMode::all, 's', { .ctrl = true, .shift = true }, "Ctrl+Shift+S" },
            { KeystrokeMode::all, ',', {}, "," },
            { KeystrokeMode::all, '@', {}, "@" },
            { KeystrokeMode::all, 0xff1b, {}, "Esc" },
            { KeystrokeMode::all, ' ', {}, "Space" },
            { KeystrokeMode::all, ctrl, { .ctrl = true }, std::nullopt },
            { KeystrokeMode::all, 0xffe5, {}, std::nullopt }, // Caps Lock: not in the table
            { KeystrokeMode::none, enter, {}, std::nullopt },
        };
        for (const auto& c : cases)
            EXPECT_EQ(key_label(c.key, c.held, c.mode), c.label) << std::hex << c.key << " mode " << int(c.mode);
    }

    TEST(OverlayInput, TheCaptionKeepsTheThreeNewestLabelsFor1600Ms)
    {
        OverlayInputs inputs;
        testing::OverlayTime time;
        auto start = time.now;
        for (const char* label : { "A", "Ctrl+C", "Ctrl+V", "Enter" }) {
            add_key_label(inputs, label, time.now);
            time.advance(100ms);
        }
        EXPECT_EQ(current_key_labels(inputs, time.now), "Ctrl+C   Ctrl+V   Enter");
        EXPECT_EQ(current_key_labels(inputs, start + 100ms + 1600ms), "Ctrl+C   Ctrl+V   Enter");
        EXPECT_EQ(current_key_labels(inputs, start + 100ms + 1601ms), "Ctrl+V   Enter");
        EXPECT_EQ(current_key_labels(inputs, start + 1s + 1600ms), "");
    }

    // Hands out one scripted batch per round; raises the stop flag after the last.
    class ScriptedInputs final : public platform::RawInputs {
    public:
        ScriptedInputs(platform::HeldInputs held, std::vector<std::vector<RawInput>> batches, std::atomic<bool>& stop,
            testing::OverlayTime& time)
            : m_held(std::move(held))
            , m_batches(batches.begin(), batches.end())
            , m_stop(stop)
            , m_time(time)
        {
        }
        std::optional<platform::DesktopPoint> at { { 0, 0 } };
        const platform::HeldInputs& held_at_start() const override { return m_held; }
        std::vector<RawInput> wait(std::chrono::milliseconds timeout) override
        {
            m_time.advance(timeout);
            if (m_batches.empty()) {
                m_stop.store(true);
                return {};
            }
            auto batch = std::move(m_batches.front());
            m_batches.pop_front();
            return batch;
        }
        std::optional<platform::DesktopPoint> pointer() override { return at; }

    private:
        platform::HeldInputs m_held;
        std::deque<std::vector<RawInput>> m_batches;
        std::atomic<bool>& m_stop;
        testing::OverlayTime& m_time;
    };

    RawInput press(std::uint32_t key) { return { RawInputKind::key_press, key }; }
    RawInput release(std::uint32_t key) { return { RawInputKind::key_release, key }; }
    RawInput button_press(std::uint32_t button) { return { RawInputKind::button_press, button }; }
    RawInput button_release(std::uint32_t button) { return { RawInputKind::button_release, button }; }

    struct InputRun {
        OverlayInputs inputs;
        testing::OverlayTime time;
        std::atomic<bool> stop { false };
        testing::FakeWindows* windows = nullptr;
        ScriptedInputs* source = nullptr;

        void go(platform::HeldInputs held, std::vector<std::vector<RawInput>> batches, InputWatch watch,
            std::function<void(InputRun&)> arrange = {})
        {
            auto scripted = std::make_unique<ScriptedInputs>(std::move(held), std::move(batches), stop, time);
            source = scripted.get();
            auto fake_windows = std::make_unique<testing::FakeWindows>();
            windows = fake_windows.get();
            InputSources sources { std::move(scripted), std::move(fake_windows) };
            if (arrange)
                arrange(*this);
            fx_input_thread(sources, inputs, stop, watch, [this] { return time.now; });
        }
        std::string caption() { return current_key_labels(inputs, time.now); }
    };

    TEST(OverlayInput, OnlyNewPressesMakeLabelsWithTheModifiersHeldAtThatMoment)
    {
        const InputWatch all { .keystroke_mode = KeystrokeMode::all };
        struct Case {
            const char* name;
            platform::HeldInputs held;
            std::vector<std::vector<RawInput>> batches;
            InputWatch watch;
            std::string caption;
        };
        const Case cases[] = {
            { "Ctrl+C, Ctrl+V, Enter",
                {},
                { { press(ctrl), press('c'), release('c'), press('v') }, { release('v'), release(ctrl), press(enter) } },
                { .keystroke_mode = KeystrokeMode::shortcuts }, "Ctrl+C   Ctrl+V   Enter" },
            // The modifier's release comes in the same batch, after the key.
            { "modifiers in event order", {}, { { press(shift), press('a'), release(shift), press('b') } }, all, "Shift+A   B" },
            { "Ctrl alone makes nothing", {}, { { press(ctrl), release(ctrl) } }, all, "" },
            { "a held key repeats once", {}, { { press('a'), press('a') }, { press('a'), release('a') } }, all, "A" },
            { "a key held at the start", { .keys = { 'q' } }, { { press('q') }, { release('q'), press('q') } }, all, "Q" },
            { "a modifier held at the start counts", { .keys = { ctrl } }, { { press('z') } }, all, "Ctrl+Z" },
            { "Alt and Win", {}, { { press(alt), press(super), press('x') } }, { .keystroke_mode = KeystrokeMode::shortcuts },
                "Alt+Win+X" },
            { "keys off", {}, { { press(enter) } }, { .ripple = true }, "" },
        };
        for (const auto& c : cases) {
            InputRun run;
            run.go(c.held, c.batches, c.watch);
            EXPECT_EQ(run.caption(), c.caption) << c.name;
        }
    }

    TEST(OverlayInput, ClicksAreMarkedOnNewPressesOfTheLeftAndRightButtons)
    {
        InputRun run;
        run.go({ .buttons = { 1 } },
            { { button_press(1) }, { button_release(1), button_press(1), button_press(2), button_press(3) },
                { button_release(3), button_press(3) } },
            { .ripple = true },
            [](InputRun& r) { r.source->at = platform::DesktopPoint { 12, 34 }; });
        ASSERT_EQ(run.inputs.clicks.size(), 3u);
        EXPECT_EQ(run.inputs.clicks[0].button, MouseButton::left);
        EXPECT_EQ(run.inputs.clicks[1].button, MouseButton::right);
        EXPECT_EQ(run.inputs.clicks[2].button, MouseButton::right);
        EXPECT_EQ(run.inputs.clicks[0].x, 12);
        EXPECT_EQ(run.inputs.clicks[0].y, 34);
        EXPECT_LT(run.inputs.clicks[0].at, run.inputs.clicks[2].at);

        InputRun without_ripple;
        without_ripple.go({}, { { button_press(1) } }, { .keystroke_mode = KeystrokeMode::all });
        EXPECT_TRUE(without_ripple.inputs.clicks.empty());
    }

    TEST(OverlayInput, WindowRecordingsMarkClicksOverTheTargetRelativeToIt)
    {
        // The recorded program's window 5 and its open menu 6 (same process,
        // no title bar), another program's window 7 beside them.
        auto arrange = [](InputRun& r) {
            r.windows->place(5, { .process = 40, .bounds = { 100, 100, 300, 200 } });
            r.windows->place(6, { .process = 40, .caption = false, .bounds = { 150, 250, 100, 120 } });
            r.windows->place(7, { .process = 41, .bounds = { 500, 100, 200, 200 } });
        };
        struct Case {
            const char* name;
            platform::DesktopPoint at;
            bool marked;
        };
        const Case cases[] = {
            { "on the window", { 110, 130 }, true },
            { "on its drop-down menu", { 160, 350 }, true },
            { "on another program", { 510, 130 }, false },
            { "on the bare desktop", { 900, 900 }, false },
        };
        for (const auto& c : cases) {
            InputRun run;
            run.go({}, { {}, {}, {}, {}, { button_press(1) }, {}, {}, {}, {} }, { .ripple = true, .target_window = 5 },
                [&](InputRun& r) {
                    arrange(r);
                    r.source->at = c.at;
                });
            ASSERT_EQ(run.inputs.clicks.size(), c.marked ? 1u : 0u) << c.name;
            if (c.marked) {
                EXPECT_EQ(run.inputs.clicks[0].x, c.at.x - 100) << c.name;
                EXPECT_EQ(run.inputs.clicks[0].y, c.at.y - 100) << c.name;
            }
            EXPECT_EQ(run.inputs.over_target.load(), c.marked) << c.name;
        }
    }

    TEST(OverlayInput, OwnedWindowsCountAsTheTarget)
    {
        testing::FakeWindows windows;
        windows.place(5, { .process = 40, .bounds = { 0, 0, 100, 100 } });
        // A dialog owned by the target, and one owned by that dialog.
        windows.place(8, { .owner = 5, .process = 0, .bounds = { 10, 10, 20, 20 } });
        windows.place(9, { .owner = 8, .process = 0, .bounds = { 40, 40, 20, 20 } });
        // A framed window of the same process that nothing owns.
        windows.place(10, { .process = 40, .bounds = { 70, 70, 20, 20 } });
        EXPECT_TRUE(point_over_target(windows, 5, 5, 5));
        EXPECT_TRUE(point_over_target(windows, 5, 15, 15));
        EXPECT_TRUE(point_over_target(windows, 5, 45, 45));
        EXPECT_FALSE(point_over_target(windows, 5, 75, 75));
        EXPECT_FALSE(point_over_target(windows, 5, 500, 500));
    }

}
}
