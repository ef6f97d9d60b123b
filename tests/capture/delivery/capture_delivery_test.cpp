#include "capture/delivery/capture_delivery.h"

#include "save_support.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

namespace orvane::capture {
namespace {

    namespace fs = std::filesystem;

    // Records every call a delivery makes, in order, as short words.
    struct DeliveryFixture {
        testing::ScratchPlatform platform;
        settings::AppSettings record;
        std::mutex mutex;
        std::vector<std::string> calls;
        std::vector<std::optional<std::string>> toast_paths;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> saved_sizes;
        bool dock_answer = false;
        ForegroundOwner front;
        CaptureHints hints { [this](HintEvent event, std::uint64_t generation) {
            note(fmt::format("{}:{}", event == HintEvent::capture_begin ? "begin" : "settled", generation));
        } };
        std::atomic<std::uint64_t> source_window = 77;

        void note(std::string call)
        {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
        }

        DeliveryFixture()
        {
            record.save_dir = platform.root() / "shots";
            record.image_format = "png";
        }

        std::shared_ptr<DeliveryFeedback> noted_feedback()
        {
            auto feedback = std::make_shared<testing::NotedFeedback>();
            feedback->flashed = [this] { note("flash"); };
            feedback->sounded = [this] { note("sound"); };
            feedback->toasted = [this](std::shared_ptr<const RgbaImage> image, std::optional<std::string> path) {
                note("toast");
                std::lock_guard lock(mutex);
                toast_paths.push_back(path);
                saved_sizes.emplace_back(image->width, image->height);
            };
            return feedback;
        }

        DeliveryContext context()
        {
            DeliveryContext c;
            c.save = testing::scratch_save_context(platform, record);
            c.save.bump_library_rev = [this] { note("bump"); };
            c.save.index_file = [this](std::string) { note("index"); };
            c.seams = {
                .dock_add_capture = [this](const RgbaImage&) { note("dock"); return dock_answer; },
                .feedback = noted_feedback(),
                .copy_image_to_clipboard = [this](std::shared_ptr<const RgbaImage>, std::string_view kind) {
                    note(fmt::format("clipboard:{}", kind)); },
                .foreground = [this] { return front; },
                .out_line = [this](std::string_view line) { note(std::string(line.substr(0, line.find(':')))); },
                .error_line = [this](std::string_view line) { note(std::string(line.substr(0, line.find(':')))); },
                .geom_line = [](std::string_view) {},
                .notify = [this](std::string_view title, std::string_view body) {
                    note(fmt::format("notify:{}|{}", title, body.empty() ? "" : "why"));
                },
            };
            c.hints = &hints;
            c.source_window = &source_window;
            c.own_pid = 100;
            return c;
        }
    };

    using Calls = std::vector<std::string>;

    TEST(CaptureDelivery, RegionOrderWithAndWithoutTheDock)
    {
        struct Case {
            std::string_view name;
            bool dock, sound, clipboard, unwritable;
            Calls expected;
        };
        const Case cases[] = {
            { "saved", false, true, true, false,
                { "dock", "flash", "sound", "bump", "index", "[capture] Region saved", "clipboard:region", "toast",
                    "settled:5" } },
            { "silent, no clipboard", false, false, false, false,
                { "dock", "flash", "bump", "index", "[capture] Region saved", "toast", "settled:5" } },
            { "dock takes it", true, true, true, false, { "dock", "flash", "sound", "settled:5" } },
            { "save fails", false, true, true, true,
                { "dock", "flash", "sound", "[capture] region save error", "clipboard:region", "toast",
                    "settled:5" } },
        };
        for (const auto& c : cases) {
            DeliveryFixture f;
            f.dock_answer = c.dock;
            f.record.feedback_sound = c.sound;
            f.record.auto_clipboard = c.clipboard;
            if (c.unwritable) {
                // A file where the save folder should be.
                std::ofstream(f.platform.root() / "blocker") << "x";
                f.record.save_dir = f.platform.root() / "blocker" / "shots";
            }
            auto delivered = deliver_region(f.context(), 5, RgbaImage::blank(40, 30), { 10, 10, 5, 4 });
            EXPECT_EQ(f.calls, c.expected) << c.name;
            EXPECT_EQ(delivered.taken_by_dock, c.dock) << c.name;
            EXPECT_EQ(delivered.path.has_value(), !c.dock && !c.unwritable) << c.name;
            if (!f.toast_paths.empty()) {
                EXPECT_EQ(f.toast_paths[0].has_value(), !c.unwritable) << c.name;
                EXPECT_EQ(f.saved_sizes[0], std::make_pair(5u, 4u)) << c.name;
            }
        }
    }

