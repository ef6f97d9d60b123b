#include "video/source_check.h"

#include "library/face.h"
#include "video/texts.h"

namespace orvane::video {

std::expected<std::filesystem::path, std::string> admit_video_source(
    commands::StateRegistry& states, VideoEngine& engine, const std::string& source)
{
    if (auto admitted = library::admit_library_file(states, source); !admitted)
        return std::unexpected(admitted.error());
    const bool english = engine.english();
    std::error_code error;
    if (auto status = std::filesystem::status(source, error); error || !std::filesystem::exists(status))
        return std::unexpected(source_not_found.pick(english));
    if (auto probed = engine.probes.probe(source, english); !probed)
        return std::unexpected(probed.error());
    return std::filesystem::path(source);
}

std::string video_failure_text(VideoEngine& engine, const std::filesystem::path& source, std::string fallback)
{
    if (auto probed = engine.probes.probe(source, engine.english()); !probed)
        return probed.error();
    return fallback;
}

}
