#include "platform/taskbar_entry.h"

#include "launcher_listener.h"
#include "private_bus.h"

#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <vector>
#include <string>

namespace orvane::platform {
namespace {

    using orvane::testing::LauncherListener;
    using orvane::testing::LauncherUpdate;

    TEST(TaskbarEntryBus, EachModeAndTheMarkAreOneUpdateWithExactlyTheirProperties)
    {
        ASSERT_TRUE(orvane::testing::private_session_bus());
        LauncherListener listener;
        ASSERT_TRUE(listener.listening());
        auto entry = make_linux_taskbar_entry("orvane.desktop");

        struct Case {
            const char* name;
            std::function<std::expected<void, std::string>()> send;
            std::set<std::string> keys;
            std::optional<double> progress;
            std::optional<bool> visible;
            std::optional<bool> urgent;
        };
        const std::vector<Case> cases = {
            { "normal", [&] { return entry->show_progress(TaskbarProgressMode::normal, 0.42); },
                { "progress", "progress-visible" }, 0.42, true, std::nullopt },
            { "normal past the end", [&] { return entry->show_progress(TaskbarProgressMode::normal, 1.5); },
                { "progress", "progress-visible" }, 1.0, true, std::nullopt },
            // No indeterminate form: a visible bar at 0.
            { "indeterminate", [&] { return entry->show_progress(TaskbarProgressMode::indeterminate, 0.7); },
                { "progress", "progress-visible" }, 0.0, true, std::nullopt },
            { "none", [&] { return entry->show_progress(TaskbarProgressMode::none, 0.7); },
                { "progress", "progress-visible" }, 0.0, false, std::nullopt },
            { "mark on", [&] { return entry->mark_attention(true); }, { "urgent" }, std::nullopt, std::nullopt, true },
            { "mark off", [&] { return entry->mark_attention(false); }, { "urgent" }, std::nullopt, std::nullopt, false },
        };
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            auto sent = c.send();
            ASSERT_TRUE(sent) << c.name << ": " << sent.error();
            ASSERT_TRUE(listener.wait_for_count(i + 1)) << c.name;
            const LauncherUpdate& update = listener.updates()[i];
            EXPECT_EQ(update.app_uri, "application://orvane.desktop") << c.name;
            EXPECT_EQ(update.object_path, "/com/quenlow/orvane/LauncherEntry") << c.name;
            EXPECT_EQ(update.keys, c.keys) << c.name;
            EXPECT_EQ(update.progress, c.progress) << c.name;
            EXPECT_EQ(update.progress_visible, c.visible) << c.name;
            EXPECT_EQ(update.urgent, c.urgent) << c.name;
        }
    }

}
}