    // The shot toast shows a failed save itself; with the toast off the
    // user learns of it from a notification, in the interface's language.
    TEST(CaptureDelivery, AFailedSaveIsToldOfByANotificationWhenTheToastIsOff)
    {
        using Deliver = std::function<Delivered(const DeliveryContext&)>;
        const std::pair<std::string_view, Deliver> kinds[] = {
            { "region", [](const DeliveryContext& c) { return deliver_region(c, 5, RgbaImage::blank(40, 30), { 0, 0, 8, 8 }); } },
            { "full", [](const DeliveryContext& c) { return deliver_screen_capture(c, RgbaImage::blank(8, 8), "full"); } },
            { "scroll", [](const DeliveryContext& c) { return deliver_scroll_capture(c, RgbaImage::blank(8, 8), "scroll"); } },
        };
        struct Case {
            bool toast, unwritable;
            std::string language;
            std::optional<std::string> told;
        };
        const Case cases[] = {
            { false, true, "en", "notify:Couldn't save the capture|why" },
            { false, true, "ja", "notify:キャプチャを保存できませんでした|why" },
            { true, true, "en", std::nullopt }, // the toast says it
            { false, false, "en", std::nullopt }, // saved
        };
        for (const auto& [kind, deliver] : kinds) {
            for (const auto& c : cases) {
                SCOPED_TRACE(fmt::format("{} toast={} unwritable={} {}", kind, c.toast, c.unwritable, c.language));
                DeliveryFixture f;
                f.record.feedback_thumbnail = c.toast;
                f.record.language = c.language;
                if (c.unwritable) {
                    std::ofstream(f.platform.root() / "blocker") << "x";
                    f.record.save_dir = f.platform.root() / "blocker" / "shots";
                }
                auto delivered = deliver(f.context());
                EXPECT_EQ(delivered.path.has_value(), !c.unwritable);
                std::vector<std::string> told;
                std::ranges::copy_if(f.calls, std::back_inserter(told), [](const std::string& call) { return call.starts_with("notify:"); });
                EXPECT_EQ(told, c.told ? std::vector<std::string> { *c.told } : std::vector<std::string> {});
            }
        }
    }

    TEST(CaptureDelivery, RegionCropIsClampedIntoTheImage)
    {
        const std::pair<PixelRect, std::pair<std::uint32_t, std::uint32_t>> cases[] = {
            { { 30, 20, 50, 50 }, { 10, 10 } }, // past the right and bottom edges: cut there
            { { 100, 100, 5, 5 }, { 1, 1 } }, // wholly outside: one pixel, not an empty image
            { { 0, 0, 0, 0 }, { 1, 1 } },
        };
        for (const auto& [rect, size] : cases) {
            DeliveryFixture f;
            auto delivered = deliver_region(f.context(), 1, RgbaImage::blank(40, 30), rect);
            ASSERT_TRUE(delivered.path) << rect.x;
            ASSERT_EQ(f.saved_sizes.size(), 1u);
            EXPECT_EQ(f.saved_sizes[0], size) << rect.x;
        }
    }

