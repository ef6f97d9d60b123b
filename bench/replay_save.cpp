// The replay buffer at 1080p30: memory held for 30 s of an 8 Mbit/s H.264
// stream against 1.1 × bitrate × 30 s, and the time from a save request to a
// closed file beside ffmpeg copying the same last 30 s of the same stream,
// and beside joining the last 30 s that ffmpeg's segment muxer wrote.

#include "figures.h"
#include "hud/replay_buffer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Resident bytes of this process.
double resident_bytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

}

int main()
{
    auto dir = fs::temp_directory_path() / ("orvane-replay-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto source = dir / "screen.mp4";
    // A moving test picture, encoded as a screen recorder would: 1 s keyframe interval, constant 8 Mbit/s.
    if (!orvane::bench::run_tool({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30",
            "-t", "40", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-b:v", "8M", "-maxrate", "8M",
            "-bufsize", "8M", "-pix_fmt", "yuv420p", source.string() })) {
        std::fprintf(stderr, "ffmpeg could not make the test stream\n");
        return 1;
    }
    auto stream = orvane::platform::read_video_packets(source);
    if (!stream) {
        std::fprintf(stderr, "%s\n", stream.error().c_str());
        return 1;
    }
    std::size_t total = 0;
    for (const auto& p : stream->packets)
        total += p.data.size();
    const double seconds = double(stream->packets.back().pts_us - stream->packets.front().pts_us) / 1e6;
    const double bitrate_bytes = double(total) / seconds;
    const double before = resident_bytes();
    orvane::hud::ReplayRing ring(stream->info, std::chrono::seconds(30));
    for (auto p : stream->packets)
        ring.push(std::move(p));
    const double held = double(ring.buffered_bytes());
    const double grown = resident_bytes() - before;
    std::printf("stream: %.1f s, %.2f Mbit/s measured\n", seconds, bitrate_bytes * 8 / 1e6);
    std::printf("buffer for 30 s: %.1f MB of packets = %.3f x (bitrate x 30 s); goal <= 1.1\n", held / 1e6,
        held / (bitrate_bytes * 30));
    std::printf("resident growth while buffering: %.1f MB = %.3f x (bitrate x 30 s)\n", grown / 1e6,
        grown / (bitrate_bytes * 30));

    auto ours = dir / "ours.mp4";
    double ours_ms = orvane::bench::median_ms(5, [&] { (void)ring.save(ours); });
    auto theirs = dir / "theirs.mp4";
    double theirs_ms = orvane::bench::median_ms(5, [&] {
        orvane::bench::run_tool({ "ffmpeg", "-v", "error", "-y", "-sseof", "-30", "-i", source.string(), "-c", "copy",
            theirs.string() });
    });
    std::printf("save to a closed file: ours %.1f ms, ffmpeg stream copy of the last 30 s %.1f ms (ratio %.2f)\n",
        ours_ms, theirs_ms, ours_ms / theirs_ms);

    // A replay kept by ffmpeg's segment muxer: the stream goes on disk in
    // 1 s pieces as it is recorded (not timed: that is the buffering), and
    // the save joins the last 30 of them into one file.
    auto pieces = dir / "pieces";
    fs::create_directories(pieces);
    if (!orvane::bench::run_tool({ "ffmpeg", "-v", "error", "-y", "-i", source.string(), "-c", "copy", "-f", "segment",
            "-segment_time", "1", "-reset_timestamps", "1", (pieces / "%03d.ts").string() })) {
        std::fprintf(stderr, "ffmpeg's segment muxer failed\n");
        return 1;
    }
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(pieces))
        written.push_back(entry.path());
    std::sort(written.begin(), written.end());
    auto list = dir / "last.txt";
    {
        std::FILE* f = std::fopen(list.c_str(), "w");
        for (std::size_t i = written.size() > 30 ? written.size() - 30 : 0; f && i < written.size(); ++i)
            std::fprintf(f, "file '%s'\n", written[i].c_str());
        if (f)
            std::fclose(f);
    }
    auto joined = dir / "joined.mp4";
    double segment_ms = orvane::bench::median_ms(5, [&] {
        orvane::bench::run_tool({ "ffmpeg", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list.string(), "-c",
            "copy", joined.string() });
    });
    std::printf("save from ffmpeg's segment muxer (the last 30 of %zu one-second pieces joined) %.1f ms (ratio %.2f)\n",
        written.size(), segment_ms, ours_ms / segment_ms);
    fs::remove_all(dir);
    return 0;
}
