// The tray menu's actions: every item reaches its owner (a recording fake
// for each), on the thread its row names; the setting toggles persist, and a
// write that fails leaves the setting and the menu as they were and says so.

#include "windowing/tray_actions.h"
#include "windowing/tray.h"

#include "settings/settings_store.h"
#include "settings/settings_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::windowing;

namespace {

// Records every owner call as one line.
struct Recorder {
    std::vector<std::string> calls;
    std::vector<std::string> printed;
    std::vector<std::string> logged;
    std::vector<std::string> events;
    std::vector<std::string> notices;
    std::vector<std::string> dialogs;
    // What the browser and the local manual answer; none: they open.
    std::optional<std::string> url_failure;
    std::optional<std::string> local_manual_failure = "no manual on this computer";
    int refreshes = 0;
    int threads = 0;
    std::optional<std::filesystem::path> latest;
    std::optional<std::string> gate_refusal;
    bool autostart = false;

    TrayActionContext context(settings::SettingsState* state)
    {
        auto note = [this](std::string text) { return [this, text] { calls.push_back(text); }; };
        TrayOwners o {
            .restore_main = note("restore_main"),
            .open_settings = note("open_settings"),
            .region_capture_gate =
                [this](std::string_view mode) {
                    calls.push_back("gate " + std::string(mode));
                    return gate_refusal;
                },
            .full_capture = note("full_capture"),
            .timed_capture = note("timed_capture"),
            .last_region = note("last_region"),
            .video_toggle = note("video_toggle"),
            .replay_toggle = note("replay_toggle"),
            .replay_save =
                [this]() -> std::expected<void, std::string> {
                    calls.push_back("replay_save");
                    return std::unexpected(std::string("no replay running"));
                },
            .clip_popup_open = [this](std::string_view which) { calls.push_back("clip_popup " + std::string(which)); },
            .latest_image_capture = [this] { return latest; },
            .copy_to_clipboard =
                [this](const std::filesystem::path& path) -> std::expected<void, std::string> {
                    calls.push_back("copy " + path.string());
                    return {};
                },
            .open_save_folder =
                [this]() -> std::expected<void, std::string> {
                    calls.push_back("open_save_folder");
                    return std::unexpected(std::string("no file manager"));
                },
            .open_url =
                [this](std::string_view url) -> std::expected<void, std::string> {
                    calls.push_back("open_url " + std::string(url));
                    if (url_failure)
                        return std::unexpected(*url_failure);
                    return {};
                },
            .open_local_manual =
                [this]() -> std::expected<void, std::string> {
                    calls.push_back("open_local_manual");
                    if (local_manual_failure)
                        return std::unexpected(*local_manual_failure);
                    return {};
                },
            .show_failure = [this](std::string_view title,
                                std::string_view body) { dialogs.push_back(fmt::format("{}: {}", title, body)); },
            .hide_dock = note("hide_dock"),
            .cancel_capture = note("cancel_capture"),
            .restart = note("restart"),
            .quit = note("quit"),
            .apply_hotkeys = note("apply_hotkeys"),
            .edge_wake = note("edge_wake"),
            .apply_dock = [this](bool on) { calls.push_back(std::string("apply_dock ") + (on ? "on" : "off")); },
            .set_safe_capture = [this](bool on) { calls.push_back(std::string("safe_capture ") + (on ? "on" : "off")); },
            .set_autostart =
                [this](bool on) -> std::expected<void, std::string> {
                    calls.push_back(std::string("set_autostart ") + (on ? "on" : "off"));
                    autostart = on;
                    return {};
                },
            .autostart_on = [this] { return autostart; },
        };
        return {
            .owners = std::move(o),
            .settings = state,
            .emit = [this](std::string_view event, std::string payload) { events.push_back(std::string(event) + " " + payload); },
            .refresh_menu = [this] { ++refreshes; },
            .start_thread =
                [this](std::function<void()> body) {
                    ++threads;
                    body();
                },
            .print = [this](std::string_view line) { printed.emplace_back(line); },
            .log = [this](std::string_view line) { logged.emplace_back(line); },
            .notify = [this](std::string_view title, std::string_view) { notices.emplace_back(title); },
            .manual_host = "https://docs.example",
        };
    }
};

settings::AppSettings japanese()
{
    settings::AppSettings record;
    record.language = "ja";
    return record;
}

TEST(TrayActions, EveryMenuItemReachesItsOwner)
{
    settings::testing::ScratchHome home;
    settings::SettingsState state(home.folders(), japanese());
    struct Case {
        const char* id;
        std::vector<std::string> calls;
        bool own_thread;
    };
    const std::vector<Case> cases = {
        { "show", { "restore_main" }, false },
        { "open_settings", { "open_settings" }, false },
        { "region_capture", { "gate image" }, false },
        { "full_capture", { "full_capture" }, false },
        { "timed_capture", { "timed_capture" }, false },
        { "last_region", { "last_region" }, false },
        { "scroll_capture", { "gate scroll" }, false },
        { "ocr_capture", { "gate ocr" }, false },
        { "translate_capture", { "gate translate" }, false },
        { "video_toggle", { "video_toggle" }, true },
        { "replay_toggle", { "replay_toggle" }, true },
        { "replay_save", { "replay_save" }, true },
        { "clip_history", { "clip_popup history" }, false },
        { "clip_templates", { "clip_popup templates" }, false },
        { "copy_latest", { "copy /pics/b.png" }, true },
        { "open_latest", { "restore_main" }, true },
        { "open_folder", { "open_save_folder" }, false },
        { "toggle_hotkeys", { "apply_hotkeys" }, false },
        { "toggle_clip_history", {}, false },
        { "toggle_dock", { "apply_dock on" }, false },
        { "toggle_edge", { "edge_wake" }, false },
        { "toggle_wgc", { "safe_capture on" }, false },
        { "toggle_autostart", { "set_autostart on" }, false },
        { "hide_dock", { "hide_dock" }, false },
        { "cancel_capture", { "cancel_capture" }, false },
        { "check_update", { "restore_main" }, false },
        { "open_manual", { "open_url https://docs.example/orvane/manual/" }, false },
        { "restart", { "restart" }, false },
        { "quit", { "quit" }, false },
    };
    // The table and the menu's ids are the same set.
    std::set<std::string> table_ids, case_ids;
    for (const auto& row : tray_action_rows())
        table_ids.insert(std::string(row.id));
    for (const auto& c : cases)
        case_ids.insert(c.id);
    EXPECT_EQ(table_ids, case_ids);

    for (const auto& c : cases) {
        Recorder recorder;
        recorder.latest = "/pics/b.png";
        auto context = recorder.context(&state);
        on_tray_menu_event(context, c.id);
        EXPECT_EQ(recorder.calls, c.calls) << c.id;
        EXPECT_EQ(recorder.threads, c.own_thread ? 1 : 0) << c.id;
    }
}

// An item the menu shows without a row would do nothing when chosen.
TEST(TrayActions, EveryItemTheMenuCanShowHasARow)
{
    std::set<std::string> rows;
    for (const auto& row : tray_action_rows())
        rows.insert(std::string(row.id));
    std::function<void(const std::vector<MenuNode>&)> walk = [&](const std::vector<MenuNode>& nodes) {
        for (const auto& node : nodes) {
            if (!node.id.empty()) {
                EXPECT_TRUE(rows.contains(node.id)) << node.id;
            }
            walk(node.items);
        }
    };
    for (bool video : { false, true })
        for (bool recording : { false, true })
            walk(build_tray_menu({ .video_capture_enabled = video, .session_running = recording, .replay_running = video }));
}

TEST(TrayActions, FailuresArePrintedWithTheirLines)
{
    Recorder recorder;
    recorder.gate_refusal = "A capture is already running";
    auto context = recorder.context(nullptr);
    for (auto id : { "region_capture", "replay_save", "open_folder", "no_such_item", "SHOW" })
        on_tray_menu_event(context, id);
    EXPECT_EQ(recorder.printed, (std::vector<std::string> {
                                    "[capture] A capture is already running",
                                    "[hotkey] replay save: no replay running",
                                    "[tray] open folder: no file manager",
                                }));
}

// What the user chose and could not have is told in a dialog, not only on standard error.
TEST(TrayActions, AFolderOrManualThatCannotBeOpenedIsToldInADialog)
{
    struct Case {
        const char* name;
        const char* id;
        std::optional<std::string> url_failure;
        std::optional<std::string> local_failure;
        std::vector<std::string> calls;
        std::vector<std::string> dialogs;
    };
    const std::string manual = "open_url https://docs.example/en/orvane/guide/";
    const std::vector<Case> cases = {
        { "no file manager", "open_folder", {}, {}, { "open_save_folder" },
            { "Couldn't open the save folder: no file manager" } },
        { "the browser opens the manual", "open_manual", {}, {}, { manual }, {} },
        { "no browser: the local manual", "open_manual", "no handler for https", {}, { manual, "open_local_manual" }, {} },
        { "neither opens", "open_manual", "no handler for https", "no manual on this computer",
            { manual, "open_local_manual" }, { "Couldn't open the manual: no manual on this computer" } },
    };
    settings::AppSettings english;
    english.language = "en";
    for (const auto& c : cases) {
        settings::testing::ScratchHome home;
        settings::SettingsState state(home.folders(), english);
        Recorder recorder;
        recorder.url_failure = c.url_failure;
        recorder.local_manual_failure = c.local_failure;
        auto context = recorder.context(&state);
        on_tray_menu_event(context, c.id);
        EXPECT_EQ(recorder.calls, c.calls) << c.name;
        EXPECT_EQ(recorder.dialogs, c.dialogs) << c.name;
    }
    // In Japanese, the title is too.
    settings::testing::ScratchHome home;
    settings::SettingsState state(home.folders(), japanese());
    Recorder recorder;
    auto context = recorder.context(&state);
    on_tray_menu_event(context, "open_folder");
    EXPECT_EQ(recorder.dialogs, std::vector<std::string> { "保存フォルダを開けませんでした: no file manager" });
}

TEST(TrayActions, LatestCaptureAndTheManualLink)
{
    Recorder recorder;
    auto context = recorder.context(nullptr);
    // Nothing but videos (or nothing at all): nothing happens, nothing is printed.
    on_tray_menu_event(context, "copy_latest");
    on_tray_menu_event(context, "open_latest");
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_TRUE(recorder.printed.empty());
    EXPECT_TRUE(recorder.events.empty());

    recorder.latest = "/pics/say \"cheese\".png";
    on_tray_menu_event(context, "open_latest");
    EXPECT_EQ(recorder.events, std::vector<std::string> { R"(tray-open-file "/pics/say \"cheese\".png")" });

    EXPECT_EQ(manual_url("https://docs.example", true), "https://docs.example/en/orvane/guide/");
    EXPECT_EQ(manual_url("https://docs.example", false), "https://docs.example/orvane/manual/");
}

TEST(TrayActions, ASettingToggledTwiceIsWrittenTwiceAndEndsAsItWas)
{
    settings::testing::ScratchHome home;
    settings::SettingsState state(home.folders(), settings::AppSettings {});
    Recorder recorder;
    auto context = recorder.context(&state);
    bool before = state.current().video_safe_capture;

    on_tray_menu_event(context, "toggle_wgc");
    EXPECT_EQ(state.current().video_safe_capture, !before);
    auto saved = settings::load_settings(home.folders());
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->video_safe_capture, !before);

    on_tray_menu_event(context, "toggle_wgc");
    EXPECT_EQ(state.current().video_safe_capture, before);
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "settings-changed-live null", "settings-changed-live null" }));
    EXPECT_EQ(recorder.logged,
        (std::vector<std::string> { fmt::format("[tray] toggle_wgc -> {}", !before), fmt::format("[tray] toggle_wgc -> {}", before) }));
    EXPECT_EQ(recorder.refreshes, 2);
}

