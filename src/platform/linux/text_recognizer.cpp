#include "platform/text_recognizer.h"

#include "platform/linux/recognizer_pool.h"
#include "platform/linux/word_gaps.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

namespace orvane::platform {

namespace {

    namespace fs = std::filesystem;

    // The engine library is opened at run time, after its thread cap is in the
    // environment: its OpenMP runtime reads OMP_THREAD_LIMIT once, when it is
    // loaded. A call spread over every core (its threads spin while they
    // wait) is far slower on a loaded machine than one on a single core.
    std::expected<EngineApi, std::string> load_engine_api()
    {
        setenv("OMP_THREAD_LIMIT", "1", 0);
        void* library = dlopen("libtesseract.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            return std::unexpected(
                std::string("OCR engine unavailable: ") + (why ? why : "libtesseract.so.5"));
        }
        EngineApi api;
        std::string missing;
        auto bind = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
            if (!slot && missing.empty())
                missing = name;
        };
        bind(api.create, "TessBaseAPICreate");
        bind(api.destroy, "TessBaseAPIDelete");
        bind(api.init, "TessBaseAPIInit4");
        bind(api.set_variable, "TessBaseAPISetVariable");
        bind(api.set_page_seg_mode, "TessBaseAPISetPageSegMode");
        bind(api.set_image, "TessBaseAPISetImage");
        bind(api.set_resolution, "TessBaseAPISetSourceResolution");
        bind(api.recognize, "TessBaseAPIRecognize");
        bind(api.iterator, "TessBaseAPIGetIterator");
        bind(api.iterator_text, "TessResultIteratorGetUTF8Text");
        bind(api.iterator_next, "TessResultIteratorNext");
        bind(api.iterator_delete, "TessResultIteratorDelete");
        bind(api.page_iterator, "TessResultIteratorGetPageIteratorConst");
        bind(api.bounding_box, "TessPageIteratorBoundingBox");
        bind(api.confidence, "TessResultIteratorConfidence");
        bind(api.word_language, "TessResultIteratorWordRecognitionLanguage");
        bind(api.delete_text, "TessDeleteText");
        bind(api.clear, "TessBaseAPIClear");
        bind(api.monitor_create, "TessMonitorCreate");
        bind(api.monitor_delete, "TessMonitorDelete");
        bind(api.monitor_set_cancel, "TessMonitorSetCancelFunc");
        bind(api.monitor_set_cancel_this, "TessMonitorSetCancelThis");
        if (!missing.empty())
            return std::unexpected("OCR engine unavailable: no symbol " + missing);
        // When another library of the process brought the OpenMP runtime in
        // first, the variable came too late; no active parallel level on the
        // calling thread has the same effect (see recognize_once).
        api.set_max_active_levels
            = reinterpret_cast<void (*)(int)>(dlsym(library, "omp_set_max_active_levels"));
        return api;
    }

    const std::expected<EngineApi, std::string>& engine_api()
    {
        static const std::expected<EngineApi, std::string> api = load_engine_api();
        return api;
    }

    struct KnownLanguage {
        std::string_view model;
        std::string_view tag;
        std::string_view name;
    };

    // Model names to language tags; a model not listed keeps its own name as
    // its tag.
    constexpr KnownLanguage known_languages[] = {
        { "eng", "en-US", "English (United States)" },
        { "jpn", "ja", "Japanese" },
        { "jpn_vert", "ja-vert", "Japanese (vertical)" },
        { "chi_sim", "zh-Hans", "Chinese (Simplified)" },
        { "chi_tra", "zh-Hant", "Chinese (Traditional)" },
        { "kor", "ko", "Korean" },
        { "deu", "de-DE", "German" },
        { "fra", "fr-FR", "French" },
        { "spa", "es-ES", "Spanish" },
        { "ita", "it-IT", "Italian" },
        { "por", "pt-BR", "Portuguese" },
        { "rus", "ru-RU", "Russian" },
        { "ukr", "uk-UA", "Ukrainian" },
        { "nld", "nl-NL", "Dutch" },
        { "pol", "pl-PL", "Polish" },
        { "tur", "tr-TR", "Turkish" },
        { "ara", "ar", "Arabic" },
        { "tha", "th", "Thai" },
        { "vie", "vi", "Vietnamese" },
        { "ell", "el", "Greek" },
        { "heb", "he", "Hebrew" },
        { "hin", "hi", "Hindi" },
        { "ind", "id", "Indonesian" },
    };

    // Model files that are no language of text.
    bool is_helper_model(std::string_view model)
    {
        return model == "osd" || model == "equ";
    }

    fs::path data_folder()
    {
        if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix)
            return prefix;
        return "/usr/share/tesseract-ocr/5/tessdata";
    }

    struct Model {
        std::string name; // the model file's stem: "eng"
        RecognizerLanguage language;
    };

    std::vector<Model> installed_models(const fs::path& folder)
    {
        std::vector<Model> models;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            if (it->path().extension() != ".traineddata")
                continue;
            std::string stem = it->path().stem().string();
            if (is_helper_model(stem))
                continue;
            Model model { stem, { stem, "" } };
            for (const auto& known : known_languages)
                if (known.model == stem)
                    model.language = { std::string(known.tag), std::string(known.name) };
            models.push_back(std::move(model));
        }
        std::sort(
            models.begin(), models.end(), [](const Model& a, const Model& b) { return a.name < b.name; });
        return models;
    }

    constexpr const char* stopped_text = "OCR recognition stopped";
    // Long enough for a batch's next call, or the region flows' next block,
    // to find its model loaded; short enough that a region's recognition
    // (two instances of each model it read with on two cores, 50 MB for the
    // English and Japanese pair alone) is let go a few seconds after its
    // answer rather than held while the user reads it.
    constexpr std::chrono::seconds idle_release { 3 };
    // Longer words are read again too seldom to be worth a recognition
    // each: the later model's misreadings of Latin are short words, in a
    // line of Latin words an option or a unit, in a line of Japanese a
    // name ("Wi-Fi", "USB").
    constexpr std::size_t max_word_read_again_in_latin = 4;
    constexpr std::size_t max_word_read_again_in_japanese = 8;
    // The Japanese model is surer of Latin glyphs than the English one is
    // of the same glyphs ("812" at 92 against 72, "1.2" at 90 against 68),
    // so beside its reading the English model's counts when fairly sure and
    // at most this much less sure.
    constexpr float min_latin_confidence = 60;
    constexpr float japanese_model_latin_lead = 25;
    // The English model, asked first, reads a Japanese word of one or two
    // glyphs as short Latin ("5階" as "SH" at 86, "佐藤、" as "AR." at 47),
    // which the engine keeps without asking the Japanese model; Latin it
    // is sure of (90 and above) is real. The Japanese model in turn reads a
    // lone Latin glyph as kana ("{" as "て" at 45), where its real kana
    // stand at 80 and above.
    constexpr std::size_t max_latin_read_as_japanese = 4;
    constexpr float sure_latin_confidence = 90;
    constexpr std::size_t max_kana_read_as_latin = 2;
    constexpr std::size_t max_full_width_punctuation = 2;
    constexpr float sure_kana_confidence = 70;

    // A word the engine read, the model that read it and where it stands.
    struct ReadWord {
        std::string text, model;
        float confidence = 0;
        int left = 0, top = 0, right = 0, bottom = 0;
        // What stands between it and the next word of its line.
        std::string joint = " ";
    };
    struct ReadLine {
        RecognizedLine line;
        std::vector<ReadWord> words;
    };

    bool plain_ascii(std::string_view text)
    {
        return !text.empty() && std::ranges::all_of(text, [](char c) { return c > ' ' && c < 0x7f; });
    }

    std::vector<SpacedWord> spaced_words(const ReadLine& read)
    {
        std::vector<SpacedWord> spaced;
        for (const auto& word : read.words)
            spaced.push_back({ word.text, word.left, word.right, word.bottom });
        return spaced;
    }

    // The words' texts joined by spaces, as the engine joins a line's.
    std::string joined_words(const std::vector<SpacedWord>& words)
    {
        std::string joined;
        for (const auto& word : words)
            joined += (joined.empty() ? "" : " ") + word.text;
        return joined;
    }

    // What the engine's text of the line puts between each word and the
    // next: a space, or nothing (between kana and kanji); none when the text
    // is not its words in order with at most a space between them (a word
    // the engine placed on no line).
    std::optional<std::vector<std::string>> separators(const ReadLine& read)
    {
        const auto& text = read.line.text;
        std::vector<std::string> out;
        std::size_t at = 0;
        for (std::size_t w = 0; w < read.words.size(); ++w) {
            if (w > 0) {
                const bool spaced = text.compare(at, 1, " ") == 0;
                out.push_back(spaced ? " " : "");
                at += spaced ? 1 : 0;
            }
            const auto& word = read.words[w].text;
            if (text.compare(at, word.size(), word) != 0)
                return std::nullopt;
            at += word.size();
        }
        if (at != text.size())
            return std::nullopt;
        return out;
    }

    // The line with the underscores the engine left out of its word gaps
    // (word_gaps.h), its words joined where an underscore joins them;
    // elsewhere they stay as the engine's text parts them. A line whose
    // text is not its words in order (separators) is left as it is.
    // `limit`: the next line's top.
    void mend_underscores(ReadLine& read, int limit, const InkMask& ink)
    {
        auto& words = read.words;
        if (words.size() < 2 || read.line.bottom <= read.line.top)
            return;
        const auto spaced = spaced_words(read);
        const auto gaps = word_gaps(spaced, int(read.line.top), int(read.line.bottom), limit, ink);
        const auto apart = separators(read);
        if (!apart || std::ranges::all_of(gaps, [](const std::string& gap) { return gap == " "; }))
            return;
        std::vector<ReadWord> mended { words.front() };
        std::string text = words.front().text;
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            const auto& gap = gaps[i];
            auto next = words[i + 1];
            text += (gap == " " ? (*apart)[i] : gap) + next.text;
            const auto space = gap.find(' ');
            auto& last = mended.back();
            // Between kana or kanji and what the English model read beside
            // them, an underscore keeps the words apart: the English
            // reading may be of kanji, and read again in Japanese.
            const bool english_beside = last.model == "eng" || next.model == "eng";
            if (space == std::string::npos && english_beside
                && (!plain_ascii(last.text) || !plain_ascii(next.text))) {
                last.joint = gap;
                mended.push_back(std::move(next));
                continue;
            }
            if (space == std::string::npos) {
                last.text += gap + next.text;
                last.right = next.right;
                last.top = std::min(last.top, next.top);
                last.bottom = std::max(last.bottom, next.bottom);
                last.confidence = std::min(last.confidence, next.confidence);
                continue;
            }
            last.text += gap.substr(0, space);
            const auto rest = gap.substr(space + 1);
            if (rest.ends_with(' ')) {
                // An underscore alone between two spaces is a word of its own.
                mended.push_back({ rest.substr(0, rest.size() - 1), last.model, last.confidence, last.right,
                    last.top, next.left, last.bottom });
            } else {
                next.text = rest + next.text;
            }
            mended.push_back(std::move(next));
        }
        read.line.text = std::move(text);
        words = std::move(mended);
    }

    // The width of a character across the block's lines: a line of code
    // may hold too few words to measure its own. Words with underscores or
    // "=" may be read a glyph short and so measure too wide a character;
    // the others do when there are any.
    double block_character_width(const std::vector<ReadLine>& lines)
    {
        std::vector<SpacedWord> all, without_runs;
        for (const auto& read : lines)
            std::ranges::move(spaced_words(read), std::back_inserter(all));
        std::ranges::copy_if(all, std::back_inserter(without_runs),
            [](const SpacedWord& word) { return word.text.find_first_of("_=") == std::string::npos; });
        const double width = character_width(without_runs);
        return width > 0 ? width : character_width(all);
    }

    // The line with the runs of touching glyphs the engine read too short
    // (word_gaps.h, full_runs). A line whose text is not its words joined
    // by spaces is left as it is.
    void mend_runs(ReadLine& read, double width, int limit, const InkMask& ink)
    {
        if (read.words.empty() || read.line.bottom <= read.line.top)
            return;
        auto spaced = spaced_words(read);
        if (joined_words(spaced) != read.line.text)
            return;
        const auto full = full_runs(spaced, width, int(read.line.top), int(read.line.bottom), limit, ink);
        for (std::size_t w = 0; w < read.words.size(); ++w)
            read.words[w].text = spaced[w].text = full[w];
        read.line.text = joined_words(spaced);
    }

    // The line with the names the engine parted at a mark (word_gaps.h,
    // parted_names) whole again: "config. yaml" as the picture shows it,
    // "config.yaml". The words stay apart, each to be read again on its
    // own, with nothing between them. A line whose text is not its words
    // in order (separators) is left as it is.
    void mend_parted_names(ReadLine& read, double width, const InkMask& ink)
    {
        if (read.words.size() < 2 || read.line.bottom <= read.line.top)
            return;
        const auto apart = separators(read);
        if (!apart)
            return;
        const auto parted
            = parted_names(spaced_words(read), width, int(read.line.top), int(read.line.bottom), ink);
        if (std::ranges::none_of(parted, [](bool one) { return one; }))
            return;
        std::string text = read.words.front().text;
        for (std::size_t i = 0; i < parted.size(); ++i) {
            auto& word = read.words[i];
            if (parted[i] && word.joint == " ")
                word.joint.clear();
            text += (word.joint.empty() ? "" : (*apart)[i]) + read.words[i + 1].text;
        }
        read.line.text = std::move(text);
    }

    bool holds_kana_or_kanji(std::string_view text);

    std::vector<ReadLine> read_lines(const EngineApi& api, TessBaseAPI* handle, const InkMask& ink)
    {
        std::vector<ReadLine> lines;
        TessResultIterator* it = api.iterator(handle);
        if (!it)
            return lines;
        do {
            char* text = api.iterator_text(it, tesseract::RIL_TEXTLINE);
            if (!text)
                continue;
            RecognizedLine line { text };
            line.confidence = api.confidence(it, tesseract::RIL_TEXTLINE);
            api.delete_text(text);
            while (!line.text.empty() && (line.text.back() == '\n' || line.text.back() == '\r'))
                line.text.pop_back();
            int left = 0, top = 0, right = 0, bottom = 0;
            if (api.bounding_box(api.page_iterator(it), tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)
                && bottom > top && top >= 0) {
                line.top = std::uint32_t(top);
                line.bottom = std::uint32_t(bottom);
            }
            lines.push_back({ std::move(line), {} });
        } while (api.iterator_next(it, tesseract::RIL_TEXTLINE));
        api.iterator_delete(it);
        // Each word to the line its middle stands in.
        it = api.iterator(handle);
        if (!it)
            return lines;
        do {
            char* text = api.iterator_text(it, tesseract::RIL_WORD);
            if (!text)
                continue;
            ReadWord word { text, "" };
            api.delete_text(text);
            if (const char* model = api.word_language(it))
                word.model = model;
            word.confidence = api.confidence(it, tesseract::RIL_WORD);
            if (!api.bounding_box(api.page_iterator(it), tesseract::RIL_WORD, &word.left, &word.top,
                    &word.right, &word.bottom))
                continue;
            const auto middle = std::uint32_t(std::max(0, (word.top + word.bottom) / 2));
            for (auto& line : lines)
                if (middle >= line.line.top && middle < line.line.bottom) {
                    line.words.push_back(std::move(word));
                    break;
                }
        } while (api.iterator_next(it, tesseract::RIL_WORD));
        api.iterator_delete(it);
        // The engine's box of a line's first word may reach over the words
        // after it ("議事" over the whole of "議事録_2026-03-12"): a box
        // that reaches past the next word's ends where that one begins.
        for (auto& read : lines)
            for (std::size_t w = 0; w + 1 < read.words.size(); ++w)
                if (auto &word = read.words[w], &next = read.words[w + 1];
                    word.right >= next.right && next.left > word.left)
                    word.right = next.left;
        // Its box of a kanji may be drawn on a stroke beside it ("書" of
        // "見積書_A社" on the underscore after it, 2 rows of a line of 26),
        // which then seemed the kanji's own: no glyph of kana or kanji is
        // that flat, and such a word stands from the word before it, as
        // tall as its line.
        for (auto& read : lines)
            for (std::size_t w = 0; w < read.words.size(); ++w)
                if (auto& word = read.words[w]; holds_kana_or_kanji(word.text)
                    && 4 * (word.bottom - word.top) < int(read.line.bottom - read.line.top)) {
                    word.left = w > 0 ? std::min(word.left, read.words[w - 1].right) : word.left;
                    word.top = int(read.line.top);
                    word.bottom = int(read.line.bottom);
                }
        const double width = block_character_width(lines);
        for (std::size_t l = 0; l < lines.size(); ++l) {
            const auto& line = lines[l].line;
            const bool below = l + 1 < lines.size() && lines[l + 1].line.top >= line.bottom;
            const int limit = below ? int(lines[l + 1].line.top) : INT_MAX;
            mend_runs(lines[l], width, limit, ink);
            mend_underscores(lines[l], limit, ink);
            mend_parted_names(lines[l], width, ink);
        }
        return lines;
    }

    // The code points of UTF-8 `text`; a broken sequence counts as one.
    std::u32string code_points(std::string_view text)
    {
        std::u32string out;
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
            char32_t point = length == 1 ? lead : lead & (0x7f >> length);
            for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
                point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3f);
            out.push_back(point);
            i += length;
        }
        return out;
    }

    // Latin glyphs are at most about 0.7 times as wide as their line is
    // tall, even capitals in a terminal's cells; kana and kanji are square,
    // and a short Latin word read from them stands 0.8 a letter or more.
    constexpr double min_kanji_width_of_line = 0.78;

    bool holds_kana_or_kanji(std::string_view text)
    {
        return std::ranges::any_of(code_points(text), [](char32_t c) {
            return (c >= 0x3040 && c <= 0x30ff) || (c >= 0x3400 && c <= 0x9fff)
                || (c >= 0xf900 && c <= 0xfaff);
        });
    }

    // The line as the recogniser hands it out, with its least sure words'
    // confidences. A short Latin word beside kana or kanji counts as one of
    // them: it may be a kanji the English model read ("社" of "A社" as "tt").
    RecognizedLine handed_out(ReadLine&& read)
    {
        const auto& words = read.words;
        auto japanese = [&](std::size_t at) { return at < words.size() && holds_kana_or_kanji(words[at].text); };
        for (std::size_t w = 0; w < words.size(); ++w) {
            read.line.weakest_word = std::min(read.line.weakest_word, words[w].confidence);
            const bool beside = plain_ascii(words[w].text) && words[w].text.size() <= max_latin_read_as_japanese
                && ((w > 0 && japanese(w - 1)) || japanese(w + 1));
            if (japanese(w) || beside)
                read.line.weakest_japanese_word = std::min(read.line.weakest_japanese_word, words[w].confidence);
        }
        return std::move(read.line);
    }

    // Latin the Japanese model may have read with marks of its own script
    // in it ("-『w-『--『--" for "-rw-r--r--", "_main『" for "__main__"):
    // ASCII letters or digits beside CJK punctuation or full-width forms,
    // and no kana or kanji.
    bool latin_with_japanese_marks(std::string_view text)
    {
        bool letters = false, marks = false;
        for (const char32_t c : code_points(text)) {
            if (c < 0x80) {
                letters = letters || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
                continue;
            }
            if (!((c >= 0x3000 && c <= 0x303f) || (c >= 0xff00 && c <= 0xffef)))
                return false;
            marks = true;
        }
        return letters && marks;
    }

    // A Japanese mark with ASCII right before and after it, which no
    // Japanese sentence puts there but for its comma and full stop
    // ("Word、Excel").
    bool mark_within_latin(std::string_view text)
    {
        const auto points = code_points(text);
        for (std::size_t i = 1; i + 1 < points.size(); ++i)
            if (points[i] >= 0x80 && points[i] != U'、' && points[i] != U'。' && points[i - 1] < 0x80
                && points[i + 1] < 0x80)
                return true;
        return false;
    }

    // `again`, the English model's reading of a word alone, with the dots
    // and underscores it left out at the word's ends that the pair's reading
    // of it held (".pdf" as "pdf", "v2." as "v2"): alone, it drops such a
    // mark at the edge of its picture.
    std::string with_end_marks(const std::string& read, const std::string& again)
    {
        constexpr std::string_view marks = "._";
        const auto first = read.find_first_not_of(marks), last = read.find_last_not_of(marks);
        if (first == std::string::npos || again.empty())
            return again;
        std::string out = again;
        if (first > 0 && marks.find(out.front()) == std::string_view::npos)
            out.insert(0, read.substr(0, first));
        if (last + 1 < read.size() && marks.find(out.back()) == std::string_view::npos)
            out += read.substr(last + 1);
        return out;
    }

    // The bytes of a colour or a grey picture, and how many a pixel.
    std::vector<std::uint8_t>& bytes_of(pixels::RgbaImage& image) { return image.pixels; }
    const std::vector<std::uint8_t>& bytes_of(const pixels::RgbaImage& image) { return image.pixels; }
    std::vector<std::uint8_t>& bytes_of(GreyPicture& picture) { return picture.levels; }
    const std::vector<std::uint8_t>& bytes_of(const GreyPicture& picture) { return picture.levels; }
    template<class Picture> constexpr std::size_t channels_of = 4;
    template<> constexpr std::size_t channels_of<GreyPicture> = 1;

    // A word between its neighbours on the line (`first` to `last`), with
    // half the line's height of paper round them: the neighbours give the
    // model the line's sizes, and the margin is blank, since edges of
    // farther words and of the lines above and below in it are read as
    // glyphs ("(3.21 s)" as "‘s)"). `left` is where the picture starts.
    // `Picture`: a pixels::RgbaImage or a GreyPicture.
    template<class Picture> struct WordPicture {
        Picture picture;
        int left = 0;
    };
    template<class Picture>
    WordPicture<Picture> word_picture(
        const Picture& image, const ReadWord& first, const ReadWord& last, const RecognizedLine& line)
    {
        const int pad = int(line.bottom - line.top) / 2 + 2;
        const int keep_left = first.left - 1, keep_right = last.right + 1;
        const int keep_top = std::min({ first.top, last.top, int(line.top) }) - 1;
        const int keep_bottom = std::max({ first.bottom, last.bottom, int(line.bottom) }) + 1;
        const auto x0 = std::uint32_t(std::max(0, keep_left - pad)),
                   y0 = std::uint32_t(std::max(0, keep_top - pad));
        const auto x1 = std::min(image.width, std::uint32_t(std::max(0, keep_right + pad)));
        const auto y1 = std::min(image.height, std::uint32_t(std::max(0, keep_bottom + pad)));
        constexpr std::size_t channels = channels_of<Picture>;
        WordPicture<Picture> out { { x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0, {} }, int(x0) };
        auto& picture = out.picture;
        const auto& from_bytes = bytes_of(image);
        auto& to_bytes = bytes_of(picture);
        to_bytes.assign(std::size_t(picture.width) * picture.height * channels, 255);
        for (auto y = std::max(y0, std::uint32_t(std::max(0, keep_top))); y < y1 && int(y) < keep_bottom;
             ++y) {
            const auto from = std::max(x0, std::uint32_t(std::max(0, keep_left)));
            const auto to = std::min(x1, std::uint32_t(std::max(0, keep_right)));
            if (from < to)
                std::copy(from_bytes.begin() + std::ptrdiff_t((std::size_t(y) * image.width + from) * channels),
                    from_bytes.begin() + std::ptrdiff_t((std::size_t(y) * image.width + to) * channels),
                    to_bytes.begin()
                        + std::ptrdiff_t((std::size_t(y - y0) * picture.width + (from - x0)) * channels));
        }
        return out;
    }

    // Each 2 x 2 block of pixels of `channels` bytes averaged into one.
    std::vector<std::uint8_t> halved(const std::vector<std::uint8_t>& from, std::uint32_t width,
        std::uint32_t height, std::size_t channels)
    {
        const std::uint32_t out_width = width / 2, out_height = height / 2;
        std::vector<std::uint8_t> out(std::size_t(out_width) * out_height * channels);
        for (std::uint32_t y = 0; y < out_height; ++y)
            for (std::uint32_t x = 0; x < out_width; ++x)
                for (std::size_t ch = 0; ch < channels; ++ch) {
                    auto at = [&](std::uint32_t dx, std::uint32_t dy) {
                        return unsigned(from[(std::size_t(2 * y + dy) * width + 2 * x + dx) * channels + ch]);
                    };
                    out[(std::size_t(y) * out_width + x) * channels + ch]
                        = std::uint8_t((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
                }
        return out;
    }

    pixels::RgbaImage half_size(const pixels::RgbaImage& image)
    {
        return { image.width / 2, image.height / 2, halved(image.pixels, image.width, image.height, 4) };
    }

    GreyPicture half_size(const GreyPicture& picture)
    {
        return { picture.width / 2, picture.height / 2,
            halved(picture.levels, picture.width, picture.height, 1) };
    }

    // The picture as one level a pixel when it is grey and opaque, as the
    // recognition's blocks are: the engine then holds a quarter of the copy
    // it makes of a colour picture, and reads the very levels it would have
    // turned the colours into. Empty for any other picture.
    std::vector<std::uint8_t> grey_levels(const pixels::RgbaImage& image)
    {
        const std::size_t count = std::size_t(image.width) * image.height;
        std::vector<std::uint8_t> levels(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto* p = &image.pixels[i * 4];
            if (p[0] != p[1] || p[1] != p[2] || p[3] != 255)
                return {};
            levels[i] = p[0];
        }
        return levels;
    }

    class TesseractRecognizer final : public TextRecognizer {
    public:
        explicit TesseractRecognizer(IdleModels idle)
            : m_folder(data_folder())
            , m_models(installed_models(m_folder))
            , m_idle(idle)
        {
        }

        std::vector<RecognizerLanguage> languages() const override
        {
            std::vector<RecognizerLanguage> out;
            for (const auto& model : m_models)
                out.push_back(model.language);
            return out;
        }

        std::expected<std::vector<RecognizedLine>, std::string> recognize_lines(
            const pixels::RgbaImage& image, std::span<const std::string> tags,
            const StopRequested& stop_requested) const override
        {
            return read_lines_of(image, tags, stop_requested);
        }

        std::uint32_t max_image_dimension() const override { return 32000; }

        void release_idle_models() const override
        {
            // A pool never made holds nothing.
            if (auto* made = m_made_pool.load())
                made->release_idle();
        }

        std::expected<std::vector<RecognizedLine>, std::string> recognize_grey_lines(GreyPicture picture,
            std::span<const std::string> tags, const StopRequested& stop_requested) const override
        {
            auto engine = engine_for(tags);
            if (!engine)
                return std::unexpected(engine.error());
            if (picture.width == 0 || picture.height == 0)
                return std::vector<RecognizedLine> {};
            if (picture.levels.size() < std::size_t(picture.width) * picture.height)
                return std::unexpected(std::string("OCR image is shorter than its size"));
            // Words read again are cut from the picture, which is then kept
            // through the reading.
            if (reads_words_again(engine->models))
                return read_lines_of(picture, tags, stop_requested);
            auto lines = read_given_block(*engine->api, std::move(picture), engine->models, stop_requested);
            if (!lines)
                return std::unexpected(lines.error());
            std::vector<RecognizedLine> out;
            for (auto& read : *lines)
                out.push_back(handed_out(std::move(read)));
            return out;
        }

        std::expected<std::unique_ptr<FirstReading>, std::string> read_first(GreyPicture picture,
            std::span<const std::string> tags, const StopRequested& stop_requested) const override
        {
            auto engine = engine_for(tags);
            if (!engine)
                return std::unexpected(engine.error());
            if (!reads_words_again(engine->models) || picture.width == 0 || picture.height == 0)
                return TextRecognizer::read_first(std::move(picture), tags, stop_requested);
            if (picture.levels.size() < std::size_t(picture.width) * picture.height)
                return std::unexpected(std::string("OCR image is shorter than its size"));
            auto lines = read_block(*engine->api, picture, engine->models, stop_requested);
            if (!lines)
                return std::unexpected(lines.error());
            return std::make_unique<WordsToReadAgain>(
                *this, *engine->api, std::move(picture), std::move(engine->models), tags.size(), std::move(*lines));
        }

        // The pass's models together, and each alone where its words are
        // read again by one model (reads_words_again).
        std::expected<void, std::string> load_models(std::span<const std::string> tags) const override
        {
            auto engine = engine_for(tags);
            if (!engine)
                return std::unexpected(engine.error());
            std::vector<std::string> sets { engine->models };
            if (reads_words_again(engine->models))
                for (std::size_t at = 0; at <= engine->models.size();) {
                    const auto end = std::min(engine->models.find('+', at), engine->models.size());
                    sets.push_back(engine->models.substr(at, end - at));
                    at = end + 1;
                }
            for (const auto& set : sets) {
                auto handle = pool(*engine->api).take(m_folder, set);
                if (!handle)
                    return std::unexpected(handle.error());
                pool(*engine->api).give_back(set, *handle);
            }
            return {};
        }

    private:
        // A first reading and the picture its words are read again from.
        class WordsToReadAgain final : public FirstReading {
        public:
            WordsToReadAgain(const TesseractRecognizer& recognizer, const EngineApi& api, GreyPicture picture,
                std::string models, std::size_t tag_count, std::vector<ReadLine> first)
                : m_recognizer(recognizer)
                , m_api(api)
                , m_picture(std::move(picture))
                , m_models(std::move(models))
                , m_tag_count(tag_count)
                , m_first(std::move(first))
            {
            }
            std::expected<std::vector<RecognizedLine>, std::string> finish(const StopRequested& stop_requested) override
            {
                // Every block had its first reading: each reader loads the
                // models alone of its own, in place of the pass's sets.
                auto lines = m_recognizer.words_read_again(m_api, m_picture, m_models, m_tag_count,
                    std::move(m_first), stop_requested, InstancePool::Sharing::one_per_call_instead_of_sets);
                m_picture = {};
                return lines;
            }

        private:
            const TesseractRecognizer& m_recognizer;
            const EngineApi& m_api;
            GreyPicture m_picture;
            std::string m_models;
            std::size_t m_tag_count;
            std::vector<ReadLine> m_first;
        };

        // Words of a pass are read again by a model alone (read_lines_of)
        // where the English model leads another.
        static bool reads_words_again(std::string_view models)
        {
            return models.starts_with("eng+");
        }

        // The engine and the name of a pass of `tags`.
        struct PassEngine {
            const EngineApi* api = nullptr;
            std::string models;
        };
        std::expected<PassEngine, std::string> engine_for(std::span<const std::string> tags) const
        {
            auto models = model_names(tags);
            if (!models)
                return std::unexpected(models.error());
            const auto& api = engine_api();
            if (!api)
                return std::unexpected(api.error());
            return PassEngine { &*api, std::move(*models) };
        }

        // The engine names a pass of several models by joining theirs with
        // "+", the main one first.
        std::expected<std::string, std::string> model_names(std::span<const std::string> tags) const
        {
            std::string models;
            for (const auto& tag : tags) {
                auto found = std::find_if(m_models.begin(), m_models.end(),
                    [&](const Model& model) { return model.language.tag == tag; });
                if (found == m_models.end())
                    return std::unexpected("unknown OCR language: " + tag);
                models += (models.empty() ? "" : "+") + found->name;
            }
            if (models.empty())
                return std::unexpected(std::string("unknown OCR language: none given"));
            return models;
        }

        // `Picture`: a pixels::RgbaImage or a GreyPicture.
        template<class Picture>
        std::expected<std::vector<RecognizedLine>, std::string> read_lines_of(
            const Picture& image, std::span<const std::string> tags, const StopRequested& stop_requested) const
        {
            auto named = model_names(tags);
            if (!named)
                return std::unexpected(named.error());
            const std::string& models = *named;
            const auto& api = engine_api();
            if (!api)
                return std::unexpected(api.error());
            if (image.width == 0 || image.height == 0)
                return std::vector<RecognizedLine> {};
            if (bytes_of(image).size() < std::size_t(image.width) * image.height * channels_of<Picture>)
                return std::unexpected(std::string("OCR image is shorter than its size"));
            auto lines = read_block(*api, image, models, stop_requested);
            if (!lines)
                return std::unexpected(lines.error());
            // A word's picture is read in milliseconds, sooner than a second
            // instance of its model loads (tens of megabytes): the block
            // readers, each holding the pass's models, take turns with one.
            return words_read_again(*api, image, models, tags.size(), std::move(*lines), stop_requested,
                InstancePool::Sharing::one_for_all);
        }

        // The lines of a first reading of `image` by `models` (a pass of
        // `tag_count` languages), their words read again where the pass's
        // models took them for the other's script.
        template<class Picture>
        std::expected<std::vector<RecognizedLine>, std::string> words_read_again(const EngineApi& engine,
            const Picture& image, const std::string& models, std::size_t tag_count, std::vector<ReadLine> first,
            const StopRequested& stop_requested, InstancePool::Sharing alone) const
        {
            // The engine reads a word the main model is unsure of with the
            // later ones too and keeps the reading it scores best, so a
            // short Latin word may come back as the Japanese model read it
            // ("-]4" for "-j4", "WiLFI" for "Wi-Fi"). Where the English
            // model leads, such a word is read again by it alone, beside its
            // Latin neighbours, and that reading is taken when it is surer.
            // In a line of Latin words, where it reads the word otherwise but
            // less surely, it reads the whole line alone, as it reads a line
            // of Latin by itself, and that reading is weighed against the
            // Japanese model's lead on Latin glyphs. In a pass the Japanese
            // model leads (a line read again Japanese first), the words the
            // English model took are Latin it read better: reading them
            // again by the Japanese model alone mends nothing. Latin the
            // Japanese model read with marks of its own script in it is
            // read again however long, and the English reading in its
            // place taken however unsure: no such word is right as it
            // stands.
            const std::string main_model = models.substr(0, models.find('+'));
            const bool english_first = main_model == "eng";
            auto japanese_line = [](const ReadLine& read) {
                return std::ranges::any_of(
                    read.words, [](const ReadWord& word) { return holds_kana_or_kanji(word.text); });
            };
            const auto japanese_lines = std::ranges::count_if(first, japanese_line);
            std::vector<RecognizedLine> out;
            for (auto& read : first) {
                bool changed = false;
                if (english_first && tag_count >= 2
                    && read.line.bottom > read.line.top) {
                    const auto after_main = main_model.size() + 1;
                    const auto later = models.substr(after_main, models.find('+', after_main) - after_main);
                    const bool japanese_in_block = japanese_lines > (japanese_line(read) ? 1 : 0);
                    auto mended = mend_scripts(
                        engine, image, read, japanese_in_block, main_model, later, stop_requested, alone);
                    if (!mended)
                        return std::unexpected(mended.error());
                    changed = *mended;
                }
                const bool latin = std::ranges::all_of(read.words, [](const ReadWord& word) {
                    return plain_ascii(word.text) || latin_with_japanese_marks(word.text);
                });
                const auto longest = latin ? max_word_read_again_in_latin : max_word_read_again_in_japanese;
                // A reading that took in a neighbour ("2.4" and "MB" as "2.4MB") replaces neither.
                const int slack = int(read.line.bottom - read.line.top) / 4;
                auto fits = [&](const std::optional<ReadWord>& again, const ReadWord& word) {
                    return again && plain_ascii(again->text) && again->left >= word.left - slack
                        && again->right <= word.right + slack;
                };
                std::optional<std::vector<ReadWord>> whole_line;
                for (std::size_t w = 0; w < read.words.size(); ++w) {
                    auto& word = read.words[w];
                    // Beside kana and kanji, a Japanese mark after a Latin
                    // word is the sentence's own ("invoice.pdf、"); one
                    // within it is not.
                    const bool short_latin = plain_ascii(word.text) && word.text.size() <= longest;
                    const bool marked_latin
                        = latin_with_japanese_marks(word.text) && (latin || mark_within_latin(word.text));
                    if (!english_first || tag_count < 2 || read.line.bottom <= read.line.top
                        || word.model == main_model || !(short_latin || marked_latin))
                        continue;
                    // In a line of Japanese, a glyph or two standing as
                    // wide as kanji are full-width punctuation ("（"),
                    // which the English model alone reads with a letter
                    // more ("(A").
                    if (!latin && word.text.size() <= max_full_width_punctuation && wide_as_kanji(word, read.line))
                        continue;
                    // Kana or kanji beside it are no help to the English model.
                    auto beside = [&](std::size_t at) -> const ReadWord& {
                        return plain_ascii(read.words[at].text) ? read.words[at] : word;
                    };
                    auto near = read_alone(engine, image, beside(w > 0 ? w - 1 : w),
                        beside(w + 1 < read.words.size() ? w + 1 : w), read.line, main_model, stop_requested, alone);
                    if (!near)
                        return std::unexpected(near.error());
                    const auto again = word_in_place(*near, word);
                    if (fits(again, word) && (again->confidence > word.confidence || marked_latin)) {
                        word.text = with_end_marks(word.text, again->text);
                        changed = true;
                        continue;
                    }
                    if (!latin || !again || again->text == word.text)
                        continue;
                    if (!whole_line) {
                        auto line_alone = read_alone(engine, image, read.words.front(), read.words.back(), read.line,
                            main_model, stop_requested, alone);
                        if (!line_alone)
                            return std::unexpected(line_alone.error());
                        whole_line = std::move(*line_alone);
                    }
                    const auto in_line = word_in_place(*whole_line, word);
                    if (fits(in_line, word) && in_line->confidence >= min_latin_confidence
                        && in_line->confidence + japanese_model_latin_lead >= word.confidence) {
                        word.text = with_end_marks(word.text, in_line->text);
                        changed = true;
                    }
                }
                if (changed) {
                    std::string text;
                    for (std::size_t w = 0; w < read.words.size(); ++w) {
                        // A word read again may have taken in the underscore
                        // that stood between it and its neighbour.
                        // One read again apart from the other part of its
                        // name may have lost the mark they met at.
                        const auto& joint = w == 0 ? std::string() : read.words[w - 1].joint;
                        const bool taken_in = w > 0 && joint.find_first_not_of('_') == std::string::npos
                            && (read.words[w].text.starts_with('_') || read.words[w - 1].text.ends_with('_'));
                        const bool name_lost = w > 0 && joint.empty() && !taken_in
                            && !meet_at_name_mark(read.words[w - 1].text, read.words[w].text);
                        text += (taken_in ? "" : name_lost ? " " : joint) + read.words[w].text;
                    }
                    read.line.text = std::move(text);
                }
                out.push_back(handed_out(std::move(read)));
            }
            return out;
        }

        // Each word of `read` the pass's two models take for the other's
        // script is read again by the other model alone, beside its
        // neighbours (word_picture), and that reading is taken when it is of
        // the other script, in the word's place and surer: a short, unsure
        // Latin word of the main model in a line that holds kana or kanji
        // elsewhere, or one of any length whose letters stand as wide as
        // kanji ("4月15日" as "49158"), and an unsure kana or kanji word of
        // one or two glyphs of the later model in a line that holds none elsewhere, of a
        // block whose other lines hold none (a brace of code, but not a
        // name among the names of a table's column). A Latin word whose letters stand as wide as kanji is
        // taken in Japanese even when the engine says it is less sure: the
        // small kanji of a terminal are read at 30 to 60. Whether a word
        // changed.
        template<class Picture>
        std::expected<bool, std::string> mend_scripts(const EngineApi& api, const Picture& image,
            ReadLine& read, bool japanese_in_block, const std::string& main_model,
            const std::string& later_model, const StopRequested& stop_requested, InstancePool::Sharing alone) const
        {
            auto japanese_beside = [&](std::size_t at) {
                for (std::size_t other = 0; other < read.words.size(); ++other)
                    if (other != at && holds_kana_or_kanji(read.words[other].text))
                        return true;
                return false;
            };
            const int slack = int(read.line.bottom - read.line.top) / 4;
            bool changed = false;
            for (std::size_t w = 0; w < read.words.size(); ++w) {
                auto& word = read.words[w];
                const bool latin_read_as_is = word.model == main_model && plain_ascii(word.text)
                    && (word.text.size() <= max_latin_read_as_japanese || wide_as_kanji(word, read.line))
                    && word.confidence < sure_latin_confidence;
                const bool kana_read_as_is = word.model != main_model && holds_kana_or_kanji(word.text)
                    && code_points(word.text).size() <= max_kana_read_as_latin
                    && word.confidence < sure_kana_confidence;
                if (!(latin_read_as_is && japanese_beside(w))
                    && !(kana_read_as_is && !japanese_beside(w) && !japanese_in_block))
                    continue;
                const auto& model = latin_read_as_is ? later_model : main_model;
                auto near = read_alone(api, image, read.words[w > 0 ? w - 1 : w],
                    read.words[w + 1 < read.words.size() ? w + 1 : w], read.line, model, stop_requested, alone);
                if (!near)
                    return std::unexpected(near.error());
                // The Japanese model's box of a last glyph may reach far
                // past it ("日" of "4月15日").
                const auto again = latin_read_as_is ? words_in_place(*near, word, "", slack)
                                                    : words_in_place(*near, word, " ");
                if (!again)
                    continue;
                // The Japanese model's boxes may reach past its word's
                // last glyph, the English model's keep to theirs.
                const bool in_place = again->left >= word.left - slack
                    && (latin_read_as_is || again->right <= word.right + slack);
                const bool taken = latin_read_as_is
                    ? holds_kana_or_kanji(again->text)
                        && (again->confidence > word.confidence || wide_as_kanji(word, read.line))
                    : plain_ascii(again->text) && again->confidence > word.confidence;
                if (!in_place || !taken)
                    continue;
                word.text = again->text;
                word.confidence = again->confidence;
                word.model = model;
                changed = true;
            }
            return changed;
        }

        // The letters of `word` stand as wide as kana and kanji do.
        static bool wide_as_kanji(const ReadWord& word, const RecognizedLine& line)
        {
            const double letters = double(word.text.size()), tall = double(line.bottom - line.top);
            return double(word.right - word.left) >= min_kanji_width_of_line * letters * tall;
        }

        // The words of `words` whose middles stand within `word`, or that
        // begin within it more than `overlap` before its end, joined by
        // `gap`, as far as they reach and as sure as they are on average;
        // nothing when none does.
        static std::optional<ReadWord> words_in_place(const std::vector<ReadWord>& words, const ReadWord& word,
            std::string_view gap, std::optional<int> overlap = std::nullopt)
        {
            std::optional<ReadWord> joined;
            float sum = 0;
            int count = 0;
            for (const auto& candidate : words) {
                const int middle = (candidate.left + candidate.right) / 2;
                const bool begins_within
                    = overlap && candidate.left >= word.left && candidate.left + *overlap < word.right;
                if ((middle < word.left || middle >= word.right) && !begins_within)
                    continue;
                sum += candidate.confidence;
                ++count;
                if (!joined) {
                    joined = candidate;
                    continue;
                }
                joined->text += std::string(gap) + candidate.text;
                joined->left = std::min(joined->left, candidate.left);
                joined->right = std::max(joined->right, candidate.right);
            }
            if (joined)
                joined->confidence = sum / float(count);
            return joined;
        }

        // The words `model` alone reads from `first` to `last` of `line`
        // (word_picture), placed on `image`.
        template<class Picture>
        std::expected<std::vector<ReadWord>, std::string> read_alone(const EngineApi& api,
            const Picture& image, const ReadWord& first, const ReadWord& last,
            const RecognizedLine& line, const std::string& model, const StopRequested& stop_requested,
            InstancePool::Sharing sharing) const
        {
            const auto crop = word_picture(image, first, last, line);
            if (crop.picture.width == 0 || crop.picture.height == 0)
                return std::vector<ReadWord> {};
            auto lines = recognize_once(api, crop.picture, model, stop_requested, sharing);
            if (!lines)
                return std::unexpected(lines.error());
            std::vector<ReadWord> words;
            for (auto& again : *lines)
                for (auto& word : again.words) {
                    word.left += crop.left;
                    word.right += crop.left;
                    words.push_back(std::move(word));
                }
            return words;
        }

        // The one word of `words` whose middle stands within `word`.
        static std::optional<ReadWord> word_in_place(const std::vector<ReadWord>& words, const ReadWord& word)
        {
            std::optional<ReadWord> same;
            for (const auto& candidate : words) {
                const int middle = (candidate.left + candidate.right) / 2;
                if (middle < word.left || middle >= word.right)
                    continue;
                if (same)
                    return std::nullopt;
                same = candidate;
            }
            return same;
        }

        // The engine's page analysis finds no line in glyphs much taller
        // than about 80 pixels, which small crops reach once enlarged for
        // recognition; a page of such a size where it found none is read
        // again at half its size.
        static bool read_at_half_size_too(std::uint32_t width, std::uint32_t height)
        {
            return width >= 64 && height >= 64;
        }

        // The half-size picture's lines, at the places they stand in the picture.
        template<class Picture>
        std::expected<std::vector<ReadLine>, std::string> read_half(const EngineApi& api, const Picture& half,
            const std::string& models, const StopRequested& stop_requested) const
        {
            auto lines = recognize_once(api, half, models, stop_requested);
            if (lines)
                for (auto& line : *lines) {
                    line.line.top *= 2;
                    line.line.bottom *= 2;
                    for (auto& word : line.words)
                        for (int* side : { &word.left, &word.top, &word.right, &word.bottom })
                            *side *= 2;
                }
            return lines;
        }

        // `Picture`: a pixels::RgbaImage or a GreyPicture.
        template<class Picture>
        std::expected<std::vector<ReadLine>, std::string> read_block(const EngineApi& api,
            const Picture& image, const std::string& models, const StopRequested& stop_requested) const
        {
            auto lines = recognize_once(api, image, models, stop_requested);
            if (lines && lines->empty() && read_at_half_size_too(image.width, image.height))
                lines = read_half(api, half_size(image), models, stop_requested);
            return lines;
        }

        // As read_block, letting the picture go once the engine holds its
        // copy: a whole screen's block, enlarged, is 8 MB, which the engine's
        // reading of it more than doubles. Only the half-size picture a
        // second reading may need is kept.
        std::expected<std::vector<ReadLine>, std::string> read_given_block(const EngineApi& api,
            GreyPicture picture, const std::string& models, const StopRequested& stop_requested) const
        {
            std::optional<GreyPicture> half;
            auto lines = recognize_pixels(
                api, picture.levels.data(), picture.width, picture.height, 1, models, stop_requested, [&] {
                    if (read_at_half_size_too(picture.width, picture.height))
                        half = half_size(picture);
                    std::vector<std::uint8_t>().swap(picture.levels);
                });
            if (lines && lines->empty() && half)
                lines = read_half(api, *half, models, stop_requested);
            return lines;
        }

        std::expected<std::vector<ReadLine>, std::string> recognize_once(const EngineApi& api,
            const pixels::RgbaImage& image, const std::string& model, const StopRequested& stop_requested,
            InstancePool::Sharing sharing = InstancePool::Sharing::one_per_call) const
        {
            if (const auto levels = grey_levels(image); !levels.empty())
                return recognize_pixels(
                    api, levels.data(), image.width, image.height, 1, model, stop_requested, {}, sharing);
            return recognize_pixels(
                api, image.pixels.data(), image.width, image.height, 4, model, stop_requested, {}, sharing);
        }

        std::expected<std::vector<ReadLine>, std::string> recognize_once(const EngineApi& api,
            const GreyPicture& picture, const std::string& model, const StopRequested& stop_requested,
            InstancePool::Sharing sharing = InstancePool::Sharing::one_per_call) const
        {
            return recognize_pixels(
                api, picture.levels.data(), picture.width, picture.height, 1, model, stop_requested, {}, sharing);
        }

        // `pixels`: `channels` bytes a pixel, row by row. `copied` runs once
        // the engine holds its own copy of them, before it reads.
        std::expected<std::vector<ReadLine>, std::string> recognize_pixels(const EngineApi& api,
            const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, int channels,
            const std::string& model, const StopRequested& stop_requested,
            const std::function<void()>& copied = {},
            InstancePool::Sharing sharing = InstancePool::Sharing::one_per_call) const
        {
            if (stop_requested && stop_requested())
                return std::unexpected(std::string(stopped_text));
            auto handle = pool(api).take(m_folder, model, sharing);
            if (!handle)
                return std::unexpected(handle.error());
            // The setting belongs to the calling thread: every parallel
            // region the engine opens on it runs on it alone.
            if (api.set_max_active_levels)
                api.set_max_active_levels(0);
            api.set_image(*handle, pixels, int(width), int(height), channels, int(width) * channels);
            // What the word gaps are looked at in once the pixels are gone.
            const InkMask ink(pixels, width, height, channels);
            if (copied)
                copied();
            // Screen pixels carry no resolution; 70 is what the engine assumes
            // for such images itself.
            api.set_resolution(*handle, 70);
            // The engine asks after every word it reads, so a stop (the
            // program's exit) ends a long block within milliseconds.
            ETEXT_DESC* monitor = stop_requested ? api.monitor_create() : nullptr;
            if (monitor) {
                api.monitor_set_cancel_this(monitor, const_cast<StopRequested*>(&stop_requested));
                api.monitor_set_cancel(
                    monitor, [](void* asked, int) { return (*static_cast<StopRequested*>(asked))(); });
            }
            const int failed = api.recognize(*handle, monitor);
            if (monitor)
                api.monitor_delete(monitor);
            std::expected<std::vector<ReadLine>, std::string> lines;
            if (failed != 0)
                lines = std::unexpected(std::string(
                    stop_requested && stop_requested() ? stopped_text : "OCR recognition failed"));
            else
                lines = read_lines(api, *handle, ink);
            pool(api).give_back(model, *handle);
            return lines;
        }

        InstancePool& pool(const EngineApi& api) const
        {
            std::call_once(m_pool_once, [&] {
                m_pool = std::make_unique<InstancePool>(
                    api, m_idle == IdleModels::kept ? InstancePool::never_released : idle_release);
                m_made_pool.store(m_pool.get());
            });
            return *m_pool;
        }

        fs::path m_folder;
        std::vector<Model> m_models;
        IdleModels m_idle;
        mutable std::once_flag m_pool_once;
        mutable std::unique_ptr<InstancePool> m_pool;
        mutable std::atomic<InstancePool*> m_made_pool { nullptr };
    };

}

std::unique_ptr<TextRecognizer> make_linux_text_recognizer(IdleModels idle)
{
    return std::make_unique<TesseractRecognizer>(idle);
}

}
