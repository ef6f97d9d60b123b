#include "settings/legacy_move.h"

#include "app/log_support.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvane::settings {
namespace {

    namespace fs = std::filesystem;
    using testing::read_file;
    using testing::ScratchHome;
    using testing::write_file;

    // An older installation: settings, a nested folder, the web view's data and
    // links at the top and inside.
    class LegacyMove : public ::testing::Test {
    protected:
        void SetUp() override
        {
            m_new = m_home.data_folder();
            m_old = m_new.parent_path() / "dev.merrow.velstrand";
            fs::create_directories(m_old / "templates/nested");
            fs::create_directories(m_old / "EBWebView/Default");
            write_file(m_old / "settings.json", "{\"theme\":\"old\"}");
            write_file(m_old / "history.db", "old history");
            write_file(m_old / "templates/nested/a.txt", "old a");
            write_file(m_old / "EBWebView/Default/cache", "web");
            write_file(m_home.home() / "outside.txt", "outside");
            fs::create_symlink(m_home.home() / "outside.txt", m_old / "link.txt");
            fs::create_directory_symlink(m_home.home(), m_old / "templates/home-link");
        }

        std::string migrate()
        {
            orvane::testing::ScratchLogs logs;
            migrate_legacy_app_data(m_home.folders());
            return logs.stderr_text();
        }

        std::string done_line() const
        {
            return "[migrate] migrated legacy appdata (excl. EBWebView) " + m_old.string() + " -> "
                + m_new.string() + "\n";
        }

        ScratchHome m_home;
        fs::path m_new;
        fs::path m_old;
    };

    TEST_F(LegacyMove, CopiesEverythingButTheWebViewDataAndLinks)
    {
        EXPECT_EQ(migrate(), done_line());
        EXPECT_EQ(read_file(m_new / "settings.json"), "{\"theme\":\"old\"}");
        EXPECT_EQ(read_file(m_new / "history.db"), "old history");
        EXPECT_EQ(read_file(m_new / "templates/nested/a.txt"), "old a");
        EXPECT_FALSE(fs::exists(m_new / "EBWebView"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(m_new / "link.txt")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(m_new / "templates/home-link")));
        EXPECT_TRUE(fs::exists(m_old / "settings.json")) << "the old folder stays";
    }

    TEST_F(LegacyMove, NeverOverwritesFilesAlreadyInTheNewFolder)
    {
        fs::create_directories(m_new / "templates/nested");
        write_file(m_new / "history.db", "new history");
        write_file(m_new / "templates/nested/a.txt", "new a");
        EXPECT_EQ(migrate(), done_line());
        EXPECT_EQ(read_file(m_new / "history.db"), "new history");
        EXPECT_EQ(read_file(m_new / "templates/nested/a.txt"), "new a");
        EXPECT_EQ(read_file(m_new / "settings.json"), "{\"theme\":\"old\"}");
    }

    TEST_F(LegacyMove, AFailedEntryIsReportedAndTheRestStillCopied)
    {
        fs::create_directories(m_new / "history.db");
        std::string lines = migrate();
        EXPECT_TRUE(lines.starts_with("[migrate] copy history.db failed (continuing): ")) << lines;
        EXPECT_TRUE(lines.ends_with(done_line())) << lines;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
        EXPECT_EQ(read_file(m_new / "templates/nested/a.txt"), "old a");
        EXPECT_TRUE(fs::exists(m_new / "settings.json"));
    }

    TEST_F(LegacyMove, DoesNothingWhenThereIsNothingToMove)
    {
        fs::create_directories(m_new);
        write_file(m_new / "settings.json", "{}");
        EXPECT_EQ(migrate(), "");
        EXPECT_FALSE(fs::exists(m_new / "history.db"));

        fs::remove(m_new / "settings.json");
        fs::remove(m_old / "settings.json");
        EXPECT_EQ(migrate(), "");
        EXPECT_FALSE(fs::exists(m_new / "history.db"));
    }

}
}
