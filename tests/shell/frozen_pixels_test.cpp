// The overlay's frozen pixels through shared memory: the checks the web
// process makes, where the extension is looked for, and the
// whole road through a real WebKit web process to a page.

#include "shell/frozen_pixels_message.h"
#include "paths.h"
#include "shell/page_session.h"
#include "shell/shell.h"

#include "needs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/mman.h>
#include <unistd.h>

using namespace orvane::shell;
using namespace orvane::shell::testing;

namespace {

TEST(FrozenPixelsMessage, OnlyOurMessageForTheOverlayWithAFileOfTheImagesSizeIsMapped)
{
    FrozenPixelsArrival const good {
        .name = frozen_pixels_message,
        .page_uri = "orvane://localhost/overlay.html",
        .params_type = "(tuu)",
        .header = { 7, 640, 200 },
        .files = 1,
        .file_size = 640 * 200 * 4,
    };
    ASSERT_TRUE(check_frozen_pixels(good).has_value());
    struct Case {
        const char* what;
        FrozenPixelsArrival arrival;
        const char* why;
    };
    auto with = [&](auto change) {
        auto arrival = good;
        change(arrival);
        return arrival;
    };
    Case const cases[] = {
        { "another message name", with([](auto& a) { a.name = "orvane-frozen-pixel"; }), "not a frozen-pixels message" },
        { "another page", with([](auto& a) { a.page_uri = "orvane://localhost/index.html"; }), "not the overlay page" },
        { "a page of another origin", with([](auto& a) { a.page_uri = "https://example.org/overlay.html"; }),
            "not the overlay page" },
        { "a longer path", with([](auto& a) { a.page_uri = "orvane://localhost/overlay.html.evil"; }),
            "not the overlay page" },
        { "no page yet", with([](auto& a) { a.page_uri = ""; }), "not the overlay page" },
        { "parameters of another type", with([](auto& a) { a.params_type = "(uu)"; }), "wrong type" },
        { "no width", with([](auto& a) { a.header.width = 0; }), "no image size" },
        { "no file", with([](auto& a) { a.files = 0; }), "expected one file, got 0" },
        { "two files", with([](auto& a) { a.files = 2; }), "expected one file, got 2" },
        { "an unreadable file", with([](auto& a) { a.file_size = -1; }), "unreadable" },
        { "a file one row short", with([](auto& a) { a.file_size -= 640 * 4; }), "holds 509440 bytes, the image needs 512000" },
        { "a file a byte long", with([](auto& a) { a.file_size += 1; }), "holds 512001 bytes" },
    };
    for (auto const& c : cases) {
        auto checked = check_frozen_pixels(c.arrival);
        ASSERT_FALSE(checked.has_value()) << c.what;
        EXPECT_NE(checked.error().find(c.why), std::string::npos) << c.what << ": " << checked.error();
    }
    for (auto uri : { "orvane://localhost/overlay.html?x=1", "orvane://localhost/overlay.html#a" })
        EXPECT_TRUE(is_frozen_pixels_page(uri)) << uri;
    EXPECT_EQ(frozen_pixels_size(3840, 2160), std::uint64_t(3840) * 2160 * 4);
    EXPECT_FALSE(frozen_pixels_size(0xffffffffu, 0xffffffffu).has_value());
}

TEST(WebExtensionsDirectory, FoundInTheBuildTreeAndTheInstalledLayoutOnly)
{
    namespace fs = std::filesystem;
    auto root = fs::temp_directory_path() / ("orvane-webext-" + std::to_string(getpid()));
    fs::remove_all(root);
    auto place = [&](fs::path const& folder) {
        fs::create_directories(folder);
        std::ofstream(folder / "liborvane_frozen_pixels.so") << "";
    };
    place(root / "build" / "web-extensions");
    place(root / "usr" / "lib" / "orvane" / "web-extensions");
    fs::create_directories(root / "usr" / "bin");
    fs::create_directories(root / "bare" / "web-extensions");
    EXPECT_EQ(web_extensions_directory((root / "build" / "orvane").string()), (root / "build" / "web-extensions").string());
    EXPECT_EQ(web_extensions_directory((root / "usr" / "bin" / "orvane").string()),
        (root / "usr" / "lib" / "orvane" / "web-extensions").string());
    EXPECT_FALSE(web_extensions_directory((root / "bare" / "orvane").string()).has_value());
    fs::remove_all(root);
    // The build writes the extension where the programs it builds look.
    EXPECT_EQ(web_extensions_directory(orvane::testing::binary_dir() + "/orvane"),
        fs::weakly_canonical(orvane::testing::binary_dir() + "/web-extensions").string());
}

FixturePages pixel_pages()
{
    auto pages = agent_pages();
    std::filesystem::path const fixtures = orvane::testing::fixtures_dir() + "/shell";
    pages.add_file("/overlay.html", fixtures / "pixels.html");
    pages.add_file("/elsewhere.html", fixtures / "pixels.html");
    pages.add_file("/pixels.js", fixtures / "pixels.js");
    return pages;
}

// 64 × 32 pixels of a pattern, and its sum as the page computes it.
struct Pattern {
    std::string bytes;
    std::uint32_t sum = 0;
};
Pattern pattern(std::uint32_t width, std::uint32_t height)
{
    Pattern p;
    p.bytes.resize(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < p.bytes.size(); ++i) {
        p.bytes[i] = char((i * 13 + i / 4096) & 0xff);
        p.sum = p.sum * 31 + std::uint8_t(p.bytes[i]);
    }
    return p;
}

// Sends the pixels to `label` and waits for the outcome.
std::optional<PixelsHandOver> hand_over(PageSession& session, std::string const& label, orvane::base::SharedBytes const& bytes,
    FrozenPixelsHeader header)
{
    std::optional<PixelsHandOver> outcome;
    session.shell().send_frozen_pixels(label, bytes, header, [&](PixelsHandOver got) { outcome = std::move(got); });
    session.wait_for([&] { return outcome.has_value(); });
    return outcome;
}

TEST(FrozenPixelsRoad, TheOverlayPageGetsEveryByteThroughTheWebProcess)
{
    ASSERT_TRUE(orvane::testing::display_available());
    PageSession session(pixel_pages());
    session.open("overlay", "overlay.html");
    auto const p = pattern(64, 32);
    auto bytes = orvane::base::SharedBytes::make("test", p.bytes.data(), p.bytes.size());
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    // The buffer readied ahead of a session's pixels, at their size or at
    // another, must change nothing the page gets.
    struct Case {
        const char* what;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> ahead;
    };
    Case const cases[] = {
        { "told nothing ahead", std::nullopt },
        { "told their size ahead", std::pair { 64u, 32u } },
        { "told another size ahead", std::pair { 16u, 16u } },
    };
    std::uint64_t number = 9;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ahead)
            session.shell().send_frozen_pixels_ahead("overlay", c.ahead->first, c.ahead->second);
        auto outcome = hand_over(session, "overlay", *bytes, { number, 64, 32 });
        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome->taken) << outcome->why;
        auto report = session.wait_for_report(
            "overlay", "pixels", [&](nlohmann::json const& data) { return data["number"] == number; });
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->data["width"], 64);
        EXPECT_EQ(report->data["height"], 32);
        EXPECT_EQ(report->data["length"], 64 * 32 * 4);
        EXPECT_EQ(report->data["sum"].get<std::uint32_t>(), p.sum);
        ++number;
    }
    // The page wrote into its buffer: the sealed file it came from is unchanged.
    char first = 0;
    ASSERT_EQ(pread(bytes->fd(), &first, 1, 0), 1);
    EXPECT_EQ(first, p.bytes[0]);
}

