#include "video/h264_writer.h"

#include "video/media_time.h"

#include <fmt/format.h>

namespace orvane::video {

std::expected<H264Writer, std::string> H264Writer::open(const std::filesystem::path& path, std::uint32_t width,
    std::uint32_t height, std::uint32_t fps, std::uint32_t bit_rate)
{
    fps = std::max<std::uint32_t>(fps, 1);
    auto encoder = platform::open_mp4_encoder(path,
        platform::Mp4Settings { .width = width, .height = height, .frame_rate = fps, .bit_rate = bit_rate, .layout = platform::Mp4Layout::indexed });
    if (!encoder)
        return std::unexpected("MFCreateSinkWriterFromURL(h264): " + encoder.error());
    return H264Writer(std::move(*encoder), width, height, fps);
}

H264Writer::H264Writer(std::unique_ptr<platform::Mp4Encoder> encoder, std::uint32_t width, std::uint32_t height, std::uint32_t fps)
    : m_encoder(std::move(encoder))
    , m_width(width)
    , m_height(height)
    , m_fps(fps)
{
}

std::int64_t H264Writer::slot_of(std::int64_t time) const
{
    return std::int64_t((__int128(time) * m_fps + ticks_per_second / 2) / ticks_per_second);
}

std::expected<void, std::string> H264Writer::write_at(std::int64_t time)
{
    std::int64_t slot = slot_of(time);
    if (m_last_slot && slot <= *m_last_slot)
        return {};
    m_last_slot = slot;
    auto written = m_encoder->write_video(m_frame, std::size_t(m_frame_width) * 4, time);
    if (!written)
        return std::unexpected("WriteSample(h264): " + written.error());
    return {};
}

std::expected<void, std::string> H264Writer::write_held(std::int64_t until, ConvertJob* job)
{
    if (!m_held)
        return {};
    m_held = false;
    // Slots from `until`'s on belong to what comes then.
    const std::int64_t next_slot = slot_of(until);
    std::int64_t t = m_held_time;
    do {
        std::int64_t step = std::clamp<std::int64_t>(until - t, 1, ticks_per_second);
        if (slot_of(t) < next_slot)
            if (auto written = write_at(t); !written)
                return written;
        if (auto checked = job_checkpoint(job); !checked)
            return checked;
        t += step;
    } while (t < until);
    return {};
}

std::expected<void, std::string> H264Writer::push(
    platform::VideoFrameReader& reader, platform::VideoFrameReader::Slot slot, std::int64_t time, ConvertJob* job)
{
    if (time <= m_last_time)
        return {};
    if (reader.width() < m_width || reader.height() < m_height)
        return std::unexpected(fmt::format("frame {}x{} smaller than {}x{}", reader.width(), reader.height(), m_width, m_height));
    if (auto written = write_held(time, job); !written)
        return written;
    m_frame_width = reader.width();
    m_frame.resize(std::size_t(reader.width()) * reader.height() * 4);
    if (auto copied = reader.copy(slot, m_frame, reader.width(), reader.height()); !copied)
        return copied;
    m_held = true;
    m_held_time = time;
    m_last_time = time;
    return {};
}

std::expected<void, std::string> H264Writer::finish(std::int64_t end, ConvertJob* job)
{
    bool had_frame = m_held;
    // A frame held until its own time still shows once.
    if (m_held && slot_of(m_held_time) >= slot_of(end))
        if (auto written = write_at(m_held_time); !written)
            return written;
    if (auto written = write_held(end, job); !written)
        return written;
    // The last frame lasts one slot: one more copy in the slot before the
    // end, so the video runs until the end.
    if (had_frame && m_last_slot && slot_of(end) - 1 > *m_last_slot)
        if (auto written = write_at(frames_to_ticks(slot_of(end) - 1, m_fps)); !written)
            return written;
    if (auto finished = m_encoder->finish(); !finished)
        return std::unexpected("Finalize(h264): " + finished.error());
    return {};
}

}
