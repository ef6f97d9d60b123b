// The dock without a desktop: where its window goes, the names of dragged
// files (a media label cannot lead out of the folder), the drop spots, and
// the item commands over real files with a stand-in library save.

#include "windowing/dock.h"
#include "windowing/dock_drag.h"
#include "windowing/dock_window.h"

#include "platform/fakes.h"
#include "platform/image_codec.h"
#include "pictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>

using namespace orvane;
using namespace orvane::windowing;
using namespace std::chrono_literals;

namespace {

std::string text(const platform::ScreenRect& r)
{
    return fmt::format("{},{} {}x{}", r.x, r.y, r.width, r.height);
}

TEST(DockRect, CornerRuleAndThePagesOwnPlaceWhenItDoesNotFit)
{
    platform::ScreenRect work { 0, 0, 1920, 1040 };
    struct Case {
        DockGeometry geometry;
        double scale;
        std::optional<platform::ScreenRect> work;
        std::string corner;
        std::string expected;
    };
    const Case cases[] = {
        { { 220, 300, 16, 724 }, 1.0, work, "top-right", "1684,16 220x300" },
        { { 220, 300, 16, 724 }, 1.0, work, "bottom-left", "16,724 220x300" },
        { { 220, 300, 16, 724 }, 1.0, work, "bottom-right", "1684,724 220x300" },
        { { 220, 300, 16, 724 }, 1.0, work, "top-left", "16,16 220x300" },
        // Any other value follows the same two tests.
        { { 220, 300, 16, 724 }, 1.0, work, "middle", "16,724 220x300" },
        // A work area beside the primary one's origin.
        { { 220, 300, 0, 0 }, 1.0, platform::ScreenRect { 100, 50, 1000, 800 }, "top-right", "864,66 220x300" },
        // As tall as the work area, or no work area: the page's position.
        { { 220, 1040, 16, 8 }, 1.0, work, "top-right", "16,8 220x1040" },
        { { 220, 300, 16, 724 }, 1.0, std::nullopt, "top-right", "16,724 220x300" },
        // Scale 2 doubles sizes and the margin.
        { { 220, 300, 16, 724 }, 2.0, platform::ScreenRect { 0, 0, 3840, 2080 }, "bottom-right", "3368,1448 440x600" },
        { { 0, 0, 0, 0 }, 1.0, work, "top-left", "16,16 1x1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(dock_rect(c.geometry, c.scale, c.work, c.corner)), c.expected) << c.corner << " " << c.geometry.height;
}

TEST(DockWindow, ShowAndHideWithoutAShellOnlyMoveTheStateAndItsGeneration)
{
    DockWindow window({});
    EXPECT_FALSE(window.in_use());
    window.show({ 220, 100, 0, 0 });
    auto shown = window.state();
    // No window could be built: the warm step still ends in shown, but a
    // placement never lands, so the dock is not placed.
    EXPECT_EQ(shown.phase, DockPhase::shown);
    EXPECT_FALSE(window.placed_and_shown());
    window.hide();
    EXPECT_EQ(window.state().phase, DockPhase::hidden);
    EXPECT_GT(window.state().generation, shown.generation);
    EXPECT_FALSE(window.hide_for_session());
}

TEST(DragFileNames, LabelsCollisionsAndFallbacks)
{
    DragFileNames names;
    auto unlabelled = [](const std::vector<std::string>&) -> std::optional<std::string> {
        return std::string("2026-12-17_10-00-00.png");
    };
    EXPECT_EQ(names.name_for(1, "clip", "png", unlabelled), "clip.png");
    EXPECT_EQ(names.name_for(2, "clip", "png", unlabelled), "clip-2.png");
    EXPECT_EQ(names.name_for(1, "other", "jpg", unlabelled), "clip.png") << "an item keeps its first name";
    EXPECT_EQ(names.name_for(3, "Clip", "png", unlabelled), "Clip-3.png");
    EXPECT_EQ(names.name_for(4, std::nullopt, "png", unlabelled), "2026-12-17_10-00-00.png");
    EXPECT_EQ(names.name_for(5, std::nullopt, "png", {}), "orvane_5.png");
    EXPECT_EQ(names.name_for(6, std::nullopt, "png", [](auto&) { return std::optional<std::string>("../x.png"); }),
        "orvane_6.png");
}

TEST(DragFileNames, AMediaLabelNeverLeadsOutOfTheFolder)
{
    const std::filesystem::path folder = "/tmp/orvane_drag/9";
    const char* hostile[] = { "../../../home/user/.bashrc", "..", ".", "a/b", "/etc/passwd", "..\\..\\x", "con\x01trol",
        "...", " ", "" };
    std::uint64_t id = 100;
    for (auto label : hostile) {
        DragFileNames names;
        auto name = names.name_for(++id, std::string(label), "png", {});
        EXPECT_TRUE(is_single_entry_name(folder, name)) << label << " -> " << name;
        EXPECT_EQ(name.find('/'), std::string::npos) << label << " -> " << name;
    }
    EXPECT_FALSE(is_single_entry_name(folder, ".."));
    EXPECT_FALSE(is_single_entry_name(folder, "a/b"));
    EXPECT_TRUE(is_single_entry_name(folder, "..png"));
}

TEST(DropSpot, ClassifiesTheTopmostWindowAtThePoint)
{
    auto window = [](std::uint64_t id, bool own, platform::ScreenEdges frame, bool shown = true) {
        platform::TopWindow w;
        w.id = id;
        w.own = own;
        w.shown = shown;
        w.frame = frame;
        return w;
    };
    std::vector<platform::TopWindow> stack = {
        window(0x10, true, { 0, 0, 220, 300 }),          // the dock
        window(0x11, true, { 0, 0, 2000, 2000 }, false), // hidden: passed over
        window(0x20, true, { 300, 0, 800, 600 }),        // main
        window(0x30, true, { 900, 0, 1000, 100 }),       // a pin
        window(0x40, true, { 1100, 0, 1200, 100 }),      // ours, no label (a dialog)
        window(0x50, false, { 0, 0, 1920, 1080 }),       // another program's window
    };
    std::map<std::uint64_t, std::string> labels = { { 0x10, "dock" }, { 0x20, "main" }, { 0x30, "pin_3" } };
    struct Case {
        int x, y;
        std::string spot;
    };
    for (auto c : { Case { 10, 10, "tray" }, Case { 400, 10, "main" }, Case { 950, 50, "own" }, Case { 1150, 50, "own" },
             Case { 1500, 500, "outside" }, Case { 5000, 5000, "unknown" } })
        EXPECT_EQ(drop_spot_at(c.x, c.y, stack, labels).spot, c.spot) << c.x << "," << c.y;
    EXPECT_EQ(drop_spot_at(10, 10, stack, labels).detail, "hit=0x10 label=dock ours=true");
}

struct DockFixture : ::testing::Test {
    orvane::testing::ScratchPlatform scratch;
    std::unique_ptr<platform::ImageCodec> codec = platform::make_linux_image_codec();
    base::TaskGroup jobs;
    settings::AppSettings settings;
    bool english = true;
    std::vector<std::pair<std::string, std::string>> events;
    std::vector<std::string> saves;
    std::optional<std::string> save_error;
    // The editor's grants: path and what runs once the editor holds it.
    std::vector<std::pair<std::string, std::function<void()>>> grants;
    std::unique_ptr<Dock> dock;

    void SetUp() override
    {
        settings.capture_dock = true;
        settings.image_format = "PNG";
        dock = std::make_unique<Dock>(DockInputs {
            .codec = codec.get(),
            .folders = scratch.platform().folders.get(),
            .settings = [this] { return settings; },
            .english = [this] { return english; },
            .emit = [this](std::string_view event, std::string payload) { events.emplace_back(event, payload); },
            .grant_edit =
                [this](const std::string& path, std::function<void()> on_held) {
                    grants.emplace_back(path, std::move(on_held));
                    return fmt::format("token-{}", grants.size());
                },
            .jobs = &jobs,
            .log = [](std::string_view) {},
        });
        dock->set_saver([this](const pixels::RgbaImage& image, const std::optional<std::string>& name)
                            -> std::expected<std::string, std::string> {
            if (save_error)
                return std::unexpected(*save_error);
            saves.push_back(fmt::format("{}x{} {}", image.width, image.height, name.value_or("-")));
            return fmt::format("/library/{}.png", saves.size());
        });
    }

    // A spill still running must not outlive the dock it writes for.
    void TearDown() override
    {
        jobs.stop();
        EXPECT_TRUE(jobs.wait_idle(10s));
    }

    // Where this process keeps its edit and drag files.
    std::filesystem::path instance_folder()
    {
        return *scratch.platform().folders->temporary() / fmt::format("orvane_dock_{}", ::getpid());
    }

    std::uint64_t item(std::optional<std::string> label = std::nullopt)
    {
        auto id = dock->items().add(pixels::RgbaImage::blank(6, 4), std::move(label));
        EXPECT_TRUE(jobs.wait_idle(10s));
        return id;
    }
};

TEST_F(DockFixture, ACaptureTheDockCannotShowIsLeftToTheNormalSave)
{
    settings.capture_dock = false;
    EXPECT_FALSE(dock->add_capture(pixels::RgbaImage::blank(4, 4), std::nullopt));
    // On, but no window can be built here: the caller saves it instead.
    settings.capture_dock = true;
    EXPECT_FALSE(dock->add_capture(pixels::RgbaImage::blank(4, 4), std::nullopt));
    EXPECT_FALSE(dock->has_items());
    EXPECT_TRUE(events.empty());
}

TEST_F(DockFixture, SaveWritesFirstAndRemovesOnlyWhatWasSaved)
{
    auto id = item("Movie 01");
    save_error = "No space left on device";
    EXPECT_EQ(dock->save(id, false), std::unexpected(std::string("No space left on device")));
    EXPECT_TRUE(dock->items().copy(id)) << "the failed save lost the capture";
    save_error.reset();
    EXPECT_EQ(dock->save(id, true), std::string("/library/1.png"));
    EXPECT_EQ(dock->save(id, true), std::string("/library/2.png"));
    EXPECT_EQ(dock->save(id, false), std::string("/library/3.png"));
    EXPECT_EQ(saves, (std::vector<std::string> { "6x4 Movie 01", "6x4 Movie 01", "6x4 Movie 01" }));
    EXPECT_EQ(dock->save(id, false), std::unexpected(std::string("Image not found")));
    english = false;
    EXPECT_EQ(dock->copy(id), std::unexpected(std::string("画像が見つかりません")));
}

TEST_F(DockFixture, EditHandsTheFileToTheEditorAndLetsGoOfTheCardOnlyOnceItIsHeld)
{
    auto id = item("clip");
    ASSERT_TRUE(dock->edit(id, false));
    auto path = (instance_folder() / fmt::format("orvane_dockedit_{}.png", id)).string();
    auto written = orvane::testing::decode_picture(path);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->width, 6u);
    EXPECT_EQ(dock->edit_label(path), "clip");
    ASSERT_EQ(events.back().first, "dock-edit");
    EXPECT_EQ(nlohmann::json::parse(events.back().second), (nlohmann::json { { "path", path }, { "openToken", "token-1" } }));
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].first, path);
    // Until the editor holds the picture the card stays: an editor that
    // never opens it loses nothing.
    EXPECT_TRUE(dock->items().copy(id));
    grants[0].second();
    EXPECT_FALSE(dock->items().copy(id));
    EXPECT_EQ(events.back(), (std::pair<std::string, std::string>("dock-remove", std::to_string(id))));
    // A second hand-over of the same card finds it gone and says nothing.
    auto count = events.size();
    grants[0].second();
    EXPECT_EQ(events.size(), count);

