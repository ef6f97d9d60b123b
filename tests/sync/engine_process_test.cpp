// The engine's process as our child, run on the stand-in engine program:
// how it is found and started, one at a time, stopped gracefully or by
// force, started again after it ends on its own, spoken to only through
// its own socket, and started at once when the key store fails or is
// silent.

#include "sync/engine_process.h"
#include "sync/sync_service.h"

#include "sync/sync_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace orvane::sync {
namespace {

    using namespace std::chrono_literals;
    using testing::SyncHarness;
    using testing::read_text;
    using testing::free_port;
    using testing::wait_until;


    std::vector<std::string> starts(const fs::path& home)
    {
        std::vector<std::string> lines;
        std::istringstream text(read_text(home / "fake-start.txt"));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    int started_pid(const std::string& line) { return std::stoi(line.substr(4)); }

    // A harness whose engine is the stand-in program on a free port.
    struct FakeEngine {
        explicit FakeEngine(std::string mode = {})
        {
            harness.change_settings([this](settings::AppSettings& s) { s.sync_port = port; });
            fs::create_directories(home());
            if (!mode.empty())
                std::ofstream(home() / "fake-mode") << mode;
        }
        fs::path home() const { return harness.data() / "syncthing"; }
        EngineSetup setup()
        {
            return { .find_binary = [] { return std::optional(testing::fake_engine_program()); },
                .api_key = [] { return std::expected<std::string, std::string>("the-key"); },
                .output_file = harness.root() / "engine.log" };
        }

        SyncHarness harness;
        std::uint16_t port = free_port();
    };

    TEST(SyncEngineBinary, FoundBesideTheProgramThenInTheDevelopmentLayoutThenTheSystems)
    {
        testing::ScratchFolder root;
        auto program = root.path() / "a/b/bin/orvane";
        fs::create_directories(program.parent_path());
        fs::create_directories(root.path() / "a/binaries");
        auto make = [](const fs::path& path) {
            std::ofstream(path) << "#!/bin/sh\n";
            fs::permissions(path, fs::perms::owner_all);
        };
        auto system = root.path() / "usr-bin-syncthing";
        EXPECT_EQ(find_engine_binary(program, system), std::nullopt);
        make(system);
        EXPECT_EQ(find_engine_binary(program, system), system);
        make(root.path() / "a/binaries/syncthing");
        EXPECT_EQ(find_engine_binary(program, system), root.path() / "a/binaries/syncthing");
        make(root.path() / "a/b/bin/syncthing");
        EXPECT_EQ(find_engine_binary(program, system), root.path() / "a/b/bin/syncthing");
        fs::remove(root.path() / "a/b/bin/syncthing");
        fs::create_directories(root.path() / "a/b/bin/syncthing");
        EXPECT_EQ(find_engine_binary(program, system), root.path() / "a/binaries/syncthing") << "a folder is no program";
    }

    TEST(SyncEngineOptions, SetsAnOptionInPlaceOrAddsIt)
    {
        std::string xml = "<configuration>\n<gui><startBrowser>true</startBrowser></gui>\n<options>\n"
                          "<relaysEnabled>true</relaysEnabled>\n</options>\n</configuration>";
        auto changed = set_engine_option(set_engine_option(xml, "relaysEnabled", "false"), "startBrowser", "false");
        EXPECT_NE(changed.find("<relaysEnabled>false</relaysEnabled>"), std::string::npos);
        EXPECT_NE(changed.find("<gui><startBrowser>true</startBrowser></gui>"), std::string::npos)
            << "only the options' element changes";
        EXPECT_LT(changed.find("<startBrowser>false</startBrowser>"), changed.find("</options>"));
        EXPECT_EQ(set_engine_option("<configuration/>", "x", "y"), "<configuration/>");
    }

    TEST(SyncEngine, StartsOneProcessWithItsKeyInTheEnvironmentAndAPrivateFirstConfiguration)
    {
        FakeEngine fake;
        SyncRest rest(*fake.harness.env().http);
        SyncEngine engine(fake.harness.env(), rest, fake.setup());
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(wait_until([&] { return engine.link().has_value(); }, 5s)) << engine.link().error();

        auto lines = starts(fake.home());
        ASSERT_EQ(lines.size(), 1u);
        auto socket = fake.home() / "rest.sock";
        EXPECT_NE(lines[0].find(" serve --home=" + fake.home().string() + " --gui-address=unix://" + socket.string()
                      + " --no-browser --no-upgrade STMONITORED=yes STNOUPGRADE=1 STNODEFAULTFOLDER=1"),
            std::string::npos)
            << lines[0];
        EXPECT_EQ(lines[0].find("the-key"), std::string::npos) << "the key is in no argument";
        EXPECT_TRUE(fake.harness.has_stderr("[sync] syncthing started on " + socket.string()));
        EXPECT_EQ(engine.link()->socket, socket);

        auto config = read_text(fake.home() / "config.xml");
        for (const char* option : { "<globalAnnounceEnabled>false<", "<relaysEnabled>false<", "<natEnabled>false<",
                 "<urAccepted>-1<", "<crashReportingEnabled>false<", "<autoUpgradeIntervalH>0<", "<startBrowser>false<" })
            EXPECT_NE(config.find(option), std::string::npos) << option;
        EXPECT_NE(config.find("<listenAddress>tcp://:"), std::string::npos) << config;
        struct stat info {};
        ASSERT_EQ(::stat(fake.home().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        engine.stop();
        EXPECT_TRUE(fake.harness.has_stderr("[sync] syncthing shut down gracefully"));
        EXPECT_FALSE(engine.link());
        EXPECT_EQ(engine.link().error(), "") << "nothing recorded after the stop";
    }

    TEST(SyncEngine, StartsAtOnceRunOneEngineAndAStartOfARunningOneDoesNothing)
    {
        FakeEngine fake;
        SyncRest rest(*fake.harness.env().http);
        SyncEngine engine(fake.harness.env(), rest, fake.setup());
        std::vector<std::thread> racers;
        for (int i = 0; i < 4; ++i)
            racers.emplace_back([&] { EXPECT_TRUE(engine.start()); });
        for (auto& racer : racers)
            racer.join();
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(wait_until([&] { return engine.link().has_value(); }, 5s));
        EXPECT_EQ(starts(fake.home()).size(), 1u);
        engine.stop();
    }

    TEST(SyncEngine, AStopThatNeverComesEndsInAKill)
    {
        FakeEngine fake("ignore-shutdown");
        SyncRest rest(*fake.harness.env().http);
        SyncEngine engine(fake.harness.env(), rest, fake.setup());
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(wait_until([&] { return engine.link().has_value(); }, 5s));
        int pid = started_pid(starts(fake.home()).at(0));
        engine.stop();
        EXPECT_TRUE(fake.harness.has_stderr("[sync] graceful shutdown timed out; killing"));
        EXPECT_TRUE(fake.harness.has_stderr("[sync] syncthing stopped (kill)"));
        EXPECT_NE(::kill(pid, 0), 0) << "the engine is gone";
    }

    TEST(SyncEngine, AnEngineWithoutAnAnswerIsKilledAtOnceAndOneThatEndedIsOnlyForgotten)
    {
        FakeEngine fake;
        SyncRest rest(*fake.harness.env().http);
        SyncEngine engine(fake.harness.env(), rest, fake.setup());
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(wait_until([&] { return engine.link().has_value(); }, 5s));
        ::kill(started_pid(starts(fake.home()).at(0)), SIGKILL);
        ASSERT_TRUE(wait_until([&] { return engine.ended_status().has_value(); }, 5s));
        EXPECT_EQ(engine.ended_status(), 128 + SIGKILL);
        EXPECT_EQ(engine.link().error(), "the sync engine ended (status 137)");
        fake.harness.set_english(false);
        EXPECT_EQ(engine.link().error(), "同期エンジンが終了しました（終了コード 137）") << "shown inside the pane's Japanese sentence";
        fake.harness.set_english(true);
        engine.stop();
        EXPECT_TRUE(fake.harness.has_stderr("[sync] syncthing already exited"));

        engine.stop();
        EXPECT_EQ(fake.harness.stderr_lines().size(), 2u) << "a stop with nothing recorded writes nothing";
    }

    // The engine answers only on the socket in its home folder: not on the
    // port setting (another program holds it here), and never through a
    // socket an ended engine left there.
    TEST(SyncEngine, SpeaksOnlyThroughTheSocketItsOwnEngineListensOn)
    {
        testing::EngineStandIn squatter;
        squatter.on("GET", "", 200, "{}");
        for (std::string mode : { "", "no-listen", "refuse-key" }) {
            FakeEngine fake(mode);
            fake.harness.change_settings([&](settings::AppSettings& s) { s.sync_port = squatter.port(); });
            testing::leave_stale_socket(fake.home() / "rest.sock");
            SyncRest rest(*fake.harness.env().http);
            SyncEngine engine(fake.harness.env(), rest, fake.setup());
            ASSERT_TRUE(engine.start());
            auto ready = [&] { return sync_engine_ready(fake.harness.env(), rest, [&] { return engine.link(); }); };
            ASSERT_TRUE(wait_until([&] { return starts(fake.home()).size() == 1; }, 5s));
            if (mode.empty()) {
                ASSERT_TRUE(wait_until([&] { return ready().has_value(); }, 5s)) << ready().error();
                engine.stop();
                EXPECT_TRUE(fake.harness.has_stderr("[sync] syncthing shut down gracefully"));
                continue;
            }
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(ready().error(), "Cannot reach the sync engine. Check that cross-device sync is turned on.") << mode;
            if (mode == "no-listen") {
                fake.harness.set_english(false);
                auto link = engine.link();
                fake.harness.set_english(true);
                ASSERT_FALSE(link) << "a socket left behind passes for no engine";
                EXPECT_EQ(link.error(), "同期エンジンが " + (fake.home() / "rest.sock").string() + " で待ち受けていません");
            }
            engine.stop();
        }
        EXPECT_TRUE(squatter.calls().empty()) << "nothing, and no key, went to the program on the port";
    }

    TEST(SyncEngine, MissingProgramOrDataFolderIsNamedInTheInterfaceLanguage)
    {
        FakeEngine fake;
        SyncRest rest(*fake.harness.env().http);
        auto setup = fake.setup();
        setup.find_binary = [] { return std::optional<fs::path>(); };
        SyncEngine missing(fake.harness.env(), rest, setup);
        EXPECT_EQ(missing.start().error(), "Sync engine binary not found");
        fake.harness.set_english(false);
        EXPECT_EQ(missing.start().error(), "syncthing 本体が見つかりません");

        auto env = fake.harness.env();
        env.local_data.reset();
        SyncEngine homeless(env, rest, fake.setup());
        EXPECT_EQ(homeless.start().error(), "データ保存先を解決できません");
        fake.harness.set_english(true);
        EXPECT_EQ(homeless.start().error(), "Could not resolve the data folder");
    }

    TEST(SyncService, StatusFollowsTheEngineFromMissingToRunningToEnded)
    {
        FakeEngine fake;
        SyncService service(fake.harness.env(), fake.setup());
        auto before = service.status();
        EXPECT_TRUE(before.installed);
        EXPECT_TRUE(before.enabled);
        EXPECT_FALSE(before.running);
        EXPECT_EQ(before.error, std::nullopt) << "before any start there is nothing to ask";

        service.apply_sync_enabled();
        ASSERT_TRUE(wait_until([&] { return service.status().running; }, 8s));
        auto running = service.status();
        EXPECT_EQ(running.my_id, "FAKEID1-AAAAAAA-BBBBBBB-CCCCCCC-DDDDDDD-EEEEEEE-FFFFFFF-GGGGGGG");
        EXPECT_EQ(running.version, "v0.0.0-fake");
        EXPECT_EQ(running.error, std::nullopt);

        // The first status after the end says that the engine ended, both
        // when the request fails before the process's end shows and when
        // the end is seen first.
        fake.harness.change_settings([](settings::AppSettings& s) { s.sync_enabled = false; });
        ::kill(started_pid(starts(fake.home()).at(0)), SIGKILL);
        commands::SyncStatus ended;
        ASSERT_TRUE(wait_until([&] { return !(ended = service.status()).running; }, 5s));
        EXPECT_FALSE(ended.enabled);
        EXPECT_EQ(ended.error, "the sync engine ended (status 137)");
        fake.harness.set_english(false);
        EXPECT_EQ(service.status().error, "同期エンジンが終了しました（終了コード 137）");
        service.stop_threads(2s);
    }

    TEST(SyncService, AnEngineThatEndsOnItsOwnIsStartedAgainOnceWhileSyncIsOn)
    {
        FakeEngine fake;
        SyncService service(fake.harness.env(), fake.setup());
        service.apply_sync_enabled();
        ASSERT_TRUE(wait_until([&] { return service.status().running; }, 8s));
        ::kill(started_pid(starts(fake.home()).at(0)), SIGKILL);
        ASSERT_TRUE(wait_until([&] { return starts(fake.home()).size() == 2 && service.status().running; }, 10s));
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(starts(fake.home()).size(), 2u) << "one new engine, not two";
        EXPECT_TRUE(fake.harness.has_stderr("[sync] syncthing ended on its own (status 137); starting it again in 0 s"));

        fake.harness.change_settings([](settings::AppSettings& s) { s.sync_enabled = false; });
        service.apply_sync_enabled();
        EXPECT_TRUE(fake.harness.has_stderr("[sync] syncthing shut down gracefully"));
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(starts(fake.home()).size(), 2u) << "a stopped engine stays stopped";
        service.stop_threads(2s);
    }

    // The main page asks the engine for paused folders only while sync is
    // on, so every switch, either way, must reach the pages.
    TEST(SyncService, EverySwitchIsToldToThePages)
    {
        FakeEngine fake;
        SyncService service(fake.harness.env(), fake.setup());
        auto switches = [&] {
            std::vector<std::string> told;
            for (const auto& [event, payload] : fake.harness.events())
                if (event == "sync-switched")
                    told.push_back(payload);
            return told;
        };
        fake.harness.change_settings([](settings::AppSettings& s) { s.sync_enabled = false; });
        service.apply_sync_enabled();
        EXPECT_EQ(switches(), std::vector<std::string> { "false" });
        fake.harness.change_settings([](settings::AppSettings& s) { s.sync_enabled = true; });
        service.apply_sync_enabled();
        EXPECT_EQ(switches(), (std::vector<std::string> { "false", "true" }));
        ASSERT_TRUE(wait_until([&] { return service.status().running; }, 8s));
        fake.harness.change_settings([](settings::AppSettings& s) { s.sync_enabled = false; });
        service.apply_sync_enabled();
        EXPECT_EQ(switches(), (std::vector<std::string> { "false", "true", "false" }));
        service.stop_threads(2s);
    }

    TEST(SyncEngineKey, KeptInTheSecretStoreAndMadeOnce)
    {
        struct Store final : platform::CredentialStore {
            std::expected<std::optional<std::string>, std::string> read(std::string_view, std::string_view) const override
            {
                if (fail)
                    return std::unexpected(std::string("locked"));
                return value;
            }
            std::expected<void, std::string> write(std::string_view service, std::string_view account, std::string_view secret) const override
            {
                written = std::string(service) + "/" + std::string(account);
                value = std::string(secret);
                return {};
            }
            std::expected<void, std::string> remove(std::string_view, std::string_view) const override { return {}; }
            mutable std::optional<std::string> value;
            mutable std::string written;
            bool fail = false;
        };
        auto store = std::make_shared<Store>();
        auto key = api_key_kept_in(store);
        auto first = key();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->size(), 32u);
        EXPECT_EQ(store->written, "dev.merrow.velstrand/sync_api_key");
        EXPECT_EQ(key(), first);
        store->fail = true;
        EXPECT_EQ(key().error(), "locked");
        EXPECT_FALSE(api_key_kept_in(nullptr));
    }

    // A key store that answers when the test lets it, or never.
    struct HeldStore {
        std::expected<std::string, std::string> ask()
        {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return answer.has_value(); });
            return *answer;
        }
        void answer_with(std::string key)
        {
            std::lock_guard lock(mutex);
            answer = std::move(key);
            released.notify_all();
        }
        std::mutex mutex;
        std::condition_variable released;
        std::optional<std::string> answer;
    };

