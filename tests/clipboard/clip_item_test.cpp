// The history record's JSON forms: what the history file may hold and what
// makes it unreadable, the compact writing, and the popup's preview cut.

#include "clipboard/clip_hashes.h"
#include "clipboard/clip_item.h"

#include <gtest/gtest.h>

namespace orvane::clipboard {
namespace {

    TEST(ClipItemJson, ReadsTheFileFormsAndRefusesTheRest)
    {
        struct Case {
            const char* what;
            const char* json;
            const char* error_part; // empty: reads
        };
        const Case cases[] = {
            { "kind and image path may be missing", R"([{"id":"a","text":"x","created_ms":5,"pinned":true}])", "" },
            { "positional form of four", R"([["a","x",5,false]])", "" },
            { "positional form of six", R"([["a","",5,false,"image",null]])", "" },
            { "a time as a string", R"([["a","","5",false]])", "invalid type" },
            { "unknown keys are skipped", R"([{"id":"a","source":{"a":[1,2]},"text":"x","created_ms":5,"pinned":false}])", "" },
            { "white space after the array", "[]\n  ", "" },
            { "three elements", R"([["a","x",5]])", "invalid length 3" },
            { "seven elements", R"([["a","x",5,false,"text",null,1]])", "trailing" },
            { "negative time", R"([{"id":"a","text":"x","created_ms":-1,"pinned":false}])", "invalid value" },
            { "fractional time", R"([{"id":"a","text":"x","created_ms":1.5,"pinned":false}])", "invalid type" },
            { "pinned as a number", R"([{"id":"a","text":"x","created_ms":1,"pinned":0}])", "invalid type" },
            { "text null", R"([{"id":"a","text":null,"created_ms":1,"pinned":false}])", "invalid type" },
            { "repeated text", R"([{"id":"a","text":"x","text":"y","created_ms":1,"pinned":false}])", "duplicate field `text`" },
            { "no time, no pin", R"([{"id":"a","text":"x"}])", "missing field `created_ms`" },
            { "no text", R"([{"id":"a","created_ms":1,"pinned":false}])", "missing field `text`" },
            { "an object at the top", R"({"id":"a"})", "invalid type" },
            { "text after the array", "[] x", "trailing characters" },
        };
        for (const auto& c : cases) {
            auto read = clip_items_from_json(c.json);
            if (std::string_view(c.error_part).empty()) {
                EXPECT_TRUE(read.has_value()) << c.what << ": " << (read ? "" : read.error());
            } else {
                ASSERT_FALSE(read.has_value()) << c.what;
                EXPECT_NE(read.error().find(c.error_part), std::string::npos) << c.what << ": " << read.error();
            }
        }
    }

    TEST(ClipItemJson, AMissingKindReadsAsTextAndComesBackWithEveryKey)
    {
        auto read = clip_items_from_json(R"([{"id":"a","text":"x","created_ms":5,"pinned":true,"image_path":null}])");
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->size(), 1u);
        EXPECT_EQ(read->front().kind, "text");
        EXPECT_FALSE(read->front().image_path.has_value());
        EXPECT_EQ(clip_items_to_json(*read),
            R"([{"id":"a","text":"x","created_ms":5,"pinned":true,"kind":"text","image_path":null}])");

        ClipItem image { "img-1", "", 7, false, "image", "/d/clipboard_images/img-1.png" };
        auto both = clip_items_from_json(clip_items_to_json({ image, read->front() }));
        ASSERT_TRUE(both.has_value());
        EXPECT_EQ(both->front().image_path, image.image_path);
        EXPECT_EQ(both->back().id, "a");
    }

    TEST(ClipItemPreview, CutsOnlyTextsOfMoreThan2000Characters)
    {
        auto japanese = std::string();
        for (int i = 0; i < 1000; ++i)
            japanese += "あ"; // 3000 bytes, 1000 characters
        const std::string ascii_2000(2000, 'a');
        const std::string ascii_2001(2001, 'b');
        std::string long_japanese;
        for (int i = 0; i < 2001; ++i)
            long_japanese += "あ";
        auto preview = preview_clip_items({
            { "1", ascii_2000, 1, false, "text", std::nullopt },
            { "2", japanese, 2, true, "text", std::nullopt },
            { "3", ascii_2001, 3, false, "text", std::nullopt },
            { "4", long_japanese, 4, false, "text", std::nullopt },
        });
        ASSERT_EQ(preview.size(), 4u);
        EXPECT_EQ(preview[0].text, ascii_2000);
        EXPECT_EQ(preview[1].text, japanese);
        EXPECT_TRUE(preview[1].pinned);
        EXPECT_EQ(preview[2].text, std::string(2000, 'b') + "…");
        EXPECT_EQ(preview[3].text, long_japanese.substr(0, 6000) + "…") << "the cut falls between characters";
        EXPECT_EQ(preview[3].id, "4");
    }

    TEST(ClipHashes, KnownValues)
    {
        EXPECT_EQ(fnv1a64("abc"), 0xe71fa2190541574bull);
        EXPECT_EQ(fnv1a64("hello"), 0xa430d84680aabd0bull);
        EXPECT_EQ(text_entry_id(0x19b1bebd900ull, "abc"), "19b1bebd900-e71fa2190541574b");
        EXPECT_EQ(text_entry_id(255, "abc"), "ff-e71fa2190541574b");
        const std::uint8_t red[] = { 255, 0, 0, 255 };
        EXPECT_EQ(image_entry_id(sampled_image_hash(1, 1, red)), "img-7b244e8a84dae157");

        std::string empty_digest = text_digest_form("");
        EXPECT_EQ(empty_digest.size(), 72u);
        EXPECT_EQ(empty_digest, std::string(1, '\0') + "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    }

    TEST(ClipHashes, LargePicturesAreSampledNotReadWhole)
    {
        // Two pictures that differ only in a byte the sampling skips hash alike;
        // a difference in a sampled byte shows.
        std::vector<std::uint8_t> a(4096 * 8, 7);
        auto b = a;
        b[1] = 9; // step 8: byte 1 is not sampled
        auto c = a;
        c[8] = 9;
        EXPECT_EQ(sampled_image_hash(64, 128, a), sampled_image_hash(64, 128, b));
        EXPECT_NE(sampled_image_hash(64, 128, a), sampled_image_hash(64, 128, c));
        EXPECT_NE(sampled_image_hash(64, 128, a), sampled_image_hash(128, 64, a)) << "the size counts";
    }

    TEST(ClipHashes, BlankTexts)
    {
        struct Case {
            const char* text;
            bool blank;
        };
        const Case cases[] = { { "", true }, { " \t\r\n", true }, { "\u3000\u00a0", true }, { " a ", false }, { "\xff", false } };
        for (const auto& c : cases)
            EXPECT_EQ(is_blank_text(c.text), c.blank) << c.text;
    }

}
}
