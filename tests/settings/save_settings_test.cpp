#include "settings/save_settings.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane::settings {
namespace {

    using testing::read_file;
    using testing::RecordingEffects;
    using testing::ScratchHome;

    // The calls every successful save makes, around the conditional ones.
    std::vector<std::string> save_calls(const AppSettings& saved, std::vector<std::string> after_audio_mix,
        std::vector<std::string> before_edge_wake)
    {
        std::vector<std::string> calls {
            "apply_replay_seconds(" + std::to_string(saved.video_replay_seconds) + ")",
            "publish_live_audio_mix("
                + std::to_string(live_audio_mix_word(
                    saved.video_system_gain, saved.video_mic_gain, saved.video_audio_auto_level))
                + ")",
        };
        calls.insert(calls.end(), after_audio_mix.begin(), after_audio_mix.end());
        calls.insert(calls.end(),
            {
                "start_library_watcher",
                std::string("apply_capture_dock(") + (saved.capture_dock ? "true" : "false") + ")",
                "emit dock-config \"" + saved.dock_corner + "\"",
                "load_shutter_sound",
                std::string("set_safe_capture(") + (saved.video_safe_capture ? "true" : "false") + ")",
            });
        calls.insert(calls.end(), before_edge_wake.begin(), before_edge_wake.end());
        calls.insert(calls.end(),
            { "spawn_edge_wake", "apply_sync_switch", "spawn_clipboard_sync_setup", "spawn_sync_meta_setup",
                "register_all_hotkeys" });
        return calls;
    }

    class SaveSettings : public ::testing::Test {
    protected:
        AppSettings start_record()
        {
            AppSettings record;
            record.language = "ja";
            return record;
        }

        ScratchHome m_home;
        SettingsState m_state { m_home.folders(), start_record() };
        RecordingEffects m_effects;
    };

    TEST_F(SaveSettings, ChangedKeysDecideWhichEffectsRunInTheFixedOrder)
    {
        struct Case {
            const char* name;
            std::function<void(AppSettings&)> change;
            std::vector<std::string> after_audio_mix;
            std::vector<std::string> before_edge_wake;
            bool popup_open = false;
        };
        const Case cases[] = {
            { "nothing changed", [](AppSettings&) {}, {}, {} },
            { "dock corner only", [](AppSettings& r) { r.dock_corner = "top-left"; }, {}, {} },
            { "language ja to en", [](AppSettings& r) { r.language = "en"; }, {}, { "refresh_tray_menu" } },
            { "replay length", [](AppSettings& r) { r.video_replay_seconds = 60; }, {},
                { "refresh_tray_menu" } },
            { "capture dock on", [](AppSettings& r) { r.capture_dock = true; }, {}, { "refresh_tray_menu" } },
            { "microphone device", [](AppSettings& r) { r.video_audio_mic_device = "mic-2"; },
                { "restart_level_monitor" }, {} },
            { "templates sync on", [](AppSettings& r) { r.templates_sync_enabled = true; },
                { "templates_sync_setting_changed(false, true)", "relocate_vault_meta(false, true)" }, {} },
            { "palette sync off", [](AppSettings& r) { r.palette_sync_enabled = false; },
                { "switch_palette_sync(true, false)" }, {} },
            { "popup open", [](AppSettings& r) { r.clip_popup_corner_radius = 40; }, {},
                { "apply_clip_popup_corner_radius(24)",
                    R"(emit clip-popup-geom {"panelW":340.0,"radius":24.0,"tooltip":true})" },
                true },
            { "gains, audio and tray together",
                [](AppSettings& r) {
                    r.video_system_gain = 0;
                    r.video_safe_capture = true;
                    r.templates_sync_enabled = true;
                },
                { "restart_level_monitor", "templates_sync_setting_changed(false, true)",
                    "relocate_vault_meta(false, true)" },
                { "refresh_tray_menu" } },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ScratchHome home;
            AppSettings before = start_record();
            SettingsState state(home.folders(), before);
            RecordingEffects effects;
            effects.popup_open = c.popup_open;
            AppSettings sent = before;
            c.change(sent);
            ASSERT_TRUE(save_settings(state, effects, effects, sent, SaveSource::settings_view));
            EXPECT_EQ(effects.calls(), save_calls(sent, c.after_audio_mix, c.before_edge_wake));
            EXPECT_EQ(state.current(), sent);
            EXPECT_EQ(read_file(home.settings_file()), *settings_to_pretty_json(sent));
        }
    }

    TEST_F(SaveSettings, LanguageFlagFollowsTheSavedRecord)
    {
        EXPECT_FALSE(m_state.ui_language_flag().english());
        AppSettings sent = m_state.current();
        sent.language = "en";
        ASSERT_TRUE(save_settings(m_state, m_effects, m_effects, sent, SaveSource::settings_view));
        EXPECT_TRUE(m_state.ui_language_flag().english());
        sent.language = "EN";
        ASSERT_TRUE(save_settings(m_state, m_effects, m_effects, sent, SaveSource::settings_view));
        EXPECT_FALSE(m_state.ui_language_flag().english());
    }

