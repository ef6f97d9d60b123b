// The clip popup's page lost the keyboard focus: it closes unless its own
// window is still the active one, reading the desktop a second time when no
// window was active at first.

#include "clipboard/clip_popup.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace orvane::clipboard {
namespace {

    // Answers the active windows given, one per read, then the last again.
    struct FrontDesktop final : platform::DesktopWindows {
        std::deque<std::uint64_t> fronts;
        int reads = 0;
        std::optional<platform::DesktopPoint> pointer_position() override { return std::nullopt; }
        std::uint64_t active_window() override
        {
            ++reads;
            auto front = fronts.front();
            if (fronts.size() > 1)
                fronts.pop_front();
            return front;
        }
        std::optional<platform::ScreenRect> frame_bounds(std::uint64_t) override { return std::nullopt; }
        std::uint32_t window_pid(std::uint64_t) override { return 0; }
        platform::WindowClass window_class(std::uint64_t window) override
        {
            return window == 0x77 ? platform::WindowClass { "gedit", "Gedit" } : platform::WindowClass {};
        }
    };

    TEST(PopupLostFront, ClosesUnlessThePopupIsStillInFront)
    {
        struct Row {
            const char* what;
            std::deque<std::uint64_t> fronts;
            std::uint64_t popup;
            bool close;
            int reads;
            const char* line;
        };
        const std::vector<Row> rows {
            { "the popup itself", { 0x50 }, 0x50, false, 1, "[clip-popup] blur front=self fg=- -> keep open" },
            { "another program", { 0x77 }, 0x50, true, 1, "[clip-popup] blur front=other fg=gedit" },
            { "none, then the popup", { 0, 0x50 }, 0x50, false, 2, "[clip-popup] blur front=self fg=- -> keep open" },
            { "none twice", { 0, 0 }, 0x50, true, 2, "[clip-popup] blur front=none fg=-" },
            { "popup not known yet", { 0 }, 0, true, 2, "[clip-popup] blur front=none fg=-" },
        };
        for (const auto& row : rows) {
            FrontDesktop desktop;
            desktop.fronts = row.fronts;
            std::vector<std::chrono::milliseconds> waits;
            std::vector<std::string> lines;
            bool close = popup_lost_front(
                desktop, row.popup,
                [&](std::chrono::milliseconds pause) {
                    waits.push_back(pause);
                    return true;
                },
                [&](std::string_view line) { lines.emplace_back(line); });
            EXPECT_EQ(close, row.close) << row.what;
            EXPECT_EQ(desktop.reads, row.reads) << row.what;
            EXPECT_EQ(waits.size(), std::size_t(row.reads - 1)) << row.what;
            EXPECT_EQ(lines, std::vector<std::string> { row.line }) << row.what;
        }
    }

    TEST(PopupLostFront, AStopDuringTheSecondLookClosesWithoutReadingAgain)
    {
        FrontDesktop desktop;
        desktop.fronts = { 0, 0x50 };
        EXPECT_TRUE(popup_lost_front(desktop, 0x50, [](std::chrono::milliseconds) { return false; }, {}));
        EXPECT_EQ(desktop.reads, 1);
    }

}
}
