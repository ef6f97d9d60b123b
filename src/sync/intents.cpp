#include "sync/intents.h"

#include "base/atomic_file.h"
#include "base/text_helpers.h"
#include "sync/shared_folders.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::sync {

namespace {

    using namespace std::chrono_literals;

    // The id of the engine's newest event, where a new stream starts.
    std::optional<std::uint64_t> last_event_id(const SyncRest& rest, const SyncConn& conn)
    {
        auto reply = rest.events(conn, "events?limit=1&timeout=0", rest_read_timeout);
        auto events = reply ? parse_reply(*reply) : std::nullopt;
        if (!events || !events->is_array())
            return std::nullopt;
        std::uint64_t last = 0;
        for (const auto& event : *events)
            if (event.is_object() && event.contains("id") && event["id"].is_number_unsigned())
                last = std::max(last, event["id"].get<std::uint64_t>());
        return last;
    }

    // One request of a type's stream. A stream that starts (`since` 0) asks
    // without waiting, to open the engine's subscription, and starts after
    // the newest event. Fails with the request's text.
    std::expected<JsonObject, std::string> next_events(const SyncRest& rest, const SyncConn& conn, std::string_view type,
        std::uint64_t& since, std::chrono::seconds wait)
    {
        bool starting = since == 0;
        auto path = fmt::format("events?events={}&since={}&timeout={}", type, since, starting ? 0 : wait.count());
        auto reply = rest.events(conn, path, starting ? rest_read_timeout : wait + 15s);
        if (!reply)
            return std::unexpected(reply.error());
        auto events = parse_reply(*reply);
        if (!events || !events->is_array())
            return JsonObject::array();
        for (const auto& event : *events)
            if (event.is_object() && event.contains("id") && event["id"].is_number_unsigned())
                since = std::max(since, event["id"].get<std::uint64_t>());
        if (starting) {
            auto last = last_event_id(rest, conn);
            if (!last)
                return std::unexpected(std::string("no event id"));
            since = std::max({ since, *last, std::uint64_t(1) });
            return JsonObject::array();
        }
        return *events;
    }

    std::string data_text(const JsonObject& event, const char* member)
    {
        if (!event.is_object() || !event.contains("data") || !event["data"].is_object())
            return {};
        const auto& data = event["data"];
        auto found = data.find(member);
        return found != data.end() && found->is_string() ? found->get<std::string>() : std::string();
    }

}

void record_intent(const SyncEnv& env, const SyncRest& rest, const SyncConn& conn, const std::vector<std::string>& paths)
{
    auto own = sync_device_id(rest, conn);
    auto meta = sync_meta_dir(env);
    if (!own || !meta)
        return;
    auto folder = *meta / "intent";
    std::error_code error;
    fs::create_directories(folder, error);
    auto file = folder / (base::truncate_chars(*own, 7) + ".json");
    auto now = base::now_ms(*env.clock);
    JsonObject entries = JsonObject::array();
    if (auto text = base::read_text_file(file)) {
        auto old = parse_reply(*text);
        if (old && old->is_object() && old->contains("entries") && (*old)["entries"].is_array())
            for (const auto& entry : (*old)["entries"]) {
                if (!entry.is_object() || !entry.contains("ts") || !entry["ts"].is_number_unsigned())
                    continue;
                auto ts = entry["ts"].get<std::uint64_t>();
                if ((now > ts ? now - ts : 0) < 1'800'000)
                    entries.push_back(entry);
            }
    }
    std::vector<std::string> kept(paths.begin(), paths.begin() + std::min<std::size_t>(paths.size(), 5000));
    entries.push_back(JsonObject { { "paths", kept }, { "ts", now } });
    // Keys in ascending order, written compactly.
    nlohmann::json record { { "device", *own }, { "entries", nlohmann::json::parse(entries.dump()) } };
    (void)base::write_file_replacing(file, record.dump());
    env.log(fmt::format("[sync] intent: recorded {} local deletion(s) for peers (L529)", paths.size()));
    rest.rescan(conn, meta_folder_id);
}

void sync_intent_watch(const SyncEnv& env, const SyncRest& rest, const ReadyCheck& ready, const base::Sleeper& sleep,
    IntentTimings timings)
{
    std::uint64_t since = 0;
    std::vector<std::string> buffer;
    for (;;) {
        if (!env.settings().sync_enabled) {
            since = 0;
            buffer.clear();
            if (!sleep(timings.sync_off))
                return;
            continue;
        }
        auto conn = ready();
        if (!conn) {
            since = 0;
            if (!sleep(timings.retry))
                return;
            continue;
        }
        bool fresh = since == 0;
        auto events = next_events(rest, *conn, "LocalChangeDetected", since, buffer.empty() ? timings.idle_wait : timings.burst_wait);
        if (!events) {
            since = 0;
            if (!sleep(timings.retry))
                return;
            continue;
        }
        std::size_t added = 0;
        for (const auto& event : *events) {
            if (fresh || data_text(event, "folder") != captures_folder_id || data_text(event, "action") != "deleted"
                || data_text(event, "type") != "file")
                continue;
            auto path = data_text(event, "path");
            std::replace(path.begin(), path.end(), '\\', '/');
            if (path.empty() || path.starts_with(".orvane-intent") || (path.size() >= 3 && path.starts_with(".st")))
                continue;
            buffer.push_back(std::move(path));
            ++added;
        }
        // A burst ends with the first answer that adds nothing to it.
        if (!fresh && added == 0 && !buffer.empty())
            if (auto taken = std::exchange(buffer, {}); taken.size() >= 5)
                record_intent(env, rest, *conn, taken);
        // Every turn looks at the stop: an engine that answers each wait
        // would otherwise keep the watch past its group's end.
        if (!sleep(0ms))
            return;
    }
}

void clip_evpoke_watch(const SyncEnv& env, const SyncRest& rest, const ReadyCheck& ready, const base::Sleeper& sleep,
    IntentTimings timings)
{
    std::uint64_t since = 0;
    for (;;) {
        if (!env.settings().sync_enabled) {
            since = 0;
            if (!sleep(timings.sync_off))
                return;
            continue;
        }
        auto conn = ready();
        auto events = conn ? next_events(rest, *conn, "ItemFinished", since, timings.idle_wait)
                           : std::expected<JsonObject, std::string>(std::unexpected(conn.error()));
        if (!events) {
            since = 0;
            if (!sleep(timings.retry))
                return;
            continue;
        }
        bool clipboard = std::any_of(events->begin(), events->end(),
            [](const JsonObject& event) { return data_text(event, "folder") == clipboard_folder_id; });
        if (clipboard && env.wake_clipboard)
            env.wake_clipboard();
        if (!sleep(0ms))
            return;
    }
}

}
