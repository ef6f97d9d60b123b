#include "base/atomic_file.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace orvane::base {
namespace {

    namespace fs = std::filesystem;

    // What sits at the path read: a file's bytes, a folder, or nothing.
    struct Entry {
        enum class Kind { none, file, folder } kind = Kind::none;
        std::string bytes;
    };

    TEST(ReadTextFile, AnswersTheTextOrTheFaultForEveryKindOfEntry)
    {
        // Past one read's buffer, with a three-byte character across its edge.
        std::string long_text = std::string(64 * 1024 - 1, 'a') + "日" + std::string(100'000, 'b');
        struct Case {
            const char* name;
            Entry entry;
            std::optional<std::string> text; // else the error
            std::string error;
        } cases[] = {
            { "text", { Entry::Kind::file, "{\"a\":1}\n" }, "{\"a\":1}\n", "" },
            { "empty", { Entry::Kind::file, "" }, "", "" },
            { "long", { Entry::Kind::file, long_text }, long_text, "" },
            { "not UTF-8", { Entry::Kind::file, "ok \xff" }, std::nullopt, "stream did not contain valid UTF-8" },
            { "missing", {}, std::nullopt, "No such file or directory" },
            { "folder", { Entry::Kind::folder, "" }, std::nullopt, "Is a directory" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            orvane::testing::ScratchFolder scratch;
            const fs::path path = scratch.path() / "settings.json";
            if (c.entry.kind == Entry::Kind::file)
                std::ofstream(path, std::ios::binary) << c.entry.bytes;
            if (c.entry.kind == Entry::Kind::folder)
                fs::create_directory(path);
            auto text = read_text_file(path);
            if (c.text) {
                ASSERT_TRUE(text) << text.error();
                EXPECT_EQ(*text, *c.text);
            } else {
                ASSERT_FALSE(text);
                EXPECT_EQ(text.error(), c.error);
            }
        }
    }

    TEST(ReadWholeFile, KeepsBytesThatAreNoTextAndRefusesAFolder)
    {
        orvane::testing::ScratchFolder scratch;
        const std::string bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
        std::ofstream(scratch.path() / "a.png", std::ios::binary) << bytes;
        auto read = read_whole_file(scratch.path() / "a.png");
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, bytes);
        EXPECT_EQ(read_whole_file(scratch.path()).error(), "Is a directory");
    }

}
}
