#include "windowing/hard_heal.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::windowing {

using namespace std::chrono_literals;

namespace {

    // A window whose left edge is left of this is off every screen.
    constexpr std::int32_t on_screen_left = -9999;
    constexpr int disappearance_looks = 150;
    constexpr std::chrono::milliseconds disappearance_pause { 20 };
    constexpr std::chrono::milliseconds entry_ping { 1500 };
    constexpr std::chrono::milliseconds label_ping { 1000 };
    constexpr std::chrono::milliseconds reprewarm_settle { 1200 };
    constexpr std::chrono::milliseconds reprewarm_ping { 1000 };

    std::string quoted_list(const std::vector<std::string>& labels)
    {
        std::string out = "[";
        for (std::size_t i = 0; i < labels.size(); ++i)
            out += fmt::format("{}\"{}\"", i ? ", " : "", labels[i]);
        return out + "]";
    }

    bool contains(const std::vector<std::string>& labels, std::string_view label)
    {
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    }

}

void HelperRebuilds::register_rebuild(HelperRebuild row)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_rows, [&](const HelperRebuild& r) { return r.label == row.label; });
    m_rows.push_back(std::move(row));
}

std::optional<HelperRebuild> HelperRebuilds::find(std::string_view label) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& row : m_rows)
        if (row.label == label)
            return row;
    return std::nullopt;
}

std::string heal_summary_line(std::uint32_t attempt, const std::vector<std::string>& rebuilt, std::uint32_t skipped)
{
    std::string what = "nothing rebuilt";
    if (!rebuilt.empty()) {
        std::string names;
        for (std::size_t i = 0; i < rebuilt.size(); ++i)
            names += (i ? ", " : "") + rebuilt[i];
        what = fmt::format("rebuilt {} [{}]", rebuilt.size(), names);
    }
    if (skipped == 0)
        return fmt::format("[hard-heal] attempt={} DONE: {}", attempt, what);
    return fmt::format("[hard-heal] attempt={} DONE: {}, {} skipped — scheduling retry", attempt, what, skipped);
}

struct HardHeal::Pass {
    std::uint32_t attempt = 0;
    std::uint64_t owner = 0;
    std::uint64_t generation = 0;
    std::uint64_t requested = 0;
    bool all = false;
    std::vector<std::string> targets; // the deferred copy when not `all`
    std::vector<std::string> rebuilt;
    std::uint32_t skipped = 0;

    bool targets_label(std::string_view label) const { return all || contains(targets, label); }
};

HardHeal::HardHeal(HardHealSeams seams)
    : m_seams(std::move(seams))
{
}

void HardHeal::log(std::string_view line) const
{
    if (m_seams.log)
        m_seams.log(line);
}

std::uint64_t HardHeal::now() const { return m_seams.now_ms ? m_seams.now_ms() : 0; }

bool HardHeal::sleep(std::chrono::milliseconds pause) const { return !m_seams.sleep || m_seams.sleep(pause); }

void HardHeal::spawn(std::function<void()> work)
{
    if (m_seams.spawn)
        m_seams.spawn(std::move(work));
}

void HardHeal::request()
{
    std::uint64_t n = m_full_requested.fetch_add(1) + 1;
    log(fmt::format("[hard-heal] requested (#{})", n));
    spawn_pass(0);
}

void HardHeal::spawn_pass(std::uint32_t attempt)
{
    if (m_pass_pending.exchange(true)) {
        log(fmt::format("[hard-heal] attempt={} coalesced (already pending)", attempt));
        return;
    }
    spawn([this, attempt] { run_pass(attempt); });
}

void HardHeal::give_up(std::uint32_t attempt)
{
    if (attempt >= hard_heal_retry_budget) {
        log(fmt::format("[hard-heal] retry budget exhausted (3) — giving up (full rebuild still pending={})",
            m_full_requested.load() != m_full_done.load()));
        return;
    }
    spawn([this, attempt] {
        if (sleep(hard_heal_retry_pause))
            spawn_pass(attempt + 1);
    });
}

