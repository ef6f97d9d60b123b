#include "sync/sync_service.h"

#include "sync/intents.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::sync {

namespace {

    using namespace std::chrono_literals;

    std::optional<std::string> text_member(const std::optional<JsonObject>& reply, const char* name)
    {
        if (!reply || !reply->is_object())
            return std::nullopt;
        auto found = reply->find(name);
        if (found == reply->end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    }

}

SyncService::SyncService(SyncEnv env, EngineSetup setup)
    : m_env(std::move(env))
    , m_rest(*m_env.http)
    , m_engine(m_env, m_rest, std::move(setup))
{
}

SyncService::~SyncService() { stop_threads(2s); }

std::expected<SyncConn, std::string> SyncService::ready() const
{
    return sync_engine_ready(m_env, m_rest, [this] { return m_engine.link(); });
}

void SyncService::apply_sync_enabled()
{
    if (m_env.settings().sync_enabled)
        m_jobs.start_unnamed([this] { start_thread(); });
    else
        stop_engine();
}

void SyncService::spawn_clipboard_folder_setup()
{
    auto settings = m_env.settings();
    if (settings.sync_enabled && settings.clipboard_sync_enabled)
        m_jobs.start_unnamed([this] {
            if (auto conn = ready())
                sync_clipboard_folder_pass(call(*conn));
        });
}

void SyncService::spawn_meta_folder_setup()
{
    if (!m_env.settings().sync_enabled || m_meta_started.exchange(true))
        return;
    auto sleep = m_jobs.sleeper();
    m_jobs.start_unnamed([this, sleep] { meta_folder_loop(sleep); });
}

void SyncService::start_thread()
{
    if (auto started = m_engine.start(); !started) {
        m_env.err("[sync] start error: " + started.error());
        return;
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (auto conn = ready()) {
            m_engine.ensure_device_port(*conn);
            if (auto shared = share_captures_folder(call(*conn)); !shared)
                m_env.err("[sync] capture folder reconcile failed: " + shared.error());
            break;
        }
        if (!m_jobs.sleeper()(300ms))
            return;
    }
    if (m_background_started.exchange(true))
        return;
    start_supervised("ov-sync-guard", [this](const base::Sleeper& sleep) {
        sync_delete_guard(m_env, m_rest, m_guard, [this] { return ready(); }, sleep, guard_timings);
    });
    start_supervised("ov-sync-intent", [this](const base::Sleeper& sleep) {
        sync_intent_watch(m_env, m_rest, [this] { return ready(); }, sleep);
    });
    start_supervised("ov-clip-evpoke", [this](const base::Sleeper& sleep) {
        clip_evpoke_watch(m_env, m_rest, [this] { return ready(); }, sleep);
    });
    start_supervised("ov-sync-engine-watch", [this](const base::Sleeper& sleep) { watch_engine(sleep); });
}

void SyncService::start_supervised(std::string name, std::function<void(const base::Sleeper&)> body)
{
    auto sleep = m_jobs.sleeper();
    auto* clock = m_env.clock;
    m_jobs.start(name, [name, body = std::move(body), sleep, clock] {
        base::supervise_loop(name, [&] { body(sleep); }, *clock);
    });
}

void SyncService::meta_folder_loop(const base::Sleeper& sleep)
{
    auto wait = meta_first;
    while (sleep(wait)) {
        wait = meta_every;
        if (!m_env.settings().sync_enabled)
            continue;
        auto conn = ready();
        if (!conn) {
            wait = meta_retry;
            continue;
        }
        if (sync_meta_folder_cycle(call(*conn)))
            remove_old_intent_folder(m_env, m_old_intents_removed);
    }
}

// An engine that ended on its own while sync is on is started again, at
// once the first time and with a growing wait while it keeps ending within
// 30 s of its start.
void SyncService::watch_engine(const base::Sleeper& sleep)
{
    int quick_ends = 0;
    auto started_at = m_env.clock->monotonic_now();
    while (sleep(1s)) {
        auto status = m_engine.ended_status();
        if (!status || !m_env.settings().sync_enabled)
            continue;
        bool quick = m_env.clock->monotonic_now() - started_at < 30s;
        quick_ends = quick ? quick_ends + 1 : 0;
        auto wait = quick_ends > 1 ? std::chrono::seconds(1 << std::min(quick_ends - 1, 6)) : 0s;
        m_env.err(fmt::format("[sync] syncthing ended on its own (status {}); starting it again in {} s", *status, wait.count()));
        if (wait.count() > 0 && !sleep(wait))
            return;
        if (!m_env.settings().sync_enabled || !m_engine.ended_status())
            continue;
        started_at = m_env.clock->monotonic_now();
        start_thread();
    }
}

void SyncService::library_changed(const fs::path& path)
{
    if (!m_engine.link())
        return;
    auto captures = m_env.primary_save_dir();
    if (!captures)
        return;
    std::lock_guard lock(m_rescan_mutex);
    if (!path.empty()) {
        auto relative = path.lexically_relative(*captures);
        if (relative.empty() || relative.begin()->string() == "..")
            return;
        m_rescan_paths.push_back(relative.generic_string());
    }
    if (m_rescan_pending)
        return;
    m_rescan_pending = true;
    // The writes of one save come together: one rescan follows them.
    m_jobs.start_unnamed([this, sleep = m_jobs.sleeper()] {
        sleep(100ms);
        std::vector<std::string> paths;
        {
            std::lock_guard lock(m_rescan_mutex);
            paths = std::exchange(m_rescan_paths, {});
            m_rescan_pending = false;
        }
        // A write that names its file (a new capture, with the revision's
        // bump beside it) rescans that file; one that does not (a delete, a
        // move), the whole folder.
        if (auto conn = ready())
            m_rest.rescan(*conn, captures_folder_id, paths);
    });
}

commands::SyncStatus SyncService::status()
{
    auto settings = m_env.settings();
    commands::SyncStatus status;
    status.installed = m_engine.binary().has_value();
    status.enabled = settings.sync_enabled;
    auto link = m_engine.link();
    if (!link) {
        if (!link.error().empty())
            status.error = link.error();
        return status;
    }
    auto reply = m_rest.get(*link, "system/status");
    if (!reply) {
        status.error = reply.error();
        return status;
    }
    status.running = true;
    status.my_id = text_member(parse_reply(*reply), "myID");
    if (auto version = m_rest.get(*link, "system/version"))
        status.version = text_member(parse_reply(*version), "version");
    return status;
}

std::expected<void, std::string> SyncService::open_ui() const
{
    auto link = m_engine.link();
    std::uint16_t port = link ? link->port : m_env.settings().sync_port;
    if (!m_env.open_url)
        return std::unexpected(m_env.pick("開くブラウザがありません", "no browser to open"));
    return m_env.open_url(fmt::format("http://127.0.0.1:{}/", port));
}

void SyncService::stop_engine() { m_engine.stop(); }

void SyncService::stop_threads(std::chrono::milliseconds bound)
{
    m_jobs.stop();
    m_jobs.wait_idle(bound);
}

}
