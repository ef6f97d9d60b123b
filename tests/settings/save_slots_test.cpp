#include "settings/save_slots.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>

namespace orvane::settings {
namespace {

    using testing::read_file;
    using testing::RecordingEffects;
    using testing::ScratchHome;

    AppSettings english_record()
    {
        AppSettings record;
        record.language = "en";
        return record;
    }

    class SaveSlots : public ::testing::Test {
    protected:
        void start(AppSettings record)
        {
            m_state.emplace(m_home.folders(), std::move(record));
            ASSERT_TRUE(m_state->update([](AppSettings&) {}));
            m_effects.clear();
        }
        std::string file() const { return read_file(m_home.settings_file()); }

        ScratchHome m_home;
        std::optional<SettingsState> m_state;
        RecordingEffects m_effects;
    };

    TEST_F(SaveSlots, SetSlotRefusesBadOrUnsetSlotsAndChangesNothing)
    {
        AppSettings record = english_record();
        record.save_dir_2 = "";
        start(record);
        const std::string before = file();
        struct Case {
            std::uint32_t slot;
            const char* error;
        };
        const Case cases[] = {
            { 0, "Invalid save-folder slot" },
            { 4, "Invalid save-folder slot" },
            { 2, "Save folder 2 is not set. Add it under \"Save folder 2\" in Settings." },
            { 3, "Save folder 3 is not set. Add it under \"Save folder 3\" in Settings." },
        };
        for (const Case& c : cases) {
            EXPECT_EQ(set_save_slot(*m_state, m_effects, m_effects, c.slot).error(), c.error) << c.slot;
        }
        EXPECT_EQ(file(), before);
        EXPECT_EQ(m_state->current().save_slot, 1u);
        EXPECT_TRUE(m_effects.calls().empty());
    }

    TEST_F(SaveSlots, MessagesAreJapaneseUnlessTheLanguageIsEnglish)
    {
        AppSettings record;
        record.language = "ja";
        start(record);
        EXPECT_EQ(set_save_slot(*m_state, m_effects, m_effects, 9).error(), "不正な保存先スロットです");
        EXPECT_EQ(set_save_slot(*m_state, m_effects, m_effects, 3).error(),
            "保存先3が未設定です。設定画面の「保存先3」で登録してください");
        EXPECT_EQ(cycle_save_slot(*m_state, m_effects, m_effects).error(),
            "保存先2/3が未設定です。設定画面で登録してください");
    }

    TEST_F(SaveSlots, SetSlotWritesRestartsTheWatcherAndTellsThePagesEvenForTheActiveSlot)
    {
        start(english_record());
        EXPECT_EQ(set_save_slot(*m_state, m_effects, m_effects, 1).value(), 1u);
        EXPECT_EQ(m_effects.calls(),
            (std::vector<std::string> {
                "start_library_watcher", "emit save-slot-changed 1", "bump_library_rev" }));
        EXPECT_EQ(file(), *settings_to_pretty_json(m_state->current()));
    }

    TEST_F(SaveSlots, FailedWriteKeepsTheOldSlotAndSendsNothing)
    {
        AppSettings record = english_record();
        record.save_dir_2 = "/shots/2";
        start(record);
        m_home.block_writes();
        EXPECT_FALSE(set_save_slot(*m_state, m_effects, m_effects, 2));
        EXPECT_EQ(m_state->current().save_slot, 1u);
        EXPECT_TRUE(m_effects.calls().empty());
    }

    TEST_F(SaveSlots, CycleVisitsTheSetSlotsInOrderAndNotifies)
    {
        struct Case {
            const char* name;
            OptionalFolder second;
            OptionalFolder third;
            std::uint32_t active;
            std::vector<std::uint32_t> next;
        };
        const Case cases[] = {
            { "both set", "/2", "/3", 1, { 2, 3, 1, 2 } },
            { "only slot 2", "/2", std::nullopt, 1, { 2, 1, 2 } },
            { "only slot 3", std::nullopt, "/3", 1, { 3, 1, 3 } },
            { "active slot 3 was cleared", "/2", std::nullopt, 3, { 2, 1 } },
            { "slot 2 emptied, slot 3 set", "", "/3", 2, { 3, 1 } },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ScratchHome home;
            AppSettings record = english_record();
            record.save_dir_2 = c.second;
            record.save_dir_3 = c.third;
            record.save_slot = c.active;
            SettingsState state(home.folders(), record);
            for (std::uint32_t expected : c.next) {
                RecordingEffects effects;
                EXPECT_EQ(cycle_save_slot(state, effects, effects).value(), expected);
                EXPECT_EQ(state.current().save_slot, expected);
                const char* body = expected == 1 ? "Main save folder"
                    : expected == 2              ? "Save folder 2"
                                                 : "Save folder 3";
                EXPECT_EQ(effects.calls().back(),
                    std::string("show_notification(Switched save folder, ") + body + ")");
            }
        }
    }

    TEST_F(SaveSlots, CycleWithoutExtraFoldersFailsWithoutNotification)
    {
        AppSettings record = english_record();
        record.save_dir_2 = "";
        start(record);
        EXPECT_EQ(cycle_save_slot(*m_state, m_effects, m_effects).error(),
            "Save folders 2 and 3 are not set. Add them in Settings.");
        EXPECT_TRUE(m_effects.calls().empty());
    }

    TEST_F(SaveSlots, LastRegionIsStoredExactlyAndWritten)
    {
        start(english_record());
        remember_last_region(*m_state, Region { 4294967295u, 0, 640, 480 });
        EXPECT_EQ(m_state->current().last_region, (Region { 4294967295u, 0, 640, 480 }));
        EXPECT_NE(file().find("\"last_region\": [\n    4294967295,"), std::string::npos);
    }

    TEST(DefaultSaveDir, IsOrvaneInsidePictures)
    {
        ScratchHome home;
        EXPECT_EQ(default_save_dir(home.folders()), home.home() / "Pictures/Orvane");
        EXPECT_EQ(default_save_dir(testing::UnresolvableFolders()), std::nullopt);
    }

}
}
