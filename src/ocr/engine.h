#pragma once

// Text recognition of a screen picture: its ink (text_blocks.h) cut into
// blocks of text (a table's block into the columns its rules divide, whose
// lines are put back together row by row), each enlarged for the engine
// without its rules, then read by one pass with
// the Japanese and English models loaded together, which reads each word
// of a mixed line in its own script, and (for the region flows) one pass of
// every other installed language, with the best-fitting result kept. The
// mixed reading is mended (in a picture that holds Japanese, a block read
// as one line of Latin, or such a line among lines of Japanese or one the
// engine is unsure of, is read again with the Japanese model first, and
// the surer reading kept; a short word one model read in a line of the
// other's script is read again by the other); a block's panes side by side
// are read as blocks of their own, without a list's icons. Both roads, the
// library's index and the region flows, read through here, so they share
// one engine setup and its mends. No state between calls: any thread, several
// calls at once; each call blocks its thread for the recognitions it runs,
// and a call given several threads reads its blocks on that many.

#include "pixels/rgba_image.h"
#include "platform/text_recognizer.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::decode {
struct DecodedImage;
}

namespace orvane::ocr {

struct InkImage;

// How a line read as Latin in a picture holding Japanese is read again:
// with the Japanese model first and the English one after it, or with the
// Japanese model alone, which reads Latin worse and so only lines the
// engine is unsure of.
enum class JapaneseFirst { english_after, alone };

// Longest sides under 2600 pixels are recognised at twice their size, never
// beyond the engine's largest side; gains of 5 % or less are skipped.
double enlargement_factor(std::uint32_t width, std::uint32_t height, std::uint32_t max_dimension);

// The lines joined by line feeds; empty lines before the first text leave
// no trace, later ones are kept.
std::string ocr_result_text(const std::vector<std::string>& lines);

struct OcrLanguageRun {
    std::string tag; // the pass's language tags joined by "+": "en-US+ja"
    std::string text;
    std::uint64_t score = 0; // letters and digits in text
};

// The result of the all-languages path among at least one run: a run whose
// non-Latin script clearly dominates, else the first qualifying run that
// reads English close to the best score, else the best score (the later on
// a tie).
std::string choose_language_run(const std::vector<OcrLanguageRun>& runs);

// The languages one engine pass reads together, the main one first.
struct RecognitionPass {
    std::vector<std::string> tags;
    bool operator==(const RecognitionPass&) const = default;
};

// Asked before each block is read; true ends the recognition early with
// "OCR recognition stopped" (the index stops when the program exits).
using StopRequested = std::function<bool()>;

class OcrEngine {
public:
    // `recognizer` must outlive the engine.
    explicit OcrEngine(const platform::TextRecognizer& recognizer);

    // The text of the image, decoded by the image decoders (within their
    // pixel limit), read on the calling thread. Fails with the decoder's or
    // the engine's text, or "no OCR engine: " and the reason when no
    // language can read it.
    std::expected<std::string, std::string> recognize_text(std::span<const std::uint8_t> encoded_image,
        bool all_languages, const StopRequested& stop_requested = {}) const;
    // As recognize_text, over an image its caller decoded: the encoded
    // bytes (a photograph's megabytes) need not be held while it is read.
    // The picture is let go once its ink is made.
    std::expected<std::string, std::string> recognize_decoded(
        decode::DecodedImage&& decoded, bool all_languages, const StopRequested& stop_requested = {}) const;

    // The text of a decoded picture, its lines joined by line feeds, block
    // after block; its blocks are read on up to `threads` threads (the
    // calling one among them). Fails as recognize_text does; a picture
    // without ink reads as empty text, without a recognition.
    std::expected<std::string, std::string> recognize_picture(const pixels::RgbaImage& picture, bool all_languages,
        unsigned threads, const StopRequested& stop_requested = {}) const;

    // The passes a recognition runs: English and Japanese together when
    // either is installed, then, with `all_languages`, every other
    // installed language alone, in the installed order. The English model
    // leads: the engine reads a word again with the Japanese one where the
    // English reading is unsure, which kana and kanji always are, so mixed
    // lines keep their Japanese, while English text is read about a sixth
    // faster than with the Japanese model first, and no worse.
    std::vector<RecognitionPass> passes(bool all_languages) const;

    // The factor recognize_text enlarges an image of this size by: 1.0 when
    // the gain is too small to be worth a resampling.
    double enlargement_for(std::uint32_t width, std::uint32_t height) const;

    // One entry per installed language: "Name (tag)", or the tag alone.
    std::vector<std::string> language_list() const;

    // No recognition follows soon: the models loaded and idle are let go.
    void release_idle_models() const { m_recognizer.release_idle_models(); }

private:
    std::optional<std::string> engine_for_language(std::string_view tag) const;
    // recognize_picture over the picture's ink (text_blocks.h), its blocks
    // enlarged by `factor`: the picture itself is no longer needed.
    std::expected<std::string, std::string> recognize_ink(InkImage ink, double factor, bool all_languages,
        unsigned threads, const StopRequested& stop_requested) const;
    // Each pass's text of the picture, or the first failure of its blocks.
    // The ink goes once it is cut into blocks.
    std::vector<std::expected<std::string, std::string>> read_passes(InkImage ink, double factor,
        const std::vector<RecognitionPass>& chosen, JapaneseFirst japanese_first, unsigned threads,
        const StopRequested& stop_requested) const;
    // The user's own language alone, when nothing else can be read.
    std::expected<std::string, std::string> read_profile_language(
        InkImage ink, double factor, unsigned threads) const;

    const platform::TextRecognizer& m_recognizer;
};

}