    // A store that fails, gives nothing or does not answer: the engine
    // starts at once with a key for this run, and the program says so once.
    TEST(SyncEngineKey, AStoreThatFailsOrDoesNotAnswerLeavesAKeyForThisRunSaidOnce)
    {
        using Key = std::expected<std::string, std::string>;
        struct Case {
            std::string name;
            std::function<Key()> store;
            std::string why;
        };
        auto held = std::make_shared<HeldStore>();
        std::vector<Case> cases = {
            { "fails", [] { return Key(std::unexpected(std::string("no bus"))); }, "The keyring could not be used (no bus)" },
            { "empty", [] { return Key(""); }, "The keyring gave an empty key" },
            { "silent", [held] { return held->ask(); }, "The keyring did not answer" },
        };
        for (const auto& c : cases) {
            FakeEngine fake;
            SyncRest rest(*fake.harness.env().http);
            auto setup = fake.setup();
            setup.api_key = c.store;
            setup.key_wait = 200ms;
            SyncEngine engine(fake.harness.env(), rest, setup);
            auto started = std::async(std::launch::async, [&] { return engine.start(); });
            ASSERT_EQ(started.wait_for(20s), std::future_status::ready) << c.name << ": the start waits for no store";
            ASSERT_TRUE(started.get()) << c.name;
            ASSERT_TRUE(wait_until([&] { return engine.link().has_value(); }, 5s)) << c.name;
            auto run_key = engine.link()->api_key;
            EXPECT_EQ(run_key.size(), 32u) << c.name;
            auto notice = c.why + ": the sync engine runs with a key for this session only";
            EXPECT_EQ(engine.take_key_notice(), notice) << c.name;
            EXPECT_EQ(engine.take_key_notice(), std::nullopt) << c.name << ": said once";

            engine.stop();
            ASSERT_TRUE(engine.start()) << c.name;
            ASSERT_TRUE(wait_until([&] { return engine.link().has_value(); }, 5s)) << c.name;
            EXPECT_EQ(engine.link()->api_key, run_key) << c.name << ": one key for the whole run";
            EXPECT_EQ(engine.take_key_notice(), std::nullopt) << c.name << ": not said again at the next start";
            auto lines = fake.harness.stderr_lines();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "[sync] " + notice), 1) << c.name;
            engine.stop();

