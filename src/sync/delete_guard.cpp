#include "sync/delete_guard.h"

#include "base/atomic_file.h"
#include "base/text_helpers.h"
#include "sync/face.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <ranges>
#include <set>
#include <unistd.h>
#include <sys/stat.h>

namespace orvane::sync {

namespace {

    using namespace std::chrono_literals;

    std::uint64_t now_ms(const SyncEnv& env) { return base::now_ms(*env.clock); }

    JsonObject trip_json(const GuardTrip& trip)
    {
        return JsonObject { { "folder", trip.folder }, { "deleted_paths", trip.deleted_paths }, { "count", trip.count },
            { "total", trip.total }, { "peer", trip.peer }, { "unix_ms", trip.unix_ms }, { "paused", trip.paused } };
    }

    // All seven members, each once; others are ignored.
    std::optional<GuardTrip> trip_of(std::string_view text)
    {
        bool repeated = false;
        std::set<std::string> seen;
        auto note = [&](int depth, JsonObject::parse_event_t event, JsonObject& parsed) {
            if (depth == 1 && event == JsonObject::parse_event_t::key && !seen.insert(parsed.get<std::string>()).second)
                repeated = true;
            return true;
        };
        auto parsed = JsonObject::parse(text, note, false);
        if (repeated || parsed.is_discarded() || !parsed.is_object())
            return std::nullopt;
        try {
            GuardTrip trip;
            trip.folder = parsed.at("folder").get<std::string>();
            trip.deleted_paths = parsed.at("deleted_paths").get<std::vector<std::string>>();
            trip.count = parsed.at("count").get<std::uint64_t>();
            trip.total = parsed.at("total").get<std::uint64_t>();
            trip.peer = parsed.at("peer").get<std::string>();
            trip.unix_ms = parsed.at("unix_ms").get<std::uint64_t>();
            if (!parsed.at("paused").is_boolean() || !parsed.at("count").is_number_unsigned()
                || !parsed.at("total").is_number_unsigned() || !parsed.at("unix_ms").is_number_unsigned())
                return std::nullopt;
            trip.paused = parsed.at("paused").get<bool>();
            return trip;
        } catch (const JsonObject::exception&) {
            return std::nullopt;
        }
    }

    GuardTrip make_trip(const SyncEnv& env, std::vector<std::string> paths, std::uint64_t total, bool paused)
    {
        GuardTrip trip;
        trip.folder = std::string(captures_folder_id);
        trip.count = paths.size();
        trip.deleted_paths = std::move(paths);
        trip.total = total;
        trip.unix_ms = now_ms(env);
        trip.paused = paused;
        return trip;
    }

    void emit(const SyncEnv& env, std::string_view event, const JsonObject& payload)
    {
        if (env.emit)
            env.emit(event, payload.dump());
    }

    void notify(const SyncEnv& env, std::string_view title, std::string_view body)
    {
        if (env.notify)
            env.notify(title, body);
    }

    void raise_notice(const SyncEnv& env, GuardState& state, std::vector<std::string> paths, std::uint64_t total)
    {
        auto trip = make_trip(env, std::move(paths), total, false);
        state.notice.put(trip);
        notify(env, env.pick("同期で削除を検知", "Deletion detected in sync"),
            env.pick(fmt::format("{}件が同期で削除されました（送信元: 他デバイス）。アプリで復元できます。", trip.count),
                fmt::format("{} files were deleted by sync (from: another device). You can restore them in the app.", trip.count)));
        emit(env, "sync-delete-notice", trip_json(trip));
        auto line = fmt::format("[sync] DELETE GUARD (notice) {}/{} from ", trip.count, trip.total);
        env.log(line);
        env.err(line);
    }

