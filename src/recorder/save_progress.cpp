#include "recorder/save_progress.h"

#include "base/threads.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace orvane::recorder {

struct SaveProgressNotice::Record {
    Callback callback;
    std::function<void(std::uint32_t)> mirror;
    std::mutex mutex;
    std::condition_variable wake;
    bool owner_gone = false; // the handle was dropped: the delay thread ends
    SaveProgress progress;
    bool shown = false;
    bool has_mic = false;
};

namespace {

    std::atomic<std::uint64_t> notice_counter { 0 };
    // The join and the merge report through the thread they run on.
    thread_local std::shared_ptr<SaveProgressNotice::Record> current_notice;

}

std::uint32_t save_percent(SaveStage stage, std::uint64_t done, std::uint64_t total, bool has_mic)
{
    double start = stage == SaveStage::join ? 0 : 40;
    double span = stage == SaveStage::join ? (has_mic ? 40 : 100) : 60;
    double ratio = total == 0 ? 0.0 : double(std::min(done, total)) / double(total);
    double value = std::clamp(std::floor(span * ratio + start), 0.0, 255.0);
    return std::min<std::uint32_t>(std::uint32_t(value), 99);
}

SaveProgressNotice::SaveProgressNotice(
    Callback callback, std::function<void(std::uint32_t)> mirror, std::chrono::milliseconds delay)
    : m_record(std::make_shared<Record>())
{
    m_record->callback = std::move(callback);
    m_record->mirror = std::move(mirror);
    m_record->progress.id = notice_counter.fetch_add(1) + 1;
    current_notice = m_record;
    // A save shorter than the delay is never announced; a longer one is, once.
    base::spawn_named("ov-save-progress", [record = m_record, delay] {
        std::unique_lock lock(record->mutex);
        if (record->wake.wait_for(lock, delay, [&] { return record->owner_gone; }))
            return;
        if (record->progress.done)
            return;
        record->shown = true;
        if (record->callback)
            record->callback(record->progress);
    });
}

SaveProgressNotice::~SaveProgressNotice()
{
    if (current_notice == m_record)
        current_notice.reset();
    std::lock_guard lock(m_record->mutex);
    m_record->progress.done = true;
    m_record->owner_gone = true;
    if (m_record->shown && m_record->callback)
        m_record->callback(m_record->progress);
    m_record->wake.notify_all();
}

void SaveProgressNotice::set_has_mic(bool has_mic)
{
    std::lock_guard lock(m_record->mutex);
    m_record->has_mic = has_mic;
}

std::uint64_t SaveProgressNotice::id() const
{
    return m_record->progress.id;
}

void report_save_progress(SaveStage stage, std::uint64_t done, std::uint64_t total)
{
    auto record = current_notice;
    if (!record)
        return;
    std::lock_guard lock(record->mutex);
    if (record->progress.done)
        return;
    std::uint32_t value = save_percent(stage, done, total, record->has_mic);
    if (record->progress.percent == value)
        return;
    record->progress.percent = value;
    if (record->mirror)
        record->mirror(value);
    if (record->shown && record->callback)
        record->callback(record->progress);
}

void set_save_has_mic(bool has_mic)
{
    auto record = current_notice;
    if (!record)
        return;
    std::lock_guard lock(record->mutex);
    record->has_mic = has_mic;
}

}
