#include "library/index.h"
#include "library/search.h"

#include "library_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::library {
namespace {

    using testing::LibraryFixture;

    int row_count(const fs::path& db_file, const std::string& where = "1")
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, ("SELECT count(*) FROM captures_fts WHERE " + where).c_str(), -1, &statement, nullptr);
        int count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return count;
    }

    TEST(Index, UpsertReplacesTheRowAndFailuresWriteNone)
    {
        LibraryFixture f;
        ASSERT_TRUE(f.library().open_index());
        auto& index = f.library().index();
        auto shot = (f.save_dir() / "shot.png").string();
        testing::write_file(shot, "TEXT:first  words");
        index.upsert(shot);
        testing::write_file(shot, "TEXT:second");
        index.upsert(shot);
        auto db = f.local_data() / "index.db";
        EXPECT_EQ(row_count(db, "path = '" + shot + "'"), 1);
        EXPECT_EQ(*index.search_text("second"), std::vector<std::string> { shot });
        EXPECT_TRUE(index.search_text("first")->empty());

        auto unreadable = (f.save_dir() / "blank.png").string();
        testing::write_file(unreadable, "no text here");
        index.upsert(unreadable);
        EXPECT_FALSE(index.has_row(unreadable));
        EXPECT_NE(f.logs.stderr_text().find("[ocr] " + unreadable + ": no OCR engine: scripted"), std::string::npos);

        index.forget(shot);
        EXPECT_FALSE(index.has_row(shot));
    }

    // The recognition is shown the file's bytes, every one of them, whatever
    // its size against the pages and the allocator's large blocks; a file
    // that cannot be read fails with the reason and writes no row.
    TEST(Index, TheRecognitionIsShownTheWholeFileOrItsReadFails)
    {
        LibraryFixture f;
        ASSERT_TRUE(f.library().open_index());
        auto& index = f.library().index();
        for (std::size_t filler : { std::size_t(0), std::size_t(4096 - 13), std::size_t(300'000), std::size_t(3u << 20) }) {
            SCOPED_TRACE(filler);
            auto shot = (f.save_dir() / ("shot-" + std::to_string(filler) + ".png")).string();
            testing::write_file(shot, "TEXT:" + std::string(filler, 'x') + " lastword");
            index.upsert(shot);
            EXPECT_EQ(*index.search_text("lastword"), std::vector<std::string> { shot });
            index.forget(shot);
        }

        struct Case {
            const char* name;
            std::function<void(const fs::path&)> make;
            std::string logged;
        };
        const std::vector<Case> cases {
            { "empty.png", [](const fs::path& path) { testing::write_file(path, ""); }, "no OCR engine: scripted" },
            { "missing.png", [](const fs::path&) {}, "No such file or directory" },
            { "folder.png", [](const fs::path& path) { fs::create_directories(path); }, "read failed: Is a directory" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto path = f.save_dir() / c.name;
            c.make(path);
            index.upsert(path.string());
            EXPECT_FALSE(index.has_row(path.string()));
            EXPECT_NE(f.logs.stderr_text().find("[ocr] " + path.string() + ": " + c.logged), std::string::npos)
                << f.logs.stderr_text();
        }
    }

    TEST(Index, BackfillIndexesNewImagesAndRetriesFailuresAFewTimes)
    {
        LibraryFixture f;
        ASSERT_TRUE(f.library().open_index());
        auto& index = f.library().index();
        testing::write_file(f.save_dir() / "a.PNG", "TEXT:alpha");
        testing::write_file(f.save_dir() / "b.jpg", "TEXT:beta");
        testing::write_file(f.save_dir() / "c.tif", "TEXT:not an image kind");
        testing::write_file(f.save_dir() / "sub" / "d.png", "TEXT:below");
        testing::write_file(f.save_dir() / "e.png", "unreadable");
        // e.png fails: it is not counted among the indexed.
        EXPECT_EQ(index.backfill(f.save_dir()), 2u);
        EXPECT_NE(f.logs.stderr_text().find("[index] backfill complete: 2 newly indexed"), std::string::npos);
        EXPECT_TRUE(index.has_row((f.save_dir() / "a.PNG").string()));
        EXPECT_FALSE(index.has_row((f.save_dir() / "c.tif").string()));
        EXPECT_FALSE(index.has_row((f.save_dir() / "sub" / "d.png").string()));
        // e.png failed: tried again by the next passes, three times in all.
        int calls = f.recognizer.calls;
        for (int pass = 0; pass < 3; ++pass)
            EXPECT_EQ(index.backfill(f.save_dir()), 0u);
        EXPECT_EQ(f.recognizer.calls - calls, 2);
        const auto logged = f.logs.stderr_text();
        EXPECT_EQ(logged.find("backfill complete"), logged.rfind("backfill complete"))
            << "passes that indexed nothing log no completion";
        // Once recognisable, it is indexed by the writer that changed it.
        testing::write_file(f.save_dir() / "e.png", "TEXT:now");
        index.upsert((f.save_dir() / "e.png").string());
        EXPECT_TRUE(index.has_row((f.save_dir() / "e.png").string()));
    }

    TEST(Index, OnlyOneBackfillRunsAtATime)
    {
        LibraryFixture f;
        ASSERT_TRUE(f.library().open_index());
        f.recognizer.delay = std::chrono::milliseconds(200);
        testing::write_file(f.save_dir() / "a.png", "TEXT:a");
        auto first = std::async(std::launch::async, [&] { return f.library().index().backfill(f.save_dir()); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(f.library().index().backfill(f.save_dir()), 0u);
        EXPECT_EQ(first.get(), 1u);
    }

    TEST(Index, SurvivesAKillDuringABackfillWithoutLosingRows)
    {
        LibraryFixture f;
        for (int i = 0; i < 40; ++i)
            testing::write_file(f.save_dir() / fmt::format("s{}.png", i), fmt::format("TEXT:row {}", i));
        {
            ASSERT_TRUE(f.library().open_index());
            f.library().index().upsert((f.save_dir() / "s0.png").string());
        }
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            testing::ScriptedRecognizer slow;
            slow.delay = std::chrono::milliseconds(20);
            CaptureIndex index(slow);
            if (!index.open(f.local_data()))
                ::_exit(2);
            index.backfill(f.save_dir());
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the backfill ended before the kill";

        testing::ScriptedRecognizer recognizer;
        CaptureIndex reopened(recognizer);
        ASSERT_TRUE(reopened.open(f.local_data()));
        auto db = f.local_data() / "index.db";
        int survived = row_count(db);
        EXPECT_GE(survived, 2); // the row written before and those the child committed
        EXPECT_EQ(row_count(db, "ocr_text = ''"), 0);
        EXPECT_EQ(reopened.backfill(f.save_dir()), std::size_t(40 - survived));
        EXPECT_EQ(row_count(db), 40);
    }

    TEST(Search, PatternsMatchLiterally)
    {
        EXPECT_EQ(like_pattern("a%_\\"), "%a\\%\\_\\\\%");
        EXPECT_EQ(fts_phrase("say \"hi\""), "\"say \"\"hi\"\"\"");
        // A mark at a word's edge, or two side by side, breaks no identifier.
        EXPECT_EQ(fts_query("-v .md a..b"), "\"-v .md a..b\"");
        EXPECT_EQ(fts_query("sync.json"), "\"sync.json\" OR \"sync. json\"");
        EXPECT_EQ(fts_query("a.b.c.d.e.f"), "\"a.b.c.d.e.f\" OR \"a. b. c. d. e. f\"");
    }

    class SearchFixture : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(f.library().open_index());
            auto put = [&](const std::string& name, const std::string& text) {
                auto path = (f.save_dir() / name).string();
                testing::write_file(path, "TEXT:" + text);
                f.library().index().upsert(path);
            };
            put("invoice.png", "Total 100% paid");
            put("memo.png", "under_score and back\\slash");
            put("quote.png", "he said \"stop\" twice");
            put("jp.png", "請求書 の 合計");
            put("Report.png", "Quarterly report numbers");
            put("report_lower.png", "nothing to see");
            put("alpha.png", "alpha alpha alpha beta");
            put("beta.png", "alpha beta");
            put("sync.png", "saved to sync. json and known- issues.md");
            testing::write_file(f.save_dir() / "video report.mp4", "x");
            auto gone = (f.save_dir() / "deleted.png").string();
            put("deleted.png", "ghost text");
            fs::remove(gone);
        }
        std::vector<std::string> names(std::string_view query)
        {
            auto found = search_captures(f.library(), query);
            EXPECT_TRUE(found) << found.error();
            std::vector<std::string> out;
            for (const auto& entry : *found)
                out.push_back(entry.file_name);
            return out;
        }
        LibraryFixture f;
    };

    TEST_F(SearchFixture, ResultsTable)
    {
        using V = std::vector<std::string>;
        EXPECT_EQ(names("%"), V { "invoice.png" });
        EXPECT_EQ(names("_"), (V { "report_lower.png", "memo.png" }));
        EXPECT_EQ(names("\\"), V { "memo.png" });
        EXPECT_EQ(names("\"stop\""), V { "quote.png" });
        EXPECT_EQ(names("ghost"), V {});
        EXPECT_EQ(names("請求書の合計"), V { "jp.png" });
        // Name matches first (videos too), then text matches; each file once.
        auto report = names("report");
        ASSERT_GE(report.size(), 3u);
        EXPECT_EQ(std::set<std::string>(report.begin(), report.begin() + 3),
            (std::set<std::string> { "Report.png", "report_lower.png", "video report.mp4" }));
        EXPECT_EQ(report.size(), 3u);
        // Ranked by relevance: more occurrences first.
        auto alpha = names("alpha");
        EXPECT_EQ(alpha.front(), "alpha.png");
        EXPECT_EQ(names("   ").size(), names("").size());
        EXPECT_EQ(names("").size(), 10u);
        // An identifier the engine read with a space after its "." or "-".
        EXPECT_EQ(names("sync.json"), V { "sync.png" });
        EXPECT_EQ(names("known-issues.md"), V { "sync.png" });
        EXPECT_EQ(names("sync json"), V {});
    }

    TEST_F(SearchFixture, TwoLettersIgnoreAsciiCase)
    {
        auto found = names("QU");
        EXPECT_NE(std::find(found.begin(), found.end(), "Report.png"), found.end());
        EXPECT_NE(std::find(found.begin(), found.end(), "quote.png"), found.end());
    }

    TEST(Search, WithoutAnIndexNameMatchesStillAnswer)
    {
        LibraryFixture f;
        testing::write_file(f.save_dir() / "holiday.png", "x");
        auto found = search_captures(f.library(), "holi");
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), 1u);
        EXPECT_NE(f.logs.stderr_text().find("[search] OCR index search failed: index db not initialized"), std::string::npos);
    }

    TEST_F(SearchFixture, AnswersFromTheSaveFolderInUseOnly)
    {
        auto other = f.home() / "Elsewhere";
        testing::write_file(other / "later.png", "TEXT:alpha");
        f.library().index().upsert((other / "later.png").string());
        EXPECT_EQ(names("alpha").size(), 2u);
        f.fields.save_dir = other;
        EXPECT_EQ(names("alpha"), std::vector<std::string> { "later.png" });
        EXPECT_EQ(names("").size(), 1u);
    }

    TEST(Search, FilesDifferingOnlyInCaseAreTwoEntries)
    {
        LibraryFixture f;
        ASSERT_TRUE(f.library().open_index());
        testing::write_file(f.save_dir() / "Shot.png", "TEXT:zebra");
        testing::write_file(f.save_dir() / "shot.png", "TEXT:zebra");
        f.library().index().upsert((f.save_dir() / "Shot.png").string());
        f.library().index().upsert((f.save_dir() / "shot.png").string());
        EXPECT_EQ(search_captures(f.library(), "zebra")->size(), 2u);
    }

}
}
