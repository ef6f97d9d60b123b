// The video engine beside ffmpeg on the same inputs, in one run, with ratios:
//   - a stream-copy cut of a 10-minute 1080p file beside `ffmpeg -ss A -to B
//     -c copy` (time, and whether the packets are the same bytes);
//   - a frame-exact cut between keyframes beside ffmpeg re-encoding the same
//     range (time, and the first frame's counter);
//   - a GIF export of 6 s of 640x360 at 15 fps beside palettegen and
//     paletteuse (SSIM against the source, size, time);
//   - an animated WebP export beside img2webp at the same quality (size,
//     time);
//   - a tone's onset after a cut and after a join, against where it belongs.
// The 10-minute file is made once and kept in the temporary folder.

#include "command_output.h"
#include "figures.h"
#include "platform/process.h"
#include "platform/video_encoder.h"
#include "video/concat.h"
#include "video/exports.h"
#include "video/keep_segments.h"
#include "video/temp_outputs.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

std::string output_of(const std::string& command) { return testing::command_output(command); }

bool shell(const std::string& command) { return std::system((command + " </dev/null").c_str()) == 0; }

double seconds_of(const std::function<void()>& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::uintmax_t size_of(const fs::path& path)
{
    std::error_code error;
    auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// A testsrc2 picture with the frame number drawn as 16 blocks (512x16) at the
// top left, white for a set bit; sound of a tone from `tone_from` seconds.
bool make_source(const fs::path& path, const std::string& size, int seconds, int gop, double tone_from)
{
    std::string counter = "geq=lum='255*mod(floor(N/pow(2,floor(X/32))),2)':cb=128:cr=128";
    return shell(fmt::format("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size={}:rate=30:duration={} "
                             "-f lavfi -i color=black:size=512x16:rate=30:duration={} "
                             "-f lavfi -i \"aevalsrc='if(gte(t\\,{}),0.3*sin(2*PI*440*t),0)':s=48000:c=stereo:d={}\" "
                             "-filter_complex \"[1:v]format=yuv420p,{}[c];[0:v][c]overlay=0:0,format=yuv420p[v]\" -map \"[v]\" -map 2:a "
                             "-c:v libx264 -preset veryfast -g {} -keyint_min {} -sc_threshold 0 -bf 2 -c:a aac -b:a 128k '{}'",
        size, seconds, seconds, tone_from, seconds, counter, gop, gop, path.string()));
}

// The counter of the first frame of `path` (decoded by ffmpeg).
int first_counter(const fs::path& path)
{
    auto raw = output_of(fmt::format("ffmpeg -hide_banner -loglevel error -i '{}' -frames:v 1 -vf crop=512:16:0:0 -f rawvideo -pix_fmt gray - 2>/dev/null", path.string()));
    if (raw.size() < 512 * 16)
        return -1;
    int number = 0;
    for (int bit = 0; bit < 16; ++bit) {
        int sum = 0;
        for (int y = 4; y < 12; ++y)
            for (int x = bit * 32 + 8; x < bit * 32 + 24; ++x)
                sum += std::uint8_t(raw[std::size_t(y) * 512 + std::size_t(x)]);
        number |= (sum > 128 * 8 * 16 ? 1 : 0) << bit;
    }
    return number;
}

// The payload hashes of the video packets of `path`, in order.
std::vector<std::string> packet_hashes(const fs::path& path)
{
    auto text = output_of(fmt::format("ffprobe -v error -select_streams v:0 -show_entries packet=data_hash -show_data_hash MD5 -of csv=p=0 '{}'", path.string()));
    std::vector<std::string> hashes;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            hashes.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return hashes;
}

// SSIM ("All") of `encoded` against `source` sampled at `fps` and scaled to width x height.
double ssim(const fs::path& encoded, const fs::path& source, int fps, int width, int height)
{
    auto text = output_of(fmt::format("ffmpeg -hide_banner -i '{}' -i '{}' -lavfi \"[1:v]fps={},scale={}:{}:flags=bilinear,format=yuv420p[r];[0:v]format=yuv420p[e];[e][r]ssim\" -f null - 2>&1",
        encoded.string(), source.string(), fps, width, height));
    auto at = text.rfind("All:");
    return at == std::string::npos ? 0 : std::stod(text.substr(at + 4));
}

double tone_onset(const fs::path& path)
{
    auto raw = output_of(fmt::format("ffmpeg -hide_banner -loglevel error -i '{}' -map 0:a:0 -ac 1 -ar 48000 -f s16le - 2>/dev/null", path.string()));
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        int sample = std::int16_t(std::uint8_t(raw[i]) | std::uint8_t(raw[i + 1]) << 8);
        if (std::abs(sample) > 3277)
            return double(i / 2) / 48000.0;
    }
    return -1;
}

// A part as the recorder writes one: 2 s of 30 fps video and 48 kHz stereo
// sound, `lead` frames of silence first (the rotation's), a tone from
// `tone_from` s of the recorded sound on.
bool write_recorder_part(const fs::path& path, std::uint64_t lead, double tone_from)
{
    auto encoder = platform::open_mp4_encoder(path, { .width = 320, .height = 240, .frame_rate = 30, .audio = platform::Mp4AudioSettings {} });
    if (!encoder)
        return false;
    if (lead && !(*encoder)->write_audio(std::vector<float>(lead * 2, 0.0f)))
        return false;
    std::vector<std::uint8_t> frame(320 * 240 * 4, 90);
    std::vector<float> chunk(1600 * 2);
    for (int n = 0; n < 60; ++n) {
        for (std::size_t i = 0; i < 1600; ++i) {
            double t = double(n * 1600 + int(i)) / 48000.0;
            chunk[i * 2] = chunk[i * 2 + 1] = t >= tone_from ? float(0.3 * std::sin(2 * M_PI * 440 * t)) : 0.0f;
        }
        if (!(*encoder)->write_video(frame, 320 * 4, std::int64_t(n) * 333'333) || !(*encoder)->write_audio(chunk))
            return false;
    }
    return bool((*encoder)->finish());
}

void ratio_line(const char* what, double ours, double peer, const char* unit)
{
    std::printf("  %-34s ours %9.3f %s  peer %9.3f %s  ratio %.2f\n", what, ours, unit, peer, unit, peer > 0 ? ours / peer : 0);
}

}

int main(int argc, char** argv)
{
    // Arguments name the parts to run ("copy", "exact", "gif", "webp", "onset", "join"); none: all.
    std::vector<std::string> wanted(argv + 1, argv + argc);
    auto runs = [&](const char* part) { return wanted.empty() || std::find(wanted.begin(), wanted.end(), part) != wanted.end(); };
    auto cache = fs::temp_directory_path() / "orvane-video-bench";
    auto work = cache / std::to_string(::getpid());
    fs::create_directories(work);
    video::TempOutputs temps(work / "index", platform::current_process_id());

    // 1. Stream-copy cut of a 10-minute 1080p file (keyframes every 10 s).
    auto long_source = cache / "ten-minutes-1080p-gop10.mp4";
    if ((runs("copy") || runs("exact")) && !fs::exists(long_source)) {
        std::printf("making the 10-minute 1080p source (once)...\n");
        if (!make_source(long_source, "1920x1080", 600, 300, 0)) {
            std::fprintf(stderr, "ffmpeg could not make the source\n");
            return 1;
        }
    }
    const std::uint64_t a_ms = 120'000, b_ms = 420'000; // both on a keyframe
    if (runs("copy")) {
    auto ours_copy = work / "copy_cut.mp4";
    auto peer_copy = work / "copy_peer.mp4";
    video::KeepOutcome copied;
    double ours_s = seconds_of([&] {
        std::ofstream(ours_copy).flush();
        copied = video::keep_segments(long_source, ours_copy, { { a_ms, b_ms } }, video::AudioSelection::all(), nullptr, temps).value_or(video::KeepOutcome {});
    });
    double peer_s = seconds_of([&] {
        shell(fmt::format("ffmpeg -hide_banner -loglevel error -y -ss {} -to {} -i '{}' -c copy '{}'", a_ms / 1000.0, b_ms / 1000.0,
            long_source.string(), peer_copy.string()));
    });
    auto ours_hashes = packet_hashes(ours_copy), peer_hashes = packet_hashes(peer_copy);
    std::size_t same = 0;
    std::map<std::string, int> peer_set;
    for (const auto& h : peer_hashes)
        ++peer_set[h];
    for (const auto& h : ours_hashes)
        if (peer_set[h]-- > 0)
            ++same;
    std::printf("stream-copy cut %.0f-%.0f s of 10 min 1080p (transcoded=%d)\n", a_ms / 1000.0, b_ms / 1000.0, copied.transcoded);
    ratio_line("time", ours_s, peer_s, "s");
    std::printf("  video packets: ours %zu, peer %zu, byte-identical in both %zu, in the same order %s\n", ours_hashes.size(),
        peer_hashes.size(), same, ours_hashes == peer_hashes ? "yes" : "no");
    }

    // 2. Frame-exact cut between keyframes of the same file.
    const std::uint64_t c_ms = 125'000; // 5 s after a keyframe, frame 3750
    if (runs("exact")) {
    auto ours_exact = work / "exact_cut.mp4";
    auto peer_exact = work / "exact_peer.mp4";
    video::KeepOutcome exact;
    double ours_s = seconds_of([&] {
        std::ofstream(ours_exact).flush();
        exact = video::keep_segments(long_source, ours_exact, { { c_ms, b_ms } }, video::AudioSelection::all(), nullptr, temps).value_or(video::KeepOutcome {});
    });
    double peer_s = seconds_of([&] {
        shell(fmt::format("ffmpeg -hide_banner -loglevel error -y -ss {} -to {} -i '{}' -c:v libx264 -preset veryfast -c:a aac '{}'",
            c_ms / 1000.0, b_ms / 1000.0, long_source.string(), peer_exact.string()));
    });
    std::printf("frame-exact cut from %.1f s (rebuilt=%d): first frame %d (asked %d), peer's first frame %d\n", c_ms / 1000.0,
        exact.rebuilt, first_counter(ours_exact), int(c_ms * 30 / 1000), first_counter(peer_exact));
    ratio_line("time beside a full re-encode", ours_s, peer_s, "s");
    }

    // 3. GIF export of 6 s of 640x360 at 15 fps.
    auto small_source = work / "small.mp4";
    if (!make_source(small_source, "640x360", 6, 30, 3.0))
        return 1;
    auto options = video::settle_export(std::nullopt, std::nullopt, {}, 15, 640);
    if (runs("gif")) {
    auto ours_gif = work / "ours.gif";
    auto peer_gif = work / "peer.gif";
    double ours_s = seconds_of([&] {
        auto exported = video::export_animation(video::ExportKind::gif, small_source, ours_gif, options, nullptr, {});
        if (!exported)
            std::fprintf(stderr, "gif export: %s\n", exported.error().c_str());
    });
    double peer_s = seconds_of([&] {
        shell(fmt::format("ffmpeg -hide_banner -loglevel error -y -i '{}' -vf \"fps=15,scale=640:-1:flags=bilinear,split[a][b];[a]palettegen[p];[b][p]paletteuse\" '{}'",
            small_source.string(), peer_gif.string()));
    });
    std::printf("GIF export, 6 s of 640x360 at 15 fps\n");
    ratio_line("time", ours_s, peer_s, "s");
    ratio_line("size", double(size_of(ours_gif)) / 1024, double(size_of(peer_gif)) / 1024, "KiB");
    ratio_line("SSIM against the source", ssim(ours_gif, small_source, 15, 640, 360), ssim(peer_gif, small_source, 15, 640, 360), " ");
    }

    // 4. Animated WebP beside img2webp at quality 80.
    if (runs("webp")) {
    auto ours_webp = work / "ours.webp";
    auto peer_webp = work / "peer.webp";
    auto frames = work / "frames";
    fs::create_directories(frames);
    shell(fmt::format("ffmpeg -hide_banner -loglevel error -y -i '{}' -vf fps=15 '{}/f%04d.png'", small_source.string(), frames.string()));
    double ours_s = seconds_of([&] {
        auto exported = video::export_animation(video::ExportKind::webp, small_source, ours_webp, options, nullptr, {});
        if (!exported)
            std::fprintf(stderr, "webp export: %s\n", exported.error().c_str());
    });
    double peer_s = seconds_of([&] {
        shell(fmt::format("img2webp -loop 0 -lossy -q 80 -m 3 -d 67 '{}'/f*.png -o '{}' >/dev/null 2>&1", frames.string(), peer_webp.string()));
    });
    std::printf("animated WebP export, the same 6 s at quality 80 (peer: img2webp from PNG frames made beforehand)\n");
    ratio_line("time", ours_s, peer_s, "s");
    ratio_line("size", double(size_of(ours_webp)) / 1024, double(size_of(peer_webp)) / 1024, "KiB");
    }

    // 5. A tone's onset after a cut: it sounds from 3.0 s, the cut keeps 2.0 s on.
    if (runs("onset")) {
    auto onset_cut = work / "onset_cut.mp4";
    std::ofstream(onset_cut).flush();
    (void)video::keep_segments(small_source, onset_cut, { { 2000, 6000 } }, video::AudioSelection::all(), nullptr, temps);
    std::printf("tone onset after a cut at 2.0 s: %.1f ms from where it belongs (1.000 s)\n", (tone_onset(onset_cut) - 1.0) * 1000);
    }

    // 6. A tone's onset after a join: it sounds 0.5 s into the second part.
    if (runs("join")) {
        auto first = work / "part-0001.mp4", second = work / "part-0002.mp4";
        if (write_recorder_part(first, 0, 99) && write_recorder_part(second, 1024, 0.5)) {
            for (bool notes : { false, true }) {
                auto joined = work / (notes ? "joined_rebuilt.mp4" : "joined_copied.mp4");
                std::optional<std::vector<platform::PartSound>> sounds;
                if (notes)
                    sounds = std::vector<platform::PartSound> { { 96'000, 0, 48'000 }, { 96'000, 1024, 48'000 } };
                auto length = video::concat_parts({ first, second }, sounds, joined, {});
                if (!length)
                    std::fprintf(stderr, "join: %s\n", length.error().c_str());
                std::printf("tone onset after a join (%s): %.1f ms from where it belongs (2.500 s)\n",
                    notes ? "sound rebuilt from the notes" : "sound copied", (tone_onset(joined) - 2.5) * 1000);
            }
        }
    }

    fs::remove_all(work);
    return 0;
}
