#include "recorder/recording_writer.h"

#include "base/logs.h"
#include "platform/video_encoder.h"
#include "recorder/animation_files.h"
#include "recorder/audio_timeline.h"
#include "recorder/work_folder.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::recorder {

void AudioQueue::push(Chunk chunk)
{
    std::lock_guard lock(m_mutex);
    if (m_chunks.size() >= max_chunks)
        m_chunks.pop_front();
    m_chunks.push_back(std::move(chunk));
}

std::optional<AudioQueue::Chunk> AudioQueue::pop()
{
    std::lock_guard lock(m_mutex);
    if (m_chunks.empty())
        return std::nullopt;
    Chunk chunk = std::move(m_chunks.front());
    m_chunks.pop_front();
    return chunk;
}

std::size_t AudioQueue::drop_before(std::int64_t at_us, std::uint32_t frames_per_second, std::uint32_t channels)
{
    std::lock_guard lock(m_mutex);
    const auto ends_by = [&](const Chunk& chunk) {
        const auto frames = std::int64_t(chunk.samples.size() / std::max<std::uint32_t>(channels, 1));
        return chunk.at_us + frames * 1'000'000 / std::max<std::uint32_t>(frames_per_second, 1) <= at_us;
    };
    return std::size_t(std::erase_if(m_chunks, ends_by));
}

std::int64_t sound_origin_us(std::int64_t first_frame_us, std::uint32_t frame_rate)
{
    return first_frame_us - 500'000 / std::max<std::uint32_t>(frame_rate, 1);
}

OutputKind output_kind(const WriterConfig& config)
{
    if (config.packets)
        return OutputKind::packets;
    if (config.extension == "gif")
        return OutputKind::gif;
    if (config.extension == "webp")
        return OutputKind::webp;
    if (config.extension == "mp4" && config.work_folder)
        return OutputKind::mp4_parts;
    return OutputKind::mp4;
}

// The MP4 side: the encoder and the sound's place on the video's timeline.
class Mp4Sink {
public:
    std::unique_ptr<platform::Mp4Encoder> encoder;
    std::uint32_t sample_rate_hz = 48000;
    std::uint32_t channels = 2;
    // The recording time of the first frame, in microseconds.
    std::int64_t origin_us = 0;
    PartAudio audio;
    // One timeline for the whole recording: a part's sound goes on where
    // the last part's ended, which is how the join lays the parts' sounds.
    AudioTimeline timeline { 48000, 2 };

    void begin(std::int64_t first_frame_us)
    {
        origin_us = first_frame_us;
        timeline = AudioTimeline(sample_rate_hz, channels);
    }

    // Places a chunk on the sound's timeline where its stamp says, so that
    // sound stays in step with the frames whatever the feed does.
    std::expected<void, std::string> write_chunk(const AudioQueue::Chunk& chunk)
    {
        const std::int64_t at_frame = (chunk.at_us - origin_us) * std::int64_t(sample_rate_hz) / 1'000'000;
        m_out.clear();
        timeline.place(at_frame, chunk.samples, m_out);
        return write_out();
    }

    // What a correction under way still holds, at the part's end.
    std::expected<void, std::string> flush()
    {
        m_out.clear();
        timeline.flush(m_out);
        return write_out();
    }

    // What the part's audio note says at its end.
    AudioNote note() const
    {
        return { encoder->audio_frames() - audio.skip, audio.skip, sample_rate_hz };
    }

private:
    std::expected<void, std::string> write_out()
    {
        if (m_out.empty())
            return {};
        return encoder->write_audio(m_out);
    }

    std::vector<float> m_out;
};

RecordingWriter::RecordingWriter(WriterConfig config)
    : m_config(std::move(config))
    , m_kind(output_kind(m_config))
{
}

RecordingWriter::~RecordingWriter() = default;

std::expected<std::unique_ptr<RecordingWriter>, std::string> RecordingWriter::open(const WriterConfig& config)
{
    std::unique_ptr<RecordingWriter> writer(new RecordingWriter(config));
    switch (writer->m_kind) {
    case OutputKind::gif: {
        auto file = open_gif_file(config.output_path, config.width, config.height);
        if (!file)
            return std::unexpected("gif create: " + file.error());
        writer->m_animation = std::move(*file);
        break;
    }
    case OutputKind::webp: {
        auto file = open_webp_file(config.output_path, config.width, config.height);
        if (!file)
            return std::unexpected("webp create: " + file.error());
        writer->m_animation = std::move(*file);
        break;
    }
    default: {
        fs::path target = writer->m_kind == OutputKind::mp4_parts ? part_path(*config.work_folder, 1) : config.output_path;
        platform::Mp4Settings settings { .width = config.width,
            .height = config.height,
            .frame_rate = config.frame_rate,
            .bit_rate = config.bit_rate };
        // Without a feed the file still declares no sound track at all, so
        // a player shows a silent video rather than a broken stream.
        if (config.audio)
            settings.audio = platform::Mp4AudioSettings { .sample_rate_hz = config.sample_rate_hz,
                .channels = config.channels };
        auto encoder = writer->m_kind == OutputKind::packets
            ? platform::open_h264_packet_encoder(settings, *config.packets)
            : config.open_part ? config.open_part(target, settings)
                               : platform::open_mp4_encoder(target, settings);
        if (!encoder)
            return std::unexpected("encoder init: " + encoder.error());
        if (writer->m_kind == OutputKind::mp4_parts)
            writer->m_rotation = std::make_unique<PartRotation>(RotationConfig {
                .work_folder = *config.work_folder,
                .part_length_ticks = config.part_length_ticks,
                .settings = settings,
                .replay_parts_keep = config.replay_parts_keep,
                .control = config.rotation ? config.rotation : std::make_shared<RotationControl>(),
                .open = config.open_part,
                .log = [](std::string_view line) { base::geom_log(line); } });
        writer->m_mp4 = std::make_unique<Mp4Sink>();
        writer->m_mp4->encoder = std::move(*encoder);
        writer->m_mp4->sample_rate_hz = config.sample_rate_hz;
        writer->m_mp4->channels = config.channels;
        writer->m_mp4->begin(0);
        writer->m_mp4->audio = PartAudio { .mode = config.audio ? PartAudioMode::normal : PartAudioMode::no_audio,
            .channels = config.channels,
            .rate = config.sample_rate_hz };
        if (writer->m_kind == OutputKind::mp4_parts) {
            writer->m_part_index = 1;
            if (config.parts)
                config.parts->set_part_in_progress(target);
        }
        break;
    }
    }
    return writer;
}

