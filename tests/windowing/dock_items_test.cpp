// The dock's items on real files: thumbnails, the PNG copy each item gets
// in the pending folder, taking and using items, and taking back what a run
// that was killed left there.

#include "windowing/dock_items.h"

#include "pixels/base64.h"
#include "pixels/still_encoders.h"
#include "platform/fakes.h"
#include "platform/image_codec.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <set>

using namespace orvane;
using namespace orvane::windowing;
using namespace std::chrono_literals;

namespace {

pixels::RgbaImage gradient(std::uint32_t width, std::uint32_t height, std::uint8_t seed = 0)
{
    auto image = pixels::RgbaImage::blank(width, height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = std::uint8_t(i * 7 + seed);
    return image;
}

std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void write_png(const std::filesystem::path& path, const pixels::RgbaImage& image)
{
    auto png = pixels::encode_png(image);
    ASSERT_TRUE(png);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
}

struct Store {
    orvane::testing::ScratchFolder scratch;
    std::unique_ptr<platform::ImageCodec> codec = platform::make_linux_image_codec();
    std::filesystem::path pending = scratch.path() / "dock_pending";
    base::TaskGroup jobs;
    DockItems items { pending, *codec, &jobs };

    void wait() { ASSERT_TRUE(jobs.wait_idle(10s)); }

    // A spill still running must not outlive the items it writes for.
    ~Store()
    {
        jobs.stop();
        jobs.wait_idle(10s);
    }
};

TEST(DockThumbnails, FitTheSquareEnlargingSmallImagesAndKeepingAnExactOne)
{
    auto codec = platform::make_linux_image_codec();
    struct Case {
        std::uint32_t width, height, thumb_width, thumb_height;
    };
    for (auto c : { Case { 100, 50, 300, 150 }, Case { 4000, 1000, 300, 75 }, Case { 300, 300, 300, 300 },
             Case { 1, 5000, 1, 300 } }) {
        auto source = gradient(c.width, c.height);
        auto fitted = fit_in_square(*codec, source, 300);
        EXPECT_EQ(std::pair(fitted.width, fitted.height), std::pair(c.thumb_width, c.thumb_height)) << c.width;
        if (c.width == 300 && c.height == 300) {
            EXPECT_EQ(fitted.pixels, source.pixels) << "an exact-size image was resampled";
        }
    }
    auto url = thumbnail_data_url(*codec, gradient(10, 10), 300);
    ASSERT_TRUE(url);
    auto back = orvane::testing::decode_picture_bytes(*pixels::decode_data_url(*url));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::pair(back->width, back->height), std::pair(300u, 300u));
}

TEST(DockItems, EachItemGetsItsPngCopyAndReadsTheSamePixelsFromIt)
{
    Store store;
    auto first = store.items.add(gradient(40, 30, 1), std::string("clip"));
    auto second = store.items.add(gradient(20, 10, 2), std::nullopt);
    EXPECT_EQ(second, first + 1);
    store.wait();
    // Named after this process as well: another instance numbers its items
    // from 1 too. The label lives in the record beside its copy.
    auto const pid = platform::current_process_id();
    EXPECT_EQ(names_in(store.pending),
        (std::vector<std::string> { fmt::format("{}-{}.json", pid, first), fmt::format("{}-{}.png", pid, first),
            fmt::format("{}-{}.png", pid, second) }));
    auto copy = store.items.copy(first);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->image.pixels, gradient(40, 30, 1).pixels);
    EXPECT_EQ(copy->label, "clip");
    auto taken = store.items.take(first);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->image.pixels, gradient(40, 30, 1).pixels);
    EXPECT_FALSE(store.items.take(first));
    EXPECT_EQ(names_in(store.pending), (std::vector<std::string> { fmt::format("{}-{}.png", pid, second) }));
}

TEST(DockItems, AnItemTakenBeforeItsCopyIsWrittenLeavesNoFile)
{
    Store store;
    for (int round = 0; round < 5; ++round) {
        auto id = store.items.add(gradient(400, 300, std::uint8_t(round)), std::nullopt);
        EXPECT_TRUE(store.items.take(id));
    }
    store.wait();
    EXPECT_EQ(names_in(store.pending), std::vector<std::string> {});
    EXPECT_FALSE(store.items.has_items());
}

