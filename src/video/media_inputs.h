#pragma once

// Opening a file's packets for one question: the input with only its first
// stream of a kind selected.

#include "platform/media_files.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orvane::video {

// The index of the first stream of `kind`, if any.
std::optional<int> first_stream_of(const platform::MediaInput& input, platform::MediaKind kind);

struct SingleStream {
    std::unique_ptr<platform::MediaInput> input;
    int stream = -1;
};
// Fails with the platform's text, or its missing-stream text.
std::expected<SingleStream, std::string> open_first_stream(const std::filesystem::path& path, platform::MediaKind kind);

}