std::expected<void, std::string> RecordingWriter::write(std::span<const std::uint8_t> bgra, std::int64_t ts)
{
    if (m_finished)
        return {};
    std::size_t row = std::size_t(m_config.width) * 4;
    if (bgra.size() < row * m_config.height)
        return std::unexpected(fmt::format("frame of {} bytes is smaller than {}x{}", bgra.size(), m_config.width, m_config.height));
    if (!m_first_ts) {
        m_first_ts = ts;
        // Sound captured before the file's sound begins never reaches it; the
        // sound after may already be queued (it was heard while the frame
        // was read) and stays, for the timeline to place.
        const std::int64_t sound_from_us = sound_origin_us(ts / 10, m_config.frame_rate);
        if (m_config.audio)
            if (std::size_t dropped = m_config.audio->drop_before(sound_from_us, m_config.sample_rate_hz, m_config.channels);
                dropped > 0)
                base::geom_log(fmt::format("[video] audio preroll dropped: {} chunks (about {}ms)", dropped, dropped * 10));
        if (m_mp4)
            m_mp4->begin(sound_from_us);
    }
    m_last_ts = ts;
    if (m_animation) {
        if (auto written = m_animation->write(bgra, ts); !written)
            return std::unexpected(fmt::format("{} frame: {}", m_config.extension, written.error()));
        return {};
    }
    // A new part's sound begins with the silence its encoder's priming eats.
    if (m_rotation && m_rotation->at_frame(ts, m_mp4->encoder, [this] { hand_over_part(); })) {
        if (m_mp4->audio.mode != PartAudioMode::no_audio)
            m_mp4->audio = PartAudio { .mode = PartAudioMode::silence_due,
                .channels = m_mp4->audio.channels,
                .rate = m_mp4->audio.rate };
    }
    if (auto sent = m_mp4->encoder->write_video(bgra, row, ts); !sent)
        return std::unexpected("video frame: " + sent.error());
    ++m_frames_sent;
    return send_audio();
}

void RecordingWriter::wait_for_next_part() const
{
    if (m_rotation)
        m_rotation->wait_for_next_part();
}

std::expected<void, std::string> RecordingWriter::send_audio()
{
    if (!m_config.audio)
        return {};
    while (auto chunk = m_config.audio->pop()) {
        // The part's note says how much leading silence the join skips, from
        // the moment it is there.
        if (send_leading_silence(m_mp4->audio, *m_mp4->encoder) && m_rotation)
            write_audio_note(part_path(*m_config.work_folder, m_rotation->part_index()),
                audio_note_text({ .skip = m_mp4->audio.skip, .rate = m_mp4->audio.rate }));
        if (auto sent = m_mp4->write_chunk(*chunk); !sent)
            return std::unexpected("send_audio: " + sent.error());
    }
    return {};
}

void RecordingWriter::hand_over_part()
{
    // Everything captured up to the swap goes to the part that ends.
    (void)send_audio();
    (void)m_mp4->flush();
    if (m_config.audio)
        write_audio_note(part_path(*m_config.work_folder, m_rotation->part_index()), audio_note_text(m_mp4->note()));
}

std::expected<void, std::string> RecordingWriter::finish()
{
    if (m_finished)
        return {};
    m_finished = true;
    if (m_animation) {
        auto finished = m_animation->finish(m_last_ts + ticks_per_second / std::max<std::uint32_t>(m_config.frame_rate, 1));
        m_frames_kept = m_animation->whole_frames();
        m_animation.reset();
        if (!finished)
            return std::unexpected(fmt::format("{} finish: {}", m_config.extension, finished.error()));
        return {};
    }
    const auto& parts = m_config.parts;
    if (parts)
        parts->mark_part_closing();
    (void)send_audio();
    (void)m_mp4->flush();
    std::uint32_t const index = m_rotation ? m_rotation->part_index() : m_part_index;
    if (m_config.audio && index > 0)
        write_audio_note(part_path(*m_config.work_folder, index), audio_note_text(m_mp4->note()));
    if (m_part_index == 0) {
        auto finished = m_mp4->encoder->finish();
        m_mp4.reset();
        return finished;
    }
    auto closed = close_part_writer(std::move(m_mp4->encoder), "the last part");
    m_mp4.reset();
    if (parts)
        parts->clear_part_closing();
    std::expected<void, std::string> finished;
    if (closed == CloseOutcome::failed)
        finished = std::unexpected(std::string("finish failed"));
    else if (closed == CloseOutcome::timed_out)
        finished = std::unexpected(std::string("finish did not return"));
    // The earlier parts close on threads of their own; the recording is
    // complete once they have.
    if (m_rotation)
        if (auto settled = m_rotation->settle(); !settled && finished)
            finished = std::unexpected(settled.error());
    return finished;
}

bool RecordingWriter::full() const { return m_animation && m_animation->full(); }

}
