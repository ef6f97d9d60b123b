#include "app/module_bodies_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvane::app {
namespace {

    using testing::BodiesOf;
    using testing::ModuleCalls;

    std::string quoted(const std::filesystem::path& path) { return nlohmann::json(path.string()).dump(); }

    TEST(LibraryBodies, ListingAndEntriesAnswerTheirRecords)
    {
        ModuleCalls calls(BodiesOf::library);
        calls.write(calls.save_dir() / "a.mp4", "xyz");
        auto listed = nlohmann::ordered_json::parse(calls.harness->call("list_captures", "{}"));
        ASSERT_EQ(listed.size(), 1u);
        std::vector<std::string> keys;
        for (const auto& item : listed[0].items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string> { "path", "file_name", "size_bytes", "modified_unix_ms",
                            "created_unix_ms", "width", "height" }));
        EXPECT_EQ(listed[0]["size_bytes"], 3);
        EXPECT_EQ(calls.harness->call("capture_entry", R"({"path":"/no/such/file.png"})"), "null");
        EXPECT_EQ(calls.harness->call("list_library_subfolders"), "[]");
    }

    // The refusal names the path the page sent, byte for byte, however often
    // it is asked: a text built from memory the body does not own shows up
    // as stray bytes or a crash after a few calls.
    TEST(LibraryBodies, ClipboardCopiesRefuseOutsidePathsWithTheirOwnText)
    {
        ModuleCalls calls(BodiesOf::library);
        auto outside = calls.home.home() / "a folder name long enough to leave the small-string buffer" / "private.png";
        calls.write(outside, "secret");
        auto expected = "The file is outside the library: " + outside.string();
        struct Case {
            const char* command;
            std::string args;
        };
        const Case cases[] = {
            { "copy_capture_to_clipboard", R"({"path":)" + quoted(outside) + "}" },
            { "copy_files_to_clipboard", R"({"paths":[)" + quoted(outside) + "]}" },
        };
        for (const auto& c : cases)
            for (int round = 0; round < 200; ++round)
                ASSERT_EQ(calls.harness->error(c.command, c.args), expected) << c.command << ", round " << round;
    }

    TEST(LibraryBodies, PagePathsOutsideTheLibraryAreRefused)
    {
        ModuleCalls calls(BodiesOf::library);
        auto outside = calls.home.home() / "private.png";
        calls.write(outside, "secret");
        EXPECT_EQ(calls.harness->error("get_full_image", R"({"path":)" + quoted(outside) + "}"),
            "The file is outside the library: " + outside.string());
        auto inside = calls.save_dir() / "ok.png";
        calls.write(inside, "png");
        EXPECT_EQ(calls.harness->call("get_full_image", R"({"path":)" + quoted(inside) + "}"), R"("data:image/png;base64,cG5n")");
        auto renamed = nlohmann::json::parse(calls.harness->call(
            "rename_files", R"({"items":[[)" + quoted(inside) + R"(,"new.png"]]})"));
        EXPECT_EQ(renamed["renamed"], 1);
        EXPECT_TRUE(std::filesystem::exists(calls.save_dir() / "new.png"));
        EXPECT_EQ(calls.harness->call("has_rename_undo"), "true");
        EXPECT_EQ(calls.harness->error("rename_files", R"({"items":[{"from":)" + quoted(calls.save_dir() / "new.png") + R"(,"to":"../up.png"}]})"),
            "Contains characters that cannot be used: ../up.png");
        auto calls_made = calls.effects.calls();
        EXPECT_NE(std::find(calls_made.begin(), calls_made.end(), "bump_library_rev"), calls_made.end());
    }

}
}
