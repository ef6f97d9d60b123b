// The clip popup's navigation keys over a shortcut service of the test's
// own: which keys a popup without the focus takes and gives back, what it
// leaves to other holders, and when it closes instead.

#include "clipboard/clip_nav.h"
#include "platform/key_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvane::clipboard {
namespace {

    std::uint32_t code(std::string_view name) { return platform::key_code_for_name(name).value_or(0); }

    // Keys another client holds cannot be taken; keys another part of the
    // program holds are registered already.
    struct Shortcuts final : platform::GlobalShortcuts {
        std::set<std::uint32_t> registered;
        std::set<std::uint32_t> held_elsewhere;
        std::expected<void, platform::ShortcutError> register_shortcut(platform::Shortcut s) override
        {
            if (held_elsewhere.contains(s.key))
                return std::unexpected(platform::ShortcutError { platform::ShortcutRefusal::held_elsewhere, "held" });
            registered.insert(s.key);
            return {};
        }
        bool is_registered(platform::Shortcut s) const override { return registered.contains(s.key); }
        std::expected<void, std::string> unregister(platform::Shortcut s) override
        {
            registered.erase(s.key);
            return {};
        }
        std::expected<void, std::string> unregister_all() override
        {
            registered.clear();
            return {};
        }
        void set_handler(Handler) override { }
    };

    struct NavDesk {
        ClipPopupState state;
        Shortcuts keys;
        std::uint64_t now = 100'000;
        bool pinned = false, paused = false, key_held = false, overlay = false;
        int hides = 0, focus_takes = 0, watches = 0;
        std::vector<std::string> logs;
        ClipNavKeys nav { state,
            {
                .shortcuts = &keys,
                .now_ms = [this] { return now; },
                .pinned = [this] { return pinned; },
                .paused = [this] { return paused; },
                .key_held = [this] { return key_held; },
                .overlay_owns_keys = [this] { return overlay; },
                .hide = [this] {
                    ++hides;
                    state.shown = false;
                    state.no_activate = false;
                },
                .take_focus = [this] {
                    ++focus_takes;
                    state.no_activate = false;
                },
                .spawn_key_watch = [this] { ++watches; },
                .log = [this](std::string_view line) { logs.emplace_back(line); },
            } };

        void show_without_focus()
        {
            state.shown = true;
            state.no_activate = true;
            state.last_activity_ms = now;
        }
        void close()
        {
            state.shown = false;
            state.no_activate = false;
        }
        bool logged(std::string_view line) const
        {
            for (const auto& l : logs)
                if (l == line)
                    return true;
            return false;
        }
        std::set<std::uint32_t> all_ten() const
        {
            std::set<std::uint32_t> out;
            for (auto n : nav_base_keys)
                out.insert(code(n));
            for (auto n : nav_side_keys)
                out.insert(code(n));
            return out;
        }
    };

    TEST(ClipNavKeys, APopupWithoutFocusTakesAllTenKeysAndGivesThemBack)
    {
        NavDesk d;
        d.show_without_focus();
        d.nav.run(true);
        EXPECT_TRUE(d.nav.on());
        EXPECT_EQ(d.keys.registered, d.all_ten());
        EXPECT_TRUE(d.logged("[clip-nav] on"));
        EXPECT_TRUE(d.logged("[clip-nav] side keys held=0b1111111 (was 0b0000000) wanted=true"));
        EXPECT_EQ(d.nav.held_side_key(code("Slash")), 6);

        d.close();
        d.nav.run(false);
        EXPECT_FALSE(d.nav.on());
        EXPECT_TRUE(d.keys.registered.empty());
        EXPECT_TRUE(d.logged("[clip-nav] off"));
        EXPECT_TRUE(d.logged("[clip-nav] side keys held=0b0000000 (was 0b1111111) wanted=false"));
    }

    TEST(ClipNavKeys, AFocusedPopupTakesNothing)
    {
        NavDesk d;
        d.state.shown = true;
        d.nav.run(true);
        EXPECT_FALSE(d.nav.on());
        EXPECT_TRUE(d.keys.registered.empty());
        EXPECT_TRUE(d.logs.empty());
    }

