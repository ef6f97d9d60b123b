#pragma once

// An animated GIF written frame by frame, each frame with a palette of its
// own: its exact colours when there are few enough, else one made by
// NeuQuant. Quantising runs ahead on helper threads, so the
// caller (a capture thread, an export worker) hands a frame over and goes
// on; frames are written in the order they came. The file goes through an
// 8 KiB buffer on a descriptor of its own, so the writer knows which bytes
// reached it: when a write fails (a full disk) the file is cut back to the
// last whole frame and closed readable, and later frames are refused.
//
// Two layouts: every frame whole, disposed to the background, or each frame
// only where it differs from what is on show, the rest transparent (a
// recording and an export, whose frames mostly repeat their neighbours: the
// still screen is stored once, and each later frame's palette is made over
// only the pixels that changed since they were last stored, so its colours
// serve what changed; a band of the still screen, the bands in turn, shares
// it, so that the still screen comes nearer its source than the first
// frame's palette brought it).

#include "pixels/rgba_image.h"

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::pixels {

struct GifOptions {
    enum class Layout {
        whole_frames,
        changed_pixels,
    };
    Layout layout = Layout::whole_frames;
    bool loop_forever = false; // no loop extension: shown once
    int sample_factor = 1; // NeuQuant's, 1 the most exact
    unsigned helper_threads = 2;
};

class GifAnimation {
public:
    // Creates (or truncates) `path`; fails with the system's text.
    static std::expected<std::unique_ptr<GifAnimation>, std::string> create(
        const std::filesystem::path& path, const GifOptions& options);
    ~GifAnimation();

    // The next frame (all frames as large as the first), shown for
    // `delay_cs` hundredths of a second. Waits only while as many frames as
    // there are helpers are still being quantised. Fails with the encoder's
    // or the system's text; the file is then unusable.
    std::expected<void, std::string> add(RgbaImage frame, std::uint32_t delay_cs);
    // Writes what is queued and completes the file (after a failed write,
    // with the frames written whole before it). Once; "no frames" when none
    // was written whole.
    std::expected<void, std::string> finish();
    // The frames in the file whole so far.
    std::uint64_t whole_frames() const { return m_frames; }

private:
    struct Quantised;
    GifAnimation(int fd, const GifOptions& options);
    std::vector<std::uint8_t> marks_of(const RgbaImage& frame);
    std::expected<void, std::string> write_oldest();
    std::expected<void, std::string> write(const Quantised& frame);
    static int output(void* file, const std::uint8_t* bytes, int length);
    bool flush();

    void* m_gif = nullptr; // giflib's file
    int m_fd = -1;
    GifOptions m_options;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_bytes = 0; // in the file so far
    std::uint64_t m_whole_bytes = 0; // up to the end of the last whole frame
    std::optional<std::string> m_failure;
    std::deque<std::future<std::shared_ptr<Quantised>>> m_queue;
    std::vector<std::uint8_t> m_shown; // RGB of what is on show (changed-pixel layout)
    // RGB of each pixel's source when it was last handed to a palette.
    std::vector<std::uint8_t> m_stored;
    std::uint64_t m_frames_marked = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint64_t m_frames = 0;
};

}
