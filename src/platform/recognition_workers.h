#pragma once

// Text recognition of encoded images in processes of our own: a helper
// (helpers/recognition) loads the Japanese and English models once and
// forks one worker per image, so every worker reads with the same model
// pages (copied only where written, which recognition does not do to the
// models) and the models count once in the memory of the process tree, not
// once per reader; all a worker took goes when its image is read. A
// worker's crash fails the one image it was reading. The helper and its
// workers end with the program, even when it is killed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace orvane::platform {

class RecognitionWorkers {
public:
    virtual ~RecognitionWorkers() = default;
    // The text of the image as the helper's engine reads a saved capture
    // (the index's reading, not yet cleaned), read by a worker of its own;
    // the helper is started on the first call. Fails
    // with the worker's error text, with "OCR recognition stopped" once
    // `stop_requested` (asked every 50 ms) said so, or with "OCR recognition
    // failed: ..." when the helper cannot be started or the worker ended
    // while reading. Any thread, several at once (one worker each).
    virtual std::expected<std::string, std::string> recognize(
        std::span<const std::uint8_t> encoded_image, const std::function<bool()>& stop_requested)
        = 0;
    // No call follows soon: the helper ends, and with it the models; while
    // a worker reads, when the last call returns.
    virtual void rest() = 0;
};

// The helper found beside the executable (the build tree), else in
// ../lib/orvane (installed).
std::unique_ptr<RecognitionWorkers> make_linux_recognition_workers();
std::unique_ptr<RecognitionWorkers> make_linux_recognition_workers(std::filesystem::path helper);

}
