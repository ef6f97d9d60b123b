#include "recorder/mic_sidecar.h"

#include "base/logs.h"
#include "video/face.h"

#include <fmt/format.h>

#include <vector>

namespace orvane::recorder {

namespace {

    constexpr std::int64_t rate = 48000;
    constexpr std::int64_t channels = 2;

}

std::expected<std::unique_ptr<MicSidecar>, std::string> MicSidecar::open(const std::filesystem::path& path)
{
    auto encoder = video::open_audio_writer(path, rate, channels);
    if (!encoder)
        return std::unexpected(encoder.error());
    auto sidecar = std::unique_ptr<MicSidecar>(new MicSidecar());
    sidecar->m_path = path;
    sidecar->m_encoder = std::move(*encoder);
    return sidecar;
}

void MicSidecar::push(std::int64_t at_us, std::span<const float> samples)
{
    std::lock_guard lock(m_mutex);
    if (!m_encoder || m_failed)
        return;
    if (!m_started) {
        std::int64_t offset = at_us * rate / 1'000'000 * channels;
        if (offset > 0) {
            std::vector<float> silence(std::size_t(offset), 0.0f);
            (void)m_encoder->write_audio(silence);
        } else if (-offset >= std::int64_t(samples.size())) {
            return;
        } else {
            samples = samples.subspan(std::size_t(-offset));
        }
        m_started = true;
    }
    if (auto written = m_encoder->write_audio(samples); !written) {
        // The recording goes on; its microphone ends here.
        m_failed = true;
        base::geom_log(fmt::format("[video] mic sidecar write failed: {}", written.error()));
    }
}

std::expected<void, std::string> MicSidecar::finish()
{
    std::lock_guard lock(m_mutex);
    if (!m_encoder)
        return std::unexpected(std::string("the sidecar is finished"));
    auto finished = m_encoder->finish();
    m_encoder.reset();
    return finished;
}

}