    // A kept card stays after the editor holds it; the same id edited again
    // without a label drops the stale label.
    auto kept = dock->items().add(pixels::RgbaImage::blank(2, 2), std::nullopt);
    ASSERT_TRUE(dock->edit(kept, true));
    ASSERT_EQ(grants.size(), 2u);
    if (grants[1].second)
        grants[1].second();
    EXPECT_TRUE(dock->items().copy(kept));
    EXPECT_EQ(dock->edit_label((instance_folder() / fmt::format("orvane_dockedit_{}.png", kept)).string()),
        std::nullopt);
    EXPECT_EQ(dock->edit(999, false), std::unexpected(std::string("Image not found")));
}

TEST_F(DockFixture, AHandOverAfterTheDockWentDoesNothing)
{
    auto id = item();
    ASSERT_TRUE(dock->edit(id, false));
    jobs.stop();
    ASSERT_TRUE(jobs.wait_idle(10s));
    dock.reset();
    grants.at(0).second();
}

// Another instance of the user numbers its cards from 1 too and writes into
// the same temporary folder.
using DockDeathTest = DockFixture;
TEST_F(DockDeathTest, AnotherInstanceEditingItsCardOfTheSameNumberLeavesOursAlone)
{
    auto id = item();
    ASSERT_TRUE(dock->edit(id, true));
    auto ours = nlohmann::json::parse(events.back().second).at("path").get<std::string>();
    EXPECT_EXIT(
        {
            Dock other(DockInputs { .codec = codec.get(), .folders = scratch.platform().folders.get(), .log = [](std::string_view) {} });
            auto theirs = other.items().add(pixels::RgbaImage::blank(3, 3), std::nullopt);
            std::_Exit(theirs == id && other.edit(theirs, true) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    auto written = orvane::testing::decode_picture(ours);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(std::pair(written->width, written->height), std::pair(6u, 4u));
}

// One folder a run would leave per start: it goes with the dock, and a start
// sweeps those of instances that ended without (killed, crashed).
TEST_F(DockFixture, ItsFilesGoWithTheDockAndADeadInstancesAreSweptAtTheNextStart)
{
    auto const temporary = *scratch.platform().folders->temporary();
    auto const dead = temporary / "orvane_dock_2147483646";
    auto const living = temporary / fmt::format("orvane_dock_{}", ::getppid());
    std::filesystem::create_directories(dead / "orvane_drag" / "1");
    std::filesystem::create_directories(living);
    base::TaskGroup next_jobs;
    Dock next(DockInputs { .codec = codec.get(), .folders = scratch.platform().folders.get(), .jobs = &next_jobs,
        .log = [](std::string_view) {} });
    next.recover_pending();
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(living));

    auto id = item();
    ASSERT_TRUE(dock->drag_file(id));
    ASSERT_TRUE(std::filesystem::is_directory(instance_folder()));
    jobs.stop();
    ASSERT_TRUE(jobs.wait_idle(10s));
    dock.reset();
    EXPECT_FALSE(std::filesystem::exists(instance_folder()));
    EXPECT_TRUE(std::filesystem::exists(living));
}

TEST_F(DockFixture, DiscardRemovesTheCardAndItsFileAndAnUnknownIdIsFine)
{
    auto id = item();
    auto file = dock->items().pending_path(id);
    ASSERT_TRUE(std::filesystem::exists(file));
    dock->discard(id);
    EXPECT_FALSE(std::filesystem::exists(file));
    dock->discard(12345);
    EXPECT_EQ(dock->full_image(id), std::unexpected(std::string("Image not found")));
}

TEST_F(DockFixture, DragFileWritesTheImageAndIconInsideItsOwnFolder)
{
    auto id = item("../../escape");
    auto drag = dock->drag_file(id);
    ASSERT_TRUE(drag) << drag.error();
    auto folder = instance_folder() / "orvane_drag" / std::to_string(id);
    EXPECT_EQ(std::filesystem::path(drag->file).parent_path(), folder);
    EXPECT_EQ(std::filesystem::path(drag->file).extension(), ".png");
    auto image = orvane::testing::decode_picture(drag->file);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(std::pair(image->width, image->height), std::pair(6u, 4u));
    auto icon = orvane::testing::decode_picture(drag->icon);
    ASSERT_TRUE(icon);
    EXPECT_EQ(std::pair(icon->width, icon->height), std::pair(220u, 147u));
    // Asked again: the same name, both files written anew.
    auto again = dock->drag_file(id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->file, drag->file);
}

TEST_F(DockFixture, SwitchingOffDropsTheCardsAndTheirFiles)
{
    auto a = item();
    auto b = item();
    dock->apply_capture_dock(false);
    EXPECT_FALSE(dock->has_items());
    EXPECT_FALSE(std::filesystem::exists(dock->items().pending_path(a)));
    EXPECT_FALSE(std::filesystem::exists(dock->items().pending_path(b)));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().first, "dock-clear");
}

TEST_F(DockFixture, CapturesLeftByAKilledRunGoToTheLibraryWhenTheDockIsOff)
{
    for (int i = 0; i < 3; ++i)
        item();
    ASSERT_TRUE(jobs.wait_idle(10s));
    // The next run, with the dock switched off meanwhile.
    base::TaskGroup next_jobs;
    std::vector<std::string> notices;
    Dock next(DockInputs {
        .codec = codec.get(),
        .folders = scratch.platform().folders.get(),
        .settings = [] { return settings::AppSettings {}; },
        .english = [] { return true; },
        .jobs = &next_jobs,
        .log = [](std::string_view) {},
        .notify = [&notices](std::string_view title, std::string_view body) { notices.push_back(fmt::format("{}: {}", title, body)); },
    });
    int saved = 0;
    bool fail_second = true;
    next.set_saver([&](const pixels::RgbaImage&, const std::optional<std::string>&) -> std::expected<std::string, std::string> {
        if (saved == 1 && fail_second) {
            fail_second = false;
            return std::unexpected(std::string("read-only"));
        }
        ++saved;
        return std::string("/library/x.png");
    });
    next.recover_pending();
    EXPECT_EQ(next.items().ids().size(), 3u);
    next.settle_recovered();
    EXPECT_EQ(saved, 2);
    // The one whose save failed is still there, file and all.
    ASSERT_EQ(next.items().ids().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(next.items().pending_path(next.items().ids()[0])));
    // Told once what became of the ones saved.
    EXPECT_EQ(notices, std::vector<std::string> { "Captures from the last session were saved: "
                                                  "2 capture(s) left in the Quick Tray were saved to the library." });
}

TEST_F(DockFixture, AKeptCardComesBackKeptWithItsLabelAfterAKill)
{
    auto kept = item("clip");
    auto plain = item();
    ASSERT_TRUE(dock->keep(kept, true));
    ASSERT_TRUE(dock->keep(plain, true));
    ASSERT_TRUE(dock->keep(plain, false));
    EXPECT_EQ(dock->keep(999, true), std::unexpected(std::string("Image not found")));
    // Killed here: nothing runs at the end. The next run with the dock on.
    base::TaskGroup next_jobs;
    std::vector<nlohmann::json> cards;
    std::vector<std::string> notices;
    Dock next(DockInputs {
        .codec = codec.get(),
        .folders = scratch.platform().folders.get(),
        .settings = [this] { return settings; },
        .english = [] { return false; },
        .emit =
            [&cards](std::string_view event, std::string payload) {
                if (event == "dock-add")
                    cards.push_back(nlohmann::json::parse(payload));
            },
        .jobs = &next_jobs,
        .log = [](std::string_view) {},
        .notify = [&notices](std::string_view title, std::string_view body) { notices.push_back(fmt::format("{}: {}", title, body)); },
    });
    next.recover_pending();
    next.settle_recovered();
    ASSERT_TRUE(next_jobs.wait_idle(10s));
    ASSERT_EQ(cards.size(), 2u);
    std::vector<std::pair<nlohmann::json, bool>> seen;
    for (const auto& card : cards)
        seen.emplace_back(card["label"], card["kept"].get<bool>());
    EXPECT_EQ(seen, (std::vector<std::pair<nlohmann::json, bool>> { { "clip", true }, { nullptr, false } }));
    EXPECT_EQ(notices, std::vector<std::string> { "前回の撮影をクイックトレイに戻しました: クイックトレイに残っていた 2 枚の画像を戻しました。" });
}

}