TEST(DockItems, ADeletedCopyReadsAsAbsent)
{
    Store store;
    auto id = store.items.add(gradient(8, 8), std::nullopt);
    store.wait();
    std::filesystem::remove(store.items.pending_path(id));
    EXPECT_FALSE(store.items.copy(id));
}

TEST(DockItems, UseThenRemoveKeepsTheItemWhenTheUseFails)
{
    Store store;
    auto id = store.items.add(gradient(8, 8), std::nullopt);
    store.wait();
    auto failed = store.items.use_then_remove(
        id, [](const DockCapture&) -> std::expected<std::string, std::string> { return std::unexpected(std::string("disk full")); },
        "Image not found");
    EXPECT_EQ(failed, std::unexpected(std::string("disk full")));
    EXPECT_TRUE(store.items.copy(id)) << "a failed save lost the item";
    EXPECT_TRUE(std::filesystem::exists(store.items.pending_path(id)));

    std::vector<std::uint8_t> seen;
    auto used = store.items.use_then_remove(
        id,
        [&](const DockCapture& capture) -> std::expected<std::string, std::string> {
            seen = capture.image.pixels;
            return std::string("/saved.png");
        },
        "Image not found");
    EXPECT_EQ(used, std::string("/saved.png"));
    EXPECT_EQ(seen, gradient(8, 8).pixels);
    EXPECT_FALSE(store.items.copy(id));
    EXPECT_FALSE(std::filesystem::exists(store.items.pending_path(id)));
    EXPECT_EQ(store.items.use_then_remove(id, {}, "Image not found"), std::unexpected(std::string("Image not found")));
}

TEST(DockItems, ClearRemovesEveryItemAndItsFile)
{
    Store store;
    for (std::uint8_t seed = 0; seed < 3; ++seed)
        store.items.add(gradient(8, 8, seed), std::nullopt);
    store.wait();
    EXPECT_EQ(store.items.clear(), 3u);
    EXPECT_FALSE(store.items.has_items());
    EXPECT_EQ(names_in(store.pending), std::vector<std::string> {});
}

TEST(DockItems, ALeftCopyDeclaringMorePixelsThanAnyCaptureReadsAsAbsent)
{
    orvane::testing::ScratchFolder scratch;
    auto codec = platform::make_linux_image_codec();
    auto pending = scratch.path() / "dock_pending";
    std::filesystem::create_directories(pending);
    std::ofstream(pending / "1.png", std::ios::binary) << orvane::testing::bomb_png();
    DockItems items(pending, *codec, nullptr);
    auto ids = items.recover();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_FALSE(items.copy(ids.front()).has_value());
}

TEST(DockItems, ANextRunTakesBackWhatTheLastOneLeftUnderNewIds)
{
    orvane::testing::ScratchFolder scratch;
    auto codec = platform::make_linux_image_codec();
    auto pending = scratch.path() / "dock_pending";
    {
        // The first run ends without cleaning up, as a killed one does.
        base::TaskGroup jobs;
        DockItems first(pending, *codec, &jobs);
        for (std::uint8_t seed = 1; seed <= 3; ++seed)
            first.add(gradient(16, 9, seed), std::nullopt);
        ASSERT_TRUE(jobs.wait_idle(10s));
    }
    std::ofstream(pending / "7.png.tmp") << "half";
    base::TaskGroup jobs;
    DockItems next(pending, *codec, &jobs);
    auto ids = next.recover();
    ASSERT_EQ(ids.size(), 3u);
    std::vector<std::vector<std::uint8_t>> pixels;
    for (auto id : ids)
        pixels.push_back(next.copy(id).value_or(DockCapture {}).image.pixels);
    EXPECT_EQ(pixels, (std::vector { gradient(16, 9, 1).pixels, gradient(16, 9, 2).pixels, gradient(16, 9, 3).pixels }));
    // A capture of the new run does not write over a taken-back one.
    auto fresh = next.add(gradient(4, 4, 9), std::nullopt);
    ASSERT_TRUE(jobs.wait_idle(10s));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), fresh), 0);
    EXPECT_EQ(next.copy(ids[0]).value_or(DockCapture {}).image.pixels, gradient(16, 9, 1).pixels);
    EXPECT_EQ(names_in(pending).size(), 4u) << ::testing::PrintToString(names_in(pending));
}

