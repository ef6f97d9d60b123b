// The clipboard sync files: the device id, the file this device writes, the
// parser every device's file goes through, and what the clean-ups delete.

#include "base/atomic_file.h"
#include "clipboard/clip_hashes.h"
#include "clipboard/sync_files.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>

namespace orvane::clipboard {
namespace {

    namespace fs = std::filesystem;

    struct Sync {
        testing::ScratchFolder folder;
        OwnWrites own;
        std::map<std::string, std::string, std::less<>> env;
        bool english = true;
        SyncFiles files { folder.path(), own,
            { .now_ms = [] { return std::uint64_t(1'700'000'000'000); },
                .env = [this](std::string_view name) -> std::optional<std::string> {
                    auto found = env.find(name);
                    return found == env.end() ? std::nullopt : std::optional(found->second);
                },
                .english = [this] { return english; } } };
        fs::path dir() const { return folder.path() / sync_folder_name; }
    };

    TEST(ClipboardSync, DeviceSlugs)
    {
        struct Case {
            const char* host;
            const char* slug;
        };
        const Case cases[] = {
            { "DESKTOP-AB12", "DESKTOP-AB12" },
            { "デスクトップ機-PC1", "PC1" },
            { "!!!", "device" },
            { "", "device" },
            { "my box.local", "my-box-local" },
            { "abcdefghijklmnopqrstuvwxyzABCD", "abcdefghijklmnopqrstuvwx" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(device_slug(c.host), c.slug) << c.host;
        auto id = new_device_id("!!!", 42);
        EXPECT_TRUE(id.starts_with("device-")) << id;
        EXPECT_EQ(id.size(), std::string("device-0000").size());
        EXPECT_EQ(new_device_id("!!!", 42), id) << "the same slug and time give the same suffix";
    }

    TEST(ClipboardSync, TheDeviceIdIsKeptInItsFile)
    {
        Sync s;
        s.env["HOSTNAME"] = "box";
        auto id = s.files.device_id();
        EXPECT_TRUE(id.starts_with("box-")) << id;
        EXPECT_EQ(base::read_whole_file(s.folder.path() / device_id_file_name).value_or(""), id) << "no line break";
        s.env["HOSTNAME"] = "other";
        EXPECT_EQ(s.files.device_id(), id);

        ASSERT_TRUE(base::write_file_replacing(s.folder.path() / device_id_file_name, "  my-box \n").has_value());
        EXPECT_EQ(s.files.device_id(), "my-box");
        s.env["COMPUTERNAME"] = "WIN-PC";
        fs::remove(s.folder.path() / device_id_file_name);
        EXPECT_TRUE(s.files.device_id().starts_with("WIN-PC-"));
    }

    TEST(ClipboardSync, ParsingSyncFiles)
    {
        struct Case {
            const char* what;
            const char* text;
            std::vector<PeerEntry> entries;
        };
        const Case cases[] = {
            { "header lines are skipped", "# a\n# b\n\n⟦ts=5⟧ 1970-01-01\nhello\n\n", { { 5, "hello" } } },
            { "crlf line ends", "⟦ts=5⟧\r\nline one\r\nline two\r\n\r\n", { { 5, "line one\nline two" } } },
            { "an empty text", "⟦ts=1⟧ x\n\n⟦ts=2⟧ y\nb\n", { { 1, "" }, { 2, "b" } } },
            { "a plus sign is a marker", "⟦ts=+42⟧\nx", { { 42, "x" } } },
            { "minus, nothing or a lone plus are body lines",
                "⟦ts=1⟧\n⟦ts=-5⟧\n⟦ts=⟧\n⟦ts=+⟧\n", { { 1, "⟦ts=-5⟧\n⟦ts=⟧\n⟦ts=+⟧" } } },
            { "no closing bracket", "⟦ts=77\nz", { { 77, "z" } } },
            { "an overflowing number is a body line", "⟦ts=1⟧\n⟦ts=18446744073709551616⟧\n", { { 1, "⟦ts=18446744073709551616⟧" } } },
            { "a body line that looks like a marker starts an entry", "⟦ts=1⟧\n⟦ts=2⟧ inside\n", { { 1, "" }, { 2, "" } } },
        };
        for (const auto& c : cases) {
            auto got = parse_clipboard_sync_text(c.text);
            ASSERT_EQ(got.size(), c.entries.size()) << c.what;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].time_ms, c.entries[i].time_ms) << c.what;
                EXPECT_EQ(got[i].text, c.entries[i].text) << c.what;
            }
        }
    }

