#include "sync/guard_commands.h"

#include "commands/owner_18.generated.h"
#include "sync/deleted_store.h"
#include "sync/face.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::sync {

namespace {

    using commands::Result;

    void emit_paused(const SyncEnv& env, const std::vector<std::string>& ids)
    {
        if (env.emit)
            env.emit("sync-paused-folders", JsonObject(ids).dump());
    }

    std::string no_event(const SyncEnv& env, bool restore)
    {
        return restore ? env.pick("復元対象の削除イベントがありません", "There is no deletion event to restore")
                       : env.pick("対象の削除イベントがありません", "There is no deletion event to act on");
    }

    Result<std::uint32_t> restore_pending(SyncService& s, PendingRecord& record, bool is_trip)
    {
        auto taken = record.get();
        if (!taken)
            return std::unexpected(no_event(s.env(), true));
        auto conn = s.ready();
        if (!conn)
            return std::unexpected(conn.error());
        auto restored = restore_from_versions(s.call(*conn), s.guard(), taken->trip);
        if (!restored)
            return restored;
        if (is_trip)
            forget_trip(s.env(), s.guard(), taken->generation);
        else
            record.forget(taken->generation);
        return restored;
    }

}

std::expected<std::uint32_t, std::string> restore_from_versions(const EngineCall& call, GuardState& guard, const GuardTrip& event)
{
    const auto& env = call.env;
    auto reply = call.rest.get(call.conn, "config/folders/" + event.folder);
    auto folder = reply ? parse_reply(*reply) : std::nullopt;
    if (!folder || !folder->is_object() || !folder->contains("path") || !(*folder)["path"].is_string())
        return std::unexpected(env.pick("同期フォルダのパスを取得できません", "Could not read the sync folder path"));
    fs::path location = (*folder)["path"].get<std::string>();

    auto candidates = event.deleted_paths;
    std::vector<std::string> written;
    auto versions = location / versions_folder_name;
    list_capture_files_since(versions, versions, event.unix_ms > 15'000 ? event.unix_ms - 15'000 : 0, written);
    for (auto& path : written)
        if (std::find(candidates.begin(), candidates.end(), path) == candidates.end())
            candidates.push_back(std::move(path));
    std::uint32_t restored = 0;
    for (const auto& candidate : candidates)
        if (restore_version(location, candidate))
            ++restored;

    if (event.paused) {
        if (auto resumed = set_folder_paused(call, event.folder, false); !resumed)
            return std::unexpected(resumed.error());
        start_guard_grace(env, guard, "restore");
        emit_paused(env, paused_sync_folders(call));
    }
    rescan_and_override(call.rest, call.conn, event.folder);
    env.log(fmt::format("[sync] guard restore -> {}/{} file(s), folder resumed={}", restored, candidates.size(), event.paused));
    return restored;
}

void fill_guard_bodies(commands::ModuleFill& fill, SyncService* s)
{
    ORVANE_BODY(fill, sync_guard_get) = [s]() -> Result<std::optional<GuardTrip>> {
        auto taken = s->guard().trip.get();
        return taken ? std::optional(taken->trip) : std::nullopt;
    };
    ORVANE_BODY(fill, sync_notice_get) = [s]() -> Result<std::optional<GuardTrip>> {
        auto taken = s->guard().notice.get();
        return taken ? std::optional(taken->trip) : std::nullopt;
    };
    ORVANE_BODY(fill, sync_guard_accept) = [s](commands::SyncGuardAcceptArgs&&) -> Result<void> {
        auto taken = s->guard().trip.get();
        if (!taken)
            return std::unexpected(no_event(s->env(), false));
        auto conn = s->ready();
        if (!conn)
            return std::unexpected(conn.error());
        if (auto resumed = set_folder_paused(s->call(*conn), taken->trip.folder, false); !resumed)
            return std::unexpected(resumed.error());
        forget_trip(s->env(), s->guard(), taken->generation);
        start_guard_grace(s->env(), s->guard(), "accept");
        s->env().log("[sync] guard accept -> folder " + taken->trip.folder + " resumed");
        emit_paused(s->env(), paused_sync_folders(s->call(*conn)));
        return {};
    };
    ORVANE_BODY(fill, sync_guard_dismiss) = [s](commands::SyncGuardDismissArgs&&) -> Result<void> {
        if (auto taken = s->guard().trip.get())
            forget_trip(s->env(), s->guard(), taken->generation);
        s->env().log("[sync] guard dismiss (folder stays paused)");
        return {};
    };
    ORVANE_BODY(fill, sync_guard_restore) = [s](commands::SyncGuardRestoreArgs&&) {
        return restore_pending(*s, s->guard().trip, true);
    };
    ORVANE_BODY(fill, sync_notice_dismiss) = [s]() -> Result<void> {
        s->guard().notice.clear();
        return {};
    };
    ORVANE_BODY(fill, sync_notice_restore) = [s](commands::SyncNoticeRestoreArgs&&) {
        return restore_pending(*s, s->guard().notice, false);
    };
    ORVANE_BODY(fill, sync_paused_status) = [s](commands::SyncPausedStatusArgs&&) -> Result<std::vector<std::string>> {
        if (!s->env().settings().sync_enabled)
            return std::vector<std::string> {};
        auto conn = s->ready();
        return conn ? paused_sync_folders(s->call(*conn)) : std::vector<std::string> {};
    };
    ORVANE_BODY(fill, sync_resume_folders) = [s](commands::SyncResumeFoldersArgs&&) -> Result<std::uint32_t> {
        auto conn = s->ready();
        if (!conn)
            return std::unexpected(conn.error());
        auto call = s->call(*conn);
        std::uint32_t resumed = 0;
        for (const auto& id : paused_sync_folders(call)) {
            if (auto done = set_folder_paused(call, id, false); !done)
                return std::unexpected(done.error());
            s->rest().rescan(*conn, id);
            ++resumed;
        }
        if (auto taken = s->guard().trip.get())
            forget_trip(s->env(), s->guard(), taken->generation);
        if (resumed > 0)
            start_guard_grace(s->env(), s->guard(), "resume-folders");
        emit_paused(s->env(), {});
        s->env().err(fmt::format("[sync] resume-folders (L323): resumed {}", resumed));
        s->env().log(fmt::format("[sync] resume-folders -> resumed {}", resumed));
        return resumed;
    };
}

}
