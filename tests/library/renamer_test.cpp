#include "library/renamer.h"

#include "library_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::library {
namespace {

    using testing::LibraryFixture;

    class RenamerTest : public ::testing::Test {
    protected:
        fs::path at(const std::string& name) const { return f.save_dir() / name; }
        RenamePair pair(const std::string& from, const std::string& to) const { return { at(from).string(), to }; }
        std::vector<std::string> names() const
        {
            std::vector<std::string> out;
            for (const auto& entry : fs::directory_iterator(f.save_dir()))
                out.push_back(entry.path().filename().string() + "=" + testing::read_file(entry.path()));
            std::sort(out.begin(), out.end());
            return out;
        }
        LibraryFixture f;
        std::vector<RenameProgress> steps;
        Renamer renamer { f.local_data() / "rename-journal.json", [this](RenameProgress p) { steps.push_back(p); } };
    };

    TEST_F(RenamerTest, SwapsAndShiftsInsideOneBatch)
    {
        testing::write_file(at("a.png"), "A");
        testing::write_file(at("b.png"), "B");
        auto swapped = renamer.rename_files(f.library(), { pair("a.png", "b.png"), pair("b.png", "a.png") });
        ASSERT_TRUE(swapped) << swapped.error();
        EXPECT_EQ(swapped->renamed, 2u);
        EXPECT_EQ(names(), (std::vector<std::string> { "a.png=B", "b.png=A" }));
        auto shifted = renamer.rename_files(f.library(), { pair("a.png", "b.png"), pair("b.png", "c.png") });
        ASSERT_TRUE(shifted) << shifted.error();
        EXPECT_EQ(names(), (std::vector<std::string> { "b.png=B", "c.png=A" }));
        EXPECT_EQ(steps.back().done, 2u);
        EXPECT_FALSE(fs::exists(f.local_data() / "rename-journal.json"));
        f.settle();
    }

    TEST_F(RenamerTest, RefusalsTouchNothing)
    {
        testing::write_file(at("a.png"), "A");
        testing::write_file(at("b.png"), "B");
        testing::write_file(f.home() / "outside.png", "O");
        struct Case {
            std::vector<RenamePair> items;
            std::string error;
        };
        std::vector<Case> cases = {
            { { pair("a.png", "   ") }, "A file name is empty" },
            { { pair("a.png", "\u3000\u3000") }, "A file name is empty" },
            { { pair("a.png", "..") }, "A file name is empty" },
            { { pair("a.png", "a:b.png") }, "Contains characters that cannot be used: a:b.png" },
            { { pair("a.png", "a*b.png") }, "Contains characters that cannot be used: a*b.png" },
            { { pair("a.png", "../escape.png") }, "Contains characters that cannot be used: ../escape.png" },
            { { pair("a.png", "/tmp/abs.png") }, "Contains characters that cannot be used: /tmp/abs.png" },
            { { pair("a.png", "x.png"), pair("b.png", "x.png") }, "Duplicate new name: x.png" },
            { { pair("a.png", "b.png") }, "A file with this name already exists: b.png" },
            { { pair("gone.png", "new.png") }, "Source file not found: " + at("gone.png").string() },
            { { { (f.home() / "outside.png").string(), "in.png" } }, "The file is outside the library: " + (f.home() / "outside.png").string() },
            // The system would cut the name at the NUL ("a"); no control character is kept.
            { { pair("b.png", "c.png"), pair("a.png", std::string("a\0b.png", 7)) },
                "A file name cannot hold control characters: a\u2400b.png" },
            { { pair("a.png", "a.png\n") }, "A file name cannot hold control characters: a.png\u240a" },
            { { pair("a.png", "tab\there.png") }, "A file name cannot hold control characters: tab\u2409here.png" },
            { { pair("a.png", "\x1b[31mred.png") }, "A file name cannot hold control characters: \u241b[31mred.png" },
            { { pair("a.png", "del\x7f.png") }, "A file name cannot hold control characters: del\u2421.png" },
        };
        for (const auto& c : cases) {
            auto result = renamer.rename_files(f.library(), c.items);
            ASSERT_FALSE(result) << c.error;
            EXPECT_EQ(result.error(), c.error);
        }
        EXPECT_EQ(names(), (std::vector<std::string> { "a.png=A", "b.png=B" }));
        EXPECT_EQ(f.bumps.load(), 0);
        EXPECT_FALSE(renamer.has_undo());
        f.language.set_from_language("ja");
        EXPECT_EQ(renamer.rename_files(f.library(), { pair("a.png", " ") }).error(), "空のファイル名があります");
    }