    TEST_F(SaveSettings, FailedWriteChangesNothingAndSendsNothing)
    {
        AppSettings sent = m_state.current();
        sent.language = "en";
        sent.video_replay_seconds = 90;
        sent.dock_corner = "top-right";
        ASSERT_TRUE(
            save_settings(m_state, m_effects, m_effects, m_state.current(), SaveSource::settings_view));
        const std::string file_before = read_file(m_home.settings_file());
        const AppSettings record_before = m_state.current();
        m_effects.clear();
        m_home.block_writes();

        auto saved = save_settings(m_state, m_effects, m_effects, sent, SaveSource::settings_view);

        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), (m_home.settings_file().string() + ": Is a directory"));
        EXPECT_EQ(m_state.current(), record_before);
        EXPECT_FALSE(m_state.ui_language_flag().english());
        EXPECT_EQ(read_file(m_home.settings_file()), file_before);
        EXPECT_TRUE(m_effects.calls().empty());
    }

    TEST_F(SaveSettings, GainsAreStoredAsSentAndClampedOnlyInTheAudioWord)
    {
        AppSettings sent = m_state.current();
        sent.video_system_gain = 0;
        sent.video_mic_gain = 5000;
        ASSERT_TRUE(save_settings(m_state, m_effects, m_effects, sent, SaveSource::settings_view));
        EXPECT_EQ(m_state.current().video_system_gain, 0u);
        EXPECT_EQ(m_state.current().video_mic_gain, 5000u);
        const std::uint64_t expected = 25 | std::uint64_t(1000) << 16 | std::uint64_t(1) << 33;
        EXPECT_EQ(m_effects.calls()[1], "publish_live_audio_mix(" + std::to_string(expected) + ")");
        EXPECT_EQ(live_audio_mix_word(100, 100, true), 100 | 100u << 16 | std::uint64_t(3) << 32);
    }

    TEST_F(SaveSettings, NormalisesSegmentLengthAndKeepsTheManualStartMarker)
    {
        struct Case {
            std::uint32_t sent;
            std::uint32_t stored;
        };
        for (Case c : { Case { 0, 10 }, Case { 1000, 600 }, Case { 600, 600 }, Case { 1, 1 } }) {
            AppSettings sent = m_state.current();
            sent.video_segment_minutes = c.sent;
            sent.video_manual_start_defaulted = false;
            for (SaveSource source : { SaveSource::settings_view, SaveSource::import_file }) {
                ASSERT_TRUE(save_settings(m_state, m_effects, m_effects, sent, source));
                EXPECT_EQ(m_state.current().video_segment_minutes, c.stored);
                EXPECT_TRUE(m_state.current().video_manual_start_defaulted);
            }
        }
    }

    // Keys the back end writes on its own must survive a save from a view that
    // loaded the record before they changed.
    TEST_F(SaveSettings, ViewSaveKeepsBackEndKeysButImportReplacesThem)
    {
        AppSettings stale_view = m_state.current();
        ASSERT_TRUE(m_state.update([](AppSettings& r) {
            r.last_region = Region { 1, 2, 3, 4 };
            r.editor_macro_shortcuts = { { "m1", "Ctrl+K" } };
            r.clip_popup_width = 500;
            r.clipboard_popup_max_height = 700;
            r.hotkeys_enabled = false;
            r.printscreen_auto_freed = true;
            r.elevated_hint_shown = 1;
            r.save_dir_2 = "/shots/two";
            r.save_slot = 2;
        }));
        const AppSettings current = m_state.current();
        stale_view.save_dir_2 = "/shots/two";
        stale_view.theme = "dark";

        ASSERT_TRUE(save_settings(m_state, m_effects, m_effects, stale_view, SaveSource::settings_view));
        AppSettings kept = current;
        kept.theme = "dark";
        EXPECT_EQ(m_state.current(), kept);

        ASSERT_TRUE(save_settings(m_state, m_effects, m_effects, stale_view, SaveSource::import_file));
        EXPECT_EQ(m_state.current(), stale_view);
    }

    TEST(RecordToSave, SharedKeysFollowTheirRules)
    {
        AppSettings current;
        current.save_dir_3 = "/three";
        current.save_slot = 3;
        current.elevated_hint_shown = 2;
        current.elevated_hint_enabled = false;

        AppSettings cleared = current;
        cleared.save_dir_3 = std::nullopt;
        cleared.save_slot = 1;
        cleared.elevated_hint_enabled = true;
        cleared.elevated_hint_shown = 0;
        AppSettings saved = record_to_save(cleared, current, SaveSource::settings_view);
        EXPECT_EQ(saved.save_slot, 1u) << "clearing the active slot's folder moves to slot 1";
        EXPECT_EQ(saved.elevated_hint_shown, 0u) << "the view may reset the hint count";

        AppSettings stale = current;
        stale.save_slot = 1;
        stale.elevated_hint_shown = 0;
        saved = record_to_save(stale, current, SaveSource::settings_view);
        EXPECT_EQ(saved.save_slot, 3u);
        EXPECT_EQ(saved.elevated_hint_shown, 2u);

        AppSettings empty_folder = current;
        empty_folder.save_dir_3 = "";
        EXPECT_EQ(record_to_save(empty_folder, current, SaveSource::settings_view).save_slot, 3u)
            << "the view's own slot stays when it does not clear the folder";
    }

}
}
