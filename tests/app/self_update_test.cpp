// The self-update service against a loopback HTTPS server of the test's own:
// keys and signatures are made by the real minisign tool, the certificate by
// openssl, so the formats are the ones a release would carry.

#include "app/self_update.h"
#include "app/update_notice.h"
#include "needs.h"
#include "pixels/base64.h"
#include "platform/fakes.h"
#include "platform/package_signature.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fmt/format.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

namespace orvane::app {
namespace {

    namespace fs = std::filesystem;
    using orvane::testing::ScratchFolder;

    std::string read_text(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    void write_text(const fs::path& path, std::string_view text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    bool run(const std::string& command)
    {
        return std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) == 0;
    }

    // A minisign key pair in `folder`, with the public key in the form the
    // configuration carries (Base64 of the key file's text).
    struct SigningKey {
        fs::path secret;
        std::string public_base64;

        static SigningKey make(const fs::path& folder, std::string_view name)
        {
            SigningKey key { folder / fmt::format("{}.key", name), {} };
            auto pub = folder / fmt::format("{}.pub", name);
            EXPECT_TRUE(run(fmt::format("minisign -G -W -f -p '{}' -s '{}'", pub.string(), key.secret.string())));
            key.public_base64 = pixels::encode_base64(read_text(pub));
            return key;
        }

        // The signature of `file` as the manifest carries it.
        std::string sign(const fs::path& file, std::string_view flags = "") const
        {
            auto signature = fs::path(file.string() + ".minisig");
            EXPECT_TRUE(run(fmt::format("minisign -S {} -s '{}' -m '{}' -x '{}' -t 'orvane 2.0.6'", flags,
                secret.string(), file.string(), signature.string())));
            return pixels::encode_base64(read_text(signature));
        }
    };

    // What the fake package tool was handed.
    class RecordingInstaller final : public platform::PackageInstaller {
    public:
        std::expected<void, std::string> install(const fs::path& package) override
        {
            installed.push_back(read_text(package));
            return {};
        }
        std::vector<std::string> installed;
    };

    // An update server on 127.0.0.1 with a self-signed certificate.
    class UpdateServer {
    public:
        explicit UpdateServer(const fs::path& folder)
        {
            cert = folder / "cert.pem";
            auto key = folder / "cert-key.pem";
            EXPECT_TRUE(run(fmt::format("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                                        "-keyout '{}' -out '{}' -days 1 -subj /CN=localhost "
                                        "-addext subjectAltName=IP:127.0.0.1,DNS:localhost",
                key.string(), cert.string())));
            m_server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
            m_server->Get(R"(/api/v1/updates/orvane/([^/]+)/([^/]+)/([^/]+))",
                [this](const httplib::Request& request, httplib::Response& response) {
                    std::lock_guard lock(m_mutex);
                    checks.push_back(request.path + " " + request.get_header_value("Accept-Language"));
                    response.status = manifest_status;
                    if (manifest_status == 200)
                        response.set_content(manifest, "application/json");
                });
            m_server->Get("/pkg.deb", [this](const httplib::Request&, httplib::Response& response) {
                response.set_content(package, "application/vnd.debian.binary-package");
            });
            // Announces the whole size, then the connection drops halfway.
            m_server->Get("/cut.deb", [this](const httplib::Request&, httplib::Response& response) {
                response.set_content_provider(package.size(), "application/octet-stream",
                    [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        if (offset >= package.size() / 2)
                            return false;
                        sink.write(package.data(), package.size() / 2);
                        return true;
                    });
            });
            port = m_server->bind_to_any_port("127.0.0.1");
            // Bound before it listens: a connection made meanwhile waits in the backlog.
            m_thread = std::thread([this] { m_server->listen_after_bind(); });
        }
        ~UpdateServer()
        {
            m_server->stop();
            m_thread.join();
        }

        std::string address(std::string_view path) const { return fmt::format("https://127.0.0.1:{}{}", port, path); }

        void offer(std::string_view version, std::string_view package_path, std::string_view signature)
        {
            std::lock_guard lock(m_mutex);
            manifest_status = 200;
            manifest = nlohmann::json { { "version", version }, { "notes", "Faster captures." },
                { "pub_date", "2026-12-01T00:00:00Z" }, { "url", address(package_path) }, { "signature", signature } }
                           .dump();
        }

        fs::path cert;
        int port = 0;
        int manifest_status = 204;
        std::string manifest;
        std::string package;
        std::vector<std::string> checks;

    private:
        std::mutex m_mutex;
        std::unique_ptr<httplib::SSLServer> m_server;
        std::thread m_thread;
    };

    class SelfUpdateHttps : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(testing::tool_available("minisign"));
            ASSERT_TRUE(testing::tool_available("openssl"));
            server = std::make_unique<UpdateServer>(scratch.path());
            release = SigningKey::make(scratch.path(), "release");
            server->package = std::string(300'000, '\0');
            for (std::size_t i = 0; i < server->package.size(); ++i)
                server->package[i] = char(i * 7919 % 251);
            package_file = scratch.path() / "orvane_2.0.6_amd64.deb";
            write_text(package_file, server->package);
            fs::create_directories(scratch.path() / "downloads");
        }

        SelfUpdate updater()
        {
            return SelfUpdate(
                UpdaterSetup {
                    .endpoints = { server->address("/api/v1/updates/orvane/{{target}}/{{arch}}/{{current_version}}") },
                    .public_key = release.public_base64,
                    .current_version = "2.0.5",
                    .download_folder = scratch.path() / "downloads",
                    .ca_bundle = server->cert,
                },
                *fetch, installer);
        }

        // Downloads what the last check offered; returns the percent steps as
        // the pages count them and the service's answer.
        std::expected<void, std::string> install(SelfUpdate& service, std::vector<UpdateEvent>& events)
        {
            return service.download_and_install([&](const UpdateEvent& event) { events.push_back(event); });
        }

        ScratchFolder scratch;
        std::unique_ptr<UpdateServer> server;
        SigningKey release;
        fs::path package_file;
        std::unique_ptr<platform::WebFetch> fetch = platform::make_linux_web_fetch();
        RecordingInstaller installer;
    };