    TEST(ClipNavKeys, EnterHeldByAnotherAppMakesThePopupTakeTheFocus)
    {
        NavDesk d;
        d.keys.held_elsewhere = { code("Enter") };
        d.show_without_focus();
        d.nav.run(true);
        EXPECT_FALSE(d.nav.on());
        EXPECT_EQ(d.focus_takes, 1);
        EXPECT_TRUE(d.logged("[clip-nav] on FAILED (a key is held by another app) -> take focus"));
        EXPECT_TRUE(d.keys.registered.empty()) << "the arrows this attempt took went back, and no side key was taken";
        EXPECT_EQ(d.nav.side_mask(), 0);
    }

    TEST(ClipNavKeys, KeysOtherPartsHoldStayTheirs)
    {
        NavDesk d;
        d.keys.registered = { code("Tab") };
        d.show_without_focus();
        d.nav.run(true);
        EXPECT_EQ(d.nav.side_mask(), 0b1111011) << "bit 2 (Tab) is not the popup's";
        EXPECT_EQ(d.nav.held_side_key(code("Tab")), -1);
        d.close();
        d.nav.run(false);
        EXPECT_EQ(d.keys.registered, std::set<std::uint32_t> { code("Tab") });
    }

    TEST(ClipNavKeys, TheOverlayKeepsEnterAndTheArrowsWhenThePopupCloses)
    {
        NavDesk d;
        d.show_without_focus();
        d.nav.run(true);
        d.overlay = true;
        d.close();
        d.nav.run(false);
        EXPECT_FALSE(d.nav.on());
        EXPECT_FALSE(d.logged("[clip-nav] off"));
        for (auto name : nav_base_keys)
            EXPECT_TRUE(d.keys.registered.contains(code(name))) << name;
        for (auto name : nav_side_keys)
            EXPECT_FALSE(d.keys.registered.contains(code(name))) << name;
    }

    TEST(ClipNavKeys, AHeldKeyDefersTheRelease)
    {
        NavDesk d;
        d.show_without_focus();
        d.nav.run(true);
        d.close();
        d.key_held = true;
        d.nav.run(true);
        EXPECT_TRUE(d.logged("[clip-nav] a held key is still down -> release after it is up"));
        EXPECT_EQ(d.watches, 1);
        EXPECT_EQ(d.keys.registered, d.all_ten()) << "nothing given back while the key is down";
        d.nav.run(false);
        EXPECT_TRUE(d.keys.registered.empty()) << "the key watch's run releases them, held or not";
    }

    TEST(ClipNavKeys, IdleAndPausedPopupsClose)
    {
        struct Case {
            const char* what;
            std::uint64_t idle_ms;
            bool pinned, paused;
            int hides;
            bool keys_taken;
        };
        const Case cases[] = {
            { "active a moment ago", 1'000, false, false, 0, true },
            { "exactly at the limit", 45'000, false, false, 0, true },
            { "idle past the limit", 45'001, false, false, 1, false },
            { "idle but pinned", 90'000, true, false, 0, true },
            { "hotkeys paused", 0, false, true, 1, false },
        };
        for (const auto& c : cases) {
            NavDesk d;
            d.show_without_focus();
            d.state.last_activity_ms = d.now - c.idle_ms;
            d.pinned = c.pinned;
            d.paused = c.paused;
            d.nav.run(true);
            EXPECT_EQ(d.hides, c.hides) << c.what;
            EXPECT_EQ(d.nav.on(), c.keys_taken) << c.what;
        }
    }

    TEST(ClipNavKeys, SideMaskText)
    {
        EXPECT_EQ(side_mask_text(0), "0b0000000");
        EXPECT_EQ(side_mask_text(0b0000011), "0b0000011");
        EXPECT_EQ(side_mask_text(0b1111111), "0b1111111");
    }

}
}
