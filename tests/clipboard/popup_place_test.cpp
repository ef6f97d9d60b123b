// Where the clip popup opens beside the pointer, and which keys paste into
// which kind of window.

#include "clipboard/clip_popup.h"
#include "clipboard/paste_chord.h"

#include <gtest/gtest.h>

namespace orvane::clipboard {
namespace {

    TEST(ClipPopupPlace, BesideThePointerInsideTheWorkArea)
    {
        const platform::ScreenRect area { 0, 30, 1920, 1050 };
        struct Case {
            const char* what;
            platform::DesktopPoint pointer;
            std::int32_t x, y;
        };
        const Case cases[] = {
            { "room right and below", { 300, 250 }, 312, 262 },
            { "near the right edge it opens to the left", { 1800, 250 }, 1800 - 12 - 340, 262 },
            { "near the bottom it opens above", { 300, 1000 }, 312, 1000 - 12 - 480 },
            { "above the work area's top it is pushed down", { 300, 5 }, 312, 30 },
        };
        for (const auto& c : cases) {
            auto rect = popup_rect_beside(c.pointer, 340, 480, area);
            EXPECT_EQ(rect.x, c.x) << c.what;
            EXPECT_EQ(rect.y, c.y) << c.what;
            EXPECT_EQ(rect.width, 340u);
        }
        auto huge = popup_rect_beside({ 10, 10 }, 3000, 2000, area);
        EXPECT_EQ(huge.x, 0) << "larger than the area: its top left corner";
        EXPECT_EQ(huge.y, 30);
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