// Two instances of a user share the pending folder and both number their
// items from 1: a start takes back only what no running instance owns, and
// neither writes over the other's copies.
TEST(DockItems, AnInstanceStartingBesideARunningOneLeavesItsCopiesAlone)
{
    orvane::testing::ScratchFolder scratch;
    auto codec = platform::make_linux_image_codec();
    auto pending = scratch.path() / "dock_pending";
    std::set<std::uint32_t> running { 101, 202 };
    auto alive = [&running](std::uint32_t pid) { return running.contains(pid); };
    base::TaskGroup jobs;
    DockItems first(pending, *codec, &jobs, 101, alive);
    first.recover();
    auto mine = first.add(gradient(16, 9, 1), std::nullopt);
    ASSERT_TRUE(jobs.wait_idle(10s));
    std::ofstream(pending / "101-9.png.tmp") << "a write under way";
    // Left by a run that was killed, and by an older one naming by id alone.
    write_png(pending / "303-1.png", gradient(5, 5, 3));
    std::ofstream(pending / "303-2.png.tmp") << "half";
    write_png(pending / "4.png", gradient(4, 4, 4));

    DockItems second(pending, *codec, &jobs, 202, alive);
    auto taken = second.recover();
    EXPECT_EQ(taken.size(), 2u); // the killed run's and the old one's, not the first instance's
    auto theirs = second.add(gradient(8, 8, 2), std::nullopt);
    ASSERT_TRUE(jobs.wait_idle(10s));
    EXPECT_EQ(first.copy(mine).value_or(DockCapture {}).image.pixels, gradient(16, 9, 1).pixels);
    EXPECT_TRUE(std::filesystem::exists(pending / "101-9.png.tmp"));
    EXPECT_FALSE(std::filesystem::exists(pending / "303-2.png.tmp"));
    EXPECT_EQ(second.copy(theirs).value_or(DockCapture {}).image.pixels, gradient(8, 8, 2).pixels);

    // The first instance ends as a killed one does: the next start takes its copy.
    running.erase(101);
    DockItems third(pending, *codec, &jobs, 404, alive);
    auto left = third.recover();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(third.copy(left[0]).value_or(DockCapture {}).image.pixels, gradient(16, 9, 1).pixels);
    EXPECT_EQ(second.copy(theirs).value_or(DockCapture {}).image.pixels, gradient(8, 8, 2).pixels);
}

// The mark and the label of each card live in a record beside its copy,
// written the moment they change, so a kill keeps them; a record whose copy
// is gone is not left behind.
TEST(DockItems, MarksAndLabelsFollowTheirCopiesIntoTheNextRun)
{
    orvane::testing::ScratchFolder scratch;
    auto codec = platform::make_linux_image_codec();
    auto pending = scratch.path() / "dock_pending";
    std::set<std::uint32_t> running { 101 };
    auto alive = [&running](std::uint32_t pid) { return running.contains(pid); };
    base::TaskGroup jobs;
    DockItems first(pending, *codec, &jobs, 101, alive);
    first.add(gradient(4, 4, 1), std::string("Movie 01"));
    auto marked = first.add(gradient(4, 4, 2), std::nullopt);
    auto unmarked = first.add(gradient(4, 4, 3), std::nullopt);
    auto taken = first.add(gradient(4, 4, 4), std::nullopt);
    // Marked before or after its copy is written: both hold.
    EXPECT_EQ(first.set_kept(marked, true), true);
    ASSERT_TRUE(jobs.wait_idle(10s));
    EXPECT_EQ(first.set_kept(unmarked, true), true);
    EXPECT_EQ(first.set_kept(unmarked, false), true);
    EXPECT_EQ(first.set_kept(taken, true), true);
    EXPECT_TRUE(first.take(taken));
    EXPECT_EQ(first.set_kept(taken, true), false);
    EXPECT_EQ(names_in(pending), (std::vector<std::string> { "101-1.json", "101-1.png", "101-2.json", "101-2.png", "101-3.png" }));
    // A record whose copy never reached the disk, from a killed run.
    std::ofstream(pending / "303-8.json") << R"({"kept":true})";

    running.clear();
    DockItems next(pending, *codec, &jobs, 404, alive);
    auto ids = next.recover();
    ASSERT_EQ(ids.size(), 3u);
    std::vector<std::tuple<std::vector<std::uint8_t>, std::optional<std::string>, bool>> cards;
    for (auto id : ids) {
        auto card = next.copy(id).value_or(DockCapture {});
        cards.emplace_back(card.image.pixels, card.label, card.kept);
    }
    using Card = std::tuple<std::vector<std::uint8_t>, std::optional<std::string>, bool>;
    EXPECT_EQ(cards, (std::vector<Card> { { gradient(4, 4, 1).pixels, "Movie 01", false },
                         { gradient(4, 4, 2).pixels, std::nullopt, true }, { gradient(4, 4, 3).pixels, std::nullopt, false } }));
    EXPECT_FALSE(std::filesystem::exists(pending / "303-8.json"));
    // Under the new run's names, and gone with the card.
    EXPECT_TRUE(next.take(ids[1]));
    EXPECT_EQ(names_in(pending), (std::vector<std::string> { "404-1.json", "404-1.png", "404-3.png" }));
}

}