void HardHeal::note_deferred(std::string_view label)
{
    std::lock_guard lock(m_deferred_mutex);
    if (!contains(m_deferred, label))
        m_deferred.emplace_back(label);
}

std::vector<std::string> HardHeal::deferred() const
{
    std::lock_guard lock(m_deferred_mutex);
    return m_deferred;
}

bool HardHeal::deferred_contains(std::string_view label) const
{
    std::lock_guard lock(m_deferred_mutex);
    return contains(m_deferred, label);
}

void HardHeal::forget_deferred(std::string_view label)
{
    std::lock_guard lock(m_deferred_mutex);
    std::erase(m_deferred, std::string(label));
}

bool HardHeal::in_use(const HelperRebuild* row, std::string_view label)
{
    bool shown_counts = !row || row->shown_counts_as_use;
    if (shown_counts && m_seams.windows->visible(label)) {
        auto left = m_seams.windows->left(label);
        if (!left || *left >= on_screen_left)
            return true;
    }
    return row && row->in_use && row->in_use();
}

bool HardHeal::destroy_and_wait(std::string_view label)
{
    m_seams.windows->destroy(label);
    for (int look = 0; look < disappearance_looks; ++look) {
        if (!m_seams.windows->exists(label))
            return true;
        if (!sleep(disappearance_pause))
            return false;
    }
    return !m_seams.windows->exists(label);
}

std::expected<void, std::string> HardHeal::recreate(const HelperRebuild& row)
{
    if (row.rebuild)
        if (auto made = row.rebuild(); !made)
            return made;
    if (!row.made_on_use && !m_seams.windows->exists(row.label))
        return std::unexpected(std::string("the window is not there after its re-creation"));
    return {};
}

void HardHeal::run_pass(std::uint32_t attempt)
{
    if (!sleep(hard_heal_settle))
        return;
    m_pass_pending.store(false);
    log(fmt::format("[hard-heal] attempt={} START", attempt));
    if (m_seams.fullscreen && m_seams.fullscreen()) {
        log(fmt::format("[hard-heal] attempt={} SKIPPED: D3D fullscreen/presentation", attempt));
        give_up(attempt);
        return;
    }
    if (m_seams.session_recent && m_seams.session_recent()) {
        log(fmt::format("[hard-heal] attempt={} SKIPPED: capture session active -> wait for it to end", attempt));
        spawn([this, attempt] { wait_for_session(attempt); });
        return;
    }
    Pass pass;
    pass.attempt = attempt;
    pass.generation = m_seams.display_generation ? m_seams.display_generation() : 0;
    if (m_seams.ping_main && !m_seams.ping_main(entry_ping)) {
        log(fmt::format("[hard-heal] attempt={} SKIPPED: main thread unresponsive", attempt));
        give_up(attempt);
        return;
    }
    auto begin = m_seams.busy->try_begin_or_wait(now(), m_seams.log);
    if (begin.outcome == HealBegin::wait) {
        log(fmt::format("[hard-heal] attempt={} WAIT: another pass is running -> run again after it", attempt));
        spawn([this, attempt] { wait_for_pass(attempt); });
        return;
    }
    if (begin.outcome != HealBegin::begun) {
        log(fmt::format("[hard-heal] attempt={} left to the pass already waiting", attempt));
        return;
    }
    pass.owner = begin.owner;
    pass.requested = m_full_requested.load();
    pass.all = pass.requested != m_full_done.load();
    if (!pass.all)
        pass.targets = deferred();
    log(fmt::format("[hard-heal] attempt={} targets={}", attempt,
        pass.all ? std::string("all") : "deferred " + quoted_list(pass.targets)));
    if (walk(pass)) {
        if (pass.all || pass.targets_label(shell::edge_label))
            edge_step(pass);
        if (pass.all) {
            std::uint64_t done = m_full_done.load();
            while (done < pass.requested && !m_full_done.compare_exchange_weak(done, pass.requested)) {
            }
        }
        log(heal_summary_line(attempt, pass.rebuilt, pass.skipped));
        if (m_seams.ghost_checks)
            m_seams.ghost_checks("hard-heal", { 1500ms, 6000ms });
        if (pass.skipped != 0)
            give_up(attempt);
    }
    m_seams.busy->end(pass.owner);
}

