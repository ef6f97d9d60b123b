#include "recorder/writing_thread.h"

#include "base/logs.h"
#include "base/threads.h"

#include <fmt/format.h>

namespace orvane::recorder {

using namespace std::chrono_literals;

WritingThread::WritingThread(RecordingWriter& writer, CaptureControl& control)
    : m_writer(writer)
    , m_control(control)
{
    m_thread = std::thread([this] {
        base::name_current_thread("ov-video-write");
        run();
    });
}

WritingThread::~WritingThread() { (void)close(); }

bool WritingThread::has_room() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting.size() < depth && !m_closing;
}

void WritingThread::hand(std::vector<std::uint8_t> bytes, std::int64_t ticks)
{
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_waiting.size() < depth || m_closing; });
        if (m_closing)
            return;
        m_waiting.push_back({ std::move(bytes), ticks });
    }
    m_wake.notify_one();
}

std::optional<std::vector<std::uint8_t>> WritingThread::spare()
{
    std::lock_guard lock(m_mutex);
    if (m_spares.empty())
        return std::nullopt;
    auto bytes = std::move(m_spares.back());
    m_spares.pop_back();
    return bytes;
}

bool WritingThread::failed() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

WritingTally WritingThread::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_one();
    m_room.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    return m_tally;
}

void WritingThread::run()
{
    for (;;) {
        Handed frame;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return !m_waiting.empty() || m_closing; });
            if (m_waiting.empty())
                return;
            frame = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        m_room.notify_one();
        write(frame);
        if (!frame.bytes.empty()) {
            std::swap(m_shown, frame.bytes);
            std::lock_guard lock(m_mutex);
            // One spare is all a reader reuses; more would only hold memory.
            if (!frame.bytes.empty() && m_spares.empty())
                m_spares.push_back(std::move(frame.bytes));
        }
    }
}

void WritingThread::write(const Handed& frame)
{
    const auto& bytes = frame.bytes.empty() ? m_shown : frame.bytes;
    if (bytes.empty() || m_tally.error)
        return;
    auto written = m_writer.write(bytes, frame.ticks);
    if (written) {
        m_failures_in_row = 0;
        ++m_tally.frames;
        m_control.frames_written.fetch_add(1);
        return;
    }
    ++m_tally.write_errors;
    base::geom_log(fmt::format("[video] capture push error: {}", written.error()));
    const auto now = std::chrono::steady_clock::now();
    if (m_failures_in_row++ == 0)
        m_first_failure = now;
    // Ten failures in a row, or failures for 3 s: the disk is full or gone,
    // and the file so far is what the user keeps.
    if (m_failures_in_row >= 10 || now - m_first_failure >= 3s) {
        base::geom_log(fmt::format("[video] capture write FAILED (A5): {}", written.error()));
        m_tally.error = "frames could not be written for 3s or 10 times in a row: " + written.error();
        m_control.write_failed.store(true);
        std::lock_guard lock(m_mutex);
        m_failed = true;
    }
}

}
