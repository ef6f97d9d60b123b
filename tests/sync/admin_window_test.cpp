// The engine window's definition: the engine's page without the bridge, and
// where its page may go: its own addresses stay in the window, the web goes
// to the desktop's browser, anything else goes nowhere.

#include "sync/admin_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::sync {
namespace {

    TEST(SyncAdminWindow, ThePageStaysOnTheEnginesAddressesAndTheWebOpensInTheBrowser)
    {
        std::vector<std::string> opened;
        auto const definition = admin_window_definition(true, [&](std::string_view url) -> std::expected<void, std::string> {
            opened.emplace_back(url);
            return {};
        });
        EXPECT_EQ(definition.url, "orvane-sync://engine/");
        EXPECT_FALSE(definition.bridge);
        struct Case {
            std::string url;
            bool stays;
            bool to_browser;
        };
        std::vector<Case> const cases {
            { "orvane-sync://engine/", true, false },
            { "orvane-sync://engine/#/settings", true, false },
            { "https://docs.example.org/intro", false, true },
            { "http://example.org/", false, true },
            { "orvane://localhost/index.html", false, false },
            { "orvane-sync://enginex/", false, false },
            { "file:///etc/passwd", false, false },
            { "javascript:alert(1)", false, false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.url);
            opened.clear();
            EXPECT_EQ(definition.allow_navigation(c.url), c.stays);
            EXPECT_EQ(opened, c.to_browser ? std::vector<std::string> { c.url } : std::vector<std::string> {});
        }
    }

    TEST(SyncAdminWindow, TheForwarderHasAnAddressOnlyForAnEngineThatRunsWithAKey)
    {
        EXPECT_FALSE(admin_address(std::unexpected(std::string())));
        EXPECT_FALSE(admin_address(SyncConn { .port = 0, .api_key = "", .socket = "/run/rest.sock" }));
        auto const address = admin_address(SyncConn { .port = 0, .api_key = "k1", .socket = "/run/rest.sock" });
        ASSERT_TRUE(address);
        EXPECT_EQ(address->socket_path, "/run/rest.sock");
        EXPECT_EQ(address->api_key, "k1");
    }

}
}
