#include "windowing/dock_placement.h"

#include <fmt/format.h>

namespace orvane::windowing {

using namespace std::chrono_literals;

DockRecord DockPlacement::read() const
{
    std::lock_guard lock(m_mutex);
    return m_record;
}

void DockPlacement::update(const std::function<void(DockRecord&)>& change)
{
    std::lock_guard lock(m_mutex);
    change(m_record);
}

bool DockPlacement::dock_in_use() const
{
    std::lock_guard lock(m_mutex);
    return m_record.page_asked_shown || m_record.state != DockState::idle;
}

void dock_placement_watcher(const DockPlacement& placement, const DockWatchJob& job, const DockWatchSeams& seams)
{
    static constexpr int checks_ms[] = { 150, 350, 600, 1500 };
    auto log = [&](const std::string& line) {
        if (seams.log)
            seams.log(line);
    };
    int waited_ms = 0;
    for (int at : checks_ms) {
        auto pause = std::chrono::milliseconds(at - waited_ms);
        waited_ms = at;
        if (seams.sleep ? !seams.sleep(pause) : false)
            return;
        DockRecord record = placement.read();
        if (record.show_generation != job.show_generation || record.state != DockState::shown || !record.visible)
            return;
        DockLook look = seams.host->dock();
        const platform::ScreenBox& r = look.rect;
        const platform::ScreenBox& t = record.target;
        bool moved = look.visible && (r.x != t.x || r.y != t.y || r.width != t.width || r.height != t.height);
        if (moved || job.log_every_check) {
            std::string main = "-";
            if (job.has_main) {
                DockLook m = seams.host->main();
                main = fmt::format("({},{},{},{}) vis={}", m.rect.x, m.rect.y, m.rect.x + m.rect.width,
                    m.rect.y + m.rect.height, m.visible);
            }
            log(fmt::format("{} RECHECK({}ms) rect=({},{},{},{}) visible={} moved={} main={}", job.tag, at, r.x, r.y,
                r.x + r.width, r.y + r.height, look.visible, moved, main));
        }
        if (!moved)
            continue;
        (void)seams.host->run_on_main([host = seams.host, log_line = seams.log, tag = job.tag, at, t] {
            host->place(t);
            if (log_line)
                log_line(fmt::format("{} RE-ASSERT({}ms) -> ({},{}) size={}x{}", tag, at, t.x, t.y, t.width, t.height));
        });
    }
}

}