            if (c.name == "silent") {
                held->answer_with("the-stored-key");
                ASSERT_TRUE(engine.start());
                ASSERT_TRUE(wait_until([&] { return engine.link().has_value(); }, 5s));
                EXPECT_EQ(engine.link()->api_key, "the-stored-key") << "a late answer serves the next start";
                engine.stop();
            }
        }
        held->answer_with("");
    }

    // The pane's status: running with the notice once, and a start that
    // cannot write the engine's home folder says so for as long as it lasts.
    TEST(SyncService, StatusSaysOnceThatTheKeyLastsThisRun)
    {
        auto held = std::make_shared<HeldStore>();
        FakeEngine fake;
        auto setup = fake.setup();
        setup.api_key = [held] { return held->ask(); };
        setup.key_wait = 200ms;
        SyncService service(fake.harness.env(), setup);
        service.apply_sync_enabled();
        std::optional<commands::SyncStatus> first;
        ASSERT_TRUE(wait_until([&] { return (first = service.status())->running; }, 20s)) << first->error.value_or("");
        EXPECT_EQ(first->error, "The keyring did not answer: the sync engine runs with a key for this session only");
        EXPECT_TRUE(service.status().running);
        EXPECT_EQ(service.status().error, std::nullopt);
        service.stop_engine();
        service.stop_threads(2s);
        held->answer_with("");
    }

    TEST(SyncService, AHomeFolderThatCannotBeWrittenIsTheStatusError)
    {
        FakeEngine fake;
        fs::permissions(fake.home(), fs::perms::owner_read | fs::perms::owner_exec);
        // Root writes through a folder's mode, not through its immutable flag.
        bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(std::system(("chattr +i '" + fake.home().string() + "'").c_str()), 0);
        }
        SyncService service(fake.harness.env(), fake.setup());
        service.apply_sync_enabled();
        std::optional<commands::SyncStatus> status;
        bool said = wait_until([&] { return (status = service.status())->error.has_value(); }, 10s);
        if (root)
            std::system(("chattr -i '" + fake.home().string() + "'").c_str());
        fs::permissions(fake.home(), fs::perms::owner_all);
        ASSERT_TRUE(said) << "the status said nothing";
        EXPECT_FALSE(status->running);
        EXPECT_TRUE(status->error->starts_with("Failed to start: the sync folder " + fake.home().string() + " cannot be written ("))
            << *status->error;
        EXPECT_EQ(service.status().error, status->error) << "it lasts";
        service.stop_threads(2s);
    }


}
    TEST(SyncService, ALibraryWriteAsksForARescanOfItsPathAndOneWithoutAPathOfTheFolder)
    {
        FakeEngine fake;
        SyncService service(fake.harness.env(), fake.setup());
        auto scans = [&] {
            std::vector<std::string> lines;
            std::istringstream text(read_text(fake.home() / "fake-requests.txt"));
            for (std::string line; std::getline(text, line);)
                if (line.find("db/scan") != std::string::npos)
                    lines.push_back(line);
            return lines;
        };
        service.library_changed(fake.harness.captures() / "early.png");
        service.apply_sync_enabled();
        ASSERT_TRUE(wait_until([&] { return service.status().running; }, 8s));
        std::this_thread::sleep_for(300ms);
        auto before = scans().size();

        service.library_changed(fake.harness.captures() / "2024" / "shot 1.png");
        service.library_changed({});
        service.library_changed(fake.harness.root() / "elsewhere.png");
        // Each rescan asks whether the engine is ready first: slow on a loaded machine.
        ASSERT_TRUE(wait_until([&] { return scans().size() == before + 1; }, 10s));
        EXPECT_EQ(scans().back(), "POST /rest/db/scan?folder=orvane-captures&sub=2024%2Fshot%201.png")
            << "one rescan for the writes of one save, of the file it named";

        service.library_changed({});
        ASSERT_TRUE(wait_until([&] { return scans().size() == before + 2; }, 10s));
        EXPECT_EQ(scans().back(), "POST /rest/db/scan?folder=orvane-captures");
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(scans().size(), before + 2) << "a file outside the captures folder asks for nothing";
        service.stop_engine();
        service.stop_threads(2s);
    }


