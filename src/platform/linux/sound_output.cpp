#include "platform/sound_output.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace orvane::platform {

namespace {

    class PulseSoundOutput final : public SoundOutput {
    public:
        explicit PulseSoundOutput(std::string app_name)
            : m_app_name(std::move(app_name))
        {
        }

        std::expected<void, std::string> play_blocking(std::span<const float> samples, std::uint32_t rate_hz) override
        {
            pa_sample_spec spec {};
            spec.format = PA_SAMPLE_FLOAT32NE;
            spec.channels = 1;
            spec.rate = rate_hz;
            int error = 0;
            // A new stream per sound: nothing is held between captures, and a
            // sound server that restarted is found again by the next one.
            pa_simple* stream = pa_simple_new(nullptr, m_app_name.c_str(), PA_STREAM_PLAYBACK, nullptr, "shutter",
                &spec, nullptr, nullptr, &error);
            if (!stream)
                return std::unexpected("audio stream open error: " + std::string(pa_strerror(error)));
            std::expected<void, std::string> result;
            if (!samples.empty()
                && pa_simple_write(stream, samples.data(), samples.size_bytes(), &error) < 0)
                result = std::unexpected("audio sink error: " + std::string(pa_strerror(error)));
            else if (pa_simple_drain(stream, &error) < 0)
                result = std::unexpected("audio sink error: " + std::string(pa_strerror(error)));
            pa_simple_free(stream);
            return result;
        }

    private:
        std::string m_app_name;
    };

}

std::unique_ptr<SoundOutput> make_linux_sound_output(std::string app_name)
{
    return std::make_unique<PulseSoundOutput>(std::move(app_name));
}

}
