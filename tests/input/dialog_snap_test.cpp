// The dialog snap's choices over stand-in dialogs on a standing clock:
// which button counts as cancel, where the pointer goes, and which dialogs
// get it at all. A real GTK dialog is in dialog_snap_x11_test.

#include "input/desktop/dialog_snap.h"

#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <map>

namespace orvane::input {
namespace {

    using namespace std::chrono_literals;
    using platform::ButtonRole;
    using platform::DialogButton;

    TEST(DialogSnapCancel, TheCancelAnswerThenTheLabelThenTheFarSide)
    {
        struct Case {
            const char* name;
            std::vector<DialogButton> buttons;
            std::optional<std::uint64_t> cancel;
        } cases[] = {
            { "the dialog's cancel answer wins over a label",
                { { 1, "Cancel", 10, ButtonRole::none }, { 2, "Quit", 50, ButtonRole::cancel } }, 2 },
            { "a label with its mnemonic wins over the place",
                { { 1, "OK", 10, ButtonRole::none }, { 2, "キャンセル(_C)", 90, ButtonRole::none } }, 2 },
            { "a label in any letter case, blanks and marks aside",
                { { 1, "  _CANCEL\u3000", 90, ButtonRole::none }, { 2, "Go", 10, ButtonRole::affirmative } }, 1 },
            { "plain キャンセル", { { 1, "削除", 90, ButtonRole::affirmative }, { 2, "キャンセル", 10, ButtonRole::none } }, 2 },
            { "yes and no: the leftmost, away from the affirmative side",
                { { 1, "No", 10, ButtonRole::none }, { 2, "Yes", 90, ButtonRole::affirmative } }, 1 },
            { "equal edges: the first", { { 1, "A", 10, ButtonRole::none }, { 2, "B", 10, ButtonRole::none } }, 1 },
            { "a label only beginning so is no cancel label: the place decides",
                { { 1, "Cancelled", 90, ButtonRole::none }, { 2, "キャンセル済み", 50, ButtonRole::none } }, 2 },
            { "one button is no cancel button", { { 1, "OK", 10, ButtonRole::affirmative } }, std::nullopt },
            { "no button", {}, std::nullopt },
        };
        for (auto& c : cases)
            EXPECT_EQ(find_cancel_button(c.buttons), c.cancel) << c.name;
    }

    // Dialogs that show up at given times on the standing clock.
    struct FakeDialogs final : platform::OwnDialogs {
        struct Dialog {
            std::chrono::milliseconds appears;
            std::vector<DialogButton> buttons;
            std::uint64_t focused = 0;
        };
        testing::FakeClock& clock;
        std::map<std::uint64_t, Dialog> dialogs;
        std::vector<std::string> calls;
        explicit FakeDialogs(testing::FakeClock& c)
            : clock(c)
        {
        }

        std::vector<std::uint64_t> shown_dialogs() override
        {
            std::vector<std::uint64_t> out;
            auto now = clock.monotonic_now().time_since_epoch();
            for (auto& [id, dialog] : dialogs)
                if (now >= dialog.appears)
                    out.push_back(id);
            return out;
        }
        std::vector<DialogButton> buttons(std::uint64_t dialog) override { return dialogs.at(dialog).buttons; }
        std::uint64_t focused_control(std::uint64_t dialog) override { return dialogs.at(dialog).focused; }
        std::optional<platform::DesktopPoint> control_centre(std::uint64_t control) override
        {
            // A control at left edge L and id n is centred at (L + 20, 100 n).
            for (auto& [id, dialog] : dialogs)
                for (auto& button : dialog.buttons)
                    if (button.id == control)
                        return platform::DesktopPoint { button.left + 20, std::int32_t(100 * control) };
            return std::nullopt;
        }
        void make_default_and_focus(std::uint64_t dialog, std::uint64_t button) override
        {
            calls.push_back("default " + std::to_string(button));
            dialogs.at(dialog).focused = button;
        }
    };