bool HardHeal::walk(Pass& pass)
{
    for (std::string_view label : healable_transparent_labels) {
        if (!pass.targets_label(label))
            continue;
        if (m_seams.session_recent && m_seams.session_recent()) {
            log(fmt::format(
                "[hard-heal] attempt={} ABORTED at '{}': capture session started -> wait for it to end", pass.attempt, label));
            spawn([this, attempt = pass.attempt] { wait_for_session(attempt); });
            return false;
        }
        if (m_seams.busy->owner() != pass.owner) {
            log(fmt::format("[hard-heal] attempt={} DISOWNED at '{}' (watchdog) — bailing out", pass.attempt, label));
            return false;
        }
        if (m_seams.display_generation && m_seams.display_generation() != pass.generation) {
            log(fmt::format("[hard-heal] attempt={} ABORTED at '{}': display config changed mid-heal", pass.attempt, label));
            give_up(pass.attempt);
            return false;
        }
        if (m_seams.ping_main && !m_seams.ping_main(label_ping)) {
            log(fmt::format("[hard-heal] attempt={} ABORTED at '{}': main thread unresponsive", pass.attempt, label));
            give_up(pass.attempt);
            return false;
        }
        auto row = m_seams.rebuilds ? m_seams.rebuilds->find(label) : std::nullopt;
        if (!m_seams.windows->exists(label)) {
            // A window whose last re-creation failed stays deferred: it is
            // made again here instead of being passed over for good.
            if (!row || !deferred_contains(label))
                continue;
        } else {
            if (in_use(row ? &*row : nullptr, label)) {
                log(fmt::format("[hard-heal] '{}' in use — skipped this pass", label));
                ++pass.skipped;
                note_deferred(label);
                continue;
            }
            if (auto held = row && row->held ? row->held() : std::nullopt) {
                log(fmt::format("[hard-heal] '{}' {} — skipped this pass", label, *held));
                ++pass.skipped;
                note_deferred(label);
                continue;
            }
            if (!row) {
                // Nothing could make it again: it is left as it is.
                continue;
            }
            if (row->prepare)
                row->prepare();
            if (!destroy_and_wait(label)) {
                log(fmt::format("[hard-heal] '{}' did not die — left as is", label));
                ++pass.skipped;
                note_deferred(label);
                continue;
            }
        }
        if (auto made = recreate(*row); !made) {
            log(fmt::format("[hard-heal] '{}' re-creation FAILED: {} — kept deferred", label, made.error()));
            ++pass.skipped;
            note_deferred(label);
            continue;
        }
        forget_deferred(label);
        log(fmt::format("[hard-heal] rebuilt '{}'", label));
        pass.rebuilt.emplace_back(label);
        if (row->on_glass && !(m_seams.session_recent && m_seams.session_recent()))
            row->on_glass();
    }
    return true;
}

