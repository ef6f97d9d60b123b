#include "image/batch/batch.h"
#include "image/combine/combine.h"
#include "pixels/still_encoders.h"
#include "platform/taskbar_entry.h"
#include "shell/taskbar_progress.h"

#include "image/image_support.h"
#include "platform/launcher_listener.h"
#include "platform/private_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace orvane::windowing {
namespace {

    using namespace std::chrono_literals;
    using orvane::testing::LauncherListener;
    using orvane::testing::LauncherUpdate;
    namespace fs = std::filesystem;

    // The bar's updates only (each pass also sends the mark).
    std::vector<LauncherUpdate> bar_updates(const std::vector<LauncherUpdate>& updates)
    {
        std::vector<LauncherUpdate> bars;
        for (const auto& update : updates)
            if (update.progress_visible)
                bars.push_back(update);
        return bars;
    }

    bool bar_cleared(const std::vector<LauncherUpdate>& updates)
    {
        auto bars = bar_updates(updates);
        return !bars.empty() && !*bars.back().progress_visible;
    }

    // Twenty small images in a folder of the case's own, the taskbar's real
    // entry on the private session bus and a dock listening to it.
    class TaskbarBatch : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(orvane::testing::private_session_bus());
            listener.emplace();
            ASSERT_TRUE(listener->listening());
            folder = fs::temp_directory_path()
                / ("taskbar-batch-" + std::to_string(::getpid()) + "-"
                    + ::testing::UnitTest::GetInstance()->current_test_info()->name());
            fs::remove_all(folder);
            fs::create_directories(folder);
            auto png = pixels::encode_png(orvane::testing::solid(24, 16, { 200, 40, 40, 255 }));
            ASSERT_TRUE(png);
            for (int i = 0; i < 20; ++i) {
                auto path = folder / ("shot" + std::to_string(i) + ".png");
                std::ofstream(path, std::ios::binary)
                    .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
                paths.push_back(path.string());
            }
            shell::install_taskbar_progress_hook(progress, [] { return true; }, *entry);
            services.taskbar = progress.link();
            services.save_dir = [this]() -> std::expected<fs::path, std::string> { return folder; };
        }
        void TearDown() override { fs::remove_all(folder); }

        // Runs `operation` on a thread of its own while the listener reads.
        template<class F> void run_beside_listener(F operation, const std::function<bool(const std::vector<LauncherUpdate>&)>& done)
        {
            std::thread worker(operation);
            EXPECT_TRUE(listener->wait_until(done, 10s));
            worker.join();
        }

        // Made once the private bus is the session's.
        std::optional<LauncherListener> listener;
        std::unique_ptr<platform::TaskbarEntry> entry = platform::make_linux_taskbar_entry("orvane.desktop");
        shell::TaskbarProgress progress { [] { return false; } };
        image::ImageServices services;
        fs::path folder;
        std::vector<std::string> paths;
    };

    TEST_F(TaskbarBatch, BatchProcessingRaisesTheBarToFullThenEndsIt)
    {
        // The sender applies the newest state at each pass, so a late pass
        // folds steps together. The batch holds its first file until the
        // dock has seen the empty bar, and its last step until it has seen
        // the whole bar, so that neither is folded into the next pass.
        std::atomic<bool> empty_seen = false, full_seen = false;
        auto hold_until = [](const std::atomic<bool>& seen) {
            for (int waited = 0; waited < 500 && !seen.load(); ++waited)
                std::this_thread::sleep_for(10ms);
        };
        services.resolve_with_stash = [&](std::string_view path) {
            hold_until(empty_seen);
            return fs::path(path);
        };
        services.bump_library_rev = [&] { hold_until(full_seen); };
        std::expected<image::BatchRunResult, std::string> result;
        image::BatchOpts opts;
        opts.format = "keep";
        opts.jpeg_quality = 90;
        opts.dest_dir = (folder / "out").string();
        opts.adjust = image::no_adjustment();
        run_beside_listener([&] { result = image::batch_process(services, paths, opts); },
            [&](const auto& updates) {
                auto bars = bar_updates(updates);
                if (!bars.empty() && *bars.front().progress_visible && bars.front().progress == 0.0)
                    empty_seen = true;
                if (!bars.empty() && *bars.back().progress_visible && bars.back().progress == 1.0)
                    full_seen = true;
                return full_seen && bar_cleared(updates);
            });
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->ok, 20u);

        auto bars = bar_updates(listener->updates());
        ASSERT_GE(bars.size(), 3u);
        EXPECT_TRUE(*bars.front().progress_visible);
        EXPECT_EQ(bars.front().progress, 0.0);
        double last = 0;
        for (std::size_t i = 0; i + 1 < bars.size(); ++i) {
            EXPECT_TRUE(*bars[i].progress_visible) << i;
            EXPECT_GE(*bars[i].progress, last) << i;
            last = *bars[i].progress;
        }
        EXPECT_EQ(last, 1.0);
        EXPECT_FALSE(*bars.back().progress_visible);
        for (const auto& update : listener->updates())
            EXPECT_EQ(update.app_uri, "application://orvane.desktop");
    }

    TEST_F(TaskbarBatch, CombineThatFailsHalfwayLeavesNoBar)
    {
        std::ofstream(paths[10], std::ios::binary | std::ios::trunc) << "not an image";
        std::expected<std::string, std::string> result;
        image::CombineOpts opts;
        opts.direction = "vertical";
        opts.size_match = "original";
        run_beside_listener(
            [&] { result = image::combine_save(services, paths, opts, (folder / "out").string(), "png", 90); },
            bar_cleared);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find("shot10.png"), std::string::npos) << result.error();
        ASSERT_TRUE(progress.wait_idle(3s));
        // Nothing later shows the bar again.
        progress.ensure_sender(shell::TaskbarPass::forced);
        ASSERT_TRUE(listener->wait_for_count(listener->updates().size() + 2));
        EXPECT_FALSE(*bar_updates(listener->updates()).back().progress_visible);
    }

}
}
