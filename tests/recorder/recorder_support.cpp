#include "recorder/recorder_support.h"

#include "command_output.h"

#include "platform/video_encoder.h"

#include <fmt/format.h>
#include <gif_lib.h>
#include <webp/demux.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <csignal>
#include <fstream>
#include <sys/resource.h>

namespace orvane::testing {

namespace {

    std::int64_t monotonic_us()
    {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    }

}

nlohmann::json probe(const std::filesystem::path& path, bool packets)
{
    std::string command = "ffprobe -v error -print_format json -show_streams -show_format "
        + std::string(packets ? "-show_packets " : "") + "'" + path.string() + "' 2>/dev/null";
    auto parsed = nlohmann::json::parse(command_output(command), nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("streams"))
        return nullptr;
    return parsed;
}

const nlohmann::json* stream_of(const nlohmann::json& probed, const std::string& type)
{
    if (!probed.is_object())
        return nullptr;
    for (const auto& stream : probed["streams"])
        if (stream.value("codec_type", "") == type)
            return &stream;
    return nullptr;
}

double rational(const nlohmann::json& text)
{
    auto value = text.get<std::string>();
    auto slash = value.find('/');
    if (slash == std::string::npos)
        return std::stod(value);
    double den = std::stod(value.substr(slash + 1));
    return den == 0 ? 0 : std::stod(value.substr(0, slash)) / den;
}

std::vector<double> video_packet_times(const nlohmann::json& probed)
{
    const auto* video = stream_of(probed, "video");
    std::vector<double> times;
    if (!video)
        return times;
    int index = (*video)["index"];
    for (const auto& packet : probed["packets"])
        if (packet["stream_index"] == index && packet.contains("pts_time"))
            times.push_back(std::stod(packet["pts_time"].get<std::string>()));
    std::sort(times.begin(), times.end());
    return times;
}

std::expected<void, std::string> ToneFeed::start(std::function<void(recorder::AudioChunk&&)> on_chunk)
{
    m_thread = std::thread([this, on_chunk = std::move(on_chunk)] {
        std::int64_t first = monotonic_us();
        std::uint64_t frame = 0;
        for (std::uint64_t n = 0; !m_stop.load(); ++n) {
            recorder::AudioChunk chunk;
            chunk.pts_us = first + std::int64_t(n) * 10'000;
            chunk.samples.resize(480 * 2);
            for (std::size_t i = 0; i < 480; ++i, ++frame) {
                float value = 0.5f * std::sin(2.0 * M_PI * 440.0 * double(frame) / 48000.0);
                chunk.samples[i * 2] = chunk.samples[i * 2 + 1] = value;
            }
            if (m_tracks > 1) {
                recorder::AudioChunk mic = chunk;
                mic.track = 1;
                for (std::size_t i = 0; i < 480; ++i) {
                    float value = 0.5f * std::sin(2.0 * M_PI * 1000.0 * double(frame - 480 + i) / 48000.0);
                    mic.samples[i * 2] = mic.samples[i * 2 + 1] = value;
                }
                on_chunk(std::move(chunk));
                on_chunk(std::move(mic));
            } else {
                on_chunk(std::move(chunk));
            }
            m_chunks.fetch_add(1);
            std::int64_t due = first + std::int64_t(n + 1) * 10'000;
            std::int64_t wait = due - monotonic_us();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(wait));
        }
    });
    return {};
}

void ToneFeed::stop()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    m_before_bytes = limit.rlim_cur;
    limit.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_before_bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

std::vector<std::uint8_t> solid_frame(std::uint32_t width, std::uint32_t height, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    std::vector<std::uint8_t> frame(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = b;
        frame[i + 1] = g;
        frame[i + 2] = r;
        frame[i + 3] = 255;
    }
    return frame;
}

namespace {

    std::vector<float> tone(double hz, std::size_t frames)
    {
        std::vector<float> samples(frames * 2);
        for (std::size_t i = 0; i < frames; ++i)
            samples[i * 2] = samples[i * 2 + 1] = 0.3f * float(std::sin(2.0 * M_PI * hz * double(i) / 48000.0));
        return samples;
    }

}

