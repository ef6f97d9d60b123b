// The two event-stream threads against a stand-in engine that scripts its
// event answers: a local burst of deletions becomes this device's intent
// entry, and a file arriving in the clipboard folder wakes the clipboard.

#include "sync/intents.h"

#include "base/text_helpers.h"
#include "sync/sync_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <thread>

namespace orvane::sync {
namespace {

    using namespace std::chrono_literals;
    using testing::ConfigStandIn;
    using testing::SyncHarness;
    using testing::wait_until;

    JsonObject deleted(std::uint64_t id, std::string path, std::string folder = "orvane-captures", std::string type = "file")
    {
        return { { "id", id }, { "type", "LocalChangeDetected" },
            { "data", { { "folder", folder }, { "action", "deleted" }, { "type", type }, { "path", path } } } };
    }

    // A stand-in whose filtered event requests are answered, in turn, from
    // a queue of batches (an empty answer once it runs dry).
    struct Stream {
        explicit Stream(std::string type)
        {
            config.answer("GET", "events?limit=1", 200, R"([{"id":7}])");
            config.engine().on("GET", "events?events=" + type, [this](const testing::SeenCall& call) {
                if (call.target.find("timeout=0") != std::string::npos)
                    return testing::EngineStandIn::Answer { 200, "[]" };
                JsonObject batch = JsonObject::array();
                {
                    std::lock_guard lock(mutex);
                    if (!batches.empty()) {
                        batch = batches.front();
                        batches.pop_front();
                    }
                }
                if (batch.empty())
                    std::this_thread::sleep_for(30ms);
                return testing::EngineStandIn::Answer { 200, batch.dump() };
            });
        }
        ~Stream()
        {
            jobs.stop();
            jobs.wait_idle(2s);
        }
        void send(JsonObject batch)
        {
            std::lock_guard lock(mutex);
            batches.push_back(std::move(batch));
        }
        ReadyCheck ready()
        {
            return [this] { return std::expected<SyncConn, std::string>(config.conn()); };
        }
        fs::path intent_file() const { return harness.data() / "sync_meta/intent/OWNDEVI.json"; }

        SyncHarness harness;
        ConfigStandIn config;
        SyncRest rest { *harness.env().http };
        std::mutex mutex;
        std::deque<JsonObject> batches;
        base::TaskGroup jobs;
    };

    IntentTimings quick() { return { .sync_off = 50ms, .retry = 50ms, .idle_wait = 1s, .burst_wait = 1s }; }

    TEST(DeletionIntents, ABurstOfFiveIsRecordedAndOfFourOrOfOthersNot)
    {
        Stream stream("LocalChangeDetected");
        stream.jobs.start("ov-sync-intent", [&, sleep = stream.jobs.sleeper()] {
            sync_intent_watch(stream.harness.env(), stream.rest, stream.ready(), sleep, quick());
        });
        // Four, and what never counts: folders, the engine's own, the old
        // intents, another shared folder.
        stream.send({ deleted(8, "a.png"), deleted(9, "b.png"), deleted(10, "sub\\c.png"), deleted(11, "d.png"),
            deleted(12, "dir", "orvane-captures", "dir"), deleted(13, ".stversions/x.png"), deleted(14, ".orvane-intent/y.json"),
            deleted(15, "clip.txt", "orvane-clipboard") });
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(fs::exists(stream.intent_file()));

        auto five = JsonObject::array();
        for (int i = 0; i < 5; ++i)
            five.push_back(deleted(20 + std::uint64_t(i), fmt::format("2024\\{}.png", i)));
        stream.send(five);
        ASSERT_TRUE(wait_until([&] { return fs::exists(stream.intent_file()); }, 5s));
        auto file = JsonObject::parse(testing::read_text(stream.intent_file()));
        EXPECT_EQ(file["device"], ConfigStandIn::own_id);
        ASSERT_EQ(file["entries"].size(), 1u);
        EXPECT_EQ(file["entries"][0]["paths"], JsonObject::parse(R"(["2024/0.png","2024/1.png","2024/2.png","2024/3.png","2024/4.png"])"));
        // The line and the rescan follow the file's rename.
        EXPECT_TRUE(wait_until(
            [&] { return stream.harness.has_log("[sync] intent: recorded 5 local deletion(s) for peers (L529)"); }, 5s));
        EXPECT_TRUE(
            wait_until([&] { return !stream.config.engine().calls("POST", "db/scan?folder=orvane-meta").empty(); }, 5s));
        auto first_poll = stream.config.engine().calls("GET", "events?events=LocalChangeDetected");
        EXPECT_EQ(first_poll.at(0).target, "/rest/events?events=LocalChangeDetected&since=0&timeout=0")
            << "a new stream opens without waiting";
        EXPECT_EQ(first_poll.at(1).target, "/rest/events?events=LocalChangeDetected&since=7&timeout=1")
            << "and goes on from the engine's newest event";
        // The engine answers every wait here, and the watch still ends with
        // its group.
        stream.jobs.stop();
        EXPECT_TRUE(stream.jobs.wait_idle(2s)) << "the watch ran past its stop";
    }

    TEST(DeletionIntents, AnEntryHoldsAtMost5000PathsAndTheFileKeepsHalfAnHour)
    {
        SyncHarness harness;
        ConfigStandIn config;
        SyncRest rest(*harness.env().http);
        auto file = harness.data() / "sync_meta/intent/OWNDEVI.json";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "not json";
        record_intent(harness.env(), rest, config.conn(), { "a.png" });
        EXPECT_EQ(JsonObject::parse(testing::read_text(file))["entries"].size(), 1u) << "an unreadable file is replaced";

        auto now = base::now_ms(*harness.env().clock);
        std::ofstream(file) << JsonObject { { "device", "x" },
            { "entries", { { { "paths", { "old" } }, { "ts", now - 31 * 60'000 } }, { { "paths", { "recent" } }, { "ts", now - 29 * 60'000 } },
                             { { "paths", { "odd" } }, { "ts", "soon" } } } } }
                                   .dump();
        std::vector<std::string> many;
        for (int i = 0; i < 6000; ++i)
            many.push_back(fmt::format("{}.png", i));
        record_intent(harness.env(), rest, config.conn(), many);
        auto written = JsonObject::parse(testing::read_text(file));
        ASSERT_EQ(written["entries"].size(), 2u);
        EXPECT_EQ(written["entries"][0]["paths"][0], "recent");
        EXPECT_EQ(written["entries"][1]["paths"].size(), 5000u);
        EXPECT_TRUE(harness.has_log("[sync] intent: recorded 6000 local deletion(s) for peers (L529)"));
        EXPECT_EQ(testing::read_text(file).substr(0, 11), R"({"device":")") << "keys in ascending order";
    }

    TEST(ClipboardWake, AFileOfTheClipboardFolderWakesTheMonitorAndOneOfTheCapturesNot)
    {
        Stream stream("ItemFinished");
        stream.jobs.start("ov-clip-evpoke", [&, sleep = stream.jobs.sleeper()] {
            clip_evpoke_watch(stream.harness.env(), stream.rest, stream.ready(), sleep, quick());
        });
        stream.send({ { { "id", 8 }, { "data", { { "folder", "orvane-captures" }, { "item", "a.png" } } } } });
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(stream.harness.clipboard_wakes(), 0);
        stream.send({ { { "id", 9 }, { "data", { { "folder", "orvane-clipboard" }, { "item", "clipboard-x.txt" } } } } });
        EXPECT_TRUE(wait_until([&] { return stream.harness.clipboard_wakes() == 1; }, 3s));
    }

}
}
