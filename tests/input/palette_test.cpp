#include "input/desktop/palette.h"

#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::input {
namespace {

    namespace fs = std::filesystem;
    using Colors = std::vector<std::string>;

    std::string read_text(const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream out;
        out << file.rdbuf();
        return out.str();
    }

    void write_text(const fs::path& path, std::string_view text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    // A local data folder with its shared sync folder, and a palette over it.
    struct PaletteDesk {
        testing::ScratchFolder scratch;
        fs::path local = scratch.path();
        fs::path shared = scratch.path() / "clipboard_sync";
        bool sync = true;
        int changes = 0;
        std::vector<std::string> log;

        PaletteDesk() { fs::create_directories(shared); }

        // The desk's folder and setting; counts the changes told.
        struct Host : PaletteHost {
            PaletteDesk& desk;
            explicit Host(PaletteDesk& d)
                : desk(d)
            {
            }
            std::optional<fs::path> local_data() override { return desk.local; }
            bool sync_enabled() override { return desk.sync; }
            void changed() override { ++desk.changes; }
        };

        Palette make()
        {
            return Palette({
                .host = std::make_shared<Host>(*this),
                .log = [this](std::string_view line) { log.emplace_back(line); },
            });
        }
        fs::path shared_file() const { return shared / "saved_colors.json"; }
        fs::path local_file() const { return local / "saved_colors.json"; }
    };

    TEST(PaletteColours, TextsNormaliseToOneSpelling)
    {
        struct Case {
            const char* text;
            std::optional<std::string> colour;
        };
        const Case cases[] = {
            { "FFF", "#ffffff" },
            { " #FFF\t", "#ffffff" },
            { "##ffffff", "#ffffff" },
            { "#FfFfFf", "#ffffff" },
            { "\u3000#ABC", "#aabbcc" }, // the ideographic space is white space too
            { "fff0", std::nullopt },
            { "#ggg", std::nullopt },
            { "", std::nullopt },
            { "#", std::nullopt },
            { "#12345", std::nullopt },
            { "red", std::nullopt },
            { "#ff 00aa", std::nullopt },
        };
        for (const auto& c : cases)
            EXPECT_EQ(normalize_hex(c.text), c.colour) << c.text;
        EXPECT_EQ(normalize_palette({ "#abc", "nope", "AABBCC", "#123456", "#aabbcc" }),
            (Colors { "#aabbcc", "#123456" }));
        EXPECT_TRUE(is_palette_conflict_copy("saved_colors.sync-conflict-20240101-120000-ABCDEFG.json"));
        EXPECT_FALSE(is_palette_conflict_copy("saved_colors.json"));
        EXPECT_FALSE(is_palette_conflict_copy("saved_colors.sync-conflict.txt"));
    }

    TEST(PaletteFile, WrittenByteForByteAndReadOnlyWhenItIsAnArrayOfTexts)
    {
        PaletteDesk desk;
        auto palette = desk.make();
        ASSERT_TRUE(palette.add("FFF"));
        auto added = palette.add("  #ABC");
        ASSERT_TRUE(added);
        EXPECT_EQ(*added, std::pair(Colors { "#ffffff", "#aabbcc" }, true));
        EXPECT_EQ(read_text(desk.shared_file()), "[\n  \"#ffffff\",\n  \"#aabbcc\"\n]");
        EXPECT_EQ(desk.changes, 2);
        // Already there: answered false, nothing written, no event.
        EXPECT_EQ(*palette.add("#aabbcc"), std::pair(Colors { "#ffffff", "#aabbcc" }, false));
        EXPECT_EQ(*palette.add("#12345"), std::pair(Colors { "#ffffff", "#aabbcc" }, false));
        EXPECT_EQ(desk.changes, 2);
        ASSERT_TRUE(palette.set({}));
        EXPECT_EQ(read_text(desk.shared_file()), "[]");

        const char* unreadable[] = { R"({"a":"#ffffff"})", R"(["#ffffff", 3])", "\xEF\xBB\xBF[\"#ffffff\"]",
            R"(["#ffffff"] x)", "" };
        for (const char* content : unreadable) {
            write_text(desk.shared_file(), content);
            EXPECT_EQ(read_palette_file(desk.shared_file()), std::nullopt) << content;
        }
        write_text(desk.shared_file(), " \n[\"#ABC\",\n\"abc\", \"nope\"]\n");
        EXPECT_EQ(read_palette_file(desk.shared_file()), Colors { "#aabbcc" });

        PaletteDesk fresh;
        write_text(fresh.shared_file(), R"({"not":"a list"})");
        auto loaded = fresh.make();
        EXPECT_EQ(*loaded.get(), Colors {});
        ASSERT_TRUE(loaded.add("#010203"));
        EXPECT_EQ(read_text(fresh.shared_file()), "[\n  \"#010203\"\n]");
    }

    TEST(PaletteFile, ASetStoresEachValidColourOnceAndAFailedWriteIsReported)
    {
        PaletteDesk desk;
        auto palette = desk.make();
        EXPECT_EQ(*palette.set({ "#ABC", "x", "#aabbcc", "123", "#112233" }), (Colors { "#aabbcc", "#112233" }));
        // A folder where the file should be: the rename cannot replace it.
        fs::remove(desk.shared_file());
        fs::create_directories(desk.shared_file());
        auto failed = palette.add("#445566");
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().find("could not save the palette"), std::string::npos) << failed.error();
        // The change is kept for this run.
        EXPECT_EQ(*palette.get(), (Colors { "#aabbcc", "#112233", "#445566" }));
        // A file where the sync folder should be: the folder cannot be made.
        PaletteDesk blocked;
        fs::remove_all(blocked.shared);
        write_text(blocked.shared, "not a folder");
        auto refused = blocked.make().add("#abc");
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("could not save the palette"), std::string::npos) << refused.error();
    }

