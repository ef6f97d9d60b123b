#include "library/capture_save.h"

#include "library/capture_file.h"

#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::library {
namespace {

    RgbaImage pattern_image(std::uint32_t width, std::uint32_t height)
    {
        RgbaImage image = RgbaImage::blank(width, height);
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = (i % 4 == 3) ? 255 : std::uint8_t(i * 7 / 3);
        return image;
    }

    std::string head_of(const fs::path& path, std::size_t count)
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(count, '\0');
        in.read(bytes.data(), std::streamsize(count));
        bytes.resize(std::size_t(in.gcount()));
        return bytes;
    }

    std::vector<fs::path> entries(const fs::path& folder)
    {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    }

    // A save context over a scratch platform, recording what the save asked
    // of the library.
    struct SaveFixture {
        testing::ScratchPlatform platform;
        settings::AppSettings record;
        int bumps = 0;
        std::vector<std::string> indexed;
        std::vector<std::string> lines;
        std::optional<std::string> media;

        SaveFixture()
        {
            ::setenv("TZ", "UTC", 1);
            ::tzset();
            // 2024-05-06 07:08:09 UTC
            platform.clock().set_wall(std::chrono::system_clock::time_point(std::chrono::seconds(1'714'979'289)));
            record.save_dir = platform.root() / "shots" / "deeper";
            record.image_format = "png";
        }
        fs::path folder() const { return *record.save_dir; }
        SaveContext context()
        {
            return { .settings = [this] { return record; },
                .folders = platform.platform().folders.get(),
                .clock = &platform.clock(),
                .bump_library_rev = [this] { ++bumps; },
                .index_file = [this](std::string path) { indexed.push_back(std::move(path)); },
                .media_name = [this](const settings::AppSettings&) { return media; },
                .error_line = [this](std::string_view line) { lines.emplace_back(line); } };
        }
    };

    TEST(CaptureSave, WritesTheFormatItsExtensionNamesAndReturnsThePathWritten)
    {
        struct Case {
            std::string_view format;
            std::uint32_t width, height;
            std::string_view file_name;
            std::string_view magic;
            bool limit_line;
        };
        const Case cases[] = {
            { "png", 4, 3, "2024-05-06_07-08-09.png", "\x89PNG", false },
            { "WEBP", 4, 3, "2024-05-06_07-08-09.webp", "RIFF", false },
            { "tif", 4, 3, "2024-05-06_07-08-09.tiff", "II*", false },
            { "jpeg", 4, 3, "2024-05-06_07-08-09.jpg", "\xFF\xD8\xFF", false },
            { "avif", 4, 3, "2024-05-06_07-08-09.jpg", "\xFF\xD8\xFF", false },
            { "webp", 16'384, 2, "2024-05-06_07-08-09.jpg", "\xFF\xD8\xFF", true },
            { "webp", 16'383, 2, "2024-05-06_07-08-09.webp", "RIFF", false },
        };
        for (const auto& c : cases) {
            SaveFixture f;
            f.record.image_format = std::string(c.format);
            auto saved = save_capture_image(f.context(), pattern_image(c.width, c.height));
            ASSERT_TRUE(saved) << c.format << ": " << saved.error();
            EXPECT_EQ(saved->path, f.folder() / c.file_name) << c.format;
            EXPECT_FALSE(saved->named_from_media);
            EXPECT_EQ(head_of(saved->path, c.magic.size()), c.magic) << c.format;
            EXPECT_EQ(entries(f.folder()), std::vector<fs::path> { saved->path }) << c.format;
            EXPECT_EQ(f.bumps, 1);
            EXPECT_EQ(f.indexed, std::vector<std::string> { saved->path.string() });
            EXPECT_EQ(f.lines.size(), c.limit_line ? 1u : 0u) << c.format;
            if (c.limit_line) {
                EXPECT_EQ(f.lines[0], "[save] webp limit exceeded (16384x2) -> jpg");
            }
        }
    }

    TEST(CaptureSave, TwoCapturesInOneSecondGetTwoFiles)
    {
        SaveFixture f;
        auto first = save_capture_image(f.context(), pattern_image(5, 5));
        auto second = save_capture_image(f.context(), pattern_image(6, 6));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->path.filename(), "2024-05-06_07-08-09.png");
        EXPECT_EQ(second->path.filename(), "2024-05-06_07-08-09-2.png");
        EXPECT_NE(fs::file_size(first->path), fs::file_size(second->path));
    }

    TEST(CaptureSave, MediaAndPreferredNames)
    {
        SaveFixture f;
        auto preferred = save_capture_image(f.context(), pattern_image(2, 2), "Trip_123");
        ASSERT_TRUE(preferred);
        EXPECT_EQ(preferred->path.filename(), "Trip_123.png");
        EXPECT_TRUE(preferred->named_from_media); // no player runs

        // Smart rename names from the player only when it is on.
        f.media = "movie_007";
        auto off = save_capture_image(f.context(), pattern_image(2, 2));
        ASSERT_TRUE(off);
        EXPECT_FALSE(off->named_from_media);
        f.record.smart_rename_enabled = true;
        auto on = save_capture_image(f.context(), pattern_image(2, 2));
        auto again = save_capture_image(f.context(), pattern_image(2, 2));
        ASSERT_TRUE(on && again);
        EXPECT_EQ(on->path.filename(), "movie_007.png");
        EXPECT_EQ(again->path.filename(), "movie_007a.png");
        EXPECT_TRUE(on->named_from_media);
    }

    TEST(CaptureSave, AFolderThatCannotBeWrittenAnswersAnErrorAndLeavesNothing)
    {
        SaveFixture f;
        fs::create_directories(f.folder());
        // Root passes every permission check: the save runs in a child that
        // has dropped to an ordinary user.
        fs::permissions(f.platform.root(), fs::perms(0755));
        fs::permissions(f.platform.root() / "shots", fs::perms(0755));
        fs::permissions(f.folder(), fs::perms(0555));
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            auto saved = save_capture_image(f.context(), pattern_image(3, 3));
            std::string report = saved ? std::string("saved") : saved.error();
            report += f.bumps ? " bumped" : "";
            report += f.indexed.empty() ? "" : " indexed";
            (void)!::write(pipe_fds[1], report.data(), report.size());
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        std::string report;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, std::size_t(n));
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(report.find("Permission denied"), std::string::npos) << report;
        EXPECT_EQ(report.find("saved"), std::string::npos) << report;
        EXPECT_EQ(report.find("bumped"), std::string::npos) << report;
        EXPECT_EQ(report.find("indexed"), std::string::npos) << report;
        EXPECT_TRUE(entries(f.folder()).empty());
    }

    TEST(CaptureSave, AKilledBurstOfSavesLeavesNoPartialCaptureUnderItsName)
    {
        SaveFixture f;
        RgbaImage image = pattern_image(1200, 900);
        auto expected = encode_capture(image, ImageFormat::png);
        ASSERT_TRUE(expected);
        auto finished_files = [&] {
            std::size_t count = 0;
            for (const auto& path : entries(f.folder()))
                count += !path.filename().string().starts_with(partial_capture_prefix);
            return count;
        };
        for (int round = 0; round < 3; ++round) {
            auto before = finished_files();
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                for (;;)
                    (void)save_capture_image(f.context(), image);
            }
            // Killed only once this round has finished a save, so a slow
            // machine cannot leave the check below with nothing to look at;
            // the kill then lands at a varying point of a later save.
            for (int look = 0; look < 2000 && finished_files() == before; ++look)
                ::usleep(10'000);
            ::usleep(useconds_t(20'000 + round * 37'000));
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        std::size_t finished = 0;
        for (const auto& path : entries(f.folder())) {
            if (path.filename().string().starts_with(partial_capture_prefix))
                continue;
            ++finished;
            EXPECT_EQ(fs::file_size(path), expected->size()) << path;
        }
        EXPECT_GT(finished, 0u);
    }

}
}
