// The shell driven for real: WebKit pages in GTK windows on the test X server.

#include "shell/page_session.h"
#include "shell/local_files.h"

#include <gtest/gtest.h>

#include <libsoup/soup.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

using namespace orvane::shell;
using namespace orvane::shell::testing;
using nlohmann::json;

namespace {

std::filesystem::path make_temp_dir(std::string const& name)
{
    auto dir = std::filesystem::temp_directory_path() / ("orvane-shell-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Children of this process whose command name is WebKit's web process.
std::vector<pid_t> web_processes()
{
    std::vector<pid_t> found;
    auto const self = std::to_string(getpid());
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto const name_text = entry.path().filename().string();
        if (name_text.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto const open = text.find('(');
        auto const close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        auto const name = text.substr(open + 1, close - open - 1);
        std::istringstream rest(text.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == self && name.starts_with("WebKitWebProces"))
            found.push_back(static_cast<pid_t>(std::stoi(name_text)));
    }
    return found;
}

int count_web_processes()
{
    return static_cast<int>(web_processes().size());
}

// POSTs one command to the test transport as the window `label`, running
// the loop meanwhile (the transport answers on it); status and body.
std::pair<int, std::string> post_to_transport(
    PageSession& session, TestTransportAddress const& transport, std::string const& command, std::string const& label)
{
    auto const url = "http://127.0.0.1:" + std::to_string(transport.port) + "/invoke/" + command;
    SoupSession* client = soup_session_new();
    SoupMessage* message = soup_message_new("POST", url.c_str());
    auto* headers = soup_message_get_request_headers(message);
    soup_message_headers_append(headers, "Authorization", ("Bearer " + transport.token).c_str());
    soup_message_headers_append(headers, "X-Orvane-Label", label.c_str());
    GBytes* body = g_bytes_new_static("{}", 2);
    soup_message_set_request_body_from_bytes(message, "application/json", body);
    g_bytes_unref(body);
    struct Answer {
        bool done = false;
        std::string text;
    } answer;
    soup_session_send_and_read_async(client, message, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            if (GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr)) {
                gsize size = 0;
                auto const* text = static_cast<char const*>(g_bytes_get_data(bytes, &size));
                answer->text.assign(text ? text : "", size);
                g_bytes_unref(bytes);
            }
            answer->done = true;
        },
        &answer);
    session.wait_for([&] { return answer.done; });
    int const status = static_cast<int>(soup_message_get_status(message));
    g_object_unref(message);
    g_object_unref(client);
    return { status, answer.text };
}

}

TEST(ShellPages, CommandsResolveRejectAndAnswerFromWorkers)
{
    PageSession session;
    session.handle("echo", [](InvokeRequest const& request, InvokeResponder responder) {
        responder.resolve(request.args_json);
    });
    session.handle("fail", [](InvokeRequest const&, InvokeResponder responder) {
        responder.reject("ファイルを保存できません: \"C:\\x\" (code 5)");
    });
    std::thread::id worker_id;
    std::thread worker;
    session.handle("slow", [&](InvokeRequest const&, InvokeResponder responder) {
        worker = std::thread([&worker_id, responder] {
            worker_id = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            responder.resolve(R"({"from":"worker","n":18446744073709551615})");
        });
    });
    session.handle("dropped", [](InvokeRequest const&, InvokeResponder) {});
    session.open("a");

    session.act("a", { { "op", "invoke" }, { "id", 1 }, { "command", "echo" }, { "args", { { "x", { 1, "two" } } } } });
    session.act("a", { { "op", "invoke" }, { "id", 2 }, { "command", "fail" } });
    session.act("a", { { "op", "invoke" }, { "id", 3 }, { "command", "slow" } });
    session.act("a", { { "op", "invoke" }, { "id", 4 }, { "command", "dropped" } });
    session.act("a", { { "op", "invoke" }, { "id", 5 }, { "command", "no_such_command" } });

    auto const by_id = [](int id) { return [id](json const& data) { return data.value("id", 0) == id; }; };
    auto echoed = session.wait_for_report("a", "resolved", by_id(1));
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->data["value"], json({ { "x", { 1, "two" } } }));

    auto failed = session.wait_for_report("a", "rejected", by_id(2));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->data["error"], "ファイルを保存できません: \"C:\\x\" (code 5)");
    EXPECT_EQ(failed->data["type"], "string");

    auto slow = session.wait_for_report("a", "resolved", by_id(3));
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->data["value"]["from"], "worker");
    worker.join();
    EXPECT_NE(worker_id, std::this_thread::get_id());

    auto dropped = session.wait_for_report("a", "rejected", by_id(4));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->data["error"], "command ended without an answer");
    auto unknown = session.wait_for_report("a", "rejected", by_id(5));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->data["error"], "unknown command no_such_command");

    ASSERT_FALSE(session.requests().empty());
    auto const& first = session.requests().front();
    EXPECT_EQ(first.command, "echo");
    EXPECT_EQ(first.window_label, "a");
    EXPECT_EQ(first.origin, "orvane://localhost");
    EXPECT_EQ(first.args_json, R"({"x":[1,"two"]})");
}

