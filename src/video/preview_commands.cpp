#include "video/preview_commands.h"

#include "base/logs.h"
#include "commands/owner_13.generated.h"
#include "library/face.h"
#include "video/frames.h"
#include "video/probes.h"
#include "video/source_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace orvane::video {

std::uint32_t frame_width(std::optional<std::uint32_t> asked) { return asked ? std::clamp<std::uint32_t>(*asked, 48, 1280) : 480; }

std::uint32_t filmstrip_width(std::optional<std::uint32_t> asked)
{
    return asked ? std::clamp<std::uint32_t>(*asked, 48, 640) : 160;
}

void fill_preview_commands(
    commands::ModuleFill& fill, commands::StateRegistry& states, std::shared_ptr<VideoEngine> engine, platform::Opener* opener)
{
    using commands::Result;
    auto* registry = &states;
    ORVANE_BODY(fill, video_probe) = [registry, engine](commands::VideoProbeArgs&& args) -> Result<commands::VideoProbe> {
        if (auto admitted = library::admit_library_file(*registry, args.path); !admitted)
            return std::unexpected(admitted.error());
        auto probed = engine->probes.probe(args.path, engine->english());
        if (!probed)
            return std::unexpected(probed.error());
        const VideoProbe& p = probed->first;
        return commands::VideoProbe { p.width, p.height, p.duration_ms, p.fps, p.audio_tracks };
    };
    ORVANE_BODY(fill, video_frame_at) = [registry, engine](commands::VideoFrameAtArgs&& args) -> Result<std::string> {
        if (auto admitted = library::admit_library_file(*registry, args.path); !admitted)
            return std::unexpected(admitted.error());
        auto frame = extract_frame(args.path, args.ms, frame_width(args.max_width));
        if (!frame)
            return std::unexpected(video_failure_text(*engine, args.path, std::move(frame.error())));
        return frame;
    };
    ORVANE_BODY(fill, video_filmstrip) = [registry](commands::VideoFilmstripArgs&& args) -> Result<std::vector<std::string>> {
        if (auto admitted = library::admit_library_file(*registry, args.path); !admitted)
            return std::unexpected(admitted.error());
        const auto began = std::chrono::steady_clock::now();
        std::uint32_t count = args.count.value_or(10);
        auto frames = filmstrip_frames(args.path, count, filmstrip_width(args.max_width));
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
        std::string summary = frames ? fmt::format("{} frames ({} empty)", frames->size(),
                                           std::count_if(frames->begin(), frames->end(), [](const std::string& url) { return url.empty(); }))
                                     : "ERR " + frames.error();
        base::geom_log(fmt::format("[video-editor] filmstrip {} x{} in {}ms -> {}", std::filesystem::path(args.path).filename().string(),
            count, elapsed, summary));
        return frames;
    };
    ORVANE_BODY(fill, video_open) = [registry, opener](commands::VideoOpenArgs&& args) -> Result<void> {
        if (auto admitted = library::admit_library_file(*registry, args.path); !admitted)
            return std::unexpected(admitted.error());
        auto opened = opener ? opener->open_path(args.path) : std::unexpected(std::string("no desktop opener"));
        if (!opened)
            return std::unexpected(fmt::format("開けませんでした: {}", opened.error()));
        return {};
    };
}

}