    struct FakePointer final : platform::PointerWarp {
        std::vector<platform::DesktopPoint> moves;
        std::optional<platform::DesktopPoint> position() override { return std::nullopt; }
        void move_to(platform::DesktopPoint point) override { moves.push_back(point); }
        std::optional<platform::DesktopPoint> client_origin(std::uint64_t) override { return std::nullopt; }
    };

    struct Rig {
        testing::FakeClock clock;
        FakeDialogs dialogs { clock };
        FakePointer pointer;
        std::vector<std::string> log;

        // Snaps and waits for the watch to end.
        void snap(bool prefer_cancel)
        {
            DialogSnap snap({ .dialogs = dialogs,
                .pointer = pointer,
                .clock = clock,
                .on_main = [](std::function<void()> task) {
                    task();
                    return true;
                },
                .log = [this](std::string_view line) { log.emplace_back(line); } });
            snap.snap(prefer_cancel);
            snap.wait();
        }
        std::vector<std::pair<int, int>> moved() const
        {
            std::vector<std::pair<int, int>> out;
            for (auto p : pointer.moves)
                out.emplace_back(p.x, p.y);
            return out;
        }
    };

    const std::vector<DialogButton> delete_or_cancel { { 1, "Cancel", 10, ButtonRole::none },
        { 2, "Delete", 90, ButtonRole::affirmative } };

    TEST(DialogSnap, PreferringCancelMakesItTheDefaultAndPutsThePointerOnIt)
    {
        Rig rig;
        rig.dialogs.dialogs[7] = { 100ms, delete_or_cancel, 2 };
        rig.snap(true);
        EXPECT_EQ(rig.dialogs.calls, std::vector<std::string> { "default 1" });
        EXPECT_EQ(rig.moved(), (std::vector<std::pair<int, int>> { { 30, 100 } }));
    }

    TEST(DialogSnap, OtherwiseTheFocusedControlThenTheAffirmativeButton)
    {
        Rig focused;
        focused.dialogs.dialogs[7] = { 100ms, delete_or_cancel, 1 };
        focused.snap(false);
        EXPECT_TRUE(focused.dialogs.calls.empty());
        EXPECT_EQ(focused.moved(), (std::vector<std::pair<int, int>> { { 30, 100 } }));

        Rig unfocused;
        unfocused.dialogs.dialogs[7] = { 100ms, delete_or_cancel, 0 };
        unfocused.snap(false);
        EXPECT_EQ(unfocused.moved(), (std::vector<std::pair<int, int>> { { 110, 200 } }));
    }

    TEST(DialogSnap, AOneButtonDialogHasNoCancelButTheFocusStillGetsThePointer)
    {
        Rig rig;
        rig.dialogs.dialogs[7] = { 100ms, { { 3, "OK", 40, ButtonRole::affirmative } }, 3 };
        rig.snap(true);
        EXPECT_EQ(rig.log, std::vector<std::string> { "[dialog-cursor] cancel button not found" });
        EXPECT_EQ(rig.moved(), (std::vector<std::pair<int, int>> { { 60, 300 } }));
    }

    TEST(DialogSnap, OnlyADialogNewWithinTwoSecondsGetsThePointerAndOnlyOne)
    {
        Rig old;
        old.dialogs.dialogs[7] = { 0ms, delete_or_cancel, 2 };
        old.dialogs.dialogs[8] = { 2100ms, delete_or_cancel, 2 };
        old.snap(true);
        EXPECT_TRUE(old.moved().empty()) << "open before the call, or after the watch";
        EXPECT_TRUE(old.dialogs.calls.empty());

        Rig two;
        two.dialogs.dialogs[7] = { 100ms, delete_or_cancel, 2 };
        two.dialogs.dialogs[8] = { 100ms, { { 5, "Cancel", 10, ButtonRole::cancel } }, 5 };
        two.snap(false);
        EXPECT_EQ(two.moved().size(), 1u);
    }

}
}