// A capture set aside out of the dock (pinned) keeps its copy and record on
// disk, whether its copy was written before or after, until it is let go;
// switching the dock off leaves it, and a run killed meanwhile gives it back.
TEST(DockItems, ACaptureSetAsideKeepsItsCopyUntilLetGoAndComesBackAfterAKill)
{
    orvane::testing::ScratchFolder scratch;
    auto codec = platform::make_linux_image_codec();
    auto pending = scratch.path() / "dock_pending";
    std::set<std::uint32_t> running { 101 };
    auto alive = [&running](std::uint32_t pid) { return running.contains(pid); };
    base::TaskGroup jobs;
    DockItems first(pending, *codec, &jobs, 101, alive);
    auto spilled = first.add(gradient(4, 4, 1), std::string("Movie 01"));
    ASSERT_TRUE(jobs.wait_idle(10s));
    ASSERT_TRUE(first.set_aside(spilled));
    // Set aside before its copy is written.
    auto in_memory = first.add(gradient(4, 4, 2), std::string("Movie 02"));
    ASSERT_TRUE(first.set_aside(in_memory));
    auto gone = first.add(gradient(4, 4, 3), std::nullopt);
    ASSERT_TRUE(first.set_aside(gone));
    first.let_go(gone);
    ASSERT_TRUE(jobs.wait_idle(10s));
    EXPECT_FALSE(first.set_aside(spilled)) << "set aside twice";
    EXPECT_FALSE(first.has_items());
    EXPECT_FALSE(first.copy(spilled));
    EXPECT_EQ(first.clear(), 0u);
    EXPECT_EQ(names_in(pending), (std::vector<std::string> { "101-1.json", "101-1.png", "101-2.json", "101-2.png" }));

    running.clear();
    DockItems next(pending, *codec, &jobs, 404, alive);
    auto ids = next.recover();
    ASSERT_EQ(ids.size(), 2u);
    std::vector<std::pair<std::vector<std::uint8_t>, std::optional<std::string>>> cards;
    for (auto id : ids) {
        auto card = next.copy(id).value_or(DockCapture {});
        cards.emplace_back(card.image.pixels, card.label);
    }
    EXPECT_EQ(cards, (std::vector<std::pair<std::vector<std::uint8_t>, std::optional<std::string>>> {
                         { gradient(4, 4, 1).pixels, "Movie 01" }, { gradient(4, 4, 2).pixels, "Movie 02" } }));

    // Let go on purpose, nothing is left to come back.
    ASSERT_TRUE(next.set_aside(ids[0]));
    ASSERT_TRUE(next.set_aside(ids[1]));
    next.let_go(ids[0]);
    next.let_go(ids[1]);
    next.let_go(12345);
    EXPECT_EQ(names_in(pending), std::vector<std::string> {});
}
