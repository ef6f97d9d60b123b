#include "recorder/capture_thread.h"

#include "base/logs.h"
#include "base/threads.h"
#include "recorder/window_scaling.h"
#include "recorder/writing_thread.h"

#include <fmt/format.h>

#include <cstring>

namespace orvane::recorder {

namespace {

    using namespace std::chrono_literals;
    using platform::AcquireError;
    using platform::AcquireFailure;
    using platform::BgraFrame;

    // Rows packed to width x 4 bytes.
    void pack_rows(BgraFrame& frame)
    {
        std::size_t row = std::size_t(frame.width) * 4;
        if (frame.row_pitch == row)
            return;
        for (std::uint32_t y = 1; y < frame.height; ++y)
            std::memmove(frame.bytes.data() + y * row, frame.bytes.data() + y * frame.row_pitch, row);
        frame.bytes.resize(row * frame.height);
        frame.row_pitch = row;
    }

    // Opaque black from column `from_x` on and from row `from_y` on (0: none).
    void black_out(BgraFrame& frame, std::uint32_t from_x, std::uint32_t from_y)
    {
        static constexpr std::uint8_t black[4] = { 0, 0, 0, 255 };
        for (std::uint32_t y = 0; y < frame.height; ++y) {
            std::uint32_t x0 = from_y > 0 && y >= from_y ? 0 : from_x > 0 ? from_x : frame.width;
            for (std::uint32_t x = x0; x < frame.width; ++x)
                std::memcpy(frame.bytes.data() + y * frame.row_pitch + std::size_t(x) * 4, black, 4);
        }
    }

    class ScreenSource final : public FrameSource {
    public:
        ScreenSource(std::unique_ptr<platform::MonitorReader> reader, std::optional<platform::CropBox> crop,
            std::shared_ptr<const FollowState> follow, ReaderOpener reopen)
            : m_reader(std::move(reader))
            , m_crop(crop)
            , m_follow(std::move(follow))
            , m_reopen(std::move(reopen))
        {
        }
        std::expected<BgraFrame, AcquireError> next(std::chrono::milliseconds timeout) override
        {
            bool following = m_follow && m_follow->active.load() && m_crop;
            if (following) {
                // The area keeps its size; a negative offset counts as the edge.
                std::uint32_t width = m_crop->x1 - m_crop->x0, height = m_crop->y1 - m_crop->y0;
                auto x = std::uint32_t(std::max(m_follow->offset_x.load(), 0));
                auto y = std::uint32_t(std::max(m_follow->offset_y.load(), 0));
                x = std::min(x, m_reader->width() > width ? m_reader->width() - width : 0);
                y = std::min(y, m_reader->height() > height ? m_reader->height() - height : 0);
                m_crop = platform::CropBox { x, y, x + width, y + height };
            }
            auto acquired = m_reader->acquire(timeout, m_crop);
            if (!acquired) {
                if (acquired.error().kind == AcquireFailure::other && m_reopen)
                    if (auto fresh = m_reopen())
                        m_reader = std::move(*fresh);
                return std::unexpected(acquired.error());
            }
            pack_rows(acquired->frame);
            if (following)
                black_out(acquired->frame, std::uint32_t(std::max(m_follow->visible_width.load(), 0)),
                    std::uint32_t(std::max(m_follow->visible_height.load(), 0)));
            return std::move(acquired->frame);
        }
        void recycle(std::vector<std::uint8_t> bytes) override { m_reader->recycle(std::move(bytes)); }

    private:
        std::unique_ptr<platform::MonitorReader> m_reader;
        std::optional<platform::CropBox> m_crop;
        std::shared_ptr<const FollowState> m_follow;
        ReaderOpener m_reopen;
    };

    // `frame` fitted into width x height, centred, black around; `placed`
    // says where the frame went.
    BgraFrame letterbox(const BgraFrame& frame, std::uint32_t width, std::uint32_t height, WindowPicture& placed)
    {
        BgraFrame out { {}, std::size_t(width) * 4, width, height, frame.read_at };
        auto at = letterbox_scale({ frame.bytes.data(), frame.bytes.size(), frame.width, frame.height, frame.row_pitch },
            out.bytes, width, height, scaling_workers());
        placed = { frame.width, frame.height, at.x, at.y, at.width, at.height };
        return out;
    }