TEST(ShellPages, EmitToReachesOnlyItsWindow)
{
    PageSession session;
    session.open("x");
    session.open("y");
    session.shell().emit_to("x", "note", R"({"n":1})");
    session.shell().emit("note", R"({"n":2})");
    session.handle("plugin:event|emit_to", [&](InvokeRequest const& request, InvokeResponder responder) {
        auto relayed = session.shell().relay_page_event(request);
        relayed ? responder.resolve("null") : responder.reject(relayed.error());
    });
    session.act("y", { { "op", "emit" }, { "target", "x" }, { "event", "note" }, { "payload", { { "n", 3 } } } });

    auto const payloads = [&](std::string const& label) {
        json seen = json::array();
        for (auto const& report : session.reports_of(label, "note"))
            seen.push_back(report.data["payload"]["n"]);
        return seen;
    };
    ASSERT_TRUE(session.wait_for([&] { return payloads("x").size() == 3 && payloads("y").size() == 1; }));
    session.settle(std::chrono::milliseconds(200));
    EXPECT_EQ(payloads("x"), json({ 1, 2, 3 }));
    EXPECT_EQ(payloads("y"), json({ 2 }));
}

TEST(ShellPages, WindowsShareLocalStorageAndOneWebProcess)
{
    PageSession session;
    session.open("left");
    session.open("right");
    session.open("third");
    session.act("left", { { "op", "store" }, { "key", "ui.theme" }, { "value", "dark" } });
    auto seen = session.wait_for_report("right", "storage");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->data["key"], "ui.theme");
    EXPECT_EQ(seen->data["value"], "dark");
    EXPECT_EQ(count_web_processes(), 1);
}

TEST(ShellPages, AWebProcessThatDiesTellsTheGoneHandlersAndItsPagesComeBack)
{
    PageSession session;
    session.open("left");
    session.open("right");
    session.open("third");
    auto& shell = session.shell();
    // A pre-created window that is not on screen yet.
    ASSERT_TRUE(shell.create_window(
        WindowDefinition { .label = "hidden", .url = "agent.html", .title = "hidden", .size = { 320, 240 }, .visible = false }));
    ASSERT_TRUE(session.wait_for_report("hidden", "ready"));
    std::vector<std::string> gone;
    bool on_main = true;
    shell.set_page_gone_handler("left", [&] {
        gone.push_back("left");
        on_main = on_main && shell.is_main_thread();
    });
    shell.set_page_gone_handler("right", [&] { gone.push_back("right, replaced"); });
    shell.set_page_gone_handler("right", [&] { gone.push_back("right"); });
    shell.set_page_gone_handler("third", [&] { gone.push_back("third, removed"); });
    shell.set_page_gone_handler("third", {});
    shell.set_page_gone_handler("never-opened", [&] { gone.push_back("never-opened"); });

    std::map<std::string, std::size_t> ready_before;
    for (auto const* label : { "left", "right", "third", "hidden" })
        ready_before[label] = session.reports_of(label, "ready").size();
    auto const processes = web_processes();
    ASSERT_EQ(processes.size(), 1u);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(::kill(processes.front(), SIGKILL), 0);
    ASSERT_TRUE(session.wait_for([&] { return gone.size() >= 2; }));

    // Every page is loaded again, in a new web process, without being asked.
    bool const back = session.wait_for([&] {
        return std::ranges::all_of(
            ready_before, [&](auto const& entry) { return session.reports_of(entry.first, "ready").size() > entry.second; });
    });
    auto const log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(back) << log;
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (std::vector<std::string> { "left", "right" }));
    EXPECT_TRUE(on_main);
    for (auto const* label : { "left", "right", "third", "hidden" }) {
        EXPECT_NE(log.find("[shell] page of " + std::string(label) + " gone: its web process"), std::string::npos) << log;
        EXPECT_NE(log.find("[shell] loading the page of " + std::string(label) + " again"), std::string::npos) << log;
    }
    auto const new_processes = web_processes();
    ASSERT_FALSE(new_processes.empty());
    EXPECT_NE(new_processes.front(), processes.front());
    // The hidden window came back hidden, the shown ones shown.
    EXPECT_EQ(shell.is_window_visible("hidden"), false);
    EXPECT_EQ(shell.is_window_visible("left"), true);

    // The new pages reach the back end.
    session.handle("echo", [](InvokeRequest const& request, InvokeResponder responder) {
        responder.resolve(request.args_json);
    });
    session.act("left", { { "op", "invoke" }, { "id", 7 }, { "command", "echo" }, { "args", { { "n", 7 } } } });
    auto echoed = session.wait_for_report("left", "resolved", [](json const& data) { return data.value("id", 0) == 7; });
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->data["value"], json({ { "n", 7 } }));
}