namespace {

// A card pinned out of the dock is kept on disk while its pin is open: a kill
// then brings it back into the dock at the next start, and only the user's
// close of the pin lets it go.
TEST_F(DockFixture, APinnedCaptureComesBackToTheDockAfterAKillAndGoesWhenItsPinIsClosed)
{
    auto pins = std::make_shared<PinWindows>(std::make_shared<PinRegistry>(), PinWindowsInputs {});
    auto make_dock = [&](base::TaskGroup& group, std::vector<nlohmann::json>& cards) {
        return std::make_unique<Dock>(DockInputs {
            .codec = codec.get(),
            .folders = scratch.platform().folders.get(),
            .settings = [this] { return settings; },
            .english = [] { return true; },
            .emit =
                [&cards](std::string_view event, std::string payload) {
                    if (event == "dock-add")
                        cards.push_back(nlohmann::json::parse(payload));
                },
            .jobs = &group,
            .pins = pins,
            .log = [](std::string_view) {},
        });
    };
    std::vector<nlohmann::json> cards;
    base::TaskGroup first_jobs;
    auto first = make_dock(first_jobs, cards);
    first->items().add(pixels::RgbaImage::blank(6, 4), std::nullopt);
    auto pinned = first->items().add(pixels::RgbaImage::blank(3, 2), std::string("clip"));
    ASSERT_TRUE(first->pin(pinned));
    ASSERT_TRUE(first_jobs.wait_idle(10s));
    EXPECT_EQ(first->full_image(pinned), std::unexpected(std::string("Image not found"))) << "still in the dock";
    auto shown = pins->registry().image(1);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::pair(shown->width, shown->height), std::pair(3u, 2u));

