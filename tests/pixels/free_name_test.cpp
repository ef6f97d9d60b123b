#include "pixels/free_name.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace orvane::pixels {
namespace {

    namespace fs = std::filesystem;

    struct Folder {
        Folder()
        {
            path = fs::temp_directory_path() / ("free-name-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
            fs::remove_all(path);
            fs::create_directories(path);
        }
        ~Folder() { fs::remove_all(path); }
        fs::path path;
        static inline int count = 0;
    };

    NameCandidates names(std::vector<std::string> list)
    {
        return [list = std::move(list), at = std::size_t(0)]() mutable -> std::optional<NameCandidate> {
            if (at == list.size())
                return std::nullopt;
            return NameCandidate { list[at++] };
        };
    }

    std::vector<std::string> entries(const fs::path& folder)
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string contents(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), {} };
    }

    TEST(FreeName, TakenEntriesOfEveryKindArePassedOverAndKept)
    {
        Folder folder;
        std::ofstream(folder.path / "a.png") << "older";
        fs::create_directory(folder.path / "b.png");
        fs::create_symlink(folder.path / "nowhere", folder.path / "c.png");
        auto claimed = claim_free_name(folder.path, names({ "a.png", "b.png", "c.png", "d.png", "e.png" }), "new bytes",
            { ".partial-" });
        ASSERT_TRUE(claimed) << claim_error_text(claimed.error());
        EXPECT_EQ(claimed->path, folder.path / "d.png");
        EXPECT_EQ(claimed->candidate.file_name, "d.png");
        EXPECT_EQ(contents(folder.path / "d.png"), "new bytes");
        EXPECT_EQ(contents(folder.path / "a.png"), "older");
        EXPECT_TRUE(fs::is_symlink(folder.path / "c.png"));
        EXPECT_EQ(entries(folder.path), (std::vector<std::string> { "a.png", "b.png", "c.png", "d.png" }));
    }

    TEST(FreeName, UsedUpCandidatesAndAMissingFolderLeaveNothingBehind)
    {
        Folder folder;
        std::ofstream(folder.path / "only.png") << "x";
        auto full = claim_free_name(folder.path, names({ "only.png" }), "bytes", { ".partial-" });
        ASSERT_FALSE(full);
        EXPECT_EQ(full.error().step, ClaimStep::no_free_name);
        EXPECT_EQ(claim_error_text(full.error()), folder.path.string() + ": no free file name");
        EXPECT_EQ(entries(folder.path), (std::vector<std::string> { "only.png" }));

        auto missing = claim_free_name(folder.path / "gone", names({ "a.png" }), "bytes", { ".partial-" });
        ASSERT_FALSE(missing);
        EXPECT_EQ(claim_error_text(missing.error()),
            "create a file in " + (folder.path / "gone").string() + ": No such file or directory");
    }

    TEST(FreeName, PermissionsFollowTheUmaskUnlessReadableByAll)
    {
        Folder folder;
        const mode_t before = ::umask(077);
        auto plain = claim_free_name(folder.path, names({ "plain.png" }), "x", { ".partial-", FileAccess::none });
        auto shared = claim_free_name(folder.path, names({ "shared.png" }), "x", { ".partial-", FileAccess::readable_by_all });
        ::umask(before);
        ASSERT_TRUE(plain && shared);
        struct stat info {};
        ASSERT_EQ(::stat(plain->path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(shared->path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
    }

}
}