TEST(ShellPages, AssetsAndLocalFilesThroughTheSchemes)
{
    auto const allowed = make_temp_dir("allowed");
    auto const outside = make_temp_dir("outside");
    std::ofstream(allowed / "clip.bin") << "0123456789";
    std::ofstream(outside / "secret.txt") << "secret";
    std::filesystem::create_symlink(outside / "secret.txt", allowed / "link.txt");

    PageSession session;
    ASSERT_TRUE(session.shell().allow_local_root(allowed.string()));
    session.open("a");
    struct Case {
        std::string url;
        json headers;
        int status;
        std::string body;
        std::string content_range;
    };
    std::vector<Case> const cases {
        { "/assets/missing-AbCdEfGh.js", json::object(), 404, "", "" },
        { local_file_url((allowed / "clip.bin").string()), { { "Range", "bytes=2-5" } }, 206, "2345", "bytes 2-5/10" },
        { local_file_url((allowed / "clip.bin").string()), json::object(), 200, "0123456789", "" },
        { local_file_url((outside / "secret.txt").string()), json::object(), 403, "", "" },
        { local_file_url((allowed / "link.txt").string()), json::object(), 403, "", "" },
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        session.act("a", { { "op", "fetch" }, { "id", i }, { "url", cases[i].url }, { "headers", cases[i].headers } });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].url);
        auto fetched = session.wait_for_report(
            "a", "fetched", [i](json const& data) { return data.value("id", -1) == static_cast<int>(i); });
        ASSERT_TRUE(fetched);
        EXPECT_EQ(fetched->data["status"], cases[i].status) << fetched->data.dump();
        if (cases[i].status < 400) {
            EXPECT_EQ(fetched->data["body"], cases[i].body);
        }
        if (!cases[i].content_range.empty()) {
            EXPECT_EQ(fetched->data["contentRange"], cases[i].content_range);
        }
    }
    std::filesystem::remove_all(allowed);
    std::filesystem::remove_all(outside);
}

TEST(ShellPages, PageOfAnotherOriginGetsNoAnswer)
{
    PageSession session;
    auto const transport = session.shell().start_test_transport();
    ASSERT_TRUE(transport);
    // The same agent page, but served from another origin into an app window.
    auto const url = "http://127.0.0.1:" + std::to_string(transport->port) + "/agent.html";
    ASSERT_TRUE(session.shell().create_window(WindowDefinition { .label = "stranger", .url = url, .size = { 200, 200 } }));
    session.open("own");
    session.settle(std::chrono::milliseconds(1500));
    EXPECT_TRUE(session.reports_of("stranger", "ready").empty());
    for (auto const& request : session.requests())
        EXPECT_EQ(request.origin, "orvane://localhost");
}