    TEST_F(SelfUpdateHttps, AnOfferIsDownloadedWithProgressCheckedAndHandedToThePackageTool)
    {
        server->offer("2.0.6", "/pkg.deb", release.sign(package_file));
        auto service = updater();
        auto offer = service.check("ja");
        ASSERT_TRUE(offer) << offer.error();
        ASSERT_TRUE(*offer);
        EXPECT_EQ((*offer)->version, "2.0.6");
        EXPECT_EQ((*offer)->notes, "Faster captures.");
        ASSERT_EQ(server->checks.size(), 1u);
        EXPECT_TRUE(server->checks[0].starts_with("/api/v1/updates/orvane/linux/")) << server->checks[0];
        EXPECT_TRUE(server->checks[0].ends_with("/2.0.5 ja")) << server->checks[0];

        std::vector<UpdateEvent> events;
        auto installed = install(service, events);
        ASSERT_TRUE(installed) << installed.error();
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front().kind, UpdateEvent::Kind::started);
        EXPECT_EQ(events.front().bytes, server->package.size());
        EXPECT_EQ(events.back().kind, UpdateEvent::Kind::finished);
        std::uint64_t received = 0;
        for (std::size_t i = 1; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, UpdateEvent::Kind::progress);
            received += events[i].bytes;
        }
        EXPECT_EQ(received, server->package.size());
        ASSERT_EQ(installer.installed.size(), 1u);
        EXPECT_EQ(installer.installed[0], server->package);
        EXPECT_TRUE(fs::is_empty(scratch.path() / "downloads")) << "the download stays behind";
    }

    TEST_F(SelfUpdateHttps, NoNewerVersionIsNoOffer)
    {
        auto service = updater();
        server->manifest_status = 204;
        auto none = service.check("en");
        ASSERT_TRUE(none) << none.error();
        EXPECT_FALSE(*none);
        for (auto version : { "2.0.5", "2.0.4", "2.0.5-beta.1" }) {
            server->offer(version, "/pkg.deb", release.sign(package_file));
            auto same = service.check("en");
            ASSERT_TRUE(same) << same.error();
            EXPECT_FALSE(*same) << version;
        }
        std::vector<UpdateEvent> events;
        auto refused = install(service, events);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "no update was found to install; check for updates first");
    }

    TEST_F(SelfUpdateHttps, AServerErrorFailsTheCheck)
    {
        server->manifest_status = 500;
        auto service = updater();
        auto failed = service.check("en");
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "the update server answered HTTP 500");
    }

    // The update server on this machine is reached directly, whatever proxy
    // the session names (here one that refuses every connection).
    TEST_F(SelfUpdateHttps, AServerOnThisMachineIsNeverAskedThroughTheEnvironmentsProxy)
    {
        ::setenv("https_proxy", "http://127.0.0.1:1", 1);
        ::setenv("all_proxy", "http://127.0.0.1:1", 1);
        server->offer("2.0.6", "/pkg.deb", release.sign(package_file));
        auto service = updater();
        auto offer = service.check("en");
        std::vector<UpdateEvent> events;
        auto installed = offer && *offer ? install(service, events) : std::expected<void, std::string> {};
        ::unsetenv("https_proxy");
        ::unsetenv("all_proxy");
        ASSERT_TRUE(offer) << offer.error();
        ASSERT_TRUE(*offer);
        EXPECT_TRUE(installed) << installed.error();
    }

    TEST_F(SelfUpdateHttps, AnUntrustedCertificateFailsTheCheck)
    {
        server->offer("2.0.6", "/pkg.deb", release.sign(package_file));
        auto service = SelfUpdate(
            UpdaterSetup {
                .endpoints = { server->address("/api/v1/updates/orvane/{{target}}/{{arch}}/{{current_version}}") },
                .public_key = release.public_base64,
                .current_version = "2.0.5",
                .download_folder = scratch.path() / "downloads",
            },
            *fetch, installer);
        EXPECT_FALSE(service.check("en"));
        EXPECT_TRUE(server->checks.empty());
    }

    // Every refusal installs nothing and leaves no file behind.
    TEST_F(SelfUpdateHttps, PackagesThatDoNotHoldAreRefusedAndNeverInstalled)
    {
        auto stranger = SigningKey::make(scratch.path(), "stranger");
        auto tampered = scratch.path() / "tampered.deb";
        write_text(tampered, server->package + "x");
        struct Case {
            const char* name;
            std::string path;
            std::string signature;
            std::string error;
        };
        const Case cases[] = {
            { "another key", "/pkg.deb", stranger.sign(package_file),
                "the update was refused: the package is signed with another key" },
            { "another content", "/pkg.deb", release.sign(tampered),
                "the update was refused: the package's signature does not match its content" },
            { "no signature file", "/pkg.deb", pixels::encode_base64("not a signature"),
                "the update was refused: the package signature is malformed" },
            { "a cut download", "/cut.deb", release.sign(package_file),
                "the update could not be downloaded: the download ended before the whole file arrived" },
            { "a missing package", "/missing.deb", release.sign(package_file),
                "the update could not be downloaded: the server answered HTTP 404" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            server->offer("2.0.6", c.path, c.signature);
            auto service = updater();
            ASSERT_TRUE(service.check("en"));
            std::vector<UpdateEvent> events;
            auto refused = install(service, events);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error(), c.error);
            EXPECT_TRUE(events.empty() || events.back().kind != UpdateEvent::Kind::finished);
            EXPECT_TRUE(installer.installed.empty());
            EXPECT_TRUE(fs::is_empty(scratch.path() / "downloads"));
        }
    }

    TEST(PackageSignature, TheTrustedCommentIsSignedTooAndLegacySignaturesHold)
    {
        ASSERT_TRUE(testing::tool_available("minisign"));
        ScratchFolder scratch;
        auto key = SigningKey::make(scratch.path(), "release");
        auto file = scratch.path() / "pkg.deb";
        write_text(file, "package bytes");

        EXPECT_TRUE(platform::verify_package_signature(key.public_base64, key.sign(file), file));
        // minisign -l signs the file itself rather than its hash.
        EXPECT_TRUE(platform::verify_package_signature(key.public_base64, key.sign(file, "-l"), file));

        auto text = pixels::decode_base64(key.sign(file));
        ASSERT_TRUE(text);
        std::string changed(text->begin(), text->end());
        auto at = changed.find("orvane 2.0.6");
        ASSERT_NE(at, std::string::npos);
        changed.replace(at, 12, "orvane 9.9.9");
        auto refused = platform::verify_package_signature(key.public_base64, pixels::encode_base64(changed), file);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "the signature's trusted comment was changed");

        auto bad_key = platform::verify_package_signature(pixels::encode_base64("x\ny\n"), key.sign(file), file);
        ASSERT_FALSE(bad_key);
        EXPECT_EQ(bad_key.error(), "the update key is not an Ed25519 public key");
    }

    TEST(UpdateManifest, FieldsVersionsAndAddresses)
    {
        auto offer = parse_update_manifest(
            R"({"version":"v2.1.0","notes":"n","pub_date":"d","url":"https://x/p.deb","signature":"s"})");
        ASSERT_TRUE(offer) << offer.error();
        EXPECT_EQ(offer->version, "2.1.0");
        EXPECT_EQ(offer->package_url, "https://x/p.deb");

        struct Refusal {
            const char* manifest;
            const char* error;
        };
        for (auto [manifest, error] : std::initializer_list<Refusal> {
                 { "[]", "the update server's answer is not a JSON object" },
                 { R"({"url":"https://x","signature":"s"})", "the update server's answer has no \"version\"" },
                 { R"({"version":"2.1.0","url":"https://x","signature":7})",
                     "the update server's answer has no \"signature\"" },
                 { R"({"version":"2.1.0","url":"http://x/p.deb","signature":"s"})",
                     "the update package's address is not HTTPS" },
             }) {
            auto refused = parse_update_manifest(manifest);
            ASSERT_FALSE(refused) << manifest;
            EXPECT_EQ(refused.error(), error);
        }

        struct Order {
            const char* candidate;
            const char* current;
            bool newer;
        };
        for (auto [candidate, current, newer] : std::initializer_list<Order> {
                 { "2.0.6", "2.0.5", true },
                 { "2.1.0", "2.0.9", true },
                 { "10.0.0", "9.9.9", true },
                 { "2.0.5", "2.0.5", false },
                 { "2.0.5-rc.1", "2.0.5", false },
                 { "2.0.5", "2.0.5-rc.1", true },
                 { "2.0.5-rc.10", "2.0.5-rc.9", true },
                 { "2.0.6", "garbage", false },
                 { "two", "2.0.5", false },
             })
            EXPECT_EQ(is_newer_version(candidate, current), newer) << candidate << " over " << current;

        auto address = endpoint_address("https://u/{{target}}/{{arch}}/{{current_version}}", "2.0.5");
        EXPECT_TRUE(address.starts_with("https://u/linux/")) << address;
        EXPECT_TRUE(address.ends_with("/2.0.5")) << address;
        EXPECT_EQ(address.find("{{"), std::string::npos);
    }

    TEST(PackageInstaller, AProgramNotInstalledFromItsPackageRefusesToUpdateItself)
    {
        ScratchFolder scratch;
        auto file = scratch.path() / "pkg.deb";
        write_text(file, "package bytes");
        auto refused = platform::make_linux_package_installer("orvane")->install(file);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("was not installed from its package"), std::string::npos) << refused.error();
    }

    class CountingNotifications final : public platform::Notifications {
    public:
        std::expected<std::uint32_t, std::string> notify(
            const platform::Notification& notification, std::chrono::milliseconds) override
        {
            if (failing)
                return std::unexpected(std::string("no notification server"));
            shown.push_back(notification);
            return 1;
        }
        std::expected<void, std::string> close(std::uint32_t) override { return {}; }
        bool failing = false;
        std::vector<platform::Notification> shown;
    };

    TEST(UpdateNotice, OnceAVersionWhileTheWindowIsOutOfView)
    {
        CountingNotifications notifications;
        UpdateNotifier notifier(notifications);
        notifier.notify_if_hidden("2.0.6", /*main_in_view=*/true, true);
        notifier.notify_if_hidden("", false, true);
        EXPECT_TRUE(notifications.shown.empty());

        notifications.failing = true;
        notifier.notify_if_hidden("2.0.6", false, true);
        notifications.failing = false;
        notifier.notify_if_hidden("2.0.6", false, true);
        notifier.notify_if_hidden("2.0.6", false, true);
        notifier.notify_if_hidden("2.0.7", false, false);
        ASSERT_EQ(notifications.shown.size(), 2u) << "a failed show is tried again, a shown version is not";
        EXPECT_EQ(notifications.shown[0].title, "Version 2.0.6 is available");
        EXPECT_EQ(notifications.shown[0].body, "Update from the tray menu: Help > Check for updates.");
        EXPECT_EQ(notifications.shown[1].title, "新しいバージョン 2.0.7 が利用できます");

        using Reading = std::expected<bool, std::string>;
        const Reading unreadable = std::unexpected(std::string("no window"));
        EXPECT_TRUE(main_window_in_view(true, false));
        EXPECT_TRUE(main_window_in_view(true, unreadable));
        EXPECT_FALSE(main_window_in_view(true, true));
        EXPECT_FALSE(main_window_in_view(false, false));
        EXPECT_FALSE(main_window_in_view(unreadable, false));
    }

}
}