TEST(TrayActions, AFailedSettingsWriteLeavesTheSettingAndSaysSo)
{
    settings::testing::ScratchHome home;
    settings::SettingsState state(home.folders(), japanese());
    Recorder recorder;
    auto context = recorder.context(&state);
    bool before = state.current().hotkeys_enabled;
    home.block_writes();

    on_tray_menu_event(context, "toggle_hotkeys");
    EXPECT_EQ(state.current().hotkeys_enabled, before);
    ASSERT_EQ(recorder.printed.size(), 1u);
    EXPECT_TRUE(recorder.printed[0].starts_with("[tray] settings save failed: ")) << recorder.printed[0];
    EXPECT_EQ(recorder.notices, std::vector<std::string> { "設定を保存できませんでした" });
    // Nothing applied or announced; the menu is rebuilt to show the value that holds.
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(recorder.refreshes, 1);
}

TEST(TrayActions, AutostartToggleFollowsTheCheckMarksState)
{
    Recorder recorder;
    recorder.autostart = true; // the unit alone may be what makes it on
    auto context = recorder.context(nullptr);
    on_tray_menu_event(context, "toggle_autostart");
    EXPECT_EQ(recorder.calls, std::vector<std::string> { "set_autostart off" });
    EXPECT_EQ(recorder.events, std::vector<std::string> { "autostart-changed false" });
    EXPECT_EQ(recorder.refreshes, 1);
}