    void raise_pause(const SyncEnv& env, const SyncRest& rest, GuardState& state, const SyncConn& conn,
        std::vector<std::string> paths, std::uint64_t total)
    {
        auto paused = set_folder_paused({ env, rest, conn }, captures_folder_id, true);
        if (!paused) {
            auto line = "[sync] delete-guard pause failed: " + paused.error();
            env.log(line);
            env.err(line);
        }
        // A pause the engine refused is no pause: the record says so, and the
        // user is told of the deletion, not of a pause that did not happen.
        auto trip = make_trip(env, std::move(paths), total, paused.has_value());
        state.trip.put(trip);
        write_guard_trip(env, trip);
        if (env.restore_main_window)
            env.restore_main_window();
        if (paused)
            notify(env, env.pick("⚠️ 同期で大量削除を検知", "⚠️ Mass deletion detected in sync"),
                env.pick(fmt::format("{}件以上が削除され、同期を一時停止しました。アプリで復元/承認を選んでください。", trip.count),
                    fmt::format("{} or more files were deleted, so sync has been paused. Open the app to restore them or approve the deletion.",
                        trip.count)));
        else
            notify(env, env.pick("同期で削除を検知", "Deletion detected in sync"),
                env.pick(fmt::format("{}件が同期で削除されました（送信元: 他デバイス）。アプリで復元できます。", trip.count),
                    fmt::format("{} files were deleted by sync (from: another device). You can restore them in the app.", trip.count)));
        emit(env, "sync-delete-guard", trip_json(trip));
        if (paused)
            emit(env, "sync-paused-folders", JsonObject::array({ captures_folder_id }));
        auto line = fmt::format("[sync] DELETE GUARD (pause) {}/{} from ", trip.count, trip.total);
        env.log(line);
        env.err(line);
    }

    // The paths the other devices declared as their users' own deletions in
    // the last 30 minutes.
    std::set<std::string> declared_deletions(const SyncEnv& env, const std::optional<std::string>& own_id)
    {
        std::set<std::string> declared;
        auto meta = sync_meta_dir(env);
        if (!meta)
            return declared;
        std::string own_file = own_id ? own_id->substr(0, 7) + ".json" : std::string();
        std::error_code error;
        auto now = now_ms(env);
        for (const auto& entry : fs::directory_iterator(*meta / "intent", error)) {
            auto name = entry.path().filename().string();
            if (!name.ends_with(".json") || name == own_file)
                continue;
            auto text = base::read_text_file(entry.path());
            auto parsed = text ? parse_reply(*text) : std::nullopt;
            if (!parsed || !parsed->is_object() || !parsed->contains("entries") || !(*parsed)["entries"].is_array())
                continue;
            for (const auto& intent : (*parsed)["entries"]) {
                if (!intent.is_object() || !intent.contains("ts") || !intent["ts"].is_number_unsigned())
                    continue;
                auto ts = intent["ts"].get<std::uint64_t>();
                if ((now > ts ? now - ts : 0) > 1'799'999 || !intent.contains("paths") || !intent["paths"].is_array())
                    continue;
                for (const auto& path : intent["paths"])
                    if (path.is_string()) {
                        auto text_path = path.get<std::string>();
                        std::replace(text_path.begin(), text_path.end(), '\\', '/');
                        declared.insert(std::move(text_path));
                    }
            }
        }
        return declared;
    }

