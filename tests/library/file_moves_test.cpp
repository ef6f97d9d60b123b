#include "library/file_moves.h"

#include "library_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace orvane::library {
namespace {

    using testing::LibraryFixture;

    TEST(FileMoves, FreeNamesCountPastTakenOnes)
    {
        testing::ScratchFolder folder;
        auto dir = folder.path();
        for (auto name : { "shot.png", "shot (2).png", "notes", ".config", "a.tar.gz" })
            testing::write_file(dir / name, "x");
        struct Case {
            const char* name;
            const char* expected;
        };
        for (auto c : std::vector<Case> { { "shot.png", "shot (3).png" }, { "notes", "notes (2)" },
                 { ".config", ".config (2)" }, { "a.tar.gz", "a.tar (2).gz" }, { "fresh.png", "fresh.png" } })
            EXPECT_EQ(unique_dest_path(dir, c.name)->filename(), c.expected) << c.name;
    }

    TEST(FileMoves, ImportCopiesOrMovesAndSkipsLibraryFiles)
    {
        LibraryFixture f;
        auto outside = f.home() / "Downloads";
        testing::write_file(outside / "shot.png", "new shot");
        testing::write_file(outside / "clip.mp4", "video");
        testing::write_file(outside / "copy.png", "copied");
        fs::create_directories(outside / "folder");
        testing::write_file(f.save_dir() / "shot.png", "old shot");
        testing::write_file(f.save_dir() / "sub" / "inside.png", "in");
        fs::create_directory_symlink(f.save_dir() / "sub", outside / "alias");

        auto moved = import_paths(f.library(),
            { (outside / "shot.png").string(), (outside / "clip.mp4").string(), (outside / "folder").string(),
                (outside / "gone.png").string(), (f.save_dir() / "sub" / "inside.png").string(),
                (outside / "alias" / "inside.png").string() },
            std::nullopt, TransferMode::automatic);
        ASSERT_TRUE(moved) << moved.error();
        EXPECT_EQ(moved->imported, 2u);
        EXPECT_EQ(moved->images, 1u);
        EXPECT_EQ(moved->failed, 1u);
        EXPECT_EQ(testing::read_file(f.save_dir() / "shot.png"), "old shot");
        EXPECT_EQ(testing::read_file(f.save_dir() / "shot (2).png"), "new shot");
        EXPECT_FALSE(fs::exists(outside / "shot.png")); // one file system: moved
        EXPECT_TRUE(fs::exists(f.save_dir() / "sub" / "inside.png"));
        EXPECT_EQ(f.bumps.load(), 1);

        auto copied = import_paths(f.library(), { (outside / "copy.png").string() }, "  sub ", TransferMode::copy);
        EXPECT_EQ(copied->imported, 1u);
        EXPECT_TRUE(fs::exists(outside / "copy.png"));
        EXPECT_EQ(testing::read_file(f.save_dir() / "sub" / "copy.png"), "copied");

        auto nothing = import_paths(f.library(), {}, ".hidden", TransferMode::automatic);
        EXPECT_EQ(nothing->imported + nothing->images + nothing->failed, 0u);
        EXPECT_EQ(f.bumps.load(), 3);
        f.settle();
    }

