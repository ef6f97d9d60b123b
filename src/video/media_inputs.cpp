#include "video/media_inputs.h"

namespace orvane::video {

std::optional<int> first_stream_of(const platform::MediaInput& input, platform::MediaKind kind)
{
    for (const auto& stream : input.streams())
        if (stream.kind == kind)
            return stream.index;
    return std::nullopt;
}

std::expected<SingleStream, std::string> open_first_stream(const std::filesystem::path& path, platform::MediaKind kind)
{
    auto input = platform::open_media_input(path);
    if (!input)
        return std::unexpected(input.error());
    auto stream = first_stream_of(**input, kind);
    if (!stream)
        return std::unexpected(platform::missing_stream_text(kind));
    (*input)->select({ *stream });
    return SingleStream { std::move(*input), *stream };
}

}
