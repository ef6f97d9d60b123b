// The register of what the user handed to the pages, over real files, folders
// and links in a scratch folder.

#include "shell/handed_paths.h"

#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace orvane::shell;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(HandedPaths, ATokenCoversItsFilesAndWhatLiesInItsFoldersOnly)
{
    orvane::testing::ScratchFolder scratch;
    auto const root = fs::canonical(scratch.path());
    touch(root / "drop" / "a.png");
    touch(root / "drop" / "b.png");
    touch(root / "chosen" / "inner" / "c.png");
    touch(root / "chosenness" / "d.png");
    touch(root / "secret" / "key");
    fs::create_symlink(root / "secret" / "key", root / "chosen" / "link-out");
    fs::create_symlink(root / "chosen" / "inner", root / "drop" / "link-in");

    HandedPaths handed;
    auto const files = std::vector<std::string> { (root / "drop" / "a.png").string(), "relative.png" };
    std::vector<std::string> const dropped { handed.grant(files) };
    std::vector<std::string> const chosen { handed.grant(std::vector<std::string> { (root / "chosen").string() }) };
    EXPECT_NE(dropped[0], chosen[0]);
    EXPECT_EQ(dropped[0].size(), 32u);

    struct Case {
        const std::vector<std::string>& tokens;
        fs::path path;
        bool covered;
    };
    Case const cases[] = {
        { dropped, root / "drop" / "a.png", true },
        { dropped, root / "drop" / "x" / ".." / "a.png", true },
        { dropped, root / "drop" / "b.png", false },     // beside a handed file
        { dropped, root / "drop", false },               // the folder of a handed file
        { chosen, root / "drop" / "a.png", false },      // another hand-over's file
        { dropped, "relative.png", false },
        { chosen, root / "chosen" / "inner" / "c.png", true },
        { chosen, root / "chosen" / "not-yet.png", true }, // a file to be written there
        { chosen, root / "chosenness" / "d.png", false },  // a name that only begins alike
        { chosen, root / "chosen" / ".." / "secret" / "key", false },
        { chosen, root / "chosen" / "link-out", false },   // a link leading out
        { dropped, root / "drop" / "link-in" / "c.png", false },
        { std::vector<std::string> {}, root / "drop" / "a.png", false },
        { std::vector<std::string> { "" }, root / "drop" / "a.png", false },
        { std::vector<std::string> { dropped[0].substr(1) }, root / "drop" / "a.png", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(handed.covers(c.tokens, c.path), c.covered) << c.path;
    std::vector<std::string> const both { chosen[0], dropped[0] };
    EXPECT_TRUE(handed.covers(both, root / "drop" / "a.png"));
    EXPECT_TRUE(handed.covers(both, root / "chosen" / "inner" / "c.png"));
}

TEST(HandedPaths, TheOldestHandOverGoesWhenTheRegisterIsFull)
{
    HandedPaths handed(2);
    auto const one = std::vector<std::string> { "/tmp/one.png" };
    std::vector<std::string> const first { handed.grant(one) };
    std::vector<std::string> const second { handed.grant(one) };
    EXPECT_TRUE(handed.covers(first, "/tmp/one.png"));
    std::vector<std::string> const third { handed.grant(one) };
    EXPECT_FALSE(handed.covers(first, "/tmp/one.png"));
    EXPECT_TRUE(handed.covers(second, "/tmp/one.png"));
    EXPECT_TRUE(handed.covers(third, "/tmp/one.png"));
}

}
