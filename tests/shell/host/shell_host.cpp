// A small program around the shell for the browser tests and the shell's
// figures, until the application's own entry drives the shell.
//
//   shell_host --test-transport   the built pages over the loopback transport;
//                                 prints "<port> <token>", runs until killed
//   shell_host --first-paint      opens the main page; prints the milliseconds
//                                 from the start of main to its first frame
//   shell_host --roundtrip N      prints the median round trip of N no-op
//                                 commands, page to back end to page, in ms

#include "shell/fixture_pages.h"
#include "shell/shell.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace orvane::shell;

namespace {

auto const started = std::chrono::steady_clock::now();

Shell* the_shell = nullptr;

// The commands the built pages may call here.
void answer(InvokeRequest const& request, InvokeResponder responder)
{
    if (request.command.starts_with("plugin:event|")) {
        auto relayed = the_shell->relay_page_event(request);
        return relayed ? responder.resolve("null") : responder.reject(relayed.error());
    }
    if (request.command == "noop")
        return responder.resolve("null");
    if (request.command == "app_build_info") {
        nlohmann::ordered_json info { { "version", ORVANE_VERSION }, { "build_unix", 0 }, { "demo", false },
            { "beta", false } };
        return responder.resolve(info.dump());
    }
    responder.reject("unknown command " + request.command);
}

int fail(std::string const& text)
{
    std::fprintf(stderr, "shell_host: %s\n", text.c_str());
    return 1;
}

}

int main(int argc, char** argv)
{
    std::string const mode = argc > 1 ? argv[1] : "";
    testing::FixturePages agent = testing::agent_pages();
    bool const uses_agent = mode == "--roundtrip";
    auto shell = Shell::create(ShellOptions { .assets = uses_agent ? agent.table() : AssetTable::embedded() });
    if (!shell)
        return fail(shell.error());
    the_shell = shell->get();

    if (mode == "--test-transport") {
        // The same switch the application honours.
        setenv("ORVANE_TEST_TRANSPORT", "1", 1);
        (*shell)->set_invoke_handler(answer);
        return (*shell)->run(nullptr);
    }

    if (mode == "--first-paint") {
        (*shell)->set_invoke_handler(answer);
        (*shell)->add_window_event_handler([&](std::string_view label, WindowEventKind kind) {
            if (label == "main" && kind == WindowEventKind::page_painted) {
                auto const ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
                std::printf("%.1f\n", ms.count());
                (*shell)->request_exit(0);
            }
            return WindowEventResponse::none;
        });
        auto created = (*shell)->create_window({ .label = "main", .url = "index.html", .title = "Orvane",
            .size = { 980, 680 }, .min_size = Size { 640, 480 } });
        if (!created)
            return fail(created.error());
        return (*shell)->run(nullptr);
    }

    if (mode == "--roundtrip" && argc > 2) {
        int const count = std::atoi(argv[2]);
        (*shell)->set_invoke_handler([&](InvokeRequest const& request, InvokeResponder responder) {
            if (request.command == "report") {
                auto const data = nlohmann::json::parse(request.args_json);
                if (data["kind"] == "ready")
                    (*shell)->emit_to("bench", "do", nlohmann::json { { "op", "roundtrip" }, { "count", count } }.dump());
                if (data["kind"] == "roundtrip") {
                    std::printf("%.3f\n", data["median_ms"].get<double>());
                    (*shell)->request_exit(0);
                }
                return responder.resolve("null");
            }
            answer(request, std::move(responder));
        });
        auto created = (*shell)->create_window({ .label = "bench", .url = "agent.html", .size = { 320, 240 } });
        if (!created)
            return fail(created.error());
        return (*shell)->run(nullptr);
    }
    return fail("usage: shell_host --test-transport | --first-paint | --roundtrip N");
}
