#include "sync/sync_service.h"

#include "sync/intents.h"

#include <fmt/format.h>

#include <algorithm>
#include <shared_mutex>

namespace orvane::sync {

namespace {

    using namespace std::chrono_literals;

    constexpr auto end_wait = 2s;
    // How long a failed status request waits to see the engine's end.
    constexpr auto end_seen_wait = 500ms;

    // The seams into the rest of the program, which the service closes at
    // its end: a thread still running then reads the default settings and
    // tells no one, where the registry behind the seams may be gone. A call
    // in flight holds the gate, so the close waits for it (each is short).
    class SeamGate {
    public:
        template<class R, class... Args, class Closed>
        std::function<R(Args...)> guard(std::function<R(Args...)> seam, Closed closed)
        {
            if (!seam)
                return seam;
            return [this, seam = std::move(seam), closed](Args... args) -> R {
                std::shared_lock lock(m_mutex);
                if (m_closed)
                    return closed();
                return seam(std::forward<Args>(args)...);
            };
        }
        template<class R, class... Args>
        std::function<R(Args...)> guard(std::function<R(Args...)> seam)
        {
            return guard(std::move(seam), [] { return R(); });
        }
        void close()
        {
            std::unique_lock lock(m_mutex);
            m_closed = true;
        }

    private:
        std::shared_mutex m_mutex;
        bool m_closed = false;
    };

    SyncEnv guarded(SyncEnv env, SeamGate& gate)
    {
        using SaveDir = std::expected<fs::path, std::string>;
        using Opened = std::expected<void, std::string>;
        env.settings = gate.guard(std::move(env.settings));
        env.english = gate.guard(std::move(env.english));
        env.primary_save_dir = gate.guard(std::move(env.primary_save_dir),
            [] { return SaveDir(std::unexpected(std::string("the program is ending"))); });
        env.emit = gate.guard(std::move(env.emit));
        env.notify = gate.guard(std::move(env.notify));
        env.restore_main_window = gate.guard(std::move(env.restore_main_window));
        env.open_url = gate.guard(std::move(env.open_url),
            [] { return Opened(std::unexpected(std::string("the program is ending"))); });
        env.index_file = gate.guard(std::move(env.index_file));
        env.bump_library_rev = gate.guard(std::move(env.bump_library_rev));
        env.wake_clipboard = gate.guard(std::move(env.wake_clipboard));
        return env;
    }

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

// The members in the order they are torn down (last first). The threads
// reach the service through the core, never through the service object.
struct SyncService::Core {
    Core(SyncEnv env_given, EngineSetup setup, std::shared_ptr<const void> owned_given)
        : owned(std::move(owned_given))
        , env(guarded(std::move(env_given), seams))
        , rest(*env.http)
        , engine(env, rest, std::move(setup))
    {
    }

    std::expected<SyncConn, std::string> ready() const
    {
        return sync_engine_ready(env, rest, [this] { return engine.link(); });
    }

    EngineCall call(const SyncConn& conn) const { return { env, rest, conn }; }

    void start_thread();
    void meta_folder_loop(const base::Sleeper& sleep);
    void watch_engine(const base::Sleeper& sleep);
    void start_supervised(std::string name, std::function<void(const base::Sleeper&)> body);
    void rescan(const base::Sleeper& sleep);

    std::shared_ptr<const void> owned;
    SeamGate seams;
    SyncEnv env;
    SyncRest rest;
    SyncEngine engine;
    GuardState guard;
    base::TaskGroup jobs;
    std::atomic<bool> background_started { false };
    std::atomic<bool> meta_started { false };
    std::atomic<bool> old_intents_removed { false };

    std::mutex rescan_mutex;
    bool rescan_pending = false;
    std::vector<std::string> rescan_paths;

