#include "app/log_support.h"
#include "capture/region/cursor_clip.h"
#include "capture/region/element_commands.h"
#include "capture/region/element_fakes.h"
#include "capture/module.h"
#include "commands/harness.h"

#include <gtest/gtest.h>

namespace orvane::capture {
namespace {

    using namespace fakes;

    // The three commands as the overlay page reaches them, over fakes of the
    // display, with the session's seams filled as the session's owner does.
    struct ElementCalls {
        ElementCalls()
        {
            commands::ModuleFill fill(bodies, { .states = &states });
            fill.begin("capture", module_owner);
            fill_element_commands(fill, { nullptr, &windows, &accessibility, &pointer });
            EXPECT_TRUE(fill.result()) << fill.result().error();
            auto* seams = states.get<RegionSeams>();
            seams->set_live_test([this] { return live.load(); });
            seams->set_capture_area([] { return std::optional(platform::ScreenRect { -1920, 0, 3840, 1080 }); });
            harness = std::make_unique<commands::testing::Harness>(
                std::move(bodies), commands::DispatcherOptions { .states = &states });
        }
        orvane::testing::ScratchLogs logs;
        FakePointer pointer;
        FakeWindows windows;
        FakeAccessibility accessibility;
        std::atomic<bool> live = true;
        commands::StateRegistry states;
        commands::Bodies bodies;
        std::unique_ptr<commands::testing::Harness> harness;
    };

    TEST(ElementCommands, AnswerRectanglesAsArraysInOverlayPixels)
    {
        ElementCalls calls;
        EXPECT_EQ(calls.harness->call("element_rects_at", R"({"x":10,"y":10})"), "[]");
        EXPECT_EQ(calls.harness->call("browser_content_rect_at", R"({"x":10,"y":10})"), "[]");

        calls.windows.windows = { window(3, { -1900, 20, -1000, 700 }) };
        calls.accessibility.tree = box(-1900, 20, -1000, 700,
            { Node { ScreenEdges { -1900, 100, -1000, 700 }, {}, false, ElementRole::web_document } });
        EXPECT_EQ(calls.harness->call("element_rects_at", R"({"x":100,"y":200})"), "[[20,20,900,680],[20,100,900,600]]");
        EXPECT_EQ(calls.harness->call("browser_content_rect_at", R"({"x":100,"y":200})"), "[20,100,900,600]");
        // Negative points are valid; nothing lies there.
        EXPECT_EQ(calls.harness->call("element_rects_at", R"({"x":-5,"y":-5})"), "[]");
        EXPECT_NE(calls.harness->error("element_rects_at", R"({"x":1})").find("`y`"), std::string::npos);
    }

    TEST(ElementCommands, CursorClipFollowsTheSessionAndIsReleasedForItsEnd)
    {
        ElementCalls calls;
        EXPECT_EQ(calls.harness->call("set_region_cursor_clip", R"({"rect":[0,0,100,50]})"), "null");
        EXPECT_EQ(calls.pointer.current(), (ScreenEdges { -1920, 0, -1820, 50 }));

        // A malformed rectangle is refused before the body and changes nothing.
        for (const char* bad : { R"({"rect":[0,0,1]})", R"({"rect":[0,0,1,2,3]})", R"({"rect":[0,0,1.5,2]})",
                 R"({"rect":[0,0,1,2147483648]})" })
            calls.harness->error("set_region_cursor_clip", bad);
        EXPECT_EQ(calls.pointer.current(), (ScreenEdges { -1920, 0, -1820, 50 }));

        for (const char* none : { R"({"rect":null})", "{}" }) {
            calls.harness->call("set_region_cursor_clip", R"({"rect":[0,0,100,50]})");
            EXPECT_EQ(calls.harness->call("set_region_cursor_clip", none), "null");
            EXPECT_FALSE(calls.pointer.current()) << none;
        }

        // The session's end reaches the same clip through the managed state.
        calls.harness->call("set_region_cursor_clip", R"({"rect":[0,0,100,50]})");
        calls.states.get<CursorClip>()->release_cursor_clip();
        EXPECT_FALSE(calls.pointer.current());

        calls.live = false;
        calls.harness->call("set_region_cursor_clip", R"({"rect":[0,0,100,50]})");
        EXPECT_FALSE(calls.pointer.current());
        EXPECT_EQ(calls.logs.geom_lines().back(), "cursor-clip SET rejected (no active region session)");
    }

}
}
