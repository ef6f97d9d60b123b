#include "recorder/part_rotation.h"

#include "recorder/work_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace orvane::recorder {

namespace {

    using Clock = std::chrono::steady_clock;

    std::int64_t ms_since(Clock::time_point began)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
    }

}

void PartFinishers::add(std::future<bool> finisher)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_running, [this](std::future<bool>& running) {
        if (running.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return false;
        try {
            if (!running.get())
                ++m_failed;
        } catch (...) {
            ++m_failed;
        }
        return true;
    });
    m_running.push_back(std::move(finisher));
}

std::uint64_t PartFinishers::wait_all()
{
    std::vector<std::future<bool>> running;
    {
        std::lock_guard lock(m_mutex);
        running = std::exchange(m_running, {});
    }
    std::uint64_t failed = 0;
    for (auto& finisher : running) {
        try {
            if (!finisher.get())
                ++failed;
        } catch (...) {
            ++failed;
        }
    }
    std::lock_guard lock(m_mutex);
    return std::exchange(m_failed, 0) + failed;
}

std::uint32_t replay_parts_to_keep(std::uint32_t seconds)
{
    seconds = std::clamp<std::uint32_t>(seconds, 10, 300);
    return (seconds + 4) / 5 + 1;
}

PartRotation::PartRotation(RotationConfig config)
    : m_config(std::move(config))
{
}

PartRotation::~PartRotation()
{
    (void)settle();
}

void PartRotation::log(std::string_view line) const
{
    if (m_config.log)
        m_config.log(line);
}

bool PartRotation::at_frame(
    std::int64_t ts, std::unique_ptr<platform::Mp4Encoder>& encoder, const std::function<void()>& hand_over)
{
    if (m_settled)
        return false;
    if (!m_part_start)
        m_part_start = ts;
    bool swapped = false;
    if (m_pending) {
        if (m_pending->encoder.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return false;
        std::expected<std::unique_ptr<platform::Mp4Encoder>, std::string> opened
            = std::unexpected(std::string("the writer thread ended"));
        try {
            opened = m_pending->encoder.get();
        } catch (...) {
        }
        std::uint32_t index = m_pending->index;
        m_pending.reset();
        if (!opened) {
            log(fmt::format("[video] rotate FAILED (kept writing part {}): {}", m_index, opened.error()));
            m_part_start = ts;
            m_config.control->rotation_failed.store(true);
        } else {
            if (hand_over)
                hand_over();
            std::unique_ptr<platform::Mp4Encoder> old = std::exchange(encoder, std::move(*opened));
            std::uint32_t old_index = m_index;
            auto began = Clock::now();
            auto log_line = m_config.log;
            m_finishers.add(
                std::async(std::launch::async, [old = std::move(old), old_index, began, log_line]() mutable {
                    bool ok = old->finish().has_value();
                    if (log_line)
                        log_line(fmt::format("[video] part {} closed in {}ms ({})", old_index,
                            ms_since(began), ok ? "ok" : "FAILED"));
                    return ok;
                }));
            m_index = index;
            m_part_start = ts;
            m_config.control->rotation_failed.store(false);
            m_config.control->rotation_count.fetch_add(1);
            swapped = true;
            if (m_config.replay_parts_keep > 0)
                prune();
        }
    }
    // Due by time, else asked for; a request is not used up while a
    // segment is due anyway.
    bool due = m_config.part_length_ticks > 0 && ts - *m_part_start >= m_config.part_length_ticks;
    if (due || m_config.control->rotate_now.exchange(false))
        start(ts);
    return swapped;
}

void PartRotation::start(std::int64_t)
{
    std::uint32_t next = m_index + 1;
    fs::path path = part_path(m_config.work_folder, next);
    auto open = m_config.open ? m_config.open : OpenPart(platform::open_mp4_encoder);
    auto settings = m_config.settings;
    auto log_line = m_config.log;
    auto began = Clock::now();
    m_pending = Pending {
        std::async(std::launch::async,
            [open, path, settings, next, began,
                log_line]() -> std::expected<std::unique_ptr<platform::Mp4Encoder>, std::string> {
                auto opened = open(path, settings);
                if (log_line)
                    log_line(fmt::format("[video] part {} writer ready in {}ms ({}, in the background)", next,
                        ms_since(began), opened ? "ok" : "FAILED"));
                if (!opened)
                    return std::unexpected("encoder init: " + opened.error());
                return std::move(*opened);
            }),
        path, next
    };
}

void PartRotation::prune()
{
    std::lock_guard lock(m_config.control->replay_mutex);
    if (m_config.control->replay_save_active)
        return;
    auto parts = list_parts(m_config.work_folder);
    std::size_t keep = m_config.replay_parts_keep;
    if (parts.size() <= keep + 1)
        return;
    std::error_code ignored;
    for (std::size_t i = 0; i < parts.size() - keep - 1; ++i) {
        fs::remove(parts[i], ignored);
        fs::remove(fs::path(parts[i]).replace_extension("audio"), ignored);
    }
}

std::expected<void, std::string> PartRotation::settle()
{
    if (m_settled)
        return {};
    m_settled = true;
    if (m_pending) {
        // The part being opened got no frame: it is finished and removed, so
        // the join finds no empty part.
        auto pending = std::move(*m_pending);
        m_pending.reset();
        try {
            if (auto opened = pending.encoder.get(); opened)
                (void)(*opened)->finish();
        } catch (...) {
        }
        std::error_code ignored;
        fs::remove(pending.path, ignored);
    }
    if (std::uint64_t failed = m_finishers.wait_all(); failed > 0)
        return std::unexpected(fmt::format("{} part(s) did not close", failed));
    return {};
}

}