void write_mp4(const std::filesystem::path& path, int frames, bool sound)
{
    constexpr std::uint32_t side = 64;
    platform::Mp4Settings settings { .width = side, .height = side, .frame_rate = 10 };
    if (sound)
        settings.audio = platform::Mp4AudioSettings {};
    auto encoder = platform::open_mp4_encoder(path, settings);
    ASSERT_TRUE(encoder) << encoder.error();
    auto frame = solid_frame(side, side, 40, 80, 120);
    auto sound_of_frame = tone(440.0, 4800);
    for (int n = 0; n < frames; ++n) {
        ASSERT_TRUE((*encoder)->write_video(frame, side * 4, std::int64_t(n) * 1'000'000));
        if (sound)
            ASSERT_TRUE((*encoder)->write_audio(sound_of_frame));
    }
    ASSERT_TRUE((*encoder)->finish());
}

void write_mic(const std::filesystem::path& path, int seconds, double hz)
{
    auto encoder = platform::open_m4a_encoder(path, {});
    ASSERT_TRUE(encoder) << encoder.error();
    auto second = tone(hz, 48000);
    for (int s = 0; s < seconds; ++s)
        ASSERT_TRUE((*encoder)->write_audio(second));
    ASSERT_TRUE((*encoder)->finish());
}

std::vector<std::int16_t> decoded_audio(const std::filesystem::path& file, int index, bool on_timeline)
{
    std::string command = fmt::format("ffmpeg -v error -i '{}' -map 0:a:{} {}-f s16le -ac 2 -ar 48000 -", file.string(),
        index, on_timeline ? "-af aresample=async=1:first_pts=0 " : "");
    std::vector<std::int16_t> samples;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return samples;
    std::int16_t buffer[4096];
    while (std::size_t got = std::fread(buffer, sizeof buffer[0], 4096, pipe))
        samples.insert(samples.end(), buffer, buffer + got);
    ::pclose(pipe);
    return samples;
}

double tone_level(const std::vector<std::int16_t>& samples, double hz, double from, double to)
{
    std::size_t first = std::size_t(from * 48000), last = std::min(std::size_t(to * 48000), samples.size() / 2);
    double re = 0, im = 0;
    for (std::size_t i = first; i < last; ++i) {
        double phase = 2.0 * M_PI * hz * double(i) / 48000.0;
        double value = samples[i * 2] / 32768.0;
        re += value * std::cos(phase);
        im += value * std::sin(phase);
    }
    std::size_t count = last > first ? last - first : 1;
    return 2.0 * std::sqrt(re * re + im * im) / double(count);
}

namespace {

    std::vector<double> piece_levels(const std::vector<std::int16_t>& samples, double hz, double from, double to)
    {
        constexpr double piece = 0.1;
        std::vector<double> levels;
        for (double at = from; at + piece <= to + 1e-9; at += piece)
            levels.push_back(tone_level(samples, hz, at, at + piece));
        return levels;
    }

}

double tone_level_throughout(const std::vector<std::int16_t>& samples, double hz, double from, double to)
{
    auto levels = piece_levels(samples, hz, from, to);
    if (levels.empty())
        return 0;
    std::nth_element(levels.begin(), levels.begin() + std::ptrdiff_t(levels.size() / 2), levels.end());
    return levels[levels.size() / 2];
}

double tone_level_anywhere(const std::vector<std::int16_t>& samples, double hz, double from, double to)
{
    auto levels = piece_levels(samples, hz, from, to);
    return levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
}

int run_command(const std::string& command) { return std::system(command.c_str()); }

GifFacts read_gif(const std::filesystem::path& path)
{
    GifFacts facts;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif)
        return facts;
    if (DGifSlurp(gif) == GIF_OK) {
        facts.width = gif->SWidth;
        facts.height = gif->SHeight;
        for (int i = 0; i < gif->ImageCount; ++i) {
            GraphicsControlBlock control {};
            DGifSavedExtensionToGCB(gif, i, &control);
            facts.delays.push_back(control.DelayTime);
            const auto& desc = gif->SavedImages[i].ImageDesc;
            facts.frame_areas.push_back(desc.Width * desc.Height);
            for (int e = 0; e < gif->SavedImages[i].ExtensionBlockCount; ++e)
                facts.loop_extension |= gif->SavedImages[i].ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE;
        }
    }
    DGifCloseFile(gif, &error);
    return facts;
}

std::vector<int> webp_timestamps(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    WebPData data { reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() };
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    std::vector<int> times;
    if (!decoder)
        return times;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp))
            break;
        times.push_back(timestamp);
    }
    WebPAnimDecoderDelete(decoder);
    return times;
}

}
