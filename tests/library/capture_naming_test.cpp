#include "library/capture_naming.h"
#include "library/face.h"

#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

namespace orvane::library {
namespace {

    std::tm at_2024_05_06_07_08_09()
    {
        std::tm time {};
        time.tm_year = 2024 - 1900;
        time.tm_mon = 4;
        time.tm_mday = 6;
        time.tm_hour = 7;
        time.tm_min = 8;
        time.tm_sec = 9;
        return time;
    }

    void touch(const fs::path& path) { std::ofstream(path) << "x"; }

    // The names a series of claims in the folder gets, each claim taking the
    // first candidate nobody has.
    std::vector<std::string> claimed_names(const fs::path& folder, std::string_view pattern, int count,
        std::vector<std::string> reserved = {}, std::string_view extension = "png")
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            auto claimed = claim_capture_file(
                folder, pattern_names(folder, extension, pattern, at_2024_05_06_07_08_09(), reserved), "bytes");
            if (!claimed)
                return { claimed.error() };
            names.push_back(claimed->path.filename().string());
        }
        return names;
    }

    TEST(CaptureExtension, FormatsMapToExtensionAndEncoder)
    {
        struct Case {
            std::string_view format;
            std::uint32_t width, height;
            std::string_view extension, encoder;
            bool too_large;
        };
        const Case cases[] = {
            { "png", 10, 10, "png", "png", false },
            { "PNG", 10, 10, "png", "png", false },
            { "bmp", 10, 10, "bmp", "bmp", false },
            { "gif", 10, 10, "gif", "gif", false },
            { "tif", 10, 10, "tiff", "tif", false },
            { "TIF", 10, 10, "tiff", "tif", false },
            { "tiff", 10, 10, "tiff", "tiff", false },
            { "WebP", 16'383, 100, "webp", "webp", false },
            { "webp", 16'384, 100, "jpg", "jpg", true },
            { "webp", 100, 16'384, "jpg", "jpg", true },
            { "jpeg", 10, 10, "jpg", "jpeg", false },
            { "JPEG", 10, 10, "jpg", "jpeg", false },
            { "avif", 10, 10, "jpg", "avif", false },
            { " png", 10, 10, "jpg", " png", false },
            { "", 10, 10, "jpg", "", false },
        };
        for (const auto& c : cases) {
            auto got = capture_file_extension(c.format, c.width, c.height);
            EXPECT_EQ(got.extension, c.extension) << c.format;
            EXPECT_EQ(got.format, c.encoder) << c.format;
            EXPECT_EQ(got.webp_too_large, c.too_large) << c.format;
        }
        EXPECT_EQ(capture_extension("webp"), "webp");
    }

    TEST(PatternNames, DatePatternCollisionsAndRunningNumbers)
    {
        struct Case {
            std::string_view pattern;
            std::vector<std::string> present;
            std::vector<std::string> expected; // names of consecutive claims
        };
        const Case cases[] = {
            { "%Y-%m-%d_%H-%M-%S", {},
                { "2024-05-06_07-08-09.png", "2024-05-06_07-08-09-2.png", "2024-05-06_07-08-09-3.png" } },
            { "shot_%n", { "shot_07.png", "shot_12.txt", "shot_ab.png", "shot_05" }, { "shot_13.png", "shot_14.png" } },
            { "shot_%n", {}, { "shot_01.png" } },
            { "shot_%n", { "shot_99.jpg" }, { "shot_100.png" } },
            { "shot_%n", { "shot_99999999999.png", "shot_03.png" }, { "shot_04.png" } },
            { "%n_%n", {}, { "01_.png", "02_.png" } },
            // An imported pattern that names other folders stays in this one.
            { "../../escape/%Y", {}, { "___.._escape_2024.png" } },
            { "/etc/passwd", {}, { "_etc_passwd.png" } },
            { "..", {}, { "__.png" } },
            // Nothing usable: the default date pattern.
            { "", {}, { "2024-05-06_07-08-09.png" } },
        };
        for (const auto& c : cases) {
            testing::ScratchFolder folder;
            for (const auto& name : c.present)
                touch(folder.path() / name);
            EXPECT_EQ(claimed_names(folder.path(), c.pattern, int(c.expected.size())), c.expected) << c.pattern;
            for (const auto& entry : fs::directory_iterator(folder.path()))
                EXPECT_FALSE(entry.path().filename().string().starts_with(partial_capture_prefix));
        }
    }

    TEST(PatternNames, ReservedNamesAreSkippedWithoutRegardToCase)
    {
        testing::ScratchFolder folder;
        EXPECT_EQ(claimed_names(folder.path(), "a", 1, { "A.JPG" }, "jpg"), std::vector<std::string> { "a-2.jpg" });
        auto next = pattern_names(folder.path(), "jpg", "a", at_2024_05_06_07_08_09(), { "a.jpg" });
        auto absent = first_absent_name(folder.path(), next);
        ASSERT_TRUE(absent);
        EXPECT_EQ(absent->file_name, "a-3.jpg"); // a-2.jpg was claimed above
    }

    TEST(PatternNames, AFolderWithEveryNameTakenIsAnError)
    {
        testing::ScratchFolder folder;
        touch(folder.path() / "a.png");
        auto claimed = claim_capture_file(folder.path(), media_names("a", "png", at_2024_05_06_07_08_09()), "x");
        ASSERT_TRUE(claimed);
        EXPECT_EQ(claimed->path.filename(), "aa.png");
        EXPECT_TRUE(claimed->from_media);
        for (char letter = 'b'; letter <= 'z'; ++letter)
            touch(folder.path() / (std::string("a") + letter + ".png"));
        touch(folder.path() / "a_070809.png");
        auto full = claim_capture_file(folder.path(), media_names("a", "png", at_2024_05_06_07_08_09()), "x");
        ASSERT_FALSE(full);
        EXPECT_NE(full.error().find("no free file name"), std::string::npos) << full.error();
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path()))
            ++entries;
        EXPECT_EQ(entries, 28u); // nothing left behind by the failed claim
    }

    // The check a claim asks, recorded, and taken down again at the end.
    class AskedNames {
    public:
        explicit AskedNames(bool answer)
        {
            set_name_in_use_check([this, answer](const fs::path& folder, std::string_view name) {
                std::lock_guard lock(m_mutex);
                m_asked.push_back((folder / name).string());
                return answer;
            });
        }
        ~AskedNames() { set_name_in_use_check({}); }
        std::vector<std::string> asked()
        {
            std::lock_guard lock(m_mutex);
            return m_asked;
        }

    private:
        std::mutex m_mutex;
        std::vector<std::string> m_asked;
    };

    TEST(PatternNames, AClaimedRunningNumberIsPutToTheNameInUseCheckWhoseYesChangesNoChoice)
    {
        testing::ScratchFolder folder;
        const fs::path& at = folder.path();
        EXPECT_FALSE(name_in_use_elsewhere(at, "shot-01.png")) << "no check set";
        {
            AskedNames check(true);
            EXPECT_EQ(claimed_names(at, "shot-%n", 2), (std::vector<std::string> { "shot-01.png", "shot-02.png" }));
            ASSERT_TRUE(claim_capture_file(at, pattern_names(at, "png", "%Y", at_2024_05_06_07_08_09()), "x"));
            ASSERT_TRUE(claim_capture_file(at, media_names("clip", "png", at_2024_05_06_07_08_09()), "x"));
            EXPECT_EQ(check.asked(), (std::vector<std::string> { (at / "shot-01.png").string(), (at / "shot-02.png").string() }))
                << "only names with a running number are asked";
        }
        EXPECT_FALSE(name_in_use_elsewhere(at, "shot-01.png")) << "an empty check answers no";
    }

    TEST(PatternNames, ConcurrentClaimsNeverShareAName)
    {
        testing::ScratchFolder folder;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 10; ++i)
                    ASSERT_TRUE(claim_capture_file(folder.path(),
                        pattern_names(folder.path(), "png", "same", at_2024_05_06_07_08_09()),
                        std::string(100, char('a' + t))));
            });
        for (auto& thread : threads)
            thread.join();
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            ++files;
            EXPECT_EQ(fs::file_size(entry.path()), 100u);
        }
        EXPECT_EQ(files, 80u);
    }

    // The temporary file a claim writes before it has a name, as a kill
    // midway leaves it: what the candidates see in the folder.
    std::string leftover_of_a_claim(const fs::path& folder)
    {
        std::string temporary;
        NameCandidates look = [&]() -> std::optional<NameCandidate> {
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().filename().string().starts_with(partial_capture_prefix))
                    temporary = entry.path().filename().string();
            return std::nullopt;
        };
        EXPECT_FALSE(claim_capture_file(folder, look, "half a capture"));
        return temporary;
    }

    // A start sweeps what killed captures left: only files of the claim's
    // own shape that have rested a while and that no process holds open.
    TEST(UnfinishedCaptures, TheSweepTakesOnlyRestingTemporaryFilesOfTheClaimsOwnShape)
    {
        testing::ScratchFolder scratch;
        const fs::path folder = scratch.path() / "saves";
        fs::create_directories(folder / "sub");
        auto shape = leftover_of_a_claim(folder);
        ASSERT_EQ(shape.size(), partial_capture_prefix.size() + 8) << shape;
        auto const rested = fs::file_time_type::clock::now() - unfinished_capture_age - std::chrono::seconds(5);
        struct Case {
            fs::path path;
            bool rests;
            bool swept;
        };
        const std::vector<Case> cases = {
            { folder / shape, true, true },
            { folder / ".orvane-capture-0a1b2c3d", true, true },
            { folder / ".orvane-capture-ffffffff", true, true },
            // Still being written, or renamed in a moment, by a running instance.
            { folder / ".orvane-capture-12345678", false, false },
            { folder / ".orvane-capture-9abcdef0", true, false }, // held open below
            // The user's files that only look like ours.
            { folder / ".orvane-capture-notes.txt", true, false },
            { folder / ".orvane-capture-0A1B2C3D", true, false },
            { folder / ".orvane-capture-0a1b2c3d9", true, false },
            { folder / ".orvane-capture-0a1b2c3", true, false },
            { folder / "orvane-capture-0a1b2c3d", true, false },
            { folder / "sub" / ".orvane-capture-0a1b2c3d", true, false },
        };
        for (const auto& c : cases) {
            std::ofstream(c.path) << "bytes";
            if (c.rests)
                fs::last_write_time(c.path, rested);
        }
        fs::create_directory(folder / ".orvane-capture-11111111");
        fs::last_write_time(folder / ".orvane-capture-11111111", rested);
        fs::create_symlink(folder / ".orvane-capture-notes.txt", folder / ".orvane-capture-22222222");
        std::ifstream held(folder / ".orvane-capture-9abcdef0");
        ASSERT_TRUE(held.is_open());

        EXPECT_EQ(sweep_unfinished_captures(folder), 3u);
        for (const auto& c : cases)
            EXPECT_EQ(fs::exists(c.path), !c.swept) << c.path;
        EXPECT_TRUE(fs::is_directory(folder / ".orvane-capture-11111111"));
        EXPECT_TRUE(fs::is_symlink(folder / ".orvane-capture-22222222"));
        EXPECT_EQ(sweep_unfinished_captures(scratch.path() / "missing"), 0u);
    }

    TEST(MediaNames, PositionAndIndexTexts)
    {
        const std::pair<std::uint64_t, std::string_view> positions[] = {
            { 0, "000" }, { 7, "007" }, { 59, "059" }, { 60, "100" }, { 83, "123" }, { 754, "1234" },
            { 3'599, "5959" }, { 3'600, "6000" }, { 3'725, "6205" }, { 36'000, "60000" },
        };
        for (auto [seconds, text] : positions)
            EXPECT_EQ(media_position_text(seconds), text) << seconds;
        EXPECT_EQ(media_index_text(7), "007");
        EXPECT_EQ(media_index_text(1'234), "1234");
    }

    TEST(MediaNames, SanitizedParts)
    {
        const std::pair<std::string_view, std::optional<std::string>> cases[] = {
            { "  Movie: 12/34 end?  ", "Movie 12 34 end" },
            { "Trailer...", "Trailer" },
            { "....", std::nullopt },
            { " :/?* ", std::nullopt },
            { "a\tb\x7f" "c", "a b c" },
            { std::string_view("a\0b", 3), "a b" },
        };
        for (const auto& [text, expected] : cases)
            EXPECT_EQ(sanitize_name_part(text), expected) << text;
        EXPECT_EQ(sanitize_name_part(std::string(100, 'x')), std::string(80, 'x'));
        EXPECT_EQ(sanitize_name_part("\xE3\x81\x82" + std::string(99, 'y'))->size(), 3u + 79u);
    }

    TEST(MediaNames, PathSplitsAndComposition)
    {
        struct Case {
            std::string_view path;
            std::optional<std::string> name, folder;
        };
        const Case cases[] = {
            { "C:\\Videos\\Trip\\a.mkv", "a", "Trip" },
            { "/home/u/Trip/b.tar.gz", "b.tar", "Trip" },
            { "clip.mp4", "clip", std::nullopt },
            { "C:\\clip.mp4", "clip", std::nullopt },
            { ".hidden", ".hidden", std::nullopt },
            { "/bad/\xff\xfe.mkv", std::nullopt, "bad" },
        };
        for (const auto& c : cases) {
            auto parts = split_media_path(c.path);
            EXPECT_EQ(parts.name, c.name) << c.path;
            EXPECT_EQ(parts.folder, c.folder) << c.path;
        }
        using O = std::optional<std::string>;
        EXPECT_EQ(compose_media_name("filename_position", "123", "movie", O()), "movie_123");
        EXPECT_EQ(compose_media_name("filename_position", "123", O(), O()), "123");
        EXPECT_EQ(compose_media_name("filename_position", O(), O(), O()), O());
        EXPECT_EQ(compose_media_name("folder_position", "123", O(), "Trip"), "Trip_123");
        EXPECT_EQ(compose_media_name("folder", "123", O(), O()), O());
        EXPECT_EQ(compose_media_name("filename", O(), "movie", O()), "movie");
        EXPECT_EQ(compose_media_name("bogus", "123", "movie", "Trip"), "123");
    }

}
}
