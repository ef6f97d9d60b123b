// A process's own folder in the temporary folder, over a scratch folder: made
// once, gone with its owner, and swept at a start when its process is gone.

#include "base/process_folder.h"

#include "platform/fakes.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace orvane::base {
namespace {

    namespace fs = std::filesystem;

    ProcessFolder::Temporary at(const fs::path& folder)
    {
        return [folder]() -> std::expected<fs::path, std::string> { return folder; };
    }

    TEST(ProcessFolder, MadeAtTheFirstUseAndRemovedWithItsOwner)
    {
        testing::ScratchFolder scratch;
        fs::path made;
        {
            ProcessFolder folder(at(scratch.path()), "orvane_dock_", 4321);
            EXPECT_FALSE(fs::exists(scratch.path() / "orvane_dock_4321")); // nothing until it is used
            auto path = folder.path();
            ASSERT_TRUE(path) << path.error();
            EXPECT_EQ(*path, scratch.path() / "orvane_dock_4321");
            EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all, fs::perms::owner_all);
            std::ofstream(*path / "orvane_dockedit_1.png") << "x";
            fs::create_directories(*path / "orvane_drag" / "1");
            EXPECT_EQ(folder.path(), path);
            made = *path;
        }
        EXPECT_FALSE(fs::exists(made));

        // A link standing at its name is never taken for its folder.
        fs::create_directories(scratch.path() / "elsewhere");
        fs::create_directory_symlink(scratch.path() / "elsewhere", scratch.path() / "orvane_dock_55");
        {
            ProcessFolder folder(at(scratch.path()), "orvane_dock_", 55);
            EXPECT_FALSE(folder.path());
        }
        EXPECT_TRUE(fs::is_directory(scratch.path() / "elsewhere"));
        ProcessFolder unplaced([]() -> std::expected<fs::path, std::string> { return std::unexpected(std::string("no temp")); },
            "orvane_dock_", 1);
        EXPECT_EQ(unplaced.path(), std::unexpected(std::string("no temp")));
    }

    std::string text_of(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Two real processes writing a file of the same name: each into its own
    // folder. The other one is killed, leaving its folder behind; the next
    // sweep takes that one and keeps the folder of the process that runs.
    TEST(ProcessFolder, TwoProcessesNeverShareAFileAndAKilledOnesFolderIsSwept)
    {
        testing::ScratchFolder scratch;
        const fs::path t = scratch.path();
        ProcessFolder ours(at(t), "orvane_dock_", platform::current_process_id());
        auto our_path = ours.path();
        ASSERT_TRUE(our_path) << our_path.error();
        std::ofstream(*our_path / "orvane_dockedit_1.png") << "ours";

        const pid_t other = ::fork();
        ASSERT_GE(other, 0);
        if (other == 0) {
            ProcessFolder theirs(at(t), "orvane_dock_", platform::current_process_id());
            auto path = theirs.path();
            if (path)
                std::ofstream(*path / "orvane_dockedit_1.png") << "theirs";
            ::_exit(path ? 0 : 1); // as a kill would: nothing cleared up
        }
        int status = 0;
        ASSERT_EQ(::waitpid(other, &status, 0), other);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const fs::path left = t / ("orvane_dock_" + std::to_string(other));
        EXPECT_EQ(text_of(left / "orvane_dockedit_1.png"), "theirs");
        EXPECT_EQ(text_of(*our_path / "orvane_dockedit_1.png"), "ours");

        EXPECT_EQ(ProcessFolder::sweep(t, "orvane_dock_", platform::process_alive), 1u);
        EXPECT_FALSE(fs::exists(left));
        EXPECT_EQ(text_of(*our_path / "orvane_dockedit_1.png"), "ours");
    }

    TEST(ProcessFolder, ASweepRemovesOnlyTheFoldersOfProcessesThatNoLongerRun)
    {
        testing::ScratchFolder scratch;
        const fs::path t = scratch.path() / "tmp";
        const fs::path outside = scratch.path() / "kept";
        for (const char* name : { "orvane_dock_100", "orvane_dock_200", "orvane_dock_", "orvane_dock_12x",
                 "orvane_dragicons_300", "other_400" })
            fs::create_directories(t / name / "inside");
        std::ofstream(t / "orvane_dock_500") << "a file, not a folder";
        fs::create_directories(outside);
        std::ofstream(outside / "precious") << "x";
        fs::create_directory_symlink(outside, t / "orvane_dock_600");
        // Inside a dead process's folder: the link goes, what it leads to stays.
        fs::create_directory_symlink(outside, t / "orvane_dock_100" / "inside" / "link");
        fs::create_symlink(outside / "precious", t / "orvane_dock_100" / "file_link");

        std::set<std::uint32_t> running { 200 };
        auto alive = [&running](std::uint32_t pid) { return running.contains(pid); };
        EXPECT_EQ(ProcessFolder::sweep(t, "orvane_dock_", alive), 1u);
        struct Case {
            const char* name;
            bool stays;
        };
        const Case cases[] = {
            { "orvane_dock_100", false }, // its process is gone
            { "orvane_dock_200", true }, // still runs
            { "orvane_dock_", true },
            { "orvane_dock_12x", true },
            { "orvane_dragicons_300", true }, // another prefix
            { "other_400", true },
            { "orvane_dock_500", true },
            { "orvane_dock_600", true }, // a link: neither it nor what it leads to goes
        };
        for (const auto& c : cases)
            EXPECT_EQ(fs::exists(fs::symlink_status(t / c.name)), c.stays) << c.name;
        EXPECT_EQ(text_of(outside / "precious"), "x");
        EXPECT_EQ(process_of_folder("orvane_dock_4294967295", "orvane_dock_"), 4294967295u);
        EXPECT_EQ(process_of_folder("orvane_dock_4294967296", "orvane_dock_"), std::nullopt);
    }

}
}
