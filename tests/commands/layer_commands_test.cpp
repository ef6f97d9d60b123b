#include "base/logs.h"
#include "commands/layer_commands.h"
#include "commands/module.h"
#include "harness.h"
#include "platform/clipboard_seq.h"
#include "platform/clipboard_text.h"

#include <filesystem>
#include <fstream>

using namespace orvane;
using namespace orvane::commands;
using orvane::commands::testing::Harness;

namespace {

// Monotonic time moves only when a waiter sleeps; `on_sleep` may flip a flag.
class FakeClock final : public platform::Clock {
public:
    std::chrono::system_clock::time_point wall_now() const override { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000) + m_elapsed); }
    std::chrono::steady_clock::time_point monotonic_now() const override { return std::chrono::steady_clock::time_point(m_elapsed); }
    void sleep_for(std::chrono::milliseconds duration) override
    {
        m_elapsed += duration;
        ++sleeps;
        if (on_sleep)
            on_sleep();
    }
    std::chrono::milliseconds elapsed() const { return m_elapsed; }

    int sleeps = 0;
    std::function<void()> on_sleep;

private:
    std::chrono::milliseconds m_elapsed { 0 };
};

class FixedSequence final : public platform::ClipboardSequence {
public:
    std::uint32_t current() const override { return value; }
    std::uint32_t value = 0;
};

struct Layer {
    explicit Layer(LayerServices services = {})
    {
        services.build = { ORVANE_VERSION, 1795932153, false, false };
        services.clipboard = &sequence;
        services.clock = &clock;
        Bodies bodies;
        ModuleFill fill(bodies, {});
        fill.begin("commands", 5);
        register_layer_commands(fill, state, std::move(services));
        fill.begin("app", 1);
        register_log_commands(fill);
        EXPECT_TRUE(fill.result());
        harness = std::make_unique<Harness>(std::move(bodies));
    }
    CommandLayerState state;
    FixedSequence sequence;
    FakeClock clock;
    std::unique_ptr<Harness> harness;
};

TEST(LayerCommands, AnswerBuildAndClipboardQueries)
{
    Layer layer;
    Harness& h = *layer.harness;
    EXPECT_EQ(h.call("app_build_info"),
        R"({"version":")" ORVANE_VERSION R"(","build_unix":1795932153,"demo":false,"beta":false})");
    EXPECT_EQ(h.call("app_build_info", R"({"any":"keys"})"),
        R"({"version":")" ORVANE_VERSION R"(","build_unix":1795932153,"demo":false,"beta":false})");
    layer.sequence.value = 41;
    EXPECT_EQ(h.call("clipboard_os_seq"), "41");
    EXPECT_EQ(h.call("demo_live_input_state"), "false");
    EXPECT_EQ(h.call("greet", R"({"name":"Ana"})"), R"("Hello, Ana! You've been greeted from the back end!")");
}

TEST(LayerCommands, PageReadyFlagsLetWaitersPass)
{
    Layer layer;
    PageReadyFlags& flags = layer.state.page_ready;
    FakeClock& clock = layer.clock;

    // Never reported: the grab thread gives up after 6 s of 15 ms polls.
    EXPECT_EQ(wait_until_ready(flags.overlay, clock, grab_ready_wait), WaitOutcome::timed_out);
    EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(6000));
    EXPECT_EQ(clock.sleeps, 400);

    // Reported while waiting: the waiter passes at the next poll.
    clock.sleeps = 0;
    clock.on_sleep = [&] {
        if (clock.sleeps == 3)
            layer.harness->call("clip_popup_ready");
    };
    EXPECT_EQ(wait_until_ready(flags.clip_popup, clock, warm_up_ready_wait), WaitOutcome::ready);
    EXPECT_EQ(clock.sleeps, 3);
    clock.on_sleep = nullptr;

    // Already reported (a second report too): no sleep at all.
    EXPECT_EQ(layer.harness->call("overlay_ready"), "null");
    EXPECT_EQ(layer.harness->call("overlay_ready"), "null");
    clock.sleeps = 0;
    EXPECT_EQ(wait_until_ready(flags.overlay, clock, grab_ready_wait), WaitOutcome::ready);
    EXPECT_EQ(clock.sleeps, 0);

    // A rebuild clears the flag, and the next waiter waits for the new page.
    flags.overlay.store(false);
    EXPECT_EQ(wait_until_ready(flags.overlay, clock, warm_up_ready_wait), WaitOutcome::timed_out);

    EXPECT_EQ(layer.harness->call("shot_toast_ready"), "null");
    EXPECT_EQ(layer.harness->call("video_hud_ready", "{}", "main"), "null");
    EXPECT_TRUE(flags.shot_toast && flags.video_hud);
}

TEST(LayerCommands, ScrollControlsRaiseFlagsTheEngineReads)
{
    Layer layer;
    Harness& h = *layer.harness;
    ScrollControls& scroll = layer.state.scroll;

    // Abort while idle does nothing; manual done is stored and cleared by the start.
    EXPECT_EQ(h.call("scroll_abort"), "null");
    EXPECT_FALSE(scroll.abort_requested());
    EXPECT_EQ(h.call("scroll_manual_done"), "null");
    EXPECT_TRUE(scroll.manual_done_requested());
    ASSERT_TRUE(scroll.try_start());
    EXPECT_EQ(scroll.next_stop(), ScrollStop::none);
    EXPECT_FALSE(scroll.try_start());

    h.call("scroll_manual_done");
    EXPECT_EQ(scroll.next_stop(), ScrollStop::finish);
    // Both set: abort wins, as does the cancel of the region capture.
    h.call("scroll_abort");
    EXPECT_EQ(scroll.next_stop(), ScrollStop::abort);
    scroll.finish();
    EXPECT_FALSE(scroll.running() || scroll.abort_requested() || scroll.manual_done_requested());

    ASSERT_TRUE(scroll.try_start());
    scroll.request_abort();
    EXPECT_EQ(scroll.next_stop(), ScrollStop::abort);
}