    TEST_F(RenamerTest, UndoRestoresTheLastBatchOnce)
    {
        testing::write_file(at("one.png"), "1");
        testing::write_file(at("two.png"), "2");
        ASSERT_TRUE(renamer.rename_files(f.library(), { pair("one.png", "uno.png"), pair("two.png", "dos.png") }));
        EXPECT_TRUE(renamer.has_undo());
        auto undone = renamer.undo_last(f.library());
        ASSERT_TRUE(undone);
        EXPECT_EQ(undone->renamed, 2u);
        EXPECT_EQ(names(), (std::vector<std::string> { "one.png=1", "two.png=2" }));
        EXPECT_FALSE(renamer.has_undo());
        EXPECT_EQ(renamer.undo_last(f.library()).error(), "There is nothing to undo");
        f.settle();
    }

    TEST_F(RenamerTest, ProgressIsThinnedToAboutTwoHundredSteps)
    {
        std::vector<std::pair<fs::path, fs::path>> pairs;
        for (int i = 0; i < 1000; ++i) {
            testing::write_file(at(fmt::format("f{}.txt", i)), "x");
            pairs.emplace_back(at(fmt::format("f{}.txt", i)), at(fmt::format("g{}.txt", i)));
        }
        auto result = renamer.apply(f.library(), pairs, false);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->renamed, 1000u);
        ASSERT_EQ(steps.size(), 201u);
        EXPECT_EQ(steps[0].done, 0u);
        EXPECT_EQ(steps[1].done, 5u);
        EXPECT_EQ(steps.back().done, 1000u);
    }

    TEST_F(RenamerTest, EveryBatchEndsItsTaskbarEntryRefusedOrDone)
    {
        std::mutex mutex;
        std::vector<std::uint32_t> words;
        std::vector<std::string> labels;
        shell::TaskbarProgress progress({});
        progress.set_hook([&](std::uint32_t word) {
            std::lock_guard lock(mutex);
            words.push_back(word);
        });
        auto link = progress.link();
        auto begin = link.begin;
        link.begin = [&, begin](std::string_view label) {
            labels.emplace_back(label);
            return begin(label);
        };
        Renamer shown { std::nullopt, {}, link };
        auto last_word = [&] {
            EXPECT_TRUE(progress.wait_idle(std::chrono::seconds(3)));
            std::lock_guard lock(mutex);
            return words.empty() ? ~0u : words.back();
        };
        testing::write_file(at("a.png"), "A");
        testing::write_file(at("b.png"), "B");
        ASSERT_FALSE(shown.rename_files(f.library(), { pair("a.png", "b.png") }));
        EXPECT_EQ(last_word(), 0u);
        ASSERT_TRUE(shown.rename_files(f.library(), { pair("a.png", "c.png"), pair("b.png", "d.png") }));
        EXPECT_EQ(last_word(), 0u);
        EXPECT_EQ(labels, (std::vector<std::string> { "rename", "rename" }));
        f.settle();
    }

    TEST_F(RenamerTest, ACrashBetweenThePhasesHidesNoFile)
    {
        testing::write_file(at("a.png"), "A");
        testing::write_file(at("b.png"), "B");
        testing::write_file(at("c.png"), "C");
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The first progress step comes after the first phase: every file
            // then carries a temporary name.
            Renamer crashing(f.local_data() / "rename-journal.json", [](RenameProgress) { ::_exit(3); });
            (void)crashing.rename_files(f.library(), { pair("a.png", "b.png"), pair("b.png", "c.png"), pair("c.png", "d.png") });
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_EQ(WEXITSTATUS(status), 3);
        auto hidden = names();
        EXPECT_EQ(std::count_if(hidden.begin(), hidden.end(), [](const std::string& n) { return n.starts_with(".ovrename_tmp_"); }), 3);
        Renamer next_start(f.local_data() / "rename-journal.json", {});
        EXPECT_EQ(next_start.recover(), 3u);
        EXPECT_EQ(names(), (std::vector<std::string> { "a.png=A", "b.png=B", "c.png=C" }));
        EXPECT_FALSE(fs::exists(f.local_data() / "rename-journal.json"));
    }

}
}
