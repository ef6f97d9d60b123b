#include "input/desktop/shell_helpers.h"

#include "platform/fakes.h"
#include "settings/save_folder.h"
#include "shell/handed_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/stat.h>

namespace orvane::input {
namespace {

    // Records what would have been started; names in `programs` sniff as programs.
    class FakeFileManager final : public platform::FileManager {
    public:
        std::vector<std::string> calls;
        std::set<std::string> programs;

        std::expected<void, std::string> show_folder(const fs::path& folder) override { return note("folder", folder); }
        std::expected<void, std::string> show_item(const fs::path& item) override { return note("item", item); }
        std::expected<void, std::string> show_item_properties(const fs::path& item) override
        {
            return note("properties", item);
        }
        std::expected<void, std::string> open_default(const fs::path& file) override { return note("open", file); }
        bool runs_as_program(const fs::path& file) override { return programs.contains(file.filename().string()); }

    private:
        std::expected<void, std::string> note(const char* what, const fs::path& path)
        {
            calls.push_back(std::string(what) + " " + path.string());
            return {};
        }
    };

    // A save folder with a few files, and a folder beside it that pages never see.
    struct HelperDesk {
        testing::ScratchFolder scratch;
        fs::path saves = scratch.path() / "saves";
        fs::path outside = scratch.path() / "outside";
        FakeFileManager manager;
        bool english = false;

        HelperDesk()
        {
            fs::create_directories(saves / "sub");
            fs::create_directories(outside);
            for (const char* name : { "shot.png", "run.desktop", "script.txt", "tool" })
                std::ofstream(saves / name) << "x";
            std::ofstream(outside / "secret.png") << "x";
            ::chmod((saves / "tool").c_str(), 0755);
            fs::create_symlink(outside / "secret.png", saves / "link.png");
            manager.programs.insert("script.txt");
        }

        // The saves folder is the only one opened, and what was handed over;
        // the active one is below it.
        shell::HandedPaths handed;
        struct Folders : HelperFolders {
            HelperDesk& desk;
            std::vector<fs::path> notices;
            Folders(HelperDesk& d, std::vector<fs::path> n)
                : desk(d)
                , notices(std::move(n))
            {
            }
            std::expected<void, std::string> admit(const fs::path& path, const std::optional<std::string>& token) override
            {
                auto tokens = token ? std::vector<std::string> { *token } : std::vector<std::string> {};
                if (settings::lies_within(path, desk.saves) || desk.handed.covers(tokens, path))
                    return {};
                return std::unexpected("outside: " + path.string());
            }
            std::expected<fs::path, std::string> active_save_dir() override { return desk.saves / "new" / "deeper"; }
            std::vector<fs::path> notices_candidates() override { return notices; }
            bool english() override { return desk.english; }
        };

        ShellHelpers helpers(std::vector<fs::path> notices = {})
        {
            return ShellHelpers({ .file_manager = manager, .folders = std::make_shared<Folders>(*this, std::move(notices)) });
        }
    };

    TEST(PagePaths, OnlyFilesAndFoldersThePagesSeeAreOpened)
    {
        HelperDesk desk;
        const auto s = desk.saves.string();
        struct Case {
            std::string path;
            std::string refusal; // a piece of the error text; empty: opened
            std::optional<std::string> token = {};
        };
        const auto handed = desk.handed.grant(std::vector<std::string> { (desk.outside / "secret.png").string() });
        const Case cases[] = {
            { s + "/shot.png", "" },
            { s + "/sub", "" },
            { s + "/sub/../shot.png", "" },
            { "-x", "may not begin with \"-\"" },
            { "--help", "may not begin with \"-\"" },
            { "shot.png", "not an absolute path" },
            { s + "/run.desktop", "run it as a program" },
            { s + "/tool", "run it as a program" },
            { s + "/script.txt", "run it as a program" },
            { desk.outside.string() + "/secret.png", "outside: " },
            { s + "/../outside/secret.png", "outside: " },
            { s + "/link.png", "outside: " }, // a link out of the folder
            { desk.outside.string() + "/secret.png", "", handed }, // handed over by the user
            { desk.outside.string() + "/secret.png", "outside: ", "0123" },
            { s + "/missing.png", "ShellExecute failed (2)" },
        };
        for (const auto& c : cases) {
            auto helpers = desk.helpers();
            desk.manager.calls.clear();
            auto opened = helpers.open_path_default(c.path, c.token);
            if (c.refusal.empty()) {
                EXPECT_TRUE(opened) << c.path << ": " << opened.error();
                EXPECT_EQ(desk.manager.calls.size(), 1u) << c.path;
            } else {
                ASSERT_FALSE(opened) << c.path;
                EXPECT_NE(opened.error().find(c.refusal), std::string::npos) << c.path << ": " << opened.error();
                EXPECT_TRUE(desk.manager.calls.empty()) << c.path;
            }
        }
    }

