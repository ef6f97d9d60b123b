// Where the clip popup opens beside the pointer, which presses hit it, and
// which keys paste into which kind of window.

#include "clipboard/clip_popup.h"
#include "clipboard/paste_chord.h"

#include <gtest/gtest.h>

namespace orvane::clipboard {
namespace {

    TEST(ClipPopupPlace, BesideThePointerWithTheStripAwayFromIt)
    {
        const platform::ScreenRect desk { 0, 0, 1920, 1080 };
        struct Case {
            const char* what;
            platform::ScreenRect area;
            platform::DesktopPoint pointer;
            double scale;
            std::int32_t x, y, width, height, panel;
            bool left;
        };
        const Case cases[] = {
            { "room on the right: panel at the pointer, strip right of it", desk, { 300, 250 }, 1, 300, 250, 656, 480, 340, false },
            { "near the right edge the strip goes left of the panel", desk, { 1900, 500 }, 1, 1256, 500, 656, 480, 340, true },
            { "near the bottom the window rises to the margin", desk, { 300, 1000 }, 1, 300, 1080 - 480 - 8, 656, 480, 340, false },
            { "in the top left corner it is held at the margins", desk, { 0, 0 }, 1, 8, 8, 656, 480, 340, false },
            { "150 %: every size scaled, the margin too", desk, { 0, 0 }, 1.5, 12, 12, 984, 720, 510, false },
            { "the strip fits on neither side: pushed to the left margin", { 0, 0, 600, 1080 }, { 500, 100 }, 1, 8, 100, 656,
                480, 340, false },
            { "an area narrower than the panel: the left margin wins", { 100, 0, 300, 1080 }, { 350, 100 }, 1, 108, 100, 656,
                480, 340, false },
        };
        for (const auto& c : cases) {
            auto p = popup_layout(c.pointer, c.area, 340, 480, c.scale);
            EXPECT_EQ(p.x, c.x) << c.what;
            EXPECT_EQ(p.y, c.y) << c.what;
            EXPECT_EQ(p.width, c.width) << c.what;
            EXPECT_EQ(p.height, c.height) << c.what;
            EXPECT_EQ(p.panel_width, c.panel) << c.what;
            EXPECT_EQ(p.placed_left, c.left) << c.what;
        }
        auto nowhere = popup_layout({ 40, 50 }, std::nullopt, 340, 480, 1);
        EXPECT_EQ(std::pair(nowhere.x, nowhere.y), std::pair(40, 50)) << "no work area: at the pointer";
        EXPECT_FALSE(nowhere.placed_left);
    }

    TEST(ClipPopupPlace, APressCountsInsideOnThePanelOrTheTooltipOnly)
    {
        const platform::ScreenRect window { 100, 100, 656, 480 };
        const ClipPopupRoundRegion left_panel { true, 316, 0, 656, 480, 20 };
        const platform::ScreenRect tip { 10, 40, 200, 100 }; // logical pixels
        struct Case {
            const char* what;
            platform::DesktopPoint pointer;
            ClipPopupRoundRegion panel;
            std::optional<platform::ScreenRect> tip;
            double scale;
            bool inside;
        };
        const Case cases[] = {
            { "on the panel", { 500, 300 }, left_panel, std::nullopt, 1, true },
            { "on the strip beside it", { 200, 300 }, left_panel, std::nullopt, 1, false },
            { "on the strip under the tooltip", { 150, 150 }, left_panel, tip, 1, true },
            { "the tooltip's rectangle is scaled", { 150, 150 }, left_panel, tip, 2, false },
            { "past the panel's right end", { 756, 300 }, left_panel, std::nullopt, 1, false },
            { "no outline: the whole window", { 200, 300 }, {}, std::nullopt, 1, true },
            { "no outline, outside the window", { 99, 300 }, {}, std::nullopt, 1, false },
        };
        for (const auto& c : cases)
            EXPECT_EQ(press_inside_popup(window, c.pointer, c.panel, c.tip, c.scale), c.inside) << c.what;
    }

    TEST(ClipPopupPlace, TerminalsGetTheirPasteChord)
    {
        struct Case {
            const char* window_class;
            platform::PasteChord chord;
        };
        const Case cases[] = {
            { "Gedit", platform::PasteChord::ctrl_v },
            { "", platform::PasteChord::ctrl_v },
            { "Gnome-terminal", platform::PasteChord::ctrl_shift_v },
            { "kitty", platform::PasteChord::ctrl_shift_v },
            { "XTerm", platform::PasteChord::shift_insert },
            { "URxvt", platform::PasteChord::shift_insert },
        };
        for (const auto& c : cases)
            EXPECT_EQ(paste_chord_for(c.window_class), c.chord) << c.window_class;
    }

}
}
