#include "shell/assets.h"
#include "shell/fixture_pages.h"

#include <gtest/gtest.h>

using namespace orvane::shell;
using orvane::shell::testing::FixturePages;

namespace {

std::string const png_logo = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8) + "rest";

FixturePages sample_pages()
{
    FixturePages pages;
    pages.add("/index.html", "<main page>");
    pages.add("/pin.html", "<pin page>");
    pages.add("/overlay.html", "<overlay page>");
    pages.add("/docs/index.html", "<docs index>");
    pages.add("/assets/main-CPhpexsR.js", "console.log('main')");
    pages.add("/assets/main-4kxVEgQw.css", "body{}");
    pages.add("/logo.png", png_logo);
    pages.add("/icon.svg", "<svg/>");
    pages.add("/録画 1.html", "<percent page>");
    return pages;
}

std::string header(AssetResponse const& response, std::string_view name)
{
    for (auto const& [key, value] : response.headers) {
        if (key == name)
            return value;
    }
    return {};
}

}

TEST(Assets, RequestResolution)
{
    auto pages = sample_pages();
    auto const table = pages.table();
    struct Case {
        std::string url;
        int status;
        std::string body;
        std::string type;
    };
    std::vector<Case> const cases {
        { "orvane://localhost", 200, "<main page>", "text/html" },
        { "orvane://localhost/", 200, "<main page>", "text/html" },
        { "orvane://localhost/index.html", 200, "<main page>", "text/html" },
        { "orvane://localhost/pin", 200, "<pin page>", "text/html" },
        { "orvane://localhost/pin.html/", 200, "<pin page>", "text/html" },
        { "orvane://localhost/pin.html?id=42#top", 200, "<pin page>", "text/html" },
        { "orvane://localhost/docs", 200, "<docs index>", "text/html" },
        { "orvane://localhost/docs/", 200, "<docs index>", "text/html" },
        { "orvane://localhost/assets/main-CPhpexsR.js", 200, "console.log('main')", "text/javascript" },
        { "orvane://localhost/assets/main-4kxVEgQw.css", 200, "body{}", "text/css" },
        { "orvane://localhost/logo.png", 200, png_logo, "image/png" },
        { "orvane://localhost/icon.svg", 200, "<svg/>", "image/svg+xml" },
        { "orvane://localhost/%E9%8C%B2%E7%94%BB%201.html", 200, "<percent page>", "text/html" },
        // An unknown page falls back to the main page, typed by the asked extension.
        { "orvane://localhost/nowhere", 200, "<main page>", "text/html" },
        { "orvane://localhost/data.json", 200, "<main page>", "application/json" },
        // A missing script under /assets/ fails visibly instead of yielding HTML.
        { "orvane://localhost/assets/main-XXXXXXXX.js", 404, "not found: /assets/main-XXXXXXXX.js", "text/plain" },
        { "/assets/", 200, "<main page>", "text/html" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto const response = table.respond(c.url, "orvane://localhost");
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(response.content_type, c.type);
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "orvane://localhost");
    }
}

TEST(Assets, PagesCarryAStrictPolicyAndNoInlineScript)
{
    auto pages = sample_pages();
    auto const response = pages.table().respond("orvane://localhost/index.html", "orvane://localhost");
    auto const policy = header(response, "Content-Security-Policy");
    EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    EXPECT_NE(policy.find("default-src 'self'"), std::string::npos);
}

TEST(Assets, RequestPathsAndDecoding)
{
    struct Case {
        std::string url;
        std::string path;
    };
    std::vector<Case> const cases {
        { "orvane://localhost", "index.html" },
        { "orvane://localhost/a/b/?q#f", "a/b" },
        { "orvane://localhost/a%2Fb", "a/b" },
        { "orvane://localhost/%zz%4", "%zz%4" },             // malformed escapes stay as they are
        { "orvane://localhost/%FF%E9%8C", "\xEF\xBF\xBD\xEF\xBF\xBD" }, // bad UTF-8 becomes U+FFFD
        { "orvane://localhost/%C3%A9", "\xC3\xA9" },
        { "orvane://localhost/%E9%8Cx%ED%A0%80", "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }, // surrogates are not UTF-8
    };
    for (auto const& c : cases)
        EXPECT_EQ(asset_request_path(c.url), c.path) << c.url;
}

TEST(Assets, CorruptStreamIsAnErrorNotGarbage)
{
    static constexpr std::uint8_t junk[] = { 0x1b, 0xff, 0x00, 0x01, 0x02 };
    AssetEntry const entries[] = { { "/index.html", junk } };
    AssetTable const table(entries);
    EXPECT_FALSE(AssetTable::decompress(entries[0]));
    EXPECT_EQ(table.respond("/", "orvane://localhost").status, 500);
}

TEST(Assets, EmbeddedTableHoldsTheBuiltMainPage)
{
    auto const table = AssetTable::embedded();
    auto const main = table.find("/index.html");
    ASSERT_TRUE(main) << "the page build was not embedded";
    auto const html = AssetTable::decompress(*main);
    ASSERT_TRUE(html);
    EXPECT_NE(html->find("<script type=\"module\""), std::string::npos);
    // Every script the page names is in the table.
    std::size_t at = 0;
    while ((at = html->find("src=\"/assets/", at)) != std::string::npos) {
        auto const start = at + 5;
        auto const end = html->find('"', start);
        EXPECT_TRUE(table.find(html->substr(start, end - start))) << html->substr(start, end - start);
        at = end;
    }
}