    // The internal folder's cycles: the first after `meta_first`, the next
    // `meta_retry` after one that found no engine, else `meta_every`.
    GuardTimings guard_timings;
    std::chrono::milliseconds meta_first { 90'000 }, meta_retry { 15'000 }, meta_every { 300'000 };
};

SyncService::SyncService(SyncEnv env, EngineSetup setup, std::shared_ptr<const void> owned)
    : m_core(std::make_shared<Core>(std::move(env), std::move(setup), std::move(owned)))
{
}

SyncService::~SyncService()
{
    auto core = std::move(m_core);
    core->jobs.stop();
    if (!core->jobs.wait_idle_or_leave(end_wait, core))
        core->env.err("[sync] a thread still runs at the end; what it uses goes when it ends");
    core->seams.close();
}

const SyncEnv& SyncService::env() const { return m_core->env; }

const SyncRest& SyncService::rest() const { return m_core->rest; }

SyncEngine& SyncService::engine() { return m_core->engine; }

GuardState& SyncService::guard() { return m_core->guard; }

std::expected<SyncConn, std::string> SyncService::ready() const { return m_core->ready(); }

EngineCall SyncService::call(const SyncConn& conn) const { return m_core->call(conn); }

void SyncService::apply_sync_enabled()
{
    bool const enabled = m_core->env.settings().sync_enabled;
    if (enabled)
        m_core->jobs.start_unnamed([core = m_core.get()] { core->start_thread(); });
    else
        stop_engine();
    if (m_core->env.emit)
        m_core->env.emit("sync-switched", enabled ? "true" : "false");
}

void SyncService::spawn_clipboard_folder_setup()
{
    auto settings = m_core->env.settings();
    if (settings.sync_enabled && settings.clipboard_sync_enabled)
        m_core->jobs.start_unnamed([core = m_core.get()] {
            if (auto conn = core->ready())
                sync_clipboard_folder_pass(core->call(*conn));
        });
}

void SyncService::spawn_meta_folder_setup()
{
    if (!m_core->env.settings().sync_enabled || m_core->meta_started.exchange(true))
        return;
    m_core->jobs.start_unnamed([core = m_core.get(), sleep = m_core->jobs.sleeper()] { core->meta_folder_loop(sleep); });
}

void SyncService::start_thread() { m_core->start_thread(); }

void SyncService::Core::start_thread()
{
    if (auto started = engine.start(); !started) {
        env.err("[sync] start error: " + started.error());
        return;
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (auto conn = ready()) {
            engine.ensure_device_port(*conn);
            if (auto shared = share_captures_folder(call(*conn)); !shared)
                env.err("[sync] capture folder reconcile failed: " + shared.error());
            break;
        }
        if (!jobs.sleeper()(300ms))
            return;
    }
    if (background_started.exchange(true))
        return;
    start_supervised("ov-sync-guard", [this](const base::Sleeper& sleep) {
        sync_delete_guard(env, rest, guard, [this] { return ready(); }, sleep, guard_timings);
    });
    start_supervised("ov-sync-intent", [this](const base::Sleeper& sleep) {
        sync_intent_watch(env, rest, [this] { return ready(); }, sleep);
    });
    start_supervised("ov-clip-evpoke", [this](const base::Sleeper& sleep) {
        clip_evpoke_watch(env, rest, [this] { return ready(); }, sleep);
    });
    start_supervised("ov-sync-engine-watch", [this](const base::Sleeper& sleep) { watch_engine(sleep); });
}

void SyncService::Core::start_supervised(std::string name, std::function<void(const base::Sleeper&)> body)
{
    auto sleep = jobs.sleeper();
    auto* clock = env.clock;
    jobs.start(name, [name, body = std::move(body), sleep, clock] {
        base::supervise_loop(name, [&] { body(sleep); }, *clock);
    });
}

void SyncService::Core::meta_folder_loop(const base::Sleeper& sleep)
{
    auto wait = meta_first;
    while (sleep(wait)) {
        wait = meta_every;
        if (!env.settings().sync_enabled)
            continue;
        auto conn = ready();
        if (!conn) {
            wait = meta_retry;
            continue;
        }
        if (sync_meta_folder_cycle(call(*conn)))
            remove_old_intent_folder(env, old_intents_removed);
    }
}

// An engine that ended on its own while sync is on is started again, at
// once the first time and with a growing wait while it keeps ending within
// 30 s of its start.
void SyncService::Core::watch_engine(const base::Sleeper& sleep)
{
    int quick_ends = 0;
    auto started_at = env.clock->monotonic_now();
    while (sleep(1s)) {
        auto status = engine.ended_status();
        if (!status || !env.settings().sync_enabled)
            continue;
        bool quick = env.clock->monotonic_now() - started_at < 30s;
        quick_ends = quick ? quick_ends + 1 : 0;
        auto wait = quick_ends > 1 ? std::chrono::seconds(1 << std::min(quick_ends - 1, 6)) : 0s;
        env.err(fmt::format("[sync] syncthing ended on its own (status {}); starting it again in {} s", *status, wait.count()));
        if (wait.count() > 0 && !sleep(wait))
            return;
        if (!env.settings().sync_enabled || !engine.ended_status())
            continue;
        started_at = env.clock->monotonic_now();
        start_thread();
    }
}

void SyncService::library_changed(const fs::path& path)
{
    auto& core = *m_core;
    if (!core.engine.link())
        return;
    auto captures = core.env.primary_save_dir();
    if (!captures)
        return;
    std::lock_guard lock(core.rescan_mutex);
    if (!path.empty()) {
        auto relative = path.lexically_relative(*captures);
        if (relative.empty() || relative.begin()->string() == "..")
            return;
        core.rescan_paths.push_back(relative.generic_string());
    }
    if (core.rescan_pending)
        return;
    core.rescan_pending = true;
    core.jobs.start_unnamed([&core, sleep = core.jobs.sleeper()] { core.rescan(sleep); });
}

void SyncService::Core::rescan(const base::Sleeper& sleep)
{
    // The writes of one save come together: one rescan follows them. A
    // stop ends the wait, and the rescan is not asked for.
    const bool going_on = sleep(100ms);
    std::vector<std::string> paths;
    {
        std::lock_guard lock(rescan_mutex);
        paths = std::exchange(rescan_paths, {});
        rescan_pending = false;
    }
    if (!going_on)
        return;
    // A write that names its file (a new capture, with the revision's bump
    // beside it) rescans that file; one that does not (a delete, a move),
    // the whole folder.
    if (auto conn = ready(); conn && sleep(0ms))
        rest.rescan(*conn, captures_folder_id, paths);
}

commands::SyncStatus SyncService::status()
{
    auto& core = *m_core;
    auto settings = core.env.settings();
    commands::SyncStatus status;
    status.installed = core.engine.binary().has_value();
    status.enabled = settings.sync_enabled;
    auto link = core.engine.link();
    if (!link) {
        // A start that failed says why, where no engine would say nothing.
        if (auto failure = core.engine.start_failure())
            status.error = *failure;
        else if (!link.error().empty())
            status.error = link.error();
        return status;
    }
    auto reply = core.rest.get(*link, "system/status");
    if (!reply) {
        // An engine that ends drops its connections before its end shows:
        // the status says that it ended, whichever of the two came first,
        // rather than what the transfer made of the dropped connection.
        status.error = core.engine.end_within(end_seen_wait).value_or(reply.error());
        return status;
    }
    status.running = true;
    status.error = core.engine.take_key_notice();
    status.my_id = text_member(parse_reply(*reply), "myID");
    if (auto version = core.rest.get(*link, "system/version"))
        status.version = text_member(parse_reply(*version), "version");
    return status;
}

std::expected<void, std::string> SyncService::open_ui() const
{
    if (auto conn = m_core->ready(); !conn)
        return std::unexpected(conn.error());
    if (!m_core->env.open_engine_page)
        return std::unexpected(m_core->env.pick("同期エンジンのページを開くウィンドウがありません", "No window can show the sync engine's page"));
    return m_core->env.open_engine_page();
}

void SyncService::stop_engine() { m_core->engine.stop(); }

void SyncService::stop_threads(std::chrono::milliseconds bound)
{
    m_core->jobs.stop();
    m_core->jobs.wait_idle(bound);
}

}
