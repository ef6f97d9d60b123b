#include "shell/taskbar_progress.h"

#include "base/logs.h"
#include "base/threads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fmt/format.h>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace orvane::shell {

using namespace std::chrono_literals;
using platform::TaskbarProgressMode;

namespace {

    // A value no computed state has, so the first pass always applies.
    constexpr std::uint8_t k_never_applied = 2;

    // Set on the sender thread itself: its own forced requests count as
    // plain ones, so a hook that asks for a pass cannot loop.
    thread_local bool t_on_sender = false;
    // The entry the thread began last.
    thread_local std::weak_ptr<ProgressEntry> t_current;

}

struct ProgressEntry {
    std::string label; // names the operation; never shown
    std::atomic<std::uint64_t> done { 0 };
    std::atomic<std::uint64_t> total { 0 };
    std::weak_ptr<TaskbarCore> owner;

    void store(std::uint64_t done_now, std::uint64_t total_now);
};

struct TaskbarCore : std::enable_shared_from_this<TaskbarCore> {
    std::function<bool()> session_held;

    std::mutex list_mutex; // guards list
    std::vector<std::shared_ptr<ProgressEntry>> list;

    std::mutex sender_mutex; // guards the members up to `stopping`
    std::condition_variable wake;
    bool pending = false;
    bool force = false;
    bool started = false;
    std::uint8_t last_overlay = k_never_applied;
    std::uint8_t last_mode = 0;
    std::uint8_t last_percent = 0;
    bool passing = false; // a pass taken and not finished
    bool stopping = false;

    std::atomic<bool> off { false };

    // Held while the hook runs, so the shutdown's clearing word is the
    // last one applied and a gone owner's hook is never called.
    std::mutex hook_mutex;
    TaskbarApply hook;

    base::TaskGroup jobs;

    void request(TaskbarPass pass)
    {
        bool start = false;
        {
            std::lock_guard lock(sender_mutex);
            pending = true;
            if (pass == TaskbarPass::forced && !t_on_sender)
                force = true;
            if (!started && !stopping) {
                started = true;
                start = true;
            }
        }
        if (start)
            start_sender();
        wake.notify_all();
    }

    void start_sender()
    {
        // The job is dropped when its thread cannot be made: then the
        // sender counts as not started and the next request tries again.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<void> unstarted(nullptr, [weak = weak_from_this(), ran](void*) {
            if (ran->load())
                return;
            if (auto core = weak.lock()) {
                std::lock_guard lock(core->sender_mutex);
                core->started = false;
            }
        });
        base::spawn_named("ov-taskbar-sender", [core = shared_from_this(), ran, unstarted] {
            ran->store(true);
            t_on_sender = true;
            core->run_sender();
        });
    }

    TaskbarState compute()
    {
        if (off.load())
            return {};
        std::vector<ProgressCounts> counts;
        {
            std::lock_guard lock(list_mutex);
            counts.reserve(list.size());
            for (const auto& entry : list)
                counts.push_back({ entry->done.load(), entry->total.load() });
        }
        return taskbar_state_of(counts, session_held && session_held());
    }

    void run_sender()
    {
        std::unique_lock lock(sender_mutex);
        while (true) {
            wake.wait(lock, [this] { return pending || stopping; });
            if (stopping)
                return;
            bool forced = force;
            pending = false;
            force = false;
            passing = true;
            lock.unlock();
            TaskbarState state = compute();
            auto mode = static_cast<std::uint8_t>(state.mode);
            lock.lock();
            bool changed = forced || last_overlay == k_never_applied || std::uint8_t(state.overlay) != last_overlay
                || mode != last_mode || (state.mode == TaskbarProgressMode::normal && state.percent != last_percent);
            if (changed) {
                last_overlay = state.overlay;
                last_mode = mode;
                last_percent = state.percent;
                lock.unlock();
                apply(state.word(), Unless::off);
                lock.lock();
            }
            passing = false;
            wake.notify_all();
        }
    }

    enum class Unless { nothing, off };
    void apply(std::uint32_t word, Unless unless)
    {
        std::lock_guard lock(hook_mutex);
        if (unless == Unless::off && off.load())
            return;
        if (hook)
            hook(word);
    }

    ProgressScope begin(std::string_view label)
    {
        auto entry = std::make_shared<ProgressEntry>();
        entry->label = std::string(label);
        entry->owner = weak_from_this();
        {
            std::lock_guard lock(list_mutex);
            list.push_back(entry);
        }
        t_current = entry;
        request(TaskbarPass::plain);
        return ProgressScope(std::move(entry));
    }

    void remove(const ProgressEntry* entry)
    {
        std::lock_guard lock(list_mutex);
        std::erase_if(list, [entry](const auto& listed) { return listed.get() == entry; });
    }
};

void ProgressEntry::store(std::uint64_t done_now, std::uint64_t total_now)
{
    total.store(total_now);
    done.store(done_now);
    if (auto core = owner.lock())
        core->request(TaskbarPass::plain);
}

std::uint32_t TaskbarState::word() const
{
    return std::uint32_t(overlay) | std::uint32_t(static_cast<std::uint8_t>(mode)) << 8
        | std::uint32_t(percent) << 16;
}

TaskbarState TaskbarState::from_word(std::uint32_t word)
{
    std::uint8_t mode = (word >> 8) & 0xff;
    return { .overlay = (word & 1) != 0,
        .mode = mode <= 2 ? static_cast<TaskbarProgressMode>(mode) : TaskbarProgressMode::none,
        .percent = std::uint8_t((word >> 16) & 0xff) };
}

