#include "settings/save_settings.h"
#include "settings/secret_settings.h"
#include "settings/settings_store.h"
#include "settings/settings_support.h"

#include "ocr/translate_support.h"

#include <gtest/gtest.h>

namespace orvane::settings {
namespace {

    namespace fs = std::filesystem;
    using testing::read_file;
    using testing::ScratchHome;

    constexpr std::string_view k_account = "vlc_http_password";

    std::string stored(const ocr::testing::MemoryCredentialStore& store)
    {
        return store.entry(k_account).value_or("<none>");
    }

    // A password an older settings.json holds leaves the file for the store,
    // except when the store refuses it: then nothing is lost.
    TEST(SecretSettings, APasswordInAnOlderFileMovesIntoTheStoreOrStaysWhereItWas)
    {
        struct Case {
            const char* name;
            std::string in_file;
            bool store_refuses;
            std::string file_after, record_after, store_after;
            bool failed;
        };
        const Case cases[] = {
            { "moved", "vlc-secret", false, "", "", "vlc-secret", false },
            { "store refuses", "vlc-secret", true, "vlc-secret", "vlc-secret", "<none>", true },
            { "nothing to move", "", false, "", "", "<none>", false },
        };
        for (const auto& c : cases) {
            ScratchHome home;
            AppSettings record;
            record.language = "en";
            record.theme = "dark";
            record.vlc_http_password = c.in_file;
            ASSERT_TRUE(write_settings(home.folders(), record));
            const std::string before = read_file(home.settings_file());
            auto store = std::make_shared<ocr::testing::MemoryCredentialStore>();
            store->set_unreachable(c.store_refuses);

            SettingsState state(home.folders(), *load_settings(home.folders()), store);
            auto moved = state.move_secrets_out();

            EXPECT_EQ(moved.failures.empty(), !c.failed) << c.name;
            EXPECT_EQ(state.current().vlc_http_password, c.record_after) << c.name;
            EXPECT_EQ(stored(*store), c.store_after) << c.name;
            auto reloaded = load_settings(home.folders());
            ASSERT_TRUE(reloaded) << c.name;
            EXPECT_EQ(reloaded->vlc_http_password, c.file_after) << c.name;
            EXPECT_EQ(reloaded->theme, "dark") << c.name << ": another key was lost";
            if (c.file_after == c.in_file) {
                EXPECT_EQ(read_file(home.settings_file()), before) << c.name << ": the file was written";
            }
            EXPECT_FALSE(fs::exists(home.data_folder() / "settings.json.tmp")) << c.name;
        }
    }

    // A record that brings a new password (an imported file) keeps it only in
    // the store; a store that refuses fails the save and changes nothing. A
    // password that stayed in the record is no new one: saves of other keys go on.
    TEST(SecretSettings, ANewPasswordIsKeptOnlyInTheStoreAndARefusalChangesNothing)
    {
        ScratchHome home;
        auto store = std::make_shared<ocr::testing::MemoryCredentialStore>();
        SettingsState state(home.folders(), AppSettings {}, store);
        ASSERT_TRUE(state.update([](AppSettings& r) { r.vlc_http_password = "typed-in-a-file"; }));
        EXPECT_EQ(stored(*store), "typed-in-a-file");
        EXPECT_EQ(state.current().vlc_http_password, "");
        EXPECT_EQ(read_file(home.settings_file()).find("typed-in-a-file"), std::string::npos);

        store->set_unreachable(true);
        const std::string before = read_file(home.settings_file());
        auto refused = state.update([](AppSettings& r) {
            r.vlc_http_password = "second";
            r.theme = "dark";
        });
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("secret store"), std::string::npos) << refused.error();
        EXPECT_EQ(refused.error().find("second"), std::string::npos) << "the refusal shows the password";
        EXPECT_EQ(read_file(home.settings_file()), before);
        EXPECT_EQ(state.current().theme, AppSettings {}.theme);
        EXPECT_EQ(stored(*store), "typed-in-a-file");

        ScratchHome legacy;
        AppSettings old;
        old.vlc_http_password = "from-an-older-file";
        SettingsState kept(legacy.folders(), old, store);
        ASSERT_TRUE(kept.update([](AppSettings& r) { r.theme = "dark"; }));
        EXPECT_EQ(kept.current().vlc_http_password, "from-an-older-file");
    }

    TEST(SecretSettings, TheSettingsViewCannotPutAPasswordIntoTheRecord)
    {
        AppSettings current;
        AppSettings incoming;
        incoming.vlc_http_password = "typed";
        incoming.vlc_http_port = 9090;
        auto saved = record_to_save(incoming, current, SaveSource::settings_view);
        EXPECT_EQ(saved.vlc_http_password, "");
        EXPECT_EQ(saved.vlc_http_port, 9090);
    }

}
}
