#include "config/window_definition.h"

#include <gtest/gtest.h>

namespace orvane::config {
namespace {

    // Every option away from its default, so a field the mapping drops or
    // crosses with another shows.
    WindowConfig unusual_window()
    {
        WindowConfig window;
        window.label = "pin_7";
        window.url = "pin.html?id=7";
        window.title = "Pin";
        window.width = 321;
        window.height = 123;
        window.min_width = 50;
        window.min_height = 40;
        window.max_width = 900;
        window.max_height = 700;
        window.x = -10;
        window.y = 20;
        window.center = true;
        window.resizable = false;
        window.maximizable = false;
        window.minimizable = false;
        window.closable = false;
        window.fullscreen = true;
        window.maximized = true;
        window.focus = false;
        window.focusable = false;
        window.visible = false;
        window.decorations = false;
        window.transparent = true;
        window.always_on_top = true;
        window.always_on_bottom = true;
        window.visible_on_all_workspaces = true;
        window.skip_taskbar = true;
        window.background_rgba = 0x11223344;
        window.window_class = "orvane-pin";
        window.drag_drop_enabled = false;
        window.zoom_hotkeys_enabled = true;
        window.user_agent = "agent/1";
        window.devtools = true;
        return window;
    }

    TEST(WindowDefinition, CarriesEveryOption)
    {
        auto d = window_definition(unusual_window());
        EXPECT_EQ(d.label, "pin_7");
        EXPECT_EQ(d.url, "pin.html?id=7");
        EXPECT_EQ(d.title, "Pin");
        EXPECT_EQ(d.size, (shell::Size { 321, 123 }));
        EXPECT_EQ(d.min_size, (shell::Size { 50, 40 }));
        EXPECT_EQ(d.max_size, (shell::Size { 900, 700 }));
        EXPECT_EQ(d.position, (shell::Position { -10, 20 }));
        EXPECT_TRUE(d.center);
        EXPECT_FALSE(d.resizable || d.maximizable || d.minimizable || d.closable);
        EXPECT_TRUE(d.fullscreen && d.maximized);
        EXPECT_FALSE(d.focus || d.focusable || d.visible || d.decorations);
        EXPECT_TRUE(d.transparent && d.always_on_top && d.always_on_bottom);
        EXPECT_TRUE(d.visible_on_all_workspaces && d.skip_taskbar);
        EXPECT_EQ(d.background_rgba, 0x11223344u);
        EXPECT_EQ(d.window_class, "orvane-pin");
        EXPECT_FALSE(d.drag_drop);
        EXPECT_TRUE(d.zoom_hotkeys);
        EXPECT_EQ(d.user_agent, "agent/1");
        EXPECT_TRUE(d.devtools);
        EXPECT_TRUE(d.bridge);
    }

    // A pair with one half unset is not carried: half a size or position
    // means nothing to the window manager.
    TEST(WindowDefinition, HalfPairsAndUnsetChoicesFallBack)
    {
        struct Case {
            const char* name;
            void (*unset)(WindowConfig&);
            bool min_size, max_size, position;
        };
        const Case cases[] = {
            { "min width", [](WindowConfig& w) { w.min_width.reset(); }, false, true, true },
            { "min height", [](WindowConfig& w) { w.min_height.reset(); }, false, true, true },
            { "max width", [](WindowConfig& w) { w.max_width.reset(); }, true, false, true },
            { "max height", [](WindowConfig& w) { w.max_height.reset(); }, true, false, true },
            { "x", [](WindowConfig& w) { w.x.reset(); }, true, true, false },
            { "y", [](WindowConfig& w) { w.y.reset(); }, true, true, false },
        };
        for (const auto& c : cases) {
            auto window = unusual_window();
            c.unset(window);
            auto d = window_definition(window);
            EXPECT_EQ(d.min_size.has_value(), c.min_size) << c.name;
            EXPECT_EQ(d.max_size.has_value(), c.max_size) << c.name;
            EXPECT_EQ(d.position.has_value(), c.position) << c.name;
        }
        auto window = unusual_window();
        window.devtools.reset();
        window.user_agent.reset();
        window.window_class.reset();
        window.background_rgba.reset();
        auto d = window_definition(window);
        EXPECT_FALSE(d.devtools);
        EXPECT_FALSE(d.user_agent || d.window_class || d.background_rgba);
    }

    TEST(WindowDefinition, OnlyThePrintWindowGoesWithoutBridge)
    {
        for (const char* label : { "main", "overlay", "pin_3", "docgen-print-preview" }) {
            WindowConfig window;
            window.label = label;
            EXPECT_TRUE(window_definition(window).bridge) << label;
        }
        WindowConfig print;
        print.label = "docgen-print";
        EXPECT_FALSE(window_definition(print).bridge);
    }

    TEST(WindowDefinition, TheMainWindowAsConfigured)
    {
        auto config = application_config();
        const WindowConfig* main = find_window(config, "main");
        ASSERT_NE(main, nullptr);
        auto d = window_definition(*main);
        EXPECT_EQ(d.url, "index.html");
        EXPECT_EQ(d.size, (shell::Size { 980, 680 }));
        EXPECT_EQ(d.min_size, (shell::Size { 640, 480 }));
        EXPECT_FALSE(d.max_size || d.position);
        EXPECT_FALSE(d.decorations);
        EXPECT_FALSE(d.transparent);
        EXPECT_EQ(d.background_rgba, std::optional<std::uint32_t>(0x000000ffu));
        EXPECT_TRUE(d.drag_drop && d.bridge);
    }

}
}