    TEST(ClipboardSync, TheOwnFileKeepsTheNewest200OneEntryPerText)
    {
        setenv("TZ", "UTC", 1);
        Sync s;
        s.env["HOSTNAME"] = "box";
        s.files.update_own_file(1000, "first\n");
        s.files.update_own_file(2000, "second");
        const auto file = s.dir() / s.files.own_file_name();
        EXPECT_EQ(base::read_whole_file(file).value_or(""),
            "# Orvane clipboard (this device)\n"
            "# Lines starting with ⟦ts=…⟧ are sync markers. The copied text follows each one.\n\n"
            "⟦ts=2000⟧ 1970-01-01 00:00:02\nsecond\n\n"
            "⟦ts=1000⟧ 1970-01-01 00:00:01\nfirst\n\n");
        EXPECT_TRUE(s.own.sync_key_handled(text_entry_id(2000, "second")));
        auto back = parse_clipboard_sync_text(base::read_whole_file(file).value_or(""));
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[1].text, "first") << "the final line end is not kept";

        s.files.update_own_file(3000, "first\n");
        auto entries = s.files.own_entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries.front().time_ms, 3000u) << "a repeated text moves to the front";

        for (int i = 0; i < 201; ++i)
            s.files.update_own_file(10000 + i, fmt::format("copy {}", i));
        auto all = parse_clipboard_sync_text(base::read_whole_file(file).value_or(""));
        ASSERT_EQ(all.size(), own_sync_limit);
        EXPECT_EQ(all.front().text, "copy 200");
        EXPECT_EQ(all.back().text, "copy 1");

        s.english = false;
        s.files.update_own_file(99999, "x");
        EXPECT_TRUE(base::read_whole_file(file).value_or("").starts_with("# Orvane クリップボード（このデバイス）\n"));
    }

    TEST(ClipboardSync, TheOwnEntriesLoadOnceFromTheOwnFile)
    {
        Sync s;
        s.env["HOSTNAME"] = "box";
        fs::create_directories(s.dir());
        ASSERT_TRUE(base::write_file_replacing(s.dir() / s.files.own_file_name(), "⟦ts=5⟧\nold\n\n⟦ts=9⟧\nnewer\n").has_value());
        s.files.update_own_file(20, "new");
        auto entries = s.files.own_entries();
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].text, "new");
        EXPECT_EQ(entries[1].text, "newer") << "sorted newest first";
        EXPECT_EQ(entries[2].text, "old");
    }

    TEST(ClipboardSync, CleanUpsTouchOnlyWhatTheyOwn)
    {
        Sync s;
        s.env["HOSTNAME"] = "box";
        fs::create_directories(s.dir());
        for (const char* name : { "notes.txt", "clipboard-peer-1a2b.txt", "clipboard-peer-1a2b.png", "templates.json" })
            ASSERT_TRUE(base::write_file_replacing(s.dir() / name, "x").has_value());
        s.files.update_own_file(1, "a");
        EXPECT_FALSE(fs::exists(s.dir() / "notes.txt")) << "the write's prune removes stray text files";
        EXPECT_TRUE(fs::exists(s.dir() / "clipboard-peer-1a2b.txt"));

        ASSERT_TRUE(base::write_file_replacing(s.dir() / "notes.txt", "mine").has_value());
        ASSERT_TRUE(s.files.clear().has_value());
        EXPECT_FALSE(fs::exists(s.dir() / "clipboard-peer-1a2b.txt"));
        EXPECT_FALSE(fs::exists(s.dir() / s.files.own_file_name()));
        EXPECT_TRUE(fs::exists(s.dir() / "notes.txt")) << "a user's text file in the shared folder is not ours to delete";
        EXPECT_TRUE(fs::exists(s.dir() / "clipboard-peer-1a2b.png"));
        EXPECT_TRUE(fs::exists(s.dir() / "templates.json"));
        EXPECT_TRUE(s.files.own_entries().empty());

        OwnWrites own;
        SyncFiles nowhere(std::nullopt, own, { .now_ms = [] { return std::uint64_t(0); }, .english = [] { return true; } });
        EXPECT_EQ(nowhere.clear().error(), "Could not resolve the sync folder");
        EXPECT_EQ(nowhere.device_id(), "device");
    }

}
}