    std::optional<std::uint64_t> local_files(const SyncRest& rest, const SyncConn& conn)
    {
        auto reply = rest.get(conn, "db/status?folder=" + query_value(captures_folder_id));
        auto status = reply ? parse_reply(*reply) : std::nullopt;
        if (!status || !status->is_object() || !status->contains("localFiles") || !(*status)["localFiles"].is_number_unsigned())
            return std::nullopt;
        return (*status)["localFiles"].get<std::uint64_t>();
    }

}

void PendingRecord::put(GuardTrip trip)
{
    std::lock_guard lock(m_mutex);
    m_trip = std::move(trip);
    ++m_generation;
}

std::optional<PendingRecord::Taken> PendingRecord::get() const
{
    std::lock_guard lock(m_mutex);
    if (!m_trip)
        return std::nullopt;
    return Taken { *m_trip, m_generation };
}

bool PendingRecord::forget(std::uint64_t generation)
{
    std::lock_guard lock(m_mutex);
    if (!m_trip || m_generation != generation)
        return false;
    m_trip.reset();
    return true;
}

void PendingRecord::clear()
{
    std::lock_guard lock(m_mutex);
    m_trip.reset();
}

std::optional<fs::path> guard_trip_path(const SyncEnv& env)
{
    return env.local_data ? std::optional(*env.local_data / "sync_guard_trip.json") : std::nullopt;
}

std::optional<GuardTrip> read_guard_trip(const SyncEnv& env)
{
    auto path = guard_trip_path(env);
    auto text = path ? base::read_text_file(*path) : std::unexpected(std::string());
    return text ? trip_of(*text) : std::nullopt;
}

void write_guard_trip(const SyncEnv& env, const GuardTrip& trip)
{
    if (auto path = guard_trip_path(env))
        (void)base::write_file_replacing(*path, trip_json(trip).dump());
}

void forget_trip(const SyncEnv& env, GuardState& state, std::uint64_t generation)
{
    // A newer trip that came meanwhile stays, with its file.
    if (!state.trip.forget(generation))
        return;
    if (auto path = guard_trip_path(env)) {
        std::error_code ignored;
        fs::remove(*path, ignored);
    }
}

void start_guard_grace(const SyncEnv& env, GuardState& state, std::string_view reason)
{
    state.grace_until_ms.store(now_ms(env) + 90'000);
    env.log(fmt::format("[sync] guard grace {}s begin ({})", 90, reason));
}

bool mass_deletion(std::uint64_t count, std::uint64_t total) { return count >= 10 && count * 100 >= total * 80; }

std::optional<VersionsSnapshot> readable_snapshot(const fs::path& save_folder)
{
    struct stat info {};
    if (::stat(save_folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || ::access(save_folder.c_str(), R_OK | X_OK) != 0)
        return std::nullopt;
    auto versions = save_folder / versions_folder_name;
    if (::lstat(versions.c_str(), &info) == 0) {
        std::error_code error;
        fs::directory_iterator probe(versions, error);
        if (error)
            return std::nullopt;
    }
    return versions_snapshot(save_folder);
}

void sync_delete_guard(const SyncEnv& env, const SyncRest& rest, GuardState& state,
    const std::function<std::expected<SyncConn, std::string>()>& ready, const base::Sleeper& sleep, GuardTimings timings)
{
    if (auto trip = read_guard_trip(env)) {
        state.trip.put(*trip);
        emit(env, "sync-delete-guard", trip_json(*trip));
    }
    for (int attempt = 0; attempt < timings.engine_attempts; ++attempt) {
        if (auto conn = ready()) {
            auto paused = paused_sync_folders({ env, rest, *conn });
            if (!paused.empty()) {
                auto line = fmt::format("[sync] paused-at-startup (silent-pause guard L323): [{}]",
                    fmt::join(paused | std::views::transform([](const std::string& id) { return "\"" + id + "\""; }), ", "));
                env.log(line);
                env.err(line);
                emit(env, "sync-paused-folders", JsonObject(paused));
                notify(env, env.pick("同期が停止しています", "Sync is paused"),
                    env.pick("デバイス間同期のフォルダが一時停止のままです。アプリを開いて再開してください。",
                        "A synced folder is still paused. Open the app to resume syncing."));
            }
            break;
        }
        if (!sleep(timings.engine_wait))
            return;
    }

    std::optional<fs::path> folder;
    VersionsSnapshot baseline;
    std::vector<std::string> queue;
    bool quiet_before = false;
    std::uint64_t intent_deadline = 0;
    auto take_baseline = [&](const fs::path& at, bool resume) {
        folder = at;
        auto loaded = resume ? load_guard_baseline(env) : std::nullopt;
        if (loaded)
            env.log(fmt::format("[sync] guard baseline resumed from previous session ({} entries)", loaded->size()));
        baseline = loaded ? *loaded : readable_snapshot(at).value_or(VersionsSnapshot {});
        save_guard_baseline(env, baseline);
        queue.clear();
        quiet_before = false;
        intent_deadline = 0;
    };

    while (!folder) {
        if (auto at = env.primary_save_dir())
            take_baseline(*at, true);
        else if (!sleep(timings.engine_wait))
            return;
    }

    while (sleep(timings.poll)) {
        // The save folder is looked up at every poll: after the user moves
        // it, the new one's versions are the new baseline.
        auto at = env.primary_save_dir();
        if (!at)
            continue;
        if (*folder != *at) {
            take_baseline(*at, false);
            continue;
        }
        auto current = readable_snapshot(*at);
        if (!current)
            continue;
        bool found_new = false;
        for (const auto& [key, modified] : *current) {
            if (key.starts_with(".orvane-intent"))
                continue;
            auto known = baseline.find(key);
            if (known != baseline.end() && known->second >= modified)
                continue;
            if (std::find(queue.begin(), queue.end(), key) == queue.end())
                queue.push_back(key);
            found_new = true;
        }
        if (*current != baseline)
            save_guard_baseline(env, *current);
        baseline = std::move(*current);

        if (state.trip.get()) {
            queue.clear();
            quiet_before = false;
            continue;
        }
        if (now_ms(env) < state.grace_until_ms.load()) {
            if (!queue.empty())
                env.log(fmt::format("[sync] guard grace absorbed {} queued deletion(s) after resume", queue.size()));
            queue.clear();
            quiet_before = false;
            continue;
        }
        if (!env.settings().sync_delete_guard_enabled) {
            queue.clear();
            quiet_before = false;
            continue;
        }
        if (queue.empty() || found_new) {
            quiet_before = false;
            continue;
        }
        if (!quiet_before) {
            quiet_before = true;
            continue;
        }
        quiet_before = false;

        // The burst: what is present again was replaced, not deleted.
        std::vector<std::string> gone;
        for (auto& path : std::exchange(queue, {}))
            if (!base::metadata_readable(*at / path))
                gone.push_back(std::move(path));
        if (gone.empty())
            continue;
        auto conn = ready();
        // Without the folder's size the share that vanished is unknown: the
        // burst waits for an engine that answers rather than count as 100 %.
        auto files = conn ? local_files(rest, *conn) : std::nullopt;
        if (!files) {
            queue = std::move(gone);
            continue;
        }
        std::uint64_t count = gone.size();
        std::uint64_t total = *files + count;
        if (!mass_deletion(count, total)) {
            raise_notice(env, state, std::move(gone), total);
            intent_deadline = 0;
            continue;
        }
        auto declared = declared_deletions(env, sync_device_id(rest, *conn));
        std::uint64_t covered = 0;
        for (const auto& path : gone)
            covered += declared.contains(path) ? 1 : 0;
        if (covered * 100 >= count * 80) {
            env.log(fmt::format("[sync] guard: {}/{} deleted, {} declared by peer intent -> notice (L529)", count, total, covered));
            raise_notice(env, state, std::move(gone), total);
            intent_deadline = 0;
            continue;
        }
        auto now = now_ms(env);
        if (intent_deadline == 0)
            intent_deadline = now + std::uint64_t(timings.intent_wait.count());
        if (now >= intent_deadline) {
            raise_pause(env, rest, state, *conn, std::move(gone), total);
            intent_deadline = 0;
            continue;
        }
        env.log(fmt::format("[sync] guard: {}/{} deleted, waiting for peer intent ({} covered)", count, total, covered));
        queue = std::move(gone);
    }
}

}
