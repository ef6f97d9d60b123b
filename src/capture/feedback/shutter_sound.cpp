#include "capture/feedback/shutter_sound.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane::capture {

namespace {

    constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
    constexpr float rate = float(shutter_rate_hz);

    struct Envelope {
        std::size_t length = 0;
        std::size_t attack = 0;
        float gain = 0;
        int power = 1;

        float at(std::size_t i) const
        {
            float a = i < attack ? float(i) / float(attack) : 1.0f;
            float d = std::pow(std::max(0.0f, 1.0f - float(i) / float(length)), float(power));
            return a * d * gain;
        }
    };

    void silence(std::vector<float>& out, std::size_t count) { out.insert(out.end(), count, 0.0f); }

    void tone(std::vector<float>& out, float frequency, Envelope e)
    {
        for (std::size_t i = 0; i < e.length; ++i)
            out.push_back(std::sin(two_pi * frequency * float(i) / rate) * e.at(i));
    }

    // Falls from 720 Hz towards 300 Hz over the block.
    void sweep(std::vector<float>& out, Envelope e)
    {
        float phase = 0;
        for (std::size_t i = 0; i < e.length; ++i) {
            float frequency = 720.0f - 420.0f * float(i) / float(e.length);
            phase += two_pi * frequency / rate;
            out.push_back(std::sin(phase) * e.at(i));
        }
    }

    // Low-passed noise; the generator and the filter carry over between the
    // blocks of one sound.
    struct Noise {
        std::uint32_t r = 0;
        float y = 0;
    };

    void noise(std::vector<float>& out, Noise& state, float k, Envelope e)
    {
        for (std::size_t i = 0; i < e.length; ++i) {
            state.r = state.r * 1664525u + 1013904223u;
            float n = float(state.r >> 8) * (1.0f / 8388608.0f) - 1.0f;
            state.y += (n - state.y) * k;
            out.push_back(state.y * e.at(i));
        }
    }

}

std::vector<float> synth_shutter_samples(std::string_view name)
{
    std::vector<float> out;
    out.reserve(shutter_lead_samples + 6174 + shutter_tail_samples);
    silence(out, shutter_lead_samples);
    if (name == "beep") {
        tone(out, 2300, { 3748, 132, 0.5f, 3 });
    } else if (name == "twotone") {
        tone(out, 2500, { 2205, 88, 0.45f, 3 });
        silence(out, 882);
        tone(out, 1950, { 3087, 88, 0.45f, 3 });
    } else if (name == "pop") {
        sweep(out, { 3307, 132, 0.5f, 3 });
    } else if (name == "click") {
        Noise state { 0x9E3779B9u, 0 };
        noise(out, state, 0.3f, { 1234, 66, 0.38f, 2 });
    } else if (name == "soft") {
        Noise state { 0x13572468u, 0 };
        noise(out, state, 0.12f, { 1323, 132, 0.32f, 2 });
    } else {
        Noise state { 0x12345678u, 0 };
        noise(out, state, 0.35f, { 529, 88, 0.55f, 2 });
        silence(out, 1323);
        noise(out, state, 0.18f, { 1323, 88, 0.45f, 2 });
    }
    silence(out, shutter_tail_samples);
    return out;
}

std::expected<void, std::string> synth_shutter_sound(platform::SoundOutput& output, std::string_view name)
{
    auto samples = synth_shutter_samples(name);
    return output.play_blocking(samples, shutter_rate_hz);
}

ShutterSound::ShutterSound(ShutterSoundSeams seams)
    : m_seams(std::move(seams))
{
}

void ShutterSound::load(std::string_view setting)
{
    std::lock_guard lock(m_mutex);
    m_current = setting.empty() ? std::string("kasha") : std::string(setting);
}

std::string ShutterSound::current() const
{
    std::lock_guard lock(m_mutex);
    return m_current && !m_current->empty() ? *m_current : std::string("kasha");
}

void ShutterSound::play() { start(current(), "[feedback] sound error: "); }

void ShutterSound::preview(std::string name) { start(std::move(name), "[feedback] preview error: "); }

void ShutterSound::alert(std::string name) { start(std::move(name), "[feedback] sound error: "); }

void ShutterSound::start(std::string name, std::string_view error_prefix)
{
    auto work = [output = m_seams.output, error_line = m_seams.error_line, name = std::move(name),
                    prefix = std::string(error_prefix)] {
        auto played = output ? synth_shutter_sound(*output, name)
                             : std::expected<void, std::string>(std::unexpected(
                                   std::string("audio stream open error: no audio output")));
        if (!played && error_line)
            error_line(prefix + played.error());
    };
    // Without an output the failure is known at once: no thread is started
    // that could outlive what it writes to.
    if (m_seams.spawn && m_seams.output)
        m_seams.spawn(std::move(work));
    else
        work();
}

}