TEST(ShellPages, ThePrintWindowsPageReachesNothing)
{
    PageSession session;
    session.handle("echo", [](InvokeRequest const& request, InvokeResponder responder) {
        responder.resolve(request.args_json);
    });
    // The sealed page cannot report through the bridge; the watcher hears of
    // what it found through the shared local storage.
    session.open("watcher");
    struct Case {
        std::string label;
        bool bridge;
        json found;
        bool hears_events;
    };
    std::vector<Case> const cases {
        { "docgen", true, { { "ipc", "object" }, { "painted", "object" }, { "invoked", { { "from", "docgen" } } } }, true },
        { "docgen-print", false,
            { { "ipc", "undefined" }, { "painted", "undefined" },
                { "refused", "no back end: the page runs outside the app" } },
            false },
    };
    auto const stored = [&](std::string const& key) -> std::optional<json> {
        for (auto const& report : session.reports_of("watcher", "storage")) {
            if (report.data.value("key", "") == key)
                return json::parse(report.data["value"].get<std::string>());
        }
        return std::nullopt;
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(session.shell().create_window({ .label = c.label, .url = "sealed.html?as=" + c.label,
            .title = c.label, .size = { 200, 200 }, .bridge = c.bridge }));
        ASSERT_TRUE(session.wait_for([&] { return stored(c.label + ":found").has_value(); }));
        EXPECT_EQ(*stored(c.label + ":found"), c.found);
        session.shell().emit_to(c.label, "note", R"({"n":1})");
        session.shell().emit("note", R"({"n":2})");
        // An event that must not arrive gets half a second to do so.
        auto const heard = session.wait_for([&] { return stored(c.label + ":event").has_value(); },
            c.hears_events ? std::chrono::milliseconds(15000) : std::chrono::milliseconds(500));
        EXPECT_EQ(heard, c.hears_events);
    }
    // The test transport takes the window label from the caller's header:
    // the print window's label gets no further there either, and a label of
    // no open window follows the shell's rule for those (none here: it may call).
    session.handle("probe", [](InvokeRequest const&, InvokeResponder responder) { responder.resolve("null"); });
    auto const transport = session.shell().start_test_transport();
    ASSERT_TRUE(transport);
    for (auto const& [label, status] : std::vector<std::pair<std::string, int>> { { "docgen", 200 }, { "docgen-print", 400 }, { "closed", 200 } }) {
        auto const answer = post_to_transport(session, *transport, "probe", label);
        EXPECT_EQ(answer.first, status) << label << ": " << answer.second;
    }
    for (auto const& request : session.requests())
        EXPECT_NE(request.window_label, "docgen-print") << request.command;
}

TEST(ShellWindows, LabelsCloseRequestsAndSizes)
{
    PageSession session;
    std::vector<std::pair<std::string, WindowEventKind>> events;
    bool keep_open = true;
    session.shell().add_window_event_handler([&](std::string_view label, WindowEventKind kind) {
        // Focus and paint events depend on the other windows on the display
        // (tests run side by side); only the closing ones are the case here.
        if (kind == WindowEventKind::close_requested || kind == WindowEventKind::destroyed)
            events.emplace_back(std::string(label), kind);
        return kind == WindowEventKind::close_requested && keep_open ? WindowEventResponse::prevent_default
                                                                     : WindowEventResponse::none;
    });
    // A second owner watching the same windows sees every event, and its
    // "none" does not undo the first one's prevention.
    std::vector<std::pair<std::string, WindowEventKind>> watched;
    session.shell().add_window_event_handler([&](std::string_view label, WindowEventKind kind) {
        if (kind == WindowEventKind::close_requested || kind == WindowEventKind::destroyed)
            watched.emplace_back(std::string(label), kind);
        return WindowEventResponse::none;
    });
    auto& shell = session.shell();
    ASSERT_TRUE(shell.create_window({ .label = "main", .url = "agent.html", .size = { 640, 480 }, .min_size = Size { 320, 200 } }));
    auto duplicate = shell.create_window({ .label = "main", .url = "agent.html" });
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error(), "window main already exists");
    EXPECT_EQ(shell.show_window("nope").error(), "no window nope");
    EXPECT_EQ(shell.window_size("main"), (Size { 640, 480 }));
    // The minimum size holds against a smaller request.
    ASSERT_TRUE(shell.set_window_size("main", { 100, 100 }));
    session.settle(std::chrono::milliseconds(300));
    auto const shrunk = shell.window_size("main");
    ASSERT_TRUE(shrunk);
    EXPECT_GE(shrunk->width, 320);
    EXPECT_GE(shrunk->height, 200);

    ASSERT_TRUE(shell.close_window("main"));
    EXPECT_TRUE(shell.has_window("main"));
    keep_open = false;
    ASSERT_TRUE(shell.close_window("main"));
    EXPECT_FALSE(shell.has_window("main"));
    EXPECT_EQ(events, (std::vector<std::pair<std::string, WindowEventKind>> {
                          { "main", WindowEventKind::close_requested },
                          { "main", WindowEventKind::close_requested },
                          { "main", WindowEventKind::destroyed },
                      }));
    EXPECT_EQ(watched, events);

    // Off the main thread every window operation is refused.
    std::string error;
    std::thread([&] { error = shell.hide_window("main").error(); }).join();
    EXPECT_EQ(error, "not on the main thread");
}

