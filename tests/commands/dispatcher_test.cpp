#include "base/logs.h"
#include "commands/channels.h"
#include "commands/command_table.h"
#include "commands/worker_pool.h"
#include "platform/credential_store.h"
#include "harness.h"

#include <atomic>
#include <fmt/format.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

using namespace orvane::commands;
using orvane::commands::testing::Harness;

namespace {

// The settings state stands in here by address only: the command layer
// passes it on and never looks inside.
void manage_settings_state(Harness& harness)
{
    static char stand_in;
    using orvane::settings::SettingsState;
    harness.states.manage(std::shared_ptr<SettingsState>(reinterpret_cast<SettingsState*>(&stand_in), [](SettingsState*) { }));
}

TEST(Dispatcher, FindsExactlyTheTableNames)
{
    for (const CommandEntry& entry : all_commands())
        EXPECT_EQ(find_command(entry.name), &entry) << entry.name;

    struct Case {
        std::string name;
        bool found;
    };
    const Case cases[] = {
        { "greet", true },
        { "start_translate_region_capture_from_app", true },
        { "clip_popup_resize", true },
        { "Greet", false },
        { "greet ", false },
        { "gree", false },
        { "", false },
        { "abcdef", false },
        { "abcdefg", false },
        { "clipboard_historyxx", false },
        { "clip_popup_resizf", false },
        { "start_translate_region_capture_from_appx", false },
        { std::string("greet\0", 6), false },
    };
    Harness harness;
    for (const Case& c : cases) {
        auto sent = harness.send(c.name, "{}");
        EXPECT_EQ(sent.dispatched, c.found ? Dispatched::handled : Dispatched::not_found) << c.name;
        Reply reply = harness.reply(sent.call);
        if (!c.found) {
            EXPECT_EQ(reply.text, "Command " + c.name + " not found");
        }
    }
}

TEST(Dispatcher, CountsKindsAsTheTableSays)
{
    std::map<CommandKind, int> kinds;
    for (const CommandEntry& entry : all_commands())
        ++kinds[entry.kind];
    // Blocking sync commands run off the main thread but stay sync for the pages.
    EXPECT_EQ(kinds[CommandKind::sync] + kinds[CommandKind::offmain] + kinds[CommandKind::inline_], 236);
    EXPECT_EQ(kinds[CommandKind::inline_], 7);
    EXPECT_EQ(kinds[CommandKind::async], 61);
}

// Each refusal reaches the page as the exact text, and the body never runs.
TEST(Dispatcher, RefusesBadArgumentsWithTheExactTexts)
{
    std::atomic<int> ran = 0;
    Bodies bodies;
    bodies.preview_shutter_sound = [&](PreviewShutterSoundArgs&&) -> Result<void> { ++ran; return {}; };
    bodies.pin_touched = [&](PinTouchedArgs&&) -> Result<void> { ++ran; return {}; };
    bodies.edge_set_tip_rect = [&](EdgeSetTipRectArgs&&) -> Result<void> { ++ran; return {}; };
    bodies.quit_request_answer = [&](QuitRequestAnswerArgs&&) -> Result<void> { ++ran; return {}; };
    bodies.log_frontend_error = [&](LogFrontendErrorArgs&&) -> Result<void> { ++ran; return {}; };
    bodies.greet = [&](GreetArgs&&) -> Result<std::string> { ++ran; return ""; };
    bodies.video_start = [&](VideoStartArgs&&) -> Result<std::string> { ++ran; return ""; };
    bodies.set_region_cursor_clip = [&](SetRegionCursorClipArgs&&) -> Result<void> { ++ran; return {}; };
    bodies.vault_verify_paste_pin = [&](VaultVerifyPastePinArgs&&) -> Result<void> { ++ran; return {}; };
    bodies.set_editor_macro_shortcuts = [&](SetEditorMacroShortcutsArgs&&) -> Result<void> { ++ran; return {}; };
    bodies.docgen_draft_save = [&](DocgenDraftSaveArgs&&) -> Result<void> { ++ran; return {}; };
    Harness harness(std::move(bodies));
    manage_settings_state(harness);

    struct Case {
        std::string command;
        std::string payload;
        std::string error;
    };
    const std::string pss = "invalid args `sound` for command `preview_shutter_sound`: ";
    const Case cases[] = {
        { "preview_shutter_sound", "{}", pss + "command preview_shutter_sound missing required key sound" },
        { "preview_shutter_sound", R"({"sound":null})", pss + "invalid type: null, expected a string" },
        { "preview_shutter_sound", R"([{"sound":"kasha"}])", pss + "command preview_shutter_sound missing required key sound" },
        { "preview_shutter_sound", R"({"Sound":"kasha"})", pss + "command preview_shutter_sound missing required key sound" },
        { "pin_touched", R"({"id":-1})", "invalid args `id` for command `pin_touched`: invalid value: integer `-1`, expected u64" },
        { "pin_touched", R"({"id":1.5})", "invalid args `id` for command `pin_touched`: invalid type: floating point `1.5`, expected u64" },
        { "pin_touched", R"({"id":1e3})", "invalid args `id` for command `pin_touched`: invalid type: floating point `1000.0`, expected u64" },
        { "edge_set_tip_rect", R"({"rect":[1,2,3]})", "invalid args `rect` for command `edge_set_tip_rect`: invalid length 3, expected an array of length 4" },
        { "edge_set_tip_rect", R"({"rect":[1,2,3,4,5]})", "invalid args `rect` for command `edge_set_tip_rect`: invalid length 5, expected fewer elements in array" },
        { "edge_set_tip_rect", R"({"rect":[1,"2",3]})", "invalid args `rect` for command `edge_set_tip_rect`: invalid type: string \"2\", expected f64" },
        { "edge_set_tip_rect", R"({"rect":{"x":1}})", "invalid args `rect` for command `edge_set_tip_rect`: invalid type: map, expected an array of length 4" },
        { "set_region_cursor_clip", R"({"rect":[0,0,1,2147483648]})", "invalid args `rect` for command `set_region_cursor_clip`: invalid value: integer `2147483648`, expected i32" },
        { "log_frontend_error", R"({"window_label":"main","kind":"k","message":"m"})",
            "invalid args `windowLabel` for command `log_frontend_error`: command log_frontend_error missing required key windowLabel" },
        // Two wrong arguments: only the first in the command's order is named.
        { "quit_request_answer", R"({"hold":"yes","gen":-1})", "invalid args `gen` for command `quit_request_answer`: invalid value: integer `-1`, expected u64" },
        { "quit_request_answer", R"({"gen":4294967296,"hold":1})", "invalid args `hold` for command `quit_request_answer`: invalid type: integer `1`, expected a boolean" },
        { "greet", R"({"name":5})", "invalid args `name` for command `greet`: invalid type: integer `5`, expected a borrowed string" },
        { "video_start", R"({"monitorIndex":-1})", "invalid args `monitorIndex` for command `video_start`: invalid value: integer `-1`, expected usize" },
        { "video_start", R"({"monitorIndex":1.5})", "invalid args `monitorIndex` for command `video_start`: invalid type: floating point `1.5`, expected usize" },
        { "set_editor_macro_shortcuts", R"({"shortcuts":{"a":"x","b":2}})", "invalid args `shortcuts` for command `set_editor_macro_shortcuts`: invalid type: integer `2`, expected a string" },
        { "set_editor_macro_shortcuts", R"({"shortcuts":["a"]})", "invalid args `shortcuts` for command `set_editor_macro_shortcuts`: invalid type: sequence, expected a map" },
        // Any JSON value, null included, but the key must be there.
        { "docgen_draft_save", "{}", "invalid args `draft` for command `docgen_draft_save`: command docgen_draft_save missing required key draft" },
        // A secret's value never comes back in the refusal.
        { "vault_verify_paste_pin", R"({"pin":482913})", "invalid args `pin` for command `vault_verify_paste_pin`: invalid type: integer, expected a string" },
        { "vault_verify_paste_pin", R"({"pin":[4,8,2,9]})", "invalid args `pin` for command `vault_verify_paste_pin`: invalid type: sequence, expected a string" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(harness.error(c.command, c.payload), c.error) << c.command << " " << c.payload;

    EXPECT_EQ(harness.error("log_frontend_error", "{}", "main", PayloadForm::bytes),
        "invalid args `windowLabel` for command `log_frontend_error`: command log_frontend_error expected a value for key windowLabel but the IPC call used a bytes payload");
    EXPECT_TRUE(harness.error("pin_touched", R"({"id":)").starts_with("invalid args `id` for command `pin_touched`: EOF while parsing"));
    EXPECT_EQ(ran, 0);
}

TEST(Dispatcher, HandsAcceptedValuesToTheBody)
{
    std::vector<std::string> seen;
    Bodies bodies;
    bodies.show_dock = [&](ShowDockArgs&& a) -> Result<void> {
        seen.push_back(fmt::format("{} {} {} {}", a.width, a.height, a.x, a.y));
        return {};
    };
    bodies.vault_set_paste_pin = [&](VaultSetPastePinArgs&& a) -> Result<void> {
        seen.push_back(fmt::format("{} {} {} {}", a.window.label, a.current.value_or("-"), a.master.has_value(), a.new_pin.has_value()));
        return {};
    };
    bodies.video_start = [&](VideoStartArgs&& a) -> Result<std::string> {
        return a.monitor_index ? std::to_string(*a.monitor_index) : "absent";
    };
    bodies.rename_files = [&](RenameFilesArgs&& a) -> Result<RenameResult> {
        RenameResult out;
        for (const RenamePair& item : a.items)
            out.errors.push_back(item.from + ">" + item.to);
        return out;
    };
    bodies.edge_set_tip_rect = [&](EdgeSetTipRectArgs&& a) -> Result<void> {
        seen.push_back(a.rect ? fmt::format("{}", (*a.rect)[3]) : "no rect");
        return {};
    };
    Harness harness(std::move(bodies));

    EXPECT_EQ(harness.call("show_dock", R"({"width":300,"height":-2,"x":0.5,"y":1e2,"extra":true})"), "null");
    EXPECT_EQ(harness.call("vault_set_paste_pin", R"({"current":"1234","newPin":null})", "clip-popup"), "null");
    EXPECT_EQ(harness.call("vault_set_paste_pin", R"({"current":"1234"})", "main"), "null");
    EXPECT_EQ(harness.call("video_start", "{}"), R"("absent")");
    EXPECT_EQ(harness.call("video_start", R"({"monitorIndex":null})"), R"("absent")");
    EXPECT_EQ(harness.call("video_start", R"({"monitorIndex":2})"), R"("2")");
    EXPECT_EQ(harness.call("video_start", ""), R"("absent")");
    // A record comes keyed by field or as its fields in order.
    EXPECT_EQ(harness.call("rename_files", R"({"items":[{"to":"b","from":"a"},["c","d"]]})"),
        R"({"renamed":0,"errors":["a>b","c>d"]})");
    EXPECT_EQ(harness.call("edge_set_tip_rect", R"({"rect":null})"), "null");
    EXPECT_EQ(harness.call("edge_set_tip_rect", R"({"rect":[1,2,3,4.5]})"), "null");
    EXPECT_EQ(seen, (std::vector<std::string> { "300 -2 0.5 100", "clip-popup 1234 false false", "main 1234 false false", "no rect", "4.5" }));
}

TEST(Dispatcher, RecordArgumentsAreDecodedFieldByField)
{
    std::vector<std::string> seen;
    Bodies bodies;
    bodies.rename_files = [](RenameFilesArgs&&) -> Result<RenameResult> { return RenameResult {}; };
    bodies.clip_popup_set_tip_rect = [&](ClipPopupSetTipRectArgs&& a) -> Result<void> {
        seen.push_back(a.rect ? fmt::format("{} {}", a.rect->x, a.rect->r) : "no rect");
        return {};
    };
    Harness harness(std::move(bodies));

    struct Case {
        const char* command;
        const char* payload;
        const char* error;
    };
    const Case cases[] = {
        { "rename_files", R"({"items":[{"from":"a"}]})", "invalid args `items` for command `rename_files`: missing field `to`" },
        { "rename_files", R"({"items":[["a"]]})", "invalid args `items` for command `rename_files`: missing field `to`" },
        { "rename_files", R"({"items":["a"]})", "invalid args `items` for command `rename_files`: invalid type: string \"a\", expected struct RenamePair" },
        { "rename_files", R"({"items":[{"from":1,"to":"b"}]})", "invalid args `items` for command `rename_files`: invalid type: integer `1`, expected a string" },
        { "rename_files", R"({"items":{"from":"a","to":"b"}})", "invalid args `items` for command `rename_files`: invalid type: map, expected a sequence" },
        { "clip_popup_set_tip_rect", R"({"rect":{"x":1,"y":2,"w":3,"h":"4","r":5}})", "invalid args `rect` for command `clip_popup_set_tip_rect`: invalid type: string \"4\", expected f64" },
        // Records nest: the refusal names the innermost field.
        { "video_cut", R"({"src":"a.mp4","segments":[{"startMs":0,"endMs":-1}]})", "invalid args `segments` for command `video_cut`: invalid value: integer `-1`, expected u64" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(harness.error(c.command, c.payload), c.error) << c.command << " " << c.payload;

    EXPECT_EQ(harness.call("clip_popup_set_tip_rect", R"({"rect":[1,2,3,4,5.5]})"), "null");
    EXPECT_EQ(harness.call("clip_popup_set_tip_rect", R"({"rect":null})"), "null");
    EXPECT_EQ(seen, (std::vector<std::string> { "1 5.5", "no rect" }));
}

TEST(Dispatcher, InjectedInputsFailWithPlainTexts)
{
    Harness harness;
    EXPECT_EQ(harness.error("get_settings"),
        "state not managed for field `state` on command `get_settings`. You must call `.manage()` before using this command");
    EXPECT_EQ(harness.error("set_save_slot", R"({"slot":"x"})"),
        "state not managed for field `state` on command `set_save_slot`. You must call `.manage()` before using this command");
    EXPECT_EQ(harness.error("vault_unlock", R"({"password":"pw"})", ""), "current webview is not a WebviewWindow");
    manage_settings_state(harness);
    EXPECT_EQ(harness.error("get_settings"), "not available yet: get_settings");
    // A command without a body yet answers after its arguments were decoded.
    EXPECT_EQ(harness.error("sync_add_device", R"({"deviceId":"D","name":"n"})"), "not available yet: sync_add_device");
    EXPECT_EQ(harness.error("sync_add_device", R"({"deviceId":"D"})"),
        "invalid args `name` for command `sync_add_device`: command sync_add_device missing required key name");
}

TEST(Dispatcher, PageChannelsBelongToTheCallingWindow)
{
    struct Channels : ChannelSink {
        bool belongs_to(std::string_view label, std::uint64_t id) const override { return label == "main" && id == 7; }
        void send(std::string_view label, std::uint64_t id, std::string json) override
        {
            sent.push_back(fmt::format("{} {} {}", label, id, json));
        }
        std::vector<std::string> sent;
    } channels;
    DispatcherOptions options;
    options.channels = &channels;
    Bodies bodies;
    bodies.start_file_drag = [](StartFileDragArgs&& a) -> Result<bool> {
        a.on_event.send(R"({"event":"dropped"})");
        return true;
    };
    Harness harness(std::move(bodies), std::move(options));
    const std::string args = R"("items":["/a.png"],"icon":"/i.png")";
    EXPECT_EQ(harness.call("start_file_drag", "{" + args + R"(,"onEvent":"__CHANNEL__:7"})"), "true");
    EXPECT_EQ(harness.error("start_file_drag", "{" + args + R"(,"onEvent":"__CHANNEL__:7"})", "pin_1"),
        "channel 7 does not belong to the calling window");
    EXPECT_EQ(harness.error("start_file_drag", "{" + args + R"(,"onEvent":"__CHANNEL__:7x"})"),
        "invalid channel value `__CHANNEL__:7x`, expected a string in the `__CHANNEL__:ID` format");
    EXPECT_EQ(harness.error("start_file_drag", "{" + args + R"(,"onEvent":7})"),
        "invalid args `onEvent` for command `start_file_drag`: invalid type: integer `7`, expected a string");
    EXPECT_EQ(channels.sent, std::vector<std::string> { R"(main 7 {"event":"dropped"})" });
}

TEST(Dispatcher, EncodesRepliesWithoutBreakingThem)
{
    Bodies bodies;
    bodies.video_status = []() -> Result<RecordingStatus> {
        RecordingStatus status;
        status.path = "/v/a.mp4";
        status.level_sys = std::nan("");
        status.level_mic = f32_json(0.1f);
        status.bytes = std::uint64_t(18446744073709551615u);
        return status;
    };
    std::string malformed;
    bodies.app_theme = [&](AppThemeArgs&&) -> Result<std::string> { return malformed; };
    bodies.close_pin = [](ClosePinArgs&&) -> Result<void> { return std::unexpected(std::string("say \"no\"\n")); };
    bodies.video_mute = [](VideoMuteArgs&&) -> Result<std::array<bool, 2>> { return std::array { true, false }; };
    bodies.palette_add = [](PaletteAddArgs&&) -> Result<std::pair<std::vector<std::string>, bool>> {
        return std::pair(std::vector<std::string> { "#fff" }, true);
    };
    const std::string awkward = "tab\t \x01 \"quoted\" back\\slash \u00e9\u732b \x7f end\n";
    bodies.read_clipboard_text = [&]() -> Result<std::string> { return awkward; };
    bodies.take_startup_notice = []() -> Result<std::optional<std::string>> { return std::nullopt; };
    Harness harness(std::move(bodies));
    EXPECT_EQ(harness.call("read_clipboard_text"), Json(awkward).dump());
    EXPECT_EQ(harness.call("take_startup_notice"), "null");
    // A record's fields in the table's order, an absent optional as null.
    EXPECT_EQ(harness.call("video_status"),
        R"({"recording":false,"standby":false,"countdown":false,"countdown_ms":0,"paused":false,"path":"/v/a.mp4",)"
        R"("elapsed_ms":0,"replay":false,"saving":false,"following":false,"window":false,"notice":null,)"
        R"("has_sys":false,"has_mic":false,"sys_muted":false,"mic_muted":false,"level_sys":null,"level_mic":0.1,)"
        R"("bytes":18446744073709551615,"free_mb":null})");
    EXPECT_EQ(harness.call("video_mute"), "[true,false]");
    EXPECT_EQ(harness.call("palette_add", R"({"hex":"#fff"})"), R"([["#fff"],true])");
    // Error texts pass unchanged; a text that cannot be JSON fails with the encoder's text.
    EXPECT_EQ(harness.error("close_pin", R"({"id":3})"), "say \"no\"\n");
    EXPECT_EQ(harness.call("close_pin", R"({"id":3})"), R"("say \"no\"\n")");
    for (const char* text : { "\xff\xfe", "a\xed\xa0\x80", "\xc0\xaf", "\xe3\x81", "\xf4\x90\x80\x80" }) {
        malformed = text;
        EXPECT_TRUE(harness.error("app_theme").find("UTF-8") != std::string::npos) << text;
    }
}

TEST(Dispatcher, AnExceptionInABodyIsLoggedAndAnswered)
{
    auto folder = std::filesystem::temp_directory_path() / ("orvane-panic-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto previous = orvane::base::set_process_log_writer(std::make_shared<orvane::base::LogWriter>(folder, orvane::platform::system_clock()));
    int calls = 0;
    Bodies bodies;
    bodies.has_rename_undo = [&]() -> Result<bool> {
        if (++calls == 1)
            throw std::runtime_error("boom");
        return true;
    };
    {
        Harness harness(std::move(bodies));
        EXPECT_EQ(harness.error("has_rename_undo"), "command has_rename_undo failed: internal error");
        EXPECT_EQ(harness.call("has_rename_undo"), "true");
    }
    orvane::base::set_process_log_writer(previous);

    std::ifstream log(folder / orvane::base::panic_log_file);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    const auto entry = text.find(" PANIC v");
    ASSERT_NE(entry, std::string::npos) << text;
    EXPECT_EQ(text.find(" PANIC v", entry + 1), std::string::npos) << text;
    EXPECT_NE(text.find(": boom\n"), std::string::npos) << text;
    std::filesystem::remove_all(folder);
}

TEST(Dispatcher, RunsAsyncAndBlockingCommandsOnTheWorkers)
{
    const auto caller = std::this_thread::get_id();
    std::latch second_answered(1);
    std::atomic<bool> sync_on_caller = false;
    std::atomic<bool> offmain_on_worker = false;
    Bodies bodies;
    // The first async call finishes only after the second was answered:
    // replies come in completion order, not in the order sent.
    bodies.get_thumbnail = [&](GetThumbnailArgs&& a) -> Result<std::string> {
        if (a.path == "first")
            second_answered.wait();
        return a.path;
    };
    bodies.get_full_image = [&](GetFullImageArgs&& a) -> Result<std::string> { return a.path; };
    bodies.has_rename_undo = [&]() -> Result<bool> {
        sync_on_caller = std::this_thread::get_id() == caller;
        return true;
    };
    bodies.path_reachable_quick = [&](PathReachableQuickArgs&&) -> Result<bool> {
        offmain_on_worker = std::this_thread::get_id() != caller;
        return true;
    };
    Harness harness(std::move(bodies));
    auto first = harness.send("get_thumbnail", R"({"path":"first"})");
    auto second = harness.send("get_full_image", R"({"path":"second"})");
    EXPECT_EQ(harness.reply(second.call).json(), R"("second")");
    second_answered.count_down();
    EXPECT_EQ(harness.reply(first.call).json(), R"("first")");
    EXPECT_EQ(harness.order(), (std::vector<std::size_t> { second.call, first.call }));

    EXPECT_EQ(harness.call("has_rename_undo"), "true");
    EXPECT_TRUE(sync_on_caller);
    EXPECT_EQ(harness.call("path_reachable_quick", R"({"path":"/"})"), "true");
    EXPECT_TRUE(offmain_on_worker);
}

// A secret store that keeps every write until it is let go, as a keyring
// does while its prompt waits for no one.
class StalledStore final : public orvane::platform::CredentialStore {
public:
    std::expected<std::optional<std::string>, std::string> read(std::string_view, std::string_view) const override
    {
        return std::nullopt;
    }
    std::expected<void, std::string> write(std::string_view, std::string_view, std::string_view) const override
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_let_go; });
        return {};
    }
    std::expected<void, std::string> remove(std::string_view, std::string_view) const override { return {}; }

    bool wait_for_callers(int count) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_waiting == count; });
    }
    void let_go() const
    {
        std::lock_guard lock(m_mutex);
        m_let_go = true;
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable int m_waiting = 0;
    mutable bool m_let_go = false;
};

// Commands that wait on a stalled keyring, more than there are workers,
// leave the pool to the other commands, and answer once the keyring does.
TEST(Dispatcher, CommandsWaitingOnTheKeyringHoldNoWorker)
{
    auto stalled = std::make_unique<StalledStore>();
    const StalledStore& keyring = *stalled;
    std::shared_ptr<const orvane::platform::CredentialStore> store
        = orvane::platform::guard_credential_store(std::move(stalled), nullptr, WorkerPool::leave_for_wait);
    Bodies bodies;
    bodies.get_thumbnail = [store](GetThumbnailArgs&& a) -> Result<std::string> {
        if (auto written = store->write("service", a.path, "secret"); !written)
            return std::unexpected(written.error());
        return a.path;
    };
    bodies.get_full_image = [](GetFullImageArgs&& a) -> Result<std::string> { return a.path; };
    DispatcherOptions options;
    options.worker_threads = 2;
    Harness harness(std::move(bodies), options);
    // A failing case lets the keyring go too, before the pool is joined.
    std::unique_ptr<const StalledStore, void (*)(const StalledStore*)> release_at_end(
        &keyring, [](const StalledStore* k) { k->let_go(); });
    std::vector<std::size_t> stores;
    for (int i = 0; i < 5; ++i)
        stores.push_back(harness.send("get_thumbnail", fmt::format(R"({{"path":"key{}"}})", i)).call);
    ASSERT_TRUE(keyring.wait_for_callers(5)) << "the calls queued behind the keyring never reached it";
    auto other = harness.send("get_full_image", R"({"path":"other"})");
    EXPECT_EQ(harness.reply(other.call).json(), R"("other")");
    EXPECT_EQ(harness.order(), std::vector<std::size_t> { other.call });
    keyring.let_go();
    for (std::size_t i = 0; i < stores.size(); ++i)
        EXPECT_EQ(harness.reply(stores[i]).json(), fmt::format(R"("key{}")", i));
    EXPECT_EQ(harness.call("get_full_image", R"({"path":"after"})"), R"("after")");
}

TEST(Dispatcher, RefusesPagesOfAnotherOrigin)
{
    bool ran = false;
    Bodies bodies;
    bodies.has_rename_undo = [&]() -> Result<bool> { return ran = true; };
    DispatcherOptions options;
    options.app_origin = "orvane://app";
    Harness harness(std::move(bodies), std::move(options));
    auto sent = harness.send("has_rename_undo", "{}");
    EXPECT_EQ(sent.dispatched, Dispatched::refused);
    EXPECT_EQ(harness.reply(sent.call).status, ReplyStatus::error);
    EXPECT_FALSE(ran);
}

}