void HardHeal::edge_step(Pass& pass)
{
    auto row = m_seams.rebuilds ? m_seams.rebuilds->find(shell::edge_label) : std::nullopt;
    if (!row || (row->enabled && !row->enabled()))
        return;
    auto skip = [&](std::string_view line) {
        log(line);
        ++pass.skipped;
        note_deferred(shell::edge_label);
    };
    if (row->in_use && row->in_use()) {
        skip("[hard-heal] 'edge' expanded (in use) — skipped this pass");
        return;
    }
    if ((m_seams.session_recent && m_seams.session_recent())
        || (m_seams.display_generation && m_seams.display_generation() != pass.generation)
        || m_seams.busy->owner() != pass.owner) {
        skip("[hard-heal] 'edge' skipped (session/config/watchdog)");
        return;
    }
    if (row->prepare)
        row->prepare();
    if (m_seams.windows->exists(shell::edge_label) && !destroy_and_wait(shell::edge_label)) {
        skip("[hard-heal] 'edge' did not die — left as is");
        return;
    }
    if (auto made = recreate(*row); !made) {
        // Counted and deferred, so the retry builds the launcher again.
        skip(fmt::format("[hard-heal] 'edge' rebuild FAILED: {}", made.error()));
        return;
    }
    forget_deferred(shell::edge_label);
    log("[hard-heal] rebuilt 'edge'");
    pass.rebuilt.emplace_back(shell::edge_label);
    if (row->on_glass)
        row->on_glass();
}

void HardHeal::wait_for_pass(std::uint32_t attempt)
{
    for (int waited_s = 1;; ++waited_s) {
        if (!sleep(1000ms)) {
            m_seams.busy->give_up_waiting();
            return;
        }
        if (!m_seams.busy->waiter_still_busy(now(), m_seams.log)) {
            log(fmt::format("[hard-heal] the running pass ended after {}s -> run attempt={} again", waited_s, attempt));
            spawn_pass(attempt);
            return;
        }
        if (waited_s > 180) {
            m_seams.busy->give_up_waiting();
            log("[hard-heal] the running pass did not end in 180s — giving up the wait");
            return;
        }
    }
}

void HardHeal::wait_for_session(std::uint32_t attempt)
{
    int waited_ms = 0;
    while (m_seams.session_recent && m_seams.session_recent()) {
        if (waited_ms > 600'000) {
            log("[hard-heal] capture session stayed active for 10min — giving up");
            return;
        }
        if (!sleep(2000ms))
            return;
        waited_ms += 2000;
    }
    if (!sleep(1500ms))
        return;
    waited_ms += 1500;
    log(fmt::format("[hard-heal] capture session ended after {}s -> resume attempt={}", waited_ms / 1000, attempt));
    spawn_pass(attempt);
}

void HardHeal::rebuild_when_hidden(std::string_view label)
{
    if (!deferred_contains(label))
        return;
    if (m_rebuild_running.exchange(true))
        return;
    spawn([this, label = std::string(label)] { rebuild_hidden(label); });
}

void HardHeal::rebuild_hidden(std::string label)
{
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag.store(false); }
    } clear { m_rebuild_running };
    if (!sleep(reprewarm_settle))
        return;
    if (m_seams.session_recent && m_seams.session_recent())
        return;
    if (m_seams.ping_main && !m_seams.ping_main(reprewarm_ping))
        return;
    if (!m_seams.busy->stamp_rebuild(now(), m_seams.log)) {
        log(fmt::format("[hard-heal] deferred '{}' left: a heal pass is running", label));
        return;
    }
    struct Unstamp {
        HealBusy& busy;
        ~Unstamp() { busy.clear_rebuild_stamp(); }
    } unstamp { *m_seams.busy };
    auto row = m_seams.rebuilds ? m_seams.rebuilds->find(label) : std::nullopt;
    if (!row || !m_seams.windows->exists(label) || in_use(&*row, label))
        return;
    if (row->prepare)
        row->prepare();
    if (!destroy_and_wait(label)) {
        log(fmt::format("[hard-heal] deferred '{}' did not die — left as is", label));
        return;
    }
    if (auto made = recreate(*row); !made) {
        log(fmt::format("[hard-heal] deferred '{}' re-creation FAILED: {} — kept deferred", label, made.error()));
        return;
    }
    if (row->on_glass)
        row->on_glass();
    forget_deferred(label);
    log(fmt::format("[hard-heal] deferred rebuild '{}' done (was in use during heal)", label));
}

}