    class WindowSource final : public FrameSource {
    public:
        WindowSource(platform::ScreenGrab& grab, std::uint64_t window, std::uint32_t width, std::uint32_t height,
            std::function<bool(std::uint64_t)> minimized)
            : m_grab(grab)
            , m_window(window)
            , m_width(width)
            , m_height(height)
            , m_minimized(std::move(minimized))
        {
        }
        std::expected<BgraFrame, AcquireError> next(std::chrono::milliseconds timeout) override
        {
            // The window's own pixels carry no change reports: each call
            // reads them at once (the loop paces the calls on its grid), and
            // a call that finds none waits the time-out, as a screen's does.
            auto frame = m_grab.grab_window(m_window);
            if (!frame && m_minimized && m_minimized(m_window)) {
                if (!std::exchange(m_hidden, true))
                    base::geom_log("video WINDOW: minimized -> the last image is repeated");
                std::this_thread::sleep_for(timeout);
                return std::unexpected(AcquireError { AcquireFailure::timeout, "the window is minimized" });
            }
            if (!frame) {
                // A window mapped again (restored, moved to this desktop) has
                // no pixels for a moment while the window manager takes it
                // back: only an unreadable spell that lasts ends the recording.
                auto now = std::chrono::steady_clock::now();
                if (!m_unreadable_since)
                    m_unreadable_since = now;
                if (now - *m_unreadable_since >= unreadable_grace)
                    return std::unexpected(AcquireError { AcquireFailure::access_lost, frame.error() });
                std::this_thread::sleep_for(timeout);
                return std::unexpected(AcquireError { AcquireFailure::timeout, frame.error() });
            }
            m_unreadable_since.reset();
            m_hidden = false;
            if (frame->width == m_width && frame->height == m_height) {
                m_picture = { m_width, m_height, 0, 0, m_width, m_height };
                pack_rows(*frame);
                return std::move(*frame);
            }
            return letterbox(*frame, m_width, m_height, m_picture);
        }
        std::optional<WindowPicture> picture() const override { return m_picture; }

