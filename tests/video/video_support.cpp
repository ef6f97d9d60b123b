#include "video_support.h"

#include "command_output.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace orvane::testing {

namespace {

    std::string shell_quote(const std::string& text)
    {
        std::string out = "'";
        for (char c : text)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    // The top 16 rows carry the frame number: 16 blocks, white for a set bit.
    std::string counter_filter(const Clip& clip)
    {
        std::string bits = "255*mod(floor(N/pow(2,floor(X*16/W))),2)";
        std::string band = fmt::format("geq=lum='if(lt(Y,16),{},p(X,Y))':cb='if(lt(Y,16),128,p(X,Y))':cr='if(lt(Y,16),128,p(X,Y))'", bits);
        std::string filter = "format=yuv420p," + band;
        if (clip.sparse)
            filter += ",select='lt(mod(n\\," + std::to_string(clip.fps) + ")\\,3)'";
        return filter;
    }

    std::string tone(const Clip& clip, int hz)
    {
        std::string expr = fmt::format("0.3*sin(2*PI*{}*t)", hz);
        if (clip.tone_from)
            expr = fmt::format("if(gte(t\\,{}),{},0)", *clip.tone_from, expr);
        return fmt::format("-f lavfi -i \"aevalsrc='{}':s=48000:c=stereo:d={}\"", expr, clip.seconds);
    }

}

bool run_ffmpeg(const std::string& arguments)
{
    return std::system(("ffmpeg -hide_banner -loglevel error -y " + arguments + " </dev/null").c_str()) == 0;
}

std::filesystem::path make_clip(const std::filesystem::path& folder, const std::string& name, const Clip& clip)
{
    auto path = folder / (name + "." + clip.extension);
    std::string inputs = fmt::format("-f lavfi -i testsrc2=size={}x{}:rate={}:duration={}", clip.width, clip.height, clip.fps, clip.seconds);
    std::string maps = "-map 0:v";
    int tracks = clip.sound ? 1 + clip.extra_tracks : 0;
    for (int t = 0; t < tracks; ++t) {
        inputs += " " + tone(clip, clip.tone_hz + 220 * t);
        maps += fmt::format(" -map {}:a", t + 1);
    }
    std::string video = fmt::format("-vf \"{}\" -c:v {} -g {}", counter_filter(clip), clip.video_codec, clip.gop);
    if (clip.video_codec == "libx264")
        video += fmt::format(" -preset ultrafast -bf {} -x264-params keyint={}:min-keyint={}:scenecut=0", clip.bframes, clip.gop, clip.gop);
    if (clip.video_codec == "libvpx")
        video += " -b:v 1M";
    if (clip.sparse)
        video += " -fps_mode vfr";
    std::string audio = tracks ? (clip.extension == "mkv" && clip.video_codec == "libvpx" ? " -c:a libvorbis" : " -c:a aac -b:a 128k") : "";
    bool made = run_ffmpeg(fmt::format("{} {} {}{} {}", inputs, maps, video, audio, shell_quote(path.string())));
    EXPECT_TRUE(made) << "ffmpeg could not make " << path;
    return made ? path : std::filesystem::path();
}

int frame_number(const std::vector<std::uint8_t>& bgra, int width, int height)
{
    int number = 0;
    if (height < 16 || bgra.size() < std::size_t(width) * 16 * 4)
        return -1;
    // The middle of each block, averaged: lossy generations blur its edges.
    const int half = std::max(1, width / 64);
    for (int bit = 0; bit < 16; ++bit) {
        int centre = (2 * bit + 1) * width / 32;
        int sum = 0, count = 0;
        for (int y = 4; y < 12; ++y)
            for (int x = centre - half; x <= centre + half; ++x) {
                const std::uint8_t* pixel = &bgra[(std::size_t(y) * width + std::size_t(x)) * 4];
                sum += pixel[0] + pixel[1] + pixel[2];
                count += 3;
            }
        number |= (sum > 128 * count ? 1 : 0) << bit;
    }
    return number;
}

std::vector<ProbedPacket> probed_packets(const std::filesystem::path& path, int index)
{
    auto text = command_output(fmt::format("ffprobe -v error -select_streams {} -show_packets -show_data_hash MD5 -print_format json {} 2>/dev/null",
        index, shell_quote(path.string())));
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    std::vector<ProbedPacket> out;
    if (parsed.is_discarded() || !parsed.contains("packets"))
        return out;
    auto seconds = [](const nlohmann::json& packet, const char* key) {
        return packet.contains(key) ? std::stod(packet[key].get<std::string>()) : 0.0;
    };
    for (const auto& packet : parsed["packets"])
        out.push_back({ seconds(packet, "pts_time"), seconds(packet, "dts_time"), seconds(packet, "duration_time"),
            packet.value("flags", "").find('K') != std::string::npos, packet.value("data_hash", "") });
    return out;
}

int stream_count(const std::filesystem::path& path, const std::string& type)
{
    auto text = command_output(fmt::format("ffprobe -v error -show_streams -print_format json {} 2>/dev/null", shell_quote(path.string())));
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    int count = 0;
    if (!parsed.is_discarded() && parsed.contains("streams"))
        for (const auto& stream : parsed["streams"])
            count += stream.value("codec_type", "") == type;
    return count;
}

double probed_duration(const std::filesystem::path& path)
{
    auto text = command_output(fmt::format("ffprobe -v error -show_format -print_format json {} 2>/dev/null", shell_quote(path.string())));
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("format") || !parsed["format"].contains("duration"))
        return 0;
    return std::stod(parsed["format"]["duration"].get<std::string>());
}

double tone_onset_seconds(const std::filesystem::path& path)
{
    auto raw = command_output(fmt::format("ffmpeg -hide_banner -loglevel error -i {} -map 0:a:0 -ac 1 -ar 48000 -f s16le - 2>/dev/null",
        shell_quote(path.string())));
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        int sample = std::int16_t(std::uint8_t(raw[i]) | std::uint8_t(raw[i + 1]) << 8);
        if (std::abs(sample) > 3277)
            return double(i / 2) / 48000.0;
    }
    return -1;
}

std::vector<int> decoded_counters(const std::filesystem::path& path, int width, int height, int limit)
{
    auto raw = command_output(fmt::format("ffmpeg -hide_banner -loglevel error -i {} -map 0:v:0 -fps_mode passthrough -frames:v {} -f rawvideo -pix_fmt bgra - 2>/dev/null",
        shell_quote(path.string()), limit));
    std::vector<int> counters;
    std::size_t frame = std::size_t(width) * height * 4;
    for (std::size_t at = 0; at + frame <= raw.size(); at += frame)
        counters.push_back(frame_number(std::vector<std::uint8_t>(raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + frame)), width, height));
    return counters;
}

}