TaskbarState taskbar_state_of(std::span<const ProgressCounts> entries, bool session_held)
{
    TaskbarState state { .overlay = session_held };
    if (entries.empty())
        return state;
    double sum = 0;
    std::size_t known = 0;
    for (const auto& entry : entries) {
        if (entry.total == 0)
            continue;
        sum += double(std::min(entry.done, entry.total)) / double(entry.total);
        ++known;
    }
    if (known == 0) {
        state.mode = TaskbarProgressMode::indeterminate;
        return state;
    }
    state.mode = TaskbarProgressMode::normal;
    state.percent = std::uint8_t(std::clamp(std::lround(sum / double(known) * 100.0), 0L, 100L));
    return state;
}

ProgressScope::ProgressScope(std::shared_ptr<ProgressEntry> entry)
    : m_entry(std::move(entry))
{
}

ProgressScope::~ProgressScope() { end(); }

ProgressScope::ProgressScope(ProgressScope&& other) noexcept
    : m_entry(std::move(other.m_entry))
{
}

ProgressScope& ProgressScope::operator=(ProgressScope&& other) noexcept
{
    if (this != &other) {
        end();
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

void ProgressScope::set(std::uint64_t done, std::uint64_t total) const
{
    if (m_entry)
        m_entry->store(done, total);
}

void ProgressScope::end()
{
    auto entry = std::move(m_entry);
    if (!entry)
        return;
    auto core = entry->owner.lock();
    if (core)
        core->remove(entry.get());
    if (t_current.lock() == entry)
        t_current.reset();
    if (core)
        core->request(TaskbarPass::plain);
}

void taskbar_progress_end(ProgressScope& scope) { scope.end(); }

std::optional<ProgressReporter> taskbar_thread_state()
{
    auto entry = t_current.lock();
    if (!entry)
        return std::nullopt;
    return ProgressReporter([entry](std::uint64_t done, std::uint64_t total) { entry->store(done, total); });
}

TaskbarProgress::TaskbarProgress(std::function<bool()> session_held)
    : m_core(std::make_shared<TaskbarCore>())
{
    m_core->session_held = std::move(session_held);
}

TaskbarProgress::~TaskbarProgress()
{
    m_core->jobs.stop();
    {
        std::lock_guard lock(m_core->hook_mutex);
        m_core->hook = nullptr;
    }
    std::unique_lock lock(m_core->sender_mutex);
    m_core->stopping = true;
    m_core->wake.notify_all();
    // What a pass under way reads of the owner must not go before it ends.
    m_core->wake.wait(lock, [this] { return !m_core->passing; });
}

ProgressScope TaskbarProgress::begin(std::string_view label) { return m_core->begin(label); }

void TaskbarProgress::ensure_sender(TaskbarPass pass) { m_core->request(pass); }

void TaskbarProgress::spawn_refresh()
{
    m_core->request(TaskbarPass::forced);
    try {
        m_core->jobs.start_unnamed([weak = std::weak_ptr(m_core), sleep = m_core->jobs.sleeper()] {
            if (!sleep(400ms))
                return;
            if (auto core = weak.lock())
                core->request(TaskbarPass::forced);
        });
    } catch (const std::system_error&) {
        // Without a thread the second pass is skipped; the first one ran.
    }
}

void TaskbarProgress::apply(std::uint32_t word) { m_core->apply(word, TaskbarCore::Unless::nothing); }

void TaskbarProgress::set_hook(TaskbarApply hook)
{
    std::lock_guard lock(m_core->hook_mutex);
    m_core->hook = std::move(hook);
}

void TaskbarProgress::shut_down()
{
    m_core->off.store(true);
    {
        std::lock_guard lock(m_core->sender_mutex);
        m_core->last_overlay = 0;
        m_core->last_mode = 0;
        m_core->last_percent = 0;
    }
    apply(0);
}

TaskbarLink TaskbarProgress::link() const
{
    std::weak_ptr<TaskbarCore> weak = m_core;
    return {
        .begin = [weak](std::string_view label) {
            auto core = weak.lock();
            return core ? core->begin(label) : ProgressScope();
        },
        .request = [weak] {
            if (auto core = weak.lock())
                core->request(TaskbarPass::plain);
        },
    };
}

bool TaskbarProgress::wait_idle(std::chrono::milliseconds bound) const
{
    std::unique_lock lock(m_core->sender_mutex);
    return m_core->wake.wait_for(lock, bound, [this] { return !m_core->pending && !m_core->passing; });
}

void install_taskbar_progress_hook(
    TaskbarProgress& progress, std::function<bool()> main_window_exists, platform::TaskbarEntry& entry)
{
    progress.set_hook([main_window_exists = std::move(main_window_exists), &entry](std::uint32_t word) {
        if (!main_window_exists || !main_window_exists())
            return;
        auto state = TaskbarState::from_word(word);
        if (auto shown = entry.show_progress(state.mode, state.percent / 100.0); !shown)
            base::geom_log(fmt::format("[taskbar] progress not set: {}", shown.error()));
        if (auto marked = entry.mark_attention(state.overlay); !marked)
            base::geom_log(fmt::format("[taskbar] overlay not set: {}", marked.error()));
    });
}

TaskbarLink taskbar_link_through(std::function<TaskbarProgress*()> find)
{
    return {
        .begin = [find](std::string_view label) {
            auto* progress = find();
            return progress ? progress->begin(label) : ProgressScope();
        },
        .request = [find] {
            if (auto* progress = find())
                progress->ensure_sender(TaskbarPass::plain);
        },
    };
}

}
