#include "pixels/base64.h"

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

namespace orvane::pixels {
namespace {

    std::expected<std::string, std::string> as_text(const std::expected<std::vector<std::uint8_t>, std::string>& bytes)
    {
        if (!bytes)
            return std::unexpected(bytes.error());
        return std::string(bytes->begin(), bytes->end());
    }

    TEST(DataUrl, StrictBase64AfterTheLastComma)
    {
        struct Case {
            const char* text;
            std::expected<std::string, std::string> result;
        };
        const std::vector<Case> cases {
            { "data:text/plain;base64,aGk=", "hi" },
            { "a,b,aGk=", "hi" },
            { "aGk=", "hi" },
            { "data:,", "" },
            { "aGVsbG8h", "hello!" },
            { "YWI=", "ab" },
            { "aGk", std::unexpected(std::string("Invalid input length")) },
            { "aG!=", std::unexpected(std::string("Invalid symbol 33, offset 2.")) },
            { "aGl=", std::unexpected(std::string("Invalid last symbol 108, offset 2.")) },
            { "aG==aGk=", std::unexpected(std::string("Invalid padding")) },
            { "a===", std::unexpected(std::string("Invalid padding")) },
            { "YW=I", std::unexpected(std::string("Invalid padding")) },
        };
        for (const Case& c : cases)
            EXPECT_EQ(as_text(decode_data_url(c.text)), c.result) << c.text;
    }

    TEST(Base64, EncodesWithPaddingAndDecodesBack)
    {
        struct Case {
            std::string_view bytes, text;
        } cases[] = { { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg==" },
            { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" }, { "\xff\xfe", "//4=" } };
        for (const auto& c : cases) {
            EXPECT_EQ(encode_base64(c.bytes), c.text) << c.text;
            EXPECT_EQ(data_url("image/png", c.bytes), "data:image/png;base64," + std::string(c.text));
            EXPECT_EQ(as_text(decode_base64(c.text)), std::string(c.bytes)) << c.text;
        }
        // Long texts, every byte value, each length modulo 3: back to the same bytes.
        for (std::size_t size : { 3000u, 3001u, 3002u }) {
            std::string bytes;
            for (std::size_t i = 0; i < size; ++i)
                bytes.push_back(static_cast<char>(i * 131 % 256));
            const std::string text = encode_base64(bytes);
            EXPECT_EQ(text.size(), (size + 2) / 3 * 4);
            EXPECT_EQ(as_text(decode_base64(text)), bytes) << size;
            EXPECT_EQ(data_url("image/png", bytes), "data:image/png;base64," + text);
        }
    }

}
}
