#include "players/player_setup.h"

#include "files.h"
#include "ocr/translate_support.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane::players {
namespace {

    using orvane::testing::read_file;
    using orvane::testing::write_file;

    TEST(PlayerSetup, IniKeysKeepEveryLine)
    {
        struct Case {
            std::string_view what;
            std::string text;
            std::string section, key, value;
            std::string result;
        };
        const Case cases[] = {
            { "an empty text", "", "core", "extraintf", "http", "[core]\nextraintf=http\n" },
            { "below the header", "[core]\n#a=1\n", "core", "http-port", "8080", "[core]\nhttp-port=8080\n#a=1\n" },
            { "below its commented entry, which stays", "[core]\n#a=1\n#http-port=8080\nb=2\n", "core", "http-port",
                "8080", "[core]\n#a=1\n#http-port=8080\nhttp-port=8080\nb=2\n" },
            { "another value is commented out, not dropped", "[core]\n  extraintf=telnet\n", "core", "extraintf",
                "http", "[core]\n  #extraintf=telnet\nextraintf=http\n" },
            { "already so", "[core]\nextraintf=http\n", "core", "extraintf", "http", "[core]\nextraintf=http\n" },
            { "only within its section", "[lua]\nhttp-password=x\n[core]\n", "core", "http-password", "y",
                "[lua]\nhttp-password=x\n[core]\nhttp-password=y\n" },
            { "a missing section after an empty line", "[core]\nextraintf=http", "lua", "http-password", "pw",
                "[core]\nextraintf=http\n\n[lua]\nhttp-password=pw\n" },
            { "CRLF lines", "[core]\r\nx=1\r\n", "core", "y", "2", "[core]\ny=2\nx=1\n" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(set_ini_key(c.text, c.section, c.key, c.value), c.result) << c.what;
    }

    struct Config {
        testing::ScratchFolder root;
        PlayerPlaces places { root.path() / "config", root.path() / "run" / "orvane-mpvsocket" };
        std::filesystem::path conf = root.path() / "config" / "mpv" / "mpv.conf";
        std::filesystem::path backup = root.path() / "config" / "mpv" / "mpv.conf.orvane.bak";
        std::string line = "input-ipc-server=" + (root.path() / "run" / "orvane-mpvsocket").string() + "\n";
    };

    TEST(PlayerSetup, MpvIpcLine)
    {
        {
            Config c;
            EXPECT_FALSE(mpv_ipc_configured(c.places));
            EXPECT_EQ(enable_mpv_ipc(c.places, true), "MPV is configured. Restart MPV to apply it.");
            EXPECT_EQ(read_file(c.conf), c.line);
            EXPECT_FALSE(std::filesystem::exists(c.backup)); // nothing to back up
            EXPECT_TRUE(mpv_ipc_configured(c.places));
            EXPECT_EQ(enable_mpv_ipc(c.places, true), "MPV is already configured. Restart it if it is currently running.");
            EXPECT_EQ(read_file(c.conf), c.line);
        }
        {
            // Bytes that are not UTF-8 and a last line without its end are kept.
            Config c;
            std::filesystem::create_directories(c.conf.parent_path());
            const std::string before = "# input-ipc-server=/tmp/mpvsocket\nvolume=50\ntitle=\xff\xfe";
            write_file(c.conf, before);
            EXPECT_FALSE(mpv_ipc_configured(c.places));
            ASSERT_TRUE(enable_mpv_ipc(c.places, false));
            EXPECT_EQ(read_file(c.conf), before + "\n" + c.line);
            EXPECT_EQ(read_file(c.backup), before);
            EXPECT_TRUE(mpv_ipc_configured(c.places));
            // The first backup stays: a second one would hold our own line.
            write_file(c.conf, "volume=60\n");
            ASSERT_TRUE(enable_mpv_ipc(c.places, false));
            EXPECT_EQ(read_file(c.backup), before);
        }
        {
            Config c;
            std::filesystem::create_directories(c.conf.parent_path());
            const std::string other = "input-ipc-server=/tmp/other\n";
            write_file(c.conf, other);
            EXPECT_EQ(enable_mpv_ipc(c.places, true),
                std::unexpected(std::string("mpv.conf already has a different input-ipc-server setting. Check it manually.")));
            EXPECT_EQ(read_file(c.conf), other);
            EXPECT_FALSE(mpv_ipc_configured(c.places));
            write_file(c.conf, other + "input-ipc-server=/tmp/mpvsocket\n");
            EXPECT_TRUE(mpv_ipc_configured(c.places)); // any active line counts here
        }
        {
            // An unreadable file is never replaced by an edit of nothing.
            Config c;
            std::filesystem::create_directories(c.conf);
            auto refused = enable_mpv_ipc(c.places, true);
            ASSERT_FALSE(refused);
            EXPECT_TRUE(refused.error().starts_with("Could not read ")) << refused.error();
            EXPECT_TRUE(std::filesystem::is_directory(c.conf));
        }
        {
            // A linked mpv.conf stays a link; its target gets the line.
            Config c;
            auto target = c.root.path() / "dotfiles" / "mpv.conf";
            std::filesystem::create_directories(target.parent_path());
            std::filesystem::create_directories(c.conf.parent_path());
            write_file(target, "volume=50\n");
            std::filesystem::create_symlink(target, c.conf);
            ASSERT_TRUE(enable_mpv_ipc(c.places, true));
            EXPECT_TRUE(std::filesystem::is_symlink(c.conf));
            EXPECT_EQ(read_file(target), "volume=50\n" + c.line);
        }
        PlayerPlaces homeless { std::nullopt, "/run/x" };
        EXPECT_EQ(enable_mpv_ipc(homeless, false), std::unexpected(std::string("APPDATA を取得できません")));
        EXPECT_FALSE(mpv_ipc_configured(homeless));
    }

    TEST(PlayerSetup, PlacesFollowTheEnvironment)
    {
        testing::ScratchPlatform platform;
        auto& environment = platform.environment();
        environment.set("XDG_CONFIG_HOME", "/xdg/config");
        environment.set("XDG_RUNTIME_DIR", "/run/user/7");
        auto places = player_places(environment, *platform.platform().folders);
        EXPECT_EQ(places.mpv_conf(), std::filesystem::path("/xdg/config/mpv/mpv.conf"));
        EXPECT_EQ(places.vlcrc(), std::filesystem::path("/xdg/config/vlc/vlcrc"));
        EXPECT_EQ(places.mpv_socket, std::filesystem::path("/run/user/7/orvane-mpvsocket"));
        environment.set("XDG_CONFIG_HOME", "relative");
        environment.set("XDG_RUNTIME_DIR", "");
        places = player_places(environment, *platform.platform().folders);
        EXPECT_EQ(places.config_home, std::filesystem::path(*environment.get("HOME")) / ".config");
        EXPECT_EQ(places.mpv_socket.filename(), "mpvsocket");
        EXPECT_EQ(places.mpv_socket.parent_path(), *platform.platform().folders->temporary());
    }

    struct Vlc {
        testing::ScratchFolder root;
        PlayerPlaces places { root.path() / "config", root.path() / "s" };
        std::filesystem::path vlcrc = root.path() / "config" / "vlc" / "vlcrc";
        ocr::testing::MemoryCredentialStore store;
        settings::AppSettings record;
        std::vector<std::uint16_t> ports;

        std::expected<std::string, std::string> run()
        {
            VlcSetupSeams seams { .store = &store,
                .settings = [this] { return record; },
                .store_port = [this](std::uint16_t port) -> std::expected<void, std::string> {
                    ports.push_back(port);
                    return {};
                } };
            return enable_vlc_http(places, seams, true);
        }
        std::string stored() const
        {
            auto value = store.read(vlc_password_service, vlc_password_account);
            return value && *value ? **value : std::string();
        }
    };

    TEST(PlayerSetup, VlcHttpInterface)
    {
        Vlc v;
        ASSERT_TRUE(v.run());
        std::string password = v.stored();
        ASSERT_EQ(password.size(), 16u);
        EXPECT_TRUE(password.starts_with("ov"));
        EXPECT_EQ(password.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
        EXPECT_EQ(read_file(v.vlcrc),
            "[core]\nhttp-host=127.0.0.1\nhttp-port=8080\nextraintf=http\n\n[lua]\nhttp-password=" + password + "\n");
        struct stat info {};
        ASSERT_EQ(::stat(v.vlcrc.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(v.ports, std::vector<std::uint16_t> { 8080 });
        EXPECT_EQ(vlc_password(v.record, &v.store), password);

        // A second run keeps the password; VLC's own commented entries stay.
        const std::string vlc_own = "[core]\n#extraintf=\n#http-port=8080\n[lua]\n#http-password=\n";
        write_file(v.vlcrc, vlc_own);
        ASSERT_TRUE(v.run());
        EXPECT_EQ(v.stored(), password);
        EXPECT_EQ(read_file(v.vlcrc),
            "[core]\nhttp-host=127.0.0.1\n#extraintf=\nextraintf=http\n#http-port=8080\nhttp-port=8080\n[lua]\n"
            "#http-password=\nhttp-password=" + password + "\n");
        EXPECT_EQ(read_file(v.vlcrc.string() + ".orvane.bak"), vlc_own);

        // A password typed into the settings view is the one VLC gets.
        v.record.vlc_http_password = "typed-pw";
        ASSERT_TRUE(v.run());
        EXPECT_NE(read_file(v.vlcrc).find("\nhttp-password=typed-pw\n"), std::string::npos);
        EXPECT_EQ(v.stored(), password);
        EXPECT_EQ(vlc_password(v.record, &v.store), "typed-pw");

        // Without the store no password is made and vlcrc stays as it was.
        Vlc locked;
        locked.store.set_unreachable(true);
        auto refused = locked.run();
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("store is locked"), std::string::npos) << refused.error();
        EXPECT_FALSE(std::filesystem::exists(locked.vlcrc));
        EXPECT_EQ(vlc_password(locked.record, &locked.store), "");
    }

    TEST(PlayerSetup, GeneratedPasswordsDiffer)
    {
        auto a = generate_vlc_password(), b = generate_vlc_password();
        ASSERT_TRUE(a && b);
        EXPECT_NE(*a, *b);
    }

    // A password typed into the settings view replaces the stored one and
    // then wins over the record's; one the store refuses is kept nowhere.
    TEST(PlayerSetup, ATypedPasswordGoesToTheStoreOrNowhere)
    {
        struct Case {
            const char* name;
            bool has_store, store_refuses;
            std::string typed;
            bool ok;
            std::string stored_after; // "<none>": no entry
            int record_clears;
        };
        const Case cases[] = {
            { "replaces the generated one", true, false, "typed pw with spaces", true, "typed pw with spaces", 1 },
            { "empty removes it", true, false, "", true, "<none>", 1 },
            { "store refuses", true, true, "typed", false, "ov-generated", 0 },
            { "no store", false, false, "typed", false, "ov-generated", 0 },
        };
        for (const auto& c : cases) {
            ocr::testing::MemoryCredentialStore store;
            store.put(vlc_password_account, "ov-generated");
            store.set_unreachable(c.store_refuses);
            int clears = 0;
            auto kept = store_vlc_password(c.has_store ? &store : nullptr, c.typed, [&]() -> std::expected<void, std::string> {
                ++clears;
                return {};
            }, true);
            EXPECT_EQ(kept.has_value(), c.ok) << c.name;
            if (!kept) {
                EXPECT_TRUE(kept.error().starts_with("Could not reach the secret store for the VLC password: ")) << kept.error();
                EXPECT_EQ(kept.error().find(c.typed), std::string::npos) << c.name << ": the refusal shows the password";
            }
            EXPECT_EQ(clears, c.record_clears) << c.name;
            store.set_unreachable(false);
            EXPECT_EQ(store.entry(vlc_password_account).value_or("<none>"), c.stored_after) << c.name;
            EXPECT_EQ(vlc_password_stored(&store), c.stored_after != "<none>") << c.name;
        }
        EXPECT_FALSE(vlc_password_stored(nullptr));
    }

}
}
