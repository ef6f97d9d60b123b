// The clip popup's paste thread: the chord goes only to the window the popup
// opened over, once it is in front; a pick that keeps the popup open brings
// the popup back afterwards, chord or not.

#include "clipboard/clip_popup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::clipboard {
namespace {

    constexpr std::uint64_t k_target = 0x40, k_popup = 0x90, k_other = 0x11;

    // A window manager that brings the target forward after `activations`
    // requests for it (never when negative); the popup comes at once.
    struct Desk {
        int activations_needed;
        std::uint64_t active = k_popup;
        int target_requests = 0;
        std::vector<std::uint64_t> activated;
        std::vector<std::uint64_t> chords; // the window in front when each chord went out

        PasteSeams seams()
        {
            return {
                .active_window = [this] { return active; },
                .activate = [this](std::uint64_t window) {
                    activated.push_back(window);
                    if (window == k_popup)
                        active = k_popup;
                    else if (window == k_target && activations_needed >= 0 && ++target_requests >= activations_needed)
                        active = k_target;
                    else if (window == k_target)
                        active = k_other;
                },
                .send_chord = [this](std::uint64_t) { chords.push_back(active); },
                .sleep = [](std::chrono::milliseconds) { return true; },
                .log = {},
            };
        }
    };

    TEST(PopupPaste, TheChordGoesOnlyToTheTargetAndAKeptPopupComesBack)
    {
        struct Row {
            const char* what;
            int activations_needed;
            std::uint64_t refocus;
            bool sent;
            bool popup_back;
        };
        const std::vector<Row> rows {
            { "target comes at once, popup closed", 1, 0, true, false },
            { "target comes on the third request", 3, 0, true, false },
            { "target comes, popup kept open", 2, k_popup, true, true },
            { "target never comes", -1, 0, false, false },
            { "target never comes, popup kept open", -1, k_popup, false, true },
        };
        for (const auto& row : rows) {
            Desk desk { row.activations_needed };
            EXPECT_EQ(paste_into_window(desk.seams(), k_target, row.refocus), row.sent) << row.what;
            if (row.sent)
                EXPECT_EQ(desk.chords, std::vector<std::uint64_t> { k_target }) << row.what;
            else
                EXPECT_TRUE(desk.chords.empty()) << row.what;
            ASSERT_FALSE(desk.activated.empty()) << row.what;
            EXPECT_EQ(desk.activated.back() == k_popup, row.popup_back) << row.what;
            EXPECT_EQ(desk.active == k_popup, row.popup_back) << row.what;
        }
    }

    TEST(PopupPaste, AStopWhileWaitingSendsNothing)
    {
        Desk desk { 1 };
        auto seams = desk.seams();
        int pauses = 0;
        seams.sleep = [&](std::chrono::milliseconds) { return ++pauses < 3; };
        desk.activations_needed = -1;
        EXPECT_FALSE(paste_into_window(seams, k_target, k_popup));
        EXPECT_TRUE(desk.chords.empty());
        EXPECT_NE(desk.activated.back(), k_popup) << "a stopping program does not bring the popup back";
    }

    // A popup shown without the focus: the user's window kept the front, and
    // a click elsewhere meanwhile turns the pick into a copy.
    TEST(PopupPaste, APopupWithoutFocusPastesInPlaceOrOnlyCopies)
    {
        struct Row {
            const char* what;
            std::vector<std::uint64_t> fronts; // the active window at each look
            bool sent;
            std::string line;
        };
        const std::vector<Row> rows {
            { "the target stays in front", { k_target, k_target }, true,
                "[clip-popup] no-activate paste -> Ctrl+V sent without moving the foreground" },
            { "the user clicked elsewhere before the paste", { k_other }, false,
                "[clip-popup] no-activate paste -> the foreground changed, copy only" },
            { "the front changed during the last wait", { k_target, k_other }, false,
                "[clip-popup] no-activate paste -> the foreground changed while waiting, copy only" },
        };
        for (const auto& row : rows) {
            Desk desk { 1 };
            auto seams = desk.seams();
            std::size_t look = 0;
            seams.active_window = [&] { return row.fronts[std::min(look++, row.fronts.size() - 1)]; };
            std::vector<std::string> lines;
            seams.log = [&](std::string_view line) { lines.emplace_back(line); };
            EXPECT_EQ(paste_in_place(seams, k_target), row.sent) << row.what;
            EXPECT_EQ(desk.chords.size(), row.sent ? 1u : 0u) << row.what;
            EXPECT_TRUE(desk.activated.empty()) << row.what << ": the front is never moved";
            EXPECT_EQ(lines, std::vector<std::string> { row.line }) << row.what;
        }
    }

}
}
