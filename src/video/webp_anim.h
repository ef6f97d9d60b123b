#pragma once

// An animated WebP made in memory from opaque frames of a fixed size: the
// editor's WebP export. Frames come as 32-bit pixels blue first (the decoded
// video's layout), each shown from its time stamp to the next one's, the
// last until the end given when finishing. Loops forever. One thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orvane::video {

class WebpAnimEncoder {
public:
    // `quality` 0..100 (lossy). Fails with "webp: config init failed",
    // "webp: invalid config", "webp: anim options init failed" or
    // "webp: anim encoder create failed".
    static std::expected<WebpAnimEncoder, std::string> open(std::uint32_t width, std::uint32_t height, float quality);
    WebpAnimEncoder(WebpAnimEncoder&&) noexcept;
    WebpAnimEncoder& operator=(WebpAnimEncoder&&) noexcept;
    ~WebpAnimEncoder();

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }

    // Adds `bgrx` (at least width x height x 4 bytes; more is ignored) at
    // `time_ms`. Fails with "webp: frame buffer too small", "webp: picture
    // init failed", "webp: import failed" or "webp: {encoder's text}".
    std::expected<void, std::string> add(std::span<const std::uint8_t> bgrx, std::int32_t time_ms);
    // The whole file, the last frame lasting until `end_ms`. Once; fails
    // with "webp: {encoder's text}" or "webp: empty output".
    std::expected<std::vector<std::uint8_t>, std::string> finish(std::int32_t end_ms);

private:
    struct Impl;
    explicit WebpAnimEncoder(std::unique_ptr<Impl> impl, std::uint32_t width, std::uint32_t height);
    std::unique_ptr<Impl> m_impl;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

}