TEST(LayerCommands, ClipPopupPinKeepsItsValueOnARefusal)
{
    Layer layer;
    Harness& h = *layer.harness;
    EXPECT_EQ(h.call("clip_popup_set_pinned", R"({"pinned":true})"), "null");
    EXPECT_TRUE(layer.state.clip_popup_pinned);
    EXPECT_EQ(h.error("clip_popup_set_pinned", R"({"pinned":"yes"})"),
        "invalid args `pinned` for command `clip_popup_set_pinned`: invalid type: string \"yes\", expected a boolean");
    EXPECT_EQ(h.error("clip_popup_set_pinned"),
        "invalid args `pinned` for command `clip_popup_set_pinned`: command clip_popup_set_pinned missing required key pinned");
    EXPECT_TRUE(layer.state.clip_popup_pinned);
    EXPECT_EQ(h.call("clip_popup_set_pinned", R"({"pinned":false})"), "null");
    EXPECT_FALSE(layer.state.clip_popup_pinned);
}

TEST(LayerCommands, DropModifierCountdownAndDemoRefusals)
{
    Layer layer({ .ui_language = [] { return UiLanguage::english; } });
    Harness& h = *layer.harness;
    EXPECT_EQ(h.call("take_drop_modifier"), R"("unset")");
    layer.state.drop_modifier.store(DropModifier::ctrl);
    EXPECT_EQ(h.call("take_drop_modifier"), R"("copy")");
    EXPECT_EQ(h.call("take_drop_modifier"), R"("unset")");
    layer.state.drop_modifier.store(DropModifier::shift);
    EXPECT_EQ(h.call("take_drop_modifier", "", "main", PayloadForm::bytes), R"("move")");

    EXPECT_EQ(h.call("countdown_painted"), "null");
    EXPECT_EQ(layer.state.countdown_painted_ms, 1'700'000'000'000u);

    EXPECT_EQ(h.error("demo_reset"), "This feature is only available in the demo build");
    EXPECT_EQ(h.error("demo_set_live_input"),
        "invalid args `on` for command `demo_set_live_input`: command demo_set_live_input missing required key on");
    EXPECT_EQ(h.error("demo_set_live_input", R"({"on":true})"), "demo only");
    EXPECT_EQ(Layer().harness->error("demo_reset"), "デモ版専用の機能です");
}

// A drag's poll records the modifiers held then; the drop takes them once.
// Ctrl wins over Shift.
TEST(LayerCommands, DropPollRecordsTheHeldModifierForTheNextDrop)
{
    std::pair<bool, bool> held;
    Layer layer({ .ctrl_shift_held = [&] { return held; } });
    Harness& h = *layer.harness;
    struct Case {
        bool ctrl, shift;
        std::string_view taken;
    };
    for (auto c : { Case { false, false, R"("auto")" }, Case { true, false, R"("copy")" },
             Case { false, true, R"("move")" }, Case { true, true, R"("copy")" } }) {
        held = { c.ctrl, c.shift };
        EXPECT_EQ(h.call("poll_drop_modifier"), "null");
        held = {};
        EXPECT_EQ(h.call("take_drop_modifier"), c.taken) << c.ctrl << c.shift;
        EXPECT_EQ(h.call("take_drop_modifier"), R"("unset")");
    }
}

class FixedText final : public platform::ClipboardText {
public:
    std::string read_text(std::chrono::milliseconds) override { return text; }
    std::string text;
};

TEST(LayerCommands, ReadClipboardTextAnswersTheTextOrEmptyAndNeverFails)
{
    // Without a reader (no display): the empty text, as for an empty clipboard.
    EXPECT_EQ(Layer().harness->call("read_clipboard_text"), R"("")");
    FixedText clipboard;
    Layer layer({ .clipboard_text = &clipboard });
    EXPECT_EQ(layer.harness->call("read_clipboard_text"), R"("")");
    clipboard.text = "say \"hi\"\n日本";
    EXPECT_EQ(layer.harness->call("read_clipboard_text"), R"("say \"hi\"\n日本")");
}

TEST(LayerCommands, PrintScreenStatusSaysWhetherTheDesktopHasTheKey)
{
    bool desktops = true;
    Layer layer({ .print_key_is_desktops = [&] { return desktops; } });
    EXPECT_EQ(layer.harness->call("printscreen_status"), R"({"available":true,"snipping_enabled":true})");
    desktops = false;
    EXPECT_EQ(layer.harness->call("printscreen_status"), R"({"available":true,"snipping_enabled":false})");
    EXPECT_EQ(Layer().harness->call("printscreen_status"), R"({"available":true,"snipping_enabled":false})");
}

TEST(LayerCommands, PageLogCommandsWriteTheirLines)
{
    auto folder = std::filesystem::temp_directory_path() / ("orvane-layer-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto previous = base::set_process_log_writer(std::make_shared<base::LogWriter>(folder, platform::system_clock()));
    Layer layer;
    EXPECT_EQ(layer.harness->call("log_diag", R"({"message":"one\ntwo"})"), "null");
    base::set_process_log_writer(previous);

    std::ifstream log(folder / base::geom_log_file);
    std::string line;
    std::getline(log, line);
    EXPECT_TRUE(line.ends_with(" one | two")) << line;
    std::filesystem::remove_all(folder);
}

}