namespace {

    using namespace std::chrono_literals;

    // Forwards every request, but holds the first readiness check after
    // `hold` until `release`, and then answers it with no answer at all: an
    // engine slow to answer that then goes.
    class HeldStatus final : public platform::HttpClient {
    public:
        explicit HeldStatus(const platform::HttpClient& inner)
            : m_inner(inner)
        {
        }
        std::expected<platform::HttpResponse, std::string> send(const platform::HttpRequest& request) const override
        {
            {
                std::unique_lock lock(m_mutex);
                if (request.url.find("db/scan") != std::string::npos)
                    ++m_scans;
                if (m_armed && request.url.ends_with("/rest/system/status")) {
                    m_armed = false;
                    ++m_held;
                    m_changed.wait_for(lock, 20s, [this] { return m_released; });
                    return std::unexpected(std::string("the engine did not answer"));
                }
            }
            return m_inner.send(request);
        }
        void hold()
        {
            std::lock_guard lock(m_mutex);
            m_armed = true;
        }
        void release()
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
            m_changed.notify_all();
        }
        int held() const
        {
            std::lock_guard lock(m_mutex);
            return m_held;
        }
        int scans() const
        {
            std::lock_guard lock(m_mutex);
            return m_scans;
        }

    private:
        const platform::HttpClient& m_inner;
        mutable std::mutex m_mutex;
        mutable std::condition_variable m_changed;
        mutable bool m_armed = false, m_released = false;
        mutable int m_held = 0, m_scans = 0;
    };

    // A rescan whose readiness check is still in flight when the service's
    // end stops waiting for it: the service goes, and the rescan ends on the
    // state it holds (which the address-checking build shows), words its
    // failure without the seams into the program, and asks for no rescan.
    TEST(SyncService, ARescanThatOutlivesTheServicesWaitEndsOnWhatItHolds)
    {
        FakeEngine fake;
        HeldStatus http(*fake.harness.env().http);
        auto env = fake.harness.env();
        env.http = &http;
        auto owned = std::make_shared<int>(0);
        std::weak_ptr<int> kept = owned;
        auto service = std::make_unique<SyncService>(env, fake.setup(), std::move(owned));
        ASSERT_TRUE(service->engine().start());
        ASSERT_TRUE(testing::wait_until([&] { return service->engine().link().has_value(); }, 8s));

        http.hold();
        service->library_changed(fake.harness.captures() / "shot.png");
        ASSERT_TRUE(testing::wait_until([&] { return http.held() == 1; }, 10s));
        service->stop_engine();
        service.reset();
        EXPECT_TRUE(fake.harness.has_stderr("[sync] a thread still runs at the end; what it uses goes when it ends"));
        EXPECT_FALSE(kept.expired()) << "what the rescan uses stays while it runs";
        http.release();
        EXPECT_TRUE(testing::wait_until([&] { return kept.expired(); }, 10s)) << "and goes when it ends";
        EXPECT_EQ(http.scans(), 0);
    }

}

}