    // A copy that dies midway: a limit on the size of the files a process
    // writes kills it (its signal's default) once the copy passes it.
    [[noreturn]] void copy_until_killed(const fs::path& from, const fs::path& folder)
    {
        rlimit limit { 64 * 1024, 64 * 1024 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        (void)copy_into(from, folder);
        std::_Exit(0);
    }

    TEST(FileMovesDeathTest, AnImportKilledMidCopyLeavesNoHalfFileInTheLibrary)
    {
        LibraryFixture f;
        auto source = f.home() / "Downloads" / "big.png";
        testing::write_file(source, std::string(1 << 20, 'p'));
        EXPECT_EXIT(copy_until_killed(source, f.save_dir()), ::testing::KilledBySignal(SIGXFSZ), "");
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(f.save_dir()))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string> {});
        EXPECT_EQ(fs::file_size(source), 1u << 20); // the source stays whole
        auto copied = copy_into(source, f.save_dir());
        ASSERT_TRUE(copied) << copied.error();
        EXPECT_EQ(copied->filename(), "big.png");
        EXPECT_EQ(fs::file_size(*copied), 1u << 20);
        f.settle();
    }

    TEST(FileMoves, AcrossFileSystemsACopyThenADelete)
    {
        // /dev/shm is a tmpfs: another file system than the scratch folder's.
        struct stat shm {};
        ASSERT_EQ(::stat("/dev/shm", &shm), 0) << "a tmpfs at /dev/shm is needed for the cross-device case";
        LibraryFixture f;
        struct stat scratch {};
        ::stat(f.home().c_str(), &scratch);
        ASSERT_NE(shm.st_dev, scratch.st_dev) << "/dev/shm lies on the scratch folder's file system";
        testing::ScratchFolder unused;
        auto source_dir = fs::path("/dev/shm") / fs::path(unused.path()).filename();
        fs::create_directories(source_dir);
        testing::write_file(source_dir / "far.png", "far away");
        fs::last_write_time(source_dir / "far.png", fs::file_time_type::clock::now() - std::chrono::hours(30));
        auto mtime = fs::last_write_time(source_dir / "far.png");

        auto moved = move_into(source_dir / "far.png", f.save_dir());
        ASSERT_TRUE(moved) << moved.error();
        EXPECT_EQ(moved->second, MoveOutcome::moved);
        EXPECT_FALSE(fs::exists(source_dir / "far.png"));
        EXPECT_EQ(testing::read_file(f.save_dir() / "far.png"), "far away");
        EXPECT_EQ(fs::last_write_time(f.save_dir() / "far.png"), mtime);

        // Automatic mode copies across file systems.
        testing::write_file(source_dir / "auto.png", "auto");
        auto imported = import_paths(f.library(), { (source_dir / "auto.png").string() }, std::nullopt, TransferMode::automatic);
        EXPECT_EQ(imported->imported, 1u);
        EXPECT_TRUE(fs::exists(source_dir / "auto.png"));
        fs::remove_all(source_dir);
        f.settle();
    }

    TEST(FileMoves, MoveCapturesIntoAFolder)
    {
        LibraryFixture f;
        auto dest = f.save_dir() / "dest";
        testing::write_file(dest / "shot.png", "there");
        testing::write_file(f.save_dir() / "shot.png", "here");
        testing::write_file(f.save_dir() / "other.png", "other");

        EXPECT_EQ(move_captures(f.library(), {}, dest.string()), 0u);
        EXPECT_EQ(f.bumps.load(), 0);
        EXPECT_EQ(move_captures(f.library(), { (dest / "shot.png").string() }, dest.string() + "//"), 0u);
        EXPECT_EQ(move_captures(f.library(), { (f.save_dir() / "shot.png").string(), (f.save_dir() / "missing.png").string() },
                      dest.string()),
            1u);
        EXPECT_EQ(testing::read_file(dest / "shot.png"), "there");
        EXPECT_EQ(testing::read_file(dest / "shot (2).png"), "here");
        EXPECT_EQ(f.bumps.load(), 1);

        EXPECT_EQ(move_captures(f.library(), { (f.save_dir() / "other.png").string() }, (dest / "shot.png").string()).error(),
            "Destination folder not found");
        f.language.set_from_language("ja");
        EXPECT_EQ(move_captures(f.library(), {}, (f.home() / "nowhere").string()).error(), "移動先フォルダが見つかりません");

        auto outside = f.home() / "outside.png";
        testing::write_file(outside, "not ours");
        EXPECT_FALSE(move_captures(f.library(), { outside.string() }, dest.string()));
        EXPECT_TRUE(fs::exists(outside));
    }

}
}
