#include "config/app_config.h"
#include "paths.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace orvane::config {
namespace {

    TEST(AppConfig, VersionIsTheBuildsAndParses)
    {
        auto config = application_config();
        EXPECT_EQ(config.identity.version, ORVANE_VERSION);
        EXPECT_EQ(config.identity.identifier, "com.quenlow.orvane");
        auto package = package_info(config);
        ASSERT_TRUE(package) << package.error();
        EXPECT_EQ(package->version, (SemanticVersion { 2, 0, 5, "", "" }));
        EXPECT_EQ(package->name, "Orvane");
        EXPECT_EQ(package->package_name, "velstrand");
    }

    TEST(AppConfig, SemanticVersionTable)
    {
        struct Case {
            const char* text;
            bool ok;
            SemanticVersion version;
        };
        const Case cases[] = {
            { "2.0.5", true, { 2, 0, 5, "", "" } },
            { "10.20.30", true, { 10, 20, 30, "", "" } },
            { "0.0.0", true, { 0, 0, 0, "", "" } },
            { "2.0.6-beta", true, { 2, 0, 6, "beta", "" } },
            { "1.2.3-rc.1+build.7", true, { 1, 2, 3, "rc.1", "build.7" } },
            { "2.0", false, {} },
            { "2.0.5.1", false, {} },
            { "02.0.5", false, {} },
            { "2.0.x", false, {} },
            { "2..5", false, {} },
            { "2.0.5-", false, {} },
            { "2.0.5+", false, {} },
            { "2.0.5-be..ta", false, {} },
            { "", false, {} },
            { "18446744073709551616.0.0", false, {} }, // one past u64
        };
        for (const auto& c : cases) {
            auto parsed = parse_semantic_version(c.text);
            EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
            if (parsed && c.ok) {
                EXPECT_EQ(*parsed, c.version) << c.text;
            }
            if (!parsed) {
                EXPECT_EQ(parsed.error(), std::string("invalid semantic version \"") + c.text + "\"");
            }
        }
    }

    TEST(AppConfig, DevelopmentUrlAndUrlTable)
    {
        auto dev = parse_url(application_config().pages.dev_url);
        ASSERT_TRUE(dev) << dev.error();
        EXPECT_EQ(dev->scheme, "http");
        EXPECT_EQ(dev->host, "localhost");
        EXPECT_EQ(dev->port, 1420);
        EXPECT_EQ(dev->path, "/");

        struct Case {
            const char* text;
            bool ok;
        };
        const Case cases[] = {
            { "https://example.test", true },
            { "HTTP://example.test:8080/a/b", true },
            { "ftp://example.test/", false },
            { "http://", false },
            { "http://host:/", false },
            { "http://host:0/", false },
            { "http://host:65536/", false },
            { "http://user@host/", false },
            { "localhost:1420", false },
        };
        for (const auto& c : cases)
            EXPECT_EQ(parse_url(c.text).has_value(), c.ok) << c.text;
    }

    TEST(AppConfig, MainWindowIsTheOnlyWindowCreatedAtStart)
    {
        auto config = application_config();
        ASSERT_EQ(config.windows.size(), 1u);
        const WindowConfig* main = find_window(config, "main");
        ASSERT_NE(main, nullptr);
        EXPECT_TRUE(main->create);
        EXPECT_EQ(main->url, "index.html");
        EXPECT_EQ(main->title, config.identity.product_name);
        EXPECT_EQ(std::pair(main->width, main->height), std::pair(980, 680));
        EXPECT_EQ(std::pair(main->min_width, main->min_height), std::pair(std::optional(640), std::optional(480)));
        EXPECT_FALSE(main->max_width || main->max_height || main->x || main->y);
        EXPECT_FALSE(main->decorations);
        EXPECT_FALSE(main->transparent);
        EXPECT_EQ(main->background_rgba, std::optional<std::uint32_t>(0x000000ffu));
        EXPECT_FALSE(main->zoom_hotkeys_enabled);
        EXPECT_TRUE(main->drag_drop_enabled);
        EXPECT_EQ(find_window(config, "overlay"), nullptr);
    }

    TEST(AppConfig, UpdateEndpointTakesTheRunningVersion)
    {
        auto config = application_config();
        ASSERT_EQ(config.updater.endpoints.size(), 1u);
        auto url = expand_endpoint(config.updater.endpoints[0], "linux", "x86_64", config.identity.version);
        auto parsed = parse_url(url);
        ASSERT_TRUE(parsed) << url;
        EXPECT_EQ(parsed->scheme, "https");
        EXPECT_EQ(parsed->path, "/api/v1/updates/orvane/linux/x86_64/" ORVANE_VERSION);
        // Placeholder text inside a value is not expanded again.
        EXPECT_EQ(expand_endpoint("/{{target}}/{{arch}}", "{{arch}}", "x", "1"), "/{{arch}}/x");
    }

    TEST(AppConfig, UpdateKeyIsAMinisignPublicKey)
    {
        auto pubkey = application_config().updater.pubkey;
        EXPECT_EQ(pubkey.size(), 152u);
        auto file = decode_update_pubkey(pubkey);
        ASSERT_TRUE(file) << file.error();
        EXPECT_TRUE(file->starts_with("untrusted comment: minisign public key "));

        // A key of another algorithm or a damaged text is refused.
        EXPECT_FALSE(decode_update_pubkey(pubkey.substr(0, 148)));
        std::string other = pubkey;
        other[0] = '*';
        EXPECT_FALSE(decode_update_pubkey(other));
        EXPECT_FALSE(decode_update_pubkey(""));
    }

    TEST(AppConfig, InstallerInputsLieInTheConfigFolder)
    {
        auto config = application_config();
        std::filesystem::path folder = std::filesystem::path(orvane::testing::fixtures_dir()).parent_path().parent_path() / "config";
        ASSERT_EQ(config.installer.icons.size(), 5u);
        for (const auto& icon : config.installer.icons)
            EXPECT_TRUE(std::filesystem::is_regular_file(folder / icon)) << icon;
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / config.installer.license_file));
        // The synchronisation engine is Debian's package, not a file in the tree.
        EXPECT_EQ(config.installer.external_binaries, std::vector<std::string> { "binaries/syncthing" });
    }

}
}
