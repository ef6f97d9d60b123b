// A real page calls commands through WebKitGTK, the shell's bridge and the
// command dispatcher: a sync, an async and an inline command, a refusal and
// an unknown name, each answered once; and a body streaming messages back
// over a page channel.

#include "commands/command_table.generated.h"
#include "commands/layer_commands.h"
#include "commands/module.h"
#include "commands/shell_bridge.h"
#include "commands/state_registry.h"
#include "shell/page_session.h"

#include <gtest/gtest.h>
#include <thread>


using namespace orvane::shell;
namespace commands = orvane::commands;
using namespace orvane::shell::testing;
using Json = nlohmann::json;

TEST(ShellPages, PageCallsReachTheCommandDispatcher)
{
    commands::StateRegistry states;
    commands::CommandLayerState layer;
    commands::Bodies bodies;
    commands::ModuleFill fill(bodies, {});
    fill.begin("commands", 5);
    commands::register_layer_commands(fill, layer, { .build = { ORVANE_VERSION, 1795932153, false, false } });
    std::thread::id main_thread = std::this_thread::get_id();
    std::atomic<bool> async_off_main = false;
    bodies.get_thumbnail = [&](commands::GetThumbnailArgs&& a) -> commands::Result<std::string> {
        async_off_main = std::this_thread::get_id() != main_thread;
        return "thumb:" + a.path + ":" + std::to_string(a.max_size.value_or(0));
    };
    bodies.copy_png_data_url_to_clipboard = [](commands::CopyPngDataUrlToClipboardArgs&& a) -> commands::Result<bool> {
        return a.base64_png == "iVBOR" && !a.file_path;
    };
    commands::Dispatcher dispatcher(std::move(bodies), { .states = &states, .app_origin = std::string(app_origin) });

    PageSession session;
    for (const char* name : { "app_build_info", "get_thumbnail", "copy_png_data_url_to_clipboard", "pin_touched", "nope" }) {
        session.handle(name, [&](InvokeRequest const& request, InvokeResponder responder) {
            commands::dispatch_page_call(dispatcher, request, std::move(responder));
        });
    }
    session.open("a");
    session.act("a", { { "op", "invoke" }, { "id", 1 }, { "command", "app_build_info" } });
    session.act("a", { { "op", "invoke" }, { "id", 2 }, { "command", "get_thumbnail" }, { "args", { { "path", "/p.png" }, { "maxSize", 64 } } } });
    session.act("a", { { "op", "invoke" }, { "id", 3 }, { "command", "copy_png_data_url_to_clipboard" }, { "args", { { "base64Png", "iVBOR" } } } });
    session.act("a", { { "op", "invoke" }, { "id", 4 }, { "command", "pin_touched" }, { "args", { { "id", -1 } } } });
    session.act("a", { { "op", "invoke" }, { "id", 5 }, { "command", "nope" } });

    auto const by_id = [](int id) { return [id](Json const& data) { return data.value("id", 0) == id; }; };
    auto info = session.wait_for_report("a", "resolved", by_id(1));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->data["value"].dump(),
        R"({"beta":false,"build_unix":1795932153,"demo":false,"version":")" ORVANE_VERSION R"("})");
    auto thumb = session.wait_for_report("a", "resolved", by_id(2));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->data["value"], "thumb:/p.png:64");
    EXPECT_TRUE(async_off_main);
    auto copied = session.wait_for_report("a", "resolved", by_id(3));
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->data["value"], true);
    auto refused = session.wait_for_report("a", "rejected", by_id(4));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->data["error"], "invalid args `id` for command `pin_touched`: invalid value: integer `-1`, expected u64");
    auto missing = session.wait_for_report("a", "rejected", by_id(5));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->data["error"], "Command nope not found");
}

// A body on a worker streams over the channel the page passed; the page's
// channel gets every message in order, and the call still answers once.
TEST(ShellPages, ChannelMessagesReachTheCallingPageInOrder)
{
    constexpr int count = 40;
    PageSession session;
    commands::StateRegistry states;
    commands::ShellChannels channels(session.shell());
    std::atomic<std::uint64_t> seen_id = 0;
    commands::Bodies bodies;
    bodies.start_file_drag = [&](commands::StartFileDragArgs&& a) -> commands::Result<bool> {
        seen_id = a.on_event.id();
        for (int i = 0; i < count; ++i)
            a.on_event.send(Json { { "n", i }, { "item", a.items.at(0) } }.dump());
        return true;
    };
    commands::Dispatcher dispatcher(std::move(bodies),
        { .states = &states, .channels = &channels, .app_origin = std::string(app_origin) });
    session.handle("start_file_drag", [&](InvokeRequest const& request, InvokeResponder responder) {
        commands::dispatch_page_call(dispatcher, request, std::move(responder));
    });

    session.open("a");
    session.act("a", { { "op", "stream" }, { "id", 1 }, { "command", "start_file_drag" },
                         { "args", { { "items", { "/a.png" } }, { "icon", "/i.png" } } }, { "key", "onEvent" },
                         { "expect", count } });
    auto streamed = session.wait_for_report("a", "streamed");
    ASSERT_TRUE(streamed) << (session.reports_of("a", "rejected").empty()
            ? std::string("no report")
            : session.reports_of("a", "rejected").front().data.dump());
    EXPECT_EQ(streamed->data["value"], true);
    Json expected = Json::array();
    for (int i = 0; i < count; ++i)
        expected.push_back(Json { { "n", i }, { "item", "/a.png" } });
    EXPECT_EQ(streamed->data["messages"], expected);
    EXPECT_TRUE(session.shell().has_page_channel("a", seen_id));
    // Another window never had that channel, nor does a page that replaced the caller's.
    EXPECT_FALSE(session.shell().has_page_channel("b", seen_id));
    ASSERT_TRUE(session.shell().navigate_window("a", "agent.html?again"));
    ASSERT_TRUE(session.wait_for([&] { return session.reports_of("a", "ready").size() == 2; }));
    EXPECT_FALSE(session.shell().has_page_channel("a", seen_id));
}