// A warm-up shows its window only once its page has loaded: the load state
// follows the page, from its creation to the end of its load, and again
// for the next page.
TEST(ShellWindows, APageCountsAsLoadedFromTheEndOfItsLoadUntilTheNextBegins)
{
    PageSession session;
    auto& shell = session.shell();
    ASSERT_TRUE(shell.create_window({ .label = "warm", .url = "agent.html", .size = { 320, 240 } }));
    EXPECT_EQ(shell.is_page_loaded("warm"), false);
    EXPECT_EQ(shell.is_page_loaded("nope").error(), "no window nope");
    ASSERT_TRUE(session.wait_for_report("warm", "ready"));
    EXPECT_TRUE(session.wait_for([&] { return shell.is_page_loaded("warm").value_or(false); }));
    ASSERT_TRUE(shell.navigate_window("warm", "agent.html"));
    EXPECT_EQ(shell.is_page_loaded("warm"), false);
    EXPECT_TRUE(session.wait_for([&] { return shell.is_page_loaded("warm").value_or(false); }));
}

TEST(ShellLoop, MainThreadTasksAndExit)
{
    PageSession session;
    auto& shell = session.shell();
    std::vector<RunEventKind> run_events;
    auto late_task_ran = std::make_shared<std::atomic<bool>>(false);
    bool bounded_wait_answered = true;
    std::chrono::milliseconds bounded_wait_took {};
    bool prompt_wait_result = false;
    // Joined after the loop: the thread's second exit request may still be
    // running when the first one has ended the loop.
    std::thread exit_thread;
    int exit_code = shell.run([&](RunEvent const& event) {
        run_events.push_back(event.kind);
        if (event.kind != RunEventKind::ready)
            return;
        // Inline on the main thread.
        EXPECT_EQ(shell.call_on_main([] { return 5; }), 5);
        // The main thread is blocked below: the call gives up at its bound and
        // its thread ends, stack and all, before the task runs. The task's
        // result goes to state it shares with the call, never to the ended
        // caller's frame (the sanitizer build would see that).
        std::thread([&, late_task_ran] {
            auto const start = std::chrono::steady_clock::now();
            auto answer = shell.call_on_main([late_task_ran] {
                late_task_ran->store(true);
                return std::string(64, 'x');
            },
                std::chrono::milliseconds(200));
            bounded_wait_answered = answer.has_value();
            bounded_wait_took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        }).join();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        exit_thread = std::thread([&] {
            prompt_wait_result = shell.call_on_main([] { return true; }).value_or(false);
            shell.request_exit(7);
            shell.request_exit(9); // the first request wins
        });
    });
    exit_thread.join();
    EXPECT_EQ(exit_code, 7);
    EXPECT_EQ(run_events, (std::vector { RunEventKind::ready, RunEventKind::exit_requested, RunEventKind::exit }));
    EXPECT_FALSE(bounded_wait_answered);
    EXPECT_GE(bounded_wait_took.count(), 190);
    EXPECT_LT(bounded_wait_took.count(), 450);
    EXPECT_TRUE(late_task_ran->load()); // it still ran, after the bound
    EXPECT_TRUE(prompt_wait_result);
}

// Once the exit is asked for, a thread's call to the main thread is refused
// at once: the threads the exit waits for must not sit out their bound.
TEST(ShellLoop, CallsFromOtherThreadsAreRefusedOnceTheExitIsRequested)
{
    PageSession session;
    auto& shell = session.shell();
    bool answered_before = false;
    std::optional<bool> answered_while_ending;
    std::chrono::milliseconds refusal_took {};
    bool ending_seen = false;
    shell.run([&](RunEvent const& event) {
        if (event.kind == RunEventKind::ready) {
            std::thread([&] {
                answered_before = shell.call_on_main([] { return true; }).value_or(false);
                shell.request_exit(0);
            }).detach();
            return;
        }
        if (event.kind != RunEventKind::exit_requested)
            return;
        ending_seen = shell.is_ending();
        // The main thread is held here: without the refusal the call would
        // wait out its whole bound.
        std::thread([&] {
            auto const start = std::chrono::steady_clock::now();
            answered_while_ending = shell.call_on_main([] { return true; }, std::chrono::seconds(20)).has_value();
            refusal_took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        }).join();
    });
    EXPECT_TRUE(answered_before);
    EXPECT_TRUE(ending_seen);
    EXPECT_EQ(answered_while_ending, false);
    EXPECT_LT(refusal_took.count(), 10000);
}

TEST(ShellLoop, ExitRequestedBeforeTheLoopRunsStillEndsIt)
{
    PageSession session;
    auto& shell = session.shell();
    shell.request_exit(3);
    std::vector<RunEventKind> run_events;
    EXPECT_EQ(shell.run([&](RunEvent const& event) { run_events.push_back(event.kind); }), 3);
    EXPECT_EQ(run_events, (std::vector { RunEventKind::exit_requested, RunEventKind::exit }));
}
