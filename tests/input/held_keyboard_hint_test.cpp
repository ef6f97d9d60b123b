#include "input/held_keyboard_hint.h"
#include "input/module.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::input {
namespace {

    struct HintRig;

    // Answers from the rig's fields and records what the watch showed.
    struct RigDesk : HeldKeyboardHost {
        HintRig& rig;
        explicit RigDesk(HintRig& r)
            : rig(r)
        {
        }
        bool keyboard_held_elsewhere() override;
        std::string foreground_app() override;
        bool region_session_recent() override;
        std::optional<Settings> settings() override;
        void show(const HintTexts& t) override;
        void count_shown() override;
    };

    struct HintRig {
        std::uint64_t now = 10'000;
        bool held = false;
        std::string app = "remmina";
        bool recent = false;
        std::optional<HeldKeyboardHost::Settings> settings = HeldKeyboardHost::Settings { .hotkey = "Ctrl+Alt+V", .english = true };
        std::vector<HintTexts> shown;
        std::vector<std::string> log;
        HeldKeyboardHint hint { {
            .now_ms = [this] { return now; },
            .host = std::make_shared<RigDesk>(*this),
            .diagnostic_log = [this](std::string_view l) { log.emplace_back(l); },
        } };

        // Holds the keyboard for `ms`, probing every 500 ms, then lets go.
        void hold_for(std::uint64_t ms)
        {
            held = true;
            for (std::uint64_t t = 0; t <= ms; t += 500) {
                hint.pass();
                now += 500;
            }
            if (ms % 500) {
                now += ms % 500 - 500;
                hint.pass();
            }
            held = false;
            hint.pass();
            now += 500;
        }
        bool logged_prefix(std::string_view prefix) const
        {
            return std::ranges::any_of(log, [&](auto& l) { return l.starts_with(prefix); });
        }
    };

    bool RigDesk::keyboard_held_elsewhere() { return rig.held; }
    std::string RigDesk::foreground_app() { return rig.app; }
    bool RigDesk::region_session_recent() { return rig.recent; }
    std::optional<HeldKeyboardHost::Settings> RigDesk::settings() { return rig.settings; }
    void RigDesk::show(const HintTexts& t) { rig.shown.push_back(t); }
    void RigDesk::count_shown() { ++rig.settings->shown; }

    TEST(HeldKeyboardHint, WaitsFourSecondsOfHoldBeforeSayingAnything)
    {
        HintRig short_hold;
        short_hold.hold_for(3'900);
        EXPECT_TRUE(short_hold.log.empty());
        EXPECT_TRUE(short_hold.shown.empty());

        HintRig long_hold;
        long_hold.hold_for(4'000);
        ASSERT_EQ(long_hold.shown.size(), 1u);
        EXPECT_EQ(long_hold.shown[0].title, "remmina is holding the keyboard");
        EXPECT_NE(long_hold.shown[0].body.find("Ctrl+Alt+V works again"), std::string::npos);
        EXPECT_TRUE(long_hold.logged_prefix("[uipi] keyboard HELD by another client app=remmina"));
    }

    TEST(HeldKeyboardHint, SkipReasonsAndTheLifetimeLimit)
    {
        HintRig rig;
        rig.hold_for(5'000);
        rig.hold_for(5'000);
        EXPECT_EQ(rig.log.back(), "[uipi] hint skipped for remmina: already hinted for this app this session");
        rig.app = "game";
        rig.recent = true;
        rig.hold_for(5'000);
        EXPECT_EQ(rig.log.back(), "[uipi] hint skipped for game: region session active");
        rig.recent = false;
        rig.hold_for(5'000);
        EXPECT_EQ(rig.shown.size(), 2u);
        rig.app = "locker";
        rig.hold_for(5'000);
        EXPECT_EQ(rig.log.back(), "[uipi] hint skipped for locker: lifetime limit reached");
        rig.settings->enabled = false;
        rig.app = "other";
        rig.hold_for(5'000);
        EXPECT_EQ(rig.log.back(), "[uipi] hint skipped for other: hint disabled in settings");
        EXPECT_EQ(rig.hint.seen(), (std::vector<std::string> { "remmina", "game", "locker", "other" }));
    }

    TEST(HeldKeyboardHint, WaitsForTheSettings)
    {
        HintRig rig;
        rig.settings.reset();
        rig.held = true;
        for (int i = 0; i < 10; ++i) {
            rig.hint.pass();
            rig.now += 500;
        }
        EXPECT_TRUE(rig.log.empty());
        rig.settings = HeldKeyboardHost::Settings {};
        rig.hint.pass();
        ASSERT_EQ(rig.shown.size(), 1u);
        EXPECT_EQ(rig.shown[0].title, "remmina がキーボードを占有しています");
    }

    TEST(HeldKeyboardHint, AcceleratorsAreShownInDisplayForm)
    {
        EXPECT_EQ(display_accelerator("Ctrl+Alt+KeyV"), "Ctrl+Alt+V");
        EXPECT_EQ(display_accelerator("Control + Shift + Digit7"), "Ctrl+Shift+7");
        EXPECT_EQ(display_accelerator("Super+PrintScreen"), "Win+PrintScreen");
        EXPECT_EQ(display_accelerator("Meta+KeyVV"), "Win+KeyVV");
    }


    // The hint names the combination of the first slot (Ctrl, Shift, Alt)
    // whose action has one; a popup action counts only while the popup is on.
    TEST(HeldKeyboardHint, NamesTheFirstSlotWithACombination)
    {
        struct Case {
            std::string_view ctrl, shift, alt, ocr;
            bool popup;
            std::string_view expected;
        };
        const Case cases[] = {
            { "ocr", "off", "off", "Ctrl+Shift+PrintScreen", true, "Ctrl+Shift+PrintScreen" },
            { "ocr", "region", "off", "", true, "PrintScreen" },
            { "off", "off", "clipboard", "", true, "Win+V" },
            { "clipboard", "off", "off", "", false, "" },
            { "off", "off", "off", "Ctrl+KeyO", true, "" },
            { "nonsense", "ocr", "off", "Control+Alt+Digit5", true, "Ctrl+Alt+5" },
        };
        for (const auto& c : cases) {
            settings::AppSettings record;
            record.double_ctrl_action = c.ctrl;
            record.double_shift_action = c.shift;
            record.double_alt_action = c.alt;
            record.hotkeys.ocr = c.ocr;
            record.hotkeys.clipboard_popup = "Meta+KeyV";
            record.clipboard_popup_enabled = c.popup;
            EXPECT_EQ(held_keyboard_hint_hotkey(record), c.expected) << c.ctrl << "/" << c.shift << "/" << c.alt;
        }
    }
}
}