TEST(TrayActions, LeftClickFollowsTheSetting)
{
    settings::testing::ScratchHome home;
    settings::SettingsState state(home.folders(), settings::AppSettings {});
    struct Case {
        const char* value;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        { "show", { "restore_main" } },
        { "SHOW", { "restore_main" } },
        { "", { "restore_main" } },
        { "bogus", { "restore_main" } },
        { "none", {} },
        { "clip_history", { "clip_popup history" } },
        { "clip_templates", { "clip_popup templates" } },
        { "region_capture", { "gate image" } },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(state.update([&](settings::AppSettings& next) { next.tray_left_click = c.value; }));
        Recorder recorder;
        auto context = recorder.context(&state);
        on_tray_left_click(context);
        EXPECT_EQ(recorder.calls, c.calls) << c.value;
    }
    Recorder without_settings;
    auto context = without_settings.context(nullptr);
    on_tray_left_click(context);
    EXPECT_EQ(without_settings.calls, std::vector<std::string> { "restore_main" });
}

TEST(TrayActions, AnOwnerNotBuiltYetSaysSo)
{
    Recorder recorder;
    auto context = recorder.context(nullptr);
    context.owners.timed_capture = {};
    on_tray_menu_event(context, "timed_capture");
    EXPECT_EQ(recorder.printed, std::vector<std::string> { "[tray] timed_capture: not available yet" });
}

}
