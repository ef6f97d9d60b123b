#include "image/save/edits_store.h"

#include "platform/fakes.h"

#include "files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

namespace orvane::image::save {
namespace {

    template<class T> T value_of(std::expected<T, std::string> result)
    {
        EXPECT_TRUE(result) << result.error();
        return result ? std::move(*result) : T();
    }

    using orvane::testing::read_file;
    using orvane::testing::write_file;

    // Sets a file's modification time to `ms` after the epoch.
    void touch_ms(const fs::path& path, std::int64_t ms)
    {
        struct timespec times[2] = { { ms / 1000, (ms % 1000) * 1'000'000 }, { ms / 1000, (ms % 1000) * 1'000'000 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    struct Edits {
        fs::path edits() const { return scratch.path() / "data" / "edits"; }
        fs::path image() const { return scratch.path() / "shot.png"; }
        fs::path in_edits(std::string_view suffix) const { return edits() / (edit_key(image().string()) + std::string(suffix)); }
        EditsStore store { [this]() -> std::expected<fs::path, std::string> { return edits(); },
            [this](std::string_view line) { log.emplace_back(line); } };
        std::vector<std::string> log;
        testing::ScratchFolder scratch;
    };

    // "QQ==" and "Qg==" are the one-byte payloads "A" and "B".
    constexpr const char* payload_a = "data:image/png;base64,QQ==";
    constexpr const char* payload_b = "Qg==";

    TEST(EditsStore, KeysAndSignaturesFollowTheirDefinitions)
    {
        // SipHash-1-3 of "abc" then 0xFF.
        EXPECT_EQ(edit_key("abc"), "ef09e0f4895a251d");
        EXPECT_NE(edit_key("/a/x.png"), edit_key("/a/X.png"));
        testing::ScratchFolder scratch;
        auto file = scratch.path() / "f";
        write_file(file, std::string(512, 'x'));
        touch_ms(file, 900);
        EXPECT_EQ(file_signature(file), "900:512");
        EXPECT_EQ(file_signature(scratch.path() / "missing"), std::nullopt);
        EXPECT_EQ(signature_note(std::nullopt), "None");
        EXPECT_EQ(signature_note(std::string("9:\"\\\n")), R"(Some("9:\"\\\n"))");
    }

    TEST(EditsStore, PayloadsAreTheirBase64PartStrictlyDecoded)
    {
        struct Case {
            const char* text;
            std::optional<std::string> bytes;
        };
        const Case cases[] = {
            { "data:image/png;base64,QQ==", "A" },
            { "  QQ==\n", "A" },
            { "data:image/jpeg;base64,QQ==,ignored", "A" },
            { "data:image/png;base64,", "" },
            { "QQ", std::nullopt },
            { "data:image/png;base64,Q Q==", std::nullopt },
        };
        for (const auto& c : cases) {
            auto decoded = image_payload_bytes(c.text);
            if (c.bytes)
                EXPECT_EQ(decoded, *c.bytes) << c.text;
            else
                EXPECT_TRUE(!decoded && decoded.error().starts_with("base64 decode: ")) << c.text;
        }
    }

    TEST(EditsStore, TheFirstOriginalStaysWhileTheEditorSaves)
    {
        Edits e;
        write_file(e.image(), "original");
        EXPECT_EQ(value_of(e.store.get_original(e.image().string())), std::optional<std::string>());
        EXPECT_EQ(e.log.back(), "[orig-backup] NONE key=" + edit_key(e.image().string()) + " path=" + e.image().string());

        ASSERT_TRUE(e.store.ensure_original_backup(e.image().string(), payload_a));
        // The editor saves over the file and renews the backup's signature.
        write_file(e.image(), "edited once");
        touch_ms(e.image(), 5000);
        ASSERT_TRUE(e.store.ensure_original_backup(e.image().string(), payload_b));
        EXPECT_EQ(read_file(e.in_edits(".orig.png")), "A");
        EXPECT_EQ(read_file(e.in_edits(".orig.sig")), "5000:11");
        EXPECT_EQ(value_of(e.store.get_original(e.image().string())), "data:image/png;base64,QQ==");
        ASSERT_TRUE(e.store.validate_original_backup(e.image().string()));
        EXPECT_TRUE(fs::exists(e.in_edits(".orig.png")));

        // Another program changes the file: the backup is no longer offered,
        // and the next open drops it.
        write_file(e.image(), "changed elsewhere");
        touch_ms(e.image(), 7000);
        EXPECT_EQ(value_of(e.store.get_original(e.image().string())), std::optional<std::string>());
        EXPECT_EQ(e.log.back(), "[orig-backup] MISMATCH key=" + edit_key(e.image().string())
                + R"( saved=Some("5000:11") now=Some("7000:17") path=)" + e.image().string());
        EXPECT_TRUE(fs::exists(e.in_edits(".orig.png"))) << "a mismatch alone deletes nothing";
        ASSERT_TRUE(e.store.validate_original_backup(e.image().string()));
        EXPECT_TRUE(e.log.back().starts_with("[orig-backup] DROP key=")) << e.log.back();
        EXPECT_FALSE(fs::exists(e.in_edits(".orig.png")));
        EXPECT_FALSE(fs::exists(e.in_edits(".orig.sig")));
    }

    TEST(EditsStore, AFileThatIsGoneWithNoSignatureStillMatches)
    {
        Edits e;
        ASSERT_TRUE(e.store.ensure_original_backup(e.image().string(), payload_a));
        EXPECT_FALSE(fs::exists(e.in_edits(".orig.sig")));
        EXPECT_EQ(value_of(e.store.get_original(e.image().string())), "data:image/png;base64,QQ==");
        ASSERT_TRUE(e.store.validate_original_backup(e.image().string()));
        EXPECT_TRUE(fs::exists(e.in_edits(".orig.png")));
    }

    TEST(EditsStore, OurOwnFailedSignatureWriteNeverCostsTheBackup)
    {
        Edits e;
        write_file(e.image(), "original");
        ASSERT_TRUE(e.store.ensure_original_backup(e.image().string(), payload_a));
        // The signature can no longer be replaced: its name is now a folder
        // with something in it, so the rename of the new one fails.
        fs::remove(e.in_edits(".orig.sig"));
        fs::create_directories(e.in_edits(".orig.sig") / "blocked");
        write_file(e.image(), "saved by the editor");
        auto renewed = e.store.ensure_original_backup(e.image().string(), payload_b);
        ASSERT_FALSE(renewed);
        EXPECT_TRUE(renewed.error().starts_with("original backup signature: ")) << renewed.error();
        ASSERT_TRUE(e.store.validate_original_backup(e.image().string()));
        EXPECT_TRUE(fs::exists(e.in_edits(".orig.png")));
        EXPECT_EQ(value_of(e.store.get_original(e.image().string())), "data:image/png;base64,QQ==");
    }

    TEST(EditsStore, TheEditorsOwnOverwriteMovesTheSignatureAlong)
    {
        Edits e;
        write_file(e.image(), "original");
        touch_ms(e.image(), 1000);
        ASSERT_TRUE(e.store.ensure_original_backup(e.image().string(), payload_a));
        auto before = file_signature(e.image());
        write_file(e.image(), "saved, then the page never renewed the backup");
        e.store.follow_own_write(e.image().string(), before);
        ASSERT_TRUE(e.store.validate_original_backup(e.image().string()));
        EXPECT_EQ(value_of(e.store.get_original(e.image().string())), "data:image/png;base64,QQ==");
        // A backup already stale before the write is not revived by it.
        write_file(e.image(), "changed elsewhere");
        touch_ms(e.image(), 9000);
        auto stale = file_signature(e.image());
        write_file(e.image(), "x");
        e.store.follow_own_write(e.image().string(), stale);
        EXPECT_EQ(value_of(e.store.get_original(e.image().string())), std::optional<std::string>());
    }

    TEST(EditsStore, ProjectsAreWrittenWholeAndTiedToTheFile)
    {
        Edits e;
        EXPECT_EQ(value_of(e.store.load_edit_project(e.image().string())), std::optional<EditProjectFiles>());
        // No image file: the halves are written, no signature.
        ASSERT_TRUE(e.store.save_edit_project(e.image().string(), payload_a, R"({"v":1})"));
        EXPECT_FALSE(fs::exists(e.in_edits(".sig")));
        auto loaded = e.store.load_edit_project(e.image().string());
        ASSERT_TRUE(loaded && *loaded);
        EXPECT_EQ((*loaded)->base_url, "data:image/png;base64,QQ==");
        EXPECT_EQ((*loaded)->project, R"({"v":1})");

        write_file(e.image(), "now it exists");
        ASSERT_TRUE(e.store.save_edit_project(e.image().string(), payload_b, R"({"v":2})"));
        EXPECT_EQ(read_file(e.in_edits(".sig")), *file_signature(e.image()));
        EXPECT_EQ((*e.store.load_edit_project(e.image().string()))->project, R"({"v":2})");

        // A bad payload writes nothing; a failed half replaces neither.
        EXPECT_FALSE(e.store.save_edit_project(e.image().string(), "not base64!", "{}"));
        fs::remove(e.in_edits(".json"));
        fs::create_directories(e.in_edits(".json") / "blocked");
        EXPECT_FALSE(e.store.save_edit_project(e.image().string(), payload_a, R"({"v":3})"));
        EXPECT_EQ(read_file(e.in_edits(".png")), "B");
        EXPECT_FALSE(fs::exists(e.in_edits(".png.tmp")));
        EXPECT_FALSE(fs::exists(e.in_edits(".json.tmp")));
        fs::remove_all(e.in_edits(".json"));

        write_file(e.image(), "changed elsewhere, longer");
        EXPECT_EQ(value_of(e.store.load_edit_project(e.image().string())), std::optional<EditProjectFiles>());
        ASSERT_TRUE(e.store.delete_edit_project(e.image().string()));
        ASSERT_TRUE(e.store.delete_edit_project(e.image().string()));
        EXPECT_FALSE(fs::exists(e.in_edits(".png")));
        EXPECT_FALSE(fs::exists(e.in_edits(".sig")));
    }

}
}