    TEST(PagePaths, RevealAndPropertiesCheckThePathButNeverRunIt)
    {
        HelperDesk desk;
        auto helpers = desk.helpers();
        const auto s = desk.saves.string();
        // Showing a program selected in the file manager runs nothing.
        EXPECT_TRUE(helpers.reveal_in_folder(s + "/tool"));
        EXPECT_TRUE(helpers.show_file_properties(s + "/run.desktop"));
        // A file that went away can still be looked for in its folder.
        EXPECT_TRUE(helpers.reveal_in_folder(s + "/gone.png"));
        EXPECT_EQ(desk.manager.calls,
            (std::vector<std::string> { "item " + s + "/tool", "properties " + s + "/run.desktop", "item " + s + "/gone.png" }));
        desk.manager.calls.clear();

        EXPECT_EQ(helpers.reveal_in_folder("").error(), "no parent directory");
        EXPECT_EQ(helpers.reveal_in_folder("/").error(), "no parent directory");
        EXPECT_FALSE(helpers.reveal_in_folder("-x"));
        EXPECT_FALSE(helpers.reveal_in_folder(desk.outside.string() + "/secret.png"));
        // A folder the user chose covers a file to be written there.
        auto chosen = desk.handed.grant(std::vector<std::string> { desk.outside.string() });
        EXPECT_TRUE(helpers.reveal_in_folder(desk.outside.string() + "/not-yet.png", chosen));
        EXPECT_EQ(desk.manager.calls, std::vector<std::string> { "item " + desk.outside.string() + "/not-yet.png" });
        desk.manager.calls.clear();
        // The missing-file text is the same in both languages.
        desk.english = true;
        EXPECT_EQ(helpers.show_file_properties(s + "/gone.png").error(), "ファイルが見つかりません");
        EXPECT_FALSE(helpers.show_file_properties(desk.outside.string() + "/secret.png"));
        EXPECT_TRUE(desk.manager.calls.empty());
    }

    TEST(SaveFolder, AMissingFolderIsMadeAgainBeforeItIsShown)
    {
        HelperDesk desk;
        auto helpers = desk.helpers();
        ASSERT_TRUE(helpers.open_save_folder());
        EXPECT_TRUE(fs::is_directory(desk.saves / "new" / "deeper"));
        EXPECT_EQ(desk.manager.calls, std::vector<std::string> { "folder " + (desk.saves / "new" / "deeper").string() });
    }

    TEST(Notices, TheFirstFileFoundOpensElseTheErrorFollowsTheLanguage)
    {
        HelperDesk desk;
        auto first = desk.scratch.path() / "share" / "THIRD-PARTY-NOTICES.txt";
        auto beside = desk.scratch.path() / "bin" / "THIRD-PARTY-NOTICES.txt";
        fs::create_directories(beside.parent_path());
        std::ofstream(beside) << "licences";
        ASSERT_TRUE(desk.helpers({ first, beside }).open_third_party_notices());
        EXPECT_EQ(desk.manager.calls, std::vector<std::string> { "open " + beside.string() });

        EXPECT_EQ(desk.helpers({ first }).open_third_party_notices().error(), "ライセンス表記ファイルが見つかりません");
        desk.english = true;
        EXPECT_EQ(desk.helpers({ first }).open_third_party_notices().error(), "License notices file not found");
    }

}
}