    private:
        WindowPicture m_picture;
        platform::ScreenGrab& m_grab;
        std::uint64_t m_window;
        std::uint32_t m_width, m_height;
        std::function<bool(std::uint64_t)> m_minimized;
        static constexpr auto unreadable_grace = std::chrono::seconds(1);
        std::optional<std::chrono::steady_clock::time_point> m_unreadable_since;
        bool m_hidden = false;
    };

}

std::chrono::microseconds frame_gap(std::uint32_t frame_rate, FramePacing pacing)
{
    auto interval = 1'000'000 / std::max<std::uint32_t>(frame_rate, 1);
    return std::chrono::microseconds(pacing == FramePacing::animation ? interval * 95 / 100 : interval * 8 / 10);
}

std::unique_ptr<FrameSource> screen_source(std::unique_ptr<platform::MonitorReader> reader,
    std::optional<platform::CropBox> crop, std::shared_ptr<const FollowState> follow, ReaderOpener reopen)
{
    return std::make_unique<ScreenSource>(std::move(reader), crop, std::move(follow), std::move(reopen));
}

std::unique_ptr<FrameSource> window_source(platform::ScreenGrab& grab, std::uint64_t window, std::uint32_t width,
    std::uint32_t height, std::function<bool(std::uint64_t)> minimized)
{
    return std::make_unique<WindowSource>(grab, window, width, height, std::move(minimized));
}

CaptureThread::CaptureThread(std::unique_ptr<FrameSource> source, std::unique_ptr<RecordingWriter> writer,
    std::shared_ptr<CaptureControl> control, std::uint32_t frame_rate, std::unique_ptr<FrameOverlay> overlay,
    FramePacing pacing)
    : CaptureThread(
          [opened = std::make_shared<OpenedCapture>(OpenedCapture { std::move(source), std::move(writer) })] {
              return std::expected<OpenedCapture, std::string>(std::move(*opened));
          },
          nullptr, std::move(control), frame_rate, pacing, std::move(overlay))
{
}

CaptureThread::CaptureThread(CaptureOpener open, std::shared_ptr<CaptureInitSlot> slot,
    std::shared_ptr<CaptureControl> control, std::uint32_t frame_rate, FramePacing pacing,
    std::unique_ptr<FrameOverlay> overlay)
    : m_overlay(std::move(overlay))
    , m_control(std::move(control))
    , m_frame_rate(std::max<std::uint32_t>(frame_rate, 1))
    , m_pacing(pacing)
{
    m_thread = std::thread([this, open = std::move(open), slot = std::move(slot)] {
        base::name_current_thread("ov-video-capture");
        if (open_all(open, slot.get()))
            run();
        m_done.store(true);
    });
}

std::expected<std::unique_ptr<CaptureThread>, std::string> CaptureThread::start(CaptureOpener open,
    std::shared_ptr<CaptureControl> control, std::uint32_t frame_rate, FramePacing pacing,
    std::unique_ptr<FrameOverlay> overlay, CaptureInitLimits limits, std::shared_ptr<CaptureInitSlot> slot,
    std::function<void()> after_abandoned)
{
    if (!slot)
        slot = std::make_shared<CaptureInitSlot>();
    auto began = std::chrono::steady_clock::now();
    std::unique_ptr<CaptureThread> thread(
        new CaptureThread(std::move(open), slot, std::move(control), frame_rate, pacing, std::move(overlay)));
    auto waited = slot->wait_until(began + limits.open);
    if (waited)
        return thread;
    if (!waited.error().empty()) {
        thread->m_thread.join();
        return std::unexpected(waited.error());
    }
    auto wind_down_end = std::chrono::steady_clock::now() + limits.wind_down;
    while (!thread->m_done.load() && std::chrono::steady_clock::now() < wind_down_end)
        std::this_thread::sleep_for(limits.poll);
    if (thread->m_done.load()) {
        thread->m_thread.join();
        base::geom_log(fmt::format(
            "[video] capture init took over {}ms -> gave up, the thread has stopped (A1)", limits.open.count()));
        return std::unexpected(std::string(capture_init_timeout));
    }
    base::geom_log(fmt::format("[video] capture init took over {}ms and the thread has not stopped -> not trying "
                               "another way (A1)",
        (limits.open + limits.wind_down).count()));
    // Nobody waits for it: it ends by itself once its opening returns, and
    // only then may what it opened be cleaned up.
    base::spawn_named(
        "ov-capture-reaper", [thread = std::move(thread), after = std::move(after_abandoned)]() mutable {
            thread->m_thread.join();
            thread.reset();
            if (after)
                after();
        });
    return std::unexpected(std::string(capture_init_timeout_running));
}

bool CaptureThread::open_all(const CaptureOpener& open, CaptureInitSlot* slot)
{
    auto opened = open();
    if (!opened) {
        if (slot)
            slot->report_failure(opened.error());
        m_summary.error = opened.error();
        m_ended.store(true);
        return false;
    }
    m_source = std::move(opened->source);
    m_writer = std::move(opened->writer);
    // Recording time starts here; the waiting start reads it after the
    // ready below. (A thread handed what it records keeps its caller's.)
    if (slot)
        m_control->start = std::chrono::steady_clock::now();
    if (slot && !slot->mark_ready()) {
        base::geom_log("[video] capture init finished after the limit -> not used (A1)");
        m_overlay.reset();
        (void)m_writer->finish();
        m_writer.reset();
        m_source.reset();
        m_summary.error = capture_init_abandoned;
        m_ended.store(true);
        return false;
    }
    return true;
}

CaptureThread::~CaptureThread()
{
    if (m_thread.joinable())
        (void)stop_and_join();
}

CaptureSummary CaptureThread::stop_and_join()
{
    m_control->stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    return m_summary;
}

void CaptureThread::run()
{
    const auto interval = std::chrono::microseconds(1'000'000 / m_frame_rate);
    const auto gap = frame_gap(m_frame_rate, m_pacing);
    const auto repeat_after = 500ms;
    auto& control = *m_control;
    auto recording_ticks = [&](std::chrono::steady_clock::time_point at) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(at - control.start).count();
        return (us - control.paused_total_us.load()) * 10;
    };
    WritingThread writing(*m_writer, control);
    // The last frame read; its pixels stay here only for an overlay to draw
    // on again, otherwise they went to the writer, which keeps them.
    std::optional<BgraFrame> last;
    std::optional<std::chrono::steady_clock::time_point> last_write;
    std::optional<std::chrono::steady_clock::time_point> last_error_log;
    std::uint64_t handed = 0;
    // Frames on a grid of the frame interval from the first frame, never
    // closer than the gap: a busy screen costs one grab a frame. The file's
    // frames sit on the same grid, each in the slot nearest its stamp, so a
    // late grab takes its slot (or the next one) and leaves the grid where
    // it was: a grid moved along by late grabs put every later frame off
    // its slot, and the rounding to the slots then moved the picture against
    // the sound by up to half an interval.
    auto next_due = std::chrono::steady_clock::now();
    const std::int64_t slot_ticks_per_second = 10'000'000;
    std::optional<std::int64_t> grid_origin;
    std::int64_t last_slot = -1;
    auto slot_at = [&](std::int64_t slot) { return *grid_origin + slot * slot_ticks_per_second / m_frame_rate; };
    auto take_slot = [&](std::int64_t ticks, std::chrono::steady_clock::time_point at) {
        if (!grid_origin)
            grid_origin = ticks;
        const std::int64_t nearest = ((ticks - *grid_origin) * m_frame_rate + slot_ticks_per_second / 2) / slot_ticks_per_second;
        last_slot = std::max(nearest, last_slot + 1);
        const auto next_slot = at + std::chrono::microseconds((slot_at(last_slot + 1) - ticks) / 10);
        next_due = std::max(next_slot, at + gap);
    };
    // A look that found the screen unchanged looks again at the next slot,
    // so that a change is read at a slot's time too; so does a slot the
    // writer had no room for.
    auto wait_for_slot = [&](std::chrono::steady_clock::time_point at) {
        if (!grid_origin)
            return;
        const std::int64_t ticks = recording_ticks(at);
        const std::int64_t slot = std::max(last_slot + 1, (ticks - *grid_origin) * m_frame_rate / slot_ticks_per_second + 1);
        next_due = at + std::chrono::microseconds((slot_at(slot) - ticks) / 10);
    };
    // The pixels the writer gets for `last`: with an overlay, a copy drawn
    // over (the frame itself may be sent again); else the frame's own, or
    // none for the last picture again.
    auto picture = [&](bool again) {
        if (!m_overlay)
            return again ? std::vector<std::uint8_t> {} : std::move(last->bytes);
        auto bytes = writing.spare().value_or(std::vector<std::uint8_t> {});
        bytes.assign(last->bytes.begin(), last->bytes.end());
        m_overlay->draw(bytes, last->width, last->height);
        return bytes;
    };
    // `at` is when the frame's grab began: the screen looked so then, however
    // long the reading took.
    auto hand_over = [&](std::vector<std::uint8_t> bytes, std::chrono::steady_clock::time_point at) {
        const std::int64_t ticks = recording_ticks(at);
        // The file's time 0: sound kept apart from the writer starts here too.
        std::int64_t unset = -1;
        control.first_frame_us.compare_exchange_strong(unset, ticks / 10);
        writing.hand(std::move(bytes), ticks);
        ++handed;
        last_write = at;
        take_slot(ticks, at);
    };
    while (!control.stop.load() && !writing.failed()) {
        if (control.paused.load()) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        auto now = std::chrono::steady_clock::now();
        if (now < next_due) {
            std::this_thread::sleep_until(next_due);
            continue;
        }
        if (!writing.has_room()) {
            wait_for_slot(now);
            continue;
        }
        if (!m_overlay)
            if (auto bytes = writing.spare())
                m_source->recycle(std::move(*bytes));
        auto frame = m_source->next(std::chrono::duration_cast<std::chrono::milliseconds>(interval));
        // A stop during the grab drops its frame, unless it is the first.
        if (control.paused.load() || (control.stop.load() && last))
            continue;
        if (frame) {
            if (last && m_overlay)
                m_source->recycle(std::move(last->bytes));
            last = std::move(*frame);
            if (m_overlay)
                if (auto placed = m_source->picture())
                    m_overlay->window_frame(*placed);
            const auto at = last->read_at.value_or(now);
            hand_over(picture(false), at);
            continue;
        }
        now = std::chrono::steady_clock::now();
        if (frame.error().kind == platform::AcquireFailure::timeout) {
            bool due = last && last_write && (now - *last_write >= repeat_after || (m_overlay && m_overlay->changed()));
            if (due)
                hand_over(picture(true), now);
            else
                wait_for_slot(now);
            continue;
        }
        // One line per 2 s: a screen that keeps failing would fill the log.
        if (!last_error_log || now - *last_error_log > 2s) {
            last_error_log = now;
            base::geom_log(fmt::format("[video] capture frame error: {}{}", frame.error().text,
                frame.error().kind == platform::AcquireFailure::other ? " -> reinit" : ""));
        }
        if (frame.error().kind == platform::AcquireFailure::access_lost) {
            m_summary.error = "the recorded screen or window is gone: " + frame.error().text;
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    const bool going_on = !m_summary.error && !writing.failed() && !control.paused.load();
    // A stop pressed while the recording started can come before the loop
    // took its first frame: the recording still holds what the screen
    // showed then.
    if (going_on && !last)
        if (auto frame = m_source->next(std::chrono::duration_cast<std::chrono::milliseconds>(interval))) {
            last = std::move(*frame);
            hand_over(picture(false), std::chrono::steady_clock::now());
        }
    // The picture lasts until the stop, as the sound does: a still screen
    // (or a grab a loaded machine ran late) sent its last frame up to half a
    // second before it. A file of one frame has no length a player or the
    // join can read: its frame lasts one interval.
    if (going_on && last && last_write) {
        auto now = std::chrono::steady_clock::now();
        if (now - *last_write >= interval)
            hand_over(picture(true), now);
        else if (handed == 1)
            hand_over(picture(true), *last_write + interval);
    }
    // The overlay's input thread ends with the recording's last frame.
    m_overlay.reset();
    auto tally = writing.close();
    m_summary.frames = tally.frames;
    m_summary.write_errors = tally.write_errors;
    if (tally.error && !m_summary.error)
        m_summary.error = tally.error;
    if (auto finished = m_writer->finish(); !finished) {
        base::geom_log(fmt::format("[video] capture finish error: {}", finished.error()));
        if (!m_summary.error)
            m_summary.error = finished.error();
    }
    m_summary.frames_kept = m_writer->frames_kept();
    m_ended.store(true);
}

}
