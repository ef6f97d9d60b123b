#include "platform/mic_mix.h"

#include "platform/linux/av_streams.h"

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

namespace orvane::platform {

namespace {

    namespace fs = std::filesystem;
    using namespace av;

    // Decoded sound is handled ten seconds at a time: an hour-long recording
    // never sits in memory whole.
    constexpr std::int64_t chunk_us = 10'000'000;

    std::vector<std::int16_t> saturating_mix(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b)
    {
        std::vector<std::int16_t> mixed(std::min(a.size(), b.size()));
        for (std::size_t i = 0; i < mixed.size(); ++i)
            mixed[i] = std::int16_t(std::clamp(int(a[i]) + int(b[i]), -32768, 32767));
        return mixed;
    }

    const char* no_mic_sound = "マイク側に音声がありません";

    // The recording and the microphone's file, opened, with the
    // microphone's sound stream.
    struct MixInputs {
        InputPtr main;
        InputPtr mic;
        int mic_stream = -1;
    };

    std::expected<MixInputs, std::string> open_mix_inputs(const fs::path& recording, const fs::path& mic)
    {
        auto main = open_input(recording);
        if (!main)
            return std::unexpected(main.error());
        auto mic_input = open_input(mic);
        if (!mic_input)
            return std::unexpected(mic_input.error());
        int stream = first_audio(mic_input->get());
        if (stream < 0)
            return std::unexpected(std::string(no_mic_sound));
        return MixInputs { std::move(*main), std::move(*mic_input), stream };
    }

}

std::expected<void, std::string> mix_mic_track(
    const fs::path& recording, const fs::path& mic, const fs::path& output, const MixProgress& progress)
{
    auto inputs = open_mix_inputs(recording, mic);
    if (!inputs)
        return std::unexpected(inputs.error());
    const int mic_stream = inputs->mic_stream;
    int main_audio = first_audio(inputs->main.get());
    if (main_audio < 0)
        return std::unexpected(std::string("本体に音声がありません（ミックスできない）"));
    const AVCodecParameters* format = inputs->main->streams[main_audio]->codecpar;
    int rate = format->sample_rate > 0 ? format->sample_rate : 48000;
    int channels = format->ch_layout.nb_channels > 0 ? std::clamp(format->ch_layout.nb_channels, 1, 2) : 2;
    std::int64_t total_us = std::max(duration_us(inputs->main.get()), duration_us(inputs->mic.get()));
    if (total_us < 1)
        return std::unexpected(std::string("長さが取れません"));
    auto main_pcm = PcmReader::open(recording, rate, channels);
    if (!main_pcm)
        return std::unexpected(main_pcm.error());
    auto mic_pcm = PcmReader::open(mic, rate, channels);
    if (!mic_pcm)
        return std::unexpected(mic_pcm.error());

    return write_output(output, [&](AVFormatContext* out) -> std::expected<void, std::string> {
        AVFormatContext* in = inputs->main.get();
        std::map<int, AVStream*> main_targets;
        for (unsigned s = 0; s < in->nb_streams; ++s)
            if (in->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                main_targets[int(s)] = copy_stream(out, in->streams[s]);
        AacTrack mixed;
        if (auto opened = mixed.open(out, rate, channels); !opened)
            return opened;
        for (unsigned s = 0; s < in->nb_streams; ++s)
            if (in->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                main_targets[int(s)] = copy_stream(out, in->streams[s]);
        std::map<int, AVStream*> mic_targets { { mic_stream, copy_stream(out, inputs->mic->streams[mic_stream]) } };
        for (const auto& targets : { main_targets, mic_targets })
            for (const auto& [index, stream] : targets)
                if (!stream)
                    return std::unexpected(std::string("out of memory"));
        if (auto begun = begin(out, output); !begun)
            return begun;
        StreamCopier main_copy(std::move(inputs->main), main_targets);
        StreamCopier mic_copy(std::move(inputs->mic), mic_targets);
        std::int64_t frames_done = 0;
        for (std::int64_t t = 0; t < total_us; t += chunk_us) {
            std::int64_t until = std::min(total_us, t + chunk_us);
            std::int64_t frames = until * rate / 1'000'000 - frames_done;
            frames_done += frames;
            auto a = main_pcm->read(std::size_t(frames));
            if (!a)
                return std::unexpected(a.error());
            auto b = mic_pcm->read(std::size_t(frames));
            if (!b)
                return std::unexpected(b.error());
            if (auto written = mixed.write(out, saturating_mix(*a, *b)); !written)
                return written;
            if (auto copied = main_copy.copy_until(out, until); !copied)
                return copied;
            if (auto copied = mic_copy.copy_until(out, until); !copied)
                return copied;
            if (progress)
                progress(until / 1000, total_us / 1000);
        }
        if (auto finished = mixed.finish(out); !finished)
            return finished;
        for (auto* copier : { &main_copy, &mic_copy })
            if (auto copied = copier->copy_until(out, INT64_MAX); !copied)
                return copied;
        return end(out);
    });
}

std::expected<void, std::string> merge_mic_track(const fs::path& recording, const fs::path& mic, const fs::path& output)
{
    auto inputs = open_mix_inputs(recording, mic);
    if (!inputs)
        return std::unexpected(inputs.error());
    const int mic_stream = inputs->mic_stream;
    if (inputs->main->nb_streams == 0)
        return std::unexpected(std::string("本体にストリームがありません"));
    std::int64_t total_us = std::max(duration_us(inputs->main.get()), duration_us(inputs->mic.get()));
    return write_output(output, [&](AVFormatContext* out) -> std::expected<void, std::string> {
        std::map<int, AVStream*> main_targets;
        for (unsigned s = 0; s < inputs->main->nb_streams; ++s)
            if (!(main_targets[int(s)] = copy_stream(out, inputs->main->streams[s])))
                return std::unexpected(std::string("out of memory"));
        std::map<int, AVStream*> mic_targets { { mic_stream, copy_stream(out, inputs->mic->streams[mic_stream]) } };
        if (!mic_targets[mic_stream])
            return std::unexpected(std::string("out of memory"));
        if (auto begun = begin(out, output); !begun)
            return begun;
        StreamCopier main_copy(std::move(inputs->main), main_targets);
        StreamCopier mic_copy(std::move(inputs->mic), mic_targets);
        for (std::int64_t t = 0; t < total_us; t += chunk_us)
            for (auto* copier : { &main_copy, &mic_copy })
                if (auto copied = copier->copy_until(out, t + chunk_us); !copied)
                    return copied;
        for (auto* copier : { &main_copy, &mic_copy })
            if (auto copied = copier->copy_until(out, INT64_MAX); !copied)
                return copied;
        return end(out);
    });
}

}
