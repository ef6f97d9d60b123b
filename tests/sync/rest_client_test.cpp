// The engine's REST channel: what each request sends, how an answer becomes
// a result or an error text, and the readiness check every operation makes.

#include "sync/rest_client.h"

#include "sync/sync_support.h"

#include <gtest/gtest.h>

namespace orvane::sync {
namespace {

    using testing::EngineStandIn;
    using testing::SyncHarness;

    struct ReplyCase {
        const char* name;
        const char* method;
        int status;
        std::string body;
        std::expected<std::string, std::string> expected;
    };

    TEST(SyncRest, AnswersBecomeBodiesOrErrorTexts)
    {
        SyncHarness harness;
        SyncRest rest(*harness.env().http);
        const ReplyCase cases[] = {
            { "a write's quoted error body, trimmed first", "POST", 500, "\"folder does not exist\"\n",
                std::unexpected(std::string("folder does not exist")) },
            { "a write's empty error body", "PUT", 404, "", std::unexpected(std::string("HTTP 404")) },
            { "a write's body of quotes and spaces only", "DELETE", 400, " \"\" ", std::unexpected(std::string("HTTP 400")) },
            { "a read's error status, never its body", "GET", 500, "\"secret detail\"", std::unexpected(std::string("HTTP 500")) },
            { "a success's body as it came", "GET", 200, " {\"a\":1} ", std::string(" {\"a\":1} ") },
            { "a write's success", "PUT", 200, "", std::string() },
        };
        for (const auto& c : cases) {
            EngineStandIn engine;
            engine.on(c.method, "x", c.status, c.body);
            Reply reply = std::string(c.method) == "GET" ? rest.get(engine.conn(), "x")
                : std::string(c.method) == "DELETE"      ? rest.del(engine.conn(), "x")
                : std::string(c.method) == "PUT"         ? rest.put(engine.conn(), "x", JsonObject::object())
                                                         : rest.post(engine.conn(), "x", JsonObject::object());
            EXPECT_EQ(reply, c.expected) << c.name;
        }
    }

    TEST(SyncRest, EveryRequestCarriesTheKeyAndWritesSayTheyAreJson)
    {
        SyncHarness harness;
        SyncRest rest(*harness.env().http);
        EngineStandIn engine;
        engine.on("GET", "", 200, "{}");
        engine.on("POST", "", 200, "{}");
        engine.on("PUT", "", 200, "{}");
        engine.on("DELETE", "", 200, "{}");

        (void)rest.get(engine.conn(), "system/status");
        (void)rest.post(engine.conn(), "config/devices", JsonObject { { "deviceID", "A" }, { "name", "x" } });
        (void)rest.put(engine.conn(), "config/folders/f", JsonObject { { "paused", true } });
        (void)rest.del(engine.conn(), "config/devices/A");
        auto calls = engine.calls();
        ASSERT_EQ(calls.size(), 4u);
        for (const auto& call : calls)
            EXPECT_EQ(call.key, "stand-in-key") << call.method;
        EXPECT_EQ(calls[0].content_type, "");
        EXPECT_EQ(calls[1].content_type, "application/json");
        EXPECT_EQ(calls[1].body, R"({"deviceID":"A","name":"x"})");
        EXPECT_EQ(calls[2].content_type, "application/json");
        EXPECT_EQ(calls[2].body, R"({"paused":true})");
        EXPECT_EQ(calls[3].target, "/rest/config/devices/A");
    }

    TEST(SyncRest, RescanNamesTheFolderAndEachPathEscaped)
    {
        SyncHarness harness;
        SyncRest rest(*harness.env().http);
        EngineStandIn engine;
        engine.on("POST", "db/scan", 200, "");
        rest.rescan(engine.conn(), "orvane-captures");
        rest.rescan(engine.conn(), "orvane-captures", { "2024/a b&c.png", "ö.png" });
        auto calls = engine.calls("POST", "db/scan");
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].target, "/rest/db/scan?folder=orvane-captures");
        EXPECT_EQ(calls[0].body, "{}");
        EXPECT_EQ(calls[1].target, "/rest/db/scan?folder=orvane-captures&sub=2024%2Fa%20b%26c.png&sub=%C3%B6.png");
    }

    TEST(SyncRest, RescanOfAStoppedEngineReturnsQuietly)
    {
        SyncHarness harness;
        SyncRest rest(*harness.env().http);
        std::uint16_t closed_port = 0;
        {
            EngineStandIn gone;
            closed_port = gone.port();
        }
        rest.rescan({ closed_port, "k" }, "orvane-captures");
    }

    TEST(SyncReadiness, NamesWhyTheEngineCannotBeAskedInTheInterfaceLanguage)
    {
        SyncHarness harness;
        SyncRest rest(*harness.env().http);
        EngineStandIn engine;
        engine.on("GET", "system/status", [](const testing::SeenCall& call) {
            return EngineStandIn::Answer { call.key == "stand-in-key" ? 200 : 403, "{}" };
        });
        auto link_to = [](std::expected<SyncConn, std::string> link) { return [link] { return link; }; };

        auto ready = sync_engine_ready(harness.env(), rest, link_to(engine.conn()));
        ASSERT_TRUE(ready) << ready.error();
        EXPECT_EQ(ready->port, engine.port());

        EXPECT_EQ(sync_engine_ready(harness.env(), rest, link_to(std::unexpected(std::string()))).error(),
            "The sync engine has not started yet. Wait a few seconds and try again.")
            << "no engine of ours yet";
        EXPECT_EQ(sync_engine_ready(harness.env(), rest, link_to(SyncConn { engine.port(), "wrong" })).error(),
            "Cannot reach the sync engine. Check that cross-device sync is turned on.")
            << "a refused key reads as unreachable, not as its status";
        EXPECT_EQ(sync_engine_ready(harness.env(), rest, link_to(std::unexpected(std::string("ended")))).error(),
            "Cannot reach the sync engine. Check that cross-device sync is turned on.");

        harness.set_english(false);
        EXPECT_EQ(sync_engine_ready(harness.env(), rest, link_to(std::unexpected(std::string()))).error(),
            "同期エンジンがまだ起動していません（数秒待って再試行してください）");
        EXPECT_EQ(sync_engine_ready(harness.env(), rest, link_to(std::unexpected(std::string("x")))).error(),
            "同期エンジンに接続できません（「デバイス間同期を有効にする」がONか確認してください）");
    }

}
}