    TEST(CaptureDelivery, ScreenCaptureOrderAndSourceWindow)
    {
        DeliveryFixture f;
        f.front = { 42, 555 };
        auto delivered = deliver_screen_capture(f.context(), RgbaImage::blank(8, 8), "full");
        ASSERT_TRUE(delivered.path);
        EXPECT_TRUE(fs::exists(*delivered.path));
        EXPECT_EQ(f.source_window.load(), 42u);
        // The clipboard copy runs beside the write; the toast follows the write.
        Calls calls = f.calls;
        ASSERT_EQ(calls.size(), 6u);
        EXPECT_EQ((Calls { calls[0], calls[1] }), (Calls { "flash", "sound" }));
        EXPECT_EQ(calls.back(), "toast");
        auto at = [&](std::string_view call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
        EXPECT_LT(at("bump"), at("index"));
        EXPECT_LT(at("clipboard:full"), at("toast"));
        EXPECT_EQ(f.toast_paths[0], delivered.path->string());

        // One of our own windows in front names no source window.
        f.front = { 43, 100 };
        deliver_screen_capture(f.context(), RgbaImage::blank(8, 8), "win");
        EXPECT_EQ(f.source_window.load(), 0u);
    }

    TEST(CaptureDelivery, ScreenCaptureGoesToTheDockOnlyWhenTheDockTakesIt)
    {
        enum class Dock { off, takes, refuses, missing };
        struct Case {
            std::string_view name;
            Dock dock;
            bool saved;
        };
        const Case cases[] = {
            { "dock off", Dock::off, true },
            { "dock takes it", Dock::takes, false },
            { "dock refuses it", Dock::refuses, true },
            { "no dock window to take it", Dock::missing, true },
        };
        for (const auto& c : cases) {
            DeliveryFixture f;
            f.record.capture_dock = c.dock != Dock::off;
            f.record.feedback_sound = false;
            f.dock_answer = c.dock == Dock::takes;
            auto context = f.context();
            if (c.dock == Dock::missing)
                context.seams.dock_add_capture = {};
            auto delivered = deliver_screen_capture(context, RgbaImage::blank(8, 8), "full");
            EXPECT_EQ(delivered.taken_by_dock, !c.saved) << c.name;
            ASSERT_EQ(delivered.path.has_value(), c.saved) << c.name;
            if (!c.saved) {
                EXPECT_EQ(f.calls, (Calls { "dock", "flash" })) << c.name;
                EXPECT_FALSE(fs::exists(*f.record.save_dir)) << c.name;
                continue;
            }
            EXPECT_TRUE(fs::exists(*delivered.path)) << c.name;
            auto asked = std::ranges::count(f.calls, std::string("dock"));
            EXPECT_EQ(asked, c.dock == Dock::takes || c.dock == Dock::refuses ? 1 : 0) << c.name;
            EXPECT_NE(std::ranges::find(f.calls, std::string("clipboard:full")), f.calls.end()) << c.name;
            EXPECT_EQ(f.calls.back(), "toast") << c.name;
        }
    }

    TEST(CaptureDelivery, ScrollCaptureBracketsItselfWithItsOwnGeneration)
    {
        DeliveryFixture f;
        f.hints.begin_capture_hint(); // another capture took 1
        deliver_scroll_capture(f.context(), RgbaImage::blank(8, 20), "scroll");
        EXPECT_EQ(f.calls,
            (Calls { "begin:1", "begin:2", "dock", "flash", "sound", "bump", "index", "[scroll] saved",
                "clipboard:scroll", "toast", "settled:2" }));
    }

    TEST(CaptureDelivery, RegionResultThreadDeliversAndSettles)
    {
        auto f = std::make_shared<DeliveryFixture>();
        auto context = std::make_shared<const DeliveryContext>(f->context());
        std::uint64_t generation = f->hints.begin_capture_hint();
        ASSERT_TRUE(start_region_result_thread(context, generation, RgbaImage::blank(20, 20), { 2, 2, 4, 4 }));
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(f->mutex);
                if (!f->calls.empty() && f->calls.back() == "settled:1")
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard lock(f->mutex);
        ASSERT_FALSE(f->calls.empty());
        EXPECT_EQ(f->calls.front(), "begin:1");
        EXPECT_EQ(f->calls.back(), "settled:1");
        EXPECT_NE(std::find(f->calls.begin(), f->calls.end(), "bump"), f->calls.end());
    }

}
}
