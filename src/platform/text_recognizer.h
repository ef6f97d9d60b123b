#pragma once

// Text recognition of a decoded image by the installed recognition models.
// Each language is one model; a call runs one or several models loaded
// together over one block of text on the calling thread alone (the engine's
// own worker threads are capped at one, so concurrent calls never
// oversubscribe a busy machine). Any thread; concurrent calls are safe (each
// uses a model instance of its own).

#include "pixels/rgba_image.h"

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

// One line the engine read and the rows of the image it stands on,
// [top, bottom); both 0 when the engine gave no place.
struct RecognizedLine {
    std::string text;
    std::uint32_t top = 0, bottom = 0;
    float confidence = 0; // the engine's, 0 to 100
    // Its least sure word's confidence, and that of its least sure word of
    // kana or kanji (or of a short Latin word beside them, which may be
    // kanji misread); 100 where there is none. A line may read as sure on
    // the whole with one kanji misread at 27.
    float weakest_word = 100, weakest_japanese_word = 100;
    bool operator==(const RecognizedLine&) const = default;
};

// A picture of one level a pixel, opaque (255 white), as a block of text
// cut from a screen is: a quarter of its four-byte form.
struct GreyPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> levels; // row by row
};

struct RecognizerLanguage {
    std::string tag; // a language tag: "en-US", "ja"
    std::string display_name; // English name, "" when unknown
};

// Asked while a recognition runs (after each word it reads); true ends it
// early. Empty: the recognition runs to its end.
using StopRequested = std::function<bool()>;

// A block's first reading, whose words are read again only once it is
// finished: a caller reading many blocks on several threads finishes them
// once every block had its first reading, and the models that read the
// words again then load in place of the first reading's, not beside them.
class FirstReading {
public:
    virtual ~FirstReading() = default;
    // The block's lines, as recognize_grey_lines gives them; called once.
    virtual std::expected<std::vector<RecognizedLine>, std::string> finish(const StopRequested& stop_requested) = 0;
};

// A reading with nothing left to read again.
class FinishedReading final : public FirstReading {
public:
    explicit FinishedReading(std::vector<RecognizedLine> lines)
        : m_lines(std::move(lines))
    {
    }
    std::expected<std::vector<RecognizedLine>, std::string> finish(const StopRequested&) override
    {
        return std::move(m_lines);
    }

private:
    std::vector<RecognizedLine> m_lines;
};

class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // The installed languages in a fixed order (their model files' order);
    // empty when none is installed or the engine cannot be loaded.
    virtual std::vector<RecognizerLanguage> languages() const = 0;
    // The recognised lines of `image`, one block of text (lines one under
    // another, as a panel or a paragraph holds them), top to bottom, each
    // without its line break (a line may be empty), with its place. `tags` names the
    // languages read in this one pass, the first the main one: a line of
    // several scripts is read with the model that fits each of its words.
    // Fails with "unknown OCR language: <tag>" (also for no tag), the
    // engine's load failure ("OCR engine unavailable: ...") or its
    // recognition failure, or with "OCR recognition stopped" once
    // `stop_requested` said so. Blocks the caller for the recognition.
    virtual std::expected<std::vector<RecognizedLine>, std::string> recognize_lines(const pixels::RgbaImage& image,
        std::span<const std::string> tags, const StopRequested& stop_requested) const = 0;
    // As recognize_lines, over a grey picture: the recogniser holds a
    // quarter of a colour picture's bytes, and lets go of it as soon as its
    // engine holds a copy of its own where no word of the pass can be read
    // again (a pass of one model, or one the English model does not lead).
    // A recogniser that reads only colour pictures gets the same levels as
    // one.
    virtual std::expected<std::vector<RecognizedLine>, std::string> recognize_grey_lines(
        GreyPicture picture, std::span<const std::string> tags, const StopRequested& stop_requested) const
    {
        pixels::RgbaImage image { picture.width, picture.height, {} };
        image.pixels.reserve(picture.levels.size() * 4);
        for (auto level : picture.levels)
            image.pixels.insert(image.pixels.end(), { level, level, level, 255 });
        return recognize_lines(image, tags, stop_requested);
    }
    // As recognize_grey_lines, its words read again at finish: fails as it
    // does for the first reading, and finish for the words read again.
    virtual std::expected<std::unique_ptr<FirstReading>, std::string> read_first(
        GreyPicture picture, std::span<const std::string> tags, const StopRequested& stop_requested) const
    {
        auto lines = recognize_grey_lines(std::move(picture), tags, stop_requested);
        if (!lines)
            return std::unexpected(lines.error());
        return std::make_unique<FinishedReading>(std::move(*lines));
    }
    // The largest image side the engine takes.
    virtual std::uint32_t max_image_dimension() const = 0;
    // No recognition follows soon: loaded models not in use are let go now
    // rather than after the engine's quiet time. Any thread.
    virtual void release_idle_models() const { }
    // Loads the models of a pass of `tags` now rather than at the first
    // call that needs them, with each model alone that reads the pass's
    // words again: a process that forks its readers loads them once for
    // all. Fails as recognize_lines does.
    virtual std::expected<void, std::string> load_models(std::span<const std::string>) const { return {}; }
};

// What a recogniser does with the models no call used for a while.
enum class IdleModels {
    released, // after a quiet time, or at release_idle_models
    kept, // for the recogniser's life, and no thread of its own is started
};

// Models are read from $TESSDATA_PREFIX when set, else the system's data
// folder. Loading the engine is deferred to the first call.
std::unique_ptr<TextRecognizer> make_linux_text_recognizer(IdleModels idle = IdleModels::released);

}