    // Killed with the pin open: the next run has both cards again.
    base::TaskGroup second_jobs;
    auto second = make_dock(second_jobs, cards);
    second->recover_pending();
    second->settle_recovered();
    ASSERT_TRUE(second_jobs.wait_idle(10s));
    std::vector<std::pair<std::string, nlohmann::json>> seen;
    for (const auto& card : cards) {
        auto image = second->items().copy(card["id"].get<std::uint64_t>());
        ASSERT_TRUE(image);
        seen.emplace_back(fmt::format("{}x{}", image->image.width, image->image.height), card["label"]);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, nlohmann::json>> { { "6x4", nullptr }, { "3x2", "clip" } }));

    // Pinned again and closed by the user: it is gone for good.
    auto again = cards.back()["id"].get<std::uint64_t>();
    ASSERT_TRUE(second->pin(again));
    pins->close(2);
    ASSERT_TRUE(second_jobs.wait_idle(10s));
    cards.clear();
    base::TaskGroup third_jobs;
    auto third = make_dock(third_jobs, cards);
    third->recover_pending();
    EXPECT_EQ(third->items().ids().size(), 1u);
    for (auto* group : { &first_jobs, &second_jobs, &third_jobs }) {
        group->stop();
        ASSERT_TRUE(group->wait_idle(10s));
    }
}

}