TEST(FrozenPixelsRoad, WhatThePageMustNotGetIsRefusedAndNeverReachesIt)
{
    ASSERT_TRUE(orvane::testing::display_available());
    PageSession session(pixel_pages());
    session.open("overlay", "overlay.html");
    session.open("elsewhere", "elsewhere.html");
    session.open("bare", "overlay.html?bare");
    session.open("refusing", "overlay.html?refuse");
    auto const p = pattern(64, 32);
    auto bytes = orvane::base::SharedBytes::make("test", p.bytes.data(), p.bytes.size());
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    struct Case {
        const char* what;
        const char* label;
        FrozenPixelsHeader header;
        const char* why;
    };
    Case const cases[] = {
        { "a size larger than the file", "overlay", { 1, 64, 33 }, "file holds 8192 bytes, the image needs 8448" },
        { "a size smaller than the file", "overlay", { 1, 32, 32 }, "the image needs 4096" },
        { "another page of the app", "elsewhere", { 1, 64, 32 }, "not the overlay page" },
        { "an overlay page without a receiver", "bare", { 1, 64, 32 }, "registered no receiver" },
        { "a receiver that says no", "refusing", { 1, 64, 32 }, "refused" },
        { "a window that does not exist", "nowhere", { 1, 64, 32 }, "no page nowhere" },
    };
    for (auto const& c : cases) {
        auto outcome = hand_over(session, c.label, *bytes, c.header);
        ASSERT_TRUE(outcome.has_value()) << c.what;
        EXPECT_FALSE(outcome->taken) << c.what;
        EXPECT_NE(outcome->why.find(c.why), std::string::npos) << c.what << ": " << outcome->why;
    }
    // Only the receiver that said no saw pixels; the others saw nothing.
    session.settle(std::chrono::milliseconds(200));
    EXPECT_TRUE(session.reports_of("overlay", "pixels").empty());
    EXPECT_TRUE(session.reports_of("elsewhere", "pixels").empty());
    EXPECT_EQ(session.reports_of("refusing", "pixels").size(), 1u);
}

TEST(FrozenPixelsRoad, WithoutTheExtensionNothingAnswersAndThePageGetsNothing)
{
    ASSERT_TRUE(orvane::testing::display_available());
    PageSession session(pixel_pages(), std::string());
    session.open("overlay", "overlay.html");
    auto const p = pattern(64, 32);
    auto bytes = orvane::base::SharedBytes::make("test", p.bytes.data(), p.bytes.size());
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    auto outcome = hand_over(session, "overlay", *bytes, { 1, 64, 32 });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->taken);
    EXPECT_FALSE(outcome->why.empty());
    session.settle(std::chrono::milliseconds(200));
    EXPECT_TRUE(session.reports_of("overlay", "pixels").empty());
}

}
