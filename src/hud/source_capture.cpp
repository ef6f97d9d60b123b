#include "hud/source_capture.h"

namespace orvane::hud {

std::expected<std::unique_ptr<SourceCapture>, std::string> SourceCapture::open(
    platform::AudioCapture& capture, platform::AudioFlow flow, const std::string& device, int sample_rate_hz, int channels)
{
    std::unique_ptr<SourceCapture> source(new SourceCapture());
    source->m_channels = channels;
    auto* raw = source.get();
    auto stream = capture.open_stream({ .flow = flow, .device_id = device, .sample_rate_hz = sample_rate_hz,
                                          .channels = channels, .block_ms = 10 },
        [raw](const platform::CapturedAudio& audio) { raw->push(audio); });
    if (!stream)
        return std::unexpected(stream.error());
    source->m_stream = std::move(*stream);
    source->m_device = source->m_stream->device_id();
    return source;
}

SourceCapture::~SourceCapture() { close(); }

void SourceCapture::close()
{
    if (m_stream)
        m_stream->close();
}

void SourceCapture::push(const platform::CapturedAudio& audio)
{
    AudioBlock block { audio.pts_us, std::vector<float>(audio.samples.begin(), audio.samples.end()) };
    std::lock_guard lock(m_mutex);
    if (m_blocks.size() >= max_blocks) {
        m_blocks.pop_front();
        ++m_dropped;
    }
    m_blocks.push_back(std::move(block));
}

std::vector<AudioBlock> SourceCapture::take()
{
    std::lock_guard lock(m_mutex);
    std::vector<AudioBlock> out(std::make_move_iterator(m_blocks.begin()), std::make_move_iterator(m_blocks.end()));
    m_blocks.clear();
    return out;
}

std::size_t SourceCapture::dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

}