    // As the program starts with the default settings: sync on, and neither
    // the sync folder nor (on a first run) the data folder made yet.
    TEST(PaletteFile, TheFirstSaveMakesTheFoldersItsFileNamesAndTheColoursOutliveARestart)
    {
        for (bool sync : { true, false }) {
            PaletteDesk desk;
            fs::remove_all(desk.shared);
            desk.local = desk.scratch.path() / "data" / "app";
            desk.shared = desk.local / "clipboard_sync";
            desk.sync = sync;
            ASSERT_TRUE(desk.make().add("#abc")) << sync;
            EXPECT_TRUE(fs::exists(sync ? desk.shared_file() : desk.local_file())) << sync;
            EXPECT_EQ(*desk.make().get(), Colors { "#aabbcc" }) << sync;
        }
    }

    TEST(PaletteFile, AKilledWriteLeavesTheLastGoodPalette)
    {
        // Children write ever longer palettes and are killed at some moment
        // of it; whatever they left must read as a whole palette.
        for (int round = 0; round < 12; ++round) {
            PaletteDesk desk;
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                auto palette = desk.make();
                for (int i = 0;; ++i)
                    (void)palette.add(fmt::format("#{:06x}", i));
            }
            usleep(2000 + round * 1500);
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            if (!fs::exists(desk.shared_file()))
                continue; // killed before the first write
            auto left = read_palette_file(desk.shared_file());
            ASSERT_TRUE(left) << "round " << round << ": " << read_text(desk.shared_file()).substr(0, 200);
            for (std::size_t i = 0; i < left->size(); ++i)
                EXPECT_EQ((*left)[i], fmt::format("#{:06x}", i));
        }
    }

    TEST(PaletteSync, ConflictCopiesAreFoldedInAndDeletedOnlyOnceRead)
    {
        PaletteDesk desk;
        write_text(desk.shared_file(), R"(["#111111", "#222222"])");
        write_text(desk.shared / "saved_colors.sync-conflict-1-A.json", R"(["#333333", "#111111"])");
        write_text(desk.shared / "saved_colors.sync-conflict-2-B.json", R"(["#444444", "#333333"])");
        write_text(desk.shared / "saved_colors.sync-conflict-3-C.json", R"(["#5555)"); // still arriving
        auto palette = desk.make();
        EXPECT_EQ(*palette.get(), (Colors { "#111111", "#222222", "#333333", "#444444" }));
        EXPECT_EQ(*read_palette_file(desk.shared_file()), (Colors { "#111111", "#222222", "#333333", "#444444" }));
        EXPECT_FALSE(fs::exists(desk.shared / "saved_colors.sync-conflict-1-A.json"));
        EXPECT_FALSE(fs::exists(desk.shared / "saved_colors.sync-conflict-2-B.json"));
        EXPECT_TRUE(fs::exists(desk.shared / "saved_colors.sync-conflict-3-C.json"));

        // Copies that add nothing go, and the shared file is not rewritten.
        PaletteDesk same;
        write_text(same.shared_file(), R"(["#111111"])");
        write_text(same.shared / "saved_colors.sync-conflict-9.json", R"(["#111111"])");
        auto unchanged = same.make();
        EXPECT_EQ(*unchanged.get(), Colors { "#111111" });
        EXPECT_EQ(read_text(same.shared_file()), R"(["#111111"])");
        EXPECT_FALSE(fs::exists(same.shared / "saved_colors.sync-conflict-9.json"));
    }

    TEST(PaletteSync, AnotherComputersEditsArriveAndAreNotLostByASet)
    {
        PaletteDesk desk;
        auto palette = desk.make();
        ASSERT_TRUE(palette.set({ "#111111", "#222222" }));
        const int before = desk.changes;
        // The other computer adds a colour through the sync engine.
        write_text(desk.shared_file(), R"(["#111111", "#222222", "#333333"])");
        fs::last_write_time(desk.shared_file(), fs::file_time_type::clock::now() + std::chrono::seconds(5));
        // This one removes #222222 and reorders before it read that change.
        EXPECT_EQ(*palette.set({ "#111111" }), (Colors { "#111111", "#333333" }));
        EXPECT_EQ(*read_palette_file(desk.shared_file()), (Colors { "#111111", "#333333" }));

        write_text(desk.shared_file(), R"(["#999999"])");
        fs::last_write_time(desk.shared_file(), fs::file_time_type::clock::now() + std::chrono::seconds(10));
        const int seen = desk.changes;
        EXPECT_EQ(*palette.get(), Colors { "#999999" }); // the shared file is the master copy
        EXPECT_EQ(desk.changes, seen + 1);
        EXPECT_EQ(*palette.get(), Colors { "#999999" }); // read once, not at every call
        EXPECT_EQ(desk.changes, seen + 1);
        EXPECT_GT(seen, before);
    }

    TEST(PaletteSync, TurningSyncOnOrOffMovesTheColoursAndLeavesTheOtherFileAlone)
    {
        {
            PaletteDesk desk;
            desk.sync = false;
            write_text(desk.local_file(), R"(["#aaaaaa", "#111111"])");
            write_text(desk.shared_file(), R"(["#111111", "#222222"])");
            auto palette = desk.make();
            palette.switch_sync(false, true); // before any command: read from the old place
            EXPECT_EQ(*read_palette_file(desk.shared_file()), (Colors { "#111111", "#222222", "#aaaaaa" }));
            EXPECT_EQ(read_text(desk.local_file()), R"(["#aaaaaa", "#111111"])");
            desk.sync = true;
            EXPECT_EQ(*palette.get(), (Colors { "#111111", "#222222", "#aaaaaa" }));
            EXPECT_EQ(desk.changes, 1);
            // Off again: the list in use replaces the local file.
            desk.sync = false;
            palette.switch_sync(true, false);
            EXPECT_EQ(*read_palette_file(desk.local_file()), (Colors { "#111111", "#222222", "#aaaaaa" }));
        }
        for (const char* shared : { "", "[]" }) {
            PaletteDesk desk;
            desk.sync = false;
            write_text(desk.local_file(), R"(["#aaaaaa"])");
            if (*shared)
                write_text(desk.shared_file(), shared);
            auto palette = desk.make();
            EXPECT_EQ(*palette.get(), Colors { "#aaaaaa" });
            palette.switch_sync(false, true);
            EXPECT_EQ(read_text(desk.shared_file()), "[\n  \"#aaaaaa\"\n]") << shared;
        }
    }

}
}
